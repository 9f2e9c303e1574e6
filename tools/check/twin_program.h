// The expected program: this project's renderer on the offscreen backend (the checker's twin).
#pragma once

#include <string>

#include "x_session.h"

// The twin gets the same input as the program under test, as the messages a real window gets.
struct twin_program {
    void start(int width, int height);
    void key(const std::string& key);
    void click(int button, int x, int y);
    void command(int id);
    // How far a colour of the picture shown may be off: see colour_tolerance.
    int tolerance() const;
    void repaint();
    // The client area as X shows it: top row first.
    picture pixels() const;
};
