// The private X server, child processes, window queries and grabs, xdotool.
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// The pause between two looks at a window, a picture or the idle state. wait_until_idle counts
// quiet looks, so a change here also changes the quiet time it demands: 5 looks of 20 ms are 100
// ms.
constexpr milliseconds poll_period{20};

// The connection the window functions use, and the directory for the children's output.
Display* display = nullptr;
// Empty until scratch_dir first runs; after that it stays the same for the rest of the process.
std::string scratch;
// Keeps apart the output files of children that share a tag: the first two commands might write
// command-1.out and command-2.out.
int counter = 0;

// Windows come and go under us (menus, boxes, the program ending): an X error on a vanished
// window is an answer, not a reason to abort the test program.
int ignore_x_error(Display*, XErrorEvent*)
{
    // Xlib ignores this value. The call that failed still returns a zero status or a null image,
    // which the window functions below turn into an empty result.
    return 0;
}

// Runs as an exit handler, where an escaping exception would terminate the process; the overload
// with an error code reports file system errors without throwing.
void remove_scratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

// Creates the directory on first use, so a run that starts no child leaves nothing behind.
const std::string& scratch_dir()
{
    if (scratch.empty()) {
        char dir[] = "/tmp/fraktale-x-XXXXXX";
        if (mkdtemp(dir)) {
            scratch = dir;
            std::atexit(remove_scratch);
        } else {
            // The exit handler is registered in the other branch only: here it would delete the
            // whole of /tmp.
            scratch = "/tmp";
        }
    }
    return scratch;
}

// Runs in the forked child. The array points into argv's own strings, which must live until execvp
// has copied them, and execvp needs the null at its end.
[[noreturn]] void exec_or_die(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails; 127 is the shell's code for a command not found. _exit skips
    // the exit handlers inherited from the parent, among them remove_scratch, which would delete
    // the parent's scratch directory.
    _exit(127);
}

// Folds both kinds of end into one number, as a shell does: exit(3) gives 3, and death by SIGKILL,
// signal 9, gives 128 + 9 = 137. A negative result is thus free to mean that there is no exit to
// report.
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// death_signal reaches the child when the test program ends without stopping it.
child_process spawn(const std::vector<std::string>& argv, const std::string& tag,
                    const std::vector<std::string>& extra_env, int death_signal,
                    const std::function<void()>& in_child = nullptr)
{
    child_process child;
    // The name is settled before the fork, so parent and child agree on the paths without having
    // to talk to each other.
    const std::string base = scratch_dir() + "/" + tag + "-" + std::to_string(++counter);
    child.out_path = base + ".out";
    child.err_path = base + ".err";
    child.pid = fork();
    if (child.pid == 0) {
        // The setting survives the exec that follows. Linux ties it to the thread that forked, so
        // that thread should outlive the child.
        prctl(PR_SET_PDEATHSIG, death_signal);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& entry : extra_env) {
            // An entry "-NAME" removes NAME from the child's environment, while "NAME=value" sets
            // it. putenv keeps the pointer instead of copying, which works because the strings
            // live until exec.
            if (!entry.empty() && entry[0] == '-')
                unsetenv(entry.c_str() + 1);
            else
                putenv(const_cast<char*>(entry.c_str()));
        }
        // The hook runs last before the exec, so it sees the final environment and its output
        // already goes to the child's files.
        if (in_child)
            in_child();
        exec_or_die(argv);
    }
    return child;
}

// Reads the display number that Xvfb writes once it accepts connections.
std::string read_display_number(int fd, milliseconds timeout)
{
    std::string text;
    const auto deadline = clock_type::now() + timeout;
    // The number can arrive in pieces, so reading goes on until the newline: "10" alone may be the
    // start of "104".
    while (text.find('\n') == std::string::npos && clock_type::now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        const int left =
            (int)std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        if (poll(&p, 1, left > 0 ? left : 0) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means that every writing end is closed, as when Xvfb exits early; there is then no
        // point in waiting for the deadline.
        if (n <= 0)
            break;
        text.append(buffer, (size_t)n);
    }
    if (text.find('\n') == std::string::npos)
        return "";
    return text.substr(0, text.find('\n'));
}

Atom atom(const char* name)
{
    // False creates the atom if the server does not have it yet, so a name that no client has used
    // still gives a valid atom instead of None.
    return XInternAtom(display, name, False);
}

}  // namespace

