// The menu mode as a table of input sequences: after each input, the state, the highlight,
// the command chosen and whether the input was the menu's.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/menu_mode.h"

namespace {

// The program's bar: Popup&1, &Fraktale, &Beispiele, &Help.
menu_mode program_bar()
{
    menu_mode m;
    // Each title holds its own mnemonic, one mnemonic per item, and the flags for greyed items.
    // The positions in these lists are the numbers the table expects: title 1 is 'f', and its item
    // 4 is 'l'.
    m.titles = {{'1', {'1', '2'}, {}},
                {'f', {'1', '2', '3', '4', 'l', 'b', 's', 'r'}, {}},
                {'b', {'1', '2', '3', '4'}, {}},
                {'h', {'i', 'a'}, {}}};
    return m;
}

// The same with the window's system menu, the last of the round: Restore (greyed while the
// window is neither minimised nor maximised), Move, Size, Minimize, Maximize, Close.
menu_mode program_bar_with_system_menu()
{
    menu_mode m = program_bar();
    // Appended last, so the system menu is title 4 and the others keep 0 to 3. The list of greyed
    // flags may be shorter than the list of items: {true} marks Restore alone, and an item without
    // a flag can be chosen, as "chose 4 3" for Minimize shows.
    m.titles.push_back({' ', {'r', 'm', 's', 'n', 'x', 'c'}, {true}});
    return m;
}

// The same with the system menu as Windows draws it: a separator between Maximize and Close.
menu_mode program_bar_with_separated_system_menu()
{
    menu_mode m = program_bar();
    // The separator takes a place of its own at index 5, with mnemonic 0 and its mark in the
    // fourth list. Close is therefore item 6 here but item 5 in the menu without the separator, so
    // expected numbers cannot be carried over from one bar to the other.
    m.titles.push_back(
        {' ', {'r', 'm', 's', 'n', 'x', 0, 'c'}, {true}, {false, false, false, false, false, true}});
    return m;
}

// A message box: no bar, only its system menu with Move and Close.
menu_mode box_menu()
{
    menu_mode m;
    // The system menu is the only title, so it is number 0 here and not the 4 it has behind the
    // program's titles. Its mnemonic is a space in both, which is why Alt+Space opens it.
    m.titles = {{' ', {'m', 'c'}, {}}};
    return m;
}

// Each of these helpers makes one event. A key press and the character it gives are separate
// events, so a row can send ch('2') alone where the key itself has no part in the result.
menu_event down(menu_key k) { return menu_key_down(k); }
menu_event up(menu_key k) { return menu_key_up(k); }
menu_event ch(char c) { return menu_character(c, false); }
// The flag decides only when no menu is active: alt_ch('f') then opens title 1, while ch('f') is
// not taken. Within an open pop-up both forms choose an item by its letter.
menu_event alt_ch(char c) { return menu_character(c, true); }
menu_hit on_title(int i) { return {menu_place::title, i}; }
// An index of -1 means the pop-up's own area where no item lies, which is not the same as beside.
// After a press on a title, a release on item -1 keeps the pop-up open and a release beside closes
// it.
menu_hit on_item(int i) { return {menu_place::item, i}; }
const menu_hit beside = {menu_place::beside, -1};
// at only reports where the pointer is, and a move counts only if the position has changed since.
// After at(40, 60) and Alt+F, move(40, 60) onto item 2 leaves item 0 highlighted, while move(40,
// 61) highlights item 2. This is why neighbouring steps in the table differ by a single pixel.
menu_event at(int x, int y, menu_hit h) { return menu_pointer(menu_input::pointer_at, x, y, h); }
menu_event move(int x, int y, menu_hit h) { return menu_pointer(menu_input::pointer_move, x, y, h); }
// Clicks carry the position 0, 0, since what they do depends on the place hit and not on the
// coordinates. With no button given they stand for the left one, which alone opens, closes and
// chooses.
menu_event press(menu_hit h) { return menu_pointer(menu_input::press, 0, 0, h); }
menu_event release(menu_hit h) { return menu_pointer(menu_input::release, 0, 0, h); }
// For the right and middle buttons. With a menu open they change nothing. With none open, a press
// on a title is taken without opening it, and a press beside goes on to the window.
menu_event press_with(menu_button b, menu_hit h)
{
    return menu_pointer(menu_input::press, 0, 0, h, b);
}
menu_event release_with(menu_button b, menu_hit h)
{
    return menu_pointer(menu_input::release, 0, 0, h, b);
}
constexpr menu_button right_button = menu_button::right, middle_button = menu_button::middle;

// Alt+letter as a keyboard sends it: Alt down, the letter down, its character, both up.
std::vector<menu_event> alt_letter(char c)
{
    // The letter comes between Alt down and Alt up, so the last release must not count as Alt
    // pressed alone, which would highlight the bar. A step with alt_letter('f') is judged after
    // all five events and so also shows that the pop-up outlives both releases.
    return {down(menu_key::alt), down(menu_key::other), alt_ch(c), up(menu_key::other),
            up(menu_key::alt)};
}

// What is expected after an input, written "none" (the input not taken: it goes on to the
// window), "none taken", "bar T", "popup T I" (I "-" for no item), "chose T I" (I "-": the title).
struct step {
    // Results of the earlier inputs in the list are not compared with anything. A sequence whose
    // middle matters has to be split into several steps.
    std::vector<menu_event> inputs;  // the expectation holds after the last of them
    const char* expected;
};

std::string describe(const menu_mode& m, const menu_outcome& out)
{
    char text[64];
    // Writes the "-" of the expectations for a negative index, which stands for no item
    // highlighted, or for a title chosen as a command itself.
    auto item = [](int i) { return i < 0 ? std::string("-") : std::to_string(i); };
    // The choice has to be looked at first: it has already put the state back to none, so the
    // branch below would report it as a plain "none" and lose the title and item.
    if (out.chosen)
        std::snprintf(text, sizeof text, "chose %d %s", out.chosen_title,
                      item(out.chosen_item).c_str());
    else if (m.state == menu_state::none)
        std::snprintf(text, sizeof text, out.taken ? "none taken" : "none");
    else if (m.state == menu_state::bar)
        std::snprintf(text, sizeof text, "bar %d", m.title);
    else
        std::snprintf(text, sizeof text, "popup %d %s", m.title, item(m.item).c_str());
    return text;
}

enum class bar_kind { program, with_system_menu, with_separator, box };

struct menu_case {
    const char* name;
    std::vector<step> steps;
    // Defaults to the program's bar, so only rows that need a system menu or a box name one at
    // their end.
    bar_kind bar = bar_kind::program;
};

std::ostream& operator<<(std::ostream& os, const menu_case& c)
{
    // gtest prints a parameter through this operator when a test fails; without it the output
    // would be the bytes of the structure.
    return os << c.name;
}

class menu_mode_table : public ::testing::TestWithParam<menu_case> {};

TEST_P(menu_mode_table, each_input_gives_the_state_and_command_of_windows_menu_mode)
{
    const bar_kind bar = GetParam().bar;
    // One menu is built for the whole case and keeps its state from step to step. A step's
    // expectation is thus only valid after all the steps before it, and inserting or removing one
    // can change those that follow.
    menu_mode m = bar == bar_kind::box                ? box_menu()
                  : bar == bar_kind::with_system_menu ? program_bar_with_system_menu()
                  : bar == bar_kind::with_separator   ? program_bar_with_separated_system_menu()
                                                      : program_bar();
    int n = 0;
    for (const step& s : GetParam().steps) {
        // Made anew for each step and overwritten by each event, so after the inner loop it holds
        // the outcome of the last input alone.
        menu_outcome out;
        for (const menu_event& e : s.inputs) {
            out = menu_feed(m, e);
            // A choice ends the menu mode at once.
            if (out.chosen) {
                // Checked after each event, so it also covers choices made in the middle of a
                // step, which the comparison below does not see.
                EXPECT_EQ(m.state, menu_state::none);
            }
        }
        // describe returns a std::string, so the texts are compared and not two pointers. A failed
        // step does not stop the case: the later ones still run, and n, counted from 0, tells
        // which step of the row differed.
        EXPECT_EQ(describe(m, out), s.expected) << "after step " << n;
        ++n;
    }
}

using K = menu_key;

// Each row is a name, its steps and, where needed, a bar. For example, {alt_letter('f'), "popup 1
// 0"} opens title 1 with item 0 highlighted, and Return then gives "chose 1 0". Opened by the
// pointer instead, the same pop-up is "popup 1 -", and Return there leaves the menu without a
// choice. Left from title 0 wraps to 3 with the program's bar and to 4 when the system menu is in
// the round. The names become test names and have to be distinct.
INSTANTIATE_TEST_SUITE_P(
    sequences, menu_mode_table,
    ::testing::Values(
        // Entering
        menu_case{"alt_f_opens_fraktale_with_its_first_item",
                  {{alt_letter('f'), "popup 1 0"}, {{down(K::enter)}, "chose 1 0"}}},
        menu_case{"alt_with_a_letter_no_title_has_opens_nothing",
                  {{{down(K::alt), alt_ch('b')}, "popup 2 0"},
                   {{down(K::alt)}, "none taken"},
                   {{alt_ch('x')}, "none"},
                   {{alt_ch('3')}, "none"}}},
        menu_case{"alt_alone_then_f_then_2",
                  {{{down(K::alt)}, "none"},
                   {{up(K::alt)}, "bar 0"},
                   {{ch('f')}, "popup 1 0"},
                   {{ch('2')}, "chose 1 1"}}},
        menu_case{"f10_then_f_then_3",
                  {{{down(K::f10), up(K::f10)}, "bar 0"}, {{ch('f')}, "popup 1 0"},
                   {{ch('3')}, "chose 1 2"}}},
        menu_case{"alt_released_after_another_key_enters_nothing",
                  {{{down(K::alt), down(K::up), up(K::up), up(K::alt)}, "none"},
                   {{down(K::alt), down(K::other), up(K::alt)}, "none"},
                   {{down(K::f10), down(K::other), up(K::f10)}, "none"}}},
        menu_case{"a_letter_without_alt_opens_nothing",
                  {{{ch('f')}, "none"}, {{down(K::escape)}, "none"}, {{down(K::down)}, "none"}}},
        // Escape one level at a time, and what the bar takes
        menu_case{"escape_goes_back_one_level_at_a_time",
                  {{alt_letter('f'), "popup 1 0"},
                   {{down(K::escape)}, "bar 1"},
                   {{up(K::escape)}, "bar 1"},
                   {{down(K::escape)}, "none taken"},
                   {{down(K::escape)}, "none"}}},
        menu_case{"a_digit_on_the_highlighted_bar_without_such_a_title_does_nothing",
                  {{alt_letter('f'), "popup 1 0"},
                   {{down(K::escape)}, "bar 1"},
                   {{ch('3')}, "bar 1"},
                   {{down(K::other), up(K::other)}, "bar 1"},
                   {{ch('b')}, "popup 2 0"}}},
        menu_case{"the_bar_takes_left_right_down_and_return",
                  {{{down(K::f10), up(K::f10)}, "bar 0"},
                   {{down(K::left)}, "bar 3"},
                   {{down(K::right)}, "bar 0"},
                   {{down(K::right)}, "bar 1"},
                   {{down(K::down)}, "popup 1 0"},
                   {{down(K::escape), down(K::right)}, "bar 2"},
                   {{down(K::enter)}, "popup 2 0"},
                   {{down(K::escape), down(K::up)}, "popup 2 0"}}},
        menu_case{"alt_or_f10_in_the_menu_leaves_it",
                  {{alt_letter('h'), "popup 3 0"},
                   {{down(K::alt)}, "none taken"},
                   {{up(K::alt)}, "none"},
                   {{down(K::f10), up(K::f10)}, "bar 0"},
                   {{down(K::f10)}, "none taken"},
                   {{up(K::f10)}, "none"}}},
        menu_case{"alt_f_then_alt_b_opens_beispiele",
                  {{alt_letter('f'), "popup 1 0"}, {alt_letter('b'), "popup 2 0"},
                   {{ch('4')}, "chose 2 3"}}},
        // Within a pop-up
        menu_case{"up_and_down_wrap_round",
                  {{alt_letter('h'), "popup 3 0"},
                   {{down(K::down)}, "popup 3 1"},
                   {{down(K::down)}, "popup 3 0"},
                   {{down(K::up)}, "popup 3 1"},
                   {{down(K::enter)}, "chose 3 1"}}},
        menu_case{"left_and_right_wrap_round_the_titles",
                  {{alt_letter('1'), "popup 0 0"},
                   {{down(K::left)}, "popup 3 0"},
                   {{down(K::right)}, "popup 0 0"},
                   {{down(K::right), down(K::right)}, "popup 2 0"},
                   {{down(K::down), down(K::down), down(K::right)}, "popup 3 0"},
                   {{ch('a')}, "chose 3 1"}}},
        menu_case{"mnemonics_with_or_without_alt",
                  {{{down(K::alt), alt_ch('f')}, "popup 1 0"}, {{alt_ch('l')}, "chose 1 4"},
                   {{alt_ch('f'), ch('r')}, "chose 1 7"}}},
        menu_case{"a_letter_no_item_has_keeps_the_pop_up",
                  {{alt_letter('b'), "popup 2 0"}, {{ch('x')}, "popup 2 0"},
                   {{ch('f')}, "popup 2 0"}, {{ch('2')}, "chose 2 1"}}},
        // The pointer
        menu_case{"a_keyboard_pop_up_keeps_its_first_item_until_the_pointer_moves",
                  {{{at(40, 60, beside), alt_ch('f')}, "popup 1 0"},
                   // mapped under a pointer that did not move: an enter at the same place
                   {{move(40, 60, on_item(2))}, "popup 1 0"},
                   {{down(K::enter)}, "chose 1 0"},
                   {{alt_ch('f'), move(40, 61, on_item(2))}, "popup 1 2"},
                   // off the menus the highlight stays, and Return chooses it
                   {{move(400, 400, beside)}, "popup 1 2"},
                   {{down(K::enter)}, "chose 1 2"}}},
        menu_case{"on_the_pop_up_beside_its_items_the_highlight_goes_and_return_leaves",
                  {{alt_letter('f'), "popup 1 0"},
                   {{move(40, 61, on_item(-1))}, "popup 1 -"},
                   {{move(400, 400, beside)}, "popup 1 -"},
                   {{down(K::down)}, "popup 1 0"},
                   {{move(40, 62, on_item(-1)), down(K::enter)}, "none taken"},
                   {{down(K::enter)}, "none"}}},
        menu_case{"return_in_a_pop_up_opened_by_a_click_ends_the_menu_mode",
                  {{{press(on_title(2)), release(on_title(2))}, "popup 2 -"},
                   {{down(K::enter)}, "none taken"},
                   {{up(K::enter)}, "none"},
                   {{press(on_title(2)), release(on_title(2))}, "popup 2 -"},
                   {{down(K::down), down(K::enter)}, "chose 2 0"}}},
        menu_case{"a_press_on_a_title_dragged_off_the_menus_closes_them_at_the_release",
                  {{{press(on_title(1)), move(60, 50, on_item(3))}, "popup 1 3"},
                   {{move(400, 400, beside)}, "popup 1 3"},
                   {{release(beside)}, "none"},
                   {{press(on_title(1)), move(400, 400, beside), release(beside)}, "none"},
                   // from the keyboard's bar too
                   {{down(K::f10), up(K::f10), release(beside)}, "none"},
                   // a release on the pop-up beside its items keeps it
                   {{press(on_title(1)), release(on_item(-1))}, "popup 1 -"}}},
        menu_case{"a_press_on_a_title_opens_it_with_no_item",
                  {{{press(on_title(2))}, "popup 2 -"},
                   {{release(on_title(2))}, "popup 2 -"},
                   {{down(K::right), down(K::right), down(K::right)}, "popup 1 0"},
                   // a click on the open pop-up's title, after a release on the bar, closes
                   // it at the release
                   {{press(on_title(1))}, "popup 1 0"},
                   {{release(on_title(1))}, "none taken"}}},
        menu_case{"a_pop_up_opened_by_moving_onto_its_title_stays_open_at_the_first_click",
                  {{alt_letter('f'), "popup 1 0"},
                   {{move(10, 5, on_title(0))}, "popup 0 -"},
                   {{move(11, 5, on_title(2))}, "popup 2 -"},
                   {{press(on_title(2)), release(on_title(2))}, "popup 2 -"},
                   {{press(on_title(2)), release(on_title(2))}, "none taken"},
                   // a new menu mode starts without a release on the bar
                   {alt_letter('b'), "popup 2 0"},
                   {{press(on_title(2)), release(on_title(2))}, "popup 2 0"},
                   {{press(on_title(2))}, "popup 2 0"},
                   {{release(on_title(2))}, "none taken"}}},
        menu_case{"pointer_popup_right_three_times_wraps_to_popup1_and_2_chooses",
                  {{{press(on_title(1)), release(on_title(1))}, "popup 1 -"},
                   {{down(K::right), down(K::right), down(K::right)}, "popup 0 0"},
                   {{ch('2')}, "chose 0 1"}}},
        menu_case{"press_drag_and_release_on_an_item",
                  {{{press(on_title(0))}, "popup 0 -"},
                   {{move(30, 50, on_item(1))}, "popup 0 1"},
                   {{release(on_item(1))}, "chose 0 1"}}},
        menu_case{"a_press_on_another_title_switches_and_moving_onto_one_opens_it",
                  {{alt_letter('f'), "popup 1 0"},
                   {{press(on_title(2))}, "popup 2 -"},
                   {{release(on_title(2)), move(10, 5, on_title(0))}, "popup 0 -"},
                   {{move(10, 5, on_title(3))}, "popup 0 -"},
                   {{move(11, 5, on_title(3))}, "popup 3 -"},
                   {{press(on_item(0)), release(on_item(1))}, "chose 3 1"}}},
        menu_case{"on_the_bar_the_pointer_moves_the_highlight_only",
                  {{{down(K::alt), up(K::alt)}, "bar 0"},
                   {{move(100, 5, on_title(2))}, "bar 2"},
                   {{move(100, 300, beside)}, "bar 2"},
                   {{press(on_title(1))}, "popup 1 -"}}},
        menu_case{"a_left_press_beside_closes_and_goes_on_to_the_window_as_its_release",
                  {{alt_letter('b'), "popup 2 0"},
                   {{press(beside)}, "none"},
                   {{release(beside)}, "none"},
                   {{press(beside)}, "none"},
                   {{down(K::f10), up(K::f10), press(beside)}, "none"},
                   {{press(on_title(1)), release(on_title(1)), press(beside)}, "none"}}},
        menu_case{"the_right_and_middle_buttons_are_ignored_beside_and_on_the_menus",
                  {{alt_letter('b'), "popup 2 0"},
                   {{press_with(right_button, beside)}, "popup 2 0"},
                   {{release_with(right_button, beside)}, "popup 2 0"},
                   {{press_with(middle_button, on_item(3)),
                     release_with(middle_button, on_item(3))}, "popup 2 0"},
                   {{press_with(right_button, on_title(1)),
                     release_with(right_button, on_title(1))}, "popup 2 0"},
                   {{down(K::escape), press_with(right_button, beside)}, "bar 2"},
                   {{down(K::escape)}, "none taken"},
                   // with no menu: a title takes them and opens nothing, the window the rest
                   {{press_with(right_button, on_title(1))}, "none taken"},
                   {{release_with(middle_button, on_title(1))}, "none taken"},
                   {{press_with(right_button, beside)}, "none"},
                   {{press(on_title(3)), release(on_title(3))}, "popup 3 -"}}},
        menu_case{"a_press_on_the_pop_up_beside_its_items_keeps_it",
                  {{alt_letter('b'), "popup 2 0"},
                   {{press(on_item(-1)), release(on_item(-1))}, "popup 2 0"},
                   {{press(on_item(3)), release(on_item(3))}, "chose 2 3"}}},
        // The window's system menu, in the round of the titles
        menu_case{"right_from_the_last_title_reaches_the_system_menu_and_then_the_first",
                  {{alt_letter('f'), "popup 1 0"},
                   {{down(K::right), down(K::right)}, "popup 3 0"},
                   {{down(K::right)}, "popup 4 0"},
                   {{down(K::right)}, "popup 0 0"},
                   {{down(K::down), down(K::enter)}, "chose 0 1"}},
                  bar_kind::with_system_menu},
        menu_case{"left_from_the_first_title_reaches_the_system_menu",
                  {{alt_letter('1'), "popup 0 0"},
                   {{down(K::left)}, "popup 4 0"},
                   {{down(K::left)}, "popup 3 0"},
                   {{down(K::escape), down(K::right)}, "bar 4"},
                   {{down(K::right)}, "bar 0"},
                   {{down(K::left), down(K::enter)}, "popup 4 0"}},
                  bar_kind::with_system_menu},
        menu_case{"alt_space_opens_the_system_menu_and_space_on_the_bar_too",
                  {{alt_letter(' '), "popup 4 0"},
                   {{down(K::escape)}, "bar 4"},
                   {{down(K::escape)}, "none taken"},
                   {{down(K::alt), up(K::alt)}, "bar 0"},
                   {{ch(' ')}, "popup 4 0"},
                   {{ch('c')}, "chose 4 5"}},
                  bar_kind::with_system_menu},
        menu_case{"a_greyed_item_is_highlighted_but_never_chosen",
                  // Restore, greyed, is the first item: Return on it ends the menu mode
                  {{alt_letter(' '), "popup 4 0"},
                   {{down(K::enter)}, "none taken"},
                   {{up(K::enter)}, "none"},
                   {alt_letter(' '), "popup 4 0"},
                   {{ch('r')}, "none taken"},
                   // a click on it does nothing and the menu stays open
                   {alt_letter(' '), "popup 4 0"},
                   {{press(on_item(0)), release(on_item(0))}, "popup 4 0"},
                   {{down(K::down), down(K::down), down(K::down)}, "popup 4 3"},
                   {{down(K::enter)}, "chose 4 3"},
                   {alt_letter(' '), "popup 4 0"},
                   {{ch('n')}, "chose 4 3"},
                   {{alt_ch(' '), ch('x')}, "chose 4 4"},
                   {{alt_ch(' '), press(on_item(5)), release(on_item(5))}, "chose 4 5"}},
                  bar_kind::with_system_menu},
        // The separator before Close: the keys pass over it, the pointer highlights nothing on it
        menu_case{"down_and_up_pass_over_the_separator",
                  {{alt_letter(' '), "popup 4 0"},
                   {{down(K::down), down(K::down), down(K::down), down(K::down)}, "popup 4 4"},
                   {{down(K::down)}, "popup 4 6"},
                   {{down(K::down)}, "popup 4 0"},
                   {{down(K::up)}, "popup 4 6"},
                   {{down(K::up)}, "popup 4 4"},
                   {{down(K::down), down(K::enter)}, "chose 4 6"}},
                  bar_kind::with_separator},
        menu_case{"on_the_separator_the_pointer_highlights_nothing_and_a_click_keeps_the_menu",
                  {{alt_letter(' '), "popup 4 0"},
                   {{move(20, 130, on_item(4))}, "popup 4 4"},
                   {{move(20, 140, on_item(5))}, "popup 4 -"},
                   {{press(on_item(5)), release(on_item(5))}, "popup 4 -"},
                   {{down(K::up)}, "popup 4 6"},
                   {{move(20, 141, on_item(5)), down(K::enter)}, "none taken"},
                   {{alt_ch(' '), ch('c')}, "chose 4 6"},
                   {{press(on_title(1)), release(on_title(1)), down(K::left)}, "popup 0 0"},
                   {{down(K::left)}, "popup 4 0"},
                   {{press(on_item(6)), release(on_item(6))}, "chose 4 6"}},
                  bar_kind::with_separator},
        // A message box's system menu
        menu_case{"alt_alone_in_a_box_enters_its_system_menu_and_return_opens_it",
                  {{{down(K::alt)}, "none"},
                   {{up(K::alt)}, "bar 0"},
                   {{down(K::enter)}, "popup 0 0"},
                   {{down(K::enter)}, "chose 0 0"},
                   {{down(K::f10), up(K::f10)}, "bar 0"},
                   {{down(K::down)}, "popup 0 0"},
                   {{down(K::down)}, "popup 0 1"},
                   {{down(K::down)}, "popup 0 0"},
                   {{down(K::up), down(K::enter)}, "chose 0 1"}},
                  bar_kind::box},
        menu_case{"in_a_box_escape_goes_back_one_level_at_a_time",
                  {{{down(K::alt), up(K::alt), down(K::enter)}, "popup 0 0"},
                   {{down(K::escape)}, "bar 0"},
                   {{down(K::escape)}, "none taken"},
                   // the box's own keys again
                   {{down(K::escape)}, "none"},
                   {{down(K::enter)}, "none"},
                   {{down(K::alt), up(K::alt), down(K::escape)}, "none taken"},
                   {{down(K::enter)}, "none"}},
                  bar_kind::box},
        menu_case{"in_a_box_alt_space_opens_it_and_alt_leaves_it",
                  {{alt_letter(' '), "popup 0 0"},
                   {{ch('x')}, "popup 0 0"},
                   {{down(K::alt)}, "none taken"},
                   {{up(K::alt)}, "none"},
                   {{ch('c')}, "none"},
                   {alt_letter(' '), "popup 0 0"},
                   {{ch('m')}, "chose 0 0"},
                   {alt_letter('c'), "none"},
                   // on the highlighted system menu an item's letter is nothing
                   {{down(K::alt), up(K::alt), ch('c')}, "bar 0"},
                   {{down(K::enter), ch('c')}, "chose 0 1"}},
                  bar_kind::box},
        // Closing without a command
        menu_case{"minimise_move_resize_focus_loss_or_a_box_close_it",
                  {{alt_letter('f'), "popup 1 0"},
                   {{menu_cancel()}, "none"},
                   {{down(K::alt), up(K::alt)}, "bar 0"},
                   {{menu_cancel()}, "none"},
                   {{ch('2')}, "none"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(menu_mode, a_title_without_items_is_a_command_itself)
{
    menu_mode m;
    // Title 0 has no items and stands for a command; title 1 has one item and is an ordinary
    // pop-up beside it.
    m.titles = {{'a', {}, {}}, {'b', {'x'}, {}}};
    // Alt with the letter chooses the title at once, with no pop-up in between. The item is then
    // -1, which is how a caller tells a chosen title from a chosen item 0.
    menu_outcome out = menu_feed(m, menu_character('a', true));
    EXPECT_TRUE(out.chosen);
    EXPECT_EQ(out.chosen_title, 0);
    EXPECT_EQ(out.chosen_item, -1);
    // Pressing and releasing F10 with nothing in between highlights the first title, here the one
    // without items. The steps after this need that state, so the check of it stops the test if it
    // is not reached.
    menu_feed(m, menu_key_down(menu_key::f10));
    menu_feed(m, menu_key_up(menu_key::f10));
    ASSERT_EQ(m.state, menu_state::bar);
    EXPECT_EQ(menu_feed(m, menu_key_down(menu_key::down)).chosen, false);
    EXPECT_EQ(m.state, menu_state::bar) << "Down on a title without items opens nothing";
    // Return does what Down did not: on a title with items it would open the pop-up, on this one
    // it is the choice itself.
    out = menu_feed(m, menu_key_down(menu_key::enter));
    EXPECT_TRUE(out.chosen);
    EXPECT_EQ(out.chosen_title, 0);
    // A press and release on it, as with the pointer.
    menu_feed(m, menu_pointer(menu_input::press, 0, 0, {menu_place::title, 0}));
    // The press only highlights the title. The command is given at the release, so the pointer can
    // still be dragged away in between.
    EXPECT_EQ(m.state, menu_state::bar);
    out = menu_feed(m, menu_pointer(menu_input::release, 0, 0, {menu_place::title, 0}));
    EXPECT_TRUE(out.chosen);
}

TEST(menu_mode, an_empty_bar_takes_nothing)
{
    menu_mode m;
    // F10 down and up would highlight title 0, and Alt+F would look for a title with that letter.
    // With no titles neither has anything to act on, so each input must be left to the window and
    // the state must stay none, with no index into the empty list.
    for (const menu_event& e : {menu_key_down(menu_key::f10), menu_key_up(menu_key::f10),
                                menu_character('f', true)}) {
        EXPECT_FALSE(menu_feed(m, e).taken);
        EXPECT_EQ(m.state, menu_state::none);
    }
}

// Where a pop-up opens on a 1024 x 768 screen, for a title 80 wide and 25 high.
struct placement_case {
    const char* name;
    // The title's corner on the screen; its size is the same in each case and is filled in by the
    // test. A negative title_x is a title whose window hangs over the left edge.
    int title_x, title_y;
    int width, height;  // the pop-up's
    int x, y;           // expected
};

class popup_placement : public ::testing::TestWithParam<placement_case> {};

TEST_P(popup_placement, as_windows_fits_a_pop_up_to_the_screen)
{
    const placement_case& c = GetParam();
    // Set to -1, which no case expects, so a result that was never written fails.
    int x = -1, y = -1;
    // Rectangles are given as x, y, width and height. The title's width is needed to align a
    // pop-up to its right edge, and its height to open the pop-up below it.
    menu_popup_origin({c.title_x, c.title_y, 80, 25}, c.width, c.height, {0, 0, 1024, 768}, &x,
                      &y);
    // Across, the pop-up starts at the title's left edge if it fits: 724 + 300 is exactly 1024 and
    // still does. From 900 it would reach 1200, so its right edge is put at the title's: 900 + 80
    // - 300 = 680. From 1000 that gives 780, which still ends at 1080, so it is pushed in to 1024
    // - 300 = 724. A start left of the screen becomes 0.
    EXPECT_EQ(x, c.x);
    // Down, it starts under the title: 200 + 25 = 225. A title at 623 would need 830 of the 768
    // rows, so the pop-up goes above it: 623 - 182 = 441.
    EXPECT_EQ(y, c.y);
}

// The last two rows fit neither below nor above. A height of 700 under a title at 150 would end at
// 875 and above it would start at -550, so it is pushed up to 768 - 700 = 68. A height of 900
// exceeds the screen, and 768 - 900 would be negative, so it starts at 0 and its lower end is cut
// off, not its first items.
INSTANTIATE_TEST_SUITE_P(
    cases, popup_placement,
    ::testing::Values(
        placement_case{"below_the_title_where_it_fits", 100, 200, 300, 182, 100, 225},
        placement_case{"touching_the_right_edge_still_fits", 724, 200, 300, 182, 724, 225},
        placement_case{"right_aligned_to_the_title_at_the_right_edge", 900, 200, 300, 182, 680,
                       225},
        placement_case{"pushed_in_when_right_alignment_is_not_enough", 1000, 200, 300, 182, 724,
                       225},
        placement_case{"at_the_left_edge_when_the_title_is_off_it", -50, 200, 300, 182, 0, 225},
        placement_case{"a_title_partly_off_the_left_edge", -20, 200, 300, 182, 0, 225},
        placement_case{"above_the_bar_at_the_bottom", 100, 623, 300, 182, 100, 441},
        placement_case{"both_at_the_bottom_right_corner", 900, 623, 300, 182, 680, 441},
        placement_case{"pushed_up_when_above_does_not_fit", 100, 150, 300, 700, 100, 68},
        placement_case{"taller_than_the_screen_from_its_top", 100, 150, 300, 900, 100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
