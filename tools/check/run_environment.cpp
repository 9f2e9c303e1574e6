#include "run_environment.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "sandbox.h"

namespace {

// What the signal handler must undo; plain data, as a handler may only read such.
pid_t checker_pid = -1;
pid_t server_pid = -1;
char wine_dir[PATH_MAX] = "";  // made for the run; the prefix is inside it
char scratch_dir[PATH_MAX] = "";
// A shell command that removes the folder of the run's wineserver socket, and the folder Wine
// made around it when that is left empty; made when the prefix is.
char wine_socket_cleanup[4 * PATH_MAX] = "";
std::string wine_socket_name;  // server-DEV-INO, for the log
// The X server's cookie, in a folder of the checker's own: no other program may connect.
char xauth_dir[PATH_MAX] = "";

// Runs from the signal handler too. fork() is not safe there: it takes the atfork lock, and the
// handler may have interrupted a fork of the main line that holds it (a hang seen in practice).
// _Fork() runs no atfork handlers and is async-signal-safe; the child only execs.
void run_and_wait(const char* const argv[])
{
    const pid_t pid = _Fork();
    if (pid == 0) {
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    if (pid > 0) {
        int status;
        waitpid(pid, &status, 0);
    }
}

void remove_wine_prefix()
{
    if (!wine_dir[0])
        return;
    // wineserver -k ends every Wine process of the prefix (WINEPREFIX is set), explorer and
    // services included.
    const char* stop[] = {"wineserver", "-k", nullptr};
    run_and_wait(stop);
    const char* remove[] = {"rm", "-rf", wine_dir, nullptr};
    run_and_wait(remove);
    if (wine_socket_cleanup[0]) {
        const char* cleanup[] = {"sh", "-c", wine_socket_cleanup, nullptr};
        run_and_wait(cleanup);
    }
    wine_dir[0] = 0;
}

char xauth_file[PATH_MAX + 16] = "";

// Two bytes of length, high byte first, then the bytes: one field of an Xauthority entry.
void put_field(std::string& out, const std::string& field)
{
    out += (char)((field.size() >> 8) & 0xFF);
    out += (char)(field.size() & 0xFF);
    out += field;
}

// A fresh MIT-MAGIC-COOKIE-1 for any display (family FamilyWild, no address, no number), in a
// file only the checker reads; the sandbox gets a copy of its own.
bool make_cookie(std::string* error)
{
    if (!make_run_folder("fraktale-check-x", xauth_dir, sizeof xauth_dir)) {
        *error = "cannot make a folder for the X server's cookie";
        return false;
    }
    std::snprintf(xauth_file, sizeof xauth_file, "%s/Xauthority", xauth_dir);
    std::string cookie(16, '\0');
    FILE* random = std::fopen("/dev/urandom", "rb");
    const bool got = random && std::fread(&cookie[0], 1, cookie.size(), random) == cookie.size();
    if (random)
        std::fclose(random);
    if (!got) {
        *error = "cannot read /dev/urandom for the X server's cookie";
        return false;
    }
    std::string entry;
    entry += (char)0xFF;
    entry += (char)0xFF;
    put_field(entry, "");
    put_field(entry, "");
    put_field(entry, "MIT-MAGIC-COOKIE-1");
    put_field(entry, cookie);
    FILE* out = std::fopen(xauth_file, "wb");
    const bool written = out && std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
    if (out && std::fclose(out) != 0)
        return *error = "cannot write the X server's cookie", false;
    if (!written) {
        *error = "cannot write the X server's cookie";
        return false;
    }
    chmod(xauth_file, 0600);
    return true;
}

void on_signal(int signal_number)
{
    // A child between fork and exec has the handler too (Ctrl-C reaches the whole process
    // group); the clean-up is the checker's own.
    if (getpid() != checker_pid)
        _exit(128 + signal_number);
    if (program_pid > 0)
        kill(program_pid, SIGKILL);
    end_sandbox();
    remove_wine_prefix();
    if (server_pid > 0) {
        kill(server_pid, SIGTERM);
        int status;
        waitpid(server_pid, &status, 0);
    }
    for (char* dir : {scratch_dir, xauth_dir})
        if (dir[0]) {
            const char* remove[] = {"rm", "-rf", dir, nullptr};
            run_and_wait(remove);
        }
    const char message[] = "fraktale_check: interrupted; program, X server and Wine prefix removed\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(signal_number == SIGALRM ? 2 : 128 + signal_number);
}

// A fresh Wine prefix for the run: unmanaged windows so that keys reach the window under the
// pointer, no crash dialog, no desktop integration.
bool set_up_sandboxed_wine(std::string* error)
{
    // The prefix is in the sandbox's scratch, made by wineboot as the sandbox's user; the
    // sandbox ends with the run, and the prefix and the wineserver's socket with it.
    const std::vector<std::string> env = sandbox_wine_environment();
    sandbox_setting_up(true);
    struct setup_done {
        ~setup_done() { sandbox_setting_up(false); }
    } done;
    std::string why;
    if (run_sandboxed({"mkdir", "-p", "/tmp/prefix"}, milliseconds(60000), {}, &why) != 0) {
        *error = "cannot make the prefix in the sandbox (" + why + ")";
        return false;
    }
    // One wineserver for the whole run, kept until the sandbox ends, rather than one started
    // with each scenario's program.
    if (run_sandboxed({"wineserver", "-p"}, milliseconds(30000), env, &why) != 0) {
        *error = "wineserver -p failed in the sandbox (" + why + ")";
        return false;
    }
    if (run_sandboxed({"wineboot", "-i"}, milliseconds(120000), env, &why) != 0) {
        *error = "wineboot -i failed or took longer than 120 s in the sandbox (" + why + ")";
        return false;
    }
    if (run_sandboxed({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
                       "/d", "N", "/f"},
                      milliseconds(30000), env, &why) != 0) {
        *error = "wine reg add failed in the sandbox (" + why + ")";
        return false;
    }
    keep_sandbox_processes();
    return true;
}

bool set_up_wine(std::string* error)
{
    if (sandbox_running())
        return set_up_sandboxed_wine(error);
    if (!make_run_folder("fraktale-check-wine", wine_dir, sizeof wine_dir)) {
        *error = "cannot make a Wine prefix directory";
        return false;
    }
    const std::string prefix = std::string(wine_dir) + "/prefix";
    struct stat made;
    if (mkdir(prefix.c_str(), 0700) != 0 || stat(prefix.c_str(), &made) != 0) {
        *error = "cannot make the Wine prefix " + prefix;
        return false;
    }
    // The wineserver keeps its socket in a folder named after the prefix's device and inode,
    // inside a folder of its own under the temporary folder (Debian's Wine) or /tmp/.wine-UID.
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", (unsigned long long)made.st_dev,
                  (unsigned long long)made.st_ino);
    wine_socket_name = server;
    std::string places = "'" + temp_folder() + "'/wine-*/" + server +
                         " /tmp/wine-*/" + server + " /tmp/.wine-" + std::to_string(getuid()) +
                         "/" + server;
    std::snprintf(wine_socket_cleanup, sizeof wine_socket_cleanup,
                  "for d in %s; do [ -d \"$d\" ] && rm -rf \"$d\" && rmdir \"${d%%/*}\" "
                  "2>/dev/null; done; exit 0",
                  places.c_str());
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe,winedbg.exe=", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEARCH", "win64", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Wine 10's wineserver aborts ("free(): invalid pointer") whenever TMPDIR is set; the places
    // above already look in /tmp, Wine's own default.
    unsetenv("TMPDIR");
    // One wineserver for the whole run, kept for 30 s after its last client, rather than one
    // started with each scenario's program; wineserver -k ends it at the end of the run.
    if (run_command({"wineserver", "-p30"}, milliseconds(30000)) != 0) {
        *error = "wineserver -p30 failed";
        return false;
    }
    if (run_command({"wineboot", "-i"}, milliseconds(120000)) != 0) {
        *error = "wineboot -i failed or took longer than 120 s";
        return false;
    }
    if (run_command({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
                     "/d", "N", "/f"},
                    milliseconds(30000)) != 0) {
        *error = "wine reg add failed";
        return false;
    }
    return true;
}

}  // namespace

