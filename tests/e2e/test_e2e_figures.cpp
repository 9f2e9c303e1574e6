// The two demonstration figures.
#include "e2e_fixture.h"

namespace {

// --- Figures ----------------------------------------------------------------------------------

bool pale_yellow_shade(const rgb8& c)
{
    // Lines fade from black to (1, 1, 0.3): red and green alike, blue 0.3 of them.
    return std::abs(c.r - c.g) <= 6 && std::abs(c.b - 0.3 * c.r) <= 6;
}

// The first press yields a reference picture checked on its own; the second is then compared with
// it pixel by pixel, so the client must keep its size between the two presses.
TEST_F(e2e_figures, figure_1_is_a_pale_yellow_star_on_black_then_on_dark_blue)
{
    const geometry g = client_geometry();
    const std::vector<pixel_point> ends = figure_1_outer_ends(g.width, g.height);
    ASSERT_EQ(ends.size(), 200u);
    // Lines near the centre cross the short lines' ends there; the long ones' ends stay clear.
    std::vector<pixel_point> far_ends;
    // Ends less than 50 pixels from the middle are dropped: in a 400 x 400 client, (200, 240) is
    // 40 away and goes, (200, 260) stays.
    for (const pixel_point& e : ends)
        if (std::hypot(e.x - g.width / 2.0, e.y - g.height / 2.0) >= 50.0)
            far_ends.push_back(e);
    // With no far ends left, the wait below would succeed at once on 0 == 0.
    ASSERT_GE(far_ends.size(), 100u);
    // Counts the far ends that have at least one bright pixel in the 3 x 3 block around them,
    // which allows for rounding in the line drawing.
    auto bright_ends = [&](const picture& p) {
        int count = 0;
        for (const pixel_point& e : far_ends) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    // floor, unlike a plain cast, takes -0.5 to -1 and not 0; neighbours off the
                    // picture are skipped below.
                    const int x = (int)std::floor(e.x) + dx, y = (int)std::floor(e.y) + dy;
                    if (x >= 0 && y >= 0 && x < p.width && y < p.height) {
                        const rgb8 c = p.at(x, y);
                        // Black also passes pale_yellow_shade, as all its differences are 0, so
                        // the brightness limit is what tells a line from the background.
                        found = c.r >= 150 && pale_yellow_shade(c);
                    }
                }
            count += found;
        }
        return count;
    };

    press({"1"});
    picture first;
    ASSERT_TRUE(wait_for_picture(
        client, [&](const picture& p) { return bright_ends(p) == (int)far_ends.size(); },
        picture_timeout, &first))
        << "only " << bright_ends(first) << " of the " << far_ends.size()
        << " outer line ends far from the centre are pale yellow";
    // The figure lies within x -2 to 0 and y -1 to 1 of the world window.
    const double left = g.width / 4.0, right = g.width * 3.0 / 4.0;
    const double upper = g.height / 4.0, lower = g.height * 3.0 / 4.0;
    int outside = 0, off_colour = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x) {
            const rgb8 c = first.at(x, y);
            if (c == black)
                continue;
            // Two pixels of slack on each side: 400 pixels wide, the box runs from 100 to 300 and
            // x from 98 to 302 is accepted.
            if (x < left - 2 || x > right + 2 || y < upper - 2 || y > lower + 2)
                ++outside;
            if (!pale_yellow_shade(c))
                ++off_colour;
        }
    EXPECT_EQ(outside, 0) << "pixels drawn outside the figure's box";
    EXPECT_EQ(off_colour, 0) << "line pixels that are no shade of pale yellow";
    EXPECT_EQ(first.at(2, 2), black) << "the first picture is cleared in the kit's black";

    press({"1"});
    picture second;
    // The corner pixel lies outside the star, so its change from black to dark blue tells the
    // second repaint from the first.
    ASSERT_TRUE(wait_for_picture(
        client, [](const picture& p) { return near(p.at(2, 2), figure_1_background, tolerance); },
        picture_timeout, &second))
        << "the next repaint is not cleared in dark blue";
    // The same star again: every line pixel as before, dark blue where it was black.
    int differ = 0;
    for (size_t i = 0; i < first.pixels.size(); ++i) {
        const rgb8 a = first.pixels[i], b = second.pixels[i];
        // The test on a matters: without it, a star pixel lost to the background in the second
        // picture would count as equal.
        const bool background = near(b, figure_1_background, tolerance) && a == black;
        differ += !(background || a == b);
    }
    EXPECT_EQ(differ, 0) << "the second star differs from the first";
}

TEST_F(e2e_figures, figure_2_draws_new_triangles_at_every_repaint)
{
    const geometry g = client_geometry();
    // Both drawings need triangle samples, or the comparisons below would have nothing to tell
    // them apart by.
    ASSERT_GE(figure_2_triangle_samples(0, g.width, g.height).size(), 2u);
    ASSERT_GE(figure_2_triangle_samples(1, g.width, g.height).size(), 2u);
    // Figure 1 first, and drawn before '2', so that it has set its dark blue.
    press({"1"});
    auto star_drawn = [](const picture& p) { return !all_pixels(p, black); };
    ASSERT_TRUE(wait_for_picture(client, star_drawn, picture_timeout, nullptr));
    press({"2"});
    // The first drawing is expected on the colour figure 1 left behind, the second on figure 2's
    // own.
    ASSERT_TRUE(shows(figure_2_samples(0, g.width, g.height, figure_1_background),
                      "figure 2 after figure 1 (on dark blue)"));
    press({"2"});
    ASSERT_TRUE(shows(figure_2_samples(1, g.width, g.height, figure_2_background),
                      "figure 2 again (on brown)"));
    // Only triangle samples are compared here, since the change of background alone would give
    // mismatches even with unchanged triangles.
    const comparison old = compare(grab(client), figure_2_triangle_samples(0, g.width, g.height),
                                   tolerance);
    // One mismatch is enough, as new triangles may partly cover the old ones.
    EXPECT_GT(old.mismatches, 0) << "the second picture shows the first one's triangles";
}

}  // namespace
