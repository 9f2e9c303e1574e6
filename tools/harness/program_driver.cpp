// The program under X, driven step by step.
#include "program_driver.h"

#include <filesystem>

#include "failure_handler.h"
#include "x_input.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string seconds_text(milliseconds m)
{
    // Whole seconds, rounded down: 1500 ms reads "1 s".
    return std::to_string(m.count() / 1000) + " s";
}

}  // namespace

std::vector<x_window> open_menus()
{
    std::vector<x_window> found;
    // Menus are told from ordinary windows by override-redirect, the X attribute that keeps the
    // window manager from handling a window.
    for (x_window w : viewable_top_levels())
        if (is_override_redirect(w))
            found.push_back(w);
    return found;
}

x_window largest_child(x_window w)
{
    if (!w)
        return no_window;
    x_window best = no_window;
    // Starting below zero lets a child of zero height still be chosen when there is no better one.
    // On equal areas the first child stays, as the test is strict.
    long best_area = -1;
    for (x_window c : child_windows(w)) {
        const geometry g = window_geometry(c);
        if (g.width > 0 && (long)g.width * g.height > best_area) {
            best = c;
            best_area = (long)g.width * g.height;
        }
    }
    return best;
}

program_driver::~program_driver()
{
    end();
}

void program_driver::send_input_to(const std::string& display, milliseconds timeout)
{
    display_ = display;
    input_timeout_ = timeout;
}

void program_driver::report_failures_to(std::function<void(const std::string&)> report)
{
    report_ = std::move(report);
}

// Returns false in every case, so that a caller can report and give up in one statement. Without a
// reporter of its own the driver falls back on the harness's shared handler.
bool program_driver::failed(const std::string& what)
{
    if (report_)
        report_(what);
    else
        report_harness_failure(what);
    return false;
}

bool program_driver::launch(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extra_env)
{
    // argv must hold at least the program's path. Its last component becomes the tag:
    // "/opt/demo/viewer" gives "viewer".
    program = start_process(argv, std::filesystem::path(argv[0]).filename().string(), extra_env);
    if (program.pid <= 0)
        return failed("cannot start " + argv[0]);
    return true;
}

bool program_driver::find_titled_window(const std::string& title, milliseconds timeout)
{
    // Cleared first, so that a failed search does not leave the client of an earlier one behind.
    client = no_window;
    top = wait_for_top_level(title, timeout);
    if (top == no_window)
        return failed("no window titled " + title + "; stderr: " +
                      read_text_file(program.err_path));
    // The OpenGL child is the client area; the menu bar is drawn in the frame itself.
    const auto deadline = clock_type::now() + timeout;
    // This deadline starts once the titled window is found, so the whole call can take about twice
    // the timeout. If several children are viewable in one round, the last one listed becomes the
    // client.
    while (client == no_window && clock_type::now() < deadline) {
        for (x_window w : child_windows(top))
            if (is_viewable(w))
                client = w;
        if (client == no_window)
            sleep_for(milliseconds(20));
    }
    if (client == no_window)
        return failed("the window has no viewable child window");
    // Whether the bar is right is the geometry tests' business; here only its arrival.
    while (window_geometry(client).y == window_geometry(top).y && clock_type::now() < deadline)
        sleep_for(milliseconds(10));
    // Also reached when the client's top never moved away from the frame's before the deadline;
    // that alone is no failure here.
    return true;
}

bool program_driver::find_window_of_class(const std::string& wm_class, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    while (clock_type::now() < deadline) {
        // Checked in each round, so that a program that dies early is reported at once with its
        // end and its stderr, not as a timeout.
        if (!is_running(program))
            return failed("the program ended at start: " + how_it_ended(program) + "\n" +
                          read_text_file(program.err_path));
        // Both windows are looked up afresh in each round, and a class match counts only once its
        // largest child is viewable.
        top = no_window;
        for (x_window w : child_windows(root_window())) {
            for (const std::string& name : window_class(w))
                if (name == wm_class) {
                    top = w;
                    break;
                }
            // The break above leaves only the loop over names; this one leaves the loop over
            // windows, so the first match is kept.
            if (top)
                break;
        }
        client = largest_child(top);
        if (client && is_viewable(client))
            return true;
        sleep_for(milliseconds(20));
    }
    return failed("no window within " + seconds_text(timeout));
}

