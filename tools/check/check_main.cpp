// fraktale_check: drives any program that claims to behave as this viewer does through a fixed
// list of scenarios, sequences and seeded random walks (sequences.cpp) on a private X server,
// with real input, and compares each picture of its client area with the picture this project's
// own renderer computes offscreen for the same input at the same client size.
//
//   fraktale_check PROGRAM [--out DIR] [--seed N] [--walks N] [--only NAME,...]
//                  [--box-reader BOX_TEXT_EXE]
//   fraktale_check PROGRAM PROGRAM... | --class DIR ...   (class_run.h)
//
// PROGRAM is a Linux executable or a Windows .exe (run under Wine in a fresh prefix). Exit code 0
// when every scenario matches, 1 when any does not, 2 when the program could not be run at all.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/world_frame.h"
#include "class_run.h"
#include "clipboard.h"
#include "expected_pictures.h"
#include "expected_state.h"
#include "offscreen_fixture.h"
#include "png_file.h"
#include "report_checks.h"
#include "report_html.h"
#include "report_json.h"
#include "sequences.h"
#include "windows_helper.h"
#include "x_session.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::string title_utf8 = "Velkor-Musterl\xC3\xB6sung (Fraktale)";

// Limits: each wait has its own; a scenario and the whole run have these on top.
constexpr milliseconds window_timeout{15000};
// The least a picture is waited for; a slow program gets more (see speed_limits).
constexpr milliseconds picture_timeout{10000};
// The least a scenario may take; a slow program gets more (see speed_limits).
constexpr milliseconds scenario_limit{90000};
constexpr milliseconds run_limit{20 * 60 * 1000};
// A wrong picture that has not changed for this long while the program used no CPU is final.
constexpr milliseconds settle_time{1200};
// Where a colour is interpolated along a primitive (the coarse raster's triangles, figure 2's,
// figure 1's lines from black to yellow), another rasteriser may round it by a step or two; so
// may a tilted picture, whose cell edges meet pixel centres in single precision. An untilted
// flat-coloured cell (the fine and medium rasters) and the clear colour have one exact value the
// arithmetic fixes.
constexpr int colour_tolerance = 3;

// box_text.exe, which reads a message box's text under Wine; empty without one.
std::string box_reader;

// What the run measured of the program's speed, and the limits that follow from it. Until the
// measurement, the fixed least limits.
struct speed_limits {
    long long known_ms = 0;  // beispiel 2 at the first client size, key to finished picture
    int known_width = 0, known_height = 0;
    milliseconds picture = picture_timeout;  // for every picture
    milliseconds scenario = scenario_limit;  // for a scenario or sequence
};
speed_limits limits;

// The CPU time a process used, in seconds, from clock ticks.
double cpu_seconds(long long ticks) { return (double)ticks / (double)sysconf(_SC_CLK_TCK); }

// What the signal handler must undo; plain data, as a handler may only read such.
pid_t checker_pid = -1;
pid_t program_pid = -1;
pid_t server_pid = -1;
char wine_dir[PATH_MAX] = "";  // made for the run; the prefix is inside it
char scratch_dir[PATH_MAX] = "";
// A shell command that removes the folder of the run's wineserver socket, and the folder Wine
// made around it when that is left empty; made when the prefix is.
char wine_socket_cleanup[4 * PATH_MAX] = "";
std::string wine_socket_name;  // server-DEV-INO, for the log

// Runs from the signal handler too. fork() is not safe there: it takes the atfork lock, and the
// handler may have interrupted a fork of the main line that holds it (a hang seen in practice).
// _Fork() runs no atfork handlers and is async-signal-safe; the child only execs.
void run_and_wait(const char* const argv[])
{
    const pid_t pid = _Fork();
    if (pid == 0) {
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    if (pid > 0) {
        int status;
        waitpid(pid, &status, 0);
    }
}

void remove_wine_prefix()
{
    if (!wine_dir[0])
        return;
    // wineserver -k ends every Wine process of the prefix (WINEPREFIX is set), explorer and
    // services included.
    const char* stop[] = {"wineserver", "-k", nullptr};
    run_and_wait(stop);
    const char* remove[] = {"rm", "-rf", wine_dir, nullptr};
    run_and_wait(remove);
    if (wine_socket_cleanup[0]) {
        const char* cleanup[] = {"sh", "-c", wine_socket_cleanup, nullptr};
        run_and_wait(cleanup);
    }
    wine_dir[0] = 0;
}

void on_signal(int signal_number)
{
    // A child between fork and exec has the handler too (Ctrl-C reaches the whole process
    // group); the clean-up is the checker's own.
    if (getpid() != checker_pid)
        _exit(128 + signal_number);
    if (program_pid > 0)
        kill(program_pid, SIGKILL);
    remove_wine_prefix();
    if (server_pid > 0) {
        kill(server_pid, SIGTERM);
        int status;
        waitpid(server_pid, &status, 0);
    }
    if (scratch_dir[0]) {
        const char* remove[] = {"rm", "-rf", scratch_dir, nullptr};
        run_and_wait(remove);
    }
    const char message[] = "fraktale_check: interrupted; program, X server and Wine prefix removed\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(signal_number == SIGALRM ? 2 : 128 + signal_number);
}

long long elapsed_ms(clock_type::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(clock_type::now() - since).count();
}

bool xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, milliseconds(10000)) == 0;
}