pid_t program_pid = -1;

pid_t run_x_server_pid() { return server_pid; }

void install_signal_handlers()
{
    checker_pid = getpid();
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM}) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

std::vector<std::string> sandbox_wine_environment()
{
    return {"WINEPREFIX=/tmp/prefix", "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedbg.exe=",
            "WINEDEBUG=-all", "WINEARCH=win64"};
}

const char* x_authority()
{
    return xauth_file;
}

std::string start_run_x_server(x_server& server)
{
    remove_runs_left_behind();
    std::string error;
    if (!make_cookie(&error))
        return "no X server: " + error;
    // The later -screen wins: room for the long drawing's big client area, on the screen.
    // Xvfb names its display within a second; the bound is for one that hangs.
    if (!start_x_server(server, {"-auth", xauth_file, "-screen", "0", "2560x1600x24"},
                        milliseconds(60000), &error))
        return "no X server: " + error;
    setenv("XAUTHORITY", xauth_file, 1);
    server_pid = server.process.pid;
    // The X harness keeps the children's output there and removes it at a normal exit.
    const std::string dir = std::filesystem::path(server.process.out_path).parent_path();
    std::snprintf(scratch_dir, sizeof scratch_dir, "%s", dir.c_str());
    setenv("DISPLAY", server.name.c_str(), 1);
    std::cout << "fraktale_check: X server " << server.name << ", process "
              << server.process.pid << "\n" << std::flush;
    if (!connect_display(server.name))
        return "cannot connect to the private X server " + server.name;
    return "";
}