// --- Pixels -----------------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, const rgb8& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Each channel is compared by itself, not as a sum: with a tolerance of 2, (10, 10, 10) and (12,
// 12, 12) are near, but (10, 10, 10) and (10, 10, 13) are not.
bool near(const rgb8& a, const rgb8& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Every mismatch is counted, but only the first five are described, to keep the report readable. A
// sample outside the picture is a mismatch that does not add to checked; without a picture all
// samples are mismatches.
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
        // The counter moves only when the colour is off, because && skips its right side for a
        // near match.
        if (!near(got, s.colour, tolerance) && ++result.mismatches <= 5)
            report << " at (" << s.x << "," << s.y << ") got " << got << " expected " << s.colour
                   << ";";
    }
    result.report = report.str();
    return result;
}

// --- Child processes --------------------------------------------------------------------------

child_process start_process(const std::vector<std::string>& argv, const std::string& tag,
                            const std::vector<std::string>& extra_env)
{
    return spawn(argv, tag, extra_env, SIGKILL);
}

child_process start_process(const std::vector<std::string>& argv, const std::string& tag,
                            const std::vector<std::string>& extra_env,
                            const std::function<void()>& in_child)
{
    return spawn(argv, tag, extra_env, SIGKILL, in_child);
}

// Can be called again after the end: the stored status answers then, as the kernel gives a status
// away only once. Returns -1 on a timeout, leaving the child running, and also when there is no
// child to wait for. With a timeout of 0 it looks once and returns.
int wait_exit(child_process& child, milliseconds timeout)
{
    if (child.ended)
        return exit_code_of(child.status);
    if (child.pid <= 0)
        return -1;
    const auto deadline = clock_type::now() + timeout;
    for (;;) {
        int status = 0;
        rusage usage = {};
        // wait4 instead of waitpid, because it also hands over the resource usage of the child it
        // reaps.
        const pid_t done = wait4(child.pid, &status, WNOHANG, &usage);
        if (done == child.pid) {
            // Once reaped, the pid may be reused by the system; clearing it keeps later calls from
            // signalling a stranger.
            child.pid = -1;
            child.ended = true;
            child.status = status;
            child.cpu_seconds = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                                (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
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

namespace {

// Nanoseconds on a CPU plus nanoseconds runnable but waiting for one, of one thread; -1 if gone.
long long thread_busy_ns(pid_t pid, const std::string& tid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + tid + "/schedstat");
    long long on_cpu = -1, waiting = -1;
    // The first two numbers of schedstat are used. Both start at -1 and the read must get both, so
    // a file that vanished or is cut short counts as a thread that is gone.
    if (!(f >> on_cpu >> waiting))
        return -1;
    return on_cpu + waiting;
}

// Adds each thread's figure to seen, keeping the last one of a thread that has ended.
bool sample_threads(pid_t pid, std::vector<std::pair<std::string, long long>>* seen)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return false;
    for (const auto& entry : tasks) {
        const std::string tid = entry.path().filename().string();
        const long long ns = thread_busy_ns(pid, tid);
        // The thread ended between the listing and the read; its earlier figure in seen, if there
        // is one, stays.
        if (ns < 0)
            continue;
        auto at = std::find_if(seen->begin(), seen->end(), [&](const auto& e) { return e.first == tid; });
        if (at == seen->end())
            seen->push_back({tid, ns});
        else
            at->second = ns;
    }
    return true;
}

double total_seconds(const std::vector<std::pair<std::string, long long>>& seen)
{
    long long ns = 0;
    for (const auto& e : seen)
        ns += e.second;
    return (double)ns / 1e9;
}

}  // namespace

// Covers the threads alive at this moment; -1 if the process has no readable task directory.
// Waiting for a CPU counts as busy, so the figure can grow faster than the CPU time on a loaded
// machine.
double busy_seconds(pid_t pid)
{
    std::vector<std::pair<std::string, long long>> seen;
    return sample_threads(pid, &seen) ? total_seconds(seen) : -1;
}

// Samples the threads every millisecond while the child runs, since their figures vanish with
// them. *busy stays -1 on a timeout, or if the child had been reaped before the call. The exit
// code comes from wait_exit, which does the reaping at the end.
int wait_exit_busy(child_process& child, milliseconds timeout, double* busy)
{
    *busy = -1;
    std::vector<std::pair<std::string, long long>> seen;
    const auto deadline = clock_type::now() + timeout;
    while (!child.ended && child.pid > 0) {
        // Threads that end on the way keep the figure last read; the main thread's final one is
        // read after the end, before the child is reaped.
        sample_threads(child.pid, &seen);
        siginfo_t info = {};
        // WNOWAIT leaves the ended child unreaped, so its /proc entry can still be read. With
        // WNOHANG waitid also returns 0 when nothing has ended; the zeroed si_pid tells that case
        // from a real end.
        if (waitid(P_PID, (id_t)child.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.pid) {
            sample_threads(child.pid, &seen);
            *busy = total_seconds(seen);
            break;
        }
        if (clock_type::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return wait_exit(child, milliseconds(0));
}

// Not a pure query: a child that has ended is reaped here and its status stored, which is why the
// argument is not const.
bool is_running(child_process& child)
{
    wait_exit(child, milliseconds(0));
    return child.pid > 0;
}

void kill_process(child_process& child)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGKILL);
    int status = 0;
    // Waiting without a limit is acceptable because SIGKILL can be neither caught nor ignored. It
    // also reaps the child, so no zombie is left.
    if (waitpid(child.pid, &status, 0) == child.pid) {
        child.ended = true;
        child.status = status;
    }
    child.pid = -1;
}

// Gives the child the chance to clean up, and kills it only if it outlasts the grace. wait_exit's
// codes are 0 or more for any end, including 128 + 15 = 143 for the SIGTERM itself, so a negative
// one leads to the kill.
void terminate_process(child_process& child, milliseconds grace)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    if (wait_exit(child, grace) < 0)
        kill_process(child);
}

std::string how_it_ended(const child_process& child)
{
    if (!child.ended)
        return "still running";
    if (WIFEXITED(child.status))
        return "exit code " + std::to_string(WEXITSTATUS(child.status));
    if (WIFSIGNALED(child.status))
        return "killed by signal " + std::to_string(WTERMSIG(child.status));
    return "status " + std::to_string(child.status);
}

// Unlike wait_exit it does not turn a signal into a number: a program killed by SIGKILL gives -1
// here, not 137, so a crash cannot pass for an exit code.
int exit_status_code(const child_process& child)
{
    return child.ended && WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
}

// A file that cannot be opened reads as an empty string, so callers can put the result straight
// into a message.
std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// The fields of /proc/PID/stat or /proc/PID/task/TID/stat after the command's name.
std::vector<std::string> stat_fields(const std::string& path)
{
    std::ifstream stat(path);
    std::string line;
    std::vector<std::string> fields;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return fields;
    // The command's name stands in parentheses and may itself hold spaces and parentheses, so the
    // split starts after the last ")" and the space that follows it. From "12 (a) b) S 1" the
    // fields are "S" and "1".
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields;
}

// The last X server started: waits for idleness watch it too.
pid_t server_pid = -1;

// Every thread asleep (not running, not runnable, not waiting for the disk), and the CPU time
// of them all. Not the main thread alone: it sleeps too while Mesa's rasteriser threads draw.
bool sample_process(pid_t pid, bool* asleep, long long* cpu)
{
    *cpu = cpu_ms(pid);
    return *cpu >= 0 && process_asleep(pid, asleep);
}

}  // namespace

// False means that no thread could be read, as when the process is gone; *asleep then says
// nothing. One thread in a state other than "S", such as running or waiting for the disk, is
// enough to make it false.
bool process_asleep(pid_t pid, bool* asleep)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    bool any = false;
    *asleep = true;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        const std::vector<std::string> f = stat_fields(entry.path().string() + "/stat");
        if (f.empty())
            continue;  // a thread that ended meanwhile
        any = true;
        if (f[0] != "S")
            *asleep = false;
    }
    return any;
}