// CPU time of a process in clock ticks, or -1 once it is gone.
long long cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::atoll(field.c_str());
        if (i == 15)
            system = std::atoll(field.c_str());
    }
    return user + system;
}

std::string first_line(const std::string& text)
{
    const size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    if (line.size() > 120)
        line = line.substr(0, 120) + "...";
    return line;
}

// --- The expected program: this project's renderer on the offscreen backend ------------------

// The twin gets the same input as the program under test, as the messages a real window gets.
struct twin_program {
    void start(int width, int height)
    {
        start_program();
        offscreen_resize(width, height);
        offscreen_run();
    }
    void key(const std::string& key)
    {
        if (key.size() == 1)
            press_char(key[0]);
        else if (key == "Up")
            press_key(VK_UP);
        else if (key == "Down")
            press_key(VK_DOWN);
    }
    void click(int button, int x, int y)
    {
        if (button == 1)
            left_click(x, y);
        else
            right_click(x, y);
    }
    void command(int id) { deliver(WM_COMMAND, (WPARAM)id, 0); }
    // How far a colour of the picture shown may be off: see colour_tolerance.
    int tolerance() const
    {
        const viewer_state& v = view_state;
        if (!v.current_action)
            return 0;
        if (v.current_action == draw_figure_1 || v.current_action == draw_figure_2)
            return colour_tolerance;
        const bool flat_cells = v.raster_x == v.raster_y && (v.raster_x == 1 || v.raster_x == 2);
        if (!flat_cells || frame.tilt != 0.0)
            return colour_tolerance;
        return 0;
    }
    void repaint()
    {
        InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
        offscreen_run();
    }
    // The client area as X shows it: top row first.
    picture pixels() const
    {
        int width = 0, height = 0;
        const unsigned char* p = offscreen_pixels(&width, &height);
        picture result;
        result.width = width;
        result.height = height;
        result.pixels.resize((size_t)width * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* q = p + ((size_t)(height - 1 - y) * width + x) * 4;
                result.pixels[(size_t)y * width + x] = {q[0], q[1], q[2]};
            }
        return result;
    }
};

picture crop(const picture& p, int width, int height)
{
    picture c;
    c.width = std::min(width, p.width);
    c.height = std::min(height, p.height);
    c.pixels.resize((size_t)c.width * c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            c.pixels[(size_t)y * c.width + x] = p.at(x, y);
    return c;
}

// --- Comparing pictures ------------------------------------------------------------------------

struct difference {
    long long differing = 0, total = 0;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    std::string first;  // the first differing pixel, for the report
    bool same_size = true;
};

difference compare_pictures(const picture& got, const picture& expected, int tolerance)
{
    difference d;
    d.total = (long long)expected.width * expected.height;
    if (got.width != expected.width || got.height != expected.height) {
        d.same_size = false;
        d.differing = d.total;
        return d;
    }
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const rgb8 a = got.at(x, y), b = expected.at(x, y);
            if (near(a, b, tolerance))
                continue;
            if (d.differing++ == 0) {
                std::ostringstream first;
                first << "first at (" << x << ", " << y << "): " << a << " instead of " << b;
                d.first = first.str();
            }
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
        }
    return d;
}

std::string describe(const difference& d, const picture& got, const picture& expected)
{
    std::ostringstream text;
    if (!d.same_size) {
        text << "the client area is " << got.width << " x " << got.height << ", expected "
             << expected.width << " x " << expected.height;
        return text.str();
    }
    char share[32];
    std::snprintf(share, sizeof share, "%.2f %%", 100.0 * d.differing / std::max(1LL, d.total));
    text << share << " of the pixels (" << d.differing << " of " << d.total << ") differ, within x "
         << d.left << ".." << d.right << " and y " << d.top << ".." << d.bottom << "; " << d.first;
    return text.str();
}

std::vector<unsigned char> to_bytes(const picture& p)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(p.pixels.size() * 3);
    for (const rgb8& c : p.pixels) {
        bytes.push_back((unsigned char)c.r);
        bytes.push_back((unsigned char)c.g);
        bytes.push_back((unsigned char)c.b);
    }
    return bytes;
}

// Differing pixels bright magenta over the expected picture at a third of its brightness.
picture difference_picture(const picture& got, const picture& expected, int tolerance)
{
    picture d = expected;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            rgb8& c = d.pixels[(size_t)y * d.width + x];
            const bool differs =
                x >= got.width || y >= got.height || !near(got.at(x, y), c, tolerance);
            c = differs ? rgb8{255, 0, 255} : rgb8{c.r / 3, c.g / 3, c.b / 3};
        }
    return d;
}

// --- Scenarios ---------------------------------------------------------------------------------

// unfinished: a picture still being drawn at the limit, which says nothing of its being wrong.
enum class verdict { matches, differs, unfinished, not_run };

struct outcome {
    verdict result = verdict::matches;
    std::string detail;
    // The pictures of the step that decided the verdict (the last one when all match).
    picture expected, got;
    int tolerance = colour_tolerance;
};

struct program_under_test {
    std::vector<std::string> argv;
    bool wine = false;
};

// Raised by a step that cannot go on: the scenario ends with this verdict.
struct stop_scenario {
    verdict result;
    std::string detail;
};

class session {
public:
    session(const program_under_test& p, outcome& o) : program_(p), out_(o) {}
    ~session() { end(); }

