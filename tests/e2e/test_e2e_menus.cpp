// The menu items' pictures, the Info box, and the repaints a choice makes, also while a picture
// is drawn.
#include "e2e_fixture.h"

namespace {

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
    // What one whole fine picture costs here, '3' alone (the menu's repaints would count
    // too): a fast machine draws it in a third of a second.
    settle();
    long long cpu = cpu_ms(program.pid);
    press({"3"});
    settle();
    const long long whole_cpu_ms = cpu_ms(program.pid) - cpu;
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
        cpu = cpu_ms(program.pid);
        press({"3"});
        // A quarter into the drawing, so that most of it is still to come when Escape arrives.
        ASSERT_TRUE(wait_for_cpu(program.pid, cpu, milliseconds(whole_cpu_ms / 4)))
            << "no drawing after '3'";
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

}  // namespace
