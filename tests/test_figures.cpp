// The demonstration figures and their generator, seen through OpenGL's feedback mode and the
// colour buffer of the offscreen context.
#include "offscreen_fixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "fractal/mandel.h"

namespace {

// The generator's state as the process starts, before any test (or the fixture) touches it;
// the state is constant-initialised, so reading it here is well-defined.
const unsigned int state_at_process_start = random_state;

// The generator worked out here: 32-bit state times 214013 plus 2531011, bits 16 to 30 out.
struct reference_random {
    uint32_t state = 1;
    int next()
    {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFFu);
    }
};

const double lattice[7] = {-1.0, -0.62, -0.38, 0.0, 0.38, 0.62, 1.0};

struct vertex {
    double x, y, z;     // window coordinates as feedback reports them
    double r, g, b, a;  // colour
};

struct primitive {
    GLenum token;  // GL_POLYGON_TOKEN, GL_LINE_TOKEN or GL_LINE_RESET_TOKEN
    std::vector<vertex> v;
};

// Everything the repaint brought about hands to OpenGL, in feedback mode instead of drawn.
std::vector<primitive> capture(void (*input)(void))
{
    static GLfloat buffer[1 << 16];
    glFeedbackBuffer((GLsizei)(sizeof buffer / sizeof buffer[0]), GL_3D_COLOR, buffer);
    glRenderMode(GL_FEEDBACK);
    input();
    const GLint count = glRenderMode(GL_RENDER);
    EXPECT_GE(count, 0) << "feedback buffer overflowed";
    std::vector<primitive> out;
    auto read_vertex = [&](GLint& i) {
        vertex v;
        v.x = buffer[i++];
        v.y = buffer[i++];
        v.z = buffer[i++];
        v.r = buffer[i++];
        v.g = buffer[i++];
        v.b = buffer[i++];
        v.a = buffer[i++];
        return v;
    };
    for (GLint i = 0; i < count;) {
        const GLenum token = (GLenum)buffer[i++];
        primitive p = {token, {}};
        int vertices = 0;
        if (token == GL_POLYGON_TOKEN)
            vertices = (int)buffer[i++];
        else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
            vertices = 2;
        else if (token == GL_POINT_TOKEN)
            vertices = 1;
        else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        for (int k = 0; k < vertices; ++k)
            p.v.push_back(read_vertex(i));
        out.push_back(p);
    }
    return out;
}

typedef std::array<double, 16> mat4;

