// The windowing kit: one double-buffered OpenGL window, its handlers and its message loop.
//
// The kit delivers every event of its window as a message through the window's procedure
// (kit_wnd_proc, or whatever was put in front of it with SetWindowLongPtrA) and turns the
// messages into calls of the handlers registered here. Backends: backend_fltk.cpp (X11),
// backend_offscreen.cpp (tests), backend_win32.cpp (Windows).
#pragma once

#include "platform/winapi.h"

// Display mode bits for kit_init_display_mode.
enum {
    KIT_RGBA = 0,
    KIT_INDEX = 1,
    KIT_SINGLE = 0,
    KIT_DOUBLE = 2,
    KIT_DEPTH16 = 256,
};

// Key codes: digits and letters are their character codes; these come from key-down.
enum {
    KIT_RETURN = 13,
    KIT_ESCAPE = 27,
    KIT_SPACE = 32,
    KIT_LEFT = 37,
    KIT_UP = 38,
    KIT_RIGHT = 39,
    KIT_DOWN = 40,
};

// Mouse buttons and event kinds.
enum {
    KIT_LEFTBUTTON = 1,
    KIT_RIGHTBUTTON = 2,
    KIT_MIDDLEBUTTON = 4,
    KIT_MOUSEDOWN = 16,
    KIT_MOUSEUP = 32,
};

// Slots of kit_event_rec::data.
enum {
    KIT_MOUSE_X = 0,
    KIT_MOUSE_Y = 1,
    KIT_MOUSE_STATUS = 3,
};

// A mouse event: kind, then x, y (client pixels, origin top-left, y down), an unused slot, button.
struct kit_event_rec {
    int event;
    int data[4];
};

typedef void (*kit_proc)(void);
typedef void (*kit_mouse_proc)(kit_event_rec* event);
typedef void (*kit_reshape_proc)(int width, int height);

// Before kit_init_window: the pixel format to ask for.
void kit_init_display_mode(unsigned int mode);
// Before kit_init_window: screen position of the window's top-left corner and its client size.
void kit_init_position(int x, int y, int width, int height);
// Creates and shows the window with its OpenGL context current; registers the kit's own Escape
// handler (destroy the window, exit 0) ahead of all others. Title in Windows-1252. On failure it
// reports the step that failed and the process ends with a non-zero code; otherwise returns 1.
int kit_init_window(const char* title);
// Adds a handler for a key code; every handler of a key runs, in registration order.
void kit_key_func(int key, kit_proc handler);
// Adds a handler for a button (KIT_*BUTTON) and event kind (KIT_MOUSEDOWN or KIT_MOUSEUP).
void kit_mouse_func(int button, int mode, kit_mouse_proc handler);
// Sets the handler for client size changes; it also runs once when the loop starts.
void kit_reshape_func(kit_reshape_proc handler);
// Calls the reshape handler with the client size, then serves messages with display as the
// repaint handler until the window is destroyed.
void kit_main_loop(kit_proc display);
// Shows the back buffer.
void kit_swap_buffers(void);
// The kit's window.
HWND kit_get_hwnd(void);

// The kit's own window procedure: what a procedure put in front of it hands messages on to.
LRESULT CALLBACK kit_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