    // Starts the program, finds its window and client area, and starts the twin at that size.
    void start()
    {
        const auto gone_by = clock_type::now() + milliseconds(5000);
        while (wait_for_top_level(title_utf8, milliseconds(0)) != no_window) {
            if (clock_type::now() >= gone_by)
                throw stop_scenario{verdict::not_run, "a window of the previous scenario stayed"};
            sleep_for(milliseconds(20));
        }
        child_ = start_process(program_.argv, "program");
        program_pid = child_.pid;
        const auto deadline = clock_type::now() + window_timeout;
        while (top_ == no_window) {
            top_ = wait_for_top_level(title_utf8, milliseconds(0));
            if (top_ != no_window)
                break;
            if (!is_running(child_))
                throw stop_scenario{verdict::not_run,
                                    "the program ended (" + how_it_ended(child_) +
                                        ") without a window titled \"" + title_utf8 + "\"" +
                                        stderr_hint()};
            if (clock_type::now() >= deadline)
                throw stop_scenario{verdict::not_run, "no window titled \"" + title_utf8 +
                                                          "\" within " + seconds(window_timeout) +
                                                          stderr_hint()};
            sleep_for(milliseconds(20));
        }
        // The client area: the top-level's viewable child window, below the menu bar. The bar
        // may come after the window is shown: wait until the child has moved below it and held
        // still.
        geometry last{};
        auto still_since = clock_type::now();
        const auto bar_by = clock_type::now() + milliseconds(3000);
        for (;;) {
            x_window found = no_window;
            long long area = 0;
            for (x_window w : child_windows(top_)) {
                const geometry g = window_geometry(w);
                if (is_viewable(w) && (long long)g.width * g.height > area) {
                    found = w;
                    area = (long long)g.width * g.height;
                }
            }
            // A program that draws into its top-level window itself: that is its client area.
            if (!found && clock_type::now() >= bar_by)
                found = top_;
            const geometry g = found ? window_geometry(found) : geometry{};
            if (found != client_ || g.x != last.x || g.y != last.y || g.width != last.width ||
                g.height != last.height) {
                client_ = found;
                last = g;
                still_since = clock_type::now();
            }
            const bool below_bar = client_ && client_ != top_ && g.y > window_geometry(top_).y;
            if (client_ && elapsed_ms(still_since) >= 300 &&
                (below_bar || clock_type::now() >= bar_by))
                break;
            if (clock_type::now() >= deadline)
                throw stop_scenario{verdict::not_run, "the client area did not settle"};
            if (!is_running(child_))
                throw stop_scenario{verdict::not_run, "the program ended (" + how_it_ended(child_) +
                                                          ") right after opening its window"};
            sleep_for(milliseconds(20));
        }
        size_ = window_geometry(client_);
        twin_.start(size_.width, size_.height);
        before_ = grab(client_);
    }

    void end()
    {
        if (child_.pid > 0)
            terminate_process(child_, milliseconds(1000));
        program_pid = -1;
    }

