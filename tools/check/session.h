// One start of the program under test: its window and client area found, real input sent to it
// (xdotool), and each picture compared with the twin's, which gets the same input.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "report_data.h"
#include "twin_program.h"
#include "x_session.h"

using clock_type = std::chrono::steady_clock;

// The title of the window every program checked must open, as UTF-8.
extern const std::string title_utf8;

// box_text.exe, which reads a message box's text under Wine; empty without one.
extern std::string box_reader;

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
    void start();

    void end();

    // Resizes the window so that its client area becomes width x height, as a user would, and
    // the twin with it unless told not to (the twin's picture is then stale until the next
    // resize: for a check that no longer compares pictures).
    void resize_client(int width, int height, bool with_twin = true);

    // The largest client area the screen shows whole with the window where it is.
    geometry largest_client() const;

    // Minimises the window and restores it. Under Wine, Windows itself does it (the helper), and
    // the program sees the sizes a minimised and a restored window get; on X, the window is
    // unmapped and mapped again as a window manager would iconify and restore it, which changes
    // no size, and the program repaints when it is shown again.
    void minimise_restore();

    bool wine() const { return program_.wine; }
    x_window top() const { return top_; }
    x_window client() const { return client_; }
    const geometry& client_size() const { return size_; }
    child_process& child() { return child_; }
    // The program's own process: in the sandbox, nsenter's child.
    pid_t program_process() const { return watched_; }
    // The CPU time the program has used since it started, in clock ticks: under the sandbox that
    // of every process in it (under Wine the wineserver does part of the program's work), with
    // what an ended process used still counted.
    long long program_cpu();

    // Keys go to the window under the pointer when there is no window manager.
    void point_at_client(int x = -1, int y = -1);

    void key(const std::string& key);

    void click(int button, int x, int y, int times = 1);

    // Opens a pop-up with Alt and its mnemonic, then chooses an item by its mnemonic.
    void choose(const std::string& alt_key, const std::string& item_key, int command_id);
    // The same in the program alone: the twin is not told, and no late repaint is looked for.
    void choose_in_program(const std::string& alt_key, const std::string& item_key);

    // Waits until done() holds, for at most budget of the program's own time; false if it never
    // did, or the program ended.
    bool wait_in_own_time(milliseconds budget, const std::function<bool()>& done);

    // The twin takes a menu command the program was given without it.
    void choose_followed_by_twin(int command_id) { twin_.command(command_id); }

    // Waits until the client shows the twin's picture; keeps the last grab when it never does.
    // Only what lies on the screen can be grabbed, so only that is compared. A picture that is
    // still changing, or a program still using CPU, at the limit did not finish: that is its own
    // verdict, never a wrong picture. The limit is the run's picture limit unless given.
    bool expect(const std::string& after, int tolerance = -1, milliseconds timeout = milliseconds(0));

    // Like expect, but judges only the picture the program settles on (unchanged and no CPU
    // used for a while), not the first that matches: for the first frame, where the window
    // shows the twin's black before the program's first repaint.
    bool expect_settled(const std::string& after);

    // How long the last expect waited until the picture last changed: until it was finished,
    // for a picture that matched.
    long long last_change_ms() const { return last_change_ms_; }

    // No pictures beside a verdict that is not about them (a box's text).
    void drop_pictures() { out_.expected = {}, out_.got = {}; }

    // A remark on a scenario that matches.
    void note(const std::string& text) { out_.detail = text; }

    void still_running(const std::string& when);

    std::string stderr_hint() const;

    static std::string seconds(milliseconds m) { return std::to_string(m.count() / 1000) + " s"; }
    static std::string shown(const std::string& key) { return "'" + key + "'"; }

private:
    // One drag (or, with a window manager's frame, one resize request) towards the size.
    void drag_client_size(int width, int height);
    // Waits until the client area is width x height, for at most budget of the program's own
    // time; its size then.
    geometry wait_for_client_size(int width, int height, milliseconds budget);
    // The twin's picture after a repaint of its own, cut to the part of the client shown.
    picture twin_repainted(const geometry& shown_part);
    void follow_late_repaint(const std::string& after, const picture& expected, int tolerance,
                             const geometry& shown_part);

    program_under_test program_;
    outcome& out_;
    child_process child_;
    pid_t watched_ = -1;
    std::map<pid_t, long long> cpu_seen_;  // the last CPU time seen, by process
    x_window top_ = no_window, client_ = no_window;
    geometry size_{};
    twin_program twin_;
    picture before_;  // what the client showed after the last step, to tell "never changed"
    bool uncovered_ = false;  // the last step closed a pop-up or a box over the client
    // A pop-up or box closed over the client and the window system's repaint for it has not been
    // seen: it may still come, inside a later step's picture.
    bool repaint_owed_ = false;
    long long last_change_ms_ = 0;
    bool settled_only_ = false;
};

long long elapsed_ms(clock_type::time_point since);
// xdotool on the private server; false if it failed.
bool xdotool(const std::vector<std::string>& args);
