// What the parts of the harness share among themselves, and no caller: the one connection to
// the server, the server a wait for idleness watches, and the start of a child.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "child_processes.h"

namespace harness_detail {

// The connection the window functions use; null when none is open.
extern Display* display;
// The last X server started: waits for idleness watch it too.
extern pid_t server_pid;

// death_signal reaches the child when the test program ends without stopping it.
child_process spawn(const std::vector<std::string>& argv, const std::string& tag,
                    const std::vector<std::string>& extra_env, int death_signal,
                    const std::function<void()>& in_child = nullptr);

}  // namespace harness_detail
