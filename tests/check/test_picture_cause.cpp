// What a differing picture's geometry says of its cause, on small pictures drawn here from one
// scene: rings of flat colour about a point off the centre, over a window of normalised
// coordinates, drawn as it should be and with one fault each (mirrored, shifted, drawn at an old
// size in the bottom left corner, its rings moved).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "picture_cause.h"

namespace {

const rgb8 black{0, 0, 0};
const rgb8 ring_colours[6] = {{200, 0, 0},   {0, 180, 0},   {0, 0, 220},
                              {90, 90, 90}, {250, 200, 0}, {0, 200, 200}};

// The scene at u from the left, v from the bottom, both 0 to 1: rings about (0.35, 0.3), none of
// it symmetric top to bottom. rings: how many rings to a unit of distance.
rgb8 scene(double u, double v, double rings = 12.0)
{
    const double d = std::hypot(u - 0.35, (v - 0.3) * 0.7);
    return ring_colours[(int)(d * rings) % 6];
}

// A width x height picture whose pixel (x, y), y from the top, is paint(x, y).
picture drawn(int width, int height, const std::function<rgb8(int x, int y)>& paint)
{
    picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels.push_back(paint(x, y));
    return p;
}

// The scene over the whole picture, each pixel sampled at its centre.
picture right_picture(int width, int height, double rings = 12.0)
{
    return drawn(width, height, [=](int x, int y) {
        return scene((x + 0.5) / width, (height - 1 - y + 0.5) / height, rings);
    });
}

const int W = 90, H = 60;

TEST(picture_cause, a_mirrored_picture_is_found_mirrored)
{
    const picture expected = right_picture(W, H);
    // Row y shows the scene's row from the bottom that the right picture has from the top.
    const picture got = drawn(W, H, [](int x, int y) {
        return scene((x + 0.5) / W, (y + 0.5) / H);
    });
    const picture_move m = moved_picture(expected, got, 0);
    EXPECT_TRUE(m.found);
    EXPECT_TRUE(m.mirrored);
    EXPECT_EQ(move_in_words(m, true),
              "the zoomed picture is the right one mirrored top to bottom: the click's y grows "
              "downwards on the screen, the world's y upwards");
    EXPECT_FALSE(confined_picture(expected, got, 0, {{W, H}, {60, 40}}).found);
}

TEST(picture_cause, a_shifted_picture_is_found_with_its_shift)
{
    const picture expected = right_picture(W, H);
    // 3 pixels to the right and 2 down: the pixel (x, y) shows the scene at (x - 3, y - 2).
    const picture got = drawn(W, H, [](int x, int y) {
        return scene((x - 3 + 0.5) / W, (H - 1 - (y - 2) + 0.5) / H);
    });
    const picture_move m = moved_picture(expected, got, 0);
    EXPECT_TRUE(m.found);
    EXPECT_FALSE(m.mirrored);
    EXPECT_EQ(m.dx, 3);
    EXPECT_EQ(m.dy, 2);
    EXPECT_EQ(move_in_words(m, false),
              "the picture is the right one shifted by 3 pixels to the right and 2 down");
}

TEST(picture_cause, a_drawing_kept_at_the_old_size_is_found_in_its_corner)
{
    struct confined_case {
        const char* what;
        int old_width, old_height;
    };
    const confined_case cases[] = {
        {"a window made larger both ways", 60, 40},
        {"a window made lower: the old viewport reaches above it", W, 75},
        {"wider and lower", 70, 72},
    };
    for (const confined_case& c : cases) {
        const picture expected = right_picture(W, H);
        // The scene over the old size from the bottom left corner, black beyond it.
        const picture got = drawn(W, H, [&](int x, int y) {
            const int row = H - 1 - y;
            if (x >= c.old_width || row >= c.old_height)
                return black;
            return scene((x + 0.5) / c.old_width, (row + 0.5) / c.old_height);
        });
        const confined_drawing kept =
            confined_picture(expected, got, 0, {{W, H}, {50, 50}, {c.old_width, c.old_height}});
        EXPECT_TRUE(kept.found) << c.what;
        EXPECT_EQ(kept.width, c.old_width) << c.what;
        EXPECT_EQ(kept.height, c.old_height) << c.what;
        if (c.old_width < W || c.old_height < H) {
            EXPECT_EQ(kept.background, black) << c.what;
        }
        // Without the old size among those tried, nothing is found.
        EXPECT_FALSE(confined_picture(expected, got, 0, {{W, H}, {50, 50}}).found) << c.what;
        EXPECT_FALSE(moved_picture(expected, got, 0).found) << c.what;
    }
    const picture got = drawn(W, H, [](int x, int y) {
        return x < 60 && H - 1 - y < 40 ? scene((x + 0.5) / 60, (H - 1 - y + 0.5) / 40) : black;
    });
    EXPECT_EQ(confined_in_words(confined_picture(right_picture(W, H), got, 0, {{60, 40}}), got),
              "the picture is drawn at 60 x 40, an earlier client size, from the bottom left of "
              "the client area of 90 x 60, the rest (0, 0, 0): the viewport did not follow the "
              "resize");
}

TEST(picture_cause, rings_moved_everywhere_are_bands_wrong_throughout)
{
    const picture expected = right_picture(W, H);
    // 13 rings to the unit instead of 12: every ring's edge moves, as a wrong iteration count
    // moves every band.
    EXPECT_TRUE(bands_wrong_throughout(expected, right_picture(W, H, 13.0), 0));
    EXPECT_FALSE(moved_picture(expected, right_picture(W, H, 13.0), 0).found);
    // One ring's colour changed: one colour of six is wrong, a scheme's fault.
    const picture recoloured = drawn(W, H, [&](int x, int y) {
        const rgb8 c = expected.at(x, y);
        return c == ring_colours[2] ? rgb8{0, 0, 180} : c;
    });
    EXPECT_FALSE(bands_wrong_throughout(expected, recoloured, 0));
    EXPECT_FALSE(moved_picture(expected, recoloured, 0).found);
    EXPECT_FALSE(confined_picture(expected, recoloured, 0, {{60, 40}, {W, 75}}).found);
    // The right picture itself shows no cause.
    EXPECT_FALSE(bands_wrong_throughout(expected, expected, 0));
    EXPECT_FALSE(moved_picture(expected, expected, 0).found);
    EXPECT_FALSE(confined_picture(expected, expected, 0, {{60, 40}}).found);
}

TEST(picture_cause, pictures_of_other_sizes_show_no_cause)
{
    const picture expected = right_picture(W, H), other = right_picture(W, H + 1);
    EXPECT_FALSE(moved_picture(expected, other, 0).found);
    EXPECT_FALSE(confined_picture(expected, other, 0, {{60, 40}}).found);
    EXPECT_FALSE(bands_wrong_throughout(expected, other, 0));
}

}  // namespace