    // Resizes the window so that its client area becomes width x height, as a user would, and
    // the twin with it.
    void resize_client(int width, int height)
    {
        const geometry most = largest_client();
        if (width > most.width || height > most.height)
            throw stop_scenario{verdict::not_run,
                                "a client of " + std::to_string(width) + " x " +
                                    std::to_string(height) + " does not fit on the screen beside "
                                    "the window's frame (at most " + std::to_string(most.width) +
                                    " x " + std::to_string(most.height) + ")"};
        const geometry frame = window_geometry(top_);
        const geometry inner = window_geometry(client_);
        const int dw = width - inner.width, dh = height - inner.height;
        if (inner.x > frame.x) {
            // A window that draws its own frame around the client area (Wine's, unmanaged) takes
            // no resize from outside: drag its bottom-right corner as a user would.
            const int cx = frame.x + frame.width - 1, cy = frame.y + frame.height - 1;
            xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "mousedown", "1",
                     "sleep", "0.2", "mousemove", std::to_string(cx + dw / 2),
                     std::to_string(cy + dh / 2), "sleep", "0.2", "mousemove",
                     std::to_string(cx + dw), std::to_string(cy + dh), "sleep", "0.3", "mouseup",
                     "1"});
        } else {
            xdotool({"windowsize", std::to_string(top_), std::to_string(frame.width + dw),
                     std::to_string(frame.height + dh)});
        }
        const auto deadline = clock_type::now() + milliseconds(5000);
        geometry g = window_geometry(client_);
        while ((g.width != width || g.height != height) && clock_type::now() < deadline) {
            sleep_for(milliseconds(20));
            g = window_geometry(client_);
        }
        if (g.width != width || g.height != height)
            throw stop_scenario{verdict::not_run,
                                "the client area did not take the size " + std::to_string(width) +
                                    " x " + std::to_string(height) + " (it is " +
                                    std::to_string(g.width) + " x " + std::to_string(g.height) + ")"};
        size_ = g;
        offscreen_resize(width, height);
        offscreen_run();
    }

    // The largest client area the screen shows whole with the window where it is.
    geometry largest_client() const
    {
        const geometry screen = window_geometry(root_window());
        const geometry frame = window_geometry(top_);
        const geometry inner = window_geometry(client_);
        return {0, 0, screen.width - frame.x - (frame.width - inner.width),
                screen.height - frame.y - (frame.height - inner.height)};
    }

    // Minimises the window and restores it. Under Wine, Windows itself does it (the helper), and
    // the program sees the sizes a minimised and a restored window get; on X, the window is
    // unmapped and mapped again as a window manager would iconify and restore it, which changes
    // no size, and the program repaints when it is shown again.
    void minimise_restore()
    {
        still_running("before minimising");
        if (program_.wine && !box_reader.empty()) {
            for (const char* how : {"minimise", "restore"}) {
                std::string out, error;
                if (!run_windows_helper(box_reader, {"window", how}, &out, &error))
                    throw stop_scenario{verdict::not_run,
                                        std::string("the window could not be ") +
                                            (how[0] == 'm' ? "minimised" : "restored") + ": " +
                                            error};
                if (how[0] == 'm') {
                    offscreen_resize(0, 0);
                    offscreen_run();
                }
            }
            offscreen_resize(size_.width, size_.height);
            offscreen_run();
        } else {
            xdotool({"windowunmap", "--sync", std::to_string(top_)});
            xdotool({"windowmap", "--sync", std::to_string(top_)});
            twin_.repaint();
        }
        const auto deadline = clock_type::now() + milliseconds(5000);
        while (!is_viewable(client_) && clock_type::now() < deadline)
            sleep_for(milliseconds(20));
        if (!is_viewable(client_))
            throw stop_scenario{verdict::differs, "the client area was not shown again after a restore"};
    }

    bool wine() const { return program_.wine; }
    x_window top() const { return top_; }
    x_window client() const { return client_; }
    const geometry& client_size() const { return size_; }
    child_process& child() { return child_; }

    // Keys go to the window under the pointer when there is no window manager.
    void point_at_client(int x = -1, int y = -1)
    {
        const geometry g = window_geometry(client_);
        if (x < 0)
            x = std::min(150, g.width / 2);
        if (y < 0)
            y = std::min(150, g.height / 2);
        xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)});
    }

    void key(const std::string& key)
    {
        uncovered_ = false;
        still_running("before " + shown(key));
        point_at_client();
        xdotool({"key", key});
        twin_.key(key);
    }

    void click(int button, int x, int y, int times = 1)
    {
        uncovered_ = false;
        still_running("before a click");
        const geometry g = window_geometry(client_);
        std::vector<std::string> args = {"mousemove", std::to_string(g.x + x),
                                         std::to_string(g.y + y), "click"};
        if (times > 1)
            args.insert(args.end(), {"--repeat", std::to_string(times), "--delay", "60"});
        args.push_back(std::to_string(button));
        xdotool(args);
        for (int i = 0; i < times; ++i)
            twin_.click(button, x, y);
    }

    // Opens a pop-up with Alt and its mnemonic, then chooses an item by its mnemonic.
    void choose(const std::string& alt_key, const std::string& item_key, int command_id)
    {
        still_running("before " + alt_key);
        point_at_client();
        const std::vector<x_window> before = viewable_top_levels();
        xdotool({"key", alt_key});
        const x_window popup = wait_for_new_top_level(before, milliseconds(3000));
        if (popup == no_window)
            throw stop_scenario{verdict::differs, shown(alt_key) + " opened no pop-up menu"};
        xdotool({"key", item_key});
        if (!wait_until_not_viewable(popup, milliseconds(3000)))
            throw stop_scenario{verdict::differs, "the pop-up of " + shown(alt_key) +
                                                      " stayed open after " + shown(item_key) +
                                                      ": no item has that mnemonic"};
        twin_.command(command_id);
        uncovered_ = true;
    }

    // Waits until the client shows the twin's picture; keeps the last grab when it never does.
    // Only what lies on the screen can be grabbed, so only that is compared. A picture that is
    // still changing, or a program still using CPU, at the limit did not finish: that is its own
    // verdict, never a wrong picture. The limit is the run's picture limit unless given.
    bool expect(const std::string& after, int tolerance = -1, milliseconds timeout = milliseconds(0))
    {
        if (timeout.count() == 0)
            timeout = limits.picture;
        if (tolerance < 0)
            tolerance = twin_.tolerance();
        const bool uncovered = uncovered_;
        uncovered_ = false;
        const geometry g = window_geometry(client_);
        picture expected = twin_.pixels();
        const geometry shown_part = visible_part(client_);
        if (shown_part.width > 0 && shown_part.height > 0)
            expected = crop(expected, shown_part.width, shown_part.height);
        const auto started = clock_type::now();
        const auto deadline = started + timeout;
        picture got, previous;
        auto still_since = clock_type::now();
        last_change_ms_ = 0;
        const long long first_ticks = cpu_ticks(child_.pid);
        long long ticks = first_ticks;
        bool matched = false, timed_out = false;
        for (;;) {
            got = grab(client_);
            if (!got.empty() && compare_pictures(got, expected, tolerance).differing == 0) {
                matched = true;
                last_change_ms_ = elapsed_ms(started);
                break;
            }
            if (got.empty() && !is_running(child_))
                throw stop_scenario{verdict::differs,
                                    "the program ended (" + how_it_ended(child_) + ") after " +
                                        after + stderr_hint()};
            const long long now_ticks = cpu_ticks(child_.pid);
            if (got.pixels != previous.pixels || now_ticks != ticks) {
                previous = got;
                ticks = now_ticks;
                still_since = clock_type::now();
                last_change_ms_ = elapsed_ms(started);
            } else if (elapsed_ms(still_since) >= settle_time.count()) {
                break;
            }
            if (clock_type::now() >= deadline) {
                timed_out = true;
                break;
            }
            sleep_for(milliseconds(20));
        }
        out_.expected = expected;
        out_.got = got;
        out_.tolerance = tolerance;
        const picture before = before_;
        before_ = got;
        if (got.empty())
            throw stop_scenario{verdict::differs, "the client area could not be read after " + after};
        if (g.width != size_.width || g.height != size_.height)
            throw stop_scenario{verdict::differs, "the client area changed its size to " +
                                                      std::to_string(g.width) + " x " +
                                                      std::to_string(g.height) + " after " + after};
        if (matched)
            return true;
        const long long used = std::max(0LL, cpu_ticks(child_.pid) - first_ticks);
        char cpu[64];
        std::snprintf(cpu, sizeof cpu, "%.1f s", cpu_seconds(used));
        if (timed_out)
            throw stop_scenario{verdict::unfinished,
                                "did not finish within " + seconds(timeout) + " after " + after +
                                    ": the picture was still changing or the program still "
                                    "busy at the limit (it used " + cpu + " of CPU time in those " +
                                    seconds(timeout) + ")"};
        if (uncovered) {
            // A pop-up or box that closed over the client uncovered it, and the program may
            // have repainted once more for that (figure 2 then draws new triangles, a figure's
            // clear colour shows): the twin repaints too, and that picture may show instead.
            twin_.repaint();
            picture again = twin_.pixels();
            if (shown_part.width > 0 && shown_part.height > 0)
                again = crop(again, shown_part.width, shown_part.height);
            if (compare_pictures(got, again, tolerance).differing == 0) {
                out_.expected = again;
                return true;
            }
        }
        const difference d = compare_pictures(got, expected, tolerance);
        const bool same_as_before = before.width == got.width && before.height == got.height &&
                                    before.pixels == got.pixels;
        if (same_as_before && compare_pictures(before, expected, tolerance).differing > 0)
            throw stop_scenario{verdict::differs,
                                "the picture never changed after " + after +
                                    ": it still shows what it showed before (" +
                                    describe(d, got, expected) + ")"};
        throw stop_scenario{verdict::differs, "after " + after + ": " + describe(d, got, expected)};
    }

    // How long the last expect waited until the picture last changed: until it was finished,
    // for a picture that matched.
    long long last_change_ms() const { return last_change_ms_; }

    // A remark on a scenario that matches.
    void note(const std::string& text) { out_.detail = text; }

    void still_running(const std::string& when)
    {
        if (!is_running(child_))
            throw stop_scenario{verdict::differs,
                                "the program ended (" + how_it_ended(child_) + ") " + when +
                                    stderr_hint()};
    }

    std::string stderr_hint() const
    {
        const std::string err = first_line(read_text_file(child_.err_path));
        return err.empty() ? "" : "; its stderr: " + err;
    }

    static std::string seconds(milliseconds m) { return std::to_string(m.count() / 1000) + " s"; }
    static std::string shown(const std::string& key) { return "'" + key + "'"; }

