// What goes wrong on the way (an xdotool that fails) without ending the caller's work: tests
// make it a test failure (tests/e2e/harness_failures.h); by default it goes to stderr.
#pragma once

#include <functional>
#include <string>

void set_harness_failure_handler(std::function<void(const std::string&)> handler);
void report_harness_failure(const std::string& what);