std::string start_run_wine()
{
    std::string error, fatal;
    if (!set_up_wine(&error))
        fatal = "Wine: " + error;
    std::string prefix = wine_dir;
    if (sandbox_running()) {
        // /tmp/prefix inside; its wineserver's socket folder is named after it, in the scratch.
        prefix = sandbox_scratch() + "/prefix";
        struct stat made;
        if (stat(prefix.c_str(), &made) == 0) {
            char server[64];
            std::snprintf(server, sizeof server, "server-%llx-%llx", (unsigned long long)made.st_dev,
                          (unsigned long long)made.st_ino);
            wine_socket_name = server;
        }
    }
    std::cout << "fraktale_check: Wine prefix in " << prefix << "\n"
              << "fraktale_check: wineserver socket folder " << wine_socket_name << "\n"
              << std::flush;
    return fatal;
}

void end_run(x_server& server)
{
    disconnect_display();
    end_sandbox_and_wait();
    remove_wine_prefix();
    if (server.process.pid > 0)
        terminate_process(server.process, milliseconds(3000));
    server_pid = -1;
    if (xauth_dir[0]) {
        std::error_code ignored;
        std::filesystem::remove_all(xauth_dir, ignored);
        xauth_dir[0] = 0;
    }
}

std::string temp_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

bool make_run_folder(const std::string& kind, char* out, size_t size)
{
    std::string pattern = temp_folder() + "/" + kind + "-" + std::to_string(getpid()) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return false;
    std::snprintf(out, size, "%s", buffer.data());
    return true;
}

namespace {

// The folders a run makes, each KIND-PID.* after its checker: the sandbox's, the X server's
// cookie, the children's output, the Wine prefix of a run without sandbox.
const char* const run_folder_kinds[] = {"fraktale-sandbox-", "fraktale-check-x-",
                                        "fraktale-check-wine-", "fraktale-x-"};

// The checker a run's folder is named after; 0 for any other name.
pid_t checker_of_folder(const std::string& name)
{
    for (const char* kind : run_folder_kinds)
        if (const pid_t pid = pid_in_name(name, kind))
            return pid;
    return 0;
}

}  // namespace

void remove_run_left_by(pid_t checker)
{
    // The sandbox's folder goes with its mount and control groups; the rest are plain folders.
    remove_sandbox_left_by(checker);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp_folder(), error))
        if (checker_of_folder(entry.path().filename().string()) == checker)
            std::filesystem::remove_all(entry.path(), error);
}

void remove_runs_left_behind()
{
    const auto oldest = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    std::error_code error;
    std::vector<pid_t> ended;
    for (const auto& entry : std::filesystem::directory_iterator(temp_folder(), error)) {
        const pid_t pid = checker_of_folder(entry.path().filename().string());
        std::error_code no_time;
        const auto changed = std::filesystem::last_write_time(entry.path(), no_time);
        if (pid > 0 && pid != getpid() && !no_time && changed < oldest &&
            kill(pid, 0) != 0 && errno == ESRCH &&
            std::find(ended.begin(), ended.end(), pid) == ended.end())
            ended.push_back(pid);
    }
    for (pid_t pid : ended)
        remove_run_left_by(pid);
}

pid_t pid_in_name(const std::string& name, const std::string& prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    size_t end = prefix.size();
    while (end < name.size() && name[end] >= '0' && name[end] <= '9')
        ++end;
    if (end == prefix.size() || end - prefix.size() > 9 || (end < name.size() && name[end] != '.'))
        return 0;
    return (pid_t)std::atoi(name.c_str() + prefix.size());
}

bool is_windows_program(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
    return tail == ".exe";
}
