// X servers: a private Xvfb, and the one connection the window functions use.
#pragma once

#include <string>
#include <vector>

#include "child_processes.h"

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
