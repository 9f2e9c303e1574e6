// The kinds of Windows message, as the menus and the message box see them.
#include "platform/message_kind.h"

// Sorts message numbers with plain switches that keep no state, so the functions can be called in
// any order; the pointer test at the end combines two of the others instead of listing the button
// messages again.
bool is_client_button(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: return true;
    }
    return false;
}

bool is_down(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: return true;
    }
    return false;
}

// The client button message of a button message in screen coordinates.
UINT client_button(UINT message)
{
    switch (message) {
    case WM_NCLBUTTONDOWN: return WM_LBUTTONDOWN;
    case WM_NCLBUTTONUP: return WM_LBUTTONUP;
    case WM_NCRBUTTONDOWN: return WM_RBUTTONDOWN;
    case WM_NCRBUTTONUP: return WM_RBUTTONUP;
    case WM_NCMBUTTONDOWN: return WM_MBUTTONDOWN;
    case WM_NCMBUTTONUP: return WM_MBUTTONUP;
    }
    // WM_NULL is 0 and no button message has that number, so a caller can test the result against
    // it, as is_pointer_message does.
    return WM_NULL;
}

menu_button button_of(UINT message)
{
    switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP: return menu_button::right;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP: return menu_button::middle;
    }
    // Left is also the answer for a message that is no button message, so check the kind before
    // trusting it.
    return menu_button::left;
}

bool is_key_message(UINT message)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: return true;
    }
    return false;
}

bool is_pointer_message(UINT message)
{
    return message == WM_MOUSEMOVE || is_client_button(message) || message == WM_NCMOUSEMOVE ||
           client_button(message) != WM_NULL;
}
