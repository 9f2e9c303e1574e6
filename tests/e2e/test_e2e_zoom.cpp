// Zoom by clicks and tilt by the arrow keys, seen in the pictures.
#include "e2e_fixture.h"

namespace {

// --- Zoom and tilt ----------------------------------------------------------------------------

struct mouse_click {
    int button;  // 1 left (zoom in), 3 right (zoom out)
    int x, y;    // client pixels
};

struct zoom_case {
    const char* name;
    std::vector<mouse_click> clicks;
};

// Names the case in test listings instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const zoom_case& c)
{
    return os << c.name;
}

class zoom_test : public fraktale_test, public ::testing::WithParamInterface<zoom_case> {};

TEST_P(zoom_test, clicks_give_the_picture_of_the_new_world_window)
{
    press({"3"});
    ASSERT_TRUE(shows_mandel(default_mandel, "'3'"));
    const geometry g = client_geometry();
    world_window w = default_world;
    for (const mouse_click& c : GetParam().clicks) {
        click(c.button, c.x, c.y);
        w = c.button == 1 ? zoom_in(w, c.x, c.y, g.width, g.height)
                          : zoom_out(w, c.x, c.y, g.width, g.height);
    }
    shows_mandel(in_world(default_mandel, w), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    e2e, zoom_test,
    ::testing::Values(zoom_case{"left_at_150_150", {{1, 150, 150}}},
                      zoom_case{"right_at_150_150", {{3, 150, 150}}},
                      zoom_case{"left_then_right_at_150_150", {{1, 150, 150}, {3, 150, 150}}},
                      zoom_case{"left_near_the_top_left", {{1, 75, 100}}},
                      zoom_case{"right_off_centre", {{3, 220, 60}}},
                      zoom_case{"two_lefts_off_centre", {{1, 60, 200}, {1, 250, 40}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(e2e_menus, deep_zoom_on_the_fine_raster_keeps_every_cell_in_place)
{
    // 26 left clicks towards c = i, a point of the set's edge: a window some 2e-10 wide, far
    // below what OpenGL's single precision can place by itself.
    ASSERT_TRUE(choose("alt+f", "l"));
    const geometry g = client_geometry();
    world_window w = default_world;
    for (int i = 0; i < 26; ++i) {
        const int x = (int)std::lround((0.0 - w.xmin) / (w.xmax - w.xmin) * g.width);
        const int y = (int)std::lround((w.ymax - 1.0) / (w.ymax - w.ymin) * g.height);
        click(1, x, y);
        w = zoom_in(w, x, y, g.width, g.height);
    }
    ASSERT_LT(w.xmax - w.xmin, 1e-9);
    shows_mandel(in_world(picture_of(raster_fine_action), w), "26 clicks towards i");
}

struct tilt_case {
    const char* name;
    int ups;          // first Up this often (a negative count: Down instead)
    int downs_after;  // then Down this often
};

// Names the case in test listings instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const tilt_case& c)
{
    return os << c.name;
}

class tilt_test : public fraktale_test, public ::testing::WithParamInterface<tilt_case> {
protected:
    // Presses the key, waits for the picture to change from before, checks the tilt.
    void tilt_and_check(const std::string& key, int times, double degrees, const picture& before)
    {
        press(std::vector<std::string>((size_t)times, key));
        picture after;
        ASSERT_TRUE(wait_for_picture(
            client, [&](const picture& p) { return p.pixels != before.pixels; }, picture_timeout,
            &after))
            << times << " x " << key << " did not change the picture";
        shows_mandel(default_mandel, std::to_string(times) + " x " + key, degrees);
    }
};

TEST_P(tilt_test, arrow_keys_turn_the_picture_about_the_real_axis)
{
    press({"3"});
    ASSERT_TRUE(shows_mandel(default_mandel, "'3'"));
    const picture flat = grab(client);
    // Up turns by -5 degrees and Down by +5; a flat picture looks the same either way.
    const int ups = GetParam().ups;
    const double first_degrees = -5.0 * ups;
    if (ups > 0)
        tilt_and_check("Up", ups, first_degrees, flat);
    else
        tilt_and_check("Down", -ups, first_degrees, flat);
    if (HasFatalFailure() || GetParam().downs_after == 0)
        return;
    const picture tilted = grab(client);
    const double degrees = first_degrees + 5.0 * GetParam().downs_after;
    tilt_and_check("Down", GetParam().downs_after, degrees, tilted);
    if (degrees == 0.0) {
        EXPECT_EQ(grab(client).pixels, flat.pixels) << "not the untilted picture again";
    }
}

INSTANTIATE_TEST_SUITE_P(e2e, tilt_test,
                         ::testing::Values(tilt_case{"up_once", 1, 0},
                                           tilt_case{"up_12_times", 12, 0},
                                           tilt_case{"down_3_times", -3, 0},
                                           tilt_case{"up_then_down", 1, 1},
                                           tilt_case{"up_12_then_down_12", 12, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
