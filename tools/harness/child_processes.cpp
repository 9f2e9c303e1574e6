// Child processes, and what /proc tells of them.
#include "child_processes.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness_detail.h"

using namespace harness_detail;

namespace harness_detail {

// While this is null, wait_until_idle skips the round trip to the X server.
Display* display = nullptr;
// At -1 there is no server to watch, and wait_until_idle looks at the program alone.
pid_t server_pid = -1;

}  // namespace harness_detail

namespace {

using clock_type = std::chrono::steady_clock;

constexpr milliseconds poll_period{20};

// The directory for the children's output.
std::string scratch;
// Numbers the output files, so that two children with the same tag don't overwrite each other's.
int counter = 0;

void remove_scratch()
{
    // The overload with an error code doesn't throw for a file it can't remove, as this runs
    // during exit.
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

const std::string& scratch_dir()
{
    if (scratch.empty()) {
        // Named after the process, for a checker to remove should this one be killed.
        std::string pattern = "/tmp/fraktale-x-" + std::to_string(getpid()) + ".XXXXXX";
        // mkdtemp writes the chosen name over the X's in pattern. The removal at exit is
        // registered only for a directory made here, so the fallback to /tmp is never deleted.
        if (mkdtemp(&pattern[0])) {
            scratch = pattern;
            std::atexit(remove_scratch);
        } else {
            scratch = "/tmp";
        }
    }
    return scratch;
}

[[noreturn]] void exec_or_die(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer. The other pointers lead into
    // argv's strings, which must live until the exec.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp failed. _exit skips the atexit handlers, which the forked child
    // inherits: exit would run remove_scratch and delete the parent's directory.
    _exit(127);
}

// Folds a wait status into one number: exit(3) gives 3, and death by SIGKILL (9) gives 137. A
// negative result is thus free to mean that there is no exit to report.
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// death_signal reaches the child when the test program ends without stopping it.
child_process harness_detail::spawn(const std::vector<std::string>& argv,
                                    const std::string& tag,
                                    const std::vector<std::string>& extra_env, int death_signal,
                                    const std::function<void()>& in_child)
{
    child_process child;
    const std::string base = scratch_dir() + "/" + tag + "-" + std::to_string(++counter);
    child.out_path = base + ".out";
    child.err_path = base + ".err";
    child.pid = fork();
    if (child.pid == 0) {
        // The setting is made in the child because fork doesn't pass it on, and it stays in force
        // over the exec. The kernel sends the signal when the thread that forked ends, so that
        // thread must outlive the child's work.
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
            // A leading '-' removes the variable named after it. putenv keeps the pointer and
            // doesn't copy, which holds here because the child's strings stay in place until the
            // exec.
            if (!entry.empty() && entry[0] == '-')
                unsetenv(entry.c_str() + 1);
            else
                putenv(const_cast<char*>(entry.c_str()));
        }
        // Runs after the redirection and the environment changes, so what it prints lands in the
        // child's files.
        if (in_child)
            in_child();
        exec_or_die(argv);
    }
    // Only the parent gets here, as the child's branch ends in exec or _exit. If fork failed, pid
    // is -1 and wait_exit answers -1 at once.
    return child;
}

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

// Polls without blocking and keeps the status in child, so later calls answer from there. The
// deadline is checked after the first try, so a timeout of 0 asks exactly once; is_running and
// wait_exit_busy rely on that.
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
        // wait4 rather than waitpid, because it also gives the CPU time the child used.
        const pid_t done = wait4(child.pid, &status, WNOHANG, &usage);
        if (done == child.pid) {
            // Once reaped, the number may be given to another process, so it is dropped before
            // anything can signal it.
            child.pid = -1;
            child.ended = true;
            child.status = status;
            child.cpu_seconds = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                                (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
            return exit_code_of(status);
        }
        // There is no such child to wait for, for instance because it was reaped elsewhere. ended
        // stays false, as its status is not known.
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
    // The first two numbers of schedstat are the time on a CPU and the time in the run queue, both
    // in nanoseconds.
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + tid + "/schedstat");
    long long on_cpu = -1, waiting = -1;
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
        // The thread ended between the listing and the reading; its earlier figure in seen stays
        // and still counts.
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

double busy_seconds(pid_t pid)
{
    std::vector<std::pair<std::string, long long>> seen;
    return sample_threads(pid, &seen) ? total_seconds(seen) : -1;
}

int wait_exit_busy(child_process& child, milliseconds timeout, double* busy)
{
    *busy = -1;
    std::vector<std::pair<std::string, long long>> seen;
    const auto deadline = clock_type::now() + timeout;
    // Skipped for a child that has already ended or never started: busy stays -1 and wait_exit
    // gives the code.
    while (!child.ended && child.pid > 0) {
        // Threads that end on the way keep the figure last read; the main thread's final one is
        // read after the end, before the child is reaped.
        sample_threads(child.pid, &seen);
        siginfo_t info = {};
        // WNOWAIT leaves the ended child unreaped, so its /proc entries can be read once more.
        // waitid also returns 0 when nothing has ended yet, with si_pid left at 0, hence the
        // second test.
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
    // After the break the child has already ended, so a single try is enough to reap it.
    return wait_exit(child, milliseconds(0));
}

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
    // Blocks until the kill has taken effect. waitpid gives no usage, so cpu_seconds stays at -1
    // for a child ended this way.
    if (waitpid(child.pid, &status, 0) == child.pid) {
        child.ended = true;
        child.status = status;
    }
    child.pid = -1;
}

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

int exit_status_code(const child_process& child)
{
    // Differs from wait_exit for a killed child: SIGKILL gives -1 here and 137 there.
    return child.ended && WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
}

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
    // The command's name may hold blanks and parentheses, so the cut is at the last ')': "12 (a)
    // b) S 1" leaves "S 1". The state is therefore field 0.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields;
}

