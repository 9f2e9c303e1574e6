// The private X server and the connection to it.
#include "x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "harness_detail.h"

using namespace harness_detail;

namespace {

using clock_type = std::chrono::steady_clock;

// Windows come and go under us (menus, boxes, the program ending): an X error on a vanished
// window is an answer, not a reason to abort the test program.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// Reads the display number that Xvfb writes once it accepts connections.
std::string read_display_number(int fd, milliseconds timeout)
{
    std::string text;
    const auto deadline = clock_type::now() + timeout;
    while (text.find('\n') == std::string::npos && clock_type::now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        const int left =
            (int)std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        if (poll(&p, 1, left > 0 ? left : 0) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, (size_t)n);
    }
    if (text.find('\n') == std::string::npos)
        return "";
    return text.substr(0, text.find('\n'));
}

}  // namespace

bool start_x_server(x_server& server, const std::vector<std::string>& extra_args,
                    milliseconds timeout, std::string* error)
{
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
    server_pid = server.process.pid;
    return true;
}

bool connect_display(const std::string& name)
{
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
