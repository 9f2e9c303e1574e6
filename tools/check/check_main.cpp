// fraktale_check: drives any program that claims to behave as this viewer does through a fixed
// list of scenarios, sequences and seeded random walks (sequences.cpp) on a private X server,
// with real input, and compares each picture of its client area with the picture this project's
// own renderer computes offscreen for the same input at the same client size.
//
//   fraktale_check PROGRAM [--out DIR] [--seed N] [--walks N] [--only NAME,...]
//                  [--box-reader BOX_TEXT_EXE] [--rubric FILE]
//   fraktale_check PROGRAM PROGRAM... | --class DIR ...   (class_run.h)
//
// PROGRAM is a Linux executable or a Windows .exe (run under Wine in a fresh prefix). Exit code 0
// when every scenario matches, 1 when any does not, 2 when the program could not be run at all.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "check_limits.h"
#include "class_run.h"
#include "expected_state.h"
#include "report_data.h"
#include "reports.h"
#include "rubric.h"
#include "run_environment.h"
#include "sandbox.h"
#include "scenarios.h"
#include "session.h"

namespace {

// Every run checks the same walks unless asked for others.
constexpr unsigned long long default_seed = 1;
constexpr unsigned long long default_walks = 3;

bool whole_number(const char* text, unsigned long long* value)
{
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 18)
        return false;
    *value = std::strtoull(text, nullptr, 10);
    return true;
}

// The sandbox's limits from the command line: whole numbers above 0, in MiB or seconds.
bool limit_option(const std::string& arg)
{
    return arg == "--memory" || arg == "--processes" || arg == "--cpu" || arg == "--disk";
}

bool set_limit(const std::string& arg, const char* text)
{
    unsigned long long value = 0;
    if (!whole_number(text, &value) || value == 0 || value > (1ULL << 30)) {
        std::cerr << "fraktale_check: " << arg << " takes a whole number from 1, not '" << text
                  << "'\n";
        return false;
    }
    if (arg == "--memory")
        sandbox_limit.memory_bytes = (long long)value << 20;
    else if (arg == "--disk")
        sandbox_limit.disk_bytes = (long long)value << 20;
    else if (arg == "--processes")
        sandbox_limit.processes = (int)std::min(value, 1ULL << 22);
    else
        sandbox_limit.cpu_seconds = (int)std::min(value, 1ULL << 30);
    return true;
}

int usage()
{
    std::cerr << "usage: fraktale_check PROGRAM [--out DIR] [--seed N] [--walks N] [--only NAME,...] "
                 "[--box-reader BOX_TEXT_EXE] [--rubric FILE]\n"
                 "  PROGRAM: a Linux executable or a Windows .exe (run under Wine)\n"
                 "  --seed N: the seed of the random walks (default 1, the same every run)\n"
                 "  --walks N: how many random walks, 0 to 100 (default 3)\n"
                 "  --only NAME,...: only these scenarios and sequences (and first_frame, speed)\n"
                 "  BOX_TEXT_EXE: box_text.exe of the Windows build, to read message boxes under Wine\n"
                 "    (default: the installed one, in lib/fraktale-check beside the command)\n"
                 "  --rubric FILE: the marks by behaviour (default: the installed rubric.json, in\n"
                 "    lib/fraktale-check beside the command)\n"
                 "  --memory MIB, --processes N, --cpu SECONDS, --disk MIB: the sandbox's limits\n"
                 "    (default 2048 MiB, 256 processes, 600 s of CPU a process, 512 MiB of scratch)\n"
                 "  --no-sandbox: run the program unconfined where bwrap cannot (the report says so)\n"
                 "       fraktale_check PROGRAM PROGRAM... [--class DIR] [--out DIR] [--jobs N] "
                 "[--json FILE] [options as above]\n"
                 "  --class DIR: every executable file and every .exe in DIR, sorted by name\n"
                 "  --jobs N: how many programs are checked side by side (default: the cores, at "
                 "most 8)\n"
                 "  --json FILE: the summary as JSON too\n"
                 "  each program's report goes to DIR/NAME/; the summary to DIR/index.html and "
                 "DIR/summary.csv\n";
    return 2;
}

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
    // More than one program, or a folder of them: each is checked by a run of its own.
    if (class_run_wanted(argc, argv))
        return class_run(argc, argv);
    std::string program_path, out_dir, rubric_path;
    bool no_sandbox = false;
    unsigned long long seed = default_seed, walks_asked = default_walks;
    std::string only;  // ",name,name," or empty for all
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out_dir = argv[++i];
        else if (arg == "--seed" && i + 1 < argc && whole_number(argv[i + 1], &seed))
            ++i;
        else if (arg == "--walks" && i + 1 < argc && whole_number(argv[i + 1], &walks_asked) &&
                 walks_asked <= 100)
            ++i;
        else if (arg == "--only" && i + 1 < argc)
            only = "," + std::string(argv[++i]) + ",";
        else if (arg == "--box-reader" && i + 1 < argc)
            box_reader = std::filesystem::absolute(argv[++i]);
        else if (arg == "--rubric" && i + 1 < argc)
            rubric_path = argv[++i];
        else if (arg == "--no-sandbox")
            no_sandbox = true;
        else if (limit_option(arg) && i + 1 < argc) {
            if (!set_limit(arg, argv[++i]))
                return usage();
        } else if (arg == "--verbose")
            ;  // one program's check always tells each scenario
        else if (arg == "-h" || arg == "--help")
            return usage(), 0;
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (program_path.empty())
            program_path = arg;
        else
            return usage();
    }
    if (program_path.empty())
        return usage();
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
