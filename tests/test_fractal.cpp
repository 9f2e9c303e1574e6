// The Mandelbrot renderer on a real OpenGL context: the iteration, the colour schemes, the raster
// walk and the primitives it issues, seen through the offscreen backend and OpenGL's own feedback.
#include "offscreen_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "fractal/mandel.h"

namespace {

// --- Arithmetic as the renderer defines it, computed here on its own -------------------------

std::array<float, 4> current_color()
{
    std::array<float, 4> c{};
    glGetFloatv(GL_CURRENT_COLOR, c.data());
    return c;
}

// What glColor3d / glColor3fv leave as the current colour: single precision, alpha 1.
void expect_current_color(const color3& want)
{
    const std::array<float, 4> got = current_color();
    EXPECT_EQ(got[0], (float)want.r);
    EXPECT_EQ(got[1], (float)want.g);
    EXPECT_EQ(got[2], (float)want.b);
    EXPECT_EQ(got[3], 1.0f);
}

// --- The walk over the raster, from the running sums ----------------------------------------

struct raster_walk {
    double cell_w, cell_h;
    std::vector<double> xs, ys;  // column and row starts, in walk order
    bool x_stalls, y_stalls;
    size_t cells() const { return xs.size() * ys.size(); }
};

raster_walk expected_walk()
{
    const viewer_state& v = view_state;
    raster_walk w;
    w.cell_w = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    w.cell_h = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    w.xs = running_sum(v.xmin, v.xmax, w.cell_w, &w.x_stalls);
    w.ys = running_sum(v.ymin, v.ymax, w.cell_h, &w.y_stalls);
    return w;
}

double to_pixel_x(double x)
{
    return (x - view_state.xmin) / (view_state.xmax - view_state.xmin) * view_state.win_width;
}

double to_pixel_y(double y)
{
    return (y - view_state.ymin) / (view_state.ymax - view_state.ymin) * view_state.win_height;
}

// --- Primitives through OpenGL's feedback mode ----------------------------------------------

struct fb_vertex {
    double x, y;  // viewport pixels
    std::array<float, 4> color;
};

struct fb_primitive {
    GLenum token;  // GL_POLYGON_TOKEN, GL_LINE_TOKEN, ...
    std::vector<fb_vertex> v;
};

// Feedback reports primitives as OpenGL receives them, but only what survives clipping, and a
// raster's last column and row reach past the world window (the last 2 x 2 row lies wholly
// above it). For the capture the projection matrix, which the system leaves at the identity,
// shrinks clip space fourfold so nothing is clipped; positions are mapped back to the pixels of
// the viewport as the world projection alone would place them.
std::vector<fb_primitive> capture_primitives(void (*draw)(void))
{
    static std::vector<GLfloat> buffer((size_t)1 << 22);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScaled(0.25, 0.25, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "a begin/end pair was left open";
    EXPECT_GE(used, 0) << "feedback buffer overflowed";

    const double half_w = vp[2] / 2.0, half_h = vp[3] / 2.0;
    auto vertex_at = [&](GLint i) {
        fb_vertex v;
        v.x = (buffer[i] - vp[0] - half_w) * 4.0 + half_w;
        v.y = (buffer[i + 1] - vp[1] - half_h) * 4.0 + half_h;
        v.color = {buffer[i + 3], buffer[i + 4], buffer[i + 5], buffer[i + 6]};
        return v;
    };
    constexpr int stride = 7;  // x, y, z, r, g, b, a
    std::vector<fb_primitive> prims;
    for (GLint i = 0; i < used;) {
        const GLenum token = (GLenum)buffer[i++];
        int count;
        switch (token) {
        case GL_POLYGON_TOKEN:
            count = (int)buffer[i++];
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            count = 2;
            break;
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            count = 1;
            break;
        default:
            ADD_FAILURE() << "unexpected feedback token " << token;
            return prims;
        }
        fb_primitive p{token == GL_LINE_RESET_TOKEN ? (GLenum)GL_LINE_TOKEN : token, {}};
        for (int k = 0; k < count; ++k, i += stride)
            p.v.push_back(vertex_at(i));
        prims.push_back(p);
    }
    return prims;
}

// One raster cell as feedback shows it: its primitives and the box they cover, in pixels.
struct fb_cell {
    std::vector<fb_primitive> prims;
    double left, bottom, right, top;
};

// Groups the primitives in issue order, per_cell at a time: a line, two triangles of a quad,
// or the four triangles of a coarse cell.
std::vector<fb_cell> group_cells(const std::vector<fb_primitive>& prims, size_t per_cell)
{
    EXPECT_EQ(prims.size() % per_cell, 0u);
    std::vector<fb_cell> cells;
    for (size_t i = 0; i + per_cell <= prims.size(); i += per_cell) {
        fb_cell c{{prims.begin() + i, prims.begin() + i + per_cell}, 1e300, 1e300, -1e300, -1e300};
        for (const fb_primitive& p : c.prims) {
            for (const fb_vertex& v : p.v) {
                c.left = std::min(c.left, v.x);
                c.right = std::max(c.right, v.x);
                c.bottom = std::min(c.bottom, v.y);
                c.top = std::max(c.top, v.y);
            }
        }
        cells.push_back(c);
    }
    return cells;
}

// Feedback positions are single precision: a thousandth of a pixel is far below a cell.
constexpr double px_tolerance = 1e-3;

bool same_point(const fb_vertex& v, double px, double py)
{
    return std::abs(v.x - px) < px_tolerance && std::abs(v.y - py) < px_tolerance;
}

bool has_color(const fb_vertex& v, int row)
{
    const color3 want = palette_row(row);
    return v.color[0] == (float)want.r && v.color[1] == (float)want.g &&
           v.color[2] == (float)want.b && v.color[3] == 1.0f;
}

// A coarse cell: four triangles around the centre, outer vertices in rows n mod 19, 18, 17, 16,
// the centre in row n mod 20, with n the count at the centre.
void expect_coarse_cell(const fb_cell& cell, double x, double y, const raster_walk& w)
{
    const double cx = x + 0.5 * w.cell_w, cy = y + 0.5 * w.cell_h;
    const int n = reference_orbit(cx, cy, view_state.max_iter).count;
    const double l = to_pixel_x(x), r = to_pixel_x(x + w.cell_w);
    const double b = to_pixel_y(y), t = to_pixel_y(y + w.cell_h);
    const double mx = to_pixel_x(cx), my = to_pixel_y(cy);
    const double corners[4][2][2] = {{{l, b}, {r, b}}, {{r, b}, {r, t}}, {{r, t}, {l, t}},
                                     {{l, t}, {l, b}}};
    ASSERT_EQ(cell.prims.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "triangle " << k + 1 << ", centre count " << n);
        const fb_primitive& p = cell.prims[k];
        ASSERT_EQ(p.token, (GLenum)GL_POLYGON_TOKEN);
        ASSERT_EQ(p.v.size(), 3u);
        EXPECT_TRUE(same_point(p.v[0], corners[k][0][0], corners[k][0][1]));
        EXPECT_TRUE(same_point(p.v[1], corners[k][1][0], corners[k][1][1]));
        EXPECT_TRUE(same_point(p.v[2], mx, my));
        EXPECT_TRUE(has_color(p.v[0], n % (19 - k)));
        EXPECT_TRUE(has_color(p.v[1], n % (19 - k)));
        EXPECT_TRUE(has_color(p.v[2], n % 20));
    }
}

// Expected cells of a walk that stopped after `limit` cells, compared with feedback: position,
// size and primitive kind of each cell in walk order, and its colours (palette schemes only).
void expect_cells(const std::vector<fb_cell>& cells, const raster_walk& w, size_t limit)
{
    const viewer_state& v = view_state;
    const bool coarse = !((v.raster_x == 1 && v.raster_y == 1) || (v.raster_x == 2 && v.raster_y == 2));
    ASSERT_FALSE(w.x_stalls || w.y_stalls);
    ASSERT_EQ(cells.size(), std::min(limit, w.cells()));
    size_t k = 0;
    for (size_t c = 0; c < w.xs.size() && k < cells.size(); ++c) {
        for (size_t r = 0; r < w.ys.size() && k < cells.size(); ++r, ++k) {
            SCOPED_TRACE(testing::Message() << "column " << c << ", row " << r);
            const fb_cell& cell = cells[k];
            const double x = w.xs[c], y = w.ys[r];
            ASSERT_NEAR(cell.left, to_pixel_x(x), px_tolerance);
            ASSERT_NEAR(cell.bottom, to_pixel_y(y), px_tolerance);
            ASSERT_NEAR(cell.right, to_pixel_x(x + w.cell_w), px_tolerance);
            ASSERT_NEAR(cell.top, to_pixel_y(y + w.cell_h), px_tolerance);
            if (coarse) {
                expect_coarse_cell(cell, x, y, w);
                if (testing::Test::HasFailure())
                    return;
                continue;
            }
            const int n = reference_orbit(x, y, v.max_iter).count;
            const bool lines = v.raster_x == 1;
            for (const fb_primitive& p : cell.prims) {
                ASSERT_EQ(p.token, lines ? (GLenum)GL_LINE_TOKEN : (GLenum)GL_POLYGON_TOKEN);
                if (v.colortyp == 1) {
                    for (const fb_vertex& vx : p.v)
                        ASSERT_TRUE(has_color(vx, n % 20)) << "count " << n;
                }
            }
            if (lines) {
                // The diagonal from the lower-left to the upper-right corner.
                ASSERT_TRUE(same_point(cell.prims[0].v[0], cell.left, cell.bottom));
                ASSERT_TRUE(same_point(cell.prims[0].v[1], cell.right, cell.top));
            }
        }
    }
}

size_t prims_per_cell()
{
    const viewer_state& v = view_state;
    if (v.raster_x == 1 && v.raster_y == 1)
        return 1;
    if (v.raster_x == 2 && v.raster_y == 2)
        return 2;  // a quad reaches feedback as two triangles
    return 4;
}

// --- Pixels of a whole picture ---------------------------------------------------------------

// The index of the start at or below v, or -1.
long start_index(const std::vector<double>& starts, double v)
{
    return (long)(std::upper_bound(starts.begin(), starts.end(), v) - starts.begin()) - 1;
}

// Compares every pixel of the client area with the colour of the cell whose area holds the
// pixel's centre; cells from `drawn` on in walk order were not drawn and show the clear colour.
// Palette colours are exact; computed ones may round by a step when stored in 8 bits.
void expect_picture(size_t drawn = std::numeric_limits<size_t>::max())
{
    const viewer_state& v = view_state;
    const raster_walk w = expected_walk();
    ASSERT_FALSE(w.x_stalls || w.y_stalls);
    int width = 0, height = 0;
    offscreen_pixels(&width, &height);
    ASSERT_EQ(width, v.win_width);
    ASSERT_EQ(height, v.win_height);
    const double px_w = (v.xmax - v.xmin) / v.win_width, px_h = (v.ymax - v.ymin) / v.win_height;
    const int tolerance = v.colortyp == 1 ? 0 : 1;
    long mismatches = 0;
    for (int i = 0; i < width; ++i) {
        const long c = start_index(w.xs, v.xmin + (i + 0.5) * px_w);
        for (int j = 0; j < height; ++j) {
            const long r = start_index(w.ys, v.ymin + (j + 0.5) * px_h);
            ASSERT_GE(c, 0);
            ASSERT_GE(r, 0);
            rgb want{0, 0, 0};
            if ((size_t)c * w.ys.size() + (size_t)r < drawn) {
                const orbit o = reference_orbit(w.xs[c], w.ys[r], v.max_iter);
                const color3 k = scheme_color(v.colortyp, o.count, o.sum, v.max_iter);
                want = to_rgb8(k.r, k.g, k.b);
            }
            const rgb got = pixel_at(i, j);
            if (!near(got, want, tolerance) && mismatches++ < 5)
                ADD_FAILURE() << "pixel (" << i << ", " << j << "): " << got << ", want " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// A walk that never ended would hang the whole run; SIGALRM's default action ends the process
// instead, which the test runner reports as a failure.
struct watchdog {
    explicit watchdog(unsigned seconds) { alarm(seconds); }
    ~watchdog() { alarm(0); }
};

// The kit's Escape handler ends the process with code 0; inside a test that would pass for a
// success, so an exit while a test runs is turned into a failure.
const bool exit_guard = [] {
    testing::UnitTest::GetInstance();  // made first, so it is still there when the guard runs
    std::atexit([] {
        const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
        if (running) {
            std::fprintf(stderr, "%s.%s: the program ended during the test\n", running->test_suite_name(),
                         running->name());
            std::_Exit(1);
        }
    });
    return true;
}();

class renderer_test : public ::testing::Test {
protected:
    void SetUp() override { start_program(); }

    // The client area at a given size, through a resize as the user would make it.
    static void use_client_size(int width, int height)
    {
        offscreen_resize(width, height);
        offscreen_run();
        ASSERT_EQ(view_state.win_width, width);
        ASSERT_EQ(view_state.win_height, height);
    }
};

// Colour schemes read back as the current colour; rasters seen through pixels and feedback.
using fractal_colors = renderer_test;
using fractal_raster = renderer_test;

}  // namespace

// --- static_colors -----------------------------------------------------------------------------

TEST(fractal_palette, rows_are_the_static_colours_of_the_system_palette)
{
    const int n[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                          {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                          {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                          {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                          {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (int row = 0; row < 20; ++row)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(static_colors[row][k], (float)n[row][k] / 255.0f) << "row " << row;
}

// --- iterate_point -----------------------------------------------------------------------------

TEST(fractal_iterate_point, known_orbits)
{
    struct {
        double x, y;
        int max_iter;
        int count;
        double sum;
    } cases[] = {
        {0, 0, 40, 40, 0},       // never leaves 0
        {0, 0, 1, 1, 0},         // the first step is always taken
        {-2, 0, 1, 1, 4},        // first value 2: |z|^2 = 4 stops, though -2 is in the set
        {-2, 0, 40, 1, 4},
        {-2, 0, 256, 1, 4},
        {1, 0, 40, 1, 4},
        {2, 0, 40, 1, 36},       // |c| >= 2 still takes one step
        {2, 0, 1, 1, 36},        // the last allowed step escaping still counts the limit
        {3, 0, 40, 1, 144},
        {-1, 0, 40, 40, 20},     // squared magnitudes 0, 1, 0, 1, ...
        {-1, 0, 256, 256, 128},
        {0, 1, 40, 40, 60},      // i: 2, 1, 2, 1, ...
        {0, 0, 0, 0, 0},
        {-1, 0, 0, 0, 0},
        {2, 0, -1, 0, 0},
        {0, 0, -40, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "c = " << c.x << " + " << c.y << "i, max_iter " << c.max_iter);
        view_state.max_iter = c.max_iter;
        iter_count = 99;  // stale results must not survive
        iter_sum = 99.0;
        iterate_point(c.x, c.y);
        EXPECT_EQ(iter_count, c.count);
        EXPECT_EQ(iter_sum, c.sum);
    }
}

TEST(fractal_iterate_point, not_a_number_stops_after_the_first_step)
{
    view_state.max_iter = 40;
    iterate_point(std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_EQ(iter_count, 1);
    EXPECT_TRUE(std::isnan(iter_sum));
}

TEST(fractal_iterate_point, orbits_are_bit_exact_over_seeded_points)
{
    // Points over the whole picture and near the boundary, where counts and sums vary most.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> rx(-2.25, 0.75), ry(-1.5, 1.5);
    int escaped = 0, stayed = 0;
    for (int max_iter : {40, 256}) {
        view_state.max_iter = max_iter;
        for (int i = 0; i < 2000; ++i) {
            const double x = rx(random), y = ry(random);
            const orbit want = reference_orbit(x, y, max_iter);
            iterate_point(x, y);
            ASSERT_EQ(iter_count, want.count) << x << " + " << y << "i";
            ASSERT_EQ(iter_sum, want.sum) << x << " + " << y << "i";
            (want.count < max_iter ? escaped : stayed)++;
        }
    }
    // Both outcomes took part.
    EXPECT_GT(escaped, 1000);
    EXPECT_GT(stayed, 500);
}

// --- set_point_color ----------------------------------------------------------------------------

TEST_F(fractal_colors, scheme_1_takes_palette_row_count_mod_20)
{
    struct {
        int max_iter, count, row;
    } cases[] = {
        {40, 40, 0},     // never escaping with 40: black
        {256, 256, 16},  // never escaping with 256: blue
        {40, 1, 1},   {256, 1, 1},   {40, 19, 19}, {40, 20, 0},
        {40, 21, 1},  {256, 255, 15}, {256, 139, 19},
    };
    view_state.colortyp = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " of " << c.max_iter);
        glColor3d(0.25, 0.75, 0.5);
        view_state.max_iter = c.max_iter;
        iter_count = c.count;
        iter_sum = 1000.0;  // plays no part
        set_point_color();
        expect_current_color(palette_row(c.row));
    }
}

TEST_F(fractal_colors, scheme_2_greys_from_the_sum_over_the_limit)
{
    struct {
        int max_iter;
        double sum;
        double grey;
    } cases[] = {
        {40, 0.0, 0.0},        // c = 0: black
        {40, 20.0, 0.5},       // c = -1 with 40
        {40, 4.0, 0.1},        // c = -2 with 40
        {256, 4.0, 0.015625},  // c = -2 with 256
        {100, 1.0, 0.01},      // exactly 0.01 stays 0.01
        {40, 40.0, 1.0},       // exactly 1 stays 1
        {40, 41.0, 1.0},       // above 1: white
        {256, 1e6, 1.0},
    };
    view_state.colortyp = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sum " << c.sum << " over " << c.max_iter);
        view_state.max_iter = c.max_iter;
        iter_count = 1;
        iter_sum = c.sum;
        set_point_color();
        expect_current_color({c.grey, c.grey, c.grey});
    }
}

TEST_F(fractal_colors, scheme_2_scales_ratios_below_a_hundredth_by_99)
{
    struct {
        int max_iter;
        double sum;
        double near_grey;  // the value to the places the definition gives it
    } cases[] = {
        {200, 1.0, 0.495},        // ratio 0.005
        {256, 2.5, 0.966796875},  // ratio just below 0.01
        {40, 0.001, 0.0024750},
    };
    view_state.colortyp = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sum " << c.sum << " over " << c.max_iter);
        view_state.max_iter = c.max_iter;
        iter_count = 1;
        iter_sum = c.sum;
        set_point_color();
        const double g = 99.0 * (c.sum / c.max_iter);
        EXPECT_NEAR(g, c.near_grey, 1e-7);
        expect_current_color({g, g, g});
    }
}

TEST_F(fractal_colors, scheme_3_from_t_and_its_square_root)
{
    struct {
        int max_iter, count;
    } cases[] = {{40, 1}, {40, 10}, {40, 20}, {40, 39}, {256, 1}, {256, 128}, {256, 255}};
    view_state.colortyp = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " of " << c.max_iter);
        view_state.max_iter = c.max_iter;
        iter_count = c.count;
        iter_sum = 3.0;
        set_point_color();
        const double t = 1.0 - (double)c.count / c.max_iter;
        expect_current_color({1.0 - t * t, 1.0 - std::sqrt(t), std::sqrt(t)});
    }
    for (int max_iter : {40, 256}) {
        view_state.max_iter = max_iter;
        iter_count = max_iter;  // never escaped: t = 0
        set_point_color();
        expect_current_color({1.0, 1.0, 0.0});
    }
}

TEST_F(fractal_colors, scheme_4_bands_split_at_a_third_and_a_half_of_the_limit)
{
    struct {
        int max_iter;
        int first_band_end, second_band_end;  // counts 1..first, ..second, ..max_iter
    } cases[] = {{40, 13, 19}, {256, 85, 127}, {30, 9, 14}};  // 30: a count meeting a bound exactly
    view_state.colortyp = 4;
    for (const auto& c : cases) {
        view_state.max_iter = c.max_iter;
        for (int count = 1; count <= c.max_iter; ++count) {
            SCOPED_TRACE(testing::Message() << "count " << count << " of " << c.max_iter);
            iter_count = count;
            iter_sum = 7.0;
            set_point_color();
            const double t = 1.0 - (double)count / c.max_iter;
            const double u = std::sqrt(std::sqrt(t));
            if (count <= c.first_band_end)
                expect_current_color({t, 1.0 - u, t});
            else if (count <= c.second_band_end)
                expect_current_color({u, 1.0 - u, 1.0 - t});
            else
                expect_current_color({t, 1.0 - t, 1.0 - u});
        }
        iter_count = c.max_iter;  // never escaped
        set_point_color();
        expect_current_color({0.0, 1.0, 1.0});
    }
}

// --- draw_mandel: pictures ------------------------------------------------------------------

TEST_F(fractal_raster, key_3_draws_the_default_picture_cell_by_cell)
{
    press_char('3');
    ASSERT_EQ(view_state.current_action, draw_mandel);
    ASSERT_EQ(view_state.win_width, 300);
    ASSERT_EQ(view_state.win_height, 300 - offscreen_menu_bar_height());
    expect_picture();
}

TEST_F(fractal_raster, pictures_of_every_raster_and_scheme_match_the_iteration)
{
    struct {
        int raster, max_iter, colortyp;
    } cases[] = {{1, 256, 1}, {1, 40, 2}, {2, 40, 3}, {2, 256, 4}, {2, 256, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raster << " x " << c.raster << ", " << c.max_iter
                                        << " iterations, scheme " << c.colortyp);
        view_state.raster_x = view_state.raster_y = c.raster;
        view_state.max_iter = c.max_iter;
        view_state.colortyp = c.colortyp;
        press_char('3');
        expect_picture();
    }
}

// --- draw_mandel: the primitives of each raster ---------------------------------------------

TEST_F(fractal_raster, rasters_give_the_columns_and_rows_of_the_running_sums)
{
    // Over 300 x 300 and the default world window; counts as the running sums give them.
    struct {
        int raster, max_iter;
        size_t columns, rows;
        double last_column_px;
    } cases[] = {
        {2, 40, 150, 151, 298},   // the 151st row starts just below ymax, outside the viewport
        {1, 256, 301, 300, 300},  // the 301st column starts just below xmax
        {16, 256, 19, 19, 288},   // the last column reaches past the edge
    };
    use_client_size(300, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raster << " x " << c.raster);
        view_state.raster_x = view_state.raster_y = c.raster;
        view_state.max_iter = c.max_iter;
        const raster_walk w = expected_walk();
        ASSERT_FALSE(w.x_stalls || w.y_stalls);
        ASSERT_EQ(w.xs.size(), c.columns);
        ASSERT_EQ(w.ys.size(), c.rows);
        ASSERT_NEAR(to_pixel_x(w.xs.back()), c.last_column_px, 1e-9);

        const long polls = offscreen_escape_polls();
        const std::vector<fb_cell> cells = group_cells(capture_primitives(draw_mandel), prims_per_cell());
        EXPECT_EQ(cell_w, w.cell_w);
        EXPECT_EQ(cell_h, w.cell_h);
        EXPECT_EQ((size_t)(offscreen_escape_polls() - polls), c.columns * c.rows);  // one per cell
        expect_cells(cells, w, c.columns * c.rows);
    }
}

TEST_F(fractal_raster, coarse_cell_around_a_centre_that_never_escapes)
{
    // Every centre of this window lies in the main cardioid (|c| < 1/4).
    use_client_size(300, 300);
    view_state.xmin = view_state.ymin = -0.1;
    view_state.xmax = view_state.ymax = 0.1;
    view_state.raster_x = view_state.raster_y = 16;
    view_state.max_iter = 256;
    apply_projection();
    const std::vector<fb_cell> cells = group_cells(capture_primitives(draw_mandel), 4);
    ASSERT_EQ(cells.size(), 19u * 19u);
    const int outer[4] = {9, 4, 1, 0};  // 256 mod 19, 18, 17, 16
    for (const fb_cell& cell : cells) {
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(has_color(cell.prims[k].v[0], outer[k])) << "triangle " << k + 1;
            ASSERT_TRUE(has_color(cell.prims[k].v[1], outer[k])) << "triangle " << k + 1;
            ASSERT_TRUE(has_color(cell.prims[k].v[2], 16)) << "triangle " << k + 1;
        }
    }
}

TEST_F(fractal_raster, mixed_and_odd_rasters_give_palette_coarse_cells_in_every_scheme)
{
    struct {
        int raster_x, raster_y;
    } rasters[] = {{1, 2}, {2, 1}, {16, 16}, {3, 3}, {1, 16}};
    use_client_size(40, 40);
    view_state.max_iter = 256;
    for (const auto& r : rasters) {
        for (int scheme = 1; scheme <= 4; ++scheme) {
            SCOPED_TRACE(testing::Message() << r.raster_x << " x " << r.raster_y << ", scheme " << scheme);
            view_state.raster_x = r.raster_x;
            view_state.raster_y = r.raster_y;
            view_state.colortyp = scheme;
            const raster_walk w = expected_walk();
            const std::vector<fb_cell> cells = group_cells(capture_primitives(draw_mandel), 4);
            // Difference, division by the pixels, then multiplication by the raster: with a raster
            // of 3 over 40 pixels another order rounds differently.
            EXPECT_EQ(cell_w, w.cell_w);
            EXPECT_EQ(cell_h, w.cell_h);
            expect_cells(cells, w, w.cells());
        }
    }
}

// --- draw_mandel: empty windows and Escape --------------------------------------------------

TEST_F(fractal_raster, window_empty_or_inverted_along_x_draws_nothing_and_polls_nothing)
{
    const double below_one = std::nextafter(1.0, 0.0);
    struct {
        double xmin, xmax, ymin, ymax;
    } cases[] = {{1, 1, -2, 2}, {1, -3, -2, 2}, {1, below_one, -2, 2}, {1, -3, 2, -2}, {0, 0, 0, 0}};
    use_client_size(300, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.xmin << " to " << c.xmax << ", y " << c.ymin
                                        << " to " << c.ymax);
        view_state.xmin = c.xmin;
        view_state.xmax = c.xmax;
        view_state.ymin = c.ymin;
        view_state.ymax = c.ymax;
        cell_w = cell_h = 12345.0;
        const long polls = offscreen_escape_polls();
        EXPECT_TRUE(capture_primitives(draw_mandel).empty());
        EXPECT_EQ(offscreen_escape_polls(), polls);
        // The cell size is stored before the window is looked at.
        EXPECT_EQ(cell_w, ((c.xmax - c.xmin) / 300) * 2);
        EXPECT_EQ(cell_h, ((c.ymax - c.ymin) / 300) * 2);
    }
}