mat4 modelview()
{
    mat4 m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

// Where a world point lands: modelview m, the identity projection, the viewport; depth range 0..1.
std::array<double, 3> to_window(const mat4& m, double x, double y, double z)
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    double c[4];
    for (int row = 0; row < 4; ++row)
        c[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
    return {viewport[0] + (c[0] / c[3] + 1.0) * 0.5 * viewport[2],
            viewport[1] + (c[1] / c[3] + 1.0) * 0.5 * viewport[3], (c[2] / c[3] + 1.0) * 0.5};
}

// The default world window's projection, -3 to 1 by -2 to 2, near -100, far 100.
mat4 default_projection()
{
    mat4 m = {};
    m[0] = 2.0 / 4.0;
    m[5] = 2.0 / 4.0;
    m[10] = -2.0 / 200.0;
    m[12] = -(1.0 + -3.0) / 4.0;
    m[15] = 1.0;
    return m;
}

// A figure vertex: world position (x, y, z) before the figure's translation, and its colour.
struct figure_vertex {
    double x, y, z, r, g, b;
};

// Positions to a thousandth of a pixel, colours to a thousandth: OpenGL works in single precision.
void expect_vertex(const vertex& got, const mat4& m, const figure_vertex& want)
{
    const auto w = to_window(m, want.x - 1.0, want.y, want.z);
    EXPECT_NEAR(got.x, w[0], 1e-3) << "at (" << want.x << ", " << want.y << ", " << want.z << ")";
    EXPECT_NEAR(got.y, w[1], 1e-3) << "at (" << want.x << ", " << want.y << ", " << want.z << ")";
    EXPECT_NEAR(got.z, w[2], 1e-5) << "at (" << want.x << ", " << want.y << ", " << want.z << ")";
    EXPECT_NEAR(got.r, want.r, 1e-3);
    EXPECT_NEAR(got.g, want.g, 1e-3);
    EXPECT_NEAR(got.b, want.b, 1e-3);
    EXPECT_NEAR(got.a, 1.0, 1e-6);
}

// One picture of figure 2 from the generator's state: 18 vertices that make six triangles.
std::vector<figure_vertex> figure_2_picture(reference_random& random)
{
    std::vector<figure_vertex> vertices;
    for (int n = 0; n < 20; ++n) {
        const int i = random.next() / 4682;
        const int j = random.next() / 4682;
        const int k = random.next() / 4682;
        if (n < 18)
            vertices.push_back({lattice[i], lattice[j], lattice[k], std::fabs(lattice[i]), 0.4, 0.0});
    }
    return vertices;
}

void expect_figure_2(const std::vector<primitive>& got, const mat4& m,
                     const std::vector<figure_vertex>& want)
{
    ASSERT_EQ(got.size(), 6u) << "six triangles";
    for (size_t t = 0; t < 6; ++t) {
        SCOPED_TRACE(testing::Message() << "triangle " << t + 1);
        EXPECT_EQ(got[t].token, (GLenum)GL_POLYGON_TOKEN);
        ASSERT_EQ(got[t].v.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
            expect_vertex(got[t].v[k], m, want[t * 3 + k]);
    }
}

// The 200 segments of figure 1, from the centre to the curve at t = 0, step, 2 step, ...
std::vector<figure_vertex> figure_1_curve()
{
    std::vector<figure_vertex> points;
    const double step = 6.2831853 / 200;
    double t = 0.0;
    for (int k = 0; k < 200; ++k) {
        const double x = std::cos(5.0 * t);
        const double z = std::sin(3.0 * t);
        points.push_back({x, z * x, z, 1.0, 1.0, 0.3});
        t = t + step;
    }
    return points;
}

void expect_figure_1(const std::vector<primitive>& got, const mat4& m)
{
    const std::vector<figure_vertex> curve = figure_1_curve();
    ASSERT_EQ(got.size(), 200u) << "200 segments";
    for (size_t s = 0; s < got.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "segment " << s);
        EXPECT_TRUE(got[s].token == GL_LINE_TOKEN || got[s].token == GL_LINE_RESET_TOKEN);
        ASSERT_EQ(got[s].v.size(), 2u);
        expect_vertex(got[s].v[0], m, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
        expect_vertex(got[s].v[1], m, curve[s]);
    }
}

void repaint()
{
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    offscreen_run();
}

void press_1() { press_char('1'); }
void press_2() { press_char('2'); }

rgb clear_colour_pixel()
{
    // The bottom-left corner lies outside both figures' box (x -2 to 0, y -1 to 1).
    return pixel_at(2, 2);
}

const rgb black = {0, 0, 0};
const rgb dark_blue = to_rgb8(0.0, 0.0, 0.5);
const rgb brown = to_rgb8(0.6, 0.3, 0.2);

std::array<float, 4> clear_value()
{
    std::array<float, 4> c;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, c.data());
    return c;
}

}  // namespace

// --- The generator -------------------------------------------------------------------------

TEST(figures_random, starts_at_one_and_yields_41_18467_6334)
{
    EXPECT_EQ(state_at_process_start, 1u);
    start_program();
    EXPECT_EQ(random_state, 1u);
    EXPECT_EQ(next_random(), 41);
    EXPECT_EQ(next_random(), 18467);
    EXPECT_EQ(next_random(), 6334);
    reference_random reference;
    for (int i = 0; i < 3; ++i)
        reference.next();
    EXPECT_EQ(random_state, reference.state);
    // Further on, still the same sequence and never beyond 15 bits.
    for (int i = 0; i < 10000; ++i) {
        const int got = next_random();
        ASSERT_EQ(got, reference.next()) << "value " << i + 4;
        ASSERT_LE(got, 32767);
    }
}