private:
    program_under_test program_;
    outcome& out_;
    child_process child_;
    x_window top_ = no_window, client_ = no_window;
    geometry size_{};
    twin_program twin_;
    picture before_;  // what the client showed after the last step, to tell "never changed"
    bool uncovered_ = false;  // the last step closed a pop-up or a box over the client
    long long last_change_ms_ = 0;
};

struct scenario {
    std::string name;
    std::string what;
    std::function<void(session&)> run;
};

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
    x_window box = no_window;
    const auto deadline = clock_type::now() + milliseconds(5000);
    while (box == no_window && clock_type::now() < deadline) {
        for (x_window w : viewable_top_levels())
            if (std::find(before.begin(), before.end(), w) == before.end() &&
                !window_name(w).empty() && w != s.top())
                box = w;
        if (box == no_window)
            sleep_for(milliseconds(20));
    }
    if (box == no_window)
        throw stop_scenario{verdict::differs, "Alt+H then '" + std::string(item_key) +
                                                  "' opened no box with a caption"};
    const std::string caption = window_name(box);
    if (caption != expected_caption)
        throw stop_scenario{verdict::differs, "the box's caption is \"" + caption +
                                                  "\", expected \"" + expected_caption + "\""};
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
        if (trimmed(plain) != trimmed(expected_text))
            throw stop_scenario{verdict::differs, "the box's text is \"" + plain + "\", expected \"" +
                                                      expected_text + "\""};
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

