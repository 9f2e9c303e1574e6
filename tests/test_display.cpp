// The display cycle, the projection, the kit's keys and repaint rules, and the end of the loop,
// on the offscreen backend through the real window-procedure chain.
#include "offscreen_fixture.h"

#include <cmath>
#include <string>

#include "fractal/mandel.h"
#include "navigation/navigation.h"

namespace {

// The orthographic mapping of the world window, column-major as OpenGL keeps it.
std::array<double, 16> ortho(double l, double r, double b, double t, double n, double f)
{
    return {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
            -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
}

void expect_modelview_is_world_projection()
{
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const auto expected = ortho(view_state.xmin, view_state.xmax, view_state.ymin, view_state.ymax,
                                -100, 100);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << "element " << i;  // Mesa keeps matrices in floats
}

// Colour of the 2 x 2 cell whose lower-left corner is (x, y), scheme 1 with 40 iterations.
rgb scheme_1_colour(double x, double y)
{
    iterate_point(x, y);
    const color3 c = palette_row(iter_count % 20);
    return to_rgb8(c.r, c.g, c.b);
}

}  // namespace

TEST(display_cycle, first_frame_is_black_and_nothing_is_current)
{
    start_program();
    EXPECT_EQ(view_state.current_action, nullptr);
    EXPECT_EQ(pixel_at(10, 10), (rgb{0, 0, 0}));
    EXPECT_EQ(pixel_at(150, 137), (rgb{0, 0, 0}));
    EXPECT_EQ(offscreen_swaps(), 1);
    // Uncovering and resizing repaint the clear colour only.
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    offscreen_resize(200, 100);
    offscreen_run();
    EXPECT_EQ(pixel_at(199, 99), (rgb{0, 0, 0}));
}

TEST(display_cycle, window_is_a_compatibility_context_on_llvmpipe_with_the_asked_for_buffers)
{
    // The pictures the tests expect are llvmpipe's, drawn with glBegin into 8-bit channels.
    start_program();
    const std::string renderer = (const char*)glGetString(GL_RENDERER);
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    ASSERT_GE(major * 10 + minor, 32) << glGetString(GL_VERSION);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << glGetString(GL_VERSION);
    const GLenum sizes[] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS,
                            GL_DEPTH_BITS, GL_STENCIL_BITS};
    const GLint expected[] = {8, 8, 8, 8, 16, 0};
    for (int i = 0; i < 6; ++i) {
        GLint bits = -1;
        glGetIntegerv(sizes[i], &bits);
        EXPECT_EQ(bits, expected[i]) << "buffer " << i;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(display_cycle, loop_start_projects_the_world_window_onto_the_client_area)
{
    start_program();
    EXPECT_EQ(view_state.win_width, 300);
    EXPECT_EQ(view_state.win_height, 300 - offscreen_menu_bar_height());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], view_state.win_width);
    EXPECT_EQ(viewport[3], view_state.win_height);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    expect_modelview_is_world_projection();
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projection[i], (i % 5 == 0) ? 1.0 : 0.0);
}

