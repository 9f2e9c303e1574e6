// What the X exerciser needs around the real program: a private X server of its own, child
// processes with deadlines, real X input through xdotool, and the program's windows and pixels
// read through Xlib. Nothing here waits without a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// Xlib stays out of this header: its macros (None, Bool, Status) clash with GoogleTest's.
using x_window = unsigned long;

// A child process with its output in files.
struct child_process {
    pid_t pid = -1;
    bool exited = false;
    int status = 0;  // as waitpid gives it, once exited
    std::string out_path, err_path;

    // env: "NAME=value" sets, "-NAME" removes; everything else is inherited.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    // Waits up to timeout for the end; true once it has ended.
    bool wait_exit(milliseconds timeout);
    bool running();
    void kill_now();
    std::string err_text() const;
    // "exit code N" or "killed by signal N".
    std::string how_it_ended() const;
    int exit_code() const;  // -1 unless it exited normally
    ~child_process();
};

// An X server of our own, on a display number it picks itself (-displayfd).
struct x_server {
    child_process process;
    std::string name;  // ":N"

    bool start(const std::vector<std::string>& extra_args, std::string* error);
    void kill_now();
    ~x_server();
};

// Runs xdotool (or another X client) against display with a deadline; its exit code, or -1 when
// it had to be killed.
int run_x_tool(const std::string& display, const std::vector<std::string>& args, milliseconds timeout);

struct rect {
    int x = 0, y = 0, w = 0, h = 0;  // root coordinates
};

struct colour {
    int r, g, b;
};
bool near(const colour& a, const colour& b, int tolerance);

// A connection of the test's own to the server, for looking at the program's windows.
class x_view {
public:
    bool open(const std::string& display);
    void close();
    ~x_view() { close(); }

    // The program's top-level window (WM_CLASS "fraktale"), or 0.
    x_window find_frame();
    // The OpenGL child of the frame (its largest child window), or 0.
    x_window find_client(x_window frame);
    bool geometry(x_window w, rect* r);
    bool viewable(x_window w);
    // Mapped top-level windows whose title is one of titles.
    std::vector<x_window> titled(const std::vector<std::string>& titles);
    // Mapped override-redirect windows: FLTK's open menus.
    std::vector<x_window> popups();
    // The window's pixels, row by row from the top.
    bool grab(x_window w, int* width, int* height, std::vector<colour>* pixels);
    // The window that has the keyboard focus (1 for PointerRoot, 0 for none).
    x_window focus();
    // Errors the server reported since the last call (a window that went away meanwhile).
    int take_errors();

private:
    void* display_ = nullptr;  // Display*
};
