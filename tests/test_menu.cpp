// The menu bar, its dispatch through the window-procedure chain, and the Info and About boxes.
#include "offscreen_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/menu.h"
#include "exercise_constants.h"
#include "figures/figures.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"
#include "platform/offscreen.h"

namespace {

// Stands between menu_wnd_proc and the kit's procedure and notes what reaches the kit.
struct seen_message {
    // Besides the message itself, each record holds the swap count and the current action at the
    // moment of arrival. A test can then tell what had already happened before the kit got the
    // message, which the end state would not show.
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    long swaps_then;
    action current_then;
};
std::vector<seen_message> seen;
// When false, the spy answers with spy_result and the kit never gets the message, so a test can
// send WM_CLOSE or a key without its effects.
bool forward_to_kit = true;
LRESULT spy_result = 0;

LRESULT CALLBACK kit_spy(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Recorded before forwarding, because the kit's own handling may draw or change the action.
    seen.push_back({message, wparam, lparam, offscreen_swaps(), view_state.current_action});
    if (!forward_to_kit)
        return spy_result;
    return kit_wnd_proc(hwnd, message, wparam, lparam);
}

class menu_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_program();
        seen.clear();
        forward_to_kit = true;
        // The spy goes in after start_program, so the messages of the start-up are not recorded
        // and each test begins with an empty list.
        prev_wnd_proc = kit_spy;
    }
    // prev_wnd_proc is global and would keep pointing at the spy in later tests that do not use
    // this fixture.
    void TearDown() override { prev_wnd_proc = kit_wnd_proc; }

    static std::vector<unsigned char> picture()
    {
        int w = 0, h = 0;
        const unsigned char* p = offscreen_pixels(&w, &h);
        return std::vector<unsigned char>(p, p + (size_t)w * h * 4);
    }
    static const seen_message* last_seen(UINT message)
    {
        // Searches from the newest entry back. The pointer returned leads into seen and is valid
        // only until another message is recorded or the list is cleared.
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }
    static WORD id_of(action a)
    {
        // Goes through the command table from action to identifier, so the tests need not repeat
        // the numbers. An action without a command fails the test and gives 0.
        for (const menu_command& c : menu_commands)
            if (c.selects == a)
                return c.id;
        ADD_FAILURE() << "no menu command for the action";
        return 0;
    }
};

std::string menu_string(HMENU menu, int position)
{
    char buffer[128];
    const int n = GetMenuStringA(menu, (UINT)position, buffer, sizeof buffer, MF_BYPOSITION);
    // A result of zero or less becomes an empty string instead of being cast to a huge length.
    return std::string(buffer, (size_t)(n > 0 ? n : 0));
}

}  // namespace

TEST(menu_table, identifiers_are_distinct)
{
    // Compares each pair once, 120 pairs for 16 commands. A command is looked up by its identifier
    // alone, so two equal ones could not be told apart.
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j)
            EXPECT_NE(menu_commands[i].id, menu_commands[j].id) << i << " " << j;
}

TEST_F(menu_test, bar_holds_four_popups_and_sixteen_items_in_order)
{
    struct expected_popup {
        const char* title;
        std::vector<std::pair<const char*, action>> items;
    };
    // The ampersands, the spelling and the trailing spaces are part of the strings compared. The
    // text is in a single-byte encoding, where \xF6 is the o with two dots; the box texts further
    // down are UTF-8 and need two bytes for it.
    const expected_popup expected[] = {
        {"Popup&1", {{"Item &1 zu Popup1", draw_figure_1}, {"Item &2 zu Popup1", draw_figure_2}}},
        {"&Fraktale ",
         {{"draw_mandel (colortyp &1), Maus-Klick-Zoom on", mandel_colortyp_1},
          {"draw_mandel (Colortyp &2), Maus-Klick-Zoom on", mandel_colortyp_2},
          {"draw_mandel (Colortyp &3), Maus-Klick-Zoom on", mandel_colortyp_3},
          {"draw_mandel (Colortyp &4), Maus-Klick-Zoom on", mandel_colortyp_4},
          {"feine Rasterung und &langsam, Maus-Klick-Zoom on", raster_fine},
          {"mittlere Rasterung und &bunt, Maus-Klick-Zoom on", raster_medium},
          {"grobe Rasterung und &scnell, Maus-Klick-Zoom on", raster_coarse},
          {"&Reset (org. Weltgr\xF6sse), Maus-Klick-Zoom on", reset_world}}},
        {"&Beispiele",
         {{"beispiel &1, Maus-Klick-Zoom off", beispiel_1},
          {"beispiel &2, Maus-Klick-Zoom off", beispiel_2},
          {"beispiel &3, Maus-Klick-Zoom off", beispiel_3},
          {"beispiel &4, Maus-Klick-Zoom off", beispiel_4}}},
        {"&Help", {{"&Info ", show_info}, {"&About", show_about}}},
    };
    HMENU bar = GetMenu(kit_get_hwnd());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 4);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(menu_string(bar, p), expected[p].title);
        HMENU popup = GetSubMenu(bar, p);
        ASSERT_NE(popup, nullptr);
        // An assertion that stops the test, because the loop below indexes the expected items by
        // the pop-up's own count.
        ASSERT_EQ(GetMenuItemCount(popup), (int)expected[p].items.size());
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            EXPECT_EQ(menu_string(popup, i), expected[p].items[i].first);
            const UINT id = GetMenuItemID(popup, i);
            // The title alone would not show that an item does the right thing; the identifier
            // ties it to its action through the command table.
            EXPECT_EQ(id, id_of(expected[p].items[i].second)) << expected[p].items[i].first;
        }
    }
}

