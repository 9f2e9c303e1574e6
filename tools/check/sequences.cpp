/*
 * Builds scripts of user input as plain data, and the words that describe them; nothing here
 * carries out a step. The two menu tables are the base: a menu step looks its command id up there
 * and keeps a pointer to the entry, from which describe later takes the keys and the label. The
 * small step builders are shared by the hand-written sequences and the random walks. The walks
 * also draw their menu ids from the tables, so the lookup succeeds for each id drawn.
 */
#include "sequences.h"

#include <random>
#include <stdexcept>

// The ids here stay below 1301, which is how menu_step tells them from the boxes. random_walks
// draws an index with below(14), so a change of size has to be made there too.
const menu_item picture_items[14] = {
    {"menu_popup1_1", "alt+1", "1", 1001, "Item 1 zu Popup1"},
    {"menu_popup1_2", "alt+1", "2", 1002, "Item 2 zu Popup1"},
    {"menu_fraktale_1", "alt+f", "1", 1101, "colortyp 1"},
    {"menu_fraktale_2", "alt+f", "2", 1102, "Colortyp 2"},
    {"menu_fraktale_3", "alt+f", "3", 1103, "Colortyp 3"},
    {"menu_fraktale_4", "alt+f", "4", 1104, "Colortyp 4"},
    {"menu_fraktale_l", "alt+f", "l", 1105, "feine Rasterung und langsam"},
    {"menu_fraktale_b", "alt+f", "b", 1106, "mittlere Rasterung und bunt"},
    {"menu_fraktale_s", "alt+f", "s", 1107, "grobe Rasterung und scnell"},
    {"menu_fraktale_r", "alt+f", "r", 1108, "Reset"},
    {"menu_beispiel_1", "alt+b", "1", 1201, "beispiel 1"},
    {"menu_beispiel_2", "alt+b", "2", 1202, "beispiel 2"},
    {"menu_beispiel_3", "alt+b", "3", 1203, "beispiel 3"},
    {"menu_beispiel_4", "alt+b", "4", 1204, "beispiel 4"},
};

// The ids start at 1301, the bound menu_step tests. random_walks picks from these with below(2).
const menu_item box_items[2] = {
    {"info_box", "alt+h", "i", 1301, "Info"},
    {"about_box", "alt+h", "a", 1302, "About"},
};

namespace {

// Searches both tables and throws on an unknown id, so a mistyped id stops the building of a list
// instead of giving a step without an item. The reference is to a table entry, not a copy, so its
// address can be kept.
const menu_item& item_by_id(int command_id)
{
    for (const menu_item& item : picture_items)
        if (item.command_id == command_id)
            return item;
    for (const menu_item& item : box_items)
        if (item.command_id == command_id)
            return item;
    throw std::logic_error("no menu item " + std::to_string(command_id));
}

std::string alt_shown(const std::string& alt_key)
{
    // "alt+f" as a person reads it: Alt+F.
    std::string text = "Alt+";
    // Index 4 is the first character after "alt+", so "alt+f" adds just "F". The cast matters
    // because toupper is undefined for a negative char.
    for (size_t i = 4; i < alt_key.size(); ++i)
        text += (char)std::toupper((unsigned char)alt_key[i]);
    return text;
}

}  // namespace

step key_step(const std::string& key)
{
    // kind is left as step initialises it, so this builder depends on that initial value being
    // step_kind::key.
    step s;
    s.key = key;
    return s;
}

step click_step(int button, int x, int y, int times)
{
    step s;
    s.kind = step_kind::click;
    s.button = button, s.x = x, s.y = y, s.times = times;
    return s;
}

step menu_step(int command_id)
{
    // Looked up before anything else, so an unknown id throws here.
    const menu_item& item = item_by_id(command_id);
    step s;
    // 1204 gives a menu step, 1301 a box step. A picture item numbered 1301 or above would be
    // described as a box closed with Return.
    s.kind = command_id >= 1301 ? step_kind::box : step_kind::menu;
    s.item = &item;
    return s;
}

step resize_step(int width, int height)
{
    step s;
    s.kind = step_kind::resize;
    s.width = width, s.height = height;
    return s;
}

step minimise_restore_step()
{
    step s;
    s.kind = step_kind::minimise_restore;
    return s;
}

std::string describe(const step& s)
{
    switch (s.kind) {
    case step_kind::key:
        return "'" + s.key + "'";
    case step_kind::click:
        // The count is tested before the button, so a double click is described without its
        // button. Otherwise 1 reads as left and any other number as right.
        return std::string(s.times == 2 ? "a double" : s.button == 1 ? "a left" : "a right") +
               " click at (" + std::to_string(s.x) + ", " + std::to_string(s.y) + ")";
    case step_kind::menu:
        return alt_shown(s.item->alt_key) + ", '" + s.item->item_key + "' (" + s.item->label + ")";
    case step_kind::box:
        return alt_shown(s.item->alt_key) + ", '" + s.item->item_key + "' (the " + s.item->label +
               " box), closed with Return";
    case step_kind::resize:
        return "a resize to " + std::to_string(s.width) + " x " + std::to_string(s.height);
    case step_kind::minimise_restore:
        return "minimise and restore";
    }
    // Reached only if kind matches none of the cases above.
    return "?";
}

std::string describe(const std::vector<step>& steps)
{
    std::string text;
    // Numbers from 1 with "; " between steps, as in "1. '3'; 2. minimise and restore". An empty
    // list gives an empty string.
    for (size_t i = 0; i < steps.size(); ++i)
        text += (i ? "; " : "") + std::to_string(i + 1) + ". " + describe(steps[i]);
    return text;
}