long long cpu_ms(pid_t pid)
{
    // State, then 10 fields, then utime and stime, in clock ticks.
    const std::vector<std::string> f = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    // A zombie still has its stat file, but it will do no more work, so it counts as gone.
    if (f.size() < 13 || f[0] == "Z")
        return -1;
    // Ticks are coarse: at 100 ticks per second, 7 ticks give 7 * 1000 / 100 = 70 ms, and shorter
    // work may not show at all. Multiplying first keeps the integer division from losing the
    // fraction.
    const long long ticks = std::stoll(f[11]) + std::stoll(f[12]);
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// Looks for a run of samples in which nothing happened in the program or the X server. Returns
// false if the program ends or the guard runs out. Both are watched because a request may still be
// at work in the server while the program sleeps.
bool wait_until_idle(pid_t pid, milliseconds guard)
{
    // The round trip: input that xdotool sent before it ended has reached the program.
    if (display)
        XSync(display, False);
    const auto deadline = clock_type::now() + guard;
    // No process has a CPU time of -1, so the first look cannot count as quiet for the program.
    // For the server -1 also stands for "none", and two such looks compare equal.
    long long last = -1, last_server = -1;
    int quiet = 0;
    while (clock_type::now() < deadline) {
        bool asleep = false, server_asleep = true;
        long long cpu = 0, server_cpu = -1;
        if (!sample_process(pid, &asleep, &cpu))
            return false;
        if (server_pid > 0 && !sample_process(server_pid, &server_asleep, &server_cpu))
            server_cpu = -1, server_asleep = true;  // gone: nothing left to wait for there
        // Sleeping at the moment of a look is not enough: a thread may have woken and gone back to
        // sleep in between, which the changed CPU time gives away. Any such change restarts the
        // count from 0.
        quiet = asleep && server_asleep && cpu == last && server_cpu == last_server ? quiet + 1 : 0;
        last = cpu;
        last_server = server_cpu;
        if (quiet >= 5)
            return true;
        std::this_thread::sleep_for(poll_period);
    }
    return false;
}

// since_ms is an earlier reading of cpu_ms for the same process. The comparison is strict: from
// 200 ms with an amount of 50 ms, a reading of 250 goes on waiting and 260 ends it. False if the
// process ends or the guard passes.
bool wait_for_cpu(pid_t pid, long long since_ms, milliseconds amount, milliseconds guard)
{
    const auto deadline = clock_type::now() + guard;
    for (;;) {
        const long long now = cpu_ms(pid);
        if (now < 0)
            return false;
        if (now - since_ms > amount.count())
            return true;
        if (clock_type::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

int run_command(const std::vector<std::string>& argv, milliseconds timeout,
                const std::vector<std::string>& extra_env)
{
    child_process child = start_process(argv, "command", extra_env);
    const int code = wait_exit(child, timeout);
    // wait_exit leaves a child running after a timeout; it has to be stopped and reaped before its
    // output files are removed.
    if (code < 0)
        kill_process(child);
    std::remove(child.out_path.c_str());
    std::remove(child.err_path.c_str());
    return code;
}

// --- X servers --------------------------------------------------------------------------------

bool start_x_server(x_server& server, const std::vector<std::string>& extra_args,
                    milliseconds timeout, std::string* error)
{
    // Xvfb writes its display number into this pipe, which serves as the signal that it is ready.
    // On failure no descriptor and no running server is left, and *error is filled in; error must
    // not be null.
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // Only the writing end goes to Xvfb.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                     "0", "1024x768x24", "-nolisten", "tcp"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    // SIGTERM lets it remove its socket and lock file if the test program dies.
    server.process = spawn(argv, "xvfb", {}, SIGTERM);
    // The parent's copy of the writing end must go: while it is open, the read would not see the
    // end of the pipe if Xvfb died, and would wait out the whole timeout.
    close(fds[1]);
    if (server.process.pid < 0) {
        close(fds[0]);
        *error = "cannot start Xvfb";
        return false;
    }
    const std::string number = read_display_number(fds[0], timeout);
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb gave no display number: " + read_text_file(server.process.err_path);
        kill_process(server.process);
        return false;
    }
    server.name = ":" + number;
    // From now on wait_until_idle watches this server too; a server started later takes its place.
    server_pid = server.process.pid;
    return true;
}

bool connect_display(const std::string& name)
{
    // The old connection is closed first, so a failed connect leaves display null and not on the
    // former server.
    disconnect_display();
    XSetErrorHandler(ignore_x_error);
    display = XOpenDisplay(name.c_str());
    return display != nullptr;
}

void disconnect_display()
{
    if (display)
        XCloseDisplay(display);
    display = nullptr;
}

// Takes the first number from 4000 to 4999 that has neither a socket nor a lock file. The name is
// not reserved, so a server started afterwards could take it.
std::string unused_display_name()
{
    for (int n = 4000; n < 5000; ++n) {
        struct stat info;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (stat(socket.c_str(), &info) != 0 && stat(lock.c_str(), &info) != 0)
            return ":" + std::to_string(n);
    }
    return ":4999";
}

// --- Windows ----------------------------------------------------------------------------------

x_window root_window()
{
    return DefaultRootWindow(display);
}

// Gives the instance name and then the class name, or an empty vector if the window has no
// WM_CLASS or is gone. Callers must check the size before they index. Xlib allocates the two
// strings separately, so each is freed.
std::vector<std::string> window_class(x_window w)
{
    std::vector<std::string> names;
    XClassHint hint = {nullptr, nullptr};
    if (XGetClassHint(display, w, &hint)) {
        names = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return names;
}

bool is_override_redirect(x_window w)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, w, &attributes) && attributes.override_redirect;
}

x_window input_focus()
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(display, &w, &revert);
    // This can also be None or PointerRoot, which are focus settings and not windows.
    return w;
}

std::string window_name(x_window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts units of four bytes, so at most 4096 bytes are read. If the property has
    // another type, the server returns that type and no data, and the name stays empty.
    if (XGetWindowProperty(display, w, atom("_NET_WM_NAME"), 0, 1024, False,
                           atom("UTF8_STRING"), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == atom("UTF8_STRING") && format == 8)
            name.assign((const char*)data, count);
        XFree(data);
    }
    return name;
}

// Accepts any type in the request so that a property of the wrong type shows up as the fixed text
// below, while a missing one gives an empty string.
std::string string_property(x_window w, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display, w, atom(name), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_STRING && format == 8)
            bytes.assign((const char*)data, count);
        else
            bytes = "(not of type STRING)";
        XFree(data);
    }
    return bytes;
}

