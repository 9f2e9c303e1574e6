// Pictures of deep and far-out world windows. OpenGL transforms in single precision; the
// program must still draw each cell where its double-precision walk puts it. Every picture is
// compared pixel for pixel with one drawn here from the same walk, each vertex placed on the
// viewport in double by this test and handed to OpenGL in pixel units, so OpenGL rasterises
// but transforms nothing that single precision could misplace.
#include "offscreen_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "app/menu.h"
#include "app/world_frame.h"
#include "navigation/navigation.h"

namespace {

struct image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // bottom row first
    rgb at(int x, int y) const
    {
        const unsigned char* q = &rgba[((size_t)y * width + x) * 4];
        return {q[0], q[1], q[2]};
    }
};

image grab_picture()
{
    image p;
    const unsigned char* px = offscreen_pixels(&p.width, &p.height);
    p.rgba.assign(px, px + (size_t)p.width * p.height * 4);
    return p;
}

// Chooses a menu item as the menu would: its command, and the forced repaint.
void choose(action a)
{
    for (const menu_command& command : menu_commands)
        if (command.selects == a) {
            deliver(WM_COMMAND, MAKEWPARAM(command.id, 0), 0);
            return;
        }
    ADD_FAILURE() << "no menu item selects that action";
}

// Left clicks, each at the client pixel nearest to (x, y), with nothing current so that no
// picture is drawn on the way down.
void zoom_in_towards(double x, double y, int clicks)
{
    const action current = view_state.current_action;
    view_state.current_action = nullptr;
    for (int i = 0; i < clicks; ++i) {
        const viewer_state& v = view_state;
        const int px = (int)std::lround((x - v.xmin) / (v.xmax - v.xmin) * v.win_width);
        const int py = (int)std::lround((v.ymax - y) / (v.ymax - v.ymin) * v.win_height);
        left_click(px, py);
    }
    view_state.current_action = current;
}

void right_clicks_at_the_middle(int clicks)
{
    const action current = view_state.current_action;
    view_state.current_action = nullptr;
    for (int i = 0; i < clicks; ++i)
        right_click(view_state.win_width / 2, view_state.win_height / 2);
    view_state.current_action = current;
}

// The picture the current state must show, drawn in this context and read back. The tilt turns
// world points (x, y, 0) to (x, y cos t, y sin t); the windows tested lie well within the depth
// range, so nothing is clipped in z.
image reference_picture(double tilt_degrees)
{
    const viewer_state v = view_state;
    const double radians = tilt_degrees * (M_PI / 180.0);
    const double c = std::cos(radians);
    const double w = v.xmax - v.xmin, h = v.ymax - v.ymin;
    auto vertex = [&](double x, double y) {
        glVertex3d((x - v.xmin) / w * v.win_width, (y * c - v.ymin) / h * v.win_height, 0.0);
    };
    auto colour = [](const color3& k) { glColor3d(k.r, k.g, k.b); };

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, v.win_width, 0.0, v.win_height, -1.0, 1.0);
    glClear(GL_COLOR_BUFFER_BIT);

    const double cw = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    const double ch = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    bool x_stalls = false, y_stalls = false;
    const std::vector<double> xs = running_sum(v.xmin, v.xmax, cw, &x_stalls);
    const std::vector<double> ys = running_sum(v.ymin, v.ymax, ch, &y_stalls);
    EXPECT_FALSE(x_stalls || y_stalls) << "the test's windows keep their sums advancing";
    const bool pixel = v.raster_x == 1 && v.raster_y == 1;
    const bool square = v.raster_x == 2 && v.raster_y == 2;
    for (double x : xs)
        for (double y : ys) {
            if (pixel || square) {
                const orbit o = reference_orbit(x, y, v.max_iter);
                colour(scheme_color(v.colortyp, o.count, o.sum, v.max_iter));
                if (pixel) {
                    glBegin(GL_LINES);
                    vertex(x, y);
                    vertex(x + cw, y + ch);
                } else {
                    glBegin(GL_QUADS);
                    vertex(x, y);
                    vertex(x + cw, y);
                    vertex(x + cw, y + ch);
                    vertex(x, y + ch);
                }
                glEnd();
                continue;
            }
            const double mx = x + 0.5 * cw, my = y + 0.5 * ch;
            const int n = reference_orbit(mx, my, v.max_iter).count;
            const double corners[5][2] = {{x, y}, {x + cw, y}, {x + cw, y + ch}, {x, y + ch}, {x, y}};
            glBegin(GL_TRIANGLES);
            for (int t = 0; t < 4; ++t) {
                colour(palette_row(n % (19 - t)));
                vertex(corners[t][0], corners[t][1]);
                colour(palette_row(n % (19 - t)));
                vertex(corners[t + 1][0], corners[t + 1][1]);
                colour(palette_row(n % 20));
                vertex(mx, my);
            }
            glEnd();
        }
    glPopMatrix();
    return grab_picture();
}

