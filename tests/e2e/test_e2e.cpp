// The real fraktale under a private X server, driven by real X input through xdotool; every
// picture is compared with one worked out here.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "expected_pictures.h"
#include "x_session.h"

namespace {
using clock_type = std::chrono::steady_clock;

using namespace exercise;

// Guards only: each wait ends when its window, property or picture is there.
constexpr milliseconds start_timeout = event_guard;
constexpr milliseconds picture_timeout = event_guard;
// Rasterisation may round a colour by a step or two.
constexpr int tolerance = 3;

long long elapsed_ms(clock_type::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(clock_type::now() - since).count();
}

bool all_pixels(const picture& p, rgb8 colour)
{
    return !p.empty() && std::all_of(p.pixels.begin(), p.pixels.end(),
                                     [&](const rgb8& c) { return near(c, colour, tolerance); });
}

// One run of the program: started before each test, its window found, ended after it.
class fraktale_test : public ::testing::Test {
protected:
    child_process program;
    x_window top = no_window;
    x_window client = no_window;

    void SetUp() override
    {
        // The previous run's windows must not be taken for this one's.
        ASSERT_TRUE(wait_gone(event_guard)) << "a window of an earlier run is still there";
        program = start_process({FRAKTALE_BINARY}, "fraktale");
        ASSERT_GT(program.pid, 0);
        top = wait_for_top_level(title_utf8, start_timeout);
        ASSERT_NE(top, no_window) << "no window titled " << title_utf8 << "; stderr: "
                                  << read_text_file(program.err_path);
        // The OpenGL child is the client area; the menu bar is drawn in the frame itself.
        const auto deadline = clock_type::now() + start_timeout;
        while (client == no_window && clock_type::now() < deadline) {
            for (x_window w : child_windows(top))
                if (is_viewable(w))
                    client = w;
            if (client == no_window)
                sleep_for(milliseconds(20));
        }
        ASSERT_NE(client, no_window) << "the window has no viewable child window";
        // The menu bar is attached after the window is shown; expected pictures need the
        // client's final size. (Whether it is right is the geometry test's business.)
        while (window_geometry(client).y == window_geometry(top).y &&
               clock_type::now() < deadline)
            sleep_for(milliseconds(10));
    }

    void TearDown() override
    {
        if (program.pid > 0) {
            kill_process(program);
            if (HasFailure())
                std::cerr << "fraktale's stderr: " << read_text_file(program.err_path) << "\n";
        }
    }

    static bool wait_gone(milliseconds timeout)
    {
        const auto deadline = clock_type::now() + timeout;
        while (wait_for_top_level(title_utf8, milliseconds(0)) != no_window) {
            if (clock_type::now() >= deadline)
                return false;
            sleep_for(milliseconds(20));
        }
        return true;
    }

    geometry client_geometry() const { return window_geometry(client); }

    // Until the program has served every key and click sent so far, and drawn what they asked.
    void settle() { EXPECT_TRUE(wait_until_idle(program.pid)) << "the program never went idle"; }

    // Without a window manager keys go to the window under the pointer.
    void point_at_client(int x = 150, int y = 150)
    {
        const geometry g = client_geometry();
        xdo({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)});
    }

    void press(const std::vector<std::string>& keys)
    {
        point_at_client();
        std::vector<std::string> args = {"key"};
        args.insert(args.end(), keys.begin(), keys.end());
        xdo(args);
    }

    // button 1 left, 3 right; (x, y) in client pixels.
    void click(int button, int x, int y)
    {
        point_at_client(x, y);
        xdo({"click", std::to_string(button)});
    }

    // Opens a pop-up with its Alt mnemonic and chooses an item with its letter.
    bool choose(const std::string& alt_key, const std::string& item_key)
    {
        point_at_client();
        const std::vector<x_window> before = viewable_top_levels();
        if (!xdo({"key", alt_key}))
            return false;
        const x_window popup = wait_for_new_top_level(before, event_guard);
        if (popup == no_window) {
            ADD_FAILURE() << alt_key << " opened no pop-up menu";
            return false;
        }
        if (!xdo({"key", item_key}))
            return false;
        if (!wait_until_not_viewable(popup, event_guard)) {
            ADD_FAILURE() << "the pop-up of " << alt_key << " stayed open after " << item_key;
            return false;
        }
        return true;
    }

    // Waits until the client shows the samples; reports the misses if it never does.
    bool shows(const std::vector<sample>& expected, const std::string& what,
               milliseconds timeout = picture_timeout)
    {
        auto matches = [&](const picture& p) {
            return compare(p, expected, tolerance).mismatches == 0;
        };
        picture last;
        const bool ok = wait_for_picture(client, matches, timeout, &last);
        if (!ok) {
            const comparison c = compare(last, expected, tolerance);
            ADD_FAILURE() << what << ": " << c.mismatches << " of " << expected.size()
                          << " samples differ in the " << last.width << "x" << last.height
                          << " client;" << c.report;
        }
        return ok;
    }

    bool shows_mandel(const mandel_settings& settings, const std::string& what,
                      double tilt_degrees = 0.0)
    {
        const geometry g = client_geometry();
        const geometry shown = visible_part(client);
        return shows(mandel_samples(settings, g.width, g.height, tilt_degrees, black, shown.width,
                                    shown.height),
                     what);
    }

    bool shows_only(rgb8 colour, const std::string& what)
    {
        auto only_colour = [&](const picture& p) { return all_pixels(p, colour); };
        picture last;
        const bool ok = wait_for_picture(client, only_colour, picture_timeout, &last);
        if (!ok)
            ADD_FAILURE() << what << ": the client is not all " << colour;
        return ok;
    }

    bool resize_client(int width, int height)
    {
        const geometry frame = window_geometry(top);
        const geometry inner = client_geometry();
        const int bar = frame.height - inner.height;
        if (!xdo({"windowsize", std::to_string(top), std::to_string(width),
                  std::to_string(height + bar)}))
            return false;
        const auto deadline = clock_type::now() + picture_timeout;
        while (clock_type::now() < deadline) {
            const geometry g = client_geometry();
            if (g.width == width && g.height == height)
                return true;
            sleep_for(milliseconds(20));
        }
        ADD_FAILURE() << "the client did not become " << width << "x" << height;
        return false;
    }
};

// Suites by subject; ctest picks them by the e2e in their names.
using e2e_start_up = fraktale_test;
using e2e_keys = fraktale_test;
using e2e_ending = fraktale_test;
using e2e_figures = fraktale_test;
using e2e_menus = fraktale_test;

// --- Start-up ---------------------------------------------------------------------------------

TEST_F(e2e_start_up, title_is_utf8_in_net_wm_name)
{
    EXPECT_EQ(window_name(top), title_utf8);
}

TEST_F(e2e_start_up, title_is_latin_1_in_wm_name_and_wm_icon_name)
{
    // The legacy properties are STRING, Latin-1: one byte 0xF6 for the o with diaeresis.
    EXPECT_EQ(string_property(top, "WM_NAME"), title_latin_1);
    EXPECT_EQ(string_property(top, "WM_ICON_NAME"), title_latin_1);
}

TEST_F(e2e_start_up, window_at_200_200_with_a_300_wide_client_below_the_bar)
{
    const geometry frame = window_geometry(top);
    EXPECT_EQ(frame.x, start_x);
    EXPECT_EQ(frame.y, start_y);
    EXPECT_EQ(frame.width, start_width);
    EXPECT_EQ(frame.height, start_height);
    const geometry inner = client_geometry();
    EXPECT_EQ(inner.width, start_width);
    EXPECT_EQ(inner.height, start_height - menu_bar_height);
    // The bar takes its height from the top of the 300 pixels asked for.
    EXPECT_EQ(inner.x, frame.x);
    EXPECT_EQ(inner.y - frame.y + inner.height, start_height);
}

TEST_F(e2e_start_up, first_frame_is_black_and_stays_black_across_a_resize)
{
    shows_only(black, "before any input");
    ASSERT_TRUE(resize_client(400, 250));
    settle();
    shows_only(black, "after a resize");
}

TEST_F(e2e_start_up, icon_is_offered_in_every_size_as_net_wm_icon)
{
    // Width, height, then width x height ARGB values, for each size in turn. Start-up sets it
    // once the window is shown, a moment after the title: wait for it.
    std::vector<long> icon = cardinal_property(top, "_NET_WM_ICON");
    const auto deadline = clock_type::now() + event_guard;
    while (icon.empty() && clock_type::now() < deadline) {
        sleep_for(milliseconds(20));
        icon = cardinal_property(top, "_NET_WM_ICON");
    }
    ASSERT_GE(icon.size(), 2u) << "no _NET_WM_ICON";
    std::vector<long> sizes;
    for (size_t at = 0; at + 2 <= icon.size();) {
        const long w = icon[at], h = icon[at + 1];
        ASSERT_EQ(w, h) << "a picture of " << w << " x " << h;
        ASSERT_GT(w, 0);
        ASSERT_LE(at + 2 + (size_t)(w * h), icon.size()) << "the " << w << " x " << h << " picture is cut short";
        sizes.push_back(w);
        const long opaque = std::count_if(icon.begin() + at + 2, icon.begin() + at + 2 + w * h,
                                          [](long argb) { return ((argb >> 24) & 0xff) == 0xff; });
        // The star covers a quarter of its square; at 16 pixels its edge leaves less fully opaque.
        EXPECT_GT(opaque, w * h / 8) << w << " x " << h;
        EXPECT_LT(opaque, w * h * 3 / 10) << w << " x " << h;
        at += 2 + (size_t)(w * h);
    }
    EXPECT_EQ(sizes,
              std::vector<long>(std::begin(icon_sizes_offered), std::end(icon_sizes_offered)));
}

// --- Keys and resizing ------------------------------------------------------------------------

TEST_F(e2e_keys, key_3_draws_the_default_picture)
{
    press({"3"});
    shows_mandel(default_mandel, "'3'");
}

