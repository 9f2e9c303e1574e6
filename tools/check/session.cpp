#include "session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "check_limits.h"
#include "compare.h"
#include "offscreen_program.h"
#include "run_environment.h"
#include "sandbox.h"
#include "untrusted_text.h"
#include "windows_helper.h"

const std::string title_utf8 = "Velkor-Musterl\xC3\xB6sung (Fraktale)";

std::string box_reader;
speed_limits limits;

namespace {

// The CPU time a process used, in seconds, from clock ticks.
double cpu_seconds(long long ticks) { return (double)ticks / (double)sysconf(_SC_CLK_TCK); }

// The time a program has had since its start: the CPU time of its processes (under the sandbox
// all of them, Wine's services too) and of the X server, and the time they all slept; not the
// time they waited to run. A busy machine stretches the wall time of a start many times over,
// not this.
class program_time {
public:
    // Without the X server for a settle: the checker's own screenshots keep it busy.
    explicit program_time(pid_t program, bool with_x_server = true)
        : program_(program), x_server_(with_x_server ? run_x_server_pid() : -1)
    {
    }
    // Samples the processes once more.
    void sample()
    {
        std::vector<pid_t> processes =
            sandbox_running() ? processes_in_sandbox() : std::vector<pid_t>{program_};
        if (x_server_ > 0)
            processes.push_back(x_server_);
        const auto now = clock_type::now();
        const long long step = std::chrono::duration_cast<milliseconds>(now - last_).count();
        last_ = now;
        std::map<pid_t, long long> ticks_now;
        bool quiet = true;
        long long used = 0;
        busy_ = false;
        for (pid_t pid : processes) {
            const long long ticks = cpu_ticks(pid);
            bool asleep = false;
            if (ticks < 0 || !process_asleep(pid, &asleep))
                continue;  // ended meanwhile
            ticks_now[pid] = ticks;
            const auto seen = seen_.find(pid);
            if (seen == seen_.end()) {
                quiet = false;  // new: what it used so far is not known
                busy_ = busy_ || !seen_.empty();
                continue;
            }
            used += ticks - seen->second;
            busy_ = busy_ || ticks != seen->second;
            quiet = quiet && asleep && ticks == seen->second;
        }
        seen_.swap(ticks_now);
        had_ms_ += used * 1000 / sysconf(_SC_CLK_TCK) + (quiet ? step : 0);
        quiet_ms_ += quiet ? step : 0;
        quiet_samples_ = quiet ? quiet_samples_ + 1 : 0;
    }
    long long had_ms() const { return had_ms_; }
    // The time they all slept: not the time one of them waited to run.
    long long quiet_ms() const { return quiet_ms_; }
    // Whether one of them used CPU time, or a new one started, since the sample before.
    bool busy() const { return busy_; }
    // All asleep, with no CPU time used, over the last five samples.
    bool quiet() const { return quiet_samples_ >= 5; }

private:
    pid_t program_;
    pid_t x_server_;
    std::map<pid_t, long long> seen_;  // CPU time in clock ticks, by process
    long long had_ms_ = 0;
    long long quiet_ms_ = 0;
    bool busy_ = false;
    int quiet_samples_ = 0;
    clock_type::time_point last_ = clock_type::now();
};

std::string first_line(const std::string& text)
{
    return untrusted_text(text.substr(0, text.find('\n')));
}

}  // namespace

long long elapsed_ms(clock_type::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(clock_type::now() - since).count();
}

bool xdotool(const std::vector<std::string>& args)
{
    // The run's X server is this process's DISPLAY (run_environment). Nothing is reported here:
    // the step's wait or picture that follows says what a lost input did.
    const char* display = std::getenv("DISPLAY");
    return xdo_on(display ? display : "", args, milliseconds(10000), nullptr);
}

