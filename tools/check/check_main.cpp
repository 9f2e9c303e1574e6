// fraktale_check: drives any program that claims to behave as this viewer does through a fixed
// list of scenarios, sequences and seeded random walks (sequences.cpp) on a private X server,
// with real input, and compares each picture of its client area with the picture this project's
// own renderer computes offscreen for the same input at the same client size.
//
//   fraktale_check PROGRAM [--out DIR] [--seed N] [--walks N] [--only NAME,...]
//                  [--box-reader BOX_TEXT_EXE] [--rubric FILE]
//   fraktale_check PROGRAM PROGRAM... | --class DIR ...   (class_run.h)
//   (every option: options.cpp)
//
// PROGRAM is a Linux executable or a Windows .exe (run under Wine in a fresh prefix). Exit code 0
// when every scenario matches, 1 when any does not, 2 when the program could not be run at all.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "check_limits.h"
#include "class_run.h"
#include "expected_state.h"
#include "options.h"
#include "report_data.h"
#include "reports.h"
#include "rubric.h"
#include "run_environment.h"
#include "sandbox.h"
#include "scenarios.h"
#include "session.h"

namespace {

// The installed command's Windows helper: in lib/fraktale-check beside the bin/ it is in, where
// the package puts it. Empty when there is none (as in the build tree).
std::string installed_box_reader()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "";
    const std::filesystem::path helper =
        self.parent_path().parent_path() / "lib" / "fraktale-check" / "box_text.exe";
    return std::filesystem::is_regular_file(helper, error) ? helper.string() : "";
}

}  // namespace

