// The offscreen backend's controls, for tests and the exerciser: the kit's window is an EGL
// pbuffer in memory, input is posted as the messages a real window would get, and what a
// person would do (hold a key, answer a box) is set here. The loop's parts come with it (loop.h).
#pragma once

#include <functional>
#include <string>

#include "platform/loop.h"
#include "platform/winapi.h"

// Serves every queued message and a due repaint, as the loop would between two waits.
void offscreen_run(void);
// Changes the client size as a user's resize would (0 x 0 for a minimised window).
void offscreen_resize(int width, int height);
// The colour buffer, RGBA bytes, bottom row first: read back now, valid until the next call.
const unsigned char* offscreen_pixels(int* width, int* height);
// One pixel of it (x from the left, y from the bottom), read back alone; false outside.
bool offscreen_pixel(int x, int y, unsigned char rgba[4]);
// Holds a key down or lets it go, for GetAsyncKeyState.
void offscreen_set_key(int vk, bool down);
// Presses Escape after that many more polls of its state (negative: never): from then on it
// is down, and the window gets its key-down message.
void offscreen_escape_after_polls(long polls);
// How many times the Escape key's state has been asked for.
long offscreen_escape_polls(void);
// Buffer swaps so far.
long offscreen_swaps(void);
// Height the menu bar takes from the client area when SetMenu attaches one.
int offscreen_menu_bar_height(void);

struct offscreen_box {
    HWND owner;
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
};
// Called while a message box is open, before it is answered with OK.
void offscreen_on_message_box(std::function<void(const offscreen_box&)> answer);
// Every box shown so far.
int offscreen_box_count(void);
const offscreen_box& offscreen_last_box(void);
// The icon the window shows, or nullptr; ARGB pixels.
const unsigned int* offscreen_window_icon(int* width, int* height);
// Makes the nth call (from 0) of CreateMenu or CreatePopupMenu from now on fail.
void offscreen_fail_menu_creation(int call_index);
