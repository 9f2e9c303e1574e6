// The class run starts this checker again (/proc/self/exe) once per program with --out DIR/NAME,
// so that each program is checked exactly as alone: its own X server (Xvfb picks a free display
// number under its lock file), its own Wine prefix (mkdtemp), its own limits and clean-up. This
// process only schedules them, relays their progress and sums up their report.json files.
#include "class_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check_limits.h"
#include "class_csv.h"
#include "class_folder.h"
#include "class_index.h"
#include "class_score.h"
#include "class_summary.h"
#include "class_terminal.h"
#include "options.h"
#include "reports.h"
#include "rubric.h"
#include "run_environment.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// One program's check mostly waits (for a window, for a picture to hold still): a whole run of
// this viewer took 24 s of CPU in 88 s, about a third of a core, its bursts (the program
// drawing, then the expected picture computed) one after the other. So one check per core keeps
// the machine busy without crowding it; on 2 cores, 4 programs took 60 s one by one and 30 s two
// at a time. Past 8, each run's own X server (2560 x 1600) and Wine prefix cost more memory than
// the time they save.
int default_jobs()
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return (int)std::clamp(cores, 1L, 8L);
}

struct program_run {
    class_row row;
    std::vector<std::string> argv;
    pid_t pid = -1;
    int output = -1;          // the reading end of its stdout and stderr
    std::string pending;      // output after the last full line
    std::ofstream log;        // everything it printed, in DIR/NAME/check.log
    int scenarios_done = 0;
    bool to_check = true;     // false when skipped, or identical to a program checked before
    clock_type::time_point started;
    bool given_up = false;  // over its limit (stopped or stuck): asked to end, then killed
    clock_type::time_point kill_at = clock_type::time_point::max();
};

// A checker ends within its run's limit and its backstop (check_main); one that has not
// after this gave no result, stopped from outside or stuck, and is ended.
std::chrono::minutes checker_limit{std::chrono::duration_cast<std::chrono::minutes>(run_limit) +
                                   std::chrono::minutes(5)};

bool verbose = false;
volatile sig_atomic_t interrupted_by = 0;
const int interrupting[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_signal(int signal_number) { interrupted_by = signal_number; }

// The report folder's name: the file name, with -2, -3, ... when another program has it (or it
// is one of the summary's own files).
std::string unique_name(const std::string& program, std::set<std::string>& taken)
{
    std::string base = fs::path(program).filename().string();
    if (base.empty() || base == "." || base == "..")
        base = "program";
    std::string name = base;
    for (int n = 2; taken.count(name); ++n)
        name = base + "-" + std::to_string(n);
    taken.insert(name);
    return name;
}

void start(program_run& run)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.row.note = std::string("cannot start its checker: no pipe (") + std::strerror(errno) + ")";
        return;
    }
    // A signal between fork and exec must not reach the class run's handler in the child, where
    // it would be lost: blocked over the fork, it ends the child by default before exec.
    sigset_t ours, before;
    sigemptyset(&ours);
    for (int s : interrupting)
        sigaddset(&ours, s);
    sigprocmask(SIG_BLOCK, &ours, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s : interrupting)
            signal(s, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);  // ignored here, and an ignored signal stays so across exec
        // Should the class run itself be killed, its checkers still clean up as on Ctrl-C.
        prctl(PR_SET_PDEATHSIG, SIGINT);
        if (getppid() != parent)
            _exit(130);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char*> argv;
        for (const std::string& a : run.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        run.row.note = std::string("cannot start its checker (") + std::strerror(errno) + ")";
        return;
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    run.pid = pid;
    run.output = fds[0];
}

// The progress line of one program's scenario; the lines of several programs interleave whole.
void progress(const program_run& run, const std::string& text, size_t left, size_t all)
{
    if (!verbose)
        return;
    std::cout << run.row.name << ": " << text << "  (" << left << " of " << all
              << (all == 1 ? " program" : " programs") << " left)\n" << std::flush;
}

// One line of a checker's output: "  NAME ... VERDICT" ends a scenario.
void take_line(program_run& run, const std::string& line, size_t left, size_t all)
{
    // Flushed line by line: the log of a checker that is stopped or killed keeps what it said.
    run.log << line << std::endl;
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0)
        return;
    const size_t dots = line.find(" ... ", 2);
    if (dots == std::string::npos)
        return;
    const std::string scenario = line.substr(2, dots - 2);
    if (scenario.empty() || scenario.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
                                std::string::npos)
        return;
    ++run.scenarios_done;
    progress(run, scenario + " " + line.substr(dots + 5) + " (scenario " +
                      std::to_string(run.scenarios_done) + ")",
             left, all);
}

