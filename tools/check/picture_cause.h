// What a differing picture's geometry says of its cause, beyond its colours (colour_fault.h): the
// right picture mirrored top to bottom or shifted by a few pixels (a click's mapping), the
// drawing kept in a viewport of another size at the bottom left (a resize not followed), and
// bands wrong all over the set (the iteration). The rubric charges a differing check with them.
#pragma once

#include <string>
#include <vector>

#include "pixels.h"

// The right picture moved: mirrored top to bottom (and then shifted, as a raster cell's corner
// comes out on the other edge), or only shifted.
struct picture_move {
    bool found = false;
    bool mirrored = false;
    int dx = 0, dy = 0;  // got(x, y) shows expected(x - dx, y' - dy), y' the row or its mirror
    double agrees = 0, agreed = 0;  // the share of pixels that agree after the move, and before
};

// The widest shift tried, in pixels each way.
constexpr int most_shift = 6;

// Found when, over the pixels both pictures share after the move, all but a few agree (within
// tolerance), and the move explains most of the pixels the pictures differ in as they stand.
picture_move moved_picture(const picture& expected, const picture& got, int tolerance);

// The drawing kept in a viewport of width x height at the bottom left (OpenGL's origin), as the
// picture of the same world window at that size; outside it only one colour, the clear colour.
struct confined_drawing {
    bool found = false;
    int width = 0, height = 0;
    rgb8 background{0, 0, 0};  // the top right pixel: the clear colour, where a margin shows
    double agrees = 0, agreed = 0;  // as picture_move's
};

struct client_size {
    int width, height;
};

// Tried at each of sizes other than the picture's own (the client sizes the run saw: the old size
// is one the window had) that is at least half the picture's along each axis. Found when the
// pictures agree so at all but a few pixels, and that explains most of those they differ in.
confined_drawing confined_picture(const picture& expected, const picture& got, int tolerance,
                                  const std::vector<client_size>& sizes);

// Bands wrong all over the set: at least half of the expected colours that cover a visible part
// of the picture (1 in 200 of its pixels) are wrong at some of their pixels. A wrong colour
// scheme or a misplaced region changes a few of them; a wrong iteration count moves every band.
bool bands_wrong_throughout(const picture& expected, const picture& got, int tolerance);

// The hints, as a teacher reads them: "the zoomed picture is the right one mirrored top to
// bottom: ...", "the picture is drawn at 300 x 275, an earlier client size, ...".
std::string move_in_words(const picture_move& m, bool after_click);
std::string confined_in_words(const confined_drawing& c, const picture& got);
