// The private X server, child processes, window queries and grabs, xdotool.
#include "x_session.h"

#include <gtest/gtest.h>
// After GoogleTest, whose headers Xlib's macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Every polling loop on windows or pictures below sleeps this long between looks, so a change is
// noticed up to about 20 ms late.
constexpr milliseconds poll_period{20};

// What the helpers in this file share: SetUp fills it, TearDown empties the pid and the
// connection. dir receives the logs and each child's output files, and counter keeps the names of
// those files apart.
struct server_state {
    pid_t pid = -1;
    std::string name;
    std::string dir;
    Display* display = nullptr;
    int counter = 0;
};

server_state server;

// Windows come and go under us (menus, boxes, the program ending): an X error on a vanished
// window is an answer, not a reason to abort the test program.
int ignore_x_error(Display*, XErrorEvent*)
{
    // Xlib ignores the value. The failed request shows up in its own call instead, as a zero
    // status or a null image, which the callers below test for.
    return 0;
}

// Runs in the forked child only. The pointers lead into argv's own strings, which last until the
// exec replaces the process image.
[[noreturn]] void exec_or_die(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the list by this null pointer.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the exec failed; 127 is the shell's code for a command not found. _exit,
    // unlike exit, leaves the parent's atexit handlers and buffered output alone in this copy of
    // the process.
    _exit(127);
}

// Folds a wait status into one number as shells do: an exit code stays as it is, and death by
// SIGKILL (9) becomes 128 + 9 = 137. Negative values stay free to mean that there is no exit code.
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Reads the display number that Xvfb writes once it accepts connections.
std::string read_display_number(int fd, milliseconds timeout)
{
    std::string text;
    const auto deadline = clock_type::now() + timeout;
    // The number may arrive in pieces, so only the newline proves it complete: "9" alone could
    // still become "99".
    while (text.find('\n') == std::string::npos && clock_type::now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        const int left =
            (int)std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        // The deadline can pass between the loop's test and this call. A negative timeout would
        // make poll wait for ever, hence the clamp to 0.
        if (poll(&p, 1, left > 0 ? left : 0) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero is end of file: the server ended, and no writer holds the pipe any more.
        if (n <= 0)
            break;
        text.append(buffer, (size_t)n);
    }
    if (text.find('\n') == std::string::npos)
        return "";
    return text.substr(0, text.find('\n'));
}

// Brings up Xvfb, learns its display number through a pipe and connects to it. The order matters:
// the directory must exist before the log is opened, and DISPLAY must be set before a test starts
// a child that inherits it.
class x_server_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/fraktale-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
        server.dir = dir;

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server.pid = fork();
        ASSERT_GE(server.pid, 0);
        if (server.pid == 0) {
            close(fds[0]);
            // The kernel sends SIGTERM to the server if the test program dies without reaching
            // TearDown. The setting survives the exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int log = open((server.dir + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            // Given -displayfd, Xvfb picks a free display itself and writes its number to the
            // pipe's inherited end. Depth 24 gives each colour channel eight bits, which lets grab
            // use the raw channel values as 0 to 255.
            exec_or_die({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                         "1024x768x24", "-nolisten", "tcp"});
        }
        // While the parent kept its own copy of the write end, a server that died early would
        // never give end of file, and the read would last the full 15 seconds.
        close(fds[1]);
        const std::string number = read_display_number(fds[0], milliseconds(15000));
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report a display; see "
                                     << server.dir << "/xvfb.log";
        server.name = ":" + number;
        setenv("DISPLAY", server.name.c_str(), 1);
        // Xlib's default handler ends the process on an X error, so this one is in place before
        // the first request.
        XSetErrorHandler(ignore_x_error);
        server.display = XOpenDisplay(server.name.c_str());
        ASSERT_NE(server.display, nullptr) << "cannot connect to " << server.name;
    }

    // GoogleTest calls this even after SetUp failed halfway, so each step first checks that there
    // is something to undo.
    void TearDown() override
    {
        // The connection closes while the server still runs; Xlib ends the program when it finds
        // its server gone.
        if (server.display)
            XCloseDisplay(server.display);
        server.display = nullptr;
        if (server.pid > 0) {
            kill(server.pid, SIGTERM);
            child_process xvfb;
            xvfb.pid = server.pid;
            // A negative result after three seconds means that SIGTERM was not enough. Had waitpid
            // itself failed, wait_exit would have set the pid to -1 and kill_process would do
            // nothing.
            if (wait_exit(xvfb, milliseconds(3000)) < 0)
                kill_process(xvfb);
            server.pid = -1;
        }
        std::error_code ignored;
        // With an error_code the removal reports trouble there instead of throwing.
        if (!server.dir.empty())
            std::filesystem::remove_all(server.dir, ignored);
    }
};