TEST(figures_random, each_picture_of_figure_2_takes_exactly_60_values)
{
    reset_program_state();
    for (int i = 0; i < 60; ++i)
        next_random();
    const unsigned int after_60 = random_state;
    for (int i = 0; i < 60; ++i)
        next_random();
    const unsigned int after_120 = random_state;

    start_program();
    press_char('2');
    EXPECT_EQ(random_state, after_60);
    repaint();
    EXPECT_EQ(random_state, after_120);
    // Other actions leave the generator alone.
    press_char('1');
    press_char('3');
    EXPECT_EQ(random_state, after_120);
}

// --- Figure 2 ------------------------------------------------------------------------------

TEST(figures_figure_2, first_picture_starts_with_the_stated_vertices)
{
    start_program();
    const mat4 m = modelview();
    const auto got = capture(press_2);
    ASSERT_GE(got.size(), 1u);
    ASSERT_EQ(got[0].v.size(), 3u);
    expect_vertex(got[0].v[0], m, {-1.0, 0.0, -0.62, 1.0, 0.4, 0.0});
    expect_vertex(got[0].v[1], m, {0.62, 0.38, 0.0, 0.62, 0.4, 0.0});
    expect_vertex(got[0].v[2], m, {-0.38, 1.0, 0.62, 0.38, 0.4, 0.0});

    reference_random random;
    expect_figure_2(got, m, figure_2_picture(random));
}

TEST(figures_figure_2, pressing_2_again_draws_new_triangles)
{
    start_program();
    const mat4 m = modelview();
    reference_random random;
    const auto first = capture(press_2);
    expect_figure_2(first, m, figure_2_picture(random));
    const auto second = capture(press_2);
    expect_figure_2(second, m, figure_2_picture(random));
    ASSERT_EQ(first.size(), second.size());
    bool differs = false;
    for (size_t t = 0; t < first.size(); ++t)
        for (size_t k = 0; k < 3; ++k)
            differs = differs || first[t].v[k].x != second[t].v[k].x ||
                      first[t].v[k].y != second[t].v[k].y || first[t].v[k].z != second[t].v[k].z;
    EXPECT_TRUE(differs);
}

// --- Figure 1 ------------------------------------------------------------------------------

TEST(figures_figure_1, star_of_200_segments_from_the_centre)
{
    start_program();
    const mat4 m = modelview();
    expect_figure_1(capture(press_1), m);

    // The first segment runs from the centre (-1, 0, 0) to the world origin: stated positions.
    const auto got = capture(press_1);
    ASSERT_FALSE(got.empty());
    const auto centre = to_window(default_projection(), -1.0, 0.0, 0.0);
    const auto origin = to_window(default_projection(), 0.0, 0.0, 0.0);
    EXPECT_NEAR(got[0].v[0].x, centre[0], 1e-3);
    EXPECT_NEAR(got[0].v[0].y, centre[1], 1e-3);
    EXPECT_NEAR(got[0].v[1].x, origin[0], 1e-3);
    EXPECT_NEAR(got[0].v[1].y, origin[1], 1e-3);
    EXPECT_NEAR(got[0].v[1].z, 0.5, 1e-6);
}

TEST(figures_figure_1, pressing_1_again_draws_the_same_star)
{
    start_program();
    press_char('1');
    press_char('1');
    int w = 0, h = 0;
    const unsigned char* p = offscreen_pixels(&w, &h);
    const std::vector<unsigned char> before(p, p + (size_t)w * h * 4);
    const auto first = capture(press_1);
    const auto second = capture(press_1);
    ASSERT_EQ(first.size(), second.size());
    for (size_t s = 0; s < first.size(); ++s)
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(first[s].v[k].x, second[s].v[k].x);
            EXPECT_EQ(first[s].v[k].y, second[s].v[k].y);
            EXPECT_EQ(first[s].v[k].z, second[s].v[k].z);
        }
    press_char('1');
    p = offscreen_pixels(&w, &h);
    EXPECT_TRUE(std::vector<unsigned char>(p, p + (size_t)w * h * 4) == before);
    // The star is there: not every pixel shows the background.
    int lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            lit += pixel_at(x, y) == dark_blue ? 0 : 1;
    EXPECT_GT(lit, 500);
}

