// The checker's sequences as data: what a person does to the program, one step after another,
// without starting it afresh in between, so that what one step leaves behind shows in the next.
// Fixed sequences, each aimed at a state that carries over, and seeded random walks.
#pragma once

#include <string>
#include <vector>

// A menu item: its pop-up's Alt key, its mnemonic, and the command it sends.
struct menu_item {
    const char* name;
    const char* alt_key;
    const char* item_key;
    int command_id;
    const char* label;
};

// The fourteen items that choose a drawing, in the bar's order, and the Help pop-up's two.
extern const menu_item picture_items[14];
extern const menu_item box_items[2];

enum class step_kind { key, click, menu, box, resize, minimise_restore };

struct step {
    step_kind kind = step_kind::key;
    std::string key;               // key: xdotool's name of the key
    const menu_item* item = nullptr;  // menu, box
    int button = 1, x = 0, y = 0, times = 1;  // click, in client pixels
    int width = 0, height = 0;     // resize: the new client size
};

step key_step(const std::string& key);
step click_step(int button, int x, int y, int times = 1);
step menu_step(int command_id);
step resize_step(int width, int height);
step minimise_restore_step();

// The step as a person would make it: "'3'", "a left click at (75, 100)", "Alt+F, 'b'
// (mittlere Rasterung und bunt)", "a resize to 320 x 240", ...
std::string describe(const step& s);
// All steps, numbered, one line.
std::string describe(const std::vector<step>& steps);

struct sequence {
    std::string name;
    std::string why;  // what carries over, for the reader
    std::vector<step> steps;
};

std::vector<sequence> fixed_sequences();

// count walks of 6 to 10 steps over every action the program knows, from seed. Each walk starts
// with a resize, so that its clicks fall at known pixels.
std::vector<sequence> random_walks(unsigned long long seed, int count);
