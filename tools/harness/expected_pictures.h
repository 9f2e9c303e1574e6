// What the client window must show, computed here from the drawing rules alone: the escape-time
// iteration, the colour schemes, the raster walk, the zoom arithmetic and figure 2's generator.
#pragma once

#include <vector>

#include "exercise_constants.h"
#include "x_session.h"

struct mandel_settings {
    world_window world;
    int raster;    // cell size in pixels, the same both ways: 1 or 2
    int max_iter;
    int scheme;    // colour scheme 1 to 4
};

// '3' right after start: the start-up world window, 2 x 2 cells, 40 iterations, scheme 1.
constexpr mandel_settings default_mandel = {default_world, exercise::default_raster,
                                            exercise::default_max_iter,
                                            exercise::default_colortyp};

// The picture that an action of the table leaves, from the settings it starts with.
constexpr mandel_settings after(const exercise::settings_action& a, const mandel_settings& from)
{
    return {a.sets_world ? a.world : from.world, a.raster ? a.raster : from.raster,
            a.max_iter ? a.max_iter : from.max_iter, a.colortyp ? a.colortyp : from.scheme};
}
// The same, chosen right after start.
constexpr mandel_settings picture_of(const exercise::settings_action& a)
{
    return after(a, default_mandel);
}
// The same settings over another world window (after zooms).
constexpr mandel_settings in_world(mandel_settings s, const world_window& w)
{
    s.world = w;
    return s;
}

constexpr rgb8 black = {0, 0, 0};
constexpr rgb8 figure_1_background = {0, 0, 128};
constexpr rgb8 figure_2_background = {153, 77, 51};

// One sample per cell whose centre pixel lies clearly inside it, at the colour its lower-left
// corner iterates to, for a client of width x height. tilt_degrees turns the picture about the
// real axis; rows that the tilt leaves empty are sampled as background. Only the top-left
// shown_width x shown_height pixels are sampled (all when 0).
std::vector<sample> mandel_samples(const mandel_settings& settings, int width, int height,
                                   double tilt_degrees = 0.0, rgb8 background = black,
                                   int shown_width = 0, int shown_height = 0);

// The world window after a left (zoom in) or right (zoom out) click at client pixel (x, y),
// for a client of width x height.
world_window zoom_in(const world_window& w, int x, int y, int width, int height);
world_window zoom_out(const world_window& w, int x, int y, int width, int height);

// Figure 2, the picture-th drawing since start (from 0), in the world window (the start-up
// one unless given) turned by the tilt: samples inside triangles that no later triangle covers,
// and the four corners in the background where no triangle is near them.
std::vector<sample> figure_2_samples(int picture, int width, int height, rgb8 background,
                                     const world_window& world = default_world,
                                     double tilt_degrees = 0.0);
// Only the triangle samples, to tell two pictures apart.
std::vector<sample> figure_2_triangle_samples(int picture, int width, int height,
                                              const world_window& world = default_world,
                                              double tilt_degrees = 0.0);
// Figure 1's background: points of a 9-pixel grid that lie clear of all its 200 lines.
std::vector<sample> figure_1_background_samples(int width, int height, rgb8 background,
                                                const world_window& world = default_world,
                                                double tilt_degrees = 0.0);

// Figure 1's 200 curve points (the outer ends of its lines) as client pixels.
struct pixel_point {
    double x, y;
};
std::vector<pixel_point> figure_1_outer_ends(int width, int height);