// --- The matrix, the tilt and the zoom -----------------------------------------------------

TEST(figures_matrix, draw_through_the_current_matrix_and_leave_it_as_it_was)
{
    struct setup_case {
        const char* name;
        void (*setup)(void);
    };
    const setup_case cases[] = {
        {"untilted", [] {}},
        {"tilted by Up three times", [] { for (int i = 0; i < 3; ++i) press_key(VK_UP); }},
        {"tilted by Down seven times", [] { for (int i = 0; i < 7; ++i) press_key(VK_DOWN); }},
        // Zooming in would push the figures past the window's edges, where clipping alters them.
        {"zoomed out", [] { right_click(150, 137); }},
        {"zoomed out off centre, then tilted", [] { right_click(200, 30); press_key(VK_DOWN); }},
    };
    for (const setup_case& c : cases) {
        SCOPED_TRACE(c.name);
        start_program();
        c.setup();
        const mat4 before = modelview();
        expect_figure_1(capture(press_1), before);
        EXPECT_TRUE(modelview() == before) << "figure 1 changed the matrix";
        reference_random random;
        expect_figure_2(capture(press_2), before, figure_2_picture(random));
        EXPECT_TRUE(modelview() == before) << "figure 2 changed the matrix";
    }
}

// --- Clear colours -------------------------------------------------------------------------

TEST(figures_clear_colour, shows_from_the_repaint_after_the_figure_that_set_it)
{
    start_program();
    EXPECT_EQ(clear_colour_pixel(), black);

    press_char('1');
    EXPECT_EQ(clear_colour_pixel(), black) << "first picture of figure 1";
    repaint();
    EXPECT_TRUE(near(clear_colour_pixel(), dark_blue)) << clear_colour_pixel();
    repaint();
    EXPECT_TRUE(near(clear_colour_pixel(), dark_blue)) << clear_colour_pixel();

    press_char('2');
    EXPECT_TRUE(near(clear_colour_pixel(), dark_blue)) << "first picture of figure 2 "
                                                       << clear_colour_pixel();
    repaint();
    EXPECT_TRUE(near(clear_colour_pixel(), brown)) << clear_colour_pixel();
    EXPECT_EQ(clear_value(), (std::array<float, 4>{0.6f, 0.3f, 0.2f, 1.0f}));

    press_char('1');
    EXPECT_TRUE(near(clear_colour_pixel(), brown)) << "first picture of figure 1 after 2 "
                                                   << clear_colour_pixel();
    EXPECT_EQ(clear_value(), (std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f}));
    repaint();
    EXPECT_TRUE(near(clear_colour_pixel(), dark_blue)) << clear_colour_pixel();
}

TEST(figures_clear_colour, mandelbrot_pictures_after_figure_2_are_cleared_in_brown)
{
    start_program();
    press_char('2');
    press_char('3');
    EXPECT_EQ(clear_value(), (std::array<float, 4>{0.6f, 0.3f, 0.2f, 1.0f}));

    // The raster covers the whole viewport; Escape held from the 100th cell on leaves most of
    // it to the clear colour, the way an abandoned picture shows.
    for (int picture = 0; picture < 2; ++picture) {
        SCOPED_TRACE(testing::Message() << "Mandelbrot picture " << picture + 1);
        offscreen_escape_after_polls(100);
        repaint();
        offscreen_set_key(VK_ESCAPE, false);
        offscreen_escape_after_polls(-1);
        for (const auto& p : {std::pair<int, int>{150, 137}, {299, 274}, {200, 10}})
            EXPECT_TRUE(near(pixel_at(p.first, p.second), brown))
                << p.first << ", " << p.second << ": " << pixel_at(p.first, p.second);
    }

    // A whole picture covers every pixel: its top row is the last one, partly outside.
    repaint();
    iterate_point(-3.0, -2.0);
    const color3 corner = palette_row(iter_count % 20);
    EXPECT_EQ(pixel_at(0, 0), to_rgb8(corner.r, corner.g, corner.b));
    EXPECT_FALSE(near(pixel_at(150, 274), brown)) << pixel_at(150, 274);
}
