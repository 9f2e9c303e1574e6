#include "scenarios.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "check_limits.h"
#include "clipboard.h"
#include "expected_pictures.h"
#include "expected_state.h"
#include "offscreen_program.h"
#include "sequences.h"
#include "session.h"
#include "text_difference.h"
#include "untrusted_text.h"
#include "windows_helper.h"

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The lines of a text from Windows or X: carriage returns dropped, an unended last line kept.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The text part of what a message box copies: the lines between the second and third of its
// dashed separator lines (caption, text, buttons), without carriage returns.
std::string copied_box_text(const std::string& copied)
{
    const std::vector<std::string> lines = split_lines(copied);
    std::string text;
    int separators = 0;
    for (const std::string& l : lines) {
        if (l.size() >= 5 && l.find_first_not_of('-') == std::string::npos) {
            ++separators;
            continue;
        }
        if (separators == 2)
            text += l + "\n";
    }
    return separators >= 3 ? text : copied;
}

// A message box: opened from the Help pop-up, caption and text read back, closed with Return;
// then the picture the closed box leaves.
void open_and_close_box(session& s, const char* item_key, int command_id)
{
    const std::vector<x_window> before = viewable_top_levels();
    std::string expected_caption, expected_text;
    offscreen_on_message_box([&](const offscreen_box& box) {
        expected_caption = box.caption;
        expected_text = box.text;
    });
    s.choose("alt+h", item_key, command_id);
    offscreen_on_message_box(nullptr);
    // In the program's own time: on a busy machine a box may wait long for a CPU.
    x_window box = no_window;
    s.wait_in_own_time(milliseconds(5000), [&] {
        for (x_window w : viewable_top_levels())
            if (std::find(before.begin(), before.end(), w) == before.end() &&
                !window_name(w).empty() && w != s.top())
                box = w;
        return box != no_window;
    });
    if (box == no_window)
        throw stop_scenario{verdict::differs, "Alt+H then '" + std::string(item_key) +
                                                  "' opened no box with a caption"};
    const std::string caption = window_name(box);
    if (caption != expected_caption) {
        s.drop_pictures();
        throw stop_scenario{verdict::differs, "the box's caption is \"" + untrusted_text(caption) +
                                                  "\", expected \"" + expected_caption + "\""};
    }
    const geometry b = window_geometry(box);
    xdotool({"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2)});
    std::string text;
    bool have_text = false;
    if (s.wine() && !box_reader.empty()) {
        // Windows itself knows the box's text: ask it from another process under the same Wine.
        std::string out, error;
        const size_t mark = run_windows_helper(box_reader, {}, &out, &error)
                                ? out.find("\n\x1f\n")
                                : std::string::npos;
        if (mark != std::string::npos) {
            text = out.substr(mark + 3);
            have_text = true;
        }
    } else {
        // A Windows message box copies its caption, text and buttons with Ctrl+C.
        clipboard_watch clipboard;
        xdotool({"key", "ctrl+c"});
        std::string copied;
        if (clipboard.read(2000, &copied)) {
            text = copied_box_text(copied);
            have_text = true;
        }
    }
    if (have_text) {
        std::string plain;
        for (char c : text)
            if (c != '\r')
                plain += c;
        if (trimmed(plain) != trimmed(expected_text)) {
            // The pictures are those of the step before, and say nothing of the text.
            s.drop_pictures();
            const text_parts parts = text_difference(trimmed(plain), trimmed(expected_text));
            throw stop_scenario{verdict::differs,
                                "the box's text is \"" + untrusted_text(parts.got_marked, 300) +
                                    "\", expected \"" + untrusted_text(parts.want_marked, 300) +
                                    "\": \"" + untrusted_text(parts.got_words) + "\" instead of \"" +
                                    untrusted_text(parts.want_words) + "\""};
        }
        s.note("caption and text read back");
    } else {
        s.note("caption read back; the text could not be (the box is only pixels on X and copies "
               "nothing with Ctrl+C)");
    }
    xdotool({"key", "Return"});
    if (!wait_until_not_viewable(box, milliseconds(5000)))
        throw stop_scenario{verdict::differs, "Return left the box \"" + caption + "\" open"};
    s.expect("the box \"" + caption + "\" was closed with Return");
}

void box_scenario(session& s, const char* item_key, int command_id)
{
    s.key("3");
    s.expect("'3'");
    open_and_close_box(s, item_key, command_id);
}

// One step of a sequence, then its picture.
void run_step(session& s, const step& st)
{
    switch (st.kind) {
    case step_kind::key:
        s.key(st.key);
        break;
    case step_kind::click:
        s.click(st.button, st.x, st.y, st.times);
        break;
    case step_kind::menu:
        s.choose(st.item->alt_key, st.item->item_key, st.item->command_id);
        break;
    case step_kind::box:
        open_and_close_box(s, st.item->item_key, st.item->command_id);
        return;  // it judged the picture the closed box leaves
    case step_kind::resize:
        s.resize_client(st.width, st.height);
        break;
    case step_kind::minimise_restore:
        s.minimise_restore();
        break;
    }
    s.expect(describe(st));
}

// The steps in order; the first that differs ends the sequence, and the report names it with
// the steps before it.
void run_sequence(session& s, const sequence& q)
{
    for (size_t i = 0; i < q.steps.size(); ++i) {
        try {
            run_step(s, q.steps[i]);
        } catch (stop_scenario& stop) {
            std::string before;
            for (size_t j = 0; j < i; ++j)
                before += (j ? ", " : "") + describe(q.steps[j]);
            stop.detail = "step " + std::to_string(i + 1) + " of " +
                          std::to_string(q.steps.size()) + " (" + describe(q.steps[i]) + ")" +
                          (i ? ", after " + before : std::string(", the first")) + ": " +
                          stop.detail + " (" + describe_expected_state() + ")";
            throw;
        }
    }
}

// Ends the program with Escape or the close box; it must exit with code 0.
void ending_scenario(session& s, bool close_box)
{
    s.key("3");
    s.expect("'3'");
    if (close_box) {
        send_delete_window(s.top());
    } else {
        s.point_at_client();
        xdotool({"key", "Escape"});
    }
    const milliseconds limit(std::max(5000LL, 2 * limits.known_ms));
    const int code = wait_exit(s.child(), limit);
    if (code < 0)
        throw stop_scenario{verdict::differs, std::string(close_box ? "the close box" : "Escape") +
                                                  " did not end the program within " +
                                                  session::seconds(limit)};
    if (exit_status_code(s.child()) != 0)
        throw stop_scenario{verdict::differs, std::string(close_box ? "the close box" : "Escape") +
                                                  ": the program ended with " +
                                                  how_it_ended(s.child()) + ", expected exit code 0"};
}

// The first client size's beispiel 2 (fine raster, 256 iterations: the slowest picture), timed
// from the item's key to the finished picture. The run's limits follow from it.
void speed_scenario(session& s)
{
    const auto started = clock_type::now();
    s.choose("alt+b", "2", 1202);
    const long long chosen_ms = elapsed_ms(started);
    const geometry g = s.client_size();
    limits.known_width = g.width, limits.known_height = g.height;
    try {
        s.expect("beispiel 2", -1, milliseconds(120000));
    } catch (stop_scenario&) {
        // A wrong picture still tells how long the program drew.
        limits.known_ms = std::max(1LL, chosen_ms + s.last_change_ms());
        throw;
    }
    limits.known_ms = std::max(1LL, chosen_ms + s.last_change_ms());
    // Ten times the slowest picture of the first size, for pictures of about that size; a
    // sequence of some twenty pictures gets three times as many.
    limits.picture = std::max(picture_timeout, milliseconds(10 * limits.known_ms));
    limits.scenario = std::max(scenario_limit, milliseconds(60 * limits.known_ms));
    s.note("beispiel 2 at " + std::to_string(g.width) + " x " + std::to_string(g.height) +
           " took " + std::to_string(limits.known_ms) + " ms from the item's key; each picture's "
           "limit is " + session::seconds(limits.picture) + ", a scenario's " +
           session::seconds(limits.scenario));
}

// The drawing Escape interrupts is sized for about this long on the program's own time.
constexpr long long wanted_drawing_ms = 4000;
// Escape comes an eighth into the drawing; the program may then use less than a quarter of the
// CPU time the rest of the drawing takes. CPU time, not the time until it ends: with a machine so
// busy that this program took 0.45 of the drawing's rest to end (1.3 s), and its variant that
// ignores Escape while drawing from 0.5 of it, the CPU time the rest of the drawing needs is the
// same. A quarter, not a half: the same picture's CPU time varies with the load (Mesa's threads
// wait for each other), and the variant used 0.43 of what the timed picture foretold. This
// program used 40 to 90 ms after Escape, on X and under Wine, against 970 to 2,200 ms left.
// Drawings shorter than these leave too little to tell apart from the ending's own. The CPU time
// is what tells; on an idle 8-core machine this program's drawing at the largest client the
// screen shows took 739 ms (930 ms of CPU time), where 800 ms left the check not run.
constexpr long long least_interruptible_ms = 500;
constexpr long long least_interruptible_cpu_ms = 400;

// wait_exit that also reads the program's CPU time at its end, before it is reaped; *ticks
// keeps the last figure read.
int wait_exit_reading_cpu(session& s, milliseconds timeout, long long* ticks)
{
    child_process& child = s.child();
    const auto deadline = clock_type::now() + timeout;
    while (!child.ended && child.pid > 0) {
        *ticks = s.program_cpu();
        siginfo_t info = {};
        if (waitid(P_PID, (id_t)child.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.pid) {
            *ticks = s.program_cpu();
            break;
        }
        if (clock_type::now() >= deadline)
            return -1;
        sleep_for(milliseconds(2));
    }
    return wait_exit(child, milliseconds(0));
}

// Under Wine a repaint of the window system's own (after a pop-up closed, after a resize) may still
// be drawing a long picture: the next pop-up opens only after it. Waits until the program uses no
// CPU for a while, at most limit.
void wait_until_idle(session& s, milliseconds limit)
{
    long long ticks = s.program_cpu();
    auto still_since = clock_type::now();
    const auto busy_until = clock_type::now() + limit;
    while (elapsed_ms(still_since) < late_repaint_quiet.count() && clock_type::now() < busy_until) {
        sleep_for(milliseconds(20));
        const long long now = s.program_cpu();
        if (now != ticks)
            ticks = now, still_since = clock_type::now();
    }
}

// A Fraktale item chosen as a user would, for the program only: the twin's drawing of a large
// picture would otherwise delay what the checker does next. Returns when the pop-up closed, when
// the program starts to draw.
clock_type::time_point choose_for_program(session& s, const char* item_key,
                                          milliseconds busy_limit = milliseconds(60000))
{
    s.still_running("before Alt+F");
    wait_until_idle(s, busy_limit);
    s.choose_in_program("alt+f", item_key);
    return clock_type::now();
}

// How long after since the program was last seen at work (its picture changing or its processes
// using CPU) once it has held still for a while; its CPU time in that in *cpu. The drawing's end
// whatever the picture before it.
long long until_settled(session& s, clock_type::time_point since, milliseconds timeout,
                        const std::string& what, long long* cpu)
{
    const long long cpu_since = s.program_cpu();
    picture last = grab(s.client());
    long long ticks = cpu_since, busy_ms = 0;
    auto still_since = clock_type::now();
    while (elapsed_ms(still_since) < late_repaint_quiet.count()) {
        if (elapsed_ms(since) >= timeout.count())
            throw stop_scenario{verdict::unfinished, what + " did not finish within " +
                                                         session::seconds(timeout)};
        sleep_for(milliseconds(20));
        s.still_running("while drawing " + what);
        const picture now = grab(s.client());
        const long long now_ticks = s.program_cpu();
        if (now.pixels != last.pixels || now_ticks != ticks) {
            last = now;
            ticks = now_ticks;
            still_since = clock_type::now();
            busy_ms = elapsed_ms(since);
        }
    }
    *cpu = ticks - cpu_since;
    return busy_ms;
}

// A picture long enough to interrupt: the fine raster (256 iterations) zoomed into the main
// cardioid, where no point escapes and every cell costs the most, in colour scheme 3, at a size at
// which the program itself takes some seconds for it, measured at that size (until the program
// holds still) and raised while it is too quick. Escape early in the next such drawing must end
// the program long before the rest of the drawing would: a program that looks at Escape only
// between pictures ends when the drawing does.
void escape_during_drawing(session& s)
{
    const long long known_ms = limits.known_ms > 0 ? limits.known_ms : 1000;
    const double known_area = limits.known_width > 0
                                  ? (double)limits.known_width * limits.known_height
                                  : (double)s.client_size().width * s.client_size().height;
    const geometry most = s.largest_client();
    // The proportions of the largest client, so that every size up to it can be reached.
    const double aspect = (double)most.width / (double)most.height;
    auto size_for = [&](double area, int* width, int* height) {
        *width = std::max(300, std::min(most.width, (int)std::sqrt(area * aspect)));
        *height = std::max(200, std::min(most.height, (int)(*width / aspect)));
    };
    const double tick_ms = 1000.0 / (double)sysconf(_SC_CLK_TCK);
    int width = 0, height = 0;
    size_for(known_area * wanted_drawing_ms / (double)known_ms, &width, &height);
    double estimate_ms = (double)known_ms * width * height / known_area;
    // Zoomed about -0.2 on the real axis three times: -0.33 to -0.07 by -0.13 to 0.13, inside
    // the cardioid.
    // Only Escape is judged here: the pictures on the way are the program's own, compared with
    // nothing, so that a wrong raster or zoom is told by its own checks and not here again.
    const milliseconds prepare(std::max(60000LL, 8 * known_ms));
    long long unused = 0;
    until_settled(s, choose_for_program(s, "l", prepare), prepare, "the fine raster", &unused);
    const geometry first = s.client_size();
    s.click(1, first.width * 7 / 10, first.height / 2);
    until_settled(s, clock_type::now(), prepare, "a left click at -0.2 on the real axis", &unused);
    for (int i = 0; i < 2; ++i) {
        s.click(1, first.width / 2, first.height / 2);
        until_settled(s, clock_type::now(), prepare, "a left click in the middle", &unused);
    }
    long long drawing_ms = 0, drawing_cpu = 0;
    std::string size;
    // From here on only the program draws: the twin's pictures at these sizes would take as long
    // again of the cores the program shares. A quicker program than the first size's picture
    // foretold gets a larger client, while there is room, at the area its own time at the last
    // size asks for.
    for (int tries = 0; tries < 4; ++tries) {
        const milliseconds limit(std::max(60000LL, (long long)(8 * estimate_ms)));
        s.resize_client(width, height, false);
        size = std::to_string(width) + " x " + std::to_string(height);
        long long unused = 0;
        until_settled(s, clock_type::now(), limit, "the picture at " + size, &unused);
        drawing_ms = until_settled(s, choose_for_program(s, "3", limit), limit,
                                   "colour scheme 3 at " + size, &drawing_cpu);
        // Sized by the time the picture takes, not its CPU time: under Wine much of the work
        // (the Escape poll) is the wineserver's.
        const long long cpu_ms = std::max(1LL, drawing_ms);
        if (cpu_ms >= wanted_drawing_ms * 3 / 4 ||
            (width >= most.width && height >= most.height))
            break;
        const double area = (double)width * height;
        size_for(area * wanted_drawing_ms / cpu_ms, &width, &height);
        estimate_ms = (double)drawing_ms * width * height / area;
    }
    const std::string whole = "colour scheme 3 at " + size + " takes the program " +
                              std::to_string(drawing_ms) + " ms (" +
                              std::to_string((long long)(drawing_cpu * tick_ms)) +
                              " ms of CPU time)";
    if (drawing_ms < least_interruptible_ms || drawing_cpu * tick_ms < least_interruptible_cpu_ms)
        throw stop_scenario{verdict::not_run, whole + ", too quick to interrupt even at the "
                                                      "largest client the screen shows"};
    const auto chosen = choose_for_program(s, "3");
    const long long cpu_chosen = s.program_cpu();
    // An eighth into the drawing by the program's CPU time, however long it waits for a core.
    while (s.program_cpu() - cpu_chosen < drawing_cpu / 8 && elapsed_ms(chosen) < 3 * drawing_ms &&
           is_running(s.child()))
        sleep_for(milliseconds(2));
    xdotool({"keydown", "Escape"});
    // From the moment xdotool is done: on a busy machine it may take long to start, and the
    // key is down by the time it returns.
    const auto pressed = clock_type::now();
    const long long cpu_pressed = s.program_cpu();
    const long long left_cpu = drawing_cpu - (cpu_pressed - cpu_chosen);
    // Long enough to see a program that waits for its drawing end after it.
    const milliseconds exit_limit(std::max(10000LL, 3 * drawing_ms));
    long long cpu_end = cpu_pressed;
    const int code = wait_exit_reading_cpu(s, exit_limit, &cpu_end);
    const long long exit_ms = elapsed_ms(pressed);
    xdotool({"keyup", "Escape"});
    if (code < 0)
        throw stop_scenario{verdict::differs, "Escape during a drawing did not end the program "
                                              "within " + session::seconds(exit_limit) + "; " +
                                                  whole};
    if (exit_status_code(s.child()) != 0)
        throw stop_scenario{verdict::differs, "Escape during a drawing: " + how_it_ended(s.child()) +
                                                  ", expected exit code 0"};
    const long long after_cpu = cpu_end - cpu_pressed;
    const std::string timing =
        whole + "; Escape came with about " + std::to_string((long long)(left_cpu * tick_ms)) +
        " ms of its CPU time left, and the program used " +
        std::to_string((long long)(after_cpu * tick_ms)) + " ms of CPU time after Escape (" +
        std::to_string(exit_ms) + " ms until it ended)";
    // Too little left to tell the rest of the drawing from the ending's own CPU time.
    if (left_cpu * tick_ms < least_interruptible_cpu_ms / 2)
        throw stop_scenario{verdict::not_run, "Escape came too late in the drawing: " + timing};
    if (after_cpu * 4 >= left_cpu)
        throw stop_scenario{verdict::differs, "Escape waited for the drawing: " + timing};
    s.note(timing);
}

// What the Windows helper reads inside the program's process: the "icon" line, then "bar" and
// "item" lines in order, with their "&".
std::vector<std::string> inside_listing(const std::string& text)
{
    return split_lines(text);
}

// This project's menu bar, read from the twin's window the same way.
std::vector<std::string> expected_menu_listing()
{
    std::vector<std::string> lines;
    HMENU bar = GetMenu(kit_get_hwnd());
    char text[512];
    for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
        GetMenuStringA(bar, (UINT)i, text, sizeof text, MF_BYPOSITION);
        lines.push_back(std::string("bar\t") + text);
        HMENU popup = GetSubMenu(bar, i);
        for (int j = 0; popup && j < GetMenuItemCount(popup); ++j) {
            GetMenuStringA(popup, (UINT)j, text, sizeof text, MF_BYPOSITION);
            lines.push_back(std::string("item\t") + text);
        }
    }
    return lines;
}

std::string shown_label(const std::string& line)
{
    const size_t tab = line.find('\t');
    return "\"" + untrusted_text(utf8_from_1252(tab == std::string::npos ? line : line.substr(tab + 1))) +
           "\"";
}

// The menu bar's titles and items, their order and their mnemonics ("&"), as Windows lists them
// inside the program's process, against this project's. On X the bar is only pixels.
void menu_bar_scenario(session& s)
{
    if (!s.wine() || box_reader.empty()) {
        s.note("not read: on X the menu bar is only pixels; under Wine the Windows helper reads it");
        return;
    }
    std::string out, error;
    if (!run_windows_helper(box_reader, {"inside"}, &out, &error))
        throw stop_scenario{verdict::not_run, "the menu bar could not be read: " + error};
    std::vector<std::string> got;
    for (const std::string& line : inside_listing(out))
        if (line.rfind("icon\t", 0) != 0)
            got.push_back(line);
    const std::vector<std::string> want = expected_menu_listing();
    int title = 0, item = 0;
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const bool is_title = i < want.size() && want[i].rfind("bar\t", 0) == 0;
        if (is_title)
            ++title, item = 0;
        else
            ++item;
        const std::string where =
            is_title ? "pop-up " + std::to_string(title) + "'s title"
                     : "item " + std::to_string(item) + " of pop-up " + std::to_string(title);
        if (i >= got.size())
            throw stop_scenario{verdict::differs, "the bar ends before " + where + ", " +
                                                      shown_label(want[i])};
        if (i >= want.size())
            throw stop_scenario{verdict::differs, "the bar has more than expected: " +
                                                      shown_label(got[i])};
        if (got[i] != want[i]) {
            const bool got_title = got[i].rfind("bar\t", 0) == 0;
            throw stop_scenario{verdict::differs,
                                where + " is " + (got_title != is_title
                                                      ? (got_title ? "a pop-up title " : "an item ")
                                                      : "") +
                                    shown_label(got[i]) + ", expected " + shown_label(want[i])};
        }
    }
    s.note(std::to_string(title) + " pop-ups and their items read back, \"&\" included");
}

// _NET_WM_ICON of a window, once it is set and has held still for a moment (it may come, and
// change, a moment after the title).
std::vector<long> settled_icon(x_window w)
{
    std::vector<long> icon, last;
    auto still_since = clock_type::now();
    const auto deadline = clock_type::now() + milliseconds(5000);
    while (clock_type::now() < deadline) {
        icon = cardinal_property(w, "_NET_WM_ICON");
        if (icon != last) {
            last = icon;
            still_since = clock_type::now();
        } else if (!icon.empty() && elapsed_ms(still_since) >= 300) {
            break;
        }
        sleep_for(milliseconds(20));
    }
    return icon;
}

// The sizes of the pictures in _NET_WM_ICON: width, height, then the ARGB pixels, for each.
std::string icon_sizes(const std::vector<long>& icon)
{
    std::string sizes;
    for (size_t at = 0; at + 2 <= icon.size() && icon[at] > 0 && icon[at + 1] > 0;
         at += 2 + (size_t)(icon[at] * icon[at + 1]))
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(icon[at]) + " x " +
                 std::to_string(icon[at + 1]);
    return sizes.empty() ? "none" : sizes;
}

// The window's icon. On X, as the window offers it in _NET_WM_ICON: the picture of this project's
// icon size against this project's icon. Under Wine, the window class's icon against icon 43 of
// Shell32.dll.
void window_icon_scenario(session& s)
{
    if (s.wine()) {
        // Wine makes the property from the icon the class had when the window was made, and does
        // not follow a later SetClassLongPtrA: a program that sets icon 43 and one that does not
        // show the same property. The helper asks the class itself, inside the program's process.
        if (box_reader.empty()) {
            s.note("not compared: under Wine the Windows helper is needed");
            return;
        }
        std::string out, error;
        if (!run_windows_helper(box_reader, {"inside"}, &out, &error))
            throw stop_scenario{verdict::not_run, "the class icon could not be read: " + error};
        for (const std::string& line : inside_listing(out))
            if (line.rfind("icon\t", 0) == 0) {
                if (line == "icon\tsame") {
                    s.note("the window class's icon is icon 43 of Shell32.dll");
                    return;
                }
                throw stop_scenario{line.rfind("icon\tunknown", 0) == 0 ? verdict::not_run
                                                                         : verdict::differs,
                                    line.substr(5)};
            }
        throw stop_scenario{verdict::not_run, "the Windows helper said nothing of the icon"};
    }
    int width = 0, height = 0;
    const unsigned int* pixels = offscreen_window_icon(&width, &height);
    if (!pixels || width <= 0 || height <= 0)
        throw stop_scenario{verdict::not_run, "no expected icon to compare with"};
    const std::vector<long> icon = settled_icon(s.top());
    if (icon.empty())
        throw stop_scenario{verdict::differs, "the window has no _NET_WM_ICON"};
    for (size_t at = 0; at + 2 <= icon.size();) {
        const long w = icon[at], h = icon[at + 1];
        if (w <= 0 || h <= 0 || at + 2 + (size_t)(w * h) > icon.size())
            throw stop_scenario{verdict::differs, "_NET_WM_ICON is cut short or broken"};
        if (w == width && h == height) {
            long differing = 0;
            char first[96] = "";
            for (long i = 0; i < w * h; ++i) {
                const unsigned long got = (unsigned long)icon[at + 2 + i] & 0xFFFFFFFFul;
                if (got != pixels[i] && differing++ == 0)
                    std::snprintf(first, sizeof first,
                                  "; first at (%ld, %ld): ARGB %08lx instead of %08x", i % w,
                                  i / w, got, pixels[i]);
            }
            const std::string size = std::to_string(w) + " x " + std::to_string(h);
            if (differing)
                throw stop_scenario{verdict::differs,
                                    "the " + size + " picture of _NET_WM_ICON differs from this "
                                    "project's icon in " + std::to_string(differing) + " of " +
                                        std::to_string(w * h) + " pixels" + first};
            s.note("the " + size + " picture of _NET_WM_ICON is this project's icon");
            return;
        }
        at += 2 + (size_t)(w * h);
    }
    throw stop_scenario{verdict::differs, "_NET_WM_ICON has no " + std::to_string(width) + " x " +
                                              std::to_string(height) + " picture (it has " +
                                              icon_sizes(icon) + ")"};
}

// Which drawing of figure 2's generator sequence the client shows, for a figure 2 that differs.
std::string figure_2_drawing(session& s, int expected_drawing)
{
    const picture p = grab(s.client());
    const geometry g = s.client_size();
    for (int drawing = 0; drawing < 12; ++drawing) {
        const std::vector<sample> samples = figure_2_triangle_samples(drawing, g.width, g.height);
        if (samples.size() >= 2 && compare(p, samples, colour_tolerance).mismatches == 0)
            return drawing == expected_drawing
                       ? "; its triangles are the generator's drawing " + std::to_string(drawing) +
                             " as expected"
                       : "; it shows the generator's drawing " + std::to_string(drawing) +
                             " instead of drawing " + std::to_string(expected_drawing);
    }
    bool one_colour = true;
    for (const rgb8& c : p.pixels)
        one_colour = one_colour && c == p.pixels[0];
    if (one_colour && !p.empty()) {
        std::ostringstream text;
        text << "; no triangle was drawn: the whole client is " << p.pixels[0];
        return text.str();
    }
    return "; its triangles are none of the generator's first 12 drawings";
}

}  // namespace