// Not program_driver's launch and find_titled_window: a student's program starts in the sandbox,
// and every wait here is of its own time, not the clock's, with a client found however it is made.
void session::start()
{
    const auto gone_by = clock_type::now() + milliseconds(5000);
    while (wait_for_top_level(title_utf8, milliseconds(0)) != no_window) {
        if (clock_type::now() >= gone_by)
            throw stop_scenario{verdict::not_run, "a window of the previous scenario stayed"};
        sleep_for(milliseconds(20));
    }
    if (sandbox_running()) {
        child_ = start_sandboxed(program_.argv, "program",
                                 program_.wine ? sandbox_wine_environment() : std::vector<std::string>{});
        // CPU time and idleness are the program's, not nsenter's that waits for it.
        watched_ = sandboxed_pid(child_, milliseconds(10000));
    } else {
        child_ = start_process(program_.argv, "program");
        watched_ = child_.pid;
    }
    program_pid = child_.pid;
    // The limits below are of the program's own time: how long the program had, not how long a
    // busy machine let it wait.
    program_time had(watched_);
    // A backstop by the clock: a program that stops itself (SIGSTOP) neither sleeps nor uses
    // CPU, so its own time would never run out.
    const auto backstop = clock_type::now() + 10 * window_timeout;
    const auto stalled = [&] { return clock_type::now() >= backstop; };
    while (top_ == no_window) {
        top_ = wait_for_top_level(title_utf8, milliseconds(0));
        if (top_ != no_window)
            break;
        had.sample();
        if (!is_running(child_))
            throw stop_scenario{verdict::not_run,
                                "the program ended (" + how_it_ended(child_) +
                                    ") without a window titled \"" + title_utf8 + "\"" +
                                    stderr_hint()};
        if (had.had_ms() >= window_timeout.count() || stalled())
            throw stop_scenario{verdict::not_run, "no window titled \"" + title_utf8 +
                                                      "\" within " + seconds(window_timeout) +
                                                      (stalled() ? " (nor in " +
                                                           seconds(10 * window_timeout) +
                                                           " of the clock's time)"
                                                                 : "") +
                                                      stderr_hint()};
        sleep_for(milliseconds(20));
    }
    // The client area: the top-level's viewable child window, below the menu bar. The bar
    // may come after the window is shown: wait until the child has moved below it and held
    // still, and until the program, the X server and (sandboxed) Wine's services are all
    // quiet: under Wine the client sits below the window's own title bar before the bar is
    // set too, and on a busy machine it stays there for as long as the program waits to run.
    // A program without a bar is taken as it is after 3 s, once as quiet.
    geometry last{};
    auto still_since = clock_type::now();
    const auto bar_by = clock_type::now() + milliseconds(3000);
    const long long window_at = had.had_ms();
    for (;;) {
        had.sample();
        // A program that never rests is taken as it stands; its pictures will say the rest.
        const bool restless = had.had_ms() - window_at >= window_timeout.count();
        const bool quiet = had.quiet() || restless;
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
        if (!found && quiet && clock_type::now() >= bar_by)
            found = top_;
        const geometry g = found ? window_geometry(found) : geometry{};
        if (found != client_ || g.x != last.x || g.y != last.y || g.width != last.width ||
            g.height != last.height) {
            client_ = found;
            last = g;
            still_since = clock_type::now();
        }
        const bool below_bar = client_ && client_ != top_ && g.y > window_geometry(top_).y;
        if (client_ && elapsed_ms(still_since) >= 300 && quiet &&
            (below_bar || clock_type::now() >= bar_by))
            break;
        if (had.had_ms() - window_at >= 2 * window_timeout.count() || stalled())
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

void session::end()
{
    if (child_.pid > 0 && watched_ > 0 && watched_ != child_.pid) {
        // SIGTERM reaches the program itself; nsenter ends with it.
        kill(watched_, SIGTERM);
        if (wait_exit(child_, milliseconds(1000)) < 0)
            kill(watched_, SIGKILL);
    }
    if (child_.pid > 0)
        terminate_process(child_, milliseconds(1000));
    // Whatever the program started goes with its scenario.
    if (sandbox_running())
        end_sandbox_scenario();
    program_pid = -1;
    watched_ = -1;
    cpu_seen_.clear();
    repaint_owed_ = false;
}

void session::resize_client(int width, int height, bool with_twin)
{
    const geometry most = largest_client();
    if (width > most.width || height > most.height)
        throw stop_scenario{verdict::not_run,
                            "a client of " + std::to_string(width) + " x " +
                                std::to_string(height) + " does not fit on the screen beside "
                                "the window's frame (at most " + std::to_string(most.width) +
                                " x " + std::to_string(most.height) + ")"};
    geometry g = window_geometry(client_);
    // Up to three drags: a user whose drag fell short drags again.
    for (int attempt = 0; attempt < 3 && (g.width != width || g.height != height); ++attempt) {
        drag_client_size(width, height);
        g = wait_for_client_size(width, height, milliseconds(5000));
    }
    if (g.width != width || g.height != height)
        throw stop_scenario{verdict::not_run,
                            "the client area did not take the size " + std::to_string(width) +
                                " x " + std::to_string(height) + " (it is " +
                                std::to_string(g.width) + " x " + std::to_string(g.height) + ")"};
    size_ = g;
    if (!with_twin)
        return;
    offscreen_resize(width, height);
    offscreen_run();
}

void session::drag_client_size(int width, int height)
{
    const geometry frame = window_geometry(top_);
    const geometry inner = window_geometry(client_);
    const int dw = width - inner.width, dh = height - inner.height;
    if (inner.x <= frame.x) {
        xdotool({"windowsize", std::to_string(top_), std::to_string(frame.width + dw),
                 std::to_string(frame.height + dh)});
        return;
    }
    // A window that draws its own frame around the client area (Wine's, unmanaged) takes no
    // resize from outside: drag its bottom-right corner as a user would, and hold the button
    // until the frame has followed the pointer. Wine's sizing loop keeps the size of the last
    // motion it has read when the button goes up; a program still drawing the picture of the
    // drag's first step has not read the last one yet (Wine 10 then dropped it).
    const int cx = frame.x + frame.width - 1, cy = frame.y + frame.height - 1;
    const std::string end_x = std::to_string(cx + dw), end_y = std::to_string(cy + dh);
    xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "mousedown", "1", "sleep",
             "0.2", "mousemove", std::to_string(cx + dw / 2), std::to_string(cy + dh / 2),
             "sleep", "0.2", "mousemove", end_x, end_y});
    geometry g = wait_for_client_size(width, height, milliseconds(3000));
    if (g.width != width || g.height != height) {
        // A motion one pixel off and back, as a hand that keeps holding does.
        xdotool({"mousemove", std::to_string(cx + dw + 1), end_y, "sleep", "0.1", "mousemove",
                 end_x, end_y});
        wait_for_client_size(width, height, milliseconds(3000));
    }
    xdotool({"mouseup", "1"});
}

