// The kit's loop in its parts, for whoever serves the queue itself instead of running
// kit_main_loop: the offscreen backend and the programs that drive its window (the in-process
// tests, the harness, the bench, through offscreen.h). Beside them, the icon's images that a
// backend shows.
#pragma once

#include "platform/kit.h"
#include "platform/winapi.h"

// The loop's start: the reshape handler with the client size, display handler set, a repaint due.
void kit_loop_start(kit_proc display);

#ifndef _WIN32
// Serves every queued message and a due repaint without waiting; true if it did anything.
bool emul_serve_pending(void);
// Drops every queued message, WM_QUIT included, for a backend that starts a window anew.
void emul_discard_messages(void);
// One of the icon's sizes, smallest first, for a window that offers several; nullptr past the end.
const unsigned int* emul_icon_image(HICON icon, int index, int* width, int* height);
#endif
