// The real program under X, driven as a user drives it: started and its windows found, the
// pointer moved to its client area, keys and clicks, a pop-up of the menu bar opened by its Alt
// mnemonic and an item chosen, a wait until it has served its input, and its end. The e2e tests
// and the X exerciser drive it through this; each step sends its X requests in the order given
// here and nothing more, as the tests time the program's CPU and count its repaints.
//
// Failures are return values; what went wrong goes to report_harness_failure
// (failure_handler.h), or to the driver's own handler if it is given one.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "child_processes.h"
#include "waits.h"
#include "x_windows.h"

// Polls condition every period until it holds (true) or limit has passed (false); it is asked
// once more at the limit.
template <class F>
bool within(milliseconds limit, F condition, milliseconds period = milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleep_for(period);
    }
}

// The viewable override-redirect windows: FLTK's open menus.
std::vector<x_window> open_menus();
// The largest child window of w (by area, one that has a size), or no_window.
x_window largest_child(x_window w);

class program_driver {
public:
    // Input goes to the server in DISPLAY through xdo, whose failure goes to
    // report_harness_failure as xdo reports it, until send_input_to names another.
    program_driver() = default;
    // Ends the program if it still runs.
    ~program_driver();
    program_driver(const program_driver&) = delete;
    program_driver& operator=(const program_driver&) = delete;

    // Input to the server named (":N") through xdo_on, each xdotool within timeout.
    void send_input_to(const std::string& display, milliseconds timeout);
    // Where the driver's own failures go instead of report_harness_failure.
    void report_failures_to(std::function<void(const std::string&)> report);

    child_process program;
    x_window top = no_window;     // the top-level window
    x_window client = no_window;  // the OpenGL child in it: the client area

    // --- The start, and the end

    // Starts the program (stdin from /dev/null, its output in files); false if it cannot.
    bool launch(const std::vector<std::string>& argv,
                const std::vector<std::string>& extra_env = {});
    // On a server that runs one program after another: its viewable top level with this
    // _NET_WM_NAME (a title tells this run's window from a last one's), within timeout; then,
    // within timeout of that, its viewable child as the client, and the menu bar, which is
    // attached after the window is shown, pushing the client down: expected pictures need the
    // client's final size.
    bool find_titled_window(const std::string& title, milliseconds timeout);
    // On a server of the program's own: the first child of the root with this WM_CLASS name and
    // the largest child of that, viewable, within timeout; an end of the program meanwhile is a
    // failure at once, with its stderr.
    bool find_window_of_class(const std::string& wm_class, milliseconds timeout);
    // Kills and reaps the program if it still runs.
    void end();

    // --- Input

    // One xdotool invocation; commands chain in it.
    bool xdotool(const std::vector<std::string>& args);
    // Without a window manager keys go to the window under the pointer. (x, y) in client pixels;
    // the default lies inside the client at the program's start size.
    bool point_at_client(int x = 150, int y = 150);
    // The client looked up again (the largest child of the top level: a window unmapped, mapped
    // and resized at random keeps no promise of its child) and the pointer to its centre.
    bool point_at_client_centre();
    // The client looked up again as above, and its geometry; false once it is gone.
    bool find_client_again(geometry* where);
    // Keys (xdotool's names) from the default spot in the client.
    bool press(const std::vector<std::string>& keys);
    // Button 1 left, 3 right; (x, y) in client pixels.
    bool click(int button, int x, int y);

    // --- Pop-ups of the menu bar

    // The pop-up that opens after these xdotool arguments (keys or a click): the first viewable
    // top level that was not there before, within event_guard; no_window if none opens or the
    // input fails.
    x_window popup_after(const std::vector<std::string>& xdotool_args);
    // From the default spot, the pop-up's Alt mnemonic, then the item's letter once the pop-up
    // is open; waits until the pop-up has closed.
    bool choose(const std::string& alt_key, const std::string& item_key);
    // The pop-up's Alt mnemonic, then the item's letter once any menu is open (within limit),
    // without waiting for it to close: for a program in a state the caller does not know, where
    // the next wait is the caller's.
    bool choose_in_any_menu(const std::string& alt_key, const std::string& item_key,
                            milliseconds limit);

    // --- Waits

    // Until the program has served every key and click sent so far, and drawn what they asked
    // (wait_until_idle): its threads and the X server asleep, no CPU time added, over 100 ms.
    bool wait_idle(milliseconds guard = event_guard);

private:
    bool failed(const std::string& what);
    x_window popup_after(const std::vector<std::string>& xdotool_args, bool* sent);

    std::string display_;  // empty: the server in DISPLAY
    milliseconds input_timeout_{10000};
    std::function<void(const std::string&)> report_;
};
