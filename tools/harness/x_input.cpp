// Real input through xdotool.
#include "x_input.h"

#include "child_processes.h"
#include "failure_handler.h"

// A failed start, a timeout and a nonzero exit all count as failure. The reported number tells
// them apart: run_command gives -1 for a timeout and 127 when xdotool cannot be executed.
bool xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int code = run_command(argv, milliseconds(10000));
    if (code != 0) {
        std::string line;
        for (const std::string& a : argv)
            line += a + " ";
        report_harness_failure(line + "exited with " + std::to_string(code));
    }
    return code == 0;
}

// command_line may be null. It is written only on failure, so after a success the caller's string
// keeps its old content.
bool xdo_on(const std::string& display, const std::vector<std::string>& args,
            milliseconds timeout, std::string* command_line)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int code = run_command(argv, timeout, {"DISPLAY=" + display});
    if (code != 0 && command_line) {
        command_line->clear();
        for (const std::string& a : argv)
            *command_line += a + " ";
        *command_line += "exited with " + std::to_string(code);
    }
    return code == 0;
}