bool session::wait_in_own_time(milliseconds budget, const std::function<bool()>& done)
{
    // Counted in the program's own time, so that a busy machine does not cut the wait short;
    // the clock's backstop for a program that has stopped itself and so uses no time at all.
    program_time had(watched_);
    const auto backstop = clock_type::now() + 10 * budget;
    for (;;) {
        if (done())
            return true;
        if (had.had_ms() >= budget.count() || clock_type::now() >= backstop ||
            !is_running(child_))
            return false;
        sleep_for(milliseconds(20));
        had.sample();
    }
}

geometry session::wait_for_client_size(int width, int height, milliseconds budget)
{
    geometry g{};
    wait_in_own_time(budget, [&] {
        g = window_geometry(client_);
        return g.width == width && g.height == height;
    });
    return g;
}

geometry session::largest_client() const
{
    const geometry screen = window_geometry(root_window());
    const geometry frame = window_geometry(top_);
    const geometry inner = window_geometry(client_);
    return {0, 0, screen.width - frame.x - (frame.width - inner.width),
            screen.height - frame.y - (frame.height - inner.height)};
}

void session::minimise_restore()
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
    if (!wait_in_own_time(milliseconds(5000), [&] { return is_viewable(client_); }))
        throw stop_scenario{verdict::differs, "the client area was not shown again after a restore"};
}