void program_driver::end()
{
    kill_process(program);
}

bool program_driver::xdotool(const std::vector<std::string>& args)
{
    // Without a display set by send_input_to, xdo does the work and its result is passed on with
    // no report added here. With one, the timeout applies and a failure is reported here, so
    // callers need not report it again.
    if (display_.empty())
        return xdo(args);
    std::string line;
    if (!xdo_on(display_, args, input_timeout_, &line))
        return failed("xdotool failed: " + line);
    return true;
}

bool program_driver::point_at_client(int x, int y)
{
    // Client coordinates become screen coordinates by adding the client's origin, read anew as the
    // window may have moved: with the client at (200, 225), the point (10, 20) becomes 210, 245.
    const geometry g = window_geometry(client);
    return xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)});
}

bool program_driver::find_client_again(geometry* where)
{
    // Replaces the stored client with the present largest child of top, so later calls use the new
    // window. When there is none, *where stays unwritten.
    client = largest_child(top);
    if (!client)
        return false;
    *where = window_geometry(client);
    return where->width > 0;
}

bool program_driver::point_at_client_centre()
{
    geometry r;
    if (!find_client_again(&r))
        return failed("the client window is gone");
    return xdotool({"mousemove", std::to_string(r.x + r.width / 2),
                    std::to_string(r.y + r.height / 2)});
}

bool program_driver::press(const std::vector<std::string>& keys)
{
    point_at_client();
    std::vector<std::string> args = {"key"};
    // All keys go into a single xdotool call, in the order given.
    args.insert(args.end(), keys.begin(), keys.end());
    return xdotool(args);
}

bool program_driver::click(int button, int x, int y)
{
    point_at_client(x, y);
    return xdotool({"click", std::to_string(button)});
}

// Both a failed xdotool and a menu that never came give no_window; *sent tells them apart, so that
// choose does not report the first one twice.
x_window program_driver::popup_after(const std::vector<std::string>& xdotool_args, bool* sent)
{
    // Taken before the input goes out; a pop-up that opened before a later snapshot would count as
    // old and never be found.
    const std::vector<x_window> before = viewable_top_levels();
    *sent = xdotool(xdotool_args);
    if (!*sent)
        return no_window;
    return wait_for_new_top_level(before, event_guard);
}

x_window program_driver::popup_after(const std::vector<std::string>& xdotool_args)
{
    bool sent = false;
    return popup_after(xdotool_args, &sent);
}

bool program_driver::choose(const std::string& alt_key, const std::string& item_key)
{
    point_at_client();
    bool sent = false;
    const x_window popup = popup_after({"key", alt_key}, &sent);
    if (!sent)
        return false;
    if (popup == no_window)
        return failed(alt_key + " opened no pop-up menu");
    if (!xdotool({"key", item_key}))
        return false;
    // Waiting for the pop-up to go shows that the item key was taken, and keeps the next input
    // from reaching a menu that is still open.
    if (!wait_until_not_viewable(popup, event_guard))
        return failed("the pop-up of " + alt_key + " stayed open after " + item_key);
    return true;
}

bool program_driver::choose_in_any_menu(const std::string& alt_key, const std::string& item_key,
                                        milliseconds limit)
{
    if (!xdotool({"key", alt_key}))
        return false;
    // Looser than choose: any open menu satisfies this, even one open before the key, and nothing
    // waits for it to close after the item key.
    if (!within(limit, [] { return !open_menus().empty(); }))
        return failed("no menu within " + seconds_text(limit) + " of " + alt_key);
    return xdotool({"key", item_key});
}

bool program_driver::wait_idle(milliseconds guard)
{
    // Only when the wait fails does the code below ask why: a negative CPU time means the process
    // is gone, anything else that it was still working when the guard ran out.
    if (wait_until_idle(program.pid, guard))
        return true;
    // cpu_ms, not is_running: a caller's report may still want the child unreaped.
    if (cpu_ms(program.pid) < 0)
        return failed("the program is gone");
    return failed("the program was still busy " + std::to_string(guard.count()) +
                  " ms after its input");
}