// XQueryTree lists children from the bottom of the stack to the top, and the order is kept. A
// window that is gone gives the same empty result as one without children.
std::vector<x_window> child_windows(x_window w)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    std::vector<x_window> result;
    if (XQueryTree(display, w, &root, &parent, &children, &count) && children) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

bool is_viewable(x_window w)
{
    XWindowAttributes attributes;
    // IsViewable requires every ancestor to be mapped as well; a window that is covered by others
    // still counts.
    return XGetWindowAttributes(display, w, &attributes) &&
           attributes.map_state == IsViewable;
}

std::vector<x_window> viewable_top_levels()
{
    std::vector<x_window> result;
    for (x_window w : child_windows(DefaultRootWindow(display)))
        if (is_viewable(w))
            result.push_back(w);
    return result;
}

// Looks at least once, even with a timeout of 0. If several windows bear the name, the lowest in
// the stack is returned.
x_window wait_for_top_level(const std::string& utf8_name, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    do {
        for (x_window w : viewable_top_levels())
            if (window_name(w) == utf8_name)
                return w;
        std::this_thread::sleep_for(poll_period);
    } while (clock_type::now() < deadline);
    return None;
}

// before must be taken ahead of the input that opens the window; if taken later it may already
// hold the new window, which is then not found.
x_window wait_for_new_top_level(const std::vector<x_window>& before, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    do {
        for (x_window w : viewable_top_levels())
            if (std::find(before.begin(), before.end(), w) == before.end())
                return w;
        std::this_thread::sleep_for(poll_period);
    } while (clock_type::now() < deadline);
    return None;
}

