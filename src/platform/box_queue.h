// The message box's rule for the queue, as Windows has it: keys go to a window when they are taken
// from the queue, not when they were typed. While a box is open, the keys queued for its owner,
// typed ahead of the box or into the window since, are the box's, in order, until one closes it;
// the rest stay queued for the window. The owner takes no pointer input meanwhile; repaints and
// the rest are served as usual. No toolkit: the X11 backend feeds it the messages it takes and
// does what it says.
#pragma once

#include "platform/menu_mode.h"
#include "platform/winapi.h"

struct box_queue {
    menu_mode menu;          // the box's system menu: Move, Close
    bool pressed = false;    // the OK button is held down (by Space)
    bool moving = false;     // Windows' keyboard move runs
    bool closed = false;
    bool closing_key = false;  // closed by Return, Escape or Alt+F4, whose character is the box's
};

// The box's system menu: the items' mnemonics, as Windows' English one has them.
box_queue box_queue_open(int move_mnemonic, int close_mnemonic);

enum class box_action {
    dispatch,   // not the box's: served as usual
    stop,       // WM_QUIT: put back for the loop to end on; the box stops serving
    none,       // the box's, and nothing to do
    press,      // the OK button goes down
    close,      // the box closes
    start_move, // the keyboard move begins where the box is
    move,       // the box and the pointer move by dx, dy
    move_back,  // the keyboard move is undone: the box goes back to where it began
};

struct box_outcome {
    box_action action = box_action::none;
    int dx = 0, dy = 0;
    bool menu = false;  // the system menu's state may have changed: show it as it is now
};

// Windows moves a window by 8 pixels a key in its keyboard move.
constexpr int box_move_step = 8;

// Takes one message from the queue of an open box. menu_input is what the box's system menu
// makes of it (a key, or a button in screen coordinates on or beside the menu's pop-up), or
// nullptr if nothing.
box_outcome box_queue_take(box_queue& box, const MSG& msg, HWND owner, const menu_event* menu_input);

// Once the box has closed: whether the message now at the head of the queue is the character of
// the key that closed it, which is the box's too. Asked once, of the next message only.
bool box_queue_takes_after_close(box_queue& box, const MSG& next, HWND owner);
