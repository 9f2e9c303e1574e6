/*
 * Puts the program's state and the offscreen backend's switches back to their defaults, starts the
 * program, and feeds it keys and clicks as posted window messages, each followed by a run of the
 * loop before the call returns.
 */
#include "offscreen_program.h"

void reset_program_state()
{
    view_state = viewer_state{-3.0, 1.0, -2.0, 2.0, 300, 300, 2, 2, 1, 40, nullptr};
    random_state = 1;
    offscreen_set_key(VK_ESCAPE, false);
    offscreen_escape_after_polls(-1);
    offscreen_on_message_box(nullptr);
    offscreen_fail_menu_creation(-1);
}

void start_program()
{
    reset_program_state();
    start_up();
    kit_loop_start(display_frame);
    offscreen_run();
}

void deliver(UINT message, WPARAM wparam, LPARAM lparam)
{
    PostMessageA(kit_get_hwnd(), message, wparam, lparam);
    offscreen_run();
}

void press_char(char c) { deliver(WM_CHAR, (WPARAM)(unsigned char)c); }
void press_key(int vk) { deliver(WM_KEYDOWN, (WPARAM)vk); }
void left_click(int x, int y) { deliver(WM_LBUTTONDOWN, 0, MAKELPARAM(x, y)); }
void right_click(int x, int y) { deliver(WM_RBUTTONDOWN, 0, MAKELPARAM(x, y)); }
