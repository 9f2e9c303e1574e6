// Zoom by click, tilt by arrow keys and the preset and setting actions, through the real
// window procedure and display cycle on the offscreen context.
#include "offscreen_fixture.h"

#include <cfloat>
#include <cmath>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/menu.h"
#include "exercise_constants.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"

namespace {

struct world {
    double xmin, xmax, ymin, ymax;
    bool operator==(const world& o) const
    {
        return xmin == o.xmin && xmax == o.xmax && ymin == o.ymin && ymax == o.ymax;
    }
};

std::ostream& operator<<(std::ostream& os, const world& w)
{
    os.precision(17);
    return os << "(" << w.xmin << ", " << w.xmax << ", " << w.ymin << ", " << w.ymax << ")";
}

world to_world(const world_window& w)
{
    return {w.xmin, w.xmax, w.ymin, w.ymax};
}

const world start_world = to_world(default_world);

world current_world()
{
    return {view_state.xmin, view_state.xmax, view_state.ymin, view_state.ymax};
}

// Bit-exact: every field must be the very double expected.
void expect_world(const world& expected)
{
    EXPECT_EQ(view_state.xmin, expected.xmin) << "expected " << expected;
    EXPECT_EQ(view_state.xmax, expected.xmax) << "expected " << expected;
    EXPECT_EQ(view_state.ymin, expected.ymin) << "expected " << expected;
    EXPECT_EQ(view_state.ymax, expected.ymax) << "expected " << expected;
}

bool world_is_sound()
{
    const world w = current_world();
    return std::isfinite(w.xmin) && std::isfinite(w.xmax) && std::isfinite(w.ymin) &&
           std::isfinite(w.ymax) && w.xmin < w.xmax && w.ymin < w.ymax;
}

// One click worked out independently, in the viewer's order of operations.
world zoomed(const world& w, int x, int y, int width, int height, bool zoom_in)
{
    const double ww = w.xmax - w.xmin;
    const double hh = w.ymax - w.ymin;
    const double cx = ((double)x * ww) / width + w.xmin;
    const double cy = w.ymax - ((double)y * hh) / height;
    const double hw = zoom_in ? ww * 0.2 : ww + ww;
    const double hv = zoom_in ? hh * 0.2 : hh + hh;
    return {cx - hw, cx + hw, cy - hv, cy + hv};
}

// The program started, then its client area resized to a known viewport.
void start_sized(int width, int height)
{
    start_program();
    offscreen_resize(width, height);
    offscreen_run();
    ASSERT_EQ(view_state.win_width, width);
    ASSERT_EQ(view_state.win_height, height);
}

void repaint()
{
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    offscreen_run();
}

// Chooses an action the way the user does: its menu command.
void choose(action a)
{
    for (const menu_command& command : menu_commands) {
        if (command.selects == a) {
            deliver(WM_COMMAND, MAKEWPARAM(command.id, 0), 0);
            return;
        }
    }
    ADD_FAILURE() << "no menu command selects this action";
}

std::vector<unsigned char> snapshot()
{
    int w = 0, h = 0;
    const unsigned char* p = offscreen_pixels(&w, &h);
    return std::vector<unsigned char>(p, p + (size_t)w * h * 4);
}

// --- Matrices, column-major as OpenGL keeps them ------------------------------------------

typedef std::array<double, 16> mat4;

mat4 modelview()
{
    mat4 m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

mat4 ortho(const world& w)
{
    mat4 m = {};
    m[0] = 2.0 / (w.xmax - w.xmin);
    m[5] = 2.0 / (w.ymax - w.ymin);
    m[10] = -2.0 / (100.0 - -100.0);
    m[12] = -(w.xmax + w.xmin) / (w.xmax - w.xmin);
    m[13] = -(w.ymax + w.ymin) / (w.ymax - w.ymin);
    m[14] = -(100.0 + -100.0) / (100.0 - -100.0);
    m[15] = 1.0;
    return m;
}

// Counter-clockwise about (1, 0, 0) seen from its positive end, as glRotated turns.
mat4 rotation_x(double degrees)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    mat4 m = {};
    m[0] = 1.0;
    m[5] = std::cos(a);
    m[6] = std::sin(a);
    m[9] = -std::sin(a);
    m[10] = std::cos(a);
    m[15] = 1.0;
    return m;
}

mat4 mul(const mat4& a, const mat4& b)
{
    mat4 m = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                m[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
    return m;
}

// OpenGL keeps its matrices in single precision: compare relative to the entries' size.
void expect_matrix_near(const mat4& actual, const mat4& expected, double tolerance = 1e-5)
{
    for (int i = 0; i < 16; ++i) {
        const double scale = std::fmax(1.0, std::fabs(expected[i]));
        EXPECT_NEAR(actual[i], expected[i], tolerance * scale) << "matrix entry " << i;
    }
}

// The world-window projection, turned by a tilt of that many degrees. OpenGL takes the edges in
// single precision, so a narrow window far from the origin loses digits in its differences.
void expect_projection(const world& w, double degrees = 0.0)
{
    const double cond = std::fmax(
        1.0, std::fmax((std::fabs(w.xmin) + std::fabs(w.xmax)) / (w.xmax - w.xmin),
                       (std::fabs(w.ymin) + std::fabs(w.ymax)) / (w.ymax - w.ymin)));
    const mat4 expected = degrees == 0.0 ? ortho(w) : mul(ortho(w), rotation_x(degrees));
    expect_matrix_near(modelview(), expected, 1e-6 * cond);
}

// --- The picture worked out from the renderer's iteration and palette ---------------------

// What pixel (px, py) should show for the settings now in view_state; false where a coarse
// cell's diagonal runs too close to the pixel centre to say which triangle owns it.
bool expected_pixel(int px, int py, rgb* out)
{
    const viewer_state& v = view_state;
    const double cw = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    const double ch = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    const int column = px / v.raster_x, row = py / v.raster_y;
    double x = v.xmin, y = v.ymin;
    for (int i = 0; i < column; ++i)
        x = x + cw;
    for (int i = 0; i < row; ++i)
        y = y + ch;
    const bool fine = v.raster_x == 1 && v.raster_y == 1;
    const bool square = v.raster_x == 2 && v.raster_y == 2;
    if (fine || square) {
        iterate_point(x, y);
        const auto c = scheme_color(v.colortyp, iter_count, iter_sum, v.max_iter);
        *out = to_rgb8(c.r, c.g, c.b);
        return true;
    }
    // Coarse cell: four triangles about the centre, each blending its outer colour into the
    // centre's; the centre's weight grows linearly from the cell edge.
    iterate_point(x + 0.5 * cw, y + 0.5 * ch);
    const int n = iter_count;
    const double fx = (px - column * v.raster_x + 0.5) / v.raster_x;
    const double fy = (py - row * v.raster_y + 0.5) / v.raster_y;
    const double margin = 1.5 / v.raster_x;
    if (std::fabs(fx - fy) < margin || std::fabs(fx + fy - 1.0) < margin)
        return false;
    const double to_edge[4] = {fy, 1.0 - fx, 1.0 - fy, fx};  // bottom, right, top, left
    const int modulus[4] = {19, 18, 17, 16};
    int side = 0;
    for (int s = 1; s < 4; ++s)
        if (to_edge[s] < to_edge[side])
            side = s;
    const double w = 2.0 * to_edge[side];
    const color3 outer = palette_row(n % modulus[side]);
    const color3 centre = palette_row(n % 20);
    *out = to_rgb8(outer.r * (1.0 - w) + centre.r * w, outer.g * (1.0 - w) + centre.g * w,
                   outer.b * (1.0 - w) + centre.b * w);
    return true;
}

// Compares every pixel of the viewport with the picture the settings call for.
void expect_picture()
{
    int checked = 0, wrong = 0;
    std::set<std::tuple<int, int, int>> colours;
    std::ostringstream first;
    for (int py = 0; py < view_state.win_height; ++py) {
        for (int px = 0; px < view_state.win_width; ++px) {
            rgb want;
            if (!expected_pixel(px, py, &want))
                continue;
            ++checked;
            colours.insert({want.r, want.g, want.b});
            const rgb got = pixel_at(px, py);
            if (!near(got, want) && wrong++ < 5)
                first << " (" << px << ", " << py << "): " << got << " not " << want << ";";
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels:" << first.str();
    EXPECT_GT(checked, view_state.win_width * view_state.win_height / 2);
    // A picture of few colours would not tell the settings apart.
    EXPECT_GE(colours.size(), 4u);
}

// Pixels of the given rows, every step-th column, whose untilted colour is not the black that
// the clear colour shows: where a squeezed picture must leave the background bare.
std::vector<std::pair<int, int>> coloured_pixels(std::initializer_list<int> rows, int step)
{
    std::vector<std::pair<int, int>> pixels;
    for (int py : rows) {
        for (int px = step / 2; px < view_state.win_width; px += step) {
            rgb untilted;
            if (expected_pixel(px, py, &untilted) && !(untilted == (rgb{0, 0, 0})))
                pixels.push_back({px, py});
        }
    }
    return pixels;
}

}  // namespace

// --- Zoom arithmetic -----------------------------------------------------------------------

struct click {
    bool left;
    int x, y;
};

struct literal_zoom_case {
    const char* name;
    std::vector<click> clicks;
    world expected;
};

TEST(navigation_zoom, square_viewport_from_the_default_world_window)
{
    const literal_zoom_case cases[] = {
        {"left at the centre", {{true, 150, 150}}, {-1.8, -0.19999999999999996, -0.8, 0.8}},
        {"right at the centre", {{false, 150, 150}}, {-9.0, 7.0, -8.0, 8.0}},
        {"left then right at the centre",
         {{true, 150, 150}, {false, 150, 150}},
         {-4.2, 2.2, -3.2, 3.2}},
        {"left at the top-left corner", {{true, 0, 0}}, {-3.8, -2.2, 1.2, 2.8}},
    };
    for (const literal_zoom_case& c : cases) {
        SCOPED_TRACE(c.name);
        start_sized(300, 300);
        const long swaps = offscreen_swaps();
        for (const click& k : c.clicks) {
            if (k.left)
                left_click(k.x, k.y);
            else
                right_click(k.x, k.y);
        }
        expect_world(c.expected);
        // Every click re-applies the projection and brings a repaint of its own.
        expect_projection(c.expected);
        EXPECT_EQ(offscreen_swaps(), swaps + (long)c.clicks.size());
        EXPECT_EQ(view_state.current_action, nullptr);
    }
}

TEST(navigation_zoom, viewport_that_is_not_square_keeps_the_ratios)
{
    struct viewport_case {
        int width, height;
        std::vector<click> clicks;
    };
    const viewport_case cases[] = {
        {400, 160, {{true, 37, 121}, {true, 399, 0}, {false, 200, 80}, {true, 0, 159}}},
        {120, 300, {{false, 7, 293}, {true, 60, 150}, {true, 119, 1}, {false, 33, 44}}},
        // Beyond the client area the position is used as it comes.
        {250, 100, {{true, 260, 120}, {false, 300, 5}}},
    };
    for (const viewport_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        start_sized(c.width, c.height);
        world expected = start_world;
        for (const click& k : c.clicks) {
            const world before = expected;
            expected = zoomed(before, k.x, k.y, c.width, c.height, k.left);
            if (k.left)
                left_click(k.x, k.y);
            else
                right_click(k.x, k.y);
            expect_world(expected);
            const double ratio = k.left ? 0.4 : 4.0;
            const double wx = (expected.xmax - expected.xmin) / (before.xmax - before.xmin);
            const double wy = (expected.ymax - expected.ymin) / (before.ymax - before.ymin);
            EXPECT_NEAR(wx, ratio, 1e-12);
            EXPECT_NEAR(wy, ratio, 1e-12);
            EXPECT_EQ(view_state.win_width, c.width);
            EXPECT_EQ(view_state.win_height, c.height);
        }
    }
}

TEST(navigation_zoom, double_click_is_two_button_downs_shown_in_one_picture)
{
    struct double_click_case {
        UINT message;
        bool left;
        double factor;
    };
    const double_click_case cases[] = {
        {WM_LBUTTONDOWN, true, 6.25},
        {WM_RBUTTONDOWN, false, 1.0 / 16.0},
    };
    for (const double_click_case& c : cases) {
        SCOPED_TRACE(c.left ? "left" : "right");
        start_sized(300, 300);
        select_mandel();
        repaint();
        const long swaps = offscreen_swaps();
        PostMessageA(kit_get_hwnd(), c.message, 0, MAKELPARAM(90, 200));
        PostMessageA(kit_get_hwnd(), c.message, 0, MAKELPARAM(90, 200));
        offscreen_run();
        const world once = zoomed(start_world, 90, 200, 300, 300, c.left);
        const world twice = zoomed(once, 90, 200, 300, 300, c.left);
        expect_world(twice);
        EXPECT_NEAR(4.0 / (twice.xmax - twice.xmin), c.factor, 1e-12 * c.factor);
        EXPECT_NEAR(4.0 / (twice.ymax - twice.ymin), c.factor, 1e-12 * c.factor);
        EXPECT_EQ(offscreen_swaps(), swaps + 1);
    }
}

// X11 and Win32 deliver pointer positions in 16 bits: no client has a pixel beyond these.
constexpr double largest_pixels = 65536.0;

// Spacing of doubles next to v.
static double ulp_at(double v)
{
    return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
}

TEST(navigation_zoom, limits_of_double_precision_keep_the_window_sound)
{
    start_sized(40, 30);
    press_char('3');

    // Zoom in past the resolution of doubles: every picture still comes and the window stays
    // finite and ordered; at the bottom a click keeps the window it found.
    int bad = 0;
    for (int i = 0; i < 1100; ++i) {
        const long swaps = offscreen_swaps(), polls = offscreen_escape_polls();
        left_click(20, 15);
        if (!world_is_sound() || offscreen_swaps() != swaps + 1 ||
            offscreen_escape_polls() == polls) {
            if (bad++ == 0)
                ADD_FAILURE() << "left click " << i + 1 << ": " << current_world();
        }
    }
    EXPECT_EQ(bad, 0);
    const world deepest = current_world();
    const double edge = std::fmax(std::fabs(deepest.xmin), std::fabs(deepest.xmax));
    const double per_pixel = (deepest.xmax - deepest.xmin) / 40;
    // It stopped at the resolution of doubles, within one zoom step (2.5) of it, give or take
    // a factor 2 where the edges cross a power of two.
    EXPECT_GE(per_pixel, ulp_at(edge));
    EXPECT_LT(per_pixel, 2.5 * 2.0 * ulp_at(edge));

    // At the limit the click still re-applies the projection: a tilt is gone.
    press_key(VK_UP);
    ASSERT_NE(modelview()[6], 0.0);
    const long swaps = offscreen_swaps();
    left_click(20, 15);
    expect_world(deepest);
    EXPECT_EQ(modelview()[6], 0.0);
    EXPECT_EQ(modelview()[9], 0.0);
    EXPECT_EQ(offscreen_swaps(), swaps + 1);

    // Zoom out until the next click could no longer be worked out.
    bad = 0;
    for (int i = 0; i < 600; ++i) {
        const long before = offscreen_swaps();
        right_click(20, 15);
        if (!world_is_sound() || offscreen_swaps() != before + 1) {
            if (bad++ == 0)
                ADD_FAILURE() << "right click " << i + 1 << ": " << current_world();
        }
    }
    EXPECT_EQ(bad, 0);
    const world widest = current_world();
    EXPECT_TRUE(std::isfinite(widest.xmax - widest.xmin));
    EXPECT_TRUE(std::isfinite(widest.ymax - widest.ymin));
    // It grew to within one step of 4 of the widest window in which a click at any 16-bit pixel
    // position still finds its world point.
    const double extent = std::fmax(widest.xmax - widest.xmin, widest.ymax - widest.ymin);
    EXPECT_LE(extent, DBL_MAX / largest_pixels);
    EXPECT_GT(extent, DBL_MAX / largest_pixels / 4);
    right_click(20, 15);
    expect_world(widest);
}

// Far out, the window stops growing where a left click at every pixel still works, however
// large the client is made afterwards: every one zooms in, as worked out in the viewer's order.
TEST(navigation_zoom, at_the_zoom_out_limit_a_left_click_at_every_pixel_zooms_in)
{
    struct limit_case {
        int width, height;  // while zooming out
        int out_x, out_y;   // where the right clicks go
        int wider, higher;  // resized to afterwards
    };
    const limit_case cases[] = {
        {300, 300, 150, 150, 1200, 900},
        {40, 30, 39, 29, 4000, 3000},  // the window drifts to the bottom right on the way out
        {300, 200, 0, 0, 301, 1700},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", right clicks at ("
                                        << c.out_x << ", " << c.out_y << ")");
        start_sized(c.width, c.height);  // nothing current: no picture on the way out
        int clicks = 0;
        world before;
        do {
            before = current_world();
            right_click(c.out_x, c.out_y);
        } while (++clicks < 700 && !(current_world() == before));
        ASSERT_LT(clicks, 700) << "the window never stopped growing";
        const world widest = current_world();
        ASSERT_TRUE(world_is_sound()) << widest;
        EXPECT_GT(widest.xmax - widest.xmin, 1e302) << widest;

        // Every corner, the middle, and the bottom-right pixel again at a larger client size.
        const int w = c.width, h = c.height;
        const int spots[][4] = {{w / 2, h / 2, w, h},         {w - 1, h - 1, w, h},
                                {0, 0, w, h},                 {w - 1, 0, w, h},
                                {0, h - 1, w, h},             {c.wider - 1, c.higher - 1, c.wider, c.higher},
                                {c.wider / 2, c.higher / 2, c.wider, c.higher}};
        for (const auto& spot : spots) {
            SCOPED_TRACE(testing::Message() << "left click at (" << spot[0] << ", " << spot[1]
                                            << ") of " << spot[2] << " x " << spot[3]);
            view_state.xmin = widest.xmin;
            view_state.xmax = widest.xmax;
            view_state.ymin = widest.ymin;
            view_state.ymax = widest.ymax;
            offscreen_resize(spot[2], spot[3]);
            offscreen_run();
            ASSERT_EQ(view_state.win_width, spot[2]);
            left_click(spot[0], spot[1]);
            const world in = zoomed(widest, spot[0], spot[1], spot[2], spot[3], true);
            expect_world(in);
            EXPECT_NEAR((widest.xmax - widest.xmin) / (in.xmax - in.xmin), 2.5, 1e-12);
            EXPECT_NEAR((widest.ymax - widest.ymin) / (in.ymax - in.ymin), 2.5, 1e-12);
        }
    }
}

// --- Tilt ----------------------------------------------------------------------------------

TEST(navigation_tilt, arrow_keys_multiply_rotations_onto_the_projection)
{
    struct tilt_case {
        const char* keys;  // U: Up, D: Down, L: Left, R: Right
        double degrees;
    };
    const tilt_case cases[] = {
        {"U", -5.0},   {"D", 5.0},     {"UUU", -15.0}, {"UDD", 5.0},
        {"DDDDU", 15.0}, {"LR", 0.0}, {"ULUR", -10.0},
    };
    for (const tilt_case& c : cases) {
        SCOPED_TRACE(c.keys);
        start_program();
        const mat4 projection = ortho(start_world);
        expect_matrix_near(modelview(), projection, 1e-7);
        for (const char* k = c.keys; *k; ++k) {
            const int vk = *k == 'U' ? VK_UP : *k == 'D' ? VK_DOWN : *k == 'L' ? VK_LEFT : VK_RIGHT;
            const long swaps = offscreen_swaps();
            press_key(vk);
            // Only the tilt keys have handlers, so only they bring a repaint.
            EXPECT_EQ(offscreen_swaps(), swaps + ((vk == VK_UP || vk == VK_DOWN) ? 1 : 0));
        }
        expect_matrix_near(modelview(), mul(projection, rotation_x(c.degrees)), 1e-6);
        expect_world(start_world);
    }
}

TEST(navigation_tilt, up_and_down_cancel)
{
    start_program();
    press_key(VK_UP);
    press_key(VK_DOWN);
    expect_projection(start_world);
}

TEST(navigation_tilt, eighteen_presses_of_up_show_the_plane_edge_on)
{
    start_program();
    const mat4 projection = ortho(start_world);
    for (int i = 0; i < 18; ++i)
        press_key(VK_UP);
    const mat4 m = modelview();
    expect_matrix_near(m, mul(projection, rotation_x(-90.0)), 1e-6);
    // A point (x, y, 0) of the fractal plane lands on the line y = 0 whatever its y.
    EXPECT_NEAR(m[1], 0.0, 1e-6);
    EXPECT_NEAR(m[5], 0.0, 1e-6);
    EXPECT_NEAR(m[13], 0.0, 1e-6);
    // Depth now shows as height: the former z axis points up the window.
    EXPECT_NEAR(m[9], 2.0 / 4.0, 1e-6);

    // Drawn so, the picture leaves rows away from the middle in the clear colour.
    const auto away = coloured_pixels({10, 40, 230, 265}, 29);
    EXPECT_GT(away.size(), 10u);
    select_mandel();
    repaint();
    for (const auto& p : away)
        EXPECT_EQ(pixel_at(p.first, p.second), (rgb{0, 0, 0})) << p.first << ", " << p.second;
}

TEST(navigation_tilt, a_zoom_click_or_a_reshape_drops_it)
{
    struct drop_case {
        const char* name;
        void (*drop)(void);
    };
    const drop_case cases[] = {
        {"left click", [] { left_click(100, 80); }},
        {"right click", [] { right_click(100, 80); }},
        {"resize", [] { offscreen_resize(260, 200); offscreen_run(); }},
    };
    for (const drop_case& c : cases) {
        SCOPED_TRACE(c.name);
        start_program();
        press_key(VK_UP);
        press_key(VK_UP);
        const mat4 tilted = modelview();
        ASSERT_GT(std::fabs(tilted[6]), 1e-4);
        c.drop();
        expect_projection(current_world());
        EXPECT_EQ(modelview()[6], 0.0);
        EXPECT_EQ(modelview()[9], 0.0);
    }
}

// --- The preset and setting actions --------------------------------------------------------

namespace {

// The exercise's table of these actions, each beside the program's action of its name.
struct action_row {
    const char* name;
    action run;
    bool sets_world;
    world window;
    int raster;    // 0: unchanged
    int max_iter;  // 0: unchanged
    int colortyp;  // 0: unchanged
    bool applies_projection;
};

std::vector<action_row> table_rows()
{
    const action runs[] = {mandel_colortyp_1, mandel_colortyp_2, mandel_colortyp_3,
                           mandel_colortyp_4, raster_fine,       raster_medium,
                           raster_coarse,     reset_world,       beispiel_1,
                           beispiel_2,        beispiel_3,        beispiel_4};
    static_assert(std::size(runs) == std::size(exercise::settings_actions));
    std::vector<action_row> rows;
    for (size_t i = 0; i < std::size(runs); ++i) {
        const exercise::settings_action& a = exercise::settings_actions[i];
        rows.push_back({a.name, runs[i], a.sets_world, to_world(a.world), a.raster, a.max_iter,
                        a.colortyp, a.applies_projection});
    }
    return rows;
}

const std::vector<action_row> action_rows = table_rows();

}  // namespace

TEST(navigation_actions, each_sets_its_fields_projects_or_not_and_draws)
{
    for (const action_row& row : action_rows) {
        SCOPED_TRACE(row.name);
        // A state that differs from whatever the action writes, tilted by -10 degrees.
        start_sized(150, 120);
        left_click(100, 30);
        const int pre_raster = row.raster == 2 ? 1 : 2;
        const int pre_max_iter = 100;
        const int pre_colortyp = row.colortyp == 4 ? 1 : 4;
        view_state.raster_x = view_state.raster_y = pre_raster;
        view_state.max_iter = pre_max_iter;
        view_state.colortyp = pre_colortyp;
        press_key(VK_UP);
        press_key(VK_UP);
        const world pre_world = current_world();

        const world want_world = row.sets_world ? row.window : pre_world;
        const int want_raster = row.raster ? row.raster : pre_raster;
        const int want_max_iter = row.max_iter ? row.max_iter : pre_max_iter;
        const int want_colortyp = row.colortyp ? row.colortyp : pre_colortyp;
        auto expect_fields = [&] {
            expect_world(want_world);
            EXPECT_EQ(view_state.raster_x, want_raster);
            EXPECT_EQ(view_state.raster_y, want_raster);
            EXPECT_EQ(view_state.max_iter, want_max_iter);
            EXPECT_EQ(view_state.colortyp, want_colortyp);
            EXPECT_EQ(view_state.current_action, row.run);
        };

        choose(row.run);
        expect_fields();
        if (row.applies_projection)
            expect_projection(want_world);
        else
            expect_projection(pre_world, -10.0);

        // Untilt (the projecting actions have done so already) and look at the picture.
        press_key(VK_DOWN);
        press_key(VK_DOWN);
        expect_fields();
        expect_projection(want_world);
        expect_picture();
    }
}

TEST(navigation_actions, world_setting_actions_leave_no_trace_of_clicks_or_tilts)
{
    for (const action_row& row : action_rows) {
        if (!row.sets_world)
            continue;
        SCOPED_TRACE(row.name);
        start_sized(120, 100);
        choose(row.run);
        const std::vector<unsigned char> picture = snapshot();
        expect_picture();
        const std::vector<std::pair<const char*, void (*)(void)>> inputs = {
            {"left click", [] { left_click(30, 40); }},
            {"right click", [] { right_click(100, 20); }},
            {"double left click",
             [] {
                 PostMessageA(kit_get_hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 95));
                 left_click(5, 95);
             }},
            {"up", [] { press_key(VK_UP); }},
            {"down", [] { press_key(VK_DOWN); }},
        };
        for (const auto& input : inputs) {
            SCOPED_TRACE(input.first);
            const long swaps = offscreen_swaps();
            input.second();
            EXPECT_GT(offscreen_swaps(), swaps);
            expect_world(row.window);
            expect_projection(row.window);
            EXPECT_TRUE(snapshot() == picture) << "the picture changed";
        }
    }
}

TEST(navigation_actions, raster_coarse_after_two_left_clicks_draws_the_zoomed_region)
{
    start_sized(300, 300);
    left_click(200, 100);
    left_click(50, 250);
    const world want =
        zoomed(zoomed(start_world, 200, 100, 300, 300, true), 50, 250, 300, 300, true);
    choose(raster_coarse);
    expect_world(want);
    EXPECT_EQ(view_state.raster_x, 16);
    EXPECT_EQ(view_state.raster_y, 16);
    EXPECT_EQ(view_state.max_iter, 256);
    expect_picture();
    const std::vector<unsigned char> picture = snapshot();
    repaint();
    expect_world(want);
    EXPECT_TRUE(snapshot() == picture) << "a later repaint drew something else";
}

TEST(navigation_actions, colour_action_after_an_example_keeps_the_region_and_lets_clicks_act)
{
    start_sized(150, 120);
    choose(beispiel_1);
    choose(mandel_colortyp_3);
    const world example = {-1.87, -1.85, -0.01, 0.01};
    expect_world(example);
    EXPECT_EQ(view_state.raster_x, 1);
    EXPECT_EQ(view_state.max_iter, 256);
    EXPECT_EQ(view_state.colortyp, 3);
    expect_picture();

    left_click(60, 40);
    expect_world(zoomed(example, 60, 40, 150, 120, true));
    EXPECT_EQ(view_state.colortyp, 3);
    expect_picture();
}

TEST(navigation_actions, reset_world_after_beispiel_4_keeps_colour_scheme_3)
{
    start_sized(150, 120);
    choose(beispiel_4);
    EXPECT_EQ(view_state.colortyp, 3);
    choose(reset_world);
    expect_world(start_world);
    EXPECT_EQ(view_state.raster_x, 2);
    EXPECT_EQ(view_state.max_iter, 40);
    EXPECT_EQ(view_state.colortyp, 3);
    expect_picture();
}

TEST(navigation_actions, up_tilts_under_a_colour_action_and_not_under_a_raster_action)
{
    start_program();
    choose(mandel_colortyp_2);
    const std::vector<unsigned char> flat = snapshot();
    press_key(VK_UP);
    expect_projection(start_world, -5.0);
    EXPECT_FALSE(snapshot() == flat) << "the tilt did not show";
    // At 60 degrees the picture is squeezed to half its height about the real axis.
    for (int i = 1; i < 12; ++i)
        press_key(VK_UP);
    const auto away = coloured_pixels({5, 50, 225, 270}, 37);
    EXPECT_GT(away.size(), 10u);
    for (const auto& p : away)
        EXPECT_EQ(pixel_at(p.first, p.second), (rgb{0, 0, 0})) << p.first << ", " << p.second;

    choose(raster_medium);
    const std::vector<unsigned char> medium = snapshot();
    expect_picture();
    press_key(VK_UP);
    expect_projection(start_world);
    EXPECT_TRUE(snapshot() == medium) << "the tilt showed under raster_medium";
}