// Order matters within a sequence, since steps act on what earlier ones left. In the first one, a
// new zoom click comes right before the reset 1108 and again before preset 1201, so each has a
// zoom to lose.
std::vector<sequence> fixed_sequences()
{
    std::vector<sequence> list;
    // A zoomed view, then every setting: those that keep the world window keep the zoom, the
    // reset and the presets bring their own (and keep it against a click).
    list.push_back({"seq_zoom_then_settings",
                    "a zoom carried into every colour scheme and raster, and lost to the reset and "
                    "the presets",
                    {key_step("3"), click_step(1, 100, 80), click_step(3, 200, 150),
                     click_step(1, 140, 120), menu_step(1101), menu_step(1102), menu_step(1103),
                     menu_step(1104), menu_step(1105), click_step(1, 160, 100), menu_step(1106),
                     menu_step(1107), click_step(1, 90, 140), menu_step(1108),
                     click_step(1, 200, 60), menu_step(1201), click_step(1, 70, 70),
                     menu_step(1202), menu_step(1203), menu_step(1204)}});
    // A tilt is dropped by everything that loads the projection, and kept by a key that only
    // chooses the action.
    list.push_back({"seq_tilt_then_settings",
                    "a tilt dropped by a raster, a preset, a zoom and a resize, kept by '3'",
                    {key_step("3"), key_step("Up"), key_step("Up"), menu_step(1106),
                     key_step("Up"), menu_step(1201), key_step("3"), key_step("Down"),
                     click_step(1, 150, 120), key_step("Up"), resize_step(320, 240),
                     key_step("Down"), key_step("3")}});
    // A figure's clear colour stays in force through a box and a resize.
    list.push_back({"seq_figure_box_resize",
                    "a figure's clear colour kept through a box and a resize",
                    {key_step("1"), key_step("1"), menu_step(1301), resize_step(320, 240),
                     menu_step(1002), menu_step(1302), resize_step(280, 220), key_step("3")}});
    // Choosing what is current again draws it again.
    list.push_back({"seq_same_item_twice", "each item chosen twice in a row, and '2' twice",
                    {menu_step(1002), menu_step(1002), menu_step(1203), menu_step(1203),
                     menu_step(1104), menu_step(1104), key_step("2"), key_step("2")}});
    // A window that comes back repaints, with the state it had.
    list.push_back({"seq_minimise_restore",
                    "minimised and restored: the picture comes back, with the clear colour in force",
                    {key_step("1"), minimise_restore_step(), key_step("3"), menu_step(1103),
                     click_step(1, 120, 100), minimise_restore_step()}});
    // A resize keeps the world window a zoom made, and a preset's.
    list.push_back({"seq_resize_after_zoom", "a zoom kept through resizes, and a preset's window",
                    {key_step("3"), click_step(1, 120, 90), resize_step(360, 300),
                     click_step(3, 50, 50), resize_step(280, 220), menu_step(1204),
                     click_step(1, 100, 100), resize_step(330, 260)}});
    return list;
}

// One generator serves all the walks, so each walk depends on the draws made before it. Adding,
// removing or reordering a draw changes everything after it, while a larger count only appends
// walks. A count of zero or less gives an empty list.
std::vector<sequence> random_walks(unsigned long long seed, int count)
{
    std::mt19937_64 rng(seed);
    // Gives 0 to n - 1 and advances the shared generator. n must be above zero, as it is the
    // divisor.
    auto below = [&](int n) { return (int)(rng() % (unsigned long long)n); };
    std::vector<sequence> list;
    for (int walk = 1; walk <= count; ++walk) {
        sequence s{"walk_" + std::to_string(walk),
                   "random walk " + std::to_string(walk) + " of seed " + std::to_string(seed), {}};
        // Widths run from 240 to 360 and heights from 180 to 280, in tens.
        int width = 240 + 10 * below(13), height = 180 + 10 * below(11);
        // Starting with a resize ties the window size to width and height, which bound the click
        // positions below.
        s.steps.push_back(resize_step(width, height));
        // 6 to 10 in total; the opening resize counts, leaving 5 to 9 random steps.
        const int steps = 6 + below(5);
        while ((int)s.steps.size() < steps) {
            // The bounds below are cumulative, so each share is the gap between neighbours: 18 in
            // 100 for keys, 12 for tilts, 20 for clicks, 36 for picture items, 5 for boxes and the
            // remaining 9 for resizes.
            const int kind = below(100);
            if (kind < 18) {
                // "3" is listed twice, so it comes up in half of these draws.
                static const char* const keys[] = {"1", "2", "3", "3"};
                s.steps.push_back(key_step(keys[below(4)]));
            } else if (kind < 30) {
                s.steps.push_back(key_step(below(2) ? "Up" : "Down"));
            } else if (kind < 50) {
                // Button 1 two times in three, otherwise 3. Positions stay inside the last size
                // asked for: at width 240, x is 0 to 239.
                s.steps.push_back(click_step(below(3) ? 1 : 3, below(width), below(height)));
            } else if (kind < 86) {
                s.steps.push_back(menu_step(picture_items[below(14)].command_id));
            } else if (kind < 91) {
                s.steps.push_back(menu_step(box_items[below(2)].command_id));
            } else {
                // Assigns the walk's own width and height rather than new locals, so later clicks
                // are drawn for the new size. The range is wider than at the start: 200 to 420 by
                // 150 to 320.
                width = 200 + 10 * below(23), height = 150 + 10 * below(18);
                s.steps.push_back(resize_step(width, height));
            }
        }
        list.push_back(s);
    }
    return list;
}
