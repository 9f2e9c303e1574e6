// The message box's rule for the queue as a table of message sequences: after each message, what
// the box does with it (or leaves for the window) and where its system menu is.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/box_queue.h"

namespace {

// The box's owner, and another window of the program.
emul_window* const owner = reinterpret_cast<emul_window*>(0x1000);
emul_window* const other = reinterpret_cast<emul_window*>(0x2000);

// The Windows virtual-key codes, as Microsoft lists them.
constexpr WPARAM vk_return = 0x0D, vk_menu = 0x12, vk_escape = 0x1B, vk_space = 0x20,
                 vk_left = 0x25, vk_up = 0x26, vk_right = 0x27, vk_down = 0x28, vk_f4 = 0x73,
                 vk_a = 0x41;

// A message taken from the queue, with what the box's system menu makes of it, if anything.
struct input {
    MSG msg;
    bool for_menu;
    menu_event event;
};

input message(HWND hwnd, UINT kind, WPARAM wparam = 0, LPARAM lparam = 0)
{
    MSG msg = {};
    msg.hwnd = hwnd;
    msg.message = kind;
    msg.wParam = wparam;
    msg.lParam = lparam;
    return {msg, false, {}};
}

input with_menu(input in, menu_event event)
{
    in.for_menu = true;
    in.event = event;
    return in;
}

input key_down(WPARAM vk, menu_key key = menu_key::other)
{
    return with_menu(message(owner, WM_KEYDOWN, vk), menu_key_down(key));
}
input key_up(WPARAM vk, menu_key key = menu_key::other)
{
    return with_menu(message(owner, WM_KEYUP, vk), menu_key_up(key));
}
input sys_down(WPARAM vk, menu_key key = menu_key::other)
{
    return with_menu(message(owner, WM_SYSKEYDOWN, vk), menu_key_down(key));
}
input sys_up(WPARAM vk, menu_key key = menu_key::other)
{
    return with_menu(message(owner, WM_SYSKEYUP, vk), menu_key_up(key));
}
input ch(char c)
{
    return with_menu(message(owner, WM_CHAR, (WPARAM)(unsigned char)c), menu_character(c, false));
}
input sys_ch(char c)
{
    return with_menu(message(owner, WM_SYSCHAR, (WPARAM)(unsigned char)c), menu_character(c, true));
}
// A left button in screen coordinates, on an item of the system menu's pop-up (-1: beside it).
input nc_press(int item)
{
    const menu_hit hit = item < 0 ? menu_hit{} : menu_hit{menu_place::item, item};
    return with_menu(message(owner, WM_NCLBUTTONDOWN), menu_pointer(menu_input::press, 0, 0, hit));
}
input nc_release(int item)
{
    const menu_hit hit = item < 0 ? menu_hit{} : menu_hit{menu_place::item, item};
    return with_menu(message(owner, WM_NCLBUTTONUP), menu_pointer(menu_input::release, 0, 0, hit));
}

// Keys as a keyboard sends them.
std::vector<input> typed_return()
{
    return {key_down(vk_return, menu_key::enter), ch('\r'), key_up(vk_return, menu_key::enter)};
}
std::vector<input> typed_escape()
{
    return {key_down(vk_escape, menu_key::escape), ch(27), key_up(vk_escape, menu_key::escape)};
}
std::vector<input> alt_alone()
{
    return {sys_down(vk_menu, menu_key::alt), key_up(vk_menu, menu_key::alt)};
}
std::vector<input> alt_space()
{
    return {sys_down(vk_menu, menu_key::alt), sys_down(vk_space), sys_ch(' '), sys_up(vk_space),
            key_up(vk_menu, menu_key::alt)};
}

// What is expected after a message: "dispatch" (served as usual), "stop" (the loop ends on it),
// "box" (the box's, nothing to do), "pressed", "closed", "moving", "move DX DY", "moved back";
// once the box has closed, "eaten" (the closing key's character) or "left" (queued for the
// window). Then " menu bar T" or " menu popup T I" while the system menu is entered.
struct step {
    std::vector<input> inputs;  // the expectation holds after the last of them
    const char* expected;
};

struct box_case {
    const char* name;
    std::vector<step> steps;
};

std::ostream& operator<<(std::ostream& os, const box_case& c)
{
    return os << c.name;
}

std::string describe(const box_queue& box, const box_outcome& out)
{
    std::string text;
    switch (out.action) {
    case box_action::dispatch: text = "dispatch"; break;
    case box_action::stop: text = "stop"; break;
    case box_action::none: text = "box"; break;
    case box_action::press: text = "pressed"; break;
    case box_action::close: text = "closed"; break;
    case box_action::start_move: text = "moving"; break;
    case box_action::move:
        text = "move " + std::to_string(out.dx) + " " + std::to_string(out.dy);
        break;
    case box_action::move_back: text = "moved back"; break;
    }
    if (box.menu.state == menu_state::bar)
        text += " menu bar " + std::to_string(box.menu.title);
    else if (box.menu.state == menu_state::popup)
        text += " menu popup " + std::to_string(box.menu.title) + " " +
                std::to_string(box.menu.item);
    return text;
}

class box_queue_table : public ::testing::TestWithParam<box_case> {};

TEST_P(box_queue_table, each_message_is_the_boxs_or_the_windows_as_on_windows)
{
    // Move and Close, with the mnemonics of Windows' English system menu.
    box_queue box = box_queue_open('m', 'c');
    bool asked_after_close = false;
    int n = 0;
    for (const step& s : GetParam().steps) {
        std::string text;
        for (const input& in : s.inputs) {
            if (box.closed) {
                // The serving loop ends at the close and asks about the next message once.
                const bool eaten = !asked_after_close &&
                                   box_queue_takes_after_close(box, in.msg, owner);
                asked_after_close = true;
                text = eaten ? "eaten" : "left";
                continue;
            }
            text = describe(box, box_queue_take(box, in.msg, owner,
                                                in.for_menu ? &in.event : nullptr));
        }
        EXPECT_EQ(text, s.expected) << "after step " << n;
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    sequences, box_queue_table,
    ::testing::Values(
        box_case{"return_closes_at_the_press_and_its_character_is_the_boxs",
                 {{{typed_return()[0]}, "closed"},
                  {{typed_return()[1]}, "eaten"},
                  {{typed_return()[2]}, "left"}}},
        box_case{"escape_closes_and_its_character_is_the_boxs",
                 {{{typed_escape()[0]}, "closed"}, {{ch(27)}, "eaten"}, {{ch('1')}, "left"}}},
        box_case{"only_the_next_message_can_be_the_closing_keys_character",
                 {{{key_down(vk_return, menu_key::enter)}, "closed"},
                  {{key_up(vk_return, menu_key::enter)}, "left"},
                  {{ch('\r')}, "left"}}},
        box_case{"another_windows_return_character_is_not_the_boxs",
                 {{{key_down(vk_escape, menu_key::escape)}, "closed"},
                  {{message(other, WM_CHAR, 27)}, "left"}}},
        box_case{"space_presses_the_button_and_closes_at_the_release",
                 {{{key_down(vk_space)}, "pressed"},
                  {{ch(' ')}, "box"},
                  {{key_down(vk_space)}, "box"},
                  {{key_down(vk_space)}, "box"},
                  {{key_up(vk_space)}, "closed"},
                  {{ch(' ')}, "left"}}},
        box_case{"a_space_release_without_its_press_does_nothing",
                 {{{key_up(vk_space)}, "box"}, {{key_down(vk_space)}, "pressed"}}},
        box_case{"keys_typed_ahead_are_the_boxs_until_one_closes_it",
                 {{{ch('1')}, "box"},
                  {{key_down(vk_a), ch('a'), key_up(vk_a)}, "box"},
                  {{key_down(vk_left, menu_key::left)}, "box"},
                  {typed_return(), "left"},
                  {{ch('2')}, "left"}}},
        box_case{"alt_f4_closes_it",
                 {{{sys_down(vk_menu, menu_key::alt)}, "box"},
                  {{sys_down(vk_f4)}, "closed"},
                  {{sys_up(vk_f4)}, "left"}}},
        box_case{"f4_without_alt_does_not_close_it",
                 {{{key_down(vk_f4), key_up(vk_f4)}, "box"}, {typed_escape(), "left"}}},
        box_case{"the_rest_is_served_and_the_owners_pointer_input_dropped",
                 {{{message(owner, WM_PAINT)}, "dispatch"},
                  {{message(owner, WM_SIZE, 0, 0)}, "dispatch"},
                  {{message(owner, WM_COMMAND, 1101)}, "dispatch"},
                  {{message(other, WM_KEYDOWN, vk_return)}, "dispatch"},
                  {{message(owner, WM_LBUTTONDOWN)}, "box"},
                  {{message(owner, WM_RBUTTONUP)}, "box"},
                  {{message(owner, WM_MOUSEMOVE)}, "box"},
                  // with the system menu closed, a button in screen coordinates too
                  {{nc_press(-1), nc_release(-1)}, "box"},
                  {{message(nullptr, WM_QUIT)}, "stop"}}},
        box_case{"alt_alone_enters_the_system_menu_and_return_opens_it",
                 {{{sys_down(vk_menu, menu_key::alt)}, "box"},
                  {{key_up(vk_menu, menu_key::alt)}, "box menu bar 0"},
                  {{key_down(vk_return, menu_key::enter)}, "box menu popup 0 0"},
                  {{ch('\r')}, "box menu popup 0 0"},
                  {{key_down(vk_escape, menu_key::escape)}, "box menu bar 0"},
                  {{key_down(vk_escape, menu_key::escape)}, "box"},
                  // the box's own Escape again
                  {{key_down(vk_escape, menu_key::escape)}, "closed"}}},
        box_case{"move_with_the_arrows_ended_with_return",
                 {{alt_alone(), "box menu bar 0"},
                  {{key_down(vk_down, menu_key::down)}, "box menu popup 0 0"},
                  {{key_down(vk_return, menu_key::enter)}, "moving"},
                  {{key_down(vk_left, menu_key::left)}, "move -8 0"},
                  {{key_up(vk_left, menu_key::left)}, "box"},
                  {{key_down(vk_down, menu_key::down)}, "move 0 8"},
                  {{key_down(vk_up, menu_key::up)}, "move 0 -8"},
                  {{key_down(vk_right, menu_key::right)}, "move 8 0"},
                  {{ch('x'), key_down(vk_space)}, "box"},
                  {{key_down(vk_return, menu_key::enter)}, "box"},
                  // the move is over: the box's own keys
                  {{key_up(vk_return, menu_key::enter)}, "box"},
                  {{key_down(vk_return, menu_key::enter)}, "closed"}}},
        box_case{"a_move_ended_with_escape_puts_it_back",
                 {{alt_space(), "box menu popup 0 0"},
                  {{ch('m')}, "moving"},
                  {{key_down(vk_right, menu_key::right)}, "move 8 0"},
                  {{key_down(vk_escape, menu_key::escape)}, "moved back"},
                  {{ch(27)}, "box"},
                  {{key_down(vk_escape, menu_key::escape)}, "closed"}}},
        box_case{"close_from_the_system_menu_leaves_the_next_character_queued",
                 {{alt_space(), "box menu popup 0 0"},
                  {{key_down(vk_down, menu_key::down)}, "box menu popup 0 1"},
                  {{key_down(vk_return, menu_key::enter)}, "closed"},
                  {{ch('\r')}, "left"}}},
        box_case{"alt_space_then_c_closes_it",
                 {{alt_space(), "box menu popup 0 0"}, {{ch('x')}, "box menu popup 0 0"},
                  {{ch('c')}, "closed"}}},
        box_case{"the_pointer_works_the_system_menu_and_a_press_beside_closes_it",
                 {{alt_space(), "box menu popup 0 0"},
                  {{nc_press(-1)}, "box"},
                  {alt_space(), "box menu popup 0 0"},
                  {{message(owner, WM_LBUTTONDOWN)}, "box menu popup 0 0"},
                  {{nc_press(1)}, "box menu popup 0 1"},
                  {{nc_release(1)}, "closed"}}},
        box_case{"a_click_on_move_starts_the_keyboard_move",
                 {{alt_space(), "box menu popup 0 0"},
                  {{nc_press(0), nc_release(0)}, "moving"},
                  {{key_down(vk_up, menu_key::up)}, "move 0 -8"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