std::vector<scenario> all_scenarios(unsigned long long seed, int walks)
{
    std::vector<scenario> list;
    list.push_back({"first_frame", "the window at (200, 200), a 300 wide client below the menu bar, black",
                    [](session& s) {
                        const geometry frame = window_geometry(s.top());
                        const geometry inner = s.client_size();
                        if (frame.x != 200 || frame.y != 200)
                            throw stop_scenario{verdict::differs,
                                                "the window is at (" + std::to_string(frame.x) +
                                                    ", " + std::to_string(frame.y) +
                                                    "), expected (200, 200)"};
                        if (inner.width != 300 || inner.height >= 300 || inner.height < 250)
                            throw stop_scenario{
                                verdict::differs,
                                "the client area is " + std::to_string(inner.width) + " x " +
                                    std::to_string(inner.height) +
                                    ", expected 300 wide and lower than 300 by the menu bar"};
                        s.expect_settled("start-up");
                    }});
    list.push_back({"menu_bar", "the menu bar's titles and items in order, with their mnemonics",
                    menu_bar_scenario});
    list.push_back({"window_icon", "the window's icon", window_icon_scenario});
    list.push_back({"speed",
                    "beispiel 2 through Alt+B, '2', timed: the run's limits follow from it",
                    speed_scenario});
    list.push_back({"key_3", "'3': the default picture", [](session& s) {
                        s.key("3");
                        s.expect("'3'");
                    }});
    list.push_back({"clicks", "'3', a left click at (75, 100), a right click at (220, 60)",
                    [](session& s) {
                        s.key("3");
                        s.expect("'3'");
                        s.click(1, 75, 100);
                        s.expect("a left click at (75, 100)");
                        s.click(3, 220, 60);
                        s.expect("a right click at (220, 60)");
                    }});
    list.push_back({"double_click", "'3', a double click at (150, 160): two zooms in",
                    [](session& s) {
                        s.key("3");
                        s.expect("'3'");
                        s.click(1, 150, 160, 2);
                        s.expect("a double click at (150, 160)");
                    }});
    // 256 rows: cells that divide the height exactly, where the raster walk's end is sharp.
    list.push_back({"up_down", "at a 300 x 256 client: '3', Up, Up, Down: the tilt about the real axis",
                    [](session& s) {
                        s.resize_client(300, 256);
                        s.expect("a resize to 300 x 256");
                        s.key("3");
                        s.expect("'3'");
                        s.key("Up");
                        s.expect("Up");
                        s.key("Up");
                        s.expect("Up twice");
                        s.key("Down");
                        s.expect("Up twice and Down");
                    }});
    list.push_back({"figure_1", "'1' twice: the star on black, then on dark blue", [](session& s) {
                        s.key("1");
                        s.expect("'1'");
                        s.key("1");
                        s.expect("'1' twice");
                    }});
    list.push_back({"figure_2", "'2' three times: new triangles each time, on black then brown",
                    [](session& s) {
                        for (int i = 1; i <= 3; ++i) {
                            s.key("2");
                            try {
                                s.expect("'2' " + std::to_string(i) + " time(s)");
                            } catch (stop_scenario& stop) {
                                stop.detail += figure_2_drawing(s, i - 1);
                                throw;
                            }
                        }
                    }});
    for (const menu_item& item : picture_items)
        list.push_back({item.name,
                        std::string("\"") + item.label + "\" through " + item.alt_key + ", " +
                            item.item_key,
                        [item](session& s) {
                            s.choose(item.alt_key, item.item_key, item.command_id);
                            s.expect(std::string(item.alt_key) + ", '" + item.item_key + "'");
                        }});
    list.push_back({"info_box", "Alt+H, 'i': the Info box, closed with Return, then the clear colour",
                    [](session& s) { box_scenario(s, "i", 1301); }});
    list.push_back({"about_box", "Alt+H, 'a': the About box, closed with Return, then the clear colour",
                    [](session& s) { box_scenario(s, "a", 1302); }});
    list.push_back({"escape_during_drawing",
                    "the fine raster zoomed into the cardioid, at a size at which the program "
                    "takes about 4 s for it: Escape an eighth into its drawing ends the program "
                    "at once with code 0",
                    escape_during_drawing});
    list.push_back({"escape_key", "'3', then Escape: exit code 0",
                    [](session& s) { ending_scenario(s, false); }});
    list.push_back({"close_box", "'3', then the close box: exit code 0",
                    [](session& s) { ending_scenario(s, true); }});
    std::vector<sequence> sequences = fixed_sequences();
    for (const sequence& walk : random_walks(seed, walks))
        sequences.push_back(walk);
    for (const sequence& q : sequences)
        list.push_back({q.name, q.why + ": " + describe(q.steps),
                        [q](session& s) { run_sequence(s, q); }});
    return list;
}