// A picture long enough to interrupt: beispiel 2 over a client whose size follows from the
// program's measured speed, so that the whole drawing takes a few seconds, within what the screen
// shows beside the window's frame. Escape a quarter of the way into the next drawing must end
// the program well before that drawing would.
void escape_during_drawing(session& s)
{
    const long long known_ms = limits.known_ms > 0 ? limits.known_ms : 1000;
    const double known_area = limits.known_width > 0
                                  ? (double)limits.known_width * limits.known_height
                                  : (double)s.client_size().width * s.client_size().height;
    // A drawing of about 4 s, of the proportions 2000 x 1350.
    const double area = known_area * 4000.0 / (double)known_ms;
    int width = (int)std::sqrt(area * 2000.0 / 1350.0), height = (int)(width * 1350.0 / 2000.0);
    const geometry most = s.largest_client();
    width = std::max(300, std::min(width, std::min(2000, most.width)));
    height = std::max(200, std::min(height, std::min(1350, most.height)));
    const double estimate_ms = (double)known_ms * width * height / known_area;
    s.resize_client(width, height);
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    const auto started = clock_type::now();
    s.choose("alt+b", "2", 1202);
    // The time until the whole picture shows: what an interrupted drawing is measured against.
    s.expect("beispiel 2 at " + size, -1,
             milliseconds(std::max(60000LL, (long long)(8 * estimate_ms))));
    const long long whole_ms = elapsed_ms(started);
    if (whole_ms < 400)
        throw stop_scenario{verdict::not_run, "the whole picture at " + size + " took only " +
                                                  std::to_string(whole_ms) +
                                                  " ms, too quick to interrupt"};
    s.point_at_client();
    xdotool({"key", "3"});  // the same picture again: '3' keeps the preset's world window
    sleep_for(milliseconds(whole_ms / 4));
    const auto pressed = clock_type::now();
    xdotool({"keydown", "Escape"});
    // Long enough to see a program that waits for its drawing end after it.
    const milliseconds exit_limit(std::max(10000LL, 2 * whole_ms));
    const int code = wait_exit(s.child(), exit_limit);
    const long long exit_ms = elapsed_ms(pressed);
    xdotool({"keyup", "Escape"});
    const std::string whole = "a whole picture at " + size + " takes " +
                              std::to_string(whole_ms) + " ms";
    if (code < 0)
        throw stop_scenario{verdict::differs, "Escape during a drawing did not end the program "
                                              "within " + session::seconds(exit_limit) + "; " +
                                                  whole};
    if (exit_status_code(s.child()) != 0)
        throw stop_scenario{verdict::differs, "Escape during a drawing: " + how_it_ended(s.child()) +
                                                  ", expected exit code 0"};
    const std::string timing = whole + "; the program ended " + std::to_string(exit_ms) +
                               " ms after Escape";
    if (exit_ms >= whole_ms / 2)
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
    return "\"" + utf8_from_1252(tab == std::string::npos ? line : line.substr(tab + 1)) + "\"";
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
                        s.expect("start-up");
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
                    "at a size that makes beispiel 2 take about 4 s on this machine: Escape a "
                    "quarter into its drawing ends the program at once with code 0",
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

const char* verdict_text(verdict v)
{
    switch (v) {
    case verdict::matches:
        return "matches";
    case verdict::differs:
        return "differs";
    case verdict::unfinished:
        return "did not finish";
    case verdict::not_run:
        return "could not be run";
    }
    return "?";
}

std::string markdown_cell(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else if (c == '\n')
            out += " ";
        else
            out += c;
    }
    return out;
}

bool ends_with_exe(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
    return tail == ".exe";
}

// Every run checks the same walks unless asked for others.
constexpr unsigned long long default_seed = 1;
constexpr unsigned long long default_walks = 3;

bool whole_number(const char* text, unsigned long long* value)
{
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 18)
        return false;
    *value = std::strtoull(text, nullptr, 10);
    return true;
}

int usage()
{
    std::cerr << "usage: fraktale_check PROGRAM [--out DIR] [--seed N] [--walks N] [--only NAME,...] "
                 "[--box-reader BOX_TEXT_EXE]\n"
                 "  PROGRAM: a Linux executable or a Windows .exe (run under Wine)\n"
                 "  --seed N: the seed of the random walks (default 1, the same every run)\n"
                 "  --walks N: how many random walks, 0 to 100 (default 3)\n"
                 "  --only NAME,...: only these scenarios and sequences (and first_frame, speed)\n"
                 "  BOX_TEXT_EXE: box_text.exe of the Windows build, to read message boxes under Wine\n";
    return 2;
}

