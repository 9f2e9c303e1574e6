// What a run came to, as plain data: the report writers (reports.h) take it from here.
#pragma once

#include <string>
#include <vector>

#include "check_limits.h"
#include "x_session.h"

// unfinished: a picture still being drawn at the limit, which says nothing of its being wrong.
enum class verdict { matches, differs, unfinished, not_run };

struct outcome {
    verdict result = verdict::matches;
    std::string detail;
    // The pictures of the step that decided the verdict (the last one when all match).
    picture expected, got;
    int tolerance = colour_tolerance;
    // The colour scheme the expected picture of that step was drawn in, 0 when it showed no
    // picture of the set (a figure, the clear colour): what a wrong colour is charged to.
    int colour_scheme = 0;
};

// The checker's words for a verdict, in the table and the reports.
inline const char* verdict_text(verdict v)
{
    switch (v) {
    case verdict::matches:
        return "matches";
    case verdict::differs:
        return "differs";
    case verdict::unfinished:
        return "did not finish";
    case verdict::not_run:
        return "could not be run";
    }
    return "?";
}

// One scenario or sequence: what it does, what it came to, how long it took.
struct scenario_record {
    std::string name;
    std::string what;
    outcome result;
    long long duration_ms = 0;  // 0: not started
};

struct run_record {
    std::string program_path;  // as given
    bool wine = false;
    bool sandboxed = true;  // false under --no-sandbox: the reports say so
    unsigned long long seed = 0;
    int walks = 0;
    speed_limits limits;  // as the run ended with them
    long long duration_ms = 0;
    std::vector<scenario_record> scenarios;  // in the order run
};
