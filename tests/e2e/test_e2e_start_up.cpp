// Start-up, keys and resizing, and the ways the program ends.
#include "e2e_fixture.h"

namespace {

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
    ASSERT_TRUE(choose("alt+f", "l"));
    ASSERT_TRUE(shows(fine, "the fine raster", 3 * event_guard));
    // '3' alone: the menu's repaints would count too.
    settle();
    long long cpu = cpu_ms(program.pid);
    press({"3"});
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

}  // namespace