::testing::Environment* const x_server = ::testing::AddGlobalTestEnvironment(
    new x_server_environment);

// False lets the server create an atom that does not exist yet, so a name no client has used is no
// error.
Atom atom(const char* name)
{
    return XInternAtom(server.display, name, False);
}

}  // namespace

// --- Pixels -----------------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, const rgb8& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The tolerance is inclusive and holds for each channel by itself: with 2, a grey of 128 matches
// 130 but not 131.
bool near(const rgb8& a, const rgb8& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Counts every mismatch but describes only the first five. A point outside the picture is a
// mismatch too, though it does not count as checked.
comparison compare(const picture& p, const std::vector<sample>& expected, int tolerance)
{
    comparison result;
    std::ostringstream report;
    if (p.empty()) {
        result.mismatches = (int)expected.size();
        result.report = "no picture could be grabbed";
        return result;
    }
    for (const sample& s : expected) {
        if (s.x < 0 || s.y < 0 || s.x >= p.width || s.y >= p.height) {
            if (++result.mismatches <= 5)
                report << " (" << s.x << "," << s.y << ") outside the " << p.width << "x"
                       << p.height << " picture;";
            continue;
        }
        ++result.checked;
        const rgb8 got = p.at(s.x, s.y);
        // The order of the two tests matters: the count goes up only when the colours differ, and
        // the sixth difference is counted without being written out.
        if (!near(got, s.colour, tolerance) && ++result.mismatches <= 5)
            report << " at (" << s.x << "," << s.y << ") got " << got << " expected " << s.colour
                   << ";";
    }
    result.report = report.str();
    return result;
}

// --- The private X server ---------------------------------------------------------------------

std::string unused_display_name()
{
    for (int n = 4000; n < 5000; ++n) {
        struct stat info;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        // A display passes only if both its socket and its lock file are absent. Nothing reserves
        // the name, so another server could take it later.
        if (stat(socket.c_str(), &info) != 0 && stat(lock.c_str(), &info) != 0)
            return ":" + std::to_string(n);
    }
    return ":4999";
}

// --- Child processes --------------------------------------------------------------------------

child_process start_process(const std::vector<std::string>& argv, const std::string& tag,
                            const std::vector<std::string>& extra_env)
{
    // If fork fails, the pid is -1: wait_exit then returns -1 at once and kill_process does
    // nothing.
    child_process child;
    const std::string base = server.dir + "/" + tag + "-" + std::to_string(++server.counter);
    child.out_path = base + ".out";
    child.err_path = base + ".err";
    child.pid = fork();
    if (child.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 sets a failed redirection apart from the 127 of a failed exec.
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& entry : extra_env)
            putenv(const_cast<char*>(entry.c_str()));
        exec_or_die(argv);
    }
    return child;
}

// Returns -1 both at the timeout and when there is nothing to wait for; child.pid tells them
// apart, since it stays positive only while the process has not been reaped. A timeout of zero
// still looks once.
int wait_exit(child_process& child, milliseconds timeout)
{
    if (child.pid <= 0)
        return -1;
    const auto deadline = clock_type::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            // A reaped pid may be given to another process, so it is forgotten before anyone can
            // signal it.
            child.pid = -1;
            return exit_code_of(status);
        }
        if (done < 0) {
            child.pid = -1;
            return -1;
        }
        if (clock_type::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

void kill_process(child_process& child)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGKILL);
    int status = 0;
    // This wait may block because SIGKILL cannot be caught or ignored; it also clears the zombie.
    waitpid(child.pid, &status, 0);
    child.pid = -1;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the command's exit code, or -1 after killing it at the timeout. Its output is deleted
// unread in both cases.
int run_command(const std::vector<std::string>& argv, milliseconds timeout)
{
    child_process child = start_process(argv, "command");
    const int code = wait_exit(child, timeout);
    if (code < 0)
        kill_process(child);
    std::remove(child.out_path.c_str());
    std::remove(child.err_path.c_str());
    return code;
}

// --- Windows ----------------------------------------------------------------------------------

std::string window_name(x_window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts 32-bit units, so up to 4096 bytes of the name are read.
    if (XGetWindowProperty(server.display, w, atom("_NET_WM_NAME"), 0, 1024, False,
                           atom("UTF8_STRING"), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == atom("UTF8_STRING") && format == 8)
            name.assign((const char*)data, count);
        XFree(data);
    }
    return name;
}

// A snapshot: a window in the list may be gone by the time it is used, and then counts as not
// viewable.
std::vector<x_window> child_windows(x_window w)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    std::vector<x_window> result;
    if (XQueryTree(server.display, w, &root, &parent, &children, &count) && children) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

// IsViewable also requires every ancestor to be mapped. The query fails for a destroyed window,
// which gives false.
bool is_viewable(x_window w)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(server.display, w, &attributes) &&
           attributes.map_state == IsViewable;
}

