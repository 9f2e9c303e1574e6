// Inside the X11 backend: the message box (fltk_box.cpp), for the menu bar, which is not worked
// while a box is open.
#pragma once

// A message box is open.
bool box_open();
