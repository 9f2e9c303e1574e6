// The kinds of Windows message the X11 backend's menus and message box tell apart. No toolkit.
#pragma once

#include "platform/menu_mode.h"
#include "platform/winapi.h"

// A key or character message, WM_SYS* ones too.
bool is_key_message(UINT message);
// A move or button message, of the client area or in screen coordinates (WM_NC*).
bool is_pointer_message(UINT message);
// A button message of the client area (WM_LBUTTONDOWN ... WM_MBUTTONUP).
bool is_client_button(UINT message);
// A press, of the client area or in screen coordinates (WM_NC*BUTTONDOWN).
bool is_down(UINT message);
// The client button message of a button message in screen coordinates; WM_NULL for any other.
UINT client_button(UINT message);
// The button of a button message.
menu_button button_of(UINT message);
