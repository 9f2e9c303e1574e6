// The window's system menu as Windows draws and works it: Restore, Move, Size, Minimize,
// Maximize, a separator, Close. The separator is an etched line (the shadow's grey over the
// highlight's white); the keys pass over it and a click on it chooses nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

const rgb8 shadow = {128, 128, 128}, highlight = {255, 255, 255};

class e2e_system_menu : public fraktale_test {
protected:
    void SetUp() override
    {
        fraktale_test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(wait_until_idle(program.pid));
        // Without a window manager keys go to the window under the pointer.
        point_at_client();
    }

    // Alt+Space, and the pop-up that maps for it, drawn.
    x_window open_system_menu()
    {
        const std::vector<x_window> before = viewable_top_levels();
        EXPECT_TRUE(xdo({"key", "alt+space"}));
        const x_window popup = wait_for_new_top_level(before, event_guard);
        EXPECT_TRUE(wait_until_idle(program.pid));
        return popup;
    }

    // The rows where an etched line crosses the picture: a row of the shadow's grey with a row of
    // the highlight's white below it, each over the middle half of the width.
    static std::vector<int> etched_lines(const picture& p)
    {
        std::vector<int> rows;
        auto row_is = [&](int y, rgb8 colour) {
            for (int x = p.width / 4; x < p.width * 3 / 4; ++x)
                if (!near(p.at(x, y), colour, tolerance))
                    return false;
            return true;
        };
        for (int y = 0; y + 1 < p.height; ++y)
            if (row_is(y, shadow) && row_is(y + 1, highlight))
                rows.push_back(y);
        return rows;
    }
};

TEST_F(e2e_system_menu, a_separator_is_drawn_before_close)
{
    const x_window popup = open_system_menu();
    ASSERT_NE(popup, no_window) << "Alt+Space opened nothing";
    const picture p = grab(popup);
    ASSERT_FALSE(p.empty());
    const std::vector<int> lines = etched_lines(p);
    ASSERT_EQ(lines.size(), 1u) << "not one etched line in the system menu";
    // Five items above it, one below: far nearer the bottom than the top.
    EXPECT_LT(p.height - lines[0], lines[0] / 3) << "the separator at row " << lines[0]
                                                 << " of " << p.height;
}

TEST_F(e2e_system_menu, down_five_times_passes_over_the_separator_to_close)
{
    ASSERT_NE(open_system_menu(), no_window);
    // Restore, then Move, Size, Minimize, Maximize and, past the separator, Close. A separator
    // the keys stopped on would take the fifth Down, and Return on it would choose nothing.
    ASSERT_TRUE(xdo({"key", "Down", "Down", "Down", "Down", "Down", "Return"}));
    EXPECT_EQ(wait_exit(program, event_guard), 0) << "Close was not chosen";
}

TEST_F(e2e_system_menu, a_click_on_the_separator_keeps_the_menu_open)
{
    const x_window popup = open_system_menu();
    ASSERT_NE(popup, no_window);
    const picture p = grab(popup);
    const std::vector<int> lines = etched_lines(p);
    ASSERT_EQ(lines.size(), 1u);
    const geometry g = window_geometry(popup);
    ASSERT_TRUE(xdo({"mousemove", std::to_string(g.x + g.width / 2),
                     std::to_string(g.y + lines[0])}));
    ASSERT_TRUE(xdo({"click", "1"}));
    ASSERT_TRUE(wait_until_idle(program.pid));
    EXPECT_TRUE(is_viewable(popup)) << "the click on the separator closed the menu";
    EXPECT_TRUE(is_running(program));
    // Nothing highlighted on it: Return ends the menu mode with nothing chosen.
    ASSERT_TRUE(xdo({"key", "Return"}));
    EXPECT_TRUE(wait_until_not_viewable(popup, event_guard));
    ASSERT_TRUE(wait_until_idle(program.pid));
    EXPECT_TRUE(is_running(program));
}

}  // namespace