TEST_F(e2e_keys, unhandled_key_changes_nothing_and_a_resize_stretches_the_world_window)
{
    press({"3"});
    ASSERT_TRUE(shows_mandel(default_mandel, "'3'"));
    press({"x"});
    settle();
    shows_mandel(default_mandel, "'x' after '3'");

    ASSERT_TRUE(resize_client(600, 200));
    shows_mandel(default_mandel, "at 600 x 200");
}

TEST_F(e2e_keys, unhandled_key_causes_no_repaint)
{
    // Every repaint of figure 2 draws new triangles, so a repaint for 'x' would show.
    const geometry g = client_geometry();
    press({"2"});
    ASSERT_TRUE(shows(figure_2_samples(0, g.width, g.height, black), "first figure 2"));
    press({"x"});
    press({"2"});
    shows(figure_2_samples(1, g.width, g.height, figure_2_background),
          "figure 2 after 'x' and '2' (a third picture means 'x' repainted)");
}

// --- Ending -----------------------------------------------------------------------------------

struct ending_case {
    const char* name;
    bool close_box;  // otherwise the keys
    std::vector<std::string> keys;  // xdotool key arguments, typed 150 ms apart
};

// Names the case in test listings instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const ending_case& c)
{
    return os << c.name;
}

class ending_test : public fraktale_test, public ::testing::WithParamInterface<ending_case> {};

TEST_P(ending_test, ends_with_exit_code_0)
{
    press({"3"});
    ASSERT_TRUE(shows_mandel(default_mandel, "'3'"));
    if (GetParam().close_box) {
        send_delete_window(top);
    } else {
        std::vector<std::string> keys = {"--delay", "150"};
        keys.insert(keys.end(), GetParam().keys.begin(), GetParam().keys.end());
        press(keys);
    }
    EXPECT_EQ(wait_exit(program, event_guard), 0);
}

