// The menu bar, its command dispatch and the Info and About boxes.
#pragma once

#include "app/view_state.h"
#include "platform/winapi.h"

// One item of the menu bar.
struct menu_command {
    const char* popup;  // the title of the pop-up the item begins; nullptr: the one above
    const char* label;
    WORD id;
    action selects;
};

// One row per menu item, in menu order: the pop-ups from left to right, each item top to bottom.
extern const menu_command menu_commands[16];
// The kit's window procedure, handed back when menu_wnd_proc was put in front of it.
extern WNDPROC prev_wnd_proc;

// Start-up: menu bar, window-class icon, and menu_wnd_proc in front of the kit's procedure.
void install_menu(void);
// Turns a menu command into the current action and an immediate repaint; hands every message on.
LRESULT CALLBACK menu_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Actions: clear the current action, then show a modal box.
void show_info(void);
void show_about(void);