// Not program_driver's fixed spot: a student's client may be smaller than 150 x 150.
void session::point_at_client(int x, int y)
{
    const geometry g = window_geometry(client_);
    if (x < 0)
        x = std::min(150, g.width / 2);
    if (y < 0)
        y = std::min(150, g.height / 2);
    xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)});
}

void session::key(const std::string& key)
{
    uncovered_ = false;
    still_running("before " + shown(key));
    point_at_client();
    xdotool({"key", key});
    twin_.key(key);
}

// One xdotool for the move and the clicks, unlike program_driver's click: a double click's
// clicks come 60 ms apart whatever the machine's load does to starting a command.
void session::click(int button, int x, int y, int times)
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

void session::choose(const std::string& alt_key, const std::string& item_key, int command_id)
{
    still_running("before " + alt_key);
    choose_in_program(alt_key, item_key);
    twin_.command(command_id);
    uncovered_ = true;
    repaint_owed_ = true;
}

// Not program_driver's choose: the pop-up is waited for in the program's own time, and a
// missing one or a missing mnemonic is a verdict, not a failure of the harness.
void session::choose_in_program(const std::string& alt_key, const std::string& item_key)
{
    point_at_client();
    const std::vector<x_window> before = viewable_top_levels();
    xdotool({"key", alt_key});
    // A program still drawing opens the pop-up when it is done.
    x_window popup = no_window;
    wait_in_own_time(milliseconds(3000), [&] {
        popup = wait_for_new_top_level(before, milliseconds(0));
        return popup != no_window;
    });
    if (popup == no_window)
        throw stop_scenario{verdict::differs, shown(alt_key) + " opened no pop-up menu"};
    xdotool({"key", item_key});
    if (!wait_until_not_viewable(popup, milliseconds(3000)))
        throw stop_scenario{verdict::differs, "the pop-up of " + shown(alt_key) +
                                                  " stayed open after " + shown(item_key) +
                                                  ": no item has that mnemonic"};
}

long long session::program_cpu()
{
    std::vector<pid_t> processes =
        sandbox_running() ? processes_in_sandbox() : std::vector<pid_t>{watched_};
    for (pid_t pid : processes) {
        const long long ticks = cpu_ticks(pid);
        if (ticks >= 0)
            cpu_seen_[pid] = std::max(ticks, cpu_seen_[pid]);
    }
    long long total = 0;
    for (const auto& [pid, ticks] : cpu_seen_)
        total += ticks;
    return total;
}

