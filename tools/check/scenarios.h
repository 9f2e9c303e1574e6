// The checker's scenarios, in the order run: what each does to the program, in words a teacher
// reads, and the steps that do it. The sequences and random walks are in sequences.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

class session;

struct scenario {
    std::string name;
    std::string what;
    std::function<void(session&)> run;
};

// The fixed scenarios, then the fixed sequences and walks random walks of seed.
std::vector<scenario> all_scenarios(unsigned long long seed, int walks);