TEST_F(fractal_raster, window_empty_or_inverted_along_y_walks_columns_without_a_cell)
{
    struct {
        double ymin, ymax;
    } cases[] = {{2, -2}, {0.5, 0.5}, {2, std::nextafter(2.0, 0.0)}};
    watchdog guard(30);
    use_client_size(300, 300);
    for (int raster : {1, 2, 16}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << raster << " x " << raster << ", y " << c.ymin << " to " << c.ymax);
            view_state.raster_x = view_state.raster_y = raster;
            view_state.ymin = c.ymin;
            view_state.ymax = c.ymax;
            const long polls = offscreen_escape_polls();
            EXPECT_TRUE(capture_primitives(draw_mandel).empty());
            EXPECT_EQ(offscreen_escape_polls(), polls);
        }
    }
}

TEST_F(fractal_raster, escape_held_at_the_start_draws_nothing)
{
    offscreen_set_key(VK_ESCAPE, true);
    const long polls = offscreen_escape_polls();
    EXPECT_TRUE(capture_primitives(draw_mandel).empty());
    EXPECT_EQ(offscreen_escape_polls() - polls, 1);  // one poll, before the first cell

    // Through the display cycle: the frame is still swapped in, black.
    const long swaps = offscreen_swaps();
    press_char('3');
    EXPECT_EQ(offscreen_swaps(), swaps + 1);
    expect_picture(0);
}

