// The real program under a private X server: the server itself, child processes, windows and
// their pixels, and real input through xdotool. Every wait has a timeout; nothing here hangs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using std::chrono::milliseconds;

// How long a wait for an event may last before the test gives up: a guard against a hang, not a
// measure of speed. A busy machine can take seconds for what an idle one does at once, and a
// wait that sees its event returns then.
constexpr milliseconds event_guard{60000};

// Xlib stays out of this header: its macros (None, Bool, Status) break GoogleTest's headers.
using x_window = unsigned long;  // an X window id
constexpr x_window no_window = 0;

// One pixel, 8 bits a channel.
struct rgb8 {
    int r, g, b;
    bool operator==(const rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb8& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const rgb8& c);
// Within tolerance steps of 1/255 in every channel.
bool near(const rgb8& a, const rgb8& b, int tolerance);

// A grab of a window's pixels, x from the left, y from the top (X's order).
struct picture {
    int width = 0, height = 0;
    std::vector<rgb8> pixels;
    rgb8 at(int x, int y) const { return pixels[(size_t)y * width + x]; }
    bool empty() const { return pixels.empty(); }
};

// An expected colour at one pixel of a picture (X's order).
struct sample {
    int x, y;
    rgb8 colour;
};

// How a picture compares with its samples: the count of misses and the first few, for the log.
struct comparison {
    int checked = 0;
    int mismatches = 0;
    std::string report;
};
comparison compare(const picture& p, const std::vector<sample>& expected, int tolerance);

// --- Child processes ------------------------------------------------------------------------

struct child_process {
    pid_t pid = -1;  // -1 once reaped
    std::string out_path, err_path;
    bool ended = false;
    int status = 0;  // as waitpid gives it, once ended
    double cpu_seconds = -1;  // user and system time of all its threads, once reaped
};

// fork/exec with stdin from /dev/null and stdout/stderr to files; extra_env entries
// "NAME=value" are set and "-NAME" removed in the child only. The child dies with the test
// program.
child_process start_process(const std::vector<std::string>& argv, const std::string& tag,
                            const std::vector<std::string>& extra_env = {});
// The same, with in_child run in the child just before exec (joining a control group, limits).
child_process start_process(const std::vector<std::string>& argv, const std::string& tag,
                            const std::vector<std::string>& extra_env,
                            const std::function<void()>& in_child);
// The exit code once the child has ended (128 + signal if killed), again on later calls; -1
// after the timeout.
int wait_exit(child_process& child, milliseconds timeout);
// The seconds a child's threads have spent on a CPU or waiting in the queue for one, added up:
// the part of its time that a busy machine stretches. So far, or in all once it has ended (a
// thread that ended meanwhile counts as last seen). -1 if unknown.
double busy_seconds(pid_t pid);
// wait_exit that also gives busy_seconds at the child's end, read before it is reaped.
int wait_exit_busy(child_process& child, milliseconds timeout, double* busy);
bool is_running(child_process& child);
// Kills and reaps a child that is still running.
void kill_process(child_process& child);
// SIGTERM, then SIGKILL if it has not ended within grace.
void terminate_process(child_process& child, milliseconds grace);
// "exit code N", "killed by signal N" or "still running".
std::string how_it_ended(const child_process& child);
// The code it passed to exit, or -1 unless it ended that way (a signal is not an exit code).
int exit_status_code(const child_process& child);
std::string read_text_file(const std::string& path);
// CPU time of a process, all its threads, in milliseconds (to the kernel's tick); -1 if it is gone.
long long cpu_ms(pid_t pid);
// Whether every thread of a process sleeps; false if it is gone.
bool process_asleep(pid_t pid, bool* asleep);
// Waits until the process has served what it was sent: after a round trip to the X server, its
// main thread and the X server's asleep with no CPU time added over 100 ms. False after the
// guard or if the process is gone.
bool wait_until_idle(pid_t pid, milliseconds guard = event_guard);
// Waits until the process has used more than amount of CPU time since it had used since_ms (of
// cpu_ms): it is well into a piece of work, however slowly the machine runs it. False after the
// guard or if the process is gone.
bool wait_for_cpu(pid_t pid, long long since_ms, milliseconds amount, milliseconds guard = event_guard);
// Runs a command to its end; its exit code, or -1 if it had to be killed after the timeout.
int run_command(const std::vector<std::string>& argv, milliseconds timeout,
                const std::vector<std::string>& extra_env = {});

// --- X servers --------------------------------------------------------------------------------
// test_e2e runs one server for all its tests (x_server_environment.cpp) and names it in DISPLAY
// for every child; the X exerciser runs one per test, as some of its tests take the server away.

struct x_server {
    child_process process;
    std::string name;  // ":N"
};

// Xvfb, 1024x768x24, on a display number it picks itself (-displayfd); extra_args are added to
// its command line. Waits up to timeout for it to accept connections.
bool start_x_server(x_server& server, const std::vector<std::string>& extra_args,
                    milliseconds timeout, std::string* error);
// The connection the window functions below use; one at a time.
bool connect_display(const std::string& name);
void disconnect_display();

// A display name that no server answers.
std::string unused_display_name();

// --- Windows --------------------------------------------------------------------------------

struct geometry {
    int x = 0, y = 0;  // on the root window
    int width = 0, height = 0;
};

x_window root_window();
// _NET_WM_NAME as UTF-8 bytes; empty if there is none.
std::string window_name(x_window w);
// A property of type STRING (Latin-1) as its bytes, such as WM_NAME; empty if there is none.
std::string string_property(x_window w, const char* name);
// WM_CLASS: the instance name and the class name; empty if there is none.
std::vector<std::string> window_class(x_window w);
// Set on the windows that bypass a window manager, such as FLTK's menus.
bool is_override_redirect(x_window w);
// The window that has the keyboard focus (1 for PointerRoot, 0 for none).
x_window input_focus();
// The viewable children of the root (top-level windows, without a window manager).
std::vector<x_window> viewable_top_levels();
// Polls the root's children for a viewable window with this _NET_WM_NAME; no_window after timeout.
x_window wait_for_top_level(const std::string& utf8_name, milliseconds timeout);
// Polls for a viewable top-level window that is not among before (a pop-up menu or a box just
// opened); no_window after timeout.
x_window wait_for_new_top_level(const std::vector<x_window>& before, milliseconds timeout);
// Polls until the window is gone or no longer viewable.
bool wait_until_not_viewable(x_window w, milliseconds timeout);
bool is_viewable(x_window w);
// Position on the root and size; width 0 if the window is gone.
geometry window_geometry(x_window w);
// The child windows of a window, in stacking order.
std::vector<x_window> child_windows(x_window w);
// The size of the part of a window from its top-left corner that lies on the screen.
geometry visible_part(x_window w);
// The window's pixels as far as they are on the screen (X keeps nothing beyond it), or an empty
// picture if they cannot be read (gone, resizing).
picture grab(x_window w);
// What the screen shows in a rectangle of the root window, as far as it lies on the screen (that
// part in *grabbed): any window, also one partly off the screen, and whatever covers it.
picture grab_screen(const geometry& area, geometry* grabbed = nullptr);
// A CARDINAL property as longs (Xlib's 32-bit format); empty if missing.
std::vector<long> cardinal_property(x_window w, const char* name);
// Asks the window to close as a window manager's close box does (WM_PROTOCOLS).
void send_delete_window(x_window w);

// Grabs the window until check accepts a grab or the timeout passes; the last grab in *last.
bool wait_for_picture(x_window w, const std::function<bool(const picture&)>& check,
                      milliseconds timeout, picture* last);

// --- Failures -------------------------------------------------------------------------------
// What goes wrong on the way (an xdotool that fails) without ending the caller's work: tests
// make it a test failure (tests/e2e/harness_failures.h); by default it goes to stderr.
void set_harness_failure_handler(std::function<void(const std::string&)> handler);
void report_harness_failure(const std::string& what);

// --- Input ----------------------------------------------------------------------------------

// xdotool with these arguments, on the private server; a failure is reported as above.
bool xdo(const std::vector<std::string>& args);

void sleep_for(milliseconds duration);
