// This project's program on the offscreen backend, driven as a window would be: the real start-up,
// the real window procedure chain and display cycle, and pixels read back from a real OpenGL
// context. The in-process tests start a fresh one for every test; the checker runs one beside the
// program it checks.
#pragma once

#include "app/view_state.h"
#include "figures/figures.h"
#include "fractal/mandel.h"
#include "platform/kit.h"
#include "platform/offscreen.h"

// The start-up defaults, put back before every start.
void reset_program_state();

// Starts the program as main does (window, handlers, menu), then the loop's start and its first
// repaint. The client area is 300 x (300 - menu bar).
void start_program();

// Posts a message as the window would get it and lets the loop serve it and the repaint after.
void deliver(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

void press_char(char c);
void press_key(int vk);
void left_click(int x, int y);
void right_click(int x, int y);