// Reads what is there; false at the end of its output.
bool drain(program_run& run, size_t left, size_t all)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(run.output, buffer, sizeof buffer);
        if (n > 0) {
            run.pending.append(buffer, (size_t)n);
            size_t end;
            while ((end = run.pending.find('\n')) != std::string::npos) {
                take_line(run, run.pending.substr(0, end), left, all);
                run.pending.erase(0, end + 1);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The row of a program whose checker has ended, from its exit status and report.json.
void conclude(program_run& run, int status, const std::string& out_dir)
{
    class_row& row = run.row;
    if (run.given_up) {
        // Whatever it left in its folder is no result of a checker that ran to its end.
        row.verdict = "not_run";
        row.exit_code = 2;
        row.note = "its checker gave no result within " + std::to_string(checker_limit.count()) +
                   " min";
        return;
    }
    if (WIFEXITED(status))
        row.exit_code = WEXITSTATUS(status);
    const std::string report = fs::absolute(fs::path(out_dir) / row.name / "report.json").string();
    std::string error;
    const bool read = read_report(report, row, &error);
    if (row.exit_code == 0 || row.exit_code == 1) {
        if (!read) {
            row.verdict = "not_run";
            row.note = "its checker wrote no report: " + error;
        } else if (row.verdict.empty()) {
            row.verdict = row.exit_code == 0 ? "matches" : "differs";
        }
        return;
    }
    row.verdict = "not_run";
    if (row.exit_code == 2 && read) {
        // Why: the first scenario's message says it (the others were not tried after it).
        for (const class_result& r : row.results)
            if (!r.message.empty()) {
                row.note = r.message;
                break;
            }
        if (row.note.empty())
            row.note = "could not be run";
    } else if (WIFSIGNALED(status)) {
        row.note = "its checker was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        row.note = "its checker ended with exit code " + std::to_string(row.exit_code) +
                   (read ? "" : " and no report (" + error + ")");
    }
}

}  // namespace

int class_run(const check_options& options)
{
    // The submissions in the order of the command line, a class folder's in its place.
    std::vector<submission> programs;
    std::vector<std::string> class_dirs;
    for (const check_options::named& named : options.named_programs) {
        if (named.folder) {
            class_dirs.push_back(named.path);
            std::string error;
            if (!class_submissions(named.path, &programs, &error)) {
                std::cerr << "fraktale_check: " << error << "\n";
                return 2;
            }
            continue;
        }
        // Named by hand, it is checked whatever it is: its own check says why it cannot run.
        submission program;
        program.entry = program.program = named.path;
        std::string unreadable;
        program.sha256 = file_sha256(named.path, &unreadable);
        programs.push_back(program);
    }
    std::string out_dir = options.out_dir;
    const std::string json_file = options.json_file;
    const std::string rubric_path =
        options.rubric.empty() ? "" : fs::absolute(options.rubric).string();
    const int jobs = options.jobs.value_or(default_jobs());
    if (options.program_limit_minutes)
        checker_limit = std::chrono::minutes(*options.program_limit_minutes);
    verbose = options.verbose;
    std::vector<std::string> passed = one_program_arguments(options);
    // Every program is marked by the same rubric: found wanting, it stops the run before any.
    rubric marks;
    std::string rubric_error;
    if (!load_checker_rubric(rubric_path, &marks, &rubric_error)) {
        std::cerr << "fraktale_check: rubric: " << rubric_error << "\n";
        return 2;
    }
    passed.insert(passed.end(), {"--rubric", marks.file});
    double all_weights = 0;
    for (const behaviour& b : marks.behaviours)
        all_weights += b.weight;
    if (programs.empty()) {
        std::cerr << "fraktale_check: no program to check"
                  << (class_dirs.empty() ? "" : " (the class folder holds none)") << "\n";
        return 2;
    }
    if (!make_report_folder(out_dir))
        return 2;
    std::error_code made;

    // The report folders would sit among the programs and take their names.
    for (const std::string& dir : class_dirs)
        if (fs::equivalent(dir, out_dir, made)) {
            std::cerr << "fraktale_check: --out " << out_dir << " is the class folder; give "
                         "another folder for the reports\n";
            return 2;
        }
    std::set<std::string> taken = {"index.html", "index-by-score.html", "summary.csv",
                                   "summary-semicolon.csv"};
    if (!json_file.empty() &&
        fs::weakly_canonical(fs::absolute(json_file)).parent_path() == fs::weakly_canonical(out_dir))
        taken.insert(fs::path(json_file).filename().string());
    std::vector<program_run> runs(programs.size());
    std::map<std::string, size_t> first_with;  // SHA-256 -> the run that checks it
    size_t skipped = 0, identical = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        program_run& run = runs[i];
        const submission& s = programs[i];
        run.row.program = s.program.empty() ? s.entry : s.program;
        run.row.name = unique_name(s.entry, taken);
        run.row.sha256 = s.sha256;
        if (!s.skipped.empty()) {
            run.to_check = false;
            run.row.verdict = "skipped";
            run.row.note = s.skipped;
            ++skipped;
            continue;
        }
        if (!s.sha256.empty()) {
            const auto [first, fresh] = first_with.emplace(s.sha256, i);
            if (!fresh) {
                run.to_check = false;
                run.row.identical_to = runs[first->second].row.name;
                ++identical;
                continue;
            }
        }
        const std::string dir = (fs::path(out_dir) / run.row.name).string();
        run.argv = {"fraktale_check", run.row.program, "--out", dir};
        run.argv.insert(run.argv.end(), passed.begin(), passed.end());
    }
    const size_t all = runs.size() - skipped - identical;
    std::cout << "fraktale_check: " << terminal_text(count_words(runs.size(), "submission"))
              << ": " << count_words(all, "program") << " to check";
    if (identical > 0)
        std::cout << ", " << identical << " identical to one of them";
    if (skipped > 0)
        std::cout << ", " << skipped << " skipped";
    std::cout << "; " << jobs << " at a time; reports in " << terminal_text(out_dir) << "/NAME/\n";
    for (const program_run& run : runs)
        if (run.row.verdict == "skipped")
            std::cout << "skipped " << terminal_text(run.row.name) << ": "
                      << terminal_text(run.row.note) << "\n";
    std::cout << std::flush;
    // Still summed up: the summary says why each entry was skipped.
    if (all == 0)
        std::cerr << "fraktale_check: no program to check"
                  << (class_dirs.empty() ? "" : " (the class folder holds none)") << "\n";

    for (int s : interrupting) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);

    const auto started = clock_type::now();
    size_t next = 0, running = 0, left = all;
    progress_line shown(isatty(1));
    bool forwarded = false;
    auto killed_by = clock_type::time_point::max();
    while (next < runs.size() || running > 0) {
        if (interrupted_by && !forwarded) {
            // Each checker undoes its own X server, Wine prefix and program on SIGINT.
            for (program_run& run : runs)
                if (run.pid > 0)
                    kill(run.pid, SIGINT);
            forwarded = true;
            killed_by = clock_type::now() + std::chrono::seconds(60);
        }
        // A checker deaf to SIGINT for a minute is stuck; its X server follows it (it is started
        // to get SIGTERM when the checker dies), a Wine prefix of it may stay.
        if (forwarded && clock_type::now() >= killed_by) {
            for (program_run& run : runs)
                if (run.pid > 0) {
                    kill(run.pid, SIGKILL);
                    std::cerr << "fraktale_check: " << run.row.name
                              << ": its checker did not end within 60 s of SIGINT and was killed\n";
                }
            killed_by = clock_type::time_point::max();
        }
        while (!interrupted_by && running < (size_t)jobs && next < runs.size()) {
            program_run& run = runs[next++];
            if (!run.to_check)
                continue;
            run.started = clock_type::now();
            const std::string dir = (fs::path(out_dir) / run.row.name).string();
            fs::create_directories(dir, made);
            run.log.open(dir + "/check.log");
            if (!run.log)
                run.row.note = "cannot make its report folder " + dir;
            else
                start(run);
            if (run.pid > 0) {
                ++running;
                progress(run, "started, " + run.row.program, left, all);
            } else {
                --left;
                run.row.verdict = "not_run";
                progress(run, "could not be run: " + run.row.note, left, all);
                if (!verbose)
                    shown.print(ended_line(run.row, run.started));
            }
            shown.show(all - left, running, left - running);
        }
        std::vector<pollfd> fds;
        for (program_run& run : runs)
            if (run.output >= 0)
                fds.push_back({run.output, POLLIN, 0});
        // The time-out only bounds how late a child's exit or a signal is seen.
        poll(fds.data(), fds.size(), 200);
        for (program_run& run : runs) {
            if (run.pid <= 0)
                continue;
            if (!run.given_up && clock_type::now() - run.started > checker_limit) {
                // A stopped checker gets going again to clean up on SIGINT; it has 60 s.
                run.given_up = true;
                kill(run.pid, SIGCONT);
                kill(run.pid, SIGINT);
                run.kill_at = clock_type::now() + std::chrono::seconds(60);
            }
            if (run.given_up && clock_type::now() >= run.kill_at) {
                kill(run.pid, SIGKILL);
                run.kill_at = clock_type::time_point::max();
            }
            if (run.output >= 0 && !drain(run, left, all)) {
                close(run.output);
                run.output = -1;
            }
            int status = 0;
            if (waitpid(run.pid, &status, WNOHANG) != run.pid)
                continue;
            if (run.output >= 0) {
                drain(run, left, all);
                close(run.output);
                run.output = -1;
            }
            if (!run.pending.empty())
                take_line(run, run.pending, left, all);
            run.pending.clear();
            run.log.close();
            // A checker killed from outside could not end its sandbox or remove its folders:
            // that is done here.
            if (WIFSIGNALED(status))
                remove_run_left_by(run.pid);
            run.pid = -1;
            --running;
            --left;
            conclude(run, status, out_dir);
            if (!run.row.by_rubric) {
                // No report, no marks: none of the rubric's points.
                run.row.by_rubric = true;
                run.row.rubric_out_of = all_weights;
            }
            std::string said = verdict_words(run.row.verdict);
            if (run.row.exit_code >= 0)
                said += ", exit code " + std::to_string(run.row.exit_code);
            if (!run.row.note.empty())
                said += ": " + run.row.note;
            progress(run, said, left, all);
            if (!verbose) {
                shown.print(ended_line(run.row, run.started));
                for (program_run& same : runs)
                    if (same.row.identical_to == run.row.name)
                        shown.print(terminal_text(same.row.name) + ": identical to " +
                                     terminal_text(run.row.name));
                shown.settle();
            }
        }
    }
    shown.show(all - left, running, left - running);
    shown.clear();
    if (interrupted_by) {
        std::cerr << "fraktale_check: interrupted; every program's checker has ended\n";
        return 128 + interrupted_by;
    }

    std::vector<class_row> rows;
    bool any_differs = false, any_not_run = false;
    for (const program_run& run : runs) {
        class_row row = run.row;
        if (!row.identical_to.empty()) {
            // The same program: the same check, its report shared.
            for (const program_run& first : runs)
                if (first.row.name == row.identical_to) {
                    const std::string program = row.program, name = row.name,
                                      same = row.identical_to;
                    row = first.row;
                    row.program = program, row.name = name, row.identical_to = same;
                }
        }
        if (row.verdict != "skipped" && !row.by_rubric) {
            row.by_rubric = true;  // its checker never started
            row.rubric_out_of = all_weights;
        }
        if (row.verdict != "skipped") {
            any_not_run = any_not_run || row.verdict == "not_run";
            any_differs = any_differs || row.verdict != "matches";
        }
        rows.push_back(row);
    }
    const int code = any_not_run || all == 0 ? 2 : any_differs ? 1 : 0;
    const std::vector<std::string> columns = scenario_columns(rows);
    std::string error;
    const std::string index = (fs::path(out_dir) / "index.html").string();
    const std::string csv = (fs::path(out_dir) / "summary.csv").string();
    if (!write_class_pages(out_dir, rows, columns, &error) ||
        !write_summary_csv(csv, rows, columns, &error) ||
        !write_summary_csv_semicolon((fs::path(out_dir) / "summary-semicolon.csv").string(), rows,
                                     columns, &error) ||
        (!json_file.empty() && !write_summary_json(json_file, rows, columns, code, &error))) {
        std::cerr << "fraktale_check: " << error << "\n";
        return 2;
    }

    std::cout << "\n";
    print_class_table(rows);
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - started).count();
    std::cout << "\n" << count_words(rows.size(), "submission") << " in " << seconds
              << " s; summary: " << terminal_text(index) << ", " << terminal_text(csv)
              << (json_file.empty() ? "" : ", ") << terminal_text(json_file) << "\n";
    return code;
}
