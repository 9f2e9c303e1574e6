// The X exerciser's harness: child processes, the private X server, xdotool and Xlib.
#include "x_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Runs external programs and looks at a private X display from outside the program shown on it. A
// child process has its output sent to scratch files and is reaped by polling; the X server and
// the one-shot tools are both built on it, the server passing back its display number through a
// pipe. The view then connects to such a display by name and answers questions about windows,
// which may vanish between two requests. X errors are therefore counted in one global counter
// instead of ending the program, and the queries drain that counter, some of them failing if it is
// not zero.
extern char** environ;

namespace {

// mkstemp reserves a unique base name by creating an empty file; the returned name adds a suffix,
// as in base.out. Two files can thus exist per call, and the destructor of child_process removes
// both.
std::string scratch_file(const char* what)
{
    char path[] = "/tmp/fraktale-exercise-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        ::close(fd);
    return std::string(path) + "." + what;
}

// A change "NAME=value" replaces the inherited entry and "-NAME" drops it. Old entries are erased
// in both cases, so a name does not end up in the list twice.
std::vector<std::string> merged_environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (const std::string& c : changes) {
        const bool remove = !c.empty() && c[0] == '-';
        const std::string name = remove ? c.substr(1) : c.substr(0, c.find('='));
        // The comparison includes the "=", so changing DISPLAY leaves an entry such as DISPLAY2=x
        // alone.
        for (auto it = env.begin(); it != env.end();)
            it = it->compare(0, name.size() + 1, name + "=") == 0 ? env.erase(it) : it + 1;
        if (!remove)
            env.push_back(c);
    }
    return env;
}

// Shared by all views in the process, because Xlib has a single error handler for all connections.
int x_errors = 0;

int count_error(Display*, XErrorEvent*)
{
    ++x_errors;
    return 0;
}

}  // namespace

// --- child processes --------------------------------------------------------------------------

bool child_process::start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    out_path = scratch_file("out");
    err_path = scratch_file("err");
    // The pointer arrays below point into these strings, so both string lists must stay alive and
    // unchanged until the child has called exec. They are built before the fork, which leaves the
    // child little to do.
    const std::vector<std::string> environment = merged_environment(env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    exited = false;
    pid = fork();
    // pid stays negative here, which makes wait_exit return at once and kill_now do nothing.
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // A process group of its own keeps signals sent to the parent's group, such as Ctrl-C in a
        // terminal, from reaching the child.
        setpgid(0, 0);
        // exec returns only on failure. The first call takes the name as a path; the second also
        // searches PATH for a name without a slash.
        execve(args[0], args.data(), envp.data());
        execvpe(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice. 127 is the shell's code for a command not found.
        _exit(127);
    }
    return true;
}

// True means there is nothing left to wait for, which includes a process that was never started.
// Once reaped, the pid must not be waited for again, hence the exited flag. The deadline is tested
// after waitpid, so a timeout of 0 still checks once.
bool child_process::wait_exit(milliseconds timeout)
{
    if (pid < 0 || exited)
        return true;
    const auto deadline = steady::now() + timeout;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exited = true;
            return true;
        }
        if (steady::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// Not const: the check reaps a child that has just ended and records its status.
bool child_process::running()
{
    return pid > 0 && !wait_exit(milliseconds(0));
}

void child_process::kill_now()
{
    // The test for a positive pid matters, since kill with -1 would signal every process the user
    // may signal. The wait afterwards reaps the child, so that no zombie remains.
    if (pid > 0 && !exited) {
        ::kill(pid, SIGKILL);
        wait_exit(milliseconds(5000));
    }
}

std::string child_process::err_text() const
{
    std::ifstream f(err_path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string child_process::how_it_ended() const
{
    if (!exited)
        return "still running";
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// -1 stands for still running, never started or ended by a signal; status has a meaning only after
// exited is set.
int child_process::exit_code() const
{
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

child_process::~child_process()
{
    // The child must be gone before its files are removed, as it may still be writing to them.
    kill_now();
    if (!out_path.empty())
        std::remove(out_path.c_str());
    if (!err_path.empty())
        std::remove(err_path.c_str());
    // Cutting at the last dot gives back the base name that mkstemp created. An empty path has no
    // dot and is skipped.
    for (const std::string& p : {out_path, err_path}) {
        const auto dot = p.rfind('.');
        if (dot != std::string::npos)
            std::remove(p.substr(0, dot).c_str());
    }
}

// --- the X server -----------------------------------------------------------------------------

bool x_server::start(const std::vector<std::string>& extra_args, std::string* error)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "no pipe";
        return false;
    }
    // The child inherits the pipe's write end across exec under the same descriptor number, so
    // that number can be passed as an argument. With -displayfd the server picks a free display
    // itself.
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    const bool started = process.start(argv, {});
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        *error = "cannot start Xvfb";
        return false;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto deadline = steady::now() + milliseconds(20000);
    // A read may deliver part of the number, so the newline marks it complete. Polling in steps of
    // 100 ms lets the loop notice a server that has died long before the 20 seconds are over.
    while (steady::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, (size_t)n);
        }
        if (!process.running())
            break;
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        *error = "Xvfb gave no display number: " + process.err_text();
        process.kill_now();
        return false;
    }
    // "7\n" becomes ":7", the form DISPLAY expects.
    name = ":" + number.substr(0, number.find('\n'));
    return true;
}

void x_server::kill_now()
{
    process.kill_now();
}

x_server::~x_server()
{
    kill_now();
}

// -1 covers a failed start, a timeout and death by signal; otherwise the result is the tool's own
// exit code.
int run_x_tool(const std::string& display, const std::vector<std::string>& args, milliseconds timeout)
{
    child_process tool;
    if (!tool.start(args, {"DISPLAY=" + display}))
        return -1;
    if (!tool.wait_exit(timeout)) {
        tool.kill_now();
        return -1;
    }
    return tool.exit_code();
}

// Each channel is compared on its own: with tolerance 2, (10, 10, 10) is near (12, 8, 10) but not
// (13, 10, 10).
bool near(const colour& a, const colour& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// --- looking at the windows -------------------------------------------------------------------

#define DPY ((Display*)display_)

bool x_view::open(const std::string& display)
{
    close();
    display_ = XOpenDisplay(display.c_str());
    // Xlib's default handler ends the process on an error such as BadWindow, which a window
    // closing during a query can cause.
    if (display_)
        XSetErrorHandler(count_error);
    return display_ != nullptr;
}

void x_view::close()
{
    if (display_)
        XCloseDisplay(DPY);
    display_ = nullptr;
}

// Requests are buffered and their errors arrive later; XSync waits until the server has handled
// them all, so the count is complete before it is reset.
int x_view::take_errors()
{
    if (display_)
        XSync(DPY, False);
    const int n = x_errors;
    x_errors = 0;
    return n;
}

x_window x_view::find_frame()
{
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(DPY, DefaultRootWindow(DPY), &root_return, &parent, &children, &count))
        return 0;
    x_window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XClassHint hint = {nullptr, nullptr};
        if (XGetClassHint(DPY, children[i], &hint)) {
            // Either half of the class hint may match, and the first match among the root's direct
            // children wins.
            if ((hint.res_class && std::strcmp(hint.res_class, "fraktale") == 0) ||
                (hint.res_name && std::strcmp(hint.res_name, "fraktale") == 0))
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children)
        XFree(children);
    take_errors();
    return found;
}

// Takes the frame's largest direct child by area; on a tie the earlier one in the server's list
// stays. Returns 0 for no frame or no readable child.
x_window x_view::find_client(x_window frame)
{
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    if (!frame || !XQueryTree(DPY, frame, &root_return, &parent, &children, &count))
        return 0;
    x_window best = 0;
    long best_area = -1;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(DPY, children[i], &a) && (long)a.width * a.height > best_area) {
            best = children[i];
            best_area = (long)a.width * a.height;
        }
    }
    if (children)
        XFree(children);
    take_errors();
    return best;
}

