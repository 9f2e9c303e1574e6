// The checker's command line, for one program and for a class alike: read by one parser, with
// one usage and one wording of what is wrong, so that an option means the same in both runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct check_options {
    // A program named on the command line, or a class folder (--class) whose submissions take
    // its place, in the order given.
    struct named {
        std::string path;
        bool folder = false;
    };
    std::vector<named> named_programs;
    bool class_run = false;  // more than one program, a folder, or an option of a class
    bool help = false;

    // Both runs. Unset where not given: one program's check has its defaults, and a class
    // passes on only what it was given.
    std::string out_dir;  // empty: a folder named for the time, made here
    std::optional<unsigned long long> seed, walks;
    std::optional<std::string> only;  // as given: NAME,NAME,...
    std::string box_reader;           // absolute; empty when not given
    std::string rubric;               // as given; empty: the installed one
    bool no_sandbox = false;
    // The sandbox's limits, in MiB, processes and seconds.
    std::optional<unsigned long long> memory_mib, processes, cpu_seconds, disk_mib;

    // A class run only.
    std::optional<int> jobs;
    std::string json_file;
    std::optional<int> program_limit_minutes;
    bool verbose = false;
};

// Every run checks the same walks unless asked for others.
constexpr unsigned long long default_seed = 1;
constexpr unsigned long long default_walks = 3;

// Reads the arguments after the command's name, left to right; false and why (one line, without
// the usage) at the first that is wrong. --help ends the reading there.
bool parse_check_options(const std::vector<std::string>& args, check_options* options,
                         std::string* why);

// What --help prints: every option, for one program and for a class.
const std::string& check_usage();

// On a wrong command line: "fraktale_check: WHY" and the usage on stderr; the exit code 2.
int usage_error(const std::string& why);

// The options a class run passes on to each program's checker, after PROGRAM --out DIR, as that
// checker reads them back (the rubric aside: the class names the file it has loaded).
std::vector<std::string> one_program_arguments(const check_options& options);
