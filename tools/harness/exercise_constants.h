// What the exercise fixes, written once for the tests and the checker: the window's title, the
// boxes' captions, the start-up state, the actions that set the viewer's fields and the sizes
// the Linux port chose. Written from the exercise's text, and never from the program's own
// tables, so that a slip there is caught rather than repeated.
#pragma once

#include <string>

// The world window, the rectangle of the complex plane that the client shows.
struct world_window {
    double xmin, xmax, ymin, ymax;
};

constexpr world_window default_world = {-3.0, 1.0, -2.0, 2.0};

// The rest under a name of its own: the checker keeps some of these names for its own texts.
namespace exercise {

// --- Texts, as UTF-8 (what _NET_WM_NAME holds) and as Latin-1 (WM_NAME) ------------------------

inline const std::string title_utf8 = "Velkor-Musterl\xC3\xB6sung (Fraktale)";
// The Windows-1252 title; its one letter beyond ASCII is the same byte in Latin-1.
inline const std::string title_latin_1 = "Velkor-Musterl\xF6sung (Fraktale)";
inline const std::string info_caption_utf8 = "Erkl\xC3\xA4rungen";
inline const std::string info_caption_latin_1 = "Erkl\xE4rungen";
inline const std::string about_caption = "About";

// --- Start-up -------------------------------------------------------------------------------

constexpr int start_x = 200, start_y = 200;        // the frame's top-left corner on the screen
constexpr int start_width = 300, start_height = 300;  // the client asked for, bar included
constexpr int default_raster = 2;
constexpr int default_max_iter = 40;
constexpr int default_colortyp = 1;

// --- The actions that set the viewer's fields -------------------------------------------------

struct settings_action {
    const char* name;
    bool sets_world;
    world_window world;  // when sets_world
    int raster;          // both ways; 0: unchanged
    int max_iter;        // 0: unchanged
    int colortyp;        // 0: unchanged
    bool applies_projection;
};

inline constexpr settings_action settings_actions[] = {
    {"mandel_colortyp_1", false, {}, 0, 0, 1, false},
    {"mandel_colortyp_2", false, {}, 0, 0, 2, false},
    {"mandel_colortyp_3", false, {}, 0, 0, 3, false},
    {"mandel_colortyp_4", false, {}, 0, 0, 4, false},
    {"raster_fine", false, {}, 1, 256, 0, true},
    {"raster_medium", false, {}, 2, 40, 0, true},
    {"raster_coarse", false, {}, 16, 256, 0, true},
    {"reset_world", true, {-3, 1, -2, 2}, 2, 40, 0, true},
    {"beispiel_1", true, {-1.87, -1.85, -0.01, 0.01}, 1, 256, 2, true},
    {"beispiel_2", true, {-1.87, -1.85, -0.01, 0.01}, 1, 256, 1, true},
    {"beispiel_3", true, {-0.58, -0.57, -0.49, -0.48}, 1, 256, 2, true},
    {"beispiel_4", true, {-0.77, -0.765, 0.1, 0.105}, 1, 256, 3, true},
};

// The rows by their place in the table above.
constexpr const settings_action& colortyp_action(int scheme)
{
    return settings_actions[scheme - 1];
}
inline constexpr const settings_action& raster_fine_action = settings_actions[4];
inline constexpr const settings_action& raster_medium_action = settings_actions[5];
inline constexpr const settings_action& raster_coarse_action = settings_actions[6];
inline constexpr const settings_action& reset_world_action = settings_actions[7];
// beispiel_1 to beispiel_4.
constexpr const settings_action& beispiel_action(int n)
{
    return settings_actions[7 + n];
}

// --- The Linux port's own sizes -----------------------------------------------------------------

// The menu bar's height in pixels: FLTK gives a bar no natural height, and 25 fits its font.
constexpr int menu_bar_height = 25;
// The sizes in which the window offers its icon, in _NET_WM_ICON's order.
constexpr int icon_sizes_offered[] = {16, 32, 48, 64, 128, 256};

}  // namespace exercise
