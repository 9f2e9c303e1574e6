// The message boxes, and the harness's own report of a failing xdotool.
#include "e2e_fixture.h"

namespace {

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
