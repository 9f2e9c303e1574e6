// The menu bar, its command dispatch and the Info and About boxes.
#pragma once

#include "app/view_state.h"
#include "platform/winapi.h"

struct menu_command {
    WORD id;
    action selects;
};

// One entry per menu item, in menu order.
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
