// Real input through xdotool on the private server.
#pragma once

#include <string>
#include <vector>

#include "waits.h"

// xdotool with these arguments, on the private server; a failure goes to
// report_harness_failure (failure_handler.h).
bool xdo(const std::vector<std::string>& args);
// The same on the server named (DISPLAY=...), within timeout; false if it fails or times out,
// without a report: the caller words the failure.
bool xdo_on(const std::string& display, const std::vector<std::string>& args,
            milliseconds timeout, std::string* command_line);