TEST(display_cycle, key_3_draws_the_default_picture_over_the_whole_client_area)
{
    start_program();
    offscreen_resize(300, 300);
    offscreen_run();
    press_char('3');
    EXPECT_EQ(view_state.current_action, draw_mandel);
    // Every cell's pixels against the colour of its corner; cells are 2 x 2 pixels.
    const double cw = ((1.0 - -3.0) / 300) * 2, ch = ((2.0 - -2.0) / 300) * 2;
    int mismatches = 0;
    double x = -3.0;
    for (int col = 0; col < 150; ++col, x += cw) {
        double y = -2.0;
        for (int row = 0; row < 150; ++row, y += ch) {
            const rgb expected = scheme_1_colour(x, y);
            if (pixel_at(2 * col, 2 * row) != expected || pixel_at(2 * col + 1, 2 * row + 1) != expected)
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(display_cycle, key_without_handler_changes_nothing_and_does_not_repaint)
{
    start_program();
    press_char('3');
    const long swaps = offscreen_swaps();
    press_char('x');
    press_key(VK_LEFT);    // a named key with no handler
    press_key('3');        // digits come from character input, not from key-down
    deliver(WM_SYSCHAR, '3');  // with Alt held a key belongs to the menu bar
    EXPECT_EQ(offscreen_swaps(), swaps);
    press_char('3');
    EXPECT_EQ(offscreen_swaps(), swaps + 1) << "the same action again draws again";
}

TEST(display_cycle, resize_stretches_the_same_world_window)
{
    start_program();
    press_char('3');
    offscreen_resize(600, 200);
    offscreen_run();
    EXPECT_EQ(view_state.win_width, 600);
    EXPECT_EQ(view_state.win_height, 200);
    EXPECT_EQ(view_state.xmin, -3.0);
    EXPECT_EQ(view_state.ymax, 2.0);
    const double cw = ((1.0 - -3.0) / 600) * 2, ch = ((2.0 - -2.0) / 200) * 2;
    for (auto [col, row] : {std::pair{0, 0}, {299, 99}, {150, 50}, {225, 40}, {10, 90}}) {
        double x = -3.0, y = -2.0;
        for (int i = 0; i < col; ++i)
            x += cw;
        for (int j = 0; j < row; ++j)
            y += ch;
        EXPECT_EQ(pixel_at(2 * col, 2 * row), scheme_1_colour(x, y)) << col << ", " << row;
    }
}

TEST(display_cycle, minimised_size_is_never_stored)
{
    start_program();
    offscreen_resize(400, 250);
    offscreen_run();
    offscreen_resize(0, 0);
    offscreen_run();
    EXPECT_EQ(view_state.win_width, 400);
    EXPECT_EQ(view_state.win_height, 250);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 400);
    EXPECT_EQ(viewport[3], 250);
    offscreen_resize(400, 250);
    offscreen_run();
    EXPECT_EQ(view_state.win_width, 400);
}

TEST(display_cycle, tilt_is_gone_after_a_resize)
{
    start_program();
    press_char('3');
    press_key(VK_UP);
    press_key(VK_UP);
    GLdouble tilted[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, tilted);
    const auto untilted = ortho(-3, 1, -2, 2, -100, 100);
    EXPECT_GT(std::fabs(tilted[5] - untilted[5]), 1e-3);
    offscreen_resize(310, 290);
    offscreen_run();
    expect_modelview_is_world_projection();
}

TEST(display_cycle, clicks_and_keys_waiting_in_the_queue_show_up_in_one_picture)
{
    start_program();
    press_char('3');
    const long swaps = offscreen_swaps();
    PostMessageA(kit_get_hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(150, 137));
    PostMessageA(kit_get_hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(150, 137));
    PostMessageA(kit_get_hwnd(), WM_CHAR, '3', 0);
    offscreen_run();
    EXPECT_EQ(offscreen_swaps(), swaps + 1);
    EXPECT_NEAR(view_state.xmax - view_state.xmin, 4.0 / 6.25, 1e-12);
}

// The renderer's worker threads do not survive a fork: a death test runs in a fresh process.
class display_exit : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(display_exit, escape_during_a_drawing_swaps_in_the_partial_picture_then_ends)
{
    start_program();
    const long swaps = offscreen_swaps();
    EXPECT_EXIT(
        {
            offscreen_escape_after_polls(1000);
            PostMessageA(kit_get_hwnd(), WM_CHAR, '3', 0);
            // Serve the key and its repaint, then let the Escape that went down reach the kit.
            kit_main_loop(display_frame);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // Here, without the kit's Escape: the picture stops after 1000 cells and is swapped in.
    offscreen_escape_after_polls(1000);
    offscreen_set_key(VK_ESCAPE, false);
    view_state.current_action = draw_mandel;
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    emul_discard_messages();
    SendMessageA(kit_get_hwnd(), WM_PAINT, 0, 0);
    EXPECT_EQ(offscreen_swaps(), swaps + 1);
    EXPECT_EQ(offscreen_escape_polls(), 1001);
    // The first column (151 cells) and more are drawn; the last column is still clear.
    EXPECT_NE(pixel_at(0, 0), (rgb{0, 0, 0}));
    EXPECT_EQ(pixel_at(299, 0), (rgb{0, 0, 0}));
}

TEST_F(display_exit, escape_key_ends_the_program_with_exit_code_0)
{
    start_program();
    EXPECT_EXIT(press_key(VK_ESCAPE), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            PostMessageA(kit_get_hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
            kit_main_loop(display_frame);
            std::exit(3);  // the loop must not return: Escape ends the process from inside it
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(display_cycle, close_box_ends_the_loop)
{
    start_program();
    PostMessageA(kit_get_hwnd(), WM_CLOSE, 0, 0);
    kit_main_loop(display_frame);
    EXPECT_FALSE(IsWindow(kit_get_hwnd()));
}
