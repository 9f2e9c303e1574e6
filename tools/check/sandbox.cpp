#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_environment.h"

sandbox_limits sandbox_limit;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Who runs inside: nobody, never the teacher nor root (root's own process limit is not
// enforced, and root's files would be its own).
constexpr int inside_uid = 65534, inside_gid = 65534;

// Plain data, for end_sandbox from a signal handler.
pid_t anchor_pid = -1;       // bwrap, the checker's child
pid_t anchor_init = -1;      // PID 1 of the sandbox's PID namespace: its end ends them all
char run_dir[PATH_MAX] = "";  // the copies, the cookie and the scratch
char scratch_mount[PATH_MAX] = "";  // the scratch, when it is a tmpfs of its own
char cgroup_dirs[2][PATH_MAX] = {"", ""};  // pids, memory
rlim_t process_rlimit = 0;                  // where there is no pids group

// The sandbox's user on the host. Where the checker runs as root, one of its own that no account
// and no other run has (inside it is nobody): RLIMIT_NPROC then counts this sandbox's tasks
// alone, and none of another run's files or processes are its own. Otherwise the checker's.
uid_t host_user()
{
    return getuid() == 0 ? (uid_t)(0x7A000000 + getpid()) : getuid();
}

gid_t host_group()
{
    return getuid() == 0 ? (gid_t)(0x7A000000 + getpid()) : getgid();
}

bool setting_up = false;  // Wine's prefix is made outside the memory group: it is not the program's
bool room_for_wine = false;

std::string pid_namespace;  // "pid:[N]" of the sandbox
std::vector<pid_t> kept;
std::string program_inside, helper_inside, display_name;
long long oom_kills_before = 0, pids_max_before = 0;

bool write_file(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

// A "name value" line of a control group's file.
long long counter_in(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == name)
            return value;
    return 0;
}

std::string in_path(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}

// The control groups of the run where the checker may make them (cgroup v1 as root); their
// files then bound memory and processes for everything inside.
void make_cgroups()
{
    const char* controllers[2] = {"/sys/fs/cgroup/pids", "/sys/fs/cgroup/memory"};
    for (int i = 0; i < 2; ++i) {
        const std::string dir =
            std::string(controllers[i]) + "/fraktale-check-" + std::to_string(getpid());
        if (mkdir(dir.c_str(), 0755) != 0)
            continue;
        std::snprintf(cgroup_dirs[i], sizeof cgroup_dirs[i], "%s", dir.c_str());
    }
    if (cgroup_dirs[0][0])
        write_file(in_path(cgroup_dirs[0], "pids.max"), std::to_string(sandbox_limit.processes));
    if (cgroup_dirs[1][0]) {
        const std::string bytes = std::to_string(sandbox_limit.memory_bytes);
        write_file(in_path(cgroup_dirs[1], "memory.limit_in_bytes"), bytes);
        // With swap accounting, swap counts too: memory pushed out is still memory used.
        write_file(in_path(cgroup_dirs[1], "memory.memsw.limit_in_bytes"), bytes);
    }
}

// The tasks (threads count) whose real user is uid: what RLIMIT_NPROC counts.
long tasks_of(uid_t uid)
{
    long tasks = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(entry.path() / "status");
        long real = -1, threads = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.compare(0, 4, "Uid:") == 0)
                real = std::atol(line.c_str() + 4);
            else if (line.compare(0, 8, "Threads:") == 0)
                threads = std::atol(line.c_str() + 8);
        }
        if (real == (long)uid)
            tasks += threads;
    }
    return tasks;
}

// Without a pids group, RLIMIT_NPROC: it counts every task of the user the sandbox runs as, the
// teacher's own desktop or other runs' sandboxes among them, so the limit is given on top of
// what that user runs now.
void choose_process_limit()
{
    process_rlimit = (rlim_t)(tasks_of(host_user()) + sandbox_limit.processes);
}

