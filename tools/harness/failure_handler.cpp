// Where the harness reports what goes wrong on the way.
#include "failure_handler.h"

#include <iostream>

namespace {

std::function<void(const std::string&)> failure_handler;

}  // namespace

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