std::vector<x_window> viewable_top_levels()
{
    std::vector<x_window> result;
    for (x_window w : child_windows(DefaultRootWindow(server.display)))
        if (is_viewable(w))
            result.push_back(w);
    return result;
}

x_window wait_for_top_level(const std::string& utf8_name, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    // Testing the deadline last guarantees one look even with a timeout of zero.
    do {
        for (x_window w : viewable_top_levels())
            if (window_name(w) == utf8_name)
                return w;
        std::this_thread::sleep_for(poll_period);
    } while (clock_type::now() < deadline);
    return None;
}

bool wait_until_not_viewable(x_window w, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    do {
        // Unmapped and destroyed windows both end the wait.
        if (!is_viewable(w))
            return true;
        std::this_thread::sleep_for(poll_period);
    } while (clock_type::now() < deadline);
    return false;
}

geometry window_geometry(x_window w)
{
    geometry g = {0, 0, 0, 0};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(server.display, w, &attributes))
        return g;
    Window ignored;
    // The attributes give a position relative to the parent; translating the window's own origin
    // to the root gives screen coordinates.
    XTranslateCoordinates(server.display, w, DefaultRootWindow(server.display), 0, 0, &g.x, &g.y,
                          &ignored);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

// XGetImage fails for a rectangle that runs off the screen, so the size is cut at the right and
// bottom edges. On the 1024-pixel-wide screen, a window 300 wide at x = 900 keeps 124.
geometry visible_part(x_window w)
{
    geometry g = window_geometry(w);
    const int screen = DefaultScreen(server.display);
    g.width = std::max(0, std::min(g.width, DisplayWidth(server.display, screen) - g.x));
    g.height = std::max(0, std::min(g.height, DisplayHeight(server.display, screen) - g.y));
    return g;
}

picture grab(x_window w)
{
    picture p;
    const geometry g = visible_part(w);
    if (g.width <= 0 || g.height <= 0)
        return p;
    XImage* image = XGetImage(server.display, w, 0, 0, (unsigned)g.width, (unsigned)g.height,
                              AllPlanes, ZPixmap);
    if (!image)
        return p;
    // Channel positions from the masks, so the grab does not depend on the server's byte order.
    auto shift_of = [](unsigned long mask) {
        int shift = 0;
        // A mask of 0xff0000 gives 16. Without the test for zero, an empty mask would loop for
        // ever.
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    p.width = g.width;
    p.height = g.height;
    // The cast makes the product a size_t before it can overflow an int.
    p.pixels.resize((size_t)p.width * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned long v = XGetPixel(image, x, y);
            p.pixels[(size_t)y * p.width + x] = {(int)((v & image->red_mask) >> rs),
                                                 (int)((v & image->green_mask) >> gs),
                                                 (int)((v & image->blue_mask) >> bs)};
        }
    XDestroyImage(image);
    return p;
}

std::vector<long> cardinal_property(x_window w, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(server.display, w, atom(name), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands over format 32 items as an array of long, even where long has 64 bits, hence
        // the cast to long and not to a 32-bit type.
        if (type == XA_CARDINAL && format == 32)
            values.assign((const long*)data, (const long*)data + count);
        XFree(data);
    }
    return values;
}

// Asks the window to close by the WM_PROTOCOLS convention, as a window manager would; the program
// decides what to do about it.
void send_delete_window(x_window w)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)atom("WM_DELETE_WINDOW");
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(server.display, w, False, NoEventMask, &event);
    // Xlib buffers requests, and no reply is awaited here that would push this one out.
    XFlush(server.display);
}

// Grabs until check accepts a picture or time runs out. An empty grab is never passed to check. If
// last is given, it receives the final grab either way, and that may be empty after a timeout.
bool wait_for_picture(x_window w, const std::function<bool(const picture&)>& check,
                      milliseconds timeout, picture* last)
{
    const auto deadline = clock_type::now() + timeout;
    picture p;
    bool ok = false;
    for (;;) {
        p = grab(w);
        if (!p.empty() && check(p)) {
            ok = true;
            break;
        }
        if (clock_type::now() >= deadline)
            break;
        std::this_thread::sleep_for(poll_period);
    }
    if (last)
        *last = std::move(p);
    return ok;
}

// --- Input ------------------------------------------------------------------------------------

bool xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int code = run_command(argv, milliseconds(10000));
    // Adds a non-fatal failure with the whole command line, then returns false so that the caller
    // can stop. A code of -1 means no exit within ten seconds, 127 that xdotool could not be
    // started.
    if (code != 0) {
        std::string line;
        for (const std::string& a : argv)
            line += a + " ";
        ADD_FAILURE() << line << "exited with " << code;
    }
    return code == 0;
}

void sleep_for(milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}