// Run in the child before exec: into the run's control groups, under the limits that are no
// control group's.
void enter_limits()
{
    const std::string self = std::to_string(getpid());
    for (int i = 0; i < 2; ++i)
        if (cgroup_dirs[i][0] && !(setting_up && i == 1))
            write_file(in_path(cgroup_dirs[i], "cgroup.procs"), self);
    struct rlimit cpu = {(rlim_t)sandbox_limit.cpu_seconds, (rlim_t)sandbox_limit.cpu_seconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
    if (!scratch_mount[0]) {
        // No tmpfs of its own: no file may outgrow the disk limit at least.
        struct rlimit size = {(rlim_t)sandbox_limit.disk_bytes, (rlim_t)sandbox_limit.disk_bytes};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    if (!cgroup_dirs[0][0]) {
        struct rlimit processes = {process_rlimit, process_rlimit};
        setrlimit(RLIMIT_NPROC, &processes);
    }
    if (!cgroup_dirs[1][0]) {
        // No group: each process's heap and writable mappings at least. Address space would
        // be the wrong measure: Wine and llvmpipe reserve far more of it than they touch.
        struct rlimit data = {(rlim_t)sandbox_limit.memory_bytes, (rlim_t)sandbox_limit.memory_bytes};
        setrlimit(RLIMIT_DATA, &data);
    }
}

std::string namespace_of(pid_t pid)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/ns/pid", (int)pid);
    char target[128];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return "";
    return std::string(target, (size_t)n);
}

// Every process in the sandbox's PID namespace, by its PID outside.
std::vector<pid_t> sandbox_processes()
{
    std::vector<pid_t> found;
    if (pid_namespace.empty())
        return found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = (pid_t)std::atoi(entry->d_name);
        if (pid > 0 && namespace_of(pid) == pid_namespace)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

bool copy_file(const std::string& from, const std::string& to, std::string* error)
{
    std::error_code failed;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
    if (failed) {
        *error = "cannot copy " + from + " into the sandbox: " + failed.message();
        return false;
    }
    chmod(to.c_str(), 0755);
    return true;
}

std::string bwrap_path()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/bwrap").c_str(), X_OK) == 0)
            return dir + "/bwrap";
    return "";
}

}  // namespace

void remove_sandbox_left_by(pid_t checker)
{
    const std::string name = "fraktale-check-" + std::to_string(checker);
    for (const char* controller : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup/memory"}) {
        const std::string dir = std::string(controller) + "/" + name;
        for (int i = 0; i < 500 && rmdir(dir.c_str()) != 0 && errno == EBUSY; ++i)
            usleep(2000);
    }
    const std::string prefix = "fraktale-sandbox-" + std::to_string(checker) + ".";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(temp_folder(), error)) {
        const std::string base = entry.path().filename().string();
        if (base.compare(0, prefix.size(), prefix) != 0)
            continue;
        umount2((entry.path() / "scratch").c_str(), MNT_DETACH);
        fs::remove_all(entry.path(), error);
    }
}