INSTANTIATE_TEST_SUITE_P(
    e2e, ending_test,
    ::testing::Values(ending_case{"escape", false, {"Escape"}},
                      ending_case{"close_box", true, {}},
                      // without a window manager too, as on Windows
                      ending_case{"alt_f4", false, {"alt+F4"}},
                      ending_case{"system_menu_close", false, {"alt+space", "c"}},
                      // Left from the first title is the system menu; Up from its first item
                      // wraps to Close, its last
                      ending_case{"system_menu_close_from_the_round", false,
                                  {"alt+1", "Left", "Up", "Return"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(e2e_ending, escape_abandons_a_long_picture_and_exits_0)
{
    // A client bigger than the screen and the fine raster over a region wholly inside the set:
    // each of its 2.9 million cells takes 256 steps.
    ASSERT_TRUE(xdo({"windowmove", std::to_string(top), "0", "0"}));
    ASSERT_TRUE(resize_client(2000, 1450));
    press({"3"});
    const geometry g = client_geometry();
    // Three zooms on -1 + 0i, the centre of the period-2 bulb, which stays at the client's
    // centre, still on the screen.
    const int x = g.width / 2, y = g.height / 2;
    world_window inside = default_world;
    for (int i = 0; i < 3; ++i) {
        click(1, x, y);
        inside = zoom_in(inside, x, y, g.width, g.height);
    }
    ASSERT_TRUE(shows_mandel(in_world(default_mandel, inside), "three zooms into the bulb"));

    // How much of the program's CPU time one whole fine picture takes here: on a busy machine,
    // or one with many cores for the rasteriser, that measures the way into the next one where
    // the time until it shows cannot.
    const geometry shown = visible_part(client);
    const mandel_settings fine_inside = in_world(picture_of(raster_fine_action), inside);
    const std::vector<sample> fine = mandel_samples(fine_inside, g.width, g.height, 0.0,
                                                    black, shown.width, shown.height);
    settle();
    long long cpu = cpu_ms(program.pid);
    ASSERT_TRUE(choose("alt+f", "l"));
    ASSERT_TRUE(shows(fine, "the fine raster", 3 * event_guard));
    settle();
    const long long whole_cpu_ms = cpu_ms(program.pid) - cpu;

    // Another whole picture: '3' keeps the fine raster. A quarter of the way in the program is
    // stopped and Escape goes down meanwhile, so that three quarters are surely still to come
    // when it goes on, however fast the machine draws.
    cpu = cpu_ms(program.pid);
    press({"3"});
    ASSERT_TRUE(wait_for_cpu(program.pid, cpu, milliseconds(whole_cpu_ms / 4), 3 * event_guard))
        << "the picture did not get a quarter of the way";
    ASSERT_EQ(kill(program.pid, SIGSTOP), 0);
    const long long done_ms = cpu_ms(program.pid) - cpu;
    const long long cpu_at_stop = cpu_ms(program.pid);
    point_at_client();
    xdo({"keydown", "Escape"});
    ASSERT_EQ(kill(program.pid, SIGCONT), 0);
    const int code = wait_exit(program, event_guard);
    xdo({"keyup", "Escape"});
    RecordProperty("whole_picture_cpu_ms", (int)whole_cpu_ms);
    RecordProperty("cpu_ms_at_escape", (int)done_ms);
    ASSERT_LT(done_ms, whole_cpu_ms * 3 / 4) << "the picture was nearly done before Escape";
    EXPECT_EQ(code, 0);
    // The rest of the picture would have taken at least half of the whole one's CPU time; what
    // the program used between going on and its end is a sliver. CPU time, which a busy machine
    // does not stretch.
    ASSERT_GE(cpu_at_stop, 0);
    ASSERT_GE(program.cpu_seconds, 0.0);
    const double after_ms = program.cpu_seconds * 1000.0 - (double)cpu_at_stop;
    std::printf("a whole picture: %lld ms of CPU time; stopped after %lld; after Escape %.0f\n",
                whole_cpu_ms, done_ms, after_ms);
    EXPECT_LT(after_ms, whole_cpu_ms / 2.0)
        << "a whole picture takes " << whole_cpu_ms << " ms of CPU time";
}

TEST(e2e_no_display, exits_1_at_once_with_a_message)
{
    const auto started = clock_type::now();
    child_process program =
        start_process({FRAKTALE_BINARY}, "no-display", {"DISPLAY=" + unused_display_name()});
    double busy = -1;
    const int code = wait_exit_busy(program, milliseconds(5000), &busy);
    const long long ms = elapsed_ms(started);
    if (code < 0)
        kill_process(program);
    EXPECT_EQ(code, 1);
    // Not counting the time it ran or waited for a CPU, which a busy machine stretches.
    EXPECT_LT(ms - (busy < 0 ? 0 : (long long)(busy * 1000)), 2000) << ms << " ms in all";
    EXPECT_NE(read_text_file(program.err_path).find("fraktale: cannot open the X display"),
              std::string::npos)
        << "stderr: " << read_text_file(program.err_path);
}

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

// --- Figures ----------------------------------------------------------------------------------

bool pale_yellow_shade(const rgb8& c)
{
    // Lines fade from black to (1, 1, 0.3): red and green alike, blue 0.3 of them.
    return std::abs(c.r - c.g) <= 6 && std::abs(c.b - 0.3 * c.r) <= 6;
}

TEST_F(e2e_figures, figure_1_is_a_pale_yellow_star_on_black_then_on_dark_blue)
{
    const geometry g = client_geometry();
    const std::vector<pixel_point> ends = figure_1_outer_ends(g.width, g.height);
    ASSERT_EQ(ends.size(), 200u);
    // Lines near the centre cross the short lines' ends there; the long ones' ends stay clear.
    std::vector<pixel_point> far_ends;
    for (const pixel_point& e : ends)
        if (std::hypot(e.x - g.width / 2.0, e.y - g.height / 2.0) >= 50.0)
            far_ends.push_back(e);
    ASSERT_GE(far_ends.size(), 100u);
    auto bright_ends = [&](const picture& p) {
        int count = 0;
        for (const pixel_point& e : far_ends) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int x = (int)std::floor(e.x) + dx, y = (int)std::floor(e.y) + dy;
                    if (x >= 0 && y >= 0 && x < p.width && y < p.height) {
                        const rgb8 c = p.at(x, y);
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
    ASSERT_TRUE(wait_for_picture(
        client, [](const picture& p) { return near(p.at(2, 2), figure_1_background, tolerance); },
        picture_timeout, &second))
        << "the next repaint is not cleared in dark blue";
    // The same star again: every line pixel as before, dark blue where it was black.
    int differ = 0;
    for (size_t i = 0; i < first.pixels.size(); ++i) {
        const rgb8 a = first.pixels[i], b = second.pixels[i];
        const bool background = near(b, figure_1_background, tolerance) && a == black;
        differ += !(background || a == b);
    }
    EXPECT_EQ(differ, 0) << "the second star differs from the first";
}

TEST_F(e2e_figures, figure_2_draws_new_triangles_at_every_repaint)
{
    const geometry g = client_geometry();
    ASSERT_GE(figure_2_triangle_samples(0, g.width, g.height).size(), 2u);
    ASSERT_GE(figure_2_triangle_samples(1, g.width, g.height).size(), 2u);
    // Figure 1 first, and drawn before '2', so that it has set its dark blue.
    press({"1"});
    auto star_drawn = [](const picture& p) { return !all_pixels(p, black); };
    ASSERT_TRUE(wait_for_picture(client, star_drawn, picture_timeout, nullptr));
    press({"2"});
    ASSERT_TRUE(shows(figure_2_samples(0, g.width, g.height, figure_1_background),
                      "figure 2 after figure 1 (on dark blue)"));
    press({"2"});
    ASSERT_TRUE(shows(figure_2_samples(1, g.width, g.height, figure_2_background),
                      "figure 2 again (on brown)"));
    const comparison old = compare(grab(client), figure_2_triangle_samples(0, g.width, g.height),
                                   tolerance);
    EXPECT_GT(old.mismatches, 0) << "the second picture shows the first one's triangles";
}

// --- Menus ------------------------------------------------------------------------------------

struct menu_picture_case {
    const char* name;
    const char* alt_key;
    const char* item_key;
    mandel_settings settings;
};

// Names the case in test listings instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const menu_picture_case& c)
{
    return os << c.name;
}

class menu_picture_test : public fraktale_test,
                          public ::testing::WithParamInterface<menu_picture_case> {};

TEST_P(menu_picture_test, item_draws_its_picture)
{
    ASSERT_TRUE(choose(GetParam().alt_key, GetParam().item_key));
    shows_mandel(GetParam().settings, GetParam().name);
}


INSTANTIATE_TEST_SUITE_P(
    e2e, menu_picture_test,
    ::testing::Values(
        menu_picture_case{"beispiel_1", "alt+b", "1", picture_of(beispiel_action(1))},
        menu_picture_case{"beispiel_2", "alt+b", "2", picture_of(beispiel_action(2))},
        menu_picture_case{"beispiel_3", "alt+b", "3", picture_of(beispiel_action(3))},
        menu_picture_case{"beispiel_4", "alt+b", "4", picture_of(beispiel_action(4))},
        menu_picture_case{"colortyp_2", "alt+f", "2", picture_of(colortyp_action(2))},
        menu_picture_case{"colortyp_4", "alt+f", "4", picture_of(colortyp_action(4))},
        menu_picture_case{"raster_fine", "alt+f", "l", picture_of(raster_fine_action)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(e2e_menus, reset_restores_the_world_window_and_keeps_the_colour_scheme)
{
    const geometry g = client_geometry();
    ASSERT_TRUE(choose("alt+f", "3"));
    ASSERT_TRUE(shows_mandel(picture_of(colortyp_action(3)), "colortyp 3"));
    click(1, 150, 150);
    ASSERT_TRUE(shows_mandel(in_world(picture_of(colortyp_action(3)),
                                      zoom_in(default_world, 150, 150, g.width, g.height)),
                             "colortyp 3 zoomed"));
    ASSERT_TRUE(choose("alt+f", "r"));
    ASSERT_TRUE(shows_mandel(picture_of(colortyp_action(3)), "reset after colortyp 3"));
    // Reset imposes its world window at every repaint: a click leaves no trace, as the next
    // colour action, which keeps the world window it finds, shows.
    click(1, 150, 150);
    settle();
    ASSERT_TRUE(shows_mandel(picture_of(colortyp_action(3)), "a click while reset is current"));
    ASSERT_TRUE(choose("alt+f", "2"));
    shows_mandel(picture_of(colortyp_action(2)), "colortyp 2 after reset and a click");
}

TEST_F(e2e_menus, info_box_then_only_the_clear_colour_until_3)
{
    const geometry g = client_geometry();
    press({"3"});
    ASSERT_TRUE(shows_mandel(default_mandel, "'3'"));
    ASSERT_TRUE(choose("alt+h", "i"));
    const x_window box = wait_for_top_level(info_caption_utf8, event_guard);
    ASSERT_NE(box, no_window) << "no box captioned " << info_caption_utf8;
    EXPECT_EQ(window_name(box), info_caption_utf8);
    EXPECT_EQ(string_property(box, "WM_NAME"), info_caption_latin_1);

    const geometry b = window_geometry(box);
    xdo({"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2)});
    xdo({"key", "Return"});
    ASSERT_TRUE(wait_until_not_viewable(box, event_guard)) << "Return left the box open";

    shows_only(black, "after the box");
    click(1, 150, 150);
    settle();
    shows_only(black, "a click after the box");
    // The click still zoomed: '3' draws the zoomed world window.
    press({"3"});
    shows_mandel(in_world(default_mandel, zoom_in(default_world, 150, 150, g.width, g.height)),
                 "'3' after the box and a click");
}

// --- Menu choices and repaints ----------------------------------------------------------------

struct menu_way_case {
    const char* name;
    bool pointer;  // the bar and the item clicked, otherwise Alt+1 and the item's letter
};

std::ostream& operator<<(std::ostream& os, const menu_way_case& c)
{
    return os << c.name;
}

class menu_repaint_test : public fraktale_test,
                          public ::testing::WithParamInterface<menu_way_case> {
protected:
    // Opens "Popup1", by its title or its mnemonic; the pop-up's window, or no_window.
    x_window open_popup_1()
    {
        const std::vector<x_window> before = viewable_top_levels();
        if (GetParam().pointer) {
            // The bar's first title starts 6 pixels in, in the frame's top 25 pixels.
            const geometry frame = window_geometry(top);
            xdo({"mousemove", std::to_string(frame.x + 24), std::to_string(frame.y + 12),
                 "click", "1"});
        } else {
            press({"alt+1"});
        }
        // FLTK's pull-down comes with a window of its own for the highlighted title: the
        // pop-up is the taller one.
        const auto deadline = clock_type::now() + event_guard;
        while (clock_type::now() < deadline) {
            x_window tallest = no_window;
            for (x_window w : viewable_top_levels())
                if (std::find(before.begin(), before.end(), w) == before.end() &&
                    (tallest == no_window ||
                     window_geometry(w).height > window_geometry(tallest).height))
                    tallest = w;
            if (tallest != no_window && window_geometry(tallest).height > 30)
                return tallest;
            sleep_for(milliseconds(10));
        }
        ADD_FAILURE() << "no pop-up opened";
        return no_window;
    }

    // Its second item, figure 2.
    bool choose_figure_2()
    {
        const x_window popup = open_popup_1();
        if (popup == no_window)
            return false;
        if (GetParam().pointer) {
            const geometry p = window_geometry(popup);
            xdo({"mousemove", std::to_string(p.x + p.width / 2),
                 std::to_string(p.y + p.height * 3 / 4), "click", "1"});
        } else {
            xdo({"key", "2"});
        }
        return wait_until_not_viewable(popup, event_guard);
    }
};

TEST_P(menu_repaint_test, a_choice_repaints_once_and_a_menu_closed_unused_not_at_all)
{
    // Figure 2 draws new triangles at every repaint, and its brown from the second one on: the
    // picture tells how many repaints there were.
    const geometry g = client_geometry();
    ASSERT_TRUE(choose_figure_2());
    ASSERT_TRUE(shows(figure_2_samples(0, g.width, g.height, black), "figure 2 from the menu"));
    settle();
    const comparison after_choice =
        compare(grab(client), figure_2_samples(0, g.width, g.height, black), tolerance);
    EXPECT_EQ(after_choice.mismatches, 0) << "a second repaint followed the choice;"
                                          << after_choice.report;

    // Escape closes the pop-up and leaves its title highlighted; the second leaves the menu.
    const x_window popup = open_popup_1();
    ASSERT_NE(popup, no_window);
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_until_not_viewable(popup, event_guard)) << "Escape left it open";
    xdo({"key", "Escape"});
    settle();
    const comparison closed =
        compare(grab(client), figure_2_samples(0, g.width, g.height, black), tolerance);
    EXPECT_EQ(closed.mismatches, 0) << "closing the menu without a choice repainted;"
                                    << closed.report;
    ASSERT_TRUE(is_running(program)) << "Escape in the menu ended the program";

    press({"2"});
    shows(figure_2_samples(1, g.width, g.height, figure_2_background), "'2' after the menu");
}

INSTANTIATE_TEST_SUITE_P(e2e, menu_repaint_test,
                         ::testing::Values(menu_way_case{"keys", false},
                                           menu_way_case{"pointer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Menu keys typed while a large picture is drawn wait in the queue; each must then act as if
// typed slowly: the pop-up opens, the next key chooses, the command runs before the next key.
struct type_ahead_case {
    const char* name;
    std::vector<std::string> keys;  // after '3', 100 ms apart
    mandel_settings last;
};

std::ostream& operator<<(std::ostream& os, const type_ahead_case& c)
{
    return os << c.name;
}

class type_ahead_test : public fraktale_test,
                        public ::testing::WithParamInterface<type_ahead_case> {};

// A guard too: under load a fine picture of this size takes most of a minute.
constexpr milliseconds large_picture_timeout = 5 * event_guard;

TEST_P(type_ahead_test, menu_keys_typed_during_a_drawing_act_in_order)
{
    ASSERT_TRUE(resize_client(1600, 1200));
    ASSERT_TRUE(choose("alt+f", "l"));
    const geometry g = client_geometry();
    const geometry shown = visible_part(client);
    ASSERT_TRUE(shows(mandel_samples(picture_of(raster_fine_action), g.width, g.height, 0.0, black,
                                     shown.width, shown.height),
                      "the fine raster", large_picture_timeout));
    point_at_client();
    std::vector<std::string> args = {"key", "--delay", "100", "3"};
    args.insert(args.end(), GetParam().keys.begin(), GetParam().keys.end());
    ASSERT_TRUE(xdo(args));
    shows(mandel_samples(GetParam().last, g.width, g.height, 0.0, black, shown.width,
                         shown.height),
          GetParam().name, large_picture_timeout);
}

INSTANTIATE_TEST_SUITE_P(
    e2e, type_ahead_test,
    ::testing::Values(
        type_ahead_case{"beispiel_4_then_colortyp_1",
                        {"alt+b", "4", "alt+f", "1"},
                        after(colortyp_action(1), picture_of(beispiel_action(4)))},
        type_ahead_case{"medium_raster_beispiel_2_then_colortyp_4",
                        {"alt+f", "b", "alt+b", "2", "alt+f", "4"},
                        after(colortyp_action(4),
                              after(beispiel_action(2), picture_of(raster_medium_action)))}),
    [](const auto& info) { return std::string(info.param.name); });

// An Escape held while the program draws stops the drawing, whichever window it went to; the
// pictures after it must be whole.
struct lost_escape_case {
    const char* name;
    bool in_menu;  // it closes a menu; otherwise it goes to the root window beside the program
};

std::ostream& operator<<(std::ostream& os, const lost_escape_case& c)
{
    return os << c.name;
}

class lost_escape_test : public fraktale_test,
                         public ::testing::WithParamInterface<lost_escape_case> {};

TEST_P(lost_escape_test, the_pictures_after_an_escape_the_program_did_not_take_are_whole)
{
    ASSERT_TRUE(resize_client(1400, 1000));
    ASSERT_TRUE(choose("alt+f", "l"));
    const geometry g = client_geometry();
    const geometry shown = visible_part(client);
    const std::vector<sample> fine = mandel_samples(picture_of(raster_fine_action), g.width,
                                                    g.height, 0.0, black, shown.width,
                                                    shown.height);
    ASSERT_TRUE(shows(fine, "the fine raster", large_picture_timeout));
    if (GetParam().in_menu) {
        // Held for 100 ms, so that a repaint while it is down would see it.
        point_at_client();
        const std::vector<x_window> before = viewable_top_levels();
        xdo({"key", "alt+f"});
        const x_window popup = wait_for_new_top_level(before, event_guard);
        ASSERT_NE(popup, no_window) << "alt+f opened no pop-up";
        xdo({"keydown", "Escape", "sleep", "0.1", "keyup", "Escape"});
        ASSERT_TRUE(wait_until_not_viewable(popup, event_guard));
        // Its title stays highlighted; a second Escape leaves the menu.
        xdo({"key", "Escape"});
    } else {
        const long long cpu = cpu_ms(program.pid);
        press({"3"});
        // Well into the drawing of about a second of CPU time.
        ASSERT_TRUE(wait_for_cpu(program.pid, cpu, milliseconds(300))) << "no drawing after '3'";
        xdo({"mousemove", "20", "20", "keydown", "Escape", "sleep", "0.1", "keyup", "Escape"});
    }
    settle();
    ASSERT_TRUE(is_running(program)) << "the Escape reached the program";
    press({"3"});
    ASSERT_TRUE(shows(fine, "'3' after the Escape", large_picture_timeout));
    const int x = shown.width / 2, y = shown.height / 2;
    click(1, x, y);
    shows(mandel_samples(in_world(picture_of(raster_fine_action),
                                  zoom_in(default_world, x, y, g.width, g.height)),
                         g.width,
                         g.height, 0.0, black, shown.width, shown.height),
          "a zoom after that", large_picture_timeout);
}

INSTANTIATE_TEST_SUITE_P(e2e, lost_escape_test,
                         ::testing::Values(lost_escape_case{"beside_the_window", false},
                                           lost_escape_case{"closing_a_menu", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The menu mode -----------------------------------------------------------------------------
// One menu mode for keys and pointer, as Windows runs it; each case is a row of what a user does.

class menu_mode_test : public fraktale_test {
protected:
    // Waits until the program has worked through its input: asleep, no CPU time added, over
    // 100 ms. Its CPU time then, in ticks.
    long idle_ticks(milliseconds limit = large_picture_timeout)
    {
        const auto deadline = clock_type::now() + limit;
        long last = -1, ticks = 0;
        long long last_all = -1;
        int quiet = 0;
        while (clock_type::now() < deadline) {
            bool asleep = false, all_asleep = false;
            // The main thread also sleeps while Mesa's rasteriser threads draw for it; only
            // when every thread sleeps and none gains CPU time is the program idle.
            const long long all = cpu_ms(program.pid);
            if (!main_thread_cpu(program.pid, &ticks, &asleep) || all < 0 ||
                !process_asleep(program.pid, &all_asleep)) {
                ADD_FAILURE() << "the program is gone";
                return -1;
            }
            quiet = (all_asleep && ticks == last && all == last_all) ? quiet + 1 : 0;
            last = ticks;
            last_all = all;
            if (quiet >= 5)
                return ticks;
            sleep_for(milliseconds(20));
        }
        ADD_FAILURE() << "the program was still busy after " << limit.count() << " ms";
        return -1;
    }

    // The pop-up that opens after keys or a click, or no_window.
    x_window popup_after(const std::vector<std::string>& xdotool_args)
    {
        const std::vector<x_window> before = viewable_top_levels();
        if (!xdo(xdotool_args))
            return no_window;
        return wait_for_new_top_level(before, event_guard);
    }

    bool no_popup_within(milliseconds timeout)
    {
        const auto deadline = clock_type::now() + timeout;
        do {
            bool any = false;
            for (x_window w : viewable_top_levels())
                any = any || (is_override_redirect(w) && w != top);
            if (!any)
                return true;
            sleep_for(milliseconds(20));
        } while (clock_type::now() < deadline);
        return false;
    }

    // A fine picture that takes long: a client larger than the screen, zoomed three times into
    // the period-2 bulb, where every cell takes 256 steps. Its samples, as far as it is shown.
    std::vector<sample> long_fine_picture(world_window* world = nullptr)
    {
        EXPECT_TRUE(xdo({"windowmove", std::to_string(top), "0", "0"}));
        EXPECT_TRUE(resize_client(2000, 1450));
        const geometry g = client_geometry();
        const int x = g.width / 2, y = g.height / 2;
        world_window inside = default_world;
        point_at_client(x, y);
        for (int i = 0; i < 3; ++i) {
            xdo({"click", "1"});
            inside = zoom_in(inside, x, y, g.width, g.height);
        }
        EXPECT_TRUE(choose("alt+f", "l"));
        const geometry shown = visible_part(client);
        const mandel_settings fine_inside = in_world(picture_of(raster_fine_action), inside);
        const std::vector<sample> fine = mandel_samples(fine_inside, g.width, g.height,
                                                        0.0, black, shown.width, shown.height);
        EXPECT_TRUE(shows(fine, "the fine raster in the bulb", large_picture_timeout));
        if (world)
            *world = inside;
        return fine;
    }

    // Where a title of the bar starts on the screen: its pop-up opens there.
    int title_x(const std::string& mnemonic)
    {
        point_at_client();
        const x_window popup = popup_after({"key", "alt+" + mnemonic});
        if (popup == no_window) {
            ADD_FAILURE() << "alt+" << mnemonic << " opened no pop-up";
            return -1;
        }
        const int x = window_geometry(popup).x;
        xdo({"key", "Escape", "Escape"});
        EXPECT_TRUE(wait_until_not_viewable(popup, event_guard));
        return x;
    }

    void click_title(int x)
    {
        const geometry frame = window_geometry(top);
        xdo({"mousemove", std::to_string(x + 12), std::to_string(frame.y + 12), "click", "1"});
    }

    // Figure 2's first picture, so that every later repaint shows as another.
    void figure_2_shown()
    {
        const geometry g = client_geometry();
        press({"2"});
        ASSERT_TRUE(shows(figure_2_samples(0, g.width, g.height, black), "figure 2"));
    }

    // After a quiet period: figure 2's picture-th drawing, which tells the repaints since.
    void figure_2_still(int picture, const std::string& what)
    {
        idle_ticks();
        const geometry g = client_geometry();
        const comparison c = compare(
            grab(client),
            figure_2_samples(picture, g.width, g.height, picture ? figure_2_background : black),
            tolerance);
        EXPECT_EQ(c.mismatches, 0) << what << ": not figure 2's drawing " << picture << ";"
                                   << c.report;
    }
};

TEST_F(menu_mode_test, return_takes_the_first_item_though_the_pointer_rests_on_another)
{
    const geometry g = client_geometry();
    ASSERT_TRUE(choose("alt+f", "2"));
    ASSERT_TRUE(shows_mandel(picture_of(colortyp_action(2)), "colortyp 2"));
    // The pointer where the pop-up's fourth item, Colortyp 4, opens: 3 pixels of border and
    // 22 a line, below the bar.
    xdo({"mousemove", std::to_string(g.x + 120), std::to_string(g.y + 3 + 3 * 22 + 11)});
    xdo({"key", "--delay", "100", "alt+f", "Return"});
    ASSERT_TRUE(shows_mandel(default_mandel, "Alt+F Return: colortyp 1"));
    ASSERT_TRUE(choose("alt+f", "2"));
    ASSERT_TRUE(shows_mandel(picture_of(colortyp_action(2)), "colortyp 2 again"));
    xdo({"key", "--delay", "100", "alt+f", "Down", "Return"});
    ASSERT_TRUE(no_popup_within(event_guard));
    // Colortyp 2 again, not the coarse raster under the pointer.
    settle();
    shows_mandel(picture_of(colortyp_action(2)), "Alt+F Down Return: colortyp 2");
}

TEST_F(menu_mode_test, escape_goes_back_one_level_and_the_bar_takes_the_keys_between)
{
    figure_2_shown();
    const x_window popup = popup_after({"key", "alt+f"});
    ASSERT_NE(popup, no_window);
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_until_not_viewable(popup, event_guard));
    // The title stays highlighted: '3' is no mnemonic of the bar and draws nothing.
    xdo({"key", "3"});
    figure_2_still(0, "'3' on the highlighted bar");
    ASSERT_TRUE(is_running(program)) << "the first Escape ended the program";
    xdo({"key", "Escape"});
    settle();
    ASSERT_TRUE(is_running(program)) << "the second Escape ended the program";
    figure_2_still(0, "two Escapes");
    press({"3"});
    ASSERT_TRUE(shows_mandel(default_mandel, "'3' after the menu"));
    press({"Escape"});
    EXPECT_EQ(wait_exit(program, event_guard), 0) << "Escape outside the menu";
}

struct entry_case {
    const char* name;
    std::vector<std::string> keys;  // xdotool key names, 100 ms apart
    mandel_settings settings;
};

std::ostream& operator<<(std::ostream& os, const entry_case& c)
{
    return os << c.name;
}

class menu_entry_test : public menu_mode_test,
                        public ::testing::WithParamInterface<entry_case> {};

TEST_P(menu_entry_test, the_keys_choose_their_item)
{
    point_at_client();
    std::vector<std::string> args = {"key", "--delay", "100"};
    args.insert(args.end(), GetParam().keys.begin(), GetParam().keys.end());
    ASSERT_TRUE(xdo(args));
    shows_mandel(GetParam().settings, GetParam().name);
    EXPECT_TRUE(no_popup_within(event_guard));
}

INSTANTIATE_TEST_SUITE_P(
    e2e, menu_entry_test,
    ::testing::Values(
        entry_case{"alt_alone_then_f_then_2", {"alt", "f", "2"}, picture_of(colortyp_action(2))},
        entry_case{"f10_then_f_then_3", {"F10", "f", "3"}, picture_of(colortyp_action(3))},
        entry_case{"f10_right_down_then_4", {"F10", "Right", "Right", "Down", "4"},
                   picture_of(beispiel_action(4))},
        entry_case{"alt_f_then_capital_l", {"alt+f", "shift+l"}, picture_of(raster_fine_action)},
        entry_case{"alt_f_left_left_right_right_down_return",
                   {"alt+f", "Left", "Left", "Right", "Right", "Down", "Return"},
                   picture_of(colortyp_action(2))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(menu_mode_test, a_click_on_another_title_opens_its_pop_up)
{
    const int beispiele = title_x("b");
    ASSERT_GT(beispiele, 0);
    point_at_client();
    const x_window fraktale = popup_after({"key", "alt+f"});
    ASSERT_NE(fraktale, no_window);
    const std::vector<x_window> before = viewable_top_levels();
    click_title(beispiele);
    ASSERT_TRUE(wait_until_not_viewable(fraktale, event_guard));
    const x_window popup = wait_for_new_top_level(before, event_guard);
    ASSERT_NE(popup, no_window) << "the click on Beispiele opened nothing";
    EXPECT_EQ(window_geometry(popup).x, beispiele);
    xdo({"key", "4"});
    shows_mandel(picture_of(beispiel_action(4)), "beispiel 4");
}

// The round passes the window's system menu between Help and Popup1, as on Windows.
TEST_F(menu_mode_test, right_four_times_from_a_clicked_pop_up_wraps_round_to_popup1)
{
    const int fraktale = title_x("f");
    ASSERT_GT(fraktale, 0);
    const std::vector<x_window> before = viewable_top_levels();
    click_title(fraktale);
    ASSERT_NE(wait_for_new_top_level(before, event_guard), no_window);
    xdo({"key", "--delay", "100", "Right", "Right", "Right", "Right", "2"});
    const geometry g = client_geometry();
    shows(figure_2_samples(0, g.width, g.height, black), "Popup1's item 2");
    EXPECT_TRUE(no_popup_within(event_guard));
}

// A press beside the menus ends the menu mode and then does what it does with no menu open:
// the left button zooms, with one repaint. The right button is ignored while a pop-up is open,
// and the pop-up stays.
struct press_beside_case {
    const char* name;
    bool pointer;  // the pop-up opened by a click on its title, otherwise by Alt+F
};

std::ostream& operator<<(std::ostream& os, const press_beside_case& c)
{
    return os << c.name;
}

class press_beside_test : public menu_mode_test,
                          public ::testing::WithParamInterface<press_beside_case> {
protected:
    x_window open_fraktale(int fraktale_x)
    {
        if (!GetParam().pointer) {
            point_at_client();
            return popup_after({"key", "alt+f"});
        }
        const std::vector<x_window> before = viewable_top_levels();
        click_title(fraktale_x);
        return wait_for_new_top_level(before, event_guard);
    }
};

TEST_P(press_beside_test, a_left_press_on_the_picture_closes_the_menu_and_zooms)
{
    const int fraktale = title_x("f");
    ASSERT_GT(fraktale, 0);
    const geometry g = client_geometry();
    figure_2_shown();
    x_window popup = open_fraktale(fraktale);
    ASSERT_NE(popup, no_window);
    // Beside the pop-up, which covers the left of the client below the bar.
    const int x = 250, y = 200;
    click(3, x, y);
    idle_ticks();
    EXPECT_TRUE(is_viewable(popup)) << "a right click on the picture closed the pop-up";
    click(1, x, y);
    EXPECT_TRUE(wait_until_not_viewable(popup, event_guard)) << "the click left the menu open";
    // Figure 2's second drawing, in the world window of one zoom in: one repaint, and the
    // right click did not zoom out.
    idle_ticks();
    const world_window zoomed = zoom_in(default_world, x, y, g.width, g.height);
    const comparison c = compare(
        grab(client), figure_2_samples(1, g.width, g.height, figure_2_background, zoomed),
        tolerance);
    EXPECT_EQ(c.mismatches, 0) << "not one repaint zoomed in at the click;" << c.report;
    ASSERT_TRUE(is_running(program));
    press({"3"});
    shows_mandel(in_world(default_mandel, zoom_in(default_world, x, y, g.width, g.height)),
                 "'3' after the clicks");
}

INSTANTIATE_TEST_SUITE_P(e2e, press_beside_test,
                         ::testing::Values(press_beside_case{"keys", false},
                                           press_beside_case{"pointer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pointer in the menus, from figure 2's first drawing: each step an xdotool command, the
// program idle after it. %title and %bar: the middle of Fraktale's title; %item N: the middle
// of the pop-up's item N; %pic: the picture, beside the pop-up.
struct pointer_case {
    const char* name;
    std::vector<std::vector<std::string>> steps;
    bool chooses_colortyp_2;  // otherwise nothing is chosen: no repaint, figure 2 stays
};

std::ostream& operator<<(std::ostream& os, const pointer_case& c)
{
    return os << c.name;
}

class menu_pointer_test : public menu_mode_test,
                          public ::testing::WithParamInterface<pointer_case> {};

TEST_P(menu_pointer_test, the_menus_answer_the_pointer_as_windows_menus_do)
{
    const int fraktale = title_x("f");
    ASSERT_GT(fraktale, 0);
    figure_2_shown();
    const geometry frame = window_geometry(top);
    const geometry g = client_geometry();
    for (std::vector<std::string> step : GetParam().steps) {
        for (size_t i = 0; i < step.size(); ++i) {
            if (step[i] == "%title") {
                step[i] = std::to_string(fraktale + 12);
                step.insert(step.begin() + (long)i + 1, std::to_string(frame.y + 12));
            } else if (step[i] == "%item") {
                const int n = std::stoi(step[i + 1]);
                step[i] = std::to_string(fraktale + 40);
                step[i + 1] = std::to_string(g.y + 3 + 22 * n + 11);
            } else if (step[i] == "%pic") {
                step[i] = std::to_string(g.x + 260);
                step.insert(step.begin() + (long)i + 1, std::to_string(g.y + 240));
            }
        }
        ASSERT_TRUE(xdo(step));
        idle_ticks();
    }
    EXPECT_TRUE(no_popup_within(event_guard)) << "the menu stayed open";
    ASSERT_TRUE(is_running(program));
    if (GetParam().chooses_colortyp_2)
        shows_mandel(picture_of(colortyp_action(2)), "colortyp 2");
    else
        figure_2_still(0, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    e2e, menu_pointer_test,
    ::testing::Values(
        pointer_case{"the_highlight_stays_off_the_pop_up_and_return_chooses_it",
                     {{"mousemove", "%title", "click", "1"},
                      {"mousemove", "%item", "1"},
                      {"mousemove", "%pic"},
                      {"key", "Return"}},
                     true},
        pointer_case{"return_with_nothing_highlighted_ends_the_menu_mode",
                     {{"mousemove", "%title", "click", "1"}, {"key", "Return"}},
                     false},
        pointer_case{"a_press_on_the_title_dragged_through_the_pop_up_onto_the_picture",
                     {{"mousemove", "%title", "mousedown", "1"},
                      {"mousemove", "%item", "1"},
                      {"mousemove", "%pic"},
                      {"mouseup", "1"}},
                     false},
        pointer_case{"the_right_and_middle_buttons_work_no_menu",
                     {{"mousemove", "%title", "click", "3"},
                      {"mousemove", "%title", "click", "2"},
                      {"key", "alt+f"},
                      {"mousemove", "%item", "1", "click", "3"},
                      {"click", "2"},
                      {"key", "Escape", "Escape"}},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// A pop-up near an edge of the 1024 x 768 screen: placed to fit as Windows places it, and after
// Escape, Escape the picture is as before, pixel for pixel (no repaint of figure 2 either).
enum class placed { below_title, right_aligned_to_title, at_right_edge, at_left_edge, above_bar };

struct edge_case {
    const char* name;
    int frame_x, frame_y;  // where the window is moved
    placed expected;
};

std::ostream& operator<<(std::ostream& os, const edge_case& c)
{
    return os << c.name;
}

class popup_edge_test : public menu_mode_test,
                        public ::testing::WithParamInterface<edge_case> {};

TEST_P(popup_edge_test, fits_the_screen_and_leaves_the_picture_as_it_was)
{
    const geometry start = window_geometry(top);
    const int fraktale = title_x("f"), beispiele = title_x("b");
    ASSERT_GT(fraktale, 0);
    ASSERT_GT(beispiele, fraktale);
    const int title_left = fraktale - start.x, title_width = beispiele - fraktale;
    figure_2_shown();
    ASSERT_TRUE(xdo({"windowmove", std::to_string(top), std::to_string(GetParam().frame_x),
                     std::to_string(GetParam().frame_y)}));
    const auto deadline = clock_type::now() + event_guard;
    while (window_geometry(top).x != GetParam().frame_x && clock_type::now() < deadline)
        sleep_for(milliseconds(10));
    idle_ticks();
    const geometry frame = window_geometry(top), g = client_geometry();
    ASSERT_EQ(frame.x, GetParam().frame_x);
    geometry shown;
    const picture before = grab_screen(g, &shown);
    ASSERT_FALSE(before.empty());
    // Keys go to the window under the pointer: the middle of the client's part on the screen.
    xdo({"mousemove", std::to_string(shown.x + shown.width / 2),
         std::to_string(shown.y + shown.height / 2)});
    const x_window popup = popup_after({"key", "alt+f"});
    ASSERT_NE(popup, no_window);
    const geometry p = window_geometry(popup);
    const int title_x = frame.x + title_left, bar_top = frame.y, bar_bottom = g.y;
    switch (GetParam().expected) {
    case placed::below_title:
        EXPECT_EQ(p.x, title_x);
        EXPECT_EQ(p.y, bar_bottom);
        break;
    case placed::right_aligned_to_title:
        EXPECT_EQ(p.x + p.width, title_x + title_width) << "pop-up at x " << p.x;
        EXPECT_EQ(p.y, bar_bottom);
        break;
    case placed::at_right_edge:
        EXPECT_EQ(p.x + p.width, 1024) << "pop-up at x " << p.x;
        EXPECT_EQ(p.y, bar_bottom);
        break;
    case placed::at_left_edge:
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, bar_bottom);
        break;
    case placed::above_bar:
        EXPECT_EQ(p.x, title_x);
        EXPECT_EQ(p.y + p.height, bar_top) << "pop-up at y " << p.y;
        break;
    }
    xdo({"key", "Escape", "Escape"});
    ASSERT_TRUE(wait_until_not_viewable(popup, event_guard));
    idle_ticks();
    ASSERT_TRUE(is_running(program));
    const picture after = grab_screen(g);
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    int differing = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (after.at(x, y) != before.at(x, y) && differing++ == 0) {
                first_x = x;
                first_y = y;
            }
    EXPECT_EQ(differing, 0) << "pixels of the client changed after the menu closed, the first at ("
                            << first_x << ", " << first_y << ") of its part on the screen";
}

INSTANTIATE_TEST_SUITE_P(
    e2e, popup_edge_test,
    ::testing::Values(edge_case{"in_the_middle", 200, 200, placed::below_title},
                      edge_case{"300_from_the_right_edge", 724, 200,
                                placed::right_aligned_to_title},
                      edge_case{"160_from_the_right_edge", 864, 150,
                                placed::right_aligned_to_title},
                      // the title's right end off the screen: pushed in from the edge
                      edge_case{"150_from_the_right_edge", 874, 150, placed::at_right_edge},
                      edge_case{"partly_off_the_left_edge", -100, 200, placed::at_left_edge},
                      edge_case{"the_bar_120_above_the_bottom", 200, 648, placed::above_bar}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(menu_mode_test, a_pop_up_closes_when_the_window_is_moved_or_minimised)
{
    figure_2_shown();
    point_at_client();
    x_window popup = popup_after({"key", "alt+b"});
    ASSERT_NE(popup, no_window);
    xdo({"windowmove", std::to_string(top), "100", "150"});
    EXPECT_TRUE(wait_until_not_viewable(popup, event_guard)) << "a move left it open";
    // Without a window manager minimising is unmapping, and restoring mapping again.
    point_at_client();
    popup = popup_after({"key", "alt+b"});
    ASSERT_NE(popup, no_window);
    const geometry p = window_geometry(popup);
    xdo({"windowunmap", std::to_string(top)});
    EXPECT_TRUE(wait_until_not_viewable(popup, event_guard)) << "minimising left it open";
    // Where its first item was: nothing is there to choose.
    xdo({"mousemove", std::to_string(p.x + 20), std::to_string(p.y + 14), "click", "1"});
    xdo({"windowmap", std::to_string(top)});
    const auto deadline = clock_type::now() + picture_timeout;
    while (!is_viewable(client) && clock_type::now() < deadline)
        sleep_for(milliseconds(20));
    // Beispiel 1 was not chosen: figure 2 is still current. (The move may have exposed what the
    // pop-up covered, and the restore repaints.)
    idle_ticks();
    const geometry g = client_geometry();
    const picture after = grab(client);
    bool figure_2 = false;
    for (int i = 1; i <= 2; ++i)
        figure_2 = figure_2 ||
                   compare(after, figure_2_samples(i, g.width, g.height, figure_2_background),
                           tolerance)
                           .mismatches == 0;
    EXPECT_TRUE(figure_2) << "after the restore the client does not show figure 2";
    ASSERT_TRUE(is_running(program));
}

// Minimised, the window paints nothing, as Windows sends a minimised window no WM_PAINT; the
// restore repaints once.
// (Without a window manager minimising is unmapping, and restoring mapping again.)
TEST_F(menu_mode_test, nothing_is_painted_while_minimised_and_the_restore_paints_once)
{
    figure_2_shown();
    ASSERT_TRUE(xdo({"windowunmap", std::to_string(top)}));
    ASSERT_TRUE(wait_until_not_viewable(client, event_guard));
    idle_ticks();
    ASSERT_TRUE(xdo({"windowmap", std::to_string(top)}));
    const auto deadline = clock_type::now() + event_guard;
    while (!is_viewable(client) && clock_type::now() < deadline)
        sleep_for(milliseconds(20));
    ASSERT_TRUE(is_viewable(client));
    figure_2_still(1, "minimised and restored");
    ASSERT_TRUE(is_running(program));
}

// No repaint when a menu closes with nothing chosen: figure 2 draws new triangles at every
// repaint, so its picture counts them. What the window does meanwhile (a resize, a minimise
// and restore) repaints as often as it does with no menu open.
struct unused_menu_case {
    const char* name;
    std::vector<std::vector<std::string>> steps;  // xdotool commands, each waited for
    // What the window does with no menu open, each run once before: the most repaints one of
    // them takes is what the steps may take (a resize repaints once or twice, as the server's
    // configure and expose events come together or apart).
    std::vector<std::vector<std::vector<std::string>>> without_menu;
};

std::ostream& operator<<(std::ostream& os, const unused_menu_case& c)
{
    return os << c.name;
}

class unused_menu_test : public menu_mode_test,
                         public ::testing::WithParamInterface<unused_menu_case> {};

TEST_P(unused_menu_test, repaints_only_what_the_window_itself_asks_for)
{
    const int popup1 = title_x("1");
    ASSERT_GT(popup1, 0);
    figure_2_shown();
    auto run = [&](std::vector<std::vector<std::string>> steps) {
        point_at_client();
        for (std::vector<std::string>& step : steps) {
            for (std::string& a : step) {
                if (a == "%top")
                    a = std::to_string(top);
                if (a == "%title")
                    a = std::to_string(popup1 + 12);
                if (a == "%bar")
                    a = std::to_string(window_geometry(top).y + 12);
            }
            ASSERT_TRUE(xdo(step));
            sleep_for(milliseconds(150));
        }
        idle_ticks();
    };
    // Which of figure 2's drawings shows, from first on.
    auto drawing_shown = [&](int first) {
        const geometry g = client_geometry();
        const picture p = grab(client);
        for (int i = first; i < first + 6; ++i)
            if (compare(p, figure_2_samples(i, g.width, g.height, i ? figure_2_background : black),
                        tolerance)
                    .mismatches == 0)
                return i;
        return -1;
    };
    int shown = 0, allowed = 0;
    for (const auto& steps : GetParam().without_menu) {
        run(steps);
        const int now = drawing_shown(shown);
        ASSERT_GT(now, shown) << "with no menu open it showed none of figure 2's next drawings";
        allowed = std::max(allowed, now - shown);
        shown = now;
    }
    run(GetParam().steps);
    EXPECT_TRUE(no_popup_within(event_guard));
    ASSERT_TRUE(is_running(program));
    const int now = drawing_shown(shown);
    ASSERT_GE(now, 0) << GetParam().name << ": none of figure 2's next drawings shows";
    EXPECT_LE(now - shown, allowed) << GetParam().name << ": the menu added a repaint";
    RecordProperty("repaints", now - shown);
    press({"2"});
    const geometry g = client_geometry();
    shows(figure_2_samples(now + 1, g.width, g.height, figure_2_background), "'2' after it");
}

INSTANTIATE_TEST_SUITE_P(
    e2e, unused_menu_test,
    ::testing::Values(
        unused_menu_case{"keys_escape_escape", {{"key", "alt+f"}, {"key", "Escape", "Escape"}}, {}},
        unused_menu_case{"keys_left_right_then_escapes",
                         {{"key", "alt+f"}, {"key", "Right"}, {"key", "Right"}, {"key", "Left"},
                          {"key", "Escape"}, {"key", "Escape"}},
                         {}},
        unused_menu_case{"pointer_escape_escape",
                         {{"mousemove", "%title", "%bar", "click", "1"}, {"key", "Escape", "Escape"}},
                         {}},
        // The right button is ignored with a pop-up open (a left click zooms: press_beside_test).
        unused_menu_case{"pointer_right_click_beside_then_escapes",
                         {{"mousemove", "%title", "%bar", "click", "1"},
                          {"mousemove", "450", "400", "click", "3"},
                          {"key", "Escape", "Escape"}},
                         {}},
        // The desktop, beside every window of the program, with no window manager.
        unused_menu_case{"pointer_click_on_the_desktop",
                         {{"mousemove", "%title", "%bar", "click", "1"},
                          {"mousemove", "900", "700", "click", "1"}},
                         {}},
        unused_menu_case{"keys_click_on_the_desktop",
                         {{"key", "alt+f"}, {"mousemove", "30", "30", "click", "1"}},
                         {}},
        unused_menu_case{"keys_resize_with_a_pop_up_open",
                         {{"key", "alt+b"}, {"windowsize", "%top", "330", "280"}},
                         {{{"windowsize", "%top", "320", "290"}},
                          {{"windowsize", "%top", "300", "300"}}}},
        unused_menu_case{"keys_restore_with_a_pop_up_open",
                         {{"key", "alt+b"}, {"windowunmap", "%top"}, {"windowmap", "%top"}},
                         {{{"windowunmap", "%top"}, {"windowmap", "%top"}},
                          {{"windowunmap", "%top"}, {"windowmap", "%top"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same at a size where a repaint is long, told by the CPU time the program takes.
TEST_F(menu_mode_test, a_menu_switched_and_closed_unused_costs_no_repaint_of_a_large_picture)
{
    long_fine_picture();
    ASSERT_FALSE(HasFailure());
    const long before_3 = idle_ticks();
    press({"3"});
    const long after_3 = idle_ticks();
    const long repaint = after_3 - before_3;
    ASSERT_GT(repaint, 20) << "a repaint this quick cannot be told apart";
    point_at_client();
    // The second Escape only once the program is idle: during a drawing it would stop it.
    xdo({"key", "--delay", "100", "alt+f", "Right", "Escape"});
    idle_ticks();
    xdo({"key", "Escape"});
    const long menu = idle_ticks() - after_3;
    RecordProperty("repaint_ticks", (int)repaint);
    RecordProperty("menu_ticks", (int)menu);
    std::printf("a repaint at 2000 x 1450: %ld ticks; Alt+F, Right, Escape, Escape: %ld ticks\n",
                repaint, menu);
    EXPECT_LT(menu, repaint / 4) << "closing the menu unused cost a repaint";
    ASSERT_TRUE(is_running(program));
}

// Keys typed ahead of a box go to the box once it is open, in order, and the keys after it to
// the window again. They are typed while the program is stopped, behind the '3' of a long
// drawing (an example's fine raster over a client larger than the screen).
TEST_F(menu_mode_test, keys_typed_ahead_of_a_box_close_it_and_the_rest_reach_the_window)
{
    ASSERT_TRUE(xdo({"windowmove", std::to_string(top), "0", "0"}));
    ASSERT_TRUE(resize_client(2000, 1450));
    const geometry g = client_geometry();
    const geometry shown = visible_part(client);
    auto example = [&](const mandel_settings& settings) {
        return mandel_samples(settings, g.width, g.height, 0.0, black, shown.width,
                              shown.height);
    };
    const mandel_settings examples[] = {picture_of(beispiel_action(1)),
                                        picture_of(beispiel_action(2)),
                                        picture_of(beispiel_action(3)),
                                        picture_of(beispiel_action(4))};
    ASSERT_TRUE(choose("alt+b", "2"));
    ASSERT_TRUE(shows(example(examples[1]), "beispiel 2", large_picture_timeout));
    // Each time another example after the box, so that its picture tells that the keys after
    // the box reached the window.
    const char* const next[] = {"3", "4", "1"};
    for (int attempt = 0; attempt < 3; ++attempt) {
        point_at_client();
        // The program stopped while the keys are typed: they wait in its queue behind '3' as
        // behind a long drawing, on a machine of any speed.
        idle_ticks();
        ASSERT_EQ(kill(program.pid, SIGSTOP), 0);
        const bool typed =
            xdo({"key", "--delay", "30", "3", "alt+h", "a", "Return", "alt+b", next[attempt]});
        ASSERT_EQ(kill(program.pid, SIGCONT), 0);
        ASSERT_TRUE(typed);
        const std::string what = "attempt " + std::to_string(attempt) + ": beispiel " +
                                 next[attempt] + " after the box";
        EXPECT_TRUE(shows(example(examples[next[attempt][0] - '1']), what,
                          large_picture_timeout));
        idle_ticks();
        EXPECT_EQ(wait_for_top_level("About", milliseconds(0)), no_window)
            << "attempt " << attempt << ": the Return typed ahead left the About box open";
        // Once it is open, the box takes the keys: Return here closes it.
        if (HasFailure()) {
            if (wait_for_top_level("About", milliseconds(0)) != no_window)
                xdo({"key", "Return"});
            return;
        }
    }
}

// The window's system menu: Alt+Space opens it at the window's top-left corner, and it is in
// the Left/Right round of the bar, between the last title and the first. Each step an xdotool
// command, the program idle after it; opens: whether a pop-up at the window's corner (the
// system menu) is open after it. Nothing is chosen but figure 2 at the end, or nothing at all.
struct system_menu_case {
    const char* name;
    std::vector<std::pair<std::vector<std::string>, bool>> steps;
    bool chooses_figure_2;  // otherwise no repaint, and the picture as it was pixel for pixel
};

std::ostream& operator<<(std::ostream& os, const system_menu_case& c)
{
    return os << c.name;
}

class system_menu_test : public menu_mode_test,
                         public ::testing::WithParamInterface<system_menu_case> {};

TEST_P(system_menu_test, is_in_the_round_and_opens_at_the_window_corner)
{
    press({"3"});
    ASSERT_TRUE(shows_mandel(default_mandel, "'3'"));
    idle_ticks();
    const geometry frame = window_geometry(top), g = client_geometry();
    const picture before = grab(client);
    point_at_client();
    auto system_menu_open = [&] {
        for (x_window w : viewable_top_levels()) {
            const geometry p = window_geometry(w);
            if (w != top && is_override_redirect(w) && p.x == frame.x && p.y == frame.y)
                return true;
        }
        return false;
    };
    int n = 0;
    for (const auto& [step, opens] : GetParam().steps) {
        ASSERT_TRUE(xdo(step));
        idle_ticks();
        EXPECT_EQ(system_menu_open(), opens) << "after step " << n;
        ++n;
    }
    EXPECT_TRUE(no_popup_within(event_guard)) << "the menu stayed open";
    ASSERT_TRUE(is_running(program));
    idle_ticks();
    if (GetParam().chooses_figure_2) {
        // Figure 2's first drawing: one repaint. (Without the system menu in the round the
        // keys would have chosen colortyp 2.)
        const comparison c =
            compare(grab(client), figure_2_samples(0, g.width, g.height, black), tolerance);
        EXPECT_EQ(c.mismatches, 0) << "not figure 2's first drawing;" << c.report;
    } else {
        const picture after = grab(client);
        ASSERT_EQ(after.pixels.size(), before.pixels.size());
        int differing = 0;
        for (size_t i = 0; i < after.pixels.size(); ++i)
            differing += after.pixels[i] != before.pixels[i];
        EXPECT_EQ(differing, 0) << "the picture changed though nothing was chosen";
        // Colortyp 2 of the same picture shows that no repaint came between.
        press({"alt+f"});
        idle_ticks();
        press({"2"});
        shows_mandel(picture_of(colortyp_action(2)), "colortyp 2 after the system menu");
    }
}

using V = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    e2e, system_menu_test,
    ::testing::Values(
        system_menu_case{"right_from_help_reaches_it_and_then_popup1",
                         {{V{"key", "alt+f"}, false},
                          {V{"key", "Right", "Right"}, false},
                          {V{"key", "Right"}, true},
                          {V{"key", "Right"}, false},
                          {V{"key", "Down", "Return"}, false}},
                         true},
        system_menu_case{"left_from_popup1_reaches_it_and_escape_goes_back",
                         {{V{"key", "alt+1"}, false},
                          {V{"key", "Left"}, true},
                          {V{"key", "Escape"}, false},
                          {V{"key", "Escape"}, false}},
                         false},
        system_menu_case{"alt_space_opens_it_and_alt_leaves_it",
                         {{V{"key", "alt+space"}, true}, {V{"key", "alt"}, false}},
                         false},
        // Restore is greyed while the window is neither minimised nor maximised: Return on it,
        // the first item, chooses nothing and ends the menu mode
        system_menu_case{"return_on_the_greyed_restore_chooses_nothing",
                         {{V{"key", "alt+space"}, true}, {V{"key", "Return"}, false}},
                         false}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a window manager (openbox, started for this test only) the system menu's Maximize,
// Restore and Minimize do what they say: Restore greyed until the window is maximised.
TEST_F(menu_mode_test, the_system_menu_maximises_restores_and_minimises_through_the_window_manager)
{
    ASSERT_EQ(std::system("command -v openbox >/dev/null"), 0)
        << "openbox is not installed (script/bootstrap tests installs it)";
    child_process wm = start_process({"openbox", "--sm-disable"}, "openbox");
    ASSERT_GT(wm.pid, 0);
    struct ender {
        child_process& p;
        ~ender() { terminate_process(p, milliseconds(5000)); }
    } end_wm{wm};
    auto wait_client = [&](const std::function<bool(const geometry&)>& ok) {
        const auto deadline = clock_type::now() + event_guard;
        while (!ok(client_geometry()) && clock_type::now() < deadline)
            sleep_for(milliseconds(20));
        return ok(client_geometry());
    };
    // Managed: openbox tells the frame it put round the window.
    const auto managed_by = clock_type::now() + event_guard;
    while (cardinal_property(top, "_NET_FRAME_EXTENTS").empty() && clock_type::now() < managed_by)
        sleep_for(milliseconds(20));
    ASSERT_FALSE(cardinal_property(top, "_NET_FRAME_EXTENTS").empty())
        << "openbox did not take the window";
    // With a window manager keys go to the active window, not the one under the pointer; and
    // openbox takes Alt+Space for a menu of its own, so the round reaches the system menu.
    auto activate = [&] {
        xdo({"windowactivate", "--sync", std::to_string(top)});
        point_at_client();
    };
    idle_ticks();
    const geometry normal = client_geometry();
    activate();
    // Restore is greyed now: Return on it, the first item, changes nothing.
    xdo({"key", "--delay", "150", "alt+1", "Left", "Return"});
    idle_ticks();
    EXPECT_EQ(client_geometry().width, normal.width) << "the greyed Restore did something";
    xdo({"key", "--delay", "150", "alt+1", "Left", "x"});
    EXPECT_TRUE(wait_client([](const geometry& g) { return g.width > 900; }))
        << "Maximize left the client " << client_geometry().width << " wide";
    idle_ticks();
    activate();
    // Maximised, Restore is the one to choose: Return on it.
    xdo({"key", "--delay", "150", "alt+1", "Left", "Return"});
    EXPECT_TRUE(wait_client([&](const geometry& g) { return g.width == normal.width; }))
        << "Restore left the client " << client_geometry().width << " wide";
    idle_ticks();
    activate();
    xdo({"key", "--delay", "150", "alt+1", "Left", "n"});
    EXPECT_TRUE(wait_until_not_viewable(client, event_guard)) << "Minimize left it on the screen";
    ASSERT_TRUE(is_running(program));
}

// --- Message boxes ----------------------------------------------------------------------------
// The About box (no text, one OK button) as Windows shows a message box: in the middle of the
// screen, its keys taken from the queue, its own system menu.

class box_test : public menu_mode_test {
protected:
    // Opens the About box from the menu; the box's window, or no_window.
    x_window open_about()
    {
        if (!choose("alt+h", "a"))
            return no_window;
        const x_window box = wait_for_top_level("About", event_guard);
        if (box == no_window) {
            ADD_FAILURE() << "no box captioned About";
            return no_window;
        }
        // Keys go to the window under the pointer.
        const geometry b = window_geometry(box);
        xdo({"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + 4)});
        idle_ticks();
        return box;
    }

    // After the box: no menu left, the program runs, the client shows the clear colour, and
    // keys reach the window again.
    void window_takes_keys_again(const std::string& what)
    {
        EXPECT_TRUE(no_popup_within(event_guard)) << what << ": a menu stayed open";
        ASSERT_TRUE(is_running(program)) << what;
        shows_only(black, what + ": after the box");
        press({"3"});
        shows_mandel(default_mandel, what + ": '3' after the box");
    }
};

TEST_F(box_test, a_box_is_centred_on_the_screen_not_on_its_window)
{
    for (const int frame_x : {600, 20}) {
        ASSERT_TRUE(xdo({"windowmove", std::to_string(top), std::to_string(frame_x), "400"}));
        const auto deadline = clock_type::now() + event_guard;
        while (window_geometry(top).x != frame_x && clock_type::now() < deadline)
            sleep_for(milliseconds(10));
        idle_ticks();
        const x_window box = open_about();
        ASSERT_NE(box, no_window);
        const geometry b = window_geometry(box);
        // On the 1024 x 768 screen, whatever the window's place.
        EXPECT_EQ(b.x, (1024 - b.width) / 2) << "window at x " << frame_x;
        EXPECT_EQ(b.y, (768 - b.height) / 2) << "window at x " << frame_x;
        xdo({"key", "Return"});
        ASSERT_TRUE(wait_until_not_viewable(box, event_guard)) << "Return left the box open";
    }
    window_takes_keys_again("centred boxes");
}

TEST_F(box_test, a_held_space_presses_the_button_and_only_its_release_closes_the_box)
{
    const x_window box = open_about();
    ASSERT_NE(box, no_window);
    const picture before = grab(box);
    ASSERT_FALSE(before.empty());
    // Held for a second, past the server's repeat delay: its repeats must not click either.
    ASSERT_TRUE(xdo({"keydown", "space", "sleep", "1"}));
    idle_ticks();
    EXPECT_TRUE(is_viewable(box)) << "a held Space closed the box";
    const picture pressed = grab(box);
    int changed = 0;
    for (int y = 0; y < std::min(pressed.height, before.height); ++y)
        for (int x = 0; x < std::min(pressed.width, before.width); ++x)
            changed += pressed.at(x, y) != before.at(x, y);
    EXPECT_GT(changed, 0) << "the button does not show pressed while Space is down";
    ASSERT_TRUE(xdo({"keyup", "space"}));
    EXPECT_TRUE(wait_until_not_viewable(box, event_guard)) << "Space's release left the box open";
    window_takes_keys_again("a held Space");
}

TEST_F(box_test, the_ok_button_is_plain_text_in_a_dotted_focus_rectangle)
{
    const x_window box = open_about();
    ASSERT_NE(box, no_window);
    const picture p = grab(box);
    ASSERT_FALSE(p.empty());
    // A focus rectangle is every other pixel: rows with a long run of that pattern are its top
    // and bottom.
    auto dotted_run = [&](int y, int* from, int* to) {
        int best = 0, start = 0;
        for (int x = 2; x < p.width; ++x) {
            const bool dotted = p.at(x, y) == p.at(x - 2, y) && p.at(x, y) != p.at(x - 1, y);
            if (!dotted)
                start = x;
            if (x - start > best) {
                best = x - start;
                *from = start - 1;
                *to = x;
            }
        }
        return best;
    };
    std::vector<int> rows;
    int left = -1, right = -1;
    for (int y = 0; y < p.height; ++y) {
        int from = 0, to = 0;
        if (dotted_run(y, &from, &to) >= 30) {
            rows.push_back(y);
            left = from;
            right = to;
        }
    }
    ASSERT_EQ(rows.size(), 2u) << "no dotted focus rectangle (its top and bottom rows)";
    const int top_row = rows[0], bottom_row = rows[1];
    ASSERT_GT(bottom_row - top_row, 10);
    // Inside it only the label: dark pixels, centred, the size of "OK" in a 14-pixel font,
    // and nothing of a glyph beside it.
    const rgb8 face = p.at(left + 3, top_row + 2);
    int ink_left = p.width, ink_right = -1, ink_top = p.height, ink_bottom = -1;
    // Two pixels in from the run's ends and rows: clear of the rectangle's own dots.
    for (int y = top_row + 2; y < bottom_row - 1; ++y)
        for (int x = left + 3; x < right - 2; ++x)
            if (!near(p.at(x, y), face, 40)) {
                ink_left = std::min(ink_left, x);
                ink_right = std::max(ink_right, x);
                ink_top = std::min(ink_top, y);
                ink_bottom = std::max(ink_bottom, y);
            }
    ASSERT_GE(ink_right, 0) << "no label inside the focus rectangle";
    const int width = ink_right - ink_left + 1, height = ink_bottom - ink_top + 1;
    EXPECT_GE(width, 12);
    EXPECT_LE(width, 30) << "more than the two letters inside the button";
    EXPECT_GE(height, 8);
    EXPECT_LE(height, 16);
    EXPECT_LE(std::abs((ink_left + ink_right) - (left + right)), 3) << "the label is not centred";
    xdo({"key", "Return"});
    EXPECT_TRUE(wait_until_not_viewable(box, event_guard));
    window_takes_keys_again("the button");
}

// Keys in the box, each step an xdotool command, the program idle after it. Alt alone
// highlights the box's system menu (the icon of a caption, which no window manager draws here);
// Return or Down opens it. A step that begins with "+popup" opens a pop-up.
struct box_key_case {
    const char* name;
    std::vector<std::vector<std::string>> steps;
    bool closes;
    int moved_x, moved_y;  // where the box went, if it stays
};

std::ostream& operator<<(std::ostream& os, const box_key_case& c)
{
    return os << c.name;
}

class box_key_test : public box_test, public ::testing::WithParamInterface<box_key_case> {};

TEST_P(box_key_test, the_box_answers_its_keys_as_a_windows_message_box)
{
    const x_window box = open_about();
    ASSERT_NE(box, no_window);
    const geometry start = window_geometry(box);
    int n = 0;
    for (std::vector<std::string> step : GetParam().steps) {
        if (step[0] == "+popup") {
            step.erase(step.begin());
            EXPECT_NE(popup_after(step), no_window) << "step " << n << " opened no system menu";
        } else {
            ASSERT_TRUE(xdo(step));
        }
        idle_ticks();
        ++n;
    }
    if (GetParam().closes) {
        EXPECT_TRUE(wait_until_not_viewable(box, event_guard)) << "the box stayed open";
    } else {
        ASSERT_TRUE(is_viewable(box)) << "the box closed";
        EXPECT_TRUE(no_popup_within(event_guard)) << "its system menu stayed open";
        const geometry now = window_geometry(box);
        EXPECT_EQ(now.x - start.x, GetParam().moved_x);
        EXPECT_EQ(now.y - start.y, GetParam().moved_y);
        // Its own keys again: Return is OK. (Keys go to the window under the pointer, and the
        // box may have moved from under it.)
        xdo({"mousemove", std::to_string(now.x + now.width / 2), std::to_string(now.y + 4),
             "key", "Return"});
        EXPECT_TRUE(wait_until_not_viewable(box, event_guard)) << "Return left the box open";
    }
    window_takes_keys_again(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    e2e, box_key_test,
    ::testing::Values(
        box_key_case{"return", {{"key", "Return"}}, true, 0, 0},
        box_key_case{"escape", {{"key", "Escape"}}, true, 0, 0},
        box_key_case{"space_tapped", {{"key", "space"}}, true, 0, 0},
        box_key_case{"alt_f4", {{"key", "alt+F4"}}, true, 0, 0},
        box_key_case{"alt_return_then_c_chooses_close",
                     {{"key", "alt"}, {"+popup", "key", "Return"}, {"key", "c"}}, true, 0, 0},
        box_key_case{"alt_down_down_return_chooses_close",
                     {{"key", "alt"}, {"+popup", "key", "Down"}, {"key", "Down"},
                      {"key", "Return"}},
                     true, 0, 0},
        box_key_case{"alt_space_then_c", {{"+popup", "key", "alt+space"}, {"key", "c"}}, true,
                     0, 0},
        // Alt then Return is not OK: it opens the system menu
        box_key_case{"alt_then_return_opens_the_menu_and_escape_escape_leaves_it",
                     {{"key", "alt"}, {"+popup", "key", "Return"}, {"key", "Escape"},
                      {"key", "Escape"}},
                     false, 0, 0},
        // Move, the system menu's first item: the arrows move the box, Return ends
        box_key_case{"move_with_the_arrows",
                     {{"key", "alt"}, {"+popup", "key", "Return"}, {"key", "Return"},
                      {"key", "Right", "Right", "Down"}, {"key", "Return"}},
                     false, 16, 8},
        box_key_case{"a_move_ended_with_escape_puts_it_back",
                     {{"key", "alt"}, {"+popup", "key", "Return"}, {"key", "Return"},
                      {"key", "Left", "Up"}, {"key", "Escape"}},
                     false, 0, 0},
        // one level at a time: the system menu, then the box's own keys
        box_key_case{"alt_escape_then_the_box_takes_return",
                     {{"key", "alt"}, {"key", "Escape"}, {"key", "Return"}}, true, 0, 0},
        box_key_case{"alt_escape_escape", {{"key", "alt"}, {"key", "Escape"}, {"key", "Escape"}},
                     true, 0, 0},
        box_key_case{"alt_then_alt_leaves_the_menu",
                     {{"key", "alt"}, {"key", "alt"}, {"key", "c"}},
                     false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The harness reports a failing xdotool through its handler, which this test program makes a
// failure of the test that met it.
TEST(e2e_harness, a_failing_xdotool_fails_the_test)
{
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(xdo({"no-such-xdotool-command"})), "exited with");
}

}  // namespace