int main(int argc, char** argv)
{
    check_options options;
    std::string wrong;
    if (!parse_check_options({argv + 1, argv + argc}, &options, &wrong))
        return usage_error(wrong);
    if (options.help) {
        std::cerr << check_usage();
        return 0;
    }
    // More than one program, or a folder of them: each is checked by a run of its own.
    if (options.class_run)
        return class_run(options);
    const std::string program_path = options.named_programs.front().path;
    std::string out_dir = options.out_dir;
    const std::string rubric_path = options.rubric;
    const bool no_sandbox = options.no_sandbox;
    const unsigned long long seed = options.seed.value_or(default_seed);
    const unsigned long long walks_asked = options.walks.value_or(default_walks);
    // ",name,name," or empty for all
    const std::string only = options.only ? "," + *options.only + "," : "";
    box_reader = options.box_reader;
    if (options.memory_mib)
        sandbox_limit.memory_bytes = (long long)*options.memory_mib << 20;
    if (options.disk_mib)
        sandbox_limit.disk_bytes = (long long)*options.disk_mib << 20;
    if (options.processes)
        sandbox_limit.processes = (int)std::min(*options.processes, 1ULL << 22);
    if (options.cpu_seconds)
        sandbox_limit.cpu_seconds = (int)std::min(*options.cpu_seconds, 1ULL << 30);
    // A rubric that cannot mark the run is found wanting before anything runs.
    rubric marks;
    std::string rubric_error;
    if (!load_checker_rubric(rubric_path, &marks, &rubric_error)) {
        std::cerr << "fraktale_check: rubric: " << rubric_error << "\n";
        return 2;
    }
    if (box_reader.empty())
        box_reader = installed_box_reader();
    std::string why;
    const bool sandbox = !no_sandbox;
    if (sandbox && !sandbox_possible(&why)) {
        std::cerr << "fraktale_check: cannot sandbox the program: " << why
                  << ".\n  Install bubblewrap, or pass --no-sandbox to run it unconfined (with access "
                     "to everything this user may reach).\n";
        return 2;
    }
    if (!make_report_folder(out_dir))
        return 2;

    install_signal_handlers();
    // The whole run's backstop: every wait below has its own limit well inside it.
    alarm((unsigned)(run_limit.count() / 1000 + 120));

    const auto run_started = clock_type::now();
    program_under_test program;
    program.wine = is_windows_program(program_path);
    std::string fatal;
    std::error_code absolute_error;
    const std::string absolute = std::filesystem::absolute(program_path, absolute_error);
    if (access(absolute.c_str(), program.wine ? R_OK : X_OK) != 0)
        fatal = "PROGRAM " + program_path + (program.wine ? " cannot be read" : " is not an executable file");
    program.argv = program.wine ? std::vector<std::string>{"wine", absolute}
                                : std::vector<std::string>{absolute};

    x_server server;
    if (fatal.empty())
        fatal = start_run_x_server(server);
    if (fatal.empty() && sandbox) {
        fatal = start_sandbox(absolute, program.wine, program.wine ? box_reader : "", server.name, x_authority());
        if (!fatal.empty())
            fatal = "no sandbox: " + fatal;
        else
            program.argv.back() = sandboxed_program();
        std::cout << "fraktale_check: sandbox: " << (fatal.empty() ? "ready" : fatal) << "; limits "
                  << bytes_in_words(sandbox_limit.memory_bytes) << " of memory, "
                  << sandbox_limit.processes << " processes, " << sandbox_limit.cpu_seconds
                  << " s of CPU a process, " << bytes_in_words(sandbox_limit.disk_bytes)
                  << " of scratch\n";
        if (fatal.empty())
            std::cout << "fraktale_check: sandbox limits " << sandbox_limits_held() << "\n"
                      << "fraktale_check: sandbox PID namespace " << sandbox_namespace() << "\n"
                      << "fraktale_check: sandbox folder " << sandbox_folder() << "\n";
        std::cout << std::flush;
    } else if (fatal.empty()) {
        std::cout << "fraktale_check: no sandbox (--no-sandbox): the program runs unconfined\n"
                  << std::flush;
    }
    if (fatal.empty() && program.wine) {
        std::cout << "fraktale_check: Windows helper "
                  << (box_reader.empty() ? "none (--box-reader names one)" : box_reader) << "\n"
                  << std::flush;
        fatal = start_run_wine();
    }

    const int walks = (int)walks_asked;
    std::vector<scenario> scenarios;
    for (const scenario& sc : all_scenarios(seed, walks))
        // The first two set the run up (the window's check, the speed): they always run.
        if (only.empty() || sc.name == "first_frame" || sc.name == "speed" ||
            only.find("," + sc.name + ",") != std::string::npos)
            scenarios.push_back(sc);
    run_record run;
    run.program_path = program_path;
    run.wine = program.wine;
    run.sandboxed = sandbox;
    run.seed = seed;
    run.walks = walks;
    for (const scenario& sc : scenarios)
        run.scenarios.push_back({sc.name, sc.what, outcome{}, 0});
    std::string skip_reason = fatal;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        outcome& o = run.scenarios[i].result;
        if (!skip_reason.empty()) {
            o.result = verdict::not_run;
            o.detail = skip_reason;
            continue;
        }
        if (clock_type::now() - run_started > run_limit) {
            o.result = verdict::not_run;
            o.detail = "the run's time limit of " + session::seconds(run_limit) + " was reached";
            continue;
        }
        const auto started = clock_type::now();
        std::cout << "  " << scenarios[i].name << " ..." << std::flush;
        start_sandbox_scenario();
        {
            session s(program, o);
            try {
                s.start();
                scenarios[i].run(s);
                if (elapsed_ms(started) > limits.scenario.count())
                    throw stop_scenario{verdict::not_run, "over the scenario's time limit of " +
                                                              session::seconds(limits.scenario)};
                o.result = verdict::matches;
            } catch (const stop_scenario& stop) {
                o.result = stop.result;
                o.detail = stop.detail;
                // The twin is still at the step that decided it.
                o.colour_scheme = expected_colour_scheme();
            }
            // A limit the program met, or its X server gone, explains whatever followed.
            const std::string limit = sandbox ? sandbox_limit_met(s.child()) : "";
            if (!limit.empty()) {
                o.result = verdict::not_run;
                o.detail = "stopped by the sandbox: the program " + limit +
                           (o.detail.empty() ? "" : " (" + o.detail + ")");
            }
        }
        if (!is_running(server.process)) {
            o.result = verdict::not_run;
            o.detail = "the X server ended during the scenario";
            skip_reason = "not tried: the X server ended during " + scenarios[i].name;
        }
        run.scenarios[i].duration_ms = elapsed_ms(started);
        std::cout << " " << verdict_text(o.result) << "\n" << std::flush;
        // A program that opens no window at its first start is not started 25 more times.
        if (i == 0 && o.result == verdict::not_run)
            skip_reason = "not tried: " + o.detail + " in first_frame";
    }
    alarm(0);
    end_run(server);
    run.limits = limits;
    run.duration_ms = elapsed_ms(run_started);
    write_reports(run, out_dir, marks);
    return exit_code(run);
}