bool session::expect(const std::string& after, int tolerance, milliseconds timeout)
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
    // A wrong picture is final once it has held still while the program and every process of
    // its sandbox slept: under Wine a wineserver still waiting for a CPU on a busy machine
    // would otherwise end the wait before the program could draw.
    program_time asleep(watched_, false);
    long long still_since = asleep.quiet_ms();
    last_change_ms_ = 0;
    const long long first_ticks = cpu_ticks(watched_);
    long long ticks = first_ticks;
    bool matched = false, timed_out = false;
    for (;;) {
        got = grab(client_);
        if (!settled_only_ && !got.empty() &&
            compare_pictures(got, expected, tolerance).differing == 0) {
            matched = true;
            last_change_ms_ = elapsed_ms(started);
            break;
        }
        if (got.empty() && !is_running(child_))
            throw stop_scenario{verdict::differs,
                                "the program ended (" + how_it_ended(child_) + ") after " +
                                    after + stderr_hint()};
        const long long now_ticks = cpu_ticks(watched_);
        asleep.sample();
        if (got.pixels != previous.pixels || now_ticks != ticks) {
            previous = got;
            ticks = now_ticks;
            still_since = asleep.quiet_ms();
            last_change_ms_ = elapsed_ms(started);
        } else if (asleep.quiet_ms() - still_since >= settle_time.count()) {
            matched = !got.empty() && compare_pictures(got, expected, tolerance).differing == 0;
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
    if (matched) {
        if (uncovered)
            follow_late_repaint(after, expected, tolerance, shown_part);
        return true;
    }
    const long long used = std::max(0LL, cpu_ticks(watched_) - first_ticks);
    char cpu[64];
    std::snprintf(cpu, sizeof cpu, "%.1f s", cpu_seconds(used));
    if (timed_out)
        throw stop_scenario{verdict::unfinished,
                            "did not finish within " + seconds(timeout) + " after " + after +
                                ": the picture was still changing or the program still "
                                "busy at the limit (it used " + cpu + " of CPU time in those " +
                                seconds(timeout) + ")"};
    if (uncovered || repaint_owed_) {
        // A pop-up or box that closed over the client uncovered it, in this step or an earlier
        // one, and the program may have repainted once more for that (figure 2 then draws new
        // triangles, a figure's clear colour shows), late enough under a busy window system to
        // fall into a later step: the twin repaints too, and that picture may show instead.
        // Once per pop-up or box.
        repaint_owed_ = false;
        const picture again = twin_repainted(shown_part);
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

picture session::twin_repainted(const geometry& shown_part)
{
    twin_.repaint();
    picture again = twin_.pixels();
    if (shown_part.width > 0 && shown_part.height > 0)
        again = crop(again, shown_part.width, shown_part.height);
    return again;
}

void session::follow_late_repaint(const std::string& after, const picture& expected,
                                  int tolerance, const geometry& shown_part)
{
    // A pop-up or box that closed over the client makes the window system ask for a repaint of
    // its own, which may come after the command's picture showed; figure 2 then draws new
    // triangles. Before the next input, the program is let hold still, so that such a repaint
    // comes now and not inside the next step's picture, and the twin follows it.
    // Under Wine the wineserver and Wine's services take part in a repaint: all of the
    // sandbox's processes are to hold still, and only time in which they all slept counts, as
    // for a settle; a process still waiting for a CPU on a busy machine is not still. The wait
    // lasts the budget by the clock and by their own time, so that a busy machine does not cut
    // it short, with the clock's backstop for one that never gets a CPU.
    picture last = out_.got;
    program_time asleep(watched_, false);
    asleep.sample();
    long long still_since = asleep.quiet_ms();
    const milliseconds budget(5000);
    const auto started = clock_type::now();
    while (asleep.quiet_ms() - still_since < late_repaint_quiet.count() &&
           (elapsed_ms(started) < budget.count() || asleep.had_ms() < budget.count()) &&
           elapsed_ms(started) < 10 * budget.count()) {
        sleep_for(milliseconds(20));
        const picture now = grab(client_);
        // One look at the processes a step: the CPU time they used and whether they slept.
        asleep.sample();
        if (now.pixels != last.pixels || asleep.busy()) {
            last = now;
            still_since = asleep.quiet_ms();
        }
    }
    if (last.empty() || last.pixels == out_.got.pixels ||
        compare_pictures(last, expected, tolerance).differing == 0)
        return;
    repaint_owed_ = false;
    const picture again = twin_repainted(shown_part);
    out_.got = last;
    before_ = last;
    if (compare_pictures(last, again, tolerance).differing == 0) {
        out_.expected = again;
        return;
    }
    out_.expected = expected;
    throw stop_scenario{verdict::differs,
                        "after " + after + ": the right picture showed, then another (" +
                            describe(compare_pictures(last, expected, tolerance), last,
                                     expected) +
                            ")"};
}

bool session::expect_settled(const std::string& after)
{
    settled_only_ = true;
    // There is no picture before the first: nothing to say it "never changed" from.
    before_ = picture{};
    try {
        const bool matched = expect(after);
        settled_only_ = false;
        return matched;
    } catch (...) {
        settled_only_ = false;
        throw;
    }
}

void session::still_running(const std::string& when)
{
    if (!is_running(child_))
        throw stop_scenario{verdict::differs,
                            "the program ended (" + how_it_ended(child_) + ") " + when +
                                stderr_hint()};
}

std::string session::stderr_hint() const
{
    const std::string err = first_line(read_text_file(child_.err_path));
    return err.empty() ? "" : "; its stderr: " + err;
}
