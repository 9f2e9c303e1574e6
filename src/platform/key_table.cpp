// The key table and its look-ups.
#include "platform/key_table.h"

// Windows virtual-key code, X keysym (<X11/keysymdef.h>), a second keysym, menu key, named.
const key_row key_rows[] = {
    {0x08, 0xff08, 0, menu_key::other, false},       // VK_BACK: BackSpace
    {0x09, 0xff09, 0, menu_key::other, false},       // VK_TAB: Tab
    {0x0D, 0xff0d, 0xff8d, menu_key::enter, true},   // VK_RETURN: Return, KP_Enter
    {0x10, 0xffe1, 0xffe2, menu_key::other, false},  // VK_SHIFT: Shift_L, Shift_R
    {0x11, 0xffe3, 0xffe4, menu_key::other, false},  // VK_CONTROL: Control_L, Control_R
    {0x12, 0xffe9, 0xffea, menu_key::alt, false},    // VK_MENU: Alt_L, Alt_R
    {0x1B, 0xff1b, 0, menu_key::escape, true},       // VK_ESCAPE: Escape
    {0x20, 0x0020, 0, menu_key::other, true},        // VK_SPACE: space
    {0x25, 0xff51, 0, menu_key::left, true},         // VK_LEFT: Left
    {0x26, 0xff52, 0, menu_key::up, true},           // VK_UP: Up
    {0x27, 0xff53, 0, menu_key::right, true},        // VK_RIGHT: Right
    {0x28, 0xff54, 0, menu_key::down, true},         // VK_DOWN: Down
    {0x79, 0xffc7, 0, menu_key::f10, false},         // VK_F10: F10, before the range of F keys
};
const int key_row_count = (int)(sizeof key_rows / sizeof key_rows[0]);

namespace {

// The ranges: VK '0'..'9' are keysyms '0'..'9'; VK 'A'..'Z' keysyms 'a'..'z'; VK_F1..VK_F12
// (0x70..0x7B) keysyms F1..F12 (0xffbe..0xffc9).
constexpr int vk_f1 = 0x70, vk_f12 = 0x7B;
constexpr unsigned int keysym_f1 = 0xffbe, keysym_f12 = 0xffc9;

const key_row* row_of_vk(int vk)
{
    for (const key_row& row : key_rows)
        if (row.vk == vk)
            return &row;
    return nullptr;
}

}  // namespace

int vk_of_keysym(unsigned int keysym)
{
    if (keysym >= 'a' && keysym <= 'z')
        return (int)(keysym - 'a' + 'A');
    if (keysym >= '0' && keysym <= '9')
        return (int)keysym;
    if (keysym >= keysym_f1 && keysym <= keysym_f12)
        return vk_f1 + (int)(keysym - keysym_f1);
    for (const key_row& row : key_rows)
        if (keysym == row.keysym || (row.keysym_also && keysym == row.keysym_also))
            return row.vk;
    return 0;
}

unsigned int keysym_of_vk(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return (unsigned int)(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9')
        return (unsigned int)vk;
    if (const key_row* row = row_of_vk(vk))
        return row->keysym;
    if (vk >= vk_f1 && vk <= vk_f12)
        return keysym_f1 + (unsigned int)(vk - vk_f1);
    return 0;
}

menu_key menu_key_of_vk(int vk)
{
    const key_row* row = row_of_vk(vk);
    return row ? row->menu : menu_key::other;
}

bool is_named_vk(int vk)
{
    const key_row* row = row_of_vk(vk);
    return row && row->named;
}