TEST_F(menu_test, bar_takes_its_height_from_the_client_area)
{
    EXPECT_EQ(view_state.win_width, 300);
    EXPECT_EQ(view_state.win_height, 300 - offscreen_menu_bar_height());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL_VIEWPORT gives x, y, width, height, so element 3 is the height.
    EXPECT_EQ(viewport[3], 300 - offscreen_menu_bar_height());
}

TEST_F(menu_test, window_class_gets_the_shell_icon)
{
    int w = 0, h = 0;
    const unsigned int* icon = offscreen_window_icon(&w, &h);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_NE(GetClassLongPtrA(kit_get_hwnd(), GCLP_HICON), 0u);
    // The shell library has no icon of ours at other indices.
    EXPECT_EQ(ExtractIconA(GetModuleHandleA(nullptr), "Shell32.dll", 42), nullptr);
    EXPECT_EQ(ExtractIconA(GetModuleHandleA(nullptr), "User32.dll", 43), nullptr);
}

// The star of the program's icon, in the 32-unit square it is drawn in: outer points at radius 15,
// inner at 6, around (16, 16.5), the first point straight up.
struct star_outline {
    // Corners alternate between the outer and the inner radius, 36 degrees apart, with y growing
    // downwards. At scale 1, corner 0 lies at (16, 1.5), the tip, and corner 5 at (16, 22.5), the
    // notch at the bottom.
    double x[10], y[10];
    explicit star_outline(double scale)
    {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 10; ++k) {
            const double r = (k % 2 == 0) ? 15.0 : 6.0;
            const double a = -pi / 2 + k * pi / 5;
            x[k] = (16.0 + r * std::cos(a)) * scale;
            y[k] = (16.5 + r * std::sin(a)) * scale;
        }
    }
    bool inside(double px, double py) const
    {
        // Counts the edges crossed by a ray going right from the point; an odd number means
        // inside. The test on the two y values leaves out horizontal edges, so the division never
        // has a zero divisor, and counts a corner shared by two edges once.
        bool in = false;
        for (int i = 0, j = 9; i < 10; j = i++)
            if ((y[i] > py) != (y[j] > py) &&
                px < (x[j] - x[i]) * (py - y[i]) / (y[j] - y[i]) + x[i])
                in = !in;
        return in;
    }
    double distance(double px, double py) const
    {
        double best = 1e9;
        for (int i = 0, j = 9; i < 10; j = i++) {
            const double dx = x[i] - x[j], dy = y[i] - y[j];
            // Projects the point onto the edge's line; t is 0 at corner j and 1 at corner i.
            // Clamping t keeps the nearest point on the edge itself, and the smallest distance
            // over the ten edges is the result.
            double t = ((px - x[j]) * dx + (py - y[j]) * dy) / (dx * dx + dy * dy);
            t = std::max(0.0, std::min(1.0, t));
            best = std::min(best, std::hypot(px - (x[j] + t * dx), py - (y[j] + t * dy)));
        }
        return best;
    }
};