// A fresh Wine prefix for the run: unmanaged windows so that keys reach the window under the
// pointer, no crash dialog, no desktop integration.
bool set_up_wine(std::string* error)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fraktale-check-wine.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        *error = "cannot make a Wine prefix directory";
        return false;
    }
    std::snprintf(wine_dir, sizeof wine_dir, "%s", buffer.data());
    const std::string prefix = std::string(wine_dir) + "/prefix";
    struct stat made;
    if (mkdir(prefix.c_str(), 0700) != 0 || stat(prefix.c_str(), &made) != 0) {
        *error = "cannot make the Wine prefix " + prefix;
        return false;
    }
    // The wineserver keeps its socket in a folder named after the prefix's device and inode,
    // inside a folder of its own under the temporary folder (Debian's Wine) or /tmp/.wine-UID.
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", (unsigned long long)made.st_dev,
                  (unsigned long long)made.st_ino);
    wine_socket_name = server;
    std::string places = "'" + std::string(tmp && *tmp ? tmp : "/tmp") + "'/wine-*/" + server +
                         " /tmp/wine-*/" + server + " /tmp/.wine-" + std::to_string(getuid()) +
                         "/" + server;
    std::snprintf(wine_socket_cleanup, sizeof wine_socket_cleanup,
                  "for d in %s; do [ -d \"$d\" ] && rm -rf \"$d\" && rmdir \"${d%%/*}\" "
                  "2>/dev/null; done; exit 0",
                  places.c_str());
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe,winedbg.exe=", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEARCH", "win64", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // One wineserver for the whole run, kept for 30 s after its last client, rather than one
    // started with each scenario's program; wineserver -k ends it at the end of the run.
    if (run_command({"wineserver", "-p30"}, milliseconds(30000)) != 0) {
        *error = "wineserver -p30 failed";
        return false;
    }
    if (run_command({"wineboot", "-i"}, milliseconds(120000)) != 0) {
        *error = "wineboot -i failed or took longer than 120 s";
        return false;
    }
    if (run_command({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
                     "/d", "N", "/f"},
                    milliseconds(30000)) != 0) {
        *error = "wine reg add failed";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // More than one program, or a folder of them: each is checked by a run of its own.
    if (class_run_wanted(argc, argv))
        return class_run(argc, argv);
    std::string program_path, out_dir;
    unsigned long long seed = default_seed, walks_asked = default_walks;
    std::string only;  // ",name,name," or empty for all
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out_dir = argv[++i];
        else if (arg == "--seed" && i + 1 < argc && whole_number(argv[i + 1], &seed))
            ++i;
        else if (arg == "--walks" && i + 1 < argc && whole_number(argv[i + 1], &walks_asked) &&
                 walks_asked <= 100)
            ++i;
        else if (arg == "--only" && i + 1 < argc)
            only = "," + std::string(argv[++i]) + ",";
        else if (arg == "--box-reader" && i + 1 < argc)
            box_reader = std::filesystem::absolute(argv[++i]);
        else if (arg == "-h" || arg == "--help")
            return usage(), 0;
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (program_path.empty())
            program_path = arg;
        else
            return usage();
    }
    if (program_path.empty())
        return usage();
    if (out_dir.empty()) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
        out_dir = std::string("fraktale-check-") + stamp;
    }
    std::error_code made;
    std::filesystem::create_directories(out_dir, made);
    if (made || !std::filesystem::is_directory(out_dir)) {
        std::cerr << "fraktale_check: cannot make the folder " << out_dir << "\n";
        return 2;
    }

    checker_pid = getpid();
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM}) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    // The whole run's backstop: every wait below has its own limit well inside it.
    alarm((unsigned)(run_limit.count() / 1000 + 120));

    const auto run_started = clock_type::now();
    program_under_test program;
    program.wine = ends_with_exe(program_path);
    std::string fatal;
    std::error_code absolute_error;
    const std::string absolute = std::filesystem::absolute(program_path, absolute_error);
    if (access(absolute.c_str(), program.wine ? R_OK : X_OK) != 0)
        fatal = "PROGRAM " + program_path + (program.wine ? " cannot be read" : " is not an executable file");
    program.argv = program.wine ? std::vector<std::string>{"wine", absolute}
                                : std::vector<std::string>{absolute};

    x_server server;
    if (fatal.empty()) {
        std::string error;
        // The later -screen wins: room for the long drawing's big client area, on the screen.
        if (!start_x_server(server, {"-screen", "0", "2560x1600x24"}, milliseconds(10000), &error))
            fatal = "no X server: " + error;
        else {
            server_pid = server.process.pid;
            // The X harness keeps the children's output there and removes it at a normal exit.
            const std::string dir = std::filesystem::path(server.process.out_path).parent_path();
            std::snprintf(scratch_dir, sizeof scratch_dir, "%s", dir.c_str());
            setenv("DISPLAY", server.name.c_str(), 1);
            std::cout << "fraktale_check: X server " << server.name << ", process "
                      << server.process.pid << "\n" << std::flush;
            if (!connect_display(server.name))
                fatal = "cannot connect to the private X server " + server.name;
        }
    }
    if (fatal.empty() && program.wine) {
        std::string error;
        if (!set_up_wine(&error))
            fatal = "Wine: " + error;
        std::cout << "fraktale_check: Wine prefix in " << wine_dir << "\n"
                  << "fraktale_check: wineserver socket folder " << wine_socket_name << "\n"
                  << std::flush;
    }

    const int walks = (int)walks_asked;
    std::vector<scenario> scenarios;
    for (const scenario& sc : all_scenarios(seed, walks))
        // The first two set the run up (the window's check, the speed): they always run.
        if (only.empty() || sc.name == "first_frame" || sc.name == "speed" ||
            only.find("," + sc.name + ",") != std::string::npos)
            scenarios.push_back(sc);
    std::vector<outcome> outcomes(scenarios.size());
    std::vector<long long> durations(scenarios.size(), 0);
    std::string skip_reason = fatal;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        outcome& o = outcomes[i];
        if (!skip_reason.empty()) {
            o.result = verdict::not_run;
            o.detail = skip_reason;
            continue;
        }
        if (clock_type::now() - run_started > run_limit) {
            o.result = verdict::not_run;
            o.detail = "the run's time limit of " + session::seconds(run_limit) + " was reached";
            continue;
        }
        const auto started = clock_type::now();
        std::cout << "  " << scenarios[i].name << " ..." << std::flush;
        {
            session s(program, o);
            try {
                s.start();
                scenarios[i].run(s);
                if (elapsed_ms(started) > limits.scenario.count())
                    throw stop_scenario{verdict::not_run, "over the scenario's time limit of " +
                                                              session::seconds(limits.scenario)};
                o.result = verdict::matches;
            } catch (const stop_scenario& stop) {
                o.result = stop.result;
                o.detail = stop.detail;
            }
        }
        durations[i] = elapsed_ms(started);
        std::cout << " " << verdict_text(o.result) << "\n" << std::flush;
        // A program that opens no window at its first start is not started 25 more times.
        if (i == 0 && o.result == verdict::not_run)
            skip_reason = "not tried: " + o.detail + " in first_frame";
    }
    alarm(0);
    disconnect_display();
    remove_wine_prefix();
    if (server.process.pid > 0)
        terminate_process(server.process, milliseconds(3000));
    server_pid = -1;
    // --- Pictures, report, table ---------------------------------------------------------------
    int matching = 0, differing = 0, unfinished = 0, not_run = 0;
    std::ostringstream md;
    md << "# Fraktale check of `" << program_path << "`\n\n";
    md << "Each scenario starts the program afresh on a private X server (2560 x 1600) and drives it"
          " with real input (xdotool); each picture of its client area is compared with the picture"
          " this project's renderer computes for the same state at the same client size. Colours must"
          " be exact, but where a colour is interpolated along a primitive (the coarse raster's"
          " and figure 2's triangles, figure 1's lines) and in a tilted picture they may differ by "
       << colour_tolerance << " steps of 1/255.\n\n";
    md << "Time limits: " << session::seconds(window_timeout) << " for the window to appear, "
       << session::seconds(limits.picture) << " for each picture (at least "
       << session::seconds(picture_timeout) << ", more for a slow program: see `speed`; a wrong"
          " picture that holds still for " << settle_time.count()
       << " ms while the program uses no CPU is final; one still changing at the limit did not"
          " finish), "
       << session::seconds(limits.scenario) << " for a scenario (at least "
       << session::seconds(scenario_limit) << "), " << session::seconds(run_limit)
       << " for the whole run.\n\n";
    if (program.wine)
        md << "Run under Wine in a fresh prefix.\n\n";
    md << "The scenarios named seq_ are sequences: one start, then each step in order, each"
          " picture compared, so that what one step leaves shows in the next; the first step that"
          " differs ends its sequence. Those named walk_ are random walks of seed " << seed
       << " (`--seed N` for others).\n\n";
    md << "| Scenario | Input | Verdict | Details | Pictures |\n|---|---|---|---|---|\n";
    for (size_t i = 0; i < scenarios.size(); ++i) {
        outcome& o = outcomes[i];
        const std::string& name = scenarios[i].name;
        std::string pictures;
        if (!o.expected.empty() && !o.got.empty()) {
            const std::string base = out_dir + "/" + name;
            write_png(base + "-expected.png", o.expected.width, o.expected.height, to_bytes(o.expected));
            write_png(base + "-program.png", o.got.width, o.got.height, to_bytes(o.got));
            const picture d = difference_picture(o.got, o.expected, o.tolerance);
            write_png(base + "-difference.png", d.width, d.height, to_bytes(d));
            pictures = "[expected](" + name + "-expected.png), [program](" + name +
                       "-program.png), [difference](" + name + "-difference.png)";
        }
        (o.result == verdict::matches      ? matching
         : o.result == verdict::differs    ? differing
         : o.result == verdict::unfinished ? unfinished
                                           : not_run)++;
        char time_text[32];
        std::snprintf(time_text, sizeof time_text, " (%.1f s)", durations[i] / 1000.0);
        md << "| " << name << " | " << markdown_cell(scenarios[i].what) << " | **"
           << verdict_text(o.result) << "** | " << markdown_cell(o.detail)
           << (durations[i] ? time_text : "") << " | " << pictures << " |\n";
    }
    const long long total_ms = elapsed_ms(run_started);
    md << "\n" << matching << " match, " << differing << " differ, " << unfinished
       << " did not finish, " << not_run << " could not be run; " << total_ms / 1000
       << " s in all.\n";
    std::ofstream(out_dir + "/report.md") << md.str();

    std::printf("\n%-24s %-17s %s\n", "scenario", "verdict", "details");
    for (size_t i = 0; i < scenarios.size(); ++i) {
        std::string detail = outcomes[i].detail;
        if (detail.size() > 150)
            detail = detail.substr(0, 147) + "...";
        std::printf("%-24s %-17s %s\n", scenarios[i].name.c_str(), verdict_text(outcomes[i].result),
                    detail.c_str());
    }
    std::printf("\n%d match, %d differ, %d did not finish, %d could not be run; %lld s; report: "
                "%s/report.md\n",
                matching, differing, unfinished, not_run, total_ms / 1000, out_dir.c_str());
    const int exit_code = not_run == (int)scenarios.size()    ? 2
                          : matching == (int)scenarios.size() ? 0
                                                              : 1;
    // The same results for a grading system and for a browser.
    run_record run = run_record_of(program_path, seed, walks, exit_code, total_ms);
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const verdict v = outcomes[i].result;
        run.records.push_back(check_record_of(
            scenarios[i].name, scenarios[i].what,
            v == verdict::matches ? "matches" : v == verdict::differs ? "differs"
            : v == verdict::unfinished ? "unfinished" : "not_run",
            outcomes[i].detail, !outcomes[i].expected.empty() && !outcomes[i].got.empty(),
            durations[i], seed, walks));
    }
    write_report_json(out_dir + "/report.json", run);
    write_report_html(out_dir + "/report.html", run);
    return exit_code;
}