TEST_F(fractal_raster, escape_after_n_polls_stops_after_exactly_n_cells)
{
    // 151 cells make one whole 2 x 2 column at 300 x 300.
    const long cases[] = {0, 1, 2, 150, 151, 152, 1000, 22649};
    use_client_size(300, 300);
    const raster_walk w = expected_walk();
    for (long n : cases) {
        SCOPED_TRACE(testing::Message() << "Escape after " << n << " polls");
        offscreen_set_key(VK_ESCAPE, false);
        offscreen_escape_after_polls(n);
        const long polls = offscreen_escape_polls();
        const std::vector<fb_cell> cells = group_cells(capture_primitives(draw_mandel), 2);
        // The key-down that came with it would end the program through the kit's handler.
        emul_discard_messages();
        EXPECT_EQ(offscreen_escape_polls() - polls, n + 1);
        expect_cells(cells, w, (size_t)n);
    }
}

TEST_F(fractal_raster, escape_during_a_frame_leaves_the_cells_drawn_so_far)
{
    // One repaint, served here without the key-down that Escape brings: that one would end the
    // program through the kit's handler once the loop ran again.
    select_mandel();
    offscreen_escape_after_polls(200);  // column 0 (138 cells) and part of column 1
    const long swaps = offscreen_swaps();
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    emul_discard_messages();
    SendMessageA(kit_get_hwnd(), WM_PAINT, 0, 0);
    emul_discard_messages();
    EXPECT_EQ(offscreen_swaps(), swaps + 1);
    expect_picture(200);
}