TEST_F(menu_test, shell_icon_is_the_star_in_every_size_the_program_ships)
{
    HICON icon = ExtractIconA(GetModuleHandleA(nullptr), "Shell32.dll", 43);
    ASSERT_NE(icon, nullptr);
    const int* sizes = exercise::icon_sizes_offered;
    const int size_count = (int)std::size(exercise::icon_sizes_offered);
    int count = 0;
    // There is no count to ask for: the loop goes on until the icon has no picture at index i. The
    // assertion inside keeps i within the list of expected sizes before it is used as an index.
    for (int i = 0;; ++i) {
        int w = 0, h = 0;
        const unsigned int* argb = emul_icon_image(icon, i, &w, &h);
        if (!argb)
            break;
        ++count;
        ASSERT_LT(i, size_count);
        EXPECT_EQ(w, sizes[i]);
        EXPECT_EQ(h, sizes[i]);
        // Away from the outline, where smoothing cannot reach: opaque yellow inside, clear outside.
        const star_outline star(w / 32.0);
        int wrong = 0, judged_inside = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The pixel is judged by its centre. At 32 pixels the outline has scale 1, at
                // other sizes it is stretched by w / 32.
                const double cx = x + 0.5, cy = y + 0.5;
                if (star.distance(cx, cy) < 1.0)
                    continue;
                const unsigned int p = argb[y * w + x];
                if (star.inside(cx, cy)) {
                    ++judged_inside;
                    // The value is alpha, red, green, blue from the top byte down: fully opaque,
                    // red FF, green D2, blue 1F. Outside the star only the alpha byte has to be
                    // zero, so the hidden colour there does not matter.
                    wrong += p != 0xFFFFD21Fu;
                } else {
                    wrong += (p >> 24) != 0;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << w << " x " << h;
        // The star covers about a quarter of the square, so a twentieth is reached easily unless
        // the outline here is misplaced or nearly all pixels were skipped.
        EXPECT_GT(judged_inside, w * h / 20) << w << " x " << h;  // the check looked at the star
    }
    EXPECT_EQ(count, size_count);
    // The class icon the window shows is the 32-pixel picture of the same icon.
    int w = 0, h = 0, w32 = 0, h32 = 0;
    // Compares the two pointers, not the pixels: both calls must hand out the same stored picture.
    // Index 1 is therefore bound to the 32-pixel size.
    EXPECT_EQ(offscreen_window_icon(&w, &h), emul_icon_image(icon, 1, &w32, &h32));
}

TEST_F(menu_test, known_command_repaints_before_the_kit_sees_it)
{
    const long swaps = offscreen_swaps();
    PostMessageA(kit_get_hwnd(), WM_COMMAND, MAKEWPARAM(id_of(mandel_colortyp_1), 0), 0);
    offscreen_run();
    const seen_message* command = last_seen(WM_COMMAND);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->current_then, mandel_colortyp_1);
    // The spy noted the swap count on arrival. One more than before means the repaint was finished
    // inside the menu's procedure; had it only been queued, the count would still be the old one
    // here.
    EXPECT_EQ(command->swaps_then, swaps + 1) << "the picture was not complete before the kit saw it";
    EXPECT_EQ(offscreen_swaps(), swaps + 1) << "one forced repaint, and nothing else was due";
    // The picture is the default set in scheme 1: the centre of the main cardioid (pixel 210, world -0.2) is black; the far left escapes at once.
    EXPECT_EQ(pixel_at(210, 137), (rgb{0, 0, 0}));
    EXPECT_NE(pixel_at(2, 2), (rgb{0, 0, 0}));
}

TEST_F(menu_test, command_with_notification_or_unknown_id_changes_nothing)
{
    press_char('3');
    const auto before = picture();
    struct bad_command {
        WPARAM wparam;
        LPARAM lparam;
    };
    // The first two rows use a valid identifier, so only the non-zero lparam can be the reason for
    // ignoring them; the last two have a zero lparam and an identifier that is not in the table.
    const bad_command cases[] = {
        {MAKEWPARAM(id_of(beispiel_1), 0), 1},           // a control's notification
        {MAKEWPARAM(id_of(beispiel_1), 0), -1},
        {MAKEWPARAM(4711, 0), 0},                         // not one of ours
        {MAKEWPARAM(0, 0), 0},
    };
    for (const bad_command& c : cases) {
        seen.clear();
        const long swaps = offscreen_swaps();
        PostMessageA(kit_get_hwnd(), WM_COMMAND, c.wparam, c.lparam);
        offscreen_run();
        EXPECT_EQ(view_state.current_action, draw_mandel);
        EXPECT_EQ(offscreen_swaps(), swaps) << "nothing is drawn";
        EXPECT_EQ(picture(), before);
        const seen_message* command = last_seen(WM_COMMAND);
        ASSERT_NE(command, nullptr) << "the command still reaches the kit";
        EXPECT_EQ(command->wparam, c.wparam);
        EXPECT_EQ(command->lparam, c.lparam);
    }
}

