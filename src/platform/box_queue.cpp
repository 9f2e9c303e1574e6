// The message box's rule for the queue.
#include "platform/box_queue.h"

#include "platform/message_kind.h"

namespace {

// The Move item of the box's system menu; the other is Close.
constexpr int move_item = 0;

bool is_key_down(const MSG& msg)
{
    return msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
}

box_outcome outcome(box_action action, int dx = 0, int dy = 0)
{
    box_outcome out;
    out.action = action;
    out.dx = dx;
    out.dy = dy;
    return out;
}

// Windows' keyboard move: the arrows move the box and the pointer with it, Return keeps where
// it is, Escape puts it back.
box_outcome move_key(box_queue& box, const MSG& msg)
{
    if (!is_key_down(msg))
        return outcome(box_action::none);
    switch (msg.wParam) {
    case VK_LEFT: return outcome(box_action::move, -box_move_step, 0);
    case VK_RIGHT: return outcome(box_action::move, box_move_step, 0);
    case VK_UP: return outcome(box_action::move, 0, -box_move_step);
    case VK_DOWN: return outcome(box_action::move, 0, box_move_step);
    case VK_ESCAPE: box.moving = false; return outcome(box_action::move_back);
    case VK_RETURN: box.moving = false; return outcome(box_action::none);
    }
    return outcome(box_action::none);
}

// What the box's system menu chose: Move begins a keyboard move, Close closes the box.
box_outcome command(box_queue& box, const menu_outcome& chosen)
{
    box_outcome out;
    if (chosen.chosen && chosen.chosen_item == move_item) {
        box.moving = true;
        out.action = box_action::start_move;
    } else if (chosen.chosen) {
        box.closed = true;
        out.action = box_action::close;
    }
    out.menu = true;
    return out;
}

// A key the box takes: its system menu's first, then its own. Return, Escape and Alt+F4 close it
// at the press; Space presses the button and closes it at the release, as Windows' button clicks
// when the key comes up.
box_outcome key(box_queue& box, const MSG& msg, const menu_event* menu_input)
{
    if (box.moving)
        return move_key(box, msg);
    bool menu_fed = false;
    if (menu_input) {
        const menu_outcome out = menu_feed(box.menu, *menu_input);
        if (out.taken)
            return command(box, out);
        menu_fed = true;
    }
    box_outcome out;
    out.menu = menu_fed;
    const bool closes = is_key_down(msg) &&
                        (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE ||
                         (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4));
    if (closes) {
        box.closed = box.closing_key = true;
        out.action = box_action::close;
    } else if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE && !box.pressed) {
        box.pressed = true;
        out.action = box_action::press;
    } else if ((msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) &&
               msg.wParam == VK_SPACE && box.pressed) {
        box.pressed = false;
        box.closed = true;
        out.action = box_action::close;
    }
    return out;
}

// The pointer on the box's system menu works it; beside it, a press closes it. The owner's
// client area takes no pointer input while the box is open.
box_outcome pointer(box_queue& box, const MSG& msg, const menu_event* menu_input)
{
    if (box.menu.state == menu_state::none || client_button(msg.message) == WM_NULL || !menu_input)
        return outcome(box_action::none);
    return command(box, menu_feed(box.menu, *menu_input));
}

}  // namespace

box_queue box_queue_open(int move_mnemonic, int close_mnemonic)
{
    box_queue box;
    box.menu.titles = {{' ', {move_mnemonic, close_mnemonic}, {}}};
    return box;
}

box_outcome box_queue_take(box_queue& box, const MSG& msg, HWND owner, const menu_event* menu_input)
{
    if (msg.message == WM_QUIT)
        return outcome(box_action::stop);
    if (msg.hwnd == owner && is_key_message(msg.message))
        return key(box, msg, menu_input);
    if (msg.hwnd == owner && is_pointer_message(msg.message))
        return pointer(box, msg, menu_input);
    return outcome(box_action::dispatch);
}

bool box_queue_takes_after_close(box_queue& box, const MSG& next, HWND owner)
{
    const bool takes = box.closed && box.closing_key && next.hwnd == owner &&
                       next.message == WM_CHAR && (next.wParam == '\r' || next.wParam == 27);
    box.closing_key = false;
    return takes;
}
