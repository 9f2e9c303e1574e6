// The menu mode of a window's menu bar, as Windows runs it: no menu; the bar highlighted (one
// title, no pop-up); or a pop-up open with one item (or none) highlighted. Input goes in, the
// state, the highlight and a chosen command come out. No toolkit here: the X11 backend feeds it
// the messages it takes from the queue, in order, and draws what it says.
#pragma once

#include <vector>

enum class menu_state { none, bar, popup };

// The keys the menu mode knows; every other key is `other`.
enum class menu_key { other, escape, enter, up, down, left, right, alt, f10 };

// What is under the pointer.
enum class menu_place { beside, title, item };
struct menu_hit {
    menu_place place = menu_place::beside;
    int index = -1;  // the title, or the item of the open pop-up (-1: on the pop-up, no item)
};

// Only the left button works the menus, as in a window's menu bar on Windows.
enum class menu_button { left, right, middle };

enum class menu_input { key_down, key_up, character, pointer_at, pointer_move, press, release,
                        cancel };
struct menu_event {
    menu_input input = menu_input::cancel;
    menu_key key = menu_key::other;
    int character = 0;  // lower case
    bool alt = false;   // Alt was held with the character
    int x = 0, y = 0;   // the pointer, on the screen
    menu_hit hit;
    menu_button button = menu_button::left;  // of a press or release
};

// One title of the bar: its mnemonic and its items' mnemonics (lower case, 0 for none). A title
// without items is a command itself. A greyed item can be highlighted but not chosen (items
// beyond greyed's end are not greyed). A separator is never highlighted: the keys pass over it,
// and the pointer on it is on the pop-up beside its items (items beyond separators' end are
// none). The window's system menu is a title with the mnemonic ' ' (Alt+Space), the last of the
// round, so that Left from the first title and Right from the last reach it, as on Windows.
struct menu_title {
    int mnemonic = 0;
    std::vector<int> items;
    std::vector<bool> greyed;
    std::vector<bool> separators = {};
};

struct menu_mode {
    std::vector<menu_title> titles;
    menu_state state = menu_state::none;
    int title = -1;  // highlighted in the bar (bar and popup)
    int item = -1;   // highlighted in the open pop-up, -1 for none
    // Alt or F10 went down with no other key since: its release enters the bar.
    bool alt_alone = false, f10_alone = false;
    // A button went up over the bar since the menu mode began: from then on a click on the
    // title of the open pop-up closes the menu (at the release). Until then the click is the
    // one that opened it, or the pointer opened it by moving there.
    bool time_to_hide = false;
    bool pointer_known = false;
    int pointer_x = 0, pointer_y = 0;
};

struct menu_outcome {
    bool taken = false;      // the menu mode used the input; nobody else gets it
    bool chosen = false;     // a command was chosen, and the menu mode has ended
    int chosen_title = -1;
    int chosen_item = -1;    // -1: the title itself is the command
};

// Whether an item of a title is greyed; whether it is a separator.
bool menu_item_greyed(const menu_mode& mode, int title, int item);
bool menu_item_separator(const menu_mode& mode, int title, int item);

// Applies one input to the menu mode. Every transition is in this one procedure.
menu_outcome menu_feed(menu_mode& mode, const menu_event& event);

// Short forms for the inputs.
menu_event menu_key_down(menu_key key);
menu_event menu_key_up(menu_key key);
menu_event menu_character(int character, bool alt);
menu_event menu_pointer(menu_input input, int x, int y, menu_hit hit,
                        menu_button button = menu_button::left);
menu_event menu_cancel();

// Where a title's pop-up of width x height opens, as Windows places it: below the title, from
// its left edge; at the right edge of the work area right-aligned to the title, at its bottom
// above the bar, and pushed in where that is not enough. title is the title's rectangle on the
// screen, area the work area's.
struct menu_rect {
    int x = 0, y = 0, width = 0, height = 0;
};
void menu_popup_origin(const menu_rect& title, int width, int height, const menu_rect& area,
                       int* x, int* y);