TEST_F(menu_test, only_the_low_word_names_the_command)
{
    // The high word is 1 here, so a comparison with the whole wparam would miss the command.
    PostMessageA(kit_get_hwnd(), WM_COMMAND, MAKEWPARAM(id_of(raster_coarse), 1), 0);
    offscreen_run();
    EXPECT_EQ(view_state.current_action, raster_coarse);
    EXPECT_EQ(view_state.raster_x, 16);
}

TEST_F(menu_test, other_messages_reach_the_kit_unchanged_and_its_result_comes_back)
{
    forward_to_kit = false;
    struct message_case {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    };
    const message_case cases[] = {
        {WM_PAINT, 0, 0},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(123, 45)},
        {WM_KEYDOWN, VK_UP, 0x00480001},
        {WM_CHAR, '3', 1},
        {WM_LBUTTONDOWN, 1, MAKELPARAM(10, 20)},
        {WM_RBUTTONDOWN, 2, MAKELPARAM(300, 0)},
        {WM_CLOSE, 0, 0},
        {WM_SYSCHAR, 'f', 0x20000000},
        {WM_USER + 7, ~(WPARAM)0, -12345},
    };
    const action current = view_state.current_action;
    LRESULT marker = 1000;
    for (const message_case& c : cases) {
        seen.clear();
        // Each message gets a result of its own, starting at 1001, so a constant or a value left
        // from the message before cannot pass.
        spy_result = ++marker;
        EXPECT_EQ(SendMessageA(kit_get_hwnd(), c.message, c.wparam, c.lparam), marker);
        ASSERT_EQ(seen.size(), 1u) << c.message;
        EXPECT_EQ(seen[0].message, c.message);
        EXPECT_EQ(seen[0].wparam, c.wparam);
        EXPECT_EQ(seen[0].lparam, c.lparam);
    }
    // Among the messages is the character '3', which selects draw_mandel when it reaches the kit.
    // The action stays the same because the spy held everything back.
    EXPECT_EQ(view_state.current_action, current);
    forward_to_kit = true;
}

TEST_F(menu_test, choosing_figure_2_twice_shows_new_triangles)
{
    deliver(WM_COMMAND, MAKEWPARAM(id_of(draw_figure_2), 0), 0);
    const auto first = picture();
    // The drawing moves the random state on, so a second choice of the same item starts from other
    // numbers and gives other triangles.
    const unsigned state_after_first = random_state;
    deliver(WM_COMMAND, MAKEWPARAM(id_of(draw_figure_2), 0), 0);
    EXPECT_NE(random_state, state_after_first);
    EXPECT_NE(picture(), first);
}