// utime and stime of stat_fields, in clock ticks: the state, then 10 fields, then these two.
long long cpu_ticks_of(const std::vector<std::string>& f)
{
    // Callers must have checked for at least 13 fields.
    return std::stoll(f[11]) + std::stoll(f[12]);
}

// Every thread asleep (not running, not runnable, not waiting for the disk), and the CPU time
// of them all. Not the main thread alone: it sleeps too while Mesa's rasteriser threads draw.
bool sample_process(pid_t pid, bool* asleep, long long* cpu)
{
    *cpu = cpu_ms(pid);
    return *cpu >= 0 && process_asleep(pid, asleep);
}

}  // namespace

bool process_asleep(pid_t pid, bool* asleep)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    bool any = false;
    *asleep = true;
    // If the directory can't be opened, the iterator equals the end and the loop doesn't run, so
    // any stays false and the process counts as gone.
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
    const std::vector<std::string> f = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    // A zombie counts as gone here, so waits built on this function stop when the program ends,
    // even before it is reaped.
    if (f.size() < 13 || f[0] == "Z")
        return -1;
    // Multiplies before dividing, so that whole ticks aren't lost: at 100 ticks a second, 7 ticks
    // give 70 ms.
    return cpu_ticks_of(f) * 1000 / sysconf(_SC_CLK_TCK);
}

long long cpu_ticks(pid_t pid)
{
    const std::vector<std::string> f = stat_fields("/proc/" + std::to_string(pid) + "/stat");
    // Takes a zombie too, which cpu_ms turns away.
    return f.size() < 13 ? -1 : cpu_ticks_of(f);
}

bool wait_until_idle(pid_t pid, milliseconds guard)
{
    // The round trip: input that xdotool sent before it ended has reached the program.
    if (display)
        XSync(display, False);
    const auto deadline = clock_type::now() + guard;
    // No CPU time is negative, so the first sample can't match and never counts as quiet.
    long long last = -1, last_server = -1;
    int quiet = 0;
    while (clock_type::now() < deadline) {
        bool asleep = false, server_asleep = true;
        long long cpu = 0, server_cpu = -1;
        if (!sample_process(pid, &asleep, &cpu))
            return false;
        if (server_pid > 0 && !sample_process(server_pid, &server_asleep, &server_cpu))
            server_cpu = -1, server_asleep = true;  // gone: nothing left to wait for there
        // Both must sleep and show the same CPU time as in the last sample; one tick more in
        // either starts the count again. A server that is gone keeps -1 in both samples and so
        // doesn't hold this up.
        quiet = asleep && server_asleep && cpu == last && server_cpu == last_server ? quiet + 1 : 0;
        last = cpu;
        last_server = server_cpu;
        // Five quiet samples in a row, 20 ms apart, make up the 100 ms.
        if (quiet >= 5)
            return true;
        std::this_thread::sleep_for(poll_period);
    }
    return false;
}

bool wait_for_cpu(pid_t pid, long long since_ms, milliseconds amount, milliseconds guard)
{
    const auto deadline = clock_type::now() + guard;
    for (;;) {
        const long long now = cpu_ms(pid);
        if (now < 0)
            return false;
        // Strictly more: with since_ms 500 and amount 200, a reading of 700 still waits and 710
        // ends it.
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
    // A command killed by a signal has a code of 128 or more and is already reaped; only one
    // without an exit is killed here.
    if (code < 0)
        kill_process(child);
    // The output is thrown away whatever the result, so a caller who needs it must use
    // start_process.
    std::remove(child.out_path.c_str());
    std::remove(child.err_path.c_str());
    return code;
}

bool main_thread_cpu(pid_t pid, long* ticks, bool* asleep)
{
    // The main thread's number equals the process's, so this path leaves the other threads out.
    const std::string path =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat";
    // State, then 10 fields, then utime and stime, in clock ticks.
    const std::vector<std::string> f = stat_fields(path);
    if (f.size() < 13)
        return false;
    *ticks = std::stol(f[11]) + std::stol(f[12]);
    *asleep = f[0] == "S";
    return true;
}

void sleep_for(milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}