// Every pixel alike; computed colours may round by a step on their way into 8 bits.
::testing::AssertionResult same_picture(const image& got, const image& want, int tolerance)
{
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure() << "sizes differ";
    long differing = 0;
    std::ostringstream first;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (!near(got.at(x, y), want.at(x, y), tolerance) && differing++ < 5)
                first << " (" << x << ", " << y << "): " << got.at(x, y) << " for " << want.at(x, y) << ";";
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << (long)got.width * got.height
                                         << " pixels differ, first" << first.str();
}

// Pixels that are not the clear colour: a picture that is all background proves nothing.
long drawn_pixels(const image& p)
{
    const rgb background = p.at(0, p.height - 1);
    long n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            n += p.at(x, y) != background;
    return n;
}

long distinct_colours(const image& p)
{
    std::vector<unsigned> seen;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        const unsigned c = p.rgba[i] << 16 | p.rgba[i + 1] << 8 | p.rgba[i + 2];
        if (std::find(seen.begin(), seen.end(), c) == seen.end())
            seen.push_back(c);
    }
    return (long)seen.size();
}

class deep_zoom : public ::testing::Test {
protected:
    void SetUp() override { start_program(); }
};

// c = i: a point of the set's edge (its orbit i, -1 + i, -i, -1 + i, ... never escapes), where
// filaments of the set and bands of escape counts show at every depth.
constexpr double edge_x = 0.0, edge_y = 1.0;

}  // namespace

TEST_F(deep_zoom, pictures_down_to_the_limit_of_doubles_place_every_cell_where_the_walk_puts_it)
{
    struct {
        action raster;
        action scheme;
        int clicks;
    } cases[] = {
        {raster_fine, mandel_colortyp_1, 14},   {raster_medium, mandel_colortyp_2, 14},
        {raster_fine, mandel_colortyp_3, 20},   {raster_medium, mandel_colortyp_1, 20},
        {raster_fine, mandel_colortyp_4, 26},   {raster_medium, mandel_colortyp_3, 26},
        {raster_fine, mandel_colortyp_1, 32},   {raster_medium, mandel_colortyp_4, 32},
        {raster_coarse, mandel_colortyp_1, 32},
    };
    for (const auto& c : cases) {
        start_program();
        choose(c.raster);
        zoom_in_towards(edge_x, edge_y, c.clicks);
        choose(c.scheme);
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, raster " << view_state.raster_x
                                        << ", scheme " << view_state.colortyp << ", window "
                                        << view_state.xmax - view_state.xmin << " wide");
        ASSERT_TRUE(frame.local);
        const image got = grab_picture();
        EXPECT_GT(distinct_colours(got), 3) << "a picture of the edge, not of one colour";
        const int tolerance = view_state.colortyp == 1 || view_state.raster_x == 16 ? 0 : 1;
        // Coarse cells blend colours across their triangles; a few steps of rounding may differ.
        EXPECT_TRUE(same_picture(got, reference_picture(0.0), view_state.raster_x == 16 ? 2 : tolerance));
    }
}

TEST_F(deep_zoom, far_out_pictures_up_to_the_zoom_out_limit_are_drawn_in_full)
{
    struct {
        action raster;
        int clicks;
    } cases[] = {{raster_medium, 70}, {raster_fine, 200}, {raster_medium, 1000}};
    for (const auto& c : cases) {
        start_program();
        choose(c.raster);
        right_clicks_at_the_middle(c.clicks);
        choose(mandel_colortyp_1);
        SCOPED_TRACE(testing::Message() << c.clicks << " right clicks, window "
                                        << view_state.xmax - view_state.xmin << " wide");
        ASSERT_GT(view_state.xmax - view_state.xmin, 1e38);
        ASSERT_TRUE(frame.local);
        const image got = grab_picture();
        // Every point escapes at once: the whole client area is palette row 1.
        EXPECT_EQ(drawn_pixels(got), 0);
        EXPECT_EQ(got.at(0, 0), (rgb{128, 0, 0}));
        EXPECT_TRUE(same_picture(got, reference_picture(0.0), 0));
    }
}

