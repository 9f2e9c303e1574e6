// The menu mode beside the window: moving, minimising, menus closed unused, boxes typed ahead
// and the system menu.
#include "e2e_fixture.h"

namespace {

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

}  // namespace
