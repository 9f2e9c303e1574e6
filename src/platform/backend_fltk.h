// Inside the X11 backend: the window and its events (backend_fltk.cpp), for the backend's other
// units, the menu bar (fltk_menu.cpp) and the message box (fltk_box.cpp).
#pragma once

#include <X11/Xlib.h>

#include "platform/winapi.h"

class Fl_Gl_Window;
class Fl_Window;

// The kit's window: the top-level frame, its OpenGL child (the client area) and its handle.
// frame and view are null before kit_init_window and once the window is destroyed.
struct fltk_window {
    Display* display = nullptr;
    Fl_Window* frame = nullptr;
    Fl_Gl_Window* view = nullptr;
    HWND hwnd = nullptr;
};
const fltk_window& fltk_win();

// Posts the key event FLTK is delivering (FL_KEYBOARD or FL_KEYUP) as the window's key and
// character messages; Alt combinations, Alt and F10 as system keys. Returns FLTK's "taken".
int post_key(int event);

// The client area's place on the screen.
void client_on_screen(int* x, int* y);