TEST_F(deep_zoom, at_the_zoom_out_limit_a_left_click_in_the_middle_or_the_corner_zooms_in)
{
    struct {
        action raster;
        bool corner;  // the bottom-right pixel, otherwise the middle one
    } cases[] = {{raster_medium, false}, {raster_fine, true}, {raster_medium, true}};
    for (const auto& c : cases) {
        start_program();
        choose(c.raster);
        right_clicks_at_the_middle(600);
        const double xmin = view_state.xmin, xmax = view_state.xmax;
        const double ymin = view_state.ymin, ymax = view_state.ymax;
        right_click(view_state.win_width / 2, view_state.win_height / 2);
        ASSERT_EQ(view_state.xmax - view_state.xmin, xmax - xmin) << "not yet at the limit";
        const int x = c.corner ? view_state.win_width - 1 : view_state.win_width / 2;
        const int y = c.corner ? view_state.win_height - 1 : view_state.win_height / 2;
        SCOPED_TRACE(testing::Message() << "left click at (" << x << ", " << y << ") of a window "
                                        << xmax - xmin << " wide");
        choose(mandel_colortyp_1);
        left_click(x, y);
        // The click's world point and the window around it, in the viewer's order.
        const double w = xmax - xmin, h = ymax - ymin;
        const double cx = ((double)x * w) / view_state.win_width + xmin;
        const double cy = ymax - ((double)y * h) / view_state.win_height;
        EXPECT_EQ(view_state.xmin, cx - w * 0.2);
        EXPECT_EQ(view_state.xmax, cx + w * 0.2);
        EXPECT_EQ(view_state.ymin, cy - h * 0.2);
        EXPECT_EQ(view_state.ymax, cy + h * 0.2);
        ASSERT_TRUE(frame.local);
        const image got = grab_picture();
        EXPECT_EQ(drawn_pixels(got), 0);
        EXPECT_EQ(got.at(got.width - 1, 0), (rgb{128, 0, 0}));
        EXPECT_TRUE(same_picture(got, reference_picture(0.0), 0));
    }
}

TEST_F(deep_zoom, up_then_down_gives_back_the_same_picture_at_depth)
{
    choose(raster_fine);
    zoom_in_towards(edge_x, edge_y, 26);
    choose(mandel_colortyp_3);
    const image before = grab_picture();
    press_key(VK_UP);
    const image tilted = grab_picture();
    EXPECT_FALSE(same_picture(tilted, before, 0)) << "the tilt shows at depth";
    press_key(VK_DOWN);
    EXPECT_TRUE(same_picture(grab_picture(), before, 0));
    for (int i = 0; i < 7; ++i)
        press_key(VK_DOWN);
    for (int i = 0; i < 7; ++i)
        press_key(VK_UP);
    EXPECT_TRUE(same_picture(grab_picture(), before, 0));
}

TEST_F(deep_zoom, tilt_about_the_real_axis_squeezes_a_deep_window_centred_on_it)
{
    // A window 1e-11 wide about the set's tip at -2: its needle along the axis, bands of escape
    // counts about it, everything left of the tip gone after one step.
    const double x = -2.0, half = 5e-12;
    for (int presses : {0, 1, 6, 12, 17}) {
        start_program();
        choose(raster_medium);
        view_state.current_action = nullptr;
        view_state.xmin = x - half;
        view_state.xmax = x + half;
        view_state.ymin = -half;
        view_state.ymax = half;
        apply_projection();
        choose(mandel_colortyp_1);
        for (int i = 0; i < presses; ++i)
            press_key(VK_UP);
        SCOPED_TRACE(testing::Message() << presses << " presses of Up");
        ASSERT_TRUE(frame.local);
        const image got = grab_picture();
        EXPECT_GT(distinct_colours(got), 3);
        EXPECT_TRUE(same_picture(got, reference_picture(-5.0 * presses), 0));
    }
}

TEST_F(deep_zoom, ordinary_windows_get_world_coordinates_through_glortho_as_before)
{
    // The modelview matrix as glOrtho builds it for the world window in view_state.
    auto ortho_of_the_window = [] {
        std::array<float, 16> m{};
        glPushMatrix();
        glLoadIdentity();
        glOrtho(view_state.xmin, view_state.xmax, view_state.ymin, view_state.ymax, -100.0, 100.0);
        glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
        glPopMatrix();
        return m;
    };
    auto modelview = [] {
        std::array<float, 16> m{};
        glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
        return m;
    };
    struct {
        int left, right;
    } cases[] = {{0, 0}, {10, 0}, {0, 10}, {3, 2}};
    for (const auto& c : cases) {
        start_program();
        zoom_in_towards(edge_x, edge_y, c.left);
        right_clicks_at_the_middle(c.right);
        SCOPED_TRACE(testing::Message() << c.left << " left and " << c.right << " right clicks");
        EXPECT_FALSE(frame.local);
        EXPECT_EQ(frame.zoom, 1.0);
        EXPECT_EQ(frame.origin_x, 0.0);
        EXPECT_EQ(frame.origin_y, 0.0);
        EXPECT_EQ(modelview(), ortho_of_the_window());
    }
    // One more left click at this spot of a 300-pixel window leaves single precision behind.
    start_program();
    zoom_in_towards(edge_x, edge_y, 11);
    EXPECT_TRUE(frame.local);
}

TEST_F(deep_zoom, a_large_client_is_drawn_right_where_single_precision_would_miss_its_pixels)
{
    // Single precision misplaces a vertex by a share of the window: more pixels after fewer clicks.
    offscreen_resize(1200, 900);
    offscreen_run();
    choose(raster_medium);
    zoom_in_towards(edge_x, edge_y, 11);
    choose(mandel_colortyp_1);
    ASSERT_EQ(view_state.win_width, 1200);
    EXPECT_TRUE(frame.local);
    const image got = grab_picture();
    EXPECT_GT(distinct_colours(got), 3);
    EXPECT_TRUE(same_picture(got, reference_picture(0.0), 0));
}
