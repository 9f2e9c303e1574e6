// The real fraktale under a private X server, driven by real X input through xdotool: one run of
// the program for each test, its window found, and what a test does to it and expects of it.
// Every picture is compared with one worked out from the drawing rules.
#pragma once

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
#include "program_driver.h"
#include "x_session.h"

using clock_type = std::chrono::steady_clock;

using namespace exercise;

// Guards only: each wait ends when its window, property or picture is there.
constexpr milliseconds start_timeout = event_guard;
constexpr milliseconds picture_timeout = event_guard;
// Rasterisation may round a colour by a step or two.
constexpr int tolerance = 3;

inline long long elapsed_ms(clock_type::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(clock_type::now() - since).count();
}

inline bool all_pixels(const picture& p, rgb8 colour)
{
    return !p.empty() && std::all_of(p.pixels.begin(), p.pixels.end(),
                                     [&](const rgb8& c) { return near(c, colour, tolerance); });
}

// One run of the program: started before each test, its window found, ended after it. The
// steps that drive it (the pointer, keys, clicks, menus, the wait until it is idle) are the
// driver's.
class fraktale_test : public ::testing::Test, protected program_driver {
protected:
    void SetUp() override
    {
        // The previous run's windows must not be taken for this one's.
        ASSERT_TRUE(wait_gone(event_guard)) << "a window of an earlier run is still there";
        ASSERT_TRUE(launch({FRAKTALE_BINARY}));
        ASSERT_TRUE(find_titled_window(title_utf8, start_timeout));
    }

    void TearDown() override
    {
        if (program.pid > 0) {
            end();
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
    void settle() { wait_idle(); }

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

// A guard too: under load a fine picture of this size takes most of a minute.
constexpr milliseconds large_picture_timeout = 5 * event_guard;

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
