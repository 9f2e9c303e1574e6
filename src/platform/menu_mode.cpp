// The menu mode's transitions, after Windows' keyboard and mouse interface for menus.
#include "platform/menu_mode.h"

namespace {

int count(const menu_mode& m)
{
    return (int)m.titles.size();
}

bool has_items(const menu_mode& m, int title)
{
    return title >= 0 && title < count(m) && !m.titles[title].items.empty();
}

int wrap(int i, int n)
{
    return ((i % n) + n) % n;
}

int title_with(const menu_mode& m, int character)
{
    for (int i = 0; character && i < count(m); ++i)
        if (m.titles[i].mnemonic == character)
            return i;
    return -1;
}

int item_with(const menu_mode& m, int character)
{
    const std::vector<int>& items = m.titles[m.title].items;
    for (int i = 0; character && i < (int)items.size(); ++i)
        if (items[i] == character)
            return i;
    return -1;
}

bool greyed(const menu_mode& m, int title, int item)
{
    return menu_item_greyed(m, title, item);
}

void leave(menu_mode& m)
{
    m.state = menu_state::none;
    m.title = -1;
    m.item = -1;
    m.alt_alone = m.f10_alone = false;
    m.time_to_hide = false;
}

void highlight_bar(menu_mode& m, int title)
{
    m.state = menu_state::bar;
    m.title = title;
    m.item = -1;
}

// The item step items on from item (or from before the first, -1), round the pop-up, passing
// over separators; -1 if it has nothing but separators.
int step_item(const menu_mode& m, int item, int step)
{
    const int items = (int)m.titles[m.title].items.size();
    if (items == 0)
        return -1;
    int next = item < 0 ? (step > 0 ? 0 : items - 1) : wrap(item + step, items);
    for (int tried = 0; tried < items; ++tried, next = wrap(next + step, items))
        if (!menu_item_separator(m, m.title, next))
            return next;
    return -1;
}

// Opened from the keyboard, a pop-up highlights its first item; from the pointer, none. A title
// without items stays highlighted in the bar.
void open(menu_mode& m, int title, bool from_keyboard)
{
    if (!has_items(m, title)) {
        highlight_bar(m, title);
        return;
    }
    m.state = menu_state::popup;
    m.title = title;
    m.item = from_keyboard ? step_item(m, -1, 1) : -1;
}

menu_outcome taken();

// A greyed item chosen from the keyboard ends the menu mode with nothing chosen, as Windows
// executes nothing for it.
menu_outcome choose(menu_mode& m, int title, int item)
{
    if (item >= 0 && greyed(m, title, item)) {
        leave(m);
        return taken();
    }
    menu_outcome out;
    out.taken = out.chosen = true;
    out.chosen_title = title;
    out.chosen_item = item;
    leave(m);
    return out;
}

menu_outcome taken()
{
    menu_outcome out;
    out.taken = true;
    return out;
}

}  // namespace