TEST_F(menu_test, every_item_selects_its_action)
{
    for (const menu_command& c : menu_commands) {
        // These two are left out because their actions do not stay selected: once the box is
        // closed, current_action is null, as the next two tests check.
        if (c.selects == show_info || c.selects == show_about)
            continue;
        deliver(WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
        EXPECT_EQ(view_state.current_action, c.selects) << c.id;
    }
}

TEST_F(menu_test, info_box_shows_the_explanations_once_and_leaves_the_clear_colour)
{
    press_char('3');
    // Both start with values no repaint can produce, so the checks fail if the handler below is
    // never called.
    long repaints_while_open = -1;
    rgb centre_while_open{-1, -1, -1};
    // The handler runs while the box is open, inside the deliver call below. It refers to this
    // test's local variables, so it is taken off again before the later steps.
    offscreen_on_message_box([&](const offscreen_box&) {
        // The owner still repaints while the box is open, and finds nothing to draw.
        const long swaps = offscreen_swaps();
        InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
        emul_serve_pending();
        repaints_while_open = offscreen_swaps() - swaps;
        centre_while_open = pixel_at(210, 137);
    });
    const int boxes = offscreen_box_count();
    deliver(WM_COMMAND, MAKEWPARAM(id_of(show_info), 0), 0);
    ASSERT_EQ(offscreen_box_count(), boxes + 1);
    const offscreen_box& box = offscreen_last_box();
    EXPECT_EQ(box.caption, exercise::info_caption_utf8);
    EXPECT_EQ(box.text,
              "1. Mit einem linken Mausklick kann in das Farktal hinein-gezoomt werden.\n"
              "2. Mit einem rechten Mausklick kann in das Farktal hinein-gezoomt werden.\n"
              "3. Auc k\xC3\xB6nnen die Taste '1' oder Alt+1 zum Zeichnen verwendet werden\n");
    EXPECT_EQ(box.owner, kit_get_hwnd());
    EXPECT_EQ(repaints_while_open, 1);
    EXPECT_EQ(centre_while_open, (rgb{0, 0, 0}));
    // With no action selected, a repaint only clears. That is what keeps the later repaints from
    // opening the box again.
    EXPECT_EQ(view_state.current_action, nullptr);

    // Later repaints, a resize and a click show the clear colour and no second box.
    offscreen_on_message_box(nullptr);
    left_click(150, 137);
    offscreen_resize(200, 150);
    offscreen_run();
    EXPECT_EQ(offscreen_box_count(), boxes + 1);
    // Two opposite corners and the middle of the new 200 x 150 area, so a part left undrawn after
    // the resize would show.
    for (auto [x, y] : {std::pair{1, 1}, {100, 75}, {199, 149}})
        EXPECT_EQ(pixel_at(x, y), (rgb{0, 0, 0}));
    press_char('3');
    EXPECT_EQ(view_state.current_action, draw_mandel);
    EXPECT_NE(pixel_at(1, 1), (rgb{0, 0, 0}));
}

TEST_F(menu_test, about_box_after_a_figure_leaves_that_figures_colour)
{
    press_char('2');
    press_char('2');  // the brown clear colour is in force from this repaint on
    deliver(WM_COMMAND, MAKEWPARAM(id_of(show_about), 0), 0);
    const offscreen_box& box = offscreen_last_box();
    EXPECT_EQ(box.caption, exercise::about_caption);
    EXPECT_EQ(box.text, "");
    EXPECT_EQ(view_state.current_action, nullptr);
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    offscreen_run();
    // A tolerance of one is needed: 0.6 and 0.2 give exactly 153 and 51, but 0.3 * 255 is 76.5 and
    // may come out as 76 or 77.
    EXPECT_TRUE(near(pixel_at(150, 137), to_rgb8(0.6, 0.3, 0.2), 1)) << pixel_at(150, 137);
}

// Builds the program anew with one menu creation failing: 0 is the bar, 1 to 4 the pop-ups.
class menu_failure_test : public ::testing::TestWithParam<int> {};

TEST_P(menu_failure_test, missing_parts_are_left_out_and_the_rest_works)
{
    const int failing = GetParam();
    // This test does not use the fixture, because the failure has to be set before start_up
    // creates the menus. It is switched off with -1 after the first run, so that later tests get a
    // whole bar.
    reset_program_state();
    offscreen_fail_menu_creation(failing);
    start_up();
    kit_loop_start(display_frame);
    offscreen_run();
    offscreen_fail_menu_creation(-1);

    HMENU bar = GetMenu(kit_get_hwnd());
    if (failing == 0) {
        EXPECT_EQ(bar, nullptr);
        EXPECT_EQ(view_state.win_height, 300) << "no bar, no height taken";
    } else {
        const char* titles[] = {"Popup&1", "&Fraktale ", "&Beispiele", "&Help"};
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(GetMenuItemCount(bar), 3);
        int p = 0;
        for (int i = 0; i < 4; ++i) {
            // Creation 0 is the bar, so pop-up titles are one behind: failing = 2 leaves out
            // titles[1], and the bar must hold titles 0, 2 and 3 at positions 0, 1 and 2. p
            // advances only for those present.
            if (i != failing - 1) {
                EXPECT_EQ(menu_string(bar, p++), titles[i]);
            }
        }
    }
    // Keys and commands still work.
    press_char('3');
    EXPECT_EQ(view_state.current_action, draw_mandel);
    // Entry 10 follows the two figures and eight fractal commands. With failing = 3 its pop-up is
    // absent from the bar, yet the command must work, since dispatch goes by identifier and not by
    // the menu.
    deliver(WM_COMMAND, MAKEWPARAM(menu_commands[10].id, 0), 0);
    EXPECT_EQ(view_state.current_action, beispiel_1);
}

INSTANTIATE_TEST_SUITE_P(each_creation, menu_failure_test, ::testing::Values(0, 1, 2, 3, 4));
