// The menu mode by keys and pointer, as Windows runs it: entering it, moving in it, leaving it,
// and where its pop-ups open.
#include "e2e_fixture.h"

namespace {

// --- The menu mode -----------------------------------------------------------------------------
// One menu mode for keys and pointer, as Windows runs it; each case is a row of what a user does.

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

}  // namespace