menu_outcome menu_feed(menu_mode& m, const menu_event& event)
{
    const menu_state state = m.state;
    const int n = count(m);
    if (n == 0)
        return {};
    // On a separator the pointer is on the pop-up beside its items.
    menu_event e = event;
    if (e.hit.place == menu_place::item && state == menu_state::popup &&
        menu_item_separator(m, m.title, e.hit.index))
        e.hit.index = -1;
    switch (e.input) {
    case menu_input::cancel:
        leave(m);
        return {};

    case menu_input::key_down:
        if (state == menu_state::none) {
            // What Windows' default window procedure watches: Alt or F10 pressed alone.
            m.alt_alone = e.key == menu_key::alt;
            m.f10_alone = e.key == menu_key::f10;
            return {};
        }
        switch (e.key) {
        case menu_key::alt:
        case menu_key::f10: leave(m); break;
        case menu_key::escape:
            if (state == menu_state::popup)
                highlight_bar(m, m.title);
            else
                leave(m);
            break;
        case menu_key::left:
        case menu_key::right: {
            const int next = wrap(m.title + (e.key == menu_key::left ? -1 : 1), n);
            if (state == menu_state::popup)
                open(m, next, true);
            else
                highlight_bar(m, next);
            break;
        }
        case menu_key::up:
        case menu_key::down:
            if (state == menu_state::bar) {
                open(m, m.title, true);
            } else {
                m.item = step_item(m, m.item, e.key == menu_key::down ? 1 : -1);
            }
            break;
        case menu_key::enter:
            if (state == menu_state::bar && !has_items(m, m.title))
                return choose(m, m.title, -1);
            if (state == menu_state::bar)
                open(m, m.title, true);
            else if (m.item >= 0)
                return choose(m, m.title, m.item);
            else
                leave(m);  // a pop-up with nothing highlighted: Return ends the menu mode
            break;
        case menu_key::other: break;
        }
        return taken();

    case menu_input::key_up: {
        const bool enter = state == menu_state::none &&
                           ((e.key == menu_key::alt && m.alt_alone) ||
                            (e.key == menu_key::f10 && m.f10_alone));
        m.alt_alone = m.f10_alone = false;
        if (enter) {
            highlight_bar(m, 0);
            return taken();
        }
        return state == menu_state::none ? menu_outcome{} : taken();
    }

    case menu_input::character: {
        if (state == menu_state::popup) {
            const int item = item_with(m, e.character);
            if (item >= 0)
                return choose(m, m.title, item);
            return taken();
        }
        // From no menu only with Alt; in the bar with or without.
        if (state == menu_state::none && !e.alt)
            return {};
        const int title = title_with(m, e.character);
        if (title < 0)
            return state == menu_state::none ? menu_outcome{} : taken();
        if (!has_items(m, title))
            return choose(m, title, -1);
        open(m, title, true);
        return taken();
    }

    case menu_input::pointer_at:
    case menu_input::pointer_move: {
        // An expose, a pop-up mapped under the pointer or a repeated report is no move.
        const bool moved = !m.pointer_known || e.x != m.pointer_x || e.y != m.pointer_y;
        m.pointer_known = true;
        m.pointer_x = e.x;
        m.pointer_y = e.y;
        if (state == menu_state::none)
            return {};
        if (e.input == menu_input::pointer_at || !moved)
            return taken();
        if (e.hit.place == menu_place::title && state == menu_state::bar)
            highlight_bar(m, e.hit.index);
        else if (e.hit.place == menu_place::title && e.hit.index != m.title)
            open(m, e.hit.index, false);
        else if (e.hit.place == menu_place::item && state == menu_state::popup)
            m.item = e.hit.index;
        // Off the menus the highlight stays where it was: Return chooses it.
        return taken();
    }

    case menu_input::press:
        // The other buttons are ignored, on the menus and beside them; the menu stays open.
        if (e.button != menu_button::left)
            return state == menu_state::none && e.hit.place != menu_place::title ? menu_outcome{}
                                                                                 : taken();
        if (e.hit.place == menu_place::title) {
            // On the title of the open pop-up the press changes nothing; its release decides.
            if (state != menu_state::popup || e.hit.index != m.title)
                open(m, e.hit.index, false);
            return taken();
        }
        if (state == menu_state::none)
            return {};
        if (e.hit.place == menu_place::item && state == menu_state::popup) {
            if (e.hit.index >= 0)
                m.item = e.hit.index;
            return taken();
        }
        // Beside the menus: they close, and the press goes on to where it was made, as if no
        // menu had been open (Windows leaves it in the queue).
        leave(m);
        return {};

    case menu_input::release:
        if (e.button != menu_button::left)
            return state == menu_state::none && e.hit.place != menu_place::title ? menu_outcome{}
                                                                                 : taken();
        if (state == menu_state::none)
            return {};
        // Beside the menus (a press there would have ended them: the button went down on a
        // title and was dragged off): the menu mode ends, and the release goes on.
        if (e.hit.place == menu_place::beside) {
            leave(m);
            return {};
        }
        // A click on a greyed item does nothing; the menu stays open.
        if (e.hit.place == menu_place::item && state == menu_state::popup && e.hit.index >= 0)
            return greyed(m, m.title, e.hit.index) ? taken() : choose(m, m.title, e.hit.index);
        if (e.hit.place == menu_place::title && state == menu_state::bar &&
            e.hit.index == m.title && !has_items(m, m.title))
            return choose(m, m.title, -1);
        if (e.hit.place == menu_place::title) {
            if (state == menu_state::popup && e.hit.index == m.title && m.time_to_hide)
                leave(m);
            else
                m.time_to_hide = true;
        }
        return taken();
    }
    return {};
}

bool menu_item_greyed(const menu_mode& m, int title, int item)
{
    if (title < 0 || title >= (int)m.titles.size() || item < 0)
        return false;
    const std::vector<bool>& greyed = m.titles[title].greyed;
    return item < (int)greyed.size() && greyed[item];
}

bool menu_item_separator(const menu_mode& m, int title, int item)
{
    if (title < 0 || title >= (int)m.titles.size() || item < 0)
        return false;
    const std::vector<bool>& separators = m.titles[title].separators;
    return item < (int)separators.size() && separators[item];
}

menu_event menu_key_down(menu_key key)
{
    menu_event e;
    e.input = menu_input::key_down;
    e.key = key;
    return e;
}

menu_event menu_key_up(menu_key key)
{
    menu_event e;
    e.input = menu_input::key_up;
    e.key = key;
    return e;
}

menu_event menu_character(int character, bool alt)
{
    menu_event e;
    e.input = menu_input::character;
    e.character = character;
    e.alt = alt;
    return e;
}

menu_event menu_pointer(menu_input input, int x, int y, menu_hit hit, menu_button button)
{
    menu_event e;
    e.button = button;
    e.input = input;
    e.x = x;
    e.y = y;
    e.hit = hit;
    return e;
}

menu_event menu_cancel()
{
    return menu_event{};
}

void menu_popup_origin(const menu_rect& title, int width, int height, const menu_rect& area,
                       int* x, int* y)
{
    int left = title.x, top = title.y + title.height;
    const int right = area.x + area.width, bottom = area.y + area.height;
    if (left + width > right) {
        if (left >= width - title.width)
            left -= width - title.width;
        if (left + width > right)
            left = right - width;
    }
    if (left < area.x)
        left = area.x;
    if (top + height > bottom) {
        if (top >= height + title.height)
            top -= height + title.height;
        if (top + height > bottom)
            top = bottom - height;
    }
    if (top < area.y)
        top = area.y;
    *x = left;
    *y = top;
}
