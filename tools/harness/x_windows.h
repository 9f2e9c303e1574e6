// Windows on the private server: the top levels, their names, properties and geometry, and
// grabs of their pixels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pixels.h"
#include "waits.h"

// Xlib stays out of this header: its macros (None, Bool, Status) break GoogleTest's headers.
using x_window = unsigned long;  // an X window id
constexpr x_window no_window = 0;

struct geometry {
    int x = 0, y = 0;  // on the root window
    int width = 0, height = 0;
};

x_window root_window();
// _NET_WM_NAME as UTF-8 bytes; empty if there is none.
std::string window_name(x_window w);
// A property of type STRING (Latin-1) as its bytes, such as WM_NAME; empty if there is none.
std::string string_property(x_window w, const char* name);
// WM_CLASS: the instance name and the class name; empty if there is none.
std::vector<std::string> window_class(x_window w);
// Set on the windows that bypass a window manager, such as FLTK's menus.
bool is_override_redirect(x_window w);
// The window that has the keyboard focus (1 for PointerRoot, 0 for none).
x_window input_focus();
// The viewable children of the root (top-level windows, without a window manager).
std::vector<x_window> viewable_top_levels();
// Polls the root's children for a viewable window with this _NET_WM_NAME; no_window after timeout.
x_window wait_for_top_level(const std::string& utf8_name, milliseconds timeout);
// Polls for a viewable top-level window that is not among before (a pop-up menu or a box just
// opened); no_window after timeout.
x_window wait_for_new_top_level(const std::vector<x_window>& before, milliseconds timeout);
// Polls until the window is gone or no longer viewable.
bool wait_until_not_viewable(x_window w, milliseconds timeout);
bool is_viewable(x_window w);
// Position on the root and size; width 0 if the window is gone.
geometry window_geometry(x_window w);
// The child windows of a window, in stacking order.
std::vector<x_window> child_windows(x_window w);
// The size of the part of a window from its top-left corner that lies on the screen.
geometry visible_part(x_window w);
// The window's pixels as far as they are on the screen (X keeps nothing beyond it), or an empty
// picture if they cannot be read (gone, resizing).
picture grab(x_window w);
// What the screen shows in a rectangle of the root window, as far as it lies on the screen (that
// part in *grabbed): any window, also one partly off the screen, and whatever covers it.
picture grab_screen(const geometry& area, geometry* grabbed = nullptr);
// A CARDINAL property as longs (Xlib's 32-bit format); empty if missing.
std::vector<long> cardinal_property(x_window w, const char* name);
// Asks the window to close as a window manager's close box does (WM_PROTOCOLS).
void send_delete_window(x_window w);

// Grabs the window until check accepts a grab or the timeout passes; the last grab in *last.
bool wait_for_picture(x_window w, const std::function<bool(const picture&)>& check,
                      milliseconds timeout, picture* last);