bool wait_until_not_viewable(x_window w, milliseconds timeout)
{
    const auto deadline = clock_type::now() + timeout;
    do {
        // A destroyed window has no attributes and so counts as not viewable: closing and hiding
        // both end the wait.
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
    if (!XGetWindowAttributes(display, w, &attributes))
        return g;
    Window ignored;
    // The attributes give a position relative to the parent, so the window's origin is translated
    // to the root to get screen coordinates.
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &g.x, &g.y,
                          &ignored);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

// Cuts the size at the right and bottom edges of the screen: at x = 900 a window 300 wide on a
// 1024 wide screen keeps 124. grab needs this, as XGetImage fails for a window area that reaches
// off the screen.
geometry visible_part(x_window w)
{
    geometry g = window_geometry(w);
    const int screen = DefaultScreen(display);
    g.width = std::max(0, std::min(g.width, DisplayWidth(display, screen) - g.x));
    g.height = std::max(0, std::min(g.height, DisplayHeight(display, screen) - g.y));
    return g;
}

// The pixels of an image from XGetImage, which it destroys; channel positions come from the
// masks, so that the result does not depend on the server's byte order.
static picture pixels_of(XImage* image, int width, int height)
{
    picture p;
    if (!image)
        return p;
    auto shift_of = [](unsigned long mask) {
        int shift = 0;
        // The test for a nonzero mask keeps the loop from running for ever on an empty mask. A red
        // mask of 0xff0000 gives 16, so the pixel 0x123456 has red 0x12 = 18.
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    p.width = width;
    p.height = height;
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

picture grab(x_window w)
{
    const geometry g = visible_part(w);
    if (g.width <= 0 || g.height <= 0)
        return picture();
    return pixels_of(XGetImage(display, w, 0, 0, (unsigned)g.width, (unsigned)g.height,
                               AllPlanes, ZPixmap),
                     g.width, g.height);
}

// Reads from the root, so the picture holds whatever windows show in that area. *grabbed tells
// which part was left after clipping; it is set even when nothing was, and its size can then be
// zero or negative.
picture grab_screen(const geometry& area, geometry* grabbed)
{
    const int screen = DefaultScreen(display);
    geometry g;
    g.x = std::max(area.x, 0);
    g.y = std::max(area.y, 0);
    // The right edge comes from the unclipped area: x = -10 and width 50 end at 40, so with g.x =
    // 0 the width is 40, not 50.
    g.width = std::min(area.x + area.width, DisplayWidth(display, screen)) - g.x;
    g.height = std::min(area.y + area.height, DisplayHeight(display, screen)) - g.y;
    if (grabbed)
        *grabbed = g;
    if (g.width <= 0 || g.height <= 0)
        return picture();
    return pixels_of(XGetImage(display, DefaultRootWindow(display), g.x, g.y, (unsigned)g.width,
                               (unsigned)g.height, AllPlanes, ZPixmap),
                     g.width, g.height);
}

std::vector<long> cardinal_property(x_window w, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, w, atom(name), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32)
            values.assign((const long*)data, (const long*)data + count);
        XFree(data);
    }
    return values;
}

// Asks the program to close the window as a window manager would, leaving it free to ask back or
// refuse. It does not wait for an answer.
void send_delete_window(x_window w)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)atom("WM_DELETE_WINDOW");
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events that client selected.
    XSendEvent(display, w, False, NoEventMask, &event);
    // Without the flush the request could sit in Xlib's buffer until some later call.
    XFlush(display);
}

