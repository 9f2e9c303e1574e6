// The key table against the codes it stands for: the Windows virtual-key codes as Microsoft's
// list of them gives them, the X keysyms as <X11/keysym.h> defines them.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <ostream>
#include <string>

#include "platform/key_table.h"
#include "platform/winapi.h"

namespace {

struct key_case {
    const char* name;
    unsigned int keysym;  // the X key, as FLTK reports it
    int vk;               // Microsoft's virtual-key code for it
    menu_key menu;
    bool named;           // a kit key from key-down
    bool asked;           // the keysym asked for in the key state of vk (the left-hand key)
};

std::ostream& operator<<(std::ostream& os, const key_case& c)
{
    return os << c.name;
}

class key_table_case : public ::testing::TestWithParam<key_case> {};

TEST_P(key_table_case, the_x_key_gives_the_windows_code_and_back)
{
    const key_case& c = GetParam();
    EXPECT_EQ(vk_of_keysym(c.keysym), c.vk);
    if (c.asked) {
        EXPECT_EQ(keysym_of_vk(c.vk), c.keysym);
    }
    EXPECT_EQ(menu_key_of_vk(c.vk), c.menu);
    EXPECT_EQ(is_named_vk(c.vk), c.named);
}

using K = menu_key;

INSTANTIATE_TEST_SUITE_P(
    keys, key_table_case,
    ::testing::Values(
        key_case{"backspace", XK_BackSpace, 0x08, K::other, false, true},
        key_case{"tab", XK_Tab, 0x09, K::other, false, true},
        key_case{"return", XK_Return, 0x0D, K::enter, true, true},
        key_case{"keypad_enter", XK_KP_Enter, 0x0D, K::enter, true, false},
        key_case{"left_shift", XK_Shift_L, 0x10, K::other, false, true},
        key_case{"right_shift", XK_Shift_R, 0x10, K::other, false, false},
        key_case{"left_control", XK_Control_L, 0x11, K::other, false, true},
        key_case{"right_control", XK_Control_R, 0x11, K::other, false, false},
        key_case{"left_alt", XK_Alt_L, 0x12, K::alt, false, true},
        key_case{"right_alt", XK_Alt_R, 0x12, K::alt, false, false},
        key_case{"escape", XK_Escape, 0x1B, K::escape, true, true},
        key_case{"space", XK_space, 0x20, K::other, true, true},
        key_case{"left", XK_Left, 0x25, K::left, true, true},
        key_case{"up", XK_Up, 0x26, K::up, true, true},
        key_case{"right", XK_Right, 0x27, K::right, true, true},
        key_case{"down", XK_Down, 0x28, K::down, true, true},
        key_case{"digit_0", XK_0, 0x30, K::other, false, true},
        key_case{"digit_1", XK_1, 0x31, K::other, false, true},
        key_case{"digit_9", XK_9, 0x39, K::other, false, true},
        key_case{"letter_a", XK_a, 0x41, K::other, false, true},
        key_case{"letter_f", XK_f, 0x46, K::other, false, true},
        key_case{"letter_z", XK_z, 0x5A, K::other, false, true},
        key_case{"f1", XK_F1, 0x70, K::other, false, true},
        key_case{"f4", XK_F4, 0x73, K::other, false, true},
        key_case{"f10", XK_F10, 0x79, K::f10, false, true},
        key_case{"f12", XK_F12, 0x7B, K::other, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(key_table, keys_it_does_not_know_give_no_code)
{
    for (unsigned int keysym : {(unsigned int)XK_A, (unsigned int)XK_F13, (unsigned int)XK_Home,
                                (unsigned int)XK_Delete, (unsigned int)XK_KP_1, 0u})
        EXPECT_EQ(vk_of_keysym(keysym), 0) << std::hex << keysym;
    for (int vk : {0x00, 0x2E /* VK_DELETE */, 0x60 /* VK_NUMPAD0 */, 0x7C /* VK_F13 */,
                   0xA0 /* VK_LSHIFT */})
        EXPECT_EQ(keysym_of_vk(vk), 0u) << std::hex << vk;
}

// The emulation's own names for the codes: the values Windows gives them.
TEST(key_table, the_emulations_virtual_key_names_have_windows_values)
{
    EXPECT_EQ(VK_BACK, 0x08);
    EXPECT_EQ(VK_TAB, 0x09);
    EXPECT_EQ(VK_RETURN, 0x0D);
    EXPECT_EQ(VK_SHIFT, 0x10);
    EXPECT_EQ(VK_CONTROL, 0x11);
    EXPECT_EQ(VK_MENU, 0x12);
    EXPECT_EQ(VK_ESCAPE, 0x1B);
    EXPECT_EQ(VK_SPACE, 0x20);
    EXPECT_EQ(VK_LEFT, 0x25);
    EXPECT_EQ(VK_UP, 0x26);
    EXPECT_EQ(VK_RIGHT, 0x27);
    EXPECT_EQ(VK_DOWN, 0x28);
    EXPECT_EQ(VK_F1, 0x70);
    EXPECT_EQ(VK_F4, 0x73);
    EXPECT_EQ(VK_F10, 0x79);
}

}  // namespace
