/*
 * Puts into words what the twin draws at the moment of the call, from three sources: the shared
 * view_state, the shared frame's tilt and OpenGL's clear colour. The drawing function that is
 * current is told by its address, through a table of names. Both functions only read this state,
 * so they must be called before the next step changes it, and with the twin's GL context current.
 */
#include "expected_state.h"

#include <GL/gl.h>

#include <cstdio>

#include "app/menu.h"
#include "app/view_state.h"
#include "app/world_frame.h"
#include "figures/figures.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"

namespace {

std::string action_name(void (*action)(void))
{
    struct named {
        void (*action)(void);
        const char* name;
    };
    static const named names[] = {
        {draw_mandel, "the set ('3')"},
        {draw_figure_1, "figure 1"},
        {draw_figure_2, "figure 2"},
        {mandel_colortyp_1, "colour scheme 1"},
        {mandel_colortyp_2, "colour scheme 2"},
        {mandel_colortyp_3, "colour scheme 3"},
        {mandel_colortyp_4, "colour scheme 4"},
        {raster_fine, "the fine raster"},
        {raster_medium, "the medium raster"},
        {raster_coarse, "the coarse raster"},
        {reset_world, "the reset"},
        {beispiel_1, "beispiel 1"},
        {beispiel_2, "beispiel 2"},
        {beispiel_3, "beispiel 3"},
        {beispiel_4, "beispiel 4"},
        {show_info, "the Info box"},
        {show_about, "the About box"},
    };
    if (!action)
        return "nothing (the clear colour only)";
    for (const named& n : names)
        if (n.action == action)
            return n.name;
    return "another action";
}

}  // namespace

std::string describe_expected_state()
{
    const viewer_state& v = view_state;
    GLfloat clear[4] = {0, 0, 0, 0};
    // OpenGL hands back the colour set last, which the picture now on the screen need not have
    // been cleared with.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    char text[512];
    // Seventeen significant digits tell any two doubles apart, so world windows that differ in the
    // last bit read differently. The colour's channels are rounded to the nearest byte: 0.5 gives
    // 127.5 + 0.5, so 128.
    std::snprintf(text, sizeof text,
                  "expected from: %s; world %.17g..%.17g x %.17g..%.17g; raster %d x %d, %d "
                  "iterations, colour scheme %d; tilt %g degrees; clear colour for the next "
                  "repaint (%d, %d, %d)",
                  action_name(v.current_action).c_str(), v.xmin, v.xmax, v.ymin, v.ymax,
                  v.raster_x, v.raster_y, v.max_iter, v.colortyp, frame.tilt,
                  (int)(clear[0] * 255.0f + 0.5f), (int)(clear[1] * 255.0f + 0.5f),
                  (int)(clear[2] * 255.0f + 0.5f));
    return text;
}

int expected_colour_scheme()
{
    const action a = view_state.current_action;
    // Whatever is not listed here counts as a picture of the set, the presets, rasters and reset
    // included.
    if (!a || a == draw_figure_1 || a == draw_figure_2 || a == show_info || a == show_about)
        return 0;
    return view_state.colortyp;
}