bool wait_for_picture(x_window w, const std::function<bool(const picture&)>& check,
                      milliseconds timeout, picture* last)
{
    const auto deadline = clock_type::now() + timeout;
    picture p;
    bool ok = false;
    for (;;) {
        p = grab(w);
        // check is not called with an empty picture, so it may index pixels at once.
        if (!p.empty() && check(p)) {
            ok = true;
            break;
        }
        if (clock_type::now() >= deadline)
            break;
        std::this_thread::sleep_for(poll_period);
    }
    // Set on success and on timeout alike, so that a failing test can show what was last on the
    // screen.
    if (last)
        *last = std::move(p);
    return ok;
}

// --- Failures ---------------------------------------------------------------------------------

namespace {

std::function<void(const std::string&)> failure_handler;

}  // namespace

// An empty function brings back the default, which is standard error.
void set_harness_failure_handler(std::function<void(const std::string&)> handler)
{
    failure_handler = std::move(handler);
}

void report_harness_failure(const std::string& what)
{
    if (failure_handler)
        failure_handler(what);
    else
        std::cerr << "x_session: " << what << "\n";
}

// --- Input ------------------------------------------------------------------------------------

bool xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int code = run_command(argv, milliseconds(10000));
    if (code != 0) {
        std::string line;
        for (const std::string& a : argv)
            line += a + " ";
        // Arguments are joined with spaces and without quotes, so one that contains a space looks
        // like two in the report.
        report_harness_failure(line + "exited with " + std::to_string(code));
    }
    return code == 0;
}

void sleep_for(milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}