bool x_view::geometry(x_window w, rect* r)
{
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(DPY, w, &a)) {
        take_errors();
        return false;
    }
    int x = 0, y = 0;
    Window ignored;
    // The attributes give a position relative to the parent, so the window's origin is translated
    // to root coordinates.
    XTranslateCoordinates(DPY, w, DefaultRootWindow(DPY), 0, 0, &x, &y, &ignored);
    *r = {x, y, a.width, a.height};
    return take_errors() == 0;
}

bool x_view::viewable(x_window w)
{
    XWindowAttributes a;
    const bool ok = w && XGetWindowAttributes(DPY, w, &a) && a.map_state == IsViewable;
    take_errors();
    return ok;
}

// Matches whole titles among the viewable children of the root. A window without a UTF-8
// _NET_WM_NAME counts as having an empty title.
std::vector<x_window> x_view::titled(const std::vector<std::string>& titles)
{
    std::vector<x_window> found;
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(DPY, DefaultRootWindow(DPY), &root_return, &parent, &children, &count))
        return found;
    const Atom net_wm_name = XInternAtom(DPY, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(DPY, "UTF8_STRING", False);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(DPY, children[i], &a) || a.map_state != IsViewable)
            continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        std::string title;
        // The length is in 32-bit units, so up to 1024 bytes of the title are read.
        if (XGetWindowProperty(DPY, children[i], net_wm_name, 0, 256, False, utf8, &type, &format,
                               &items, &after, &data) == Success && data) {
            title.assign((const char*)data, items);
            XFree(data);
        }
        for (const std::string& t : titles)
            if (title == t)
                found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    take_errors();
    return found;
}

// Menus and similar windows set override_redirect to bypass the window manager, which is what
// tells them from ordinary top-level windows here.
std::vector<x_window> x_view::popups()
{
    std::vector<x_window> found;
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(DPY, DefaultRootWindow(DPY), &root_return, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(DPY, children[i], &a) && a.map_state == IsViewable &&
            a.override_redirect)
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    take_errors();
    return found;
}

// The result can also be None (0) or PointerRoot (1), which are not real windows.
x_window x_view::focus()
{
    Window w = 0;
    int revert = 0;
    XGetInputFocus(DPY, &w, &revert);
    take_errors();
    return w;
}

bool x_view::grab(x_window w, int* width, int* height, std::vector<colour>* pixels)
{
    XWindowAttributes a;
    // XGetImage raises an error for a window that is not viewable, so that case is turned away
    // first.
    if (!w || !XGetWindowAttributes(DPY, w, &a) || a.map_state != IsViewable || a.width < 1 ||
        a.height < 1) {
        take_errors();
        return false;
    }
    XImage* image = XGetImage(DPY, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image) {
        take_errors();
        return false;
    }
    *width = a.width;
    *height = a.height;
    pixels->resize((size_t)a.width * a.height);
    // Shifts the mask down to bit 0 and scales the value to 0..255. With mask 0xf800, a field of
    // 16 gives 16 * 255 / 31 = 131; an 8-bit field stays as it is, and an empty mask gives 0.
    auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return mask ? (int)(((p >> shift) & mask) * 255 / mask) : 0;
    };
    // Pixels are stored row by row: at width 100, x 3 and y 2 land at index 203.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            (*pixels)[(size_t)y * a.width + x] = {channel(p, image->red_mask),
                                                  channel(p, image->green_mask),
                                                  channel(p, image->blue_mask)};
        }
    XDestroyImage(image);
    return take_errors() == 0;
}