std::string bytes_in_words(long long bytes)
{
    if (bytes % (1LL << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (1LL << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool sandbox_possible(std::string* why)
{
    if (bwrap_path().empty()) {
        *why = "bwrap (Debian's bubblewrap) is not installed or not in PATH";
        return false;
    }
    for (const char* tool : {"nsenter", "setpriv"})
        if (run_command({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"},
                        milliseconds(10000)) != 0) {
            *why = std::string(tool) + " (util-linux) is not installed";
            return false;
        }
    if (run_command({"bwrap", "--unshare-user", "--unshare-pid", "--unshare-net", "--die-with-parent",
                     "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin", "--symlink",
                     "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64", "--proc", "/proc",
                     "--dev", "/dev", "true"},
                    milliseconds(30000)) != 0) {
        *why = "bwrap cannot make a sandbox here (are user namespaces allowed?)";
        return false;
    }
    return true;
}

std::string scratch_size(long long bytes)
{
    return "size=" + std::to_string(bytes) + ",mode=0700,uid=" + std::to_string(host_user()) +
           ",gid=" + std::to_string(host_group());
}

void sandbox_setting_up(bool on)
{
    setting_up = on;
    if (on || !room_for_wine || !scratch_mount[0])
        return;
    // The prefix wineboot made stays; the program gets the disk limit beyond it.
    struct statvfs disk;
    if (statvfs(scratch_mount, &disk) != 0)
        return;
    const long long used = (long long)(disk.f_blocks - disk.f_bfree) * (long long)disk.f_frsize;
    mount("fraktale-check", scratch_mount, "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
          scratch_size(used + sandbox_limit.disk_bytes).c_str());
    room_for_wine = false;
}

std::string start_sandbox(const std::string& program, bool wine_program, const std::string& helper,
                          const std::string& display, const std::string& xauthority)
{
    // Named after the checker, for the class run to clean up should it be killed.
    if (!make_run_folder("fraktale-sandbox", run_dir, sizeof run_dir))
        return "cannot make the sandbox's folder";
    // Passable for bwrap, which runs as nobody; nothing in it is listed.
    chmod(run_dir, 0711);
    const std::string dir = run_dir;
    const std::string scratch = dir + "/scratch", copies = dir + "/program",
                      cookie = dir + "/Xauthority";
    mkdir(scratch.c_str(), 0700);
    mkdir(copies.c_str(), 0755);
    const bool root = getuid() == 0;
    if (root) {
        // A Wine prefix takes about 700 MB; the limit applies beyond it once it is made.
        room_for_wine = wine_program;
        const long long size = sandbox_limit.disk_bytes + (room_for_wine ? 2LL << 30 : 0);
        if (mount("fraktale-check", scratch.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                  scratch_size(size).c_str()) == 0)
            std::snprintf(scratch_mount, sizeof scratch_mount, "%s", scratch.c_str());
        else
            chown(scratch.c_str(), host_user(), host_group());
    }
    std::string error;
    program_inside = "/run/fraktale/program/" + fs::path(program).filename().string();
    if (!copy_file(program, copies + "/" + fs::path(program).filename().string(), &error))
        return error;
    if (!helper.empty()) {
        helper_inside = "/run/fraktale/program/helper/" + fs::path(helper).filename().string();
        mkdir((copies + "/helper").c_str(), 0755);
        // The helper loads window_reader.dll from beside itself.
        const fs::path dll = fs::path(helper).parent_path() / "window_reader.dll";
        if (!copy_file(helper, copies + "/helper/" + fs::path(helper).filename().string(), &error) ||
            !copy_file(dll.string(), copies + "/helper/window_reader.dll", &error))
            return error;
    }
    if (!copy_file(xauthority, cookie, &error))
        return error;
    chmod(cookie.c_str(), 0400);
    if (root)
        chown(cookie.c_str(), host_user(), host_group());
    display_name = display;
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    make_cgroups();
    if (!cgroup_dirs[0][0])
        choose_process_limit();

    int info[2];
    if (pipe(info) != 0)
        return "no pipe for bwrap";
    fcntl(info[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> argv;
    if (root)
        argv = {"setpriv", "--reuid", std::to_string(host_user()), "--regid",
                std::to_string(host_group()), "--clear-groups", "--"};
    const std::vector<std::string> bwrap = {
        "bwrap", "--unshare-user", "--uid", std::to_string(inside_uid), "--gid",
        std::to_string(inside_gid), "--unshare-pid", "--unshare-net",
        "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try", "--die-with-parent",
        "--new-session", "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc",
        "--symlink", "usr/bin", "/bin", "--symlink", "usr/sbin", "/sbin", "--symlink", "usr/lib",
        "/lib", "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/lib32", "/lib32",
        // The system's font cache: without it fontconfig scans every font at each start.
        "--ro-bind-try", "/var/cache/fontconfig", "/var/cache/fontconfig",
        // The devices one by one: bwrap's --dev mounts a devpts, for which it nests a second
        // user namespace that a checker not run as root could not enter.
        "--proc", "/proc", "--dir", "/dev", "--dev-bind", "/dev/null", "/dev/null", "--dev-bind",
        "/dev/zero", "/dev/zero", "--dev-bind", "/dev/full", "/dev/full", "--dev-bind",
        "/dev/random", "/dev/random", "--dev-bind", "/dev/urandom", "/dev/urandom", "--tmpfs",
        "/dev/shm", "--symlink", "/proc/self/fd", "/dev/fd", "--symlink", "/proc/self/fd/0",
        "/dev/stdin", "--symlink", "/proc/self/fd/1", "/dev/stdout", "--symlink",
        "/proc/self/fd/2", "/dev/stderr", "--bind", scratch, "/tmp", "--dir", "/tmp/home",
        "--ro-bind", socket, "/tmp/.X11-unix/X" + display.substr(1), "--ro-bind", copies,
        "/run/fraktale/program", "--ro-bind", cookie, "/run/fraktale/Xauthority",
        "--remount-ro", "/", "--info-fd", std::to_string(info[1]), "--as-pid-1", "--",
        // PID 1 of the namespace, which only reaps: nothing inside can signal it (the kernel
        // drops a PID 1's signals that it has no handler for), so no program ends the sandbox
        // under the next scenario. perl-base is essential on Debian.
        "perl", "-e", "while (1) { sleep 1 if wait == -1 }"};
    argv.insert(argv.end(), bwrap.begin(), bwrap.end());
    // No user namespaces inside. bwrap does that with a second user namespace nested in the
    // first, which owns the others: entering them through the nested one takes privileges the
    // checker has only as root. As a teacher's own user, a program may make namespaces of its
    // own inside, and gains no more than it has there.
    if (root)
        argv.insert(std::find(argv.begin(), argv.end(), "--unshare-pid"), "--disable-userns");
    child_process anchor = start_process(argv, "sandbox", {}, enter_limits);
    close(info[1]);
    anchor_pid = anchor.pid;
    // bwrap writes the JSON once the sandbox stands; "child-pid" is its PID 1 seen from here.
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(info[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, (size_t)n);
        if (text.find('}') != std::string::npos)
            break;
    }
    close(info[0]);
    const size_t at = text.find("\"child-pid\":");
    if (at == std::string::npos) {
        wait_exit(anchor, milliseconds(2000));
        return "bwrap could not make the sandbox (" + how_it_ended(anchor) +
               "): " + read_text_file(anchor.err_path).substr(0, 300);
    }
    anchor_init = (pid_t)std::atoi(text.c_str() + at + 12);
    // bwrap names PID 1 before it has set the sandbox up (its mounts, the user namespace's
    // maps); once it has, it execs perl, and only then may a process enter. It does the one or
    // ends: the bound is for a machine that hangs, far past a loaded one's seconds.
    const auto by = clock_type::now() + milliseconds(120000);
    for (;;) {
        const std::string command =
            read_text_file("/proc/" + std::to_string(anchor_init) + "/cmdline");
        if (command.compare(0, 5, std::string("perl\0", 5)) == 0)
            break;
        // Empty for a moment while it execs.
        if (kill(anchor_init, 0) != 0 || clock_type::now() >= by) {
            end_sandbox();
            return "the sandbox did not come up (" + read_text_file(anchor.err_path).substr(0, 300) + ")";
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    pid_namespace = namespace_of(anchor_init);
    keep_sandbox_processes();
    return pid_namespace.empty() ? "the sandbox ended at once" : "";
}

std::string sandbox_limits_held()
{
    const bool processes = cgroup_dirs[0][0], memory = cgroup_dirs[1][0];
    if (processes && memory)
        return "memory and processes for the whole sandbox (control groups)";
    return std::string(memory ? "memory for the whole sandbox (a control group)"
                              : "memory for each process (RLIMIT_DATA; no control group could be made)") +
           ", " +
           (processes ? "processes for the whole sandbox (a control group)"
                      : "processes beyond what its user runs already (RLIMIT_NPROC " +
                            std::to_string((unsigned long long)process_rlimit) + ")");
}

std::string sandbox_namespace()
{
    return pid_namespace;
}

std::string sandbox_folder()
{
    return run_dir;
}

std::string sandbox_scratch()
{
    return run_dir[0] ? sandbox_folder() + "/scratch" : "";
}

bool sandbox_running()
{
    return anchor_init > 0;
}

std::string sandboxed_program()
{
    return program_inside;
}

std::string sandboxed_helper()
{
    return helper_inside;
}

child_process start_sandboxed(const std::vector<std::string>& argv, const std::string& tag,
                              const std::vector<std::string>& extra_env)
{
    // As root, nsenter takes the inside user from root, which drops every capability. Not as
    // root, the user already is the inside one (bwrap maps it to itself), and the namespace
    // allows no setgroups; the capabilities that entering gave are lost at the next exec.
    std::vector<std::string> full = {"nsenter", "-t", std::to_string(anchor_init), "-U", "-p",
                                     "-m", "-n", "-i", "-u"};
    if (getuid() == 0)
        full.insert(full.end(), {"-S", std::to_string(inside_uid), "-G", std::to_string(inside_gid)});
    else
        full.push_back("--preserve-credentials");
    full.insert(full.end(), {"--",
        "/usr/bin/env", "-i", "-C", "/tmp", "DISPLAY=" + display_name,
        "XAUTHORITY=/run/fraktale/Xauthority", "HOME=/tmp/home", "PATH=/usr/bin:/bin",
        // No TMPDIR, though /tmp is what it would name: Wine 10's wineserver aborts
        // ("free(): invalid pointer") whenever TMPDIR is set.
        // Mesa looks for its shader cache in the user's passwd home, not HOME; nobody's does
        // not exist, and without a cache llvmpipe compiled every shader again at each start
        // (0.7 s of CPU in five scenarios). It lasts the run, and is this program's alone.
        "XDG_CACHE_HOME=/tmp/home/.cache", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    full.insert(full.end(), extra_env.begin(), extra_env.end());
    // No set-user-ID program regains what the sandbox took.
    full.insert(full.end(), {"setpriv", "--no-new-privs", "--"});
    full.insert(full.end(), argv.begin(), argv.end());
    return start_process(full, tag, {}, enter_limits);
}

int run_sandboxed(const std::vector<std::string>& argv, milliseconds timeout,
                  const std::vector<std::string>& extra_env, std::string* error)
{
    child_process child = start_sandboxed(argv, "command", extra_env);
    const int code = wait_exit(child, timeout);
    if (code < 0)
        kill_process(child);
    if (code != 0 && error) {
        const std::string err = read_text_file(child.err_path);
        *error = how_it_ended(child) + (err.empty() ? "" : ": " + err.substr(0, err.find('\n')).substr(0, 200));
    }
    std::remove(child.out_path.c_str());
    std::remove(child.err_path.c_str());
    return code;
}

pid_t sandboxed_pid(const child_process& started, milliseconds wait)
{
    if (started.pid <= 0)
        return -1;
    const std::string children = "/proc/" + std::to_string(started.pid) + "/task/" +
                                 std::to_string(started.pid) + "/children";
    const auto by = clock_type::now() + wait;
    for (;;) {
        std::ifstream in(children);
        pid_t pid = -1;
        // nsenter's child, in the sandbox, execs env, setpriv and the program in turn.
        if (in >> pid && pid > 0 && namespace_of(pid) == pid_namespace)
            return pid;
        if (clock_type::now() >= by)
            return -1;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

std::vector<pid_t> processes_in_sandbox() { return sandbox_processes(); }

void keep_sandbox_processes()
{
    kept = sandbox_processes();
}

namespace {

// Wine's own services (started by the program's first window, as on Windows): kept from one
// scenario to the next, or every start would be a cold one. They run the Wine loader, and only
// as the system's services; they end with the sandbox. A program that hid as one of them would
// outlive its scenario, but still not its run.
bool wine_service(pid_t pid)
{
    char exe[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    const std::string loader(exe, (size_t)n);
    if (loader.compare(0, 14, "/usr/lib/wine/") != 0)
        return false;
    if (loader.find("wineserver") != std::string::npos)
        return true;
    std::string command = read_text_file("/proc/" + std::to_string(pid) + "/cmdline");
    command = command.substr(0, command.find('\0'));
    std::transform(command.begin(), command.end(), command.begin(), ::tolower);
    for (const char* name : {"services.exe", "explorer.exe", "winedevice.exe", "plugplay.exe",
                             "svchost.exe", "rpcss.exe"})
        if (command == std::string("c:\\windows\\system32\\") + name)
            return true;
    return false;
}

}  // namespace

void end_sandbox_scenario()
{
    const auto by = clock_type::now() + milliseconds(5000);
    for (;;) {
        bool any = false;
        for (pid_t pid : sandbox_processes())
            if (std::find(kept.begin(), kept.end(), pid) == kept.end() && !wine_service(pid)) {
                kill(pid, SIGKILL);
                any = true;
            }
        if (!any || clock_type::now() >= by)
            break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    // Killed processes that were the checker's own children (through nsenter) are reaped by
    // their waits; the rest were PID 1's, which reaps them.
}

void start_sandbox_scenario()
{
    oom_kills_before = cgroup_dirs[1][0] ? counter_in(in_path(cgroup_dirs[1], "memory.oom_control"), "oom_kill") : 0;
    pids_max_before = cgroup_dirs[0][0] ? counter_in(in_path(cgroup_dirs[0], "pids.events"), "max") : 0;
}

std::string sandbox_limit_met(const child_process& program)
{
    if (cgroup_dirs[1][0] &&
        counter_in(in_path(cgroup_dirs[1], "memory.oom_control"), "oom_kill") > oom_kills_before)
        return "used more than " + bytes_in_words(sandbox_limit.memory_bytes) + " of memory";
    if (cgroup_dirs[0][0] &&
        counter_in(in_path(cgroup_dirs[0], "pids.events"), "max") > pids_max_before)
        return "started more than " + std::to_string(sandbox_limit.processes) + " processes";
    if (program.ended && WIFSIGNALED(program.status) && WTERMSIG(program.status) == SIGXCPU)
        return "used more than " +
               (sandbox_limit.cpu_seconds % 60 == 0
                    ? std::to_string(sandbox_limit.cpu_seconds / 60) + " min"
                    : std::to_string(sandbox_limit.cpu_seconds) + " s") +
               " of CPU time";
    struct statvfs disk;
    if (scratch_mount[0] && statvfs(scratch_mount, &disk) == 0 &&
        (long long)disk.f_bavail * (long long)disk.f_frsize < (1LL << 20))
        return "filled its " + bytes_in_words(sandbox_limit.disk_bytes) + " of disk";
    return "";
}

void end_sandbox_and_wait()
{
    const bool was = anchor_init > 0;
    end_sandbox();
    // The kernel takes a moment over the last of them (a zombie whose parent is outside).
    const auto by = clock_type::now() + milliseconds(5000);
    while (was && !sandbox_processes().empty() && clock_type::now() < by) {
        for (pid_t pid : sandbox_processes())
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(milliseconds(5));
    }
    pid_namespace.clear();
}

void end_sandbox()
{
    // The kernel ends every process of the namespace with its PID 1 before PID 1 has ended;
    // bwrap ends once it has, so its end is the namespace's.
    if (anchor_init > 0)
        kill(anchor_init, SIGKILL);
    if (anchor_pid > 0) {
        int status;
        bool ended = false;
        for (int i = 0; i < 2500 && !ended; ++i) {
            ended = waitpid(anchor_pid, &status, WNOHANG) == anchor_pid;
            if (!ended)
                usleep(2000);
        }
        if (!ended) {
            kill(anchor_pid, SIGKILL);
            waitpid(anchor_pid, &status, 0);
        }
    }
    anchor_pid = anchor_init = -1;
    // The namespace's processes go with its PID 1; the groups empty as they do.
    for (char* dir : cgroup_dirs)
        if (dir[0]) {
            for (int i = 0; i < 500 && rmdir(dir) != 0 && errno == EBUSY; ++i)
                usleep(2000);
            dir[0] = 0;
        }
    if (scratch_mount[0]) {
        umount2(scratch_mount, MNT_DETACH);
        scratch_mount[0] = 0;
    }
    if (run_dir[0]) {
        const pid_t pid = _Fork();
        if (pid == 0) {
            const char* argv[] = {"rm", "-rf", run_dir, nullptr};
            execvp(argv[0], const_cast<char* const*>(argv));
            _exit(127);
        }
        if (pid > 0) {
            int status;
            waitpid(pid, &status, 0);
        }
        run_dir[0] = 0;
    }
}