// --- draw_mandel: depths at the precision of doubles ----------------------------------------

TEST_F(fractal_raster, windows_below_the_spacing_of_doubles_end_after_a_bounded_walk)
{
    const double one_up = std::nextafter(1.0, 2.0);
    const double few_ulps = 1.0 + 3 * std::numeric_limits<double>::epsilon();
    struct {
        double xmin, xmax, ymin, ymax;
    } cases[] = {
        {1, one_up, -2, 2}, {1, few_ulps, -2, 2}, {-3, 1, 1, one_up}, {-3, 1, 1, few_ulps},
        {1, one_up, 1, one_up}, {1, few_ulps, 2, -2},
    };
    watchdog guard(60);
    use_client_size(300, 300);
    // The projection stays at the start-up window (-3 to 1 by -2 to 2): one of a few doubles
    // would overflow OpenGL's single precision and clip the cells away from the feedback.
    auto feedback_px = [](double v, double lo) { return (v - lo) / 4.0 * 300.0; };
    for (int raster : {1, 2, 16}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << raster << " x " << raster << ", x " << c.xmin << " to "
                                            << c.xmax << ", y " << c.ymin << " to " << c.ymax);
            view_state.raster_x = view_state.raster_y = raster;
            view_state.xmin = c.xmin;
            view_state.xmax = c.xmax;
            view_state.ymin = c.ymin;
            view_state.ymax = c.ymax;
            const long before = offscreen_escape_polls();
            const std::vector<fb_cell> cells = group_cells(capture_primitives(draw_mandel), prims_per_cell());
            const size_t polls = (size_t)(offscreen_escape_polls() - before);
            EXPECT_EQ(cells.size(), polls);
            // While the sums advance a walk needs at most 1.5 times the nominal count; a walk
            // that stalls may repeat its last cell, but not without end.
            const size_t nominal = (300 + raster - 1) / raster;
            EXPECT_LE(polls, (2 * nominal + 2) * (2 * nominal + 2));
            if (!(c.ymin < c.ymax)) {
                EXPECT_EQ(polls, 0u);
                continue;
            }
            ASSERT_GE(cells.size(), 1u);
            EXPECT_NEAR(cells[0].left, feedback_px(c.xmin, -3.0), px_tolerance);
            EXPECT_NEAR(cells[0].bottom, feedback_px(c.ymin, -2.0), px_tolerance);
            // An axis whose sum advances is walked in full: every row of the first column, or
            // every column once, in order.
            const raster_walk w = expected_walk();
            ASSERT_TRUE(w.x_stalls || w.y_stalls);
            if (!w.y_stalls) {
                ASSERT_GE(cells.size(), w.ys.size());
                for (size_t r = 0; r < w.ys.size(); ++r)
                    ASSERT_NEAR(cells[r].bottom, feedback_px(w.ys[r], -2.0), px_tolerance) << "row " << r;
            }
            if (!w.x_stalls) {
                std::vector<double> lefts;
                for (const fb_cell& cell : cells)
                    if (lefts.empty() || std::abs(cell.left - lefts.back()) > px_tolerance)
                        lefts.push_back(cell.left);
                ASSERT_EQ(lefts.size(), w.xs.size());
                for (size_t k = 0; k < lefts.size(); ++k)
                    ASSERT_NEAR(lefts[k], feedback_px(w.xs[k], -3.0), px_tolerance) << "column " << k;
            }
        }
    }
}

