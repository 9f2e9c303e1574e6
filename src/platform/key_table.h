// The keys the program knows, in one table: each Windows virtual-key code beside the X keysym it
// is on Linux (FLTK's key numbers are the keysyms), the menu mode's name for it and whether the
// kit takes it from key-down. Letters, digits and F1 to F12 follow from their ranges. No toolkit:
// the kit on Windows reads it too.
#pragma once

#include "platform/menu_mode.h"

struct key_row {
    int vk;
    unsigned int keysym;       // the key's X keysym; the one asked for in the key state
    unsigned int keysym_also;  // another key giving the same code (the right-hand one), or 0
    menu_key menu;
    bool named;  // a kit key that comes from key-down (KIT_RETURN ...); the rest from characters
};

extern const key_row key_rows[];
extern const int key_row_count;

// The virtual-key code of an X keysym (FLTK's key number), 0 for none.
int vk_of_keysym(unsigned int keysym);
// The X keysym of a virtual-key code, 0 for none.
unsigned int keysym_of_vk(int vk);
// The menu mode's key of a virtual-key code.
menu_key menu_key_of_vk(int vk);
// Whether the kit takes the key from key-down, not from character input.
bool is_named_vk(int vk);