TEST_F(fractal_raster, deep_windows_whose_sums_still_advance_draw_every_cell)
{
    // Windows a few hundred doubles wide: a 1 x 1 cell of 0.6, 1 or 1.4 spacings moves the
    // running sum by one spacing, so a row of 300 pixels holds 180, 300 or 420 columns.
    const double ulp = std::numeric_limits<double>::epsilon();
    struct {
        int extent_ulps;
        size_t walked;
    } cases[] = {{180, 180}, {300, 300}, {420, 420}};
    watchdog guard(60);
    for (const auto& c : cases) {
        for (bool along_x : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.extent_ulps << " spacings along " << (along_x ? "x" : "y"));
            view_state = viewer_state{-3.0, 1.0, -2.0, 2.0, 300, 300, 1, 1, 1, 40, nullptr};
            use_client_size(along_x ? 300 : 4, along_x ? 4 : 300);
            (along_x ? view_state.xmin : view_state.ymin) = 1.0;
            (along_x ? view_state.xmax : view_state.ymax) = 1.0 + c.extent_ulps * ulp;
            const raster_walk w = expected_walk();
            ASSERT_FALSE(w.x_stalls || w.y_stalls);
            ASSERT_EQ((along_x ? w.xs : w.ys).size(), c.walked);
            const long before = offscreen_escape_polls();
            const std::vector<fb_primitive> prims = capture_primitives(draw_mandel);
            EXPECT_EQ((size_t)(offscreen_escape_polls() - before), w.cells());
            EXPECT_EQ(prims.size(), w.cells());
        }
    }
}
