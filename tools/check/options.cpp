/*
 * Turns the command line into one check_options in a single pass, and part of it back into
 * arguments for a class run's checkers. Options with a number are rows of a table that holds their
 * range and their setter; those with text are a list of names, each stored by a branch of the
 * parser. A wrong argument ends the pass with a reason, which usage_error can print above the
 * usage. Whether the run is a class run is settled last, when everything given is known.
 */
#include "options.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// Whole numbers an option takes: at most 18 digits, so that none overflows on the way.
struct number_option {
    const char* name;
    // Both ends are allowed values.
    unsigned long long least, most;
    // It follows "a whole number" directly in the error message, so a unit starts with its own
    // space.
    const char* unit;  // "" for a count
    // A plain function pointer: a setter can capture nothing and gets the options as an argument.
    // It is called only with a number already found in range.
    void (*set)(check_options&, unsigned long long);
};

// A sandbox's limit past 2^30 of anything is no limit, only a typing slip.
constexpr unsigned long long most_limit = 1ULL << 30;

// The upper ends of --jobs (64) and --program-limit (24 * 60 = 1440) keep the casts to int from
// losing anything.
const number_option number_options[] = {
    {"--seed", 0, 999999999999999999ULL, "",
     [](check_options& o, unsigned long long n) { o.seed = n; }},
    {"--walks", 0, 100, "", [](check_options& o, unsigned long long n) { o.walks = n; }},
    {"--memory", 1, most_limit, " of MiB",
     [](check_options& o, unsigned long long n) { o.memory_mib = n; }},
    {"--processes", 1, most_limit, "",
     [](check_options& o, unsigned long long n) { o.processes = n; }},
    {"--cpu", 1, most_limit, " of seconds",
     [](check_options& o, unsigned long long n) { o.cpu_seconds = n; }},
    {"--disk", 1, most_limit, " of MiB",
     [](check_options& o, unsigned long long n) { o.disk_mib = n; }},
    {"--jobs", 1, 64, "", [](check_options& o, unsigned long long n) { o.jobs = (int)n; }},
    {"--program-limit", 1, 24 * 60, " of minutes",
     [](check_options& o, unsigned long long n) { o.program_limit_minutes = (int)n; }},
};

// The options that take a value besides the numbers. An empty value is no value, but for --out
// (a folder named for the time) and --only (only the checks that always run).
const char* const text_options[] = {"--out", "--only", "--box-reader", "--rubric", "--class",
                                    "--json"};

// Leaves *value alone when it returns false. Leading zeros are allowed: "007" gives 7.
bool whole_number(const std::string& text, unsigned long long* value)
{
    // Digits only, as strtoull by itself would also take leading spaces, a sign or letters after
    // the number. Eighteen nines are far below 2^64, so the conversion cannot overflow.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Null when the name is not in the table, which the parser takes as the cue to try text_option.
const number_option* number_option_named(const std::string& name)
{
    for (const number_option& n : number_options)
        if (name == n.name)
            return &n;
    return nullptr;
}

// A name added to the list needs a branch of its own in parse_check_options too: the last else
// there stores the value of whatever is left as the JSON file.
bool text_option(const std::string& name)
{
    for (const char* t : text_options)
        if (name == t)
            return true;
    return false;
}

// The result is false whatever the text, so that a caller can give the reason and leave in one
// statement.
bool wrong(std::string* why, const std::string& text)
{
    *why = text;
    return false;
}

}  // namespace

// The options are reset first, so nothing stays from an earlier call; after a failure they hold
// what was read before the wrong argument. An option given twice keeps its last value, while
// programs and --class folders add up in their order.
bool parse_check_options(const std::vector<std::string>& args, check_options* options,
                         std::string* why)
{
    check_options& o = *options;
    o = check_options{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An error further left still wins: "--bad --help" fails, "--help --bad" asks for help.
        // Leaving here also skips the demand for a program.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return true;
        }
        // Without this test an empty argument would pass for a program, as its arg[0] is the
        // terminating null and no dash.
        if (arg.empty())
            return wrong(why, "an empty argument names no program");
        if (arg[0] != '-') {
            o.named_programs.push_back({arg, false});
            continue;
        }
        if (arg == "--no-sandbox") {
            o.no_sandbox = true;
            continue;
        }
        if (arg == "--verbose") {
            o.verbose = true;
            continue;
        }
        // The name is judged before its value, so an unknown option at the end of the line is
        // called unknown, not short of a value.
        const number_option* number = number_option_named(arg);
        if (!number && !text_option(arg))
            return wrong(why, "unknown option " + arg);
        if (i + 1 >= args.size() || (args[i + 1].empty() && arg != "--out" && arg != "--only"))
            return wrong(why, arg + " needs a value");
        // Steps past the value, or the next round would read it as a program.
        const std::string& value = args[++i];
        if (number) {
            unsigned long long n = 0;
            // For example, "--jobs 65" is refused with "--jobs takes a whole number from 1 to 64,
            // not '65'".
            if (!whole_number(value, &n) || n < number->least || n > number->most)
                return wrong(why, arg + " takes a whole number" + number->unit + " from " +
                                      std::to_string(number->least) + " to " +
                                      std::to_string(number->most) + ", not '" + value + "'");
            number->set(o, n);
        } else if (arg == "--out") {
            o.out_dir = value;
        } else if (arg == "--only") {
            o.only = value;
        } else if (arg == "--box-reader") {
            // Each program's checker runs it from a folder of its own.
            o.box_reader = std::filesystem::absolute(value).string();
        } else if (arg == "--rubric") {
            o.rubric = value;
        } else if (arg == "--class") {
            o.named_programs.push_back({value, true});
        } else {
            o.json_file = value;
        }
    }
    // A --class folder is in this list as well, so it is enough without any program.
    if (o.named_programs.empty())
        return wrong(why, "no program to check");
    bool folder = false;
    for (const check_options::named& n : o.named_programs)
        folder = folder || n.folder;
    // An option that only a class run has makes it one even with a single program: "PROGRAM --jobs
    // 1" is a class run, as jobs is tested for being given, not for its number.
    o.class_run = folder || o.named_programs.size() > 1 || o.jobs.has_value() ||
                  !o.json_file.empty() || o.program_limit_minutes.has_value() || o.verbose;
    return true;
}

const std::string& check_usage()
{
    // Built once and kept, so the reference stays valid. The defaults stand here as plain words:
    // the seed 1 and the 3 walks must be changed together with default_seed and default_walks.
    static const std::string text =
        "usage: fraktale_check PROGRAM [--out DIR] [--seed N] [--walks N] [--only NAME,...]\n"
        "                      [--box-reader BOX_TEXT_EXE] [--rubric FILE]\n"
        "       fraktale_check PROGRAM PROGRAM... [--class DIR] [--out DIR] [--jobs N] "
        "[--json FILE]\n"
        "                      [--verbose] [--program-limit MIN] [options as above]\n"
        "       fraktale_check --help\n"
        "  PROGRAM: a Linux executable or a Windows .exe (run under Wine)\n"
        "  --out DIR: where the report goes (default: fraktale-check-YYYYmmdd-HHMMSS, made here)\n"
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
        " With more than one program:\n"
        "  --class DIR: every entry of DIR, sorted by name: an executable file, a .exe, or a\n"
        "    folder with one of them in it; the others are listed as skipped, with why\n"
        "  --jobs N: how many programs are checked side by side, 1 to 64 (default: the cores,\n"
        "    at most 8)\n"
        "  --json FILE: the summary as JSON too\n"
        "  --verbose: every program's start, each scenario's end and its checker's exit code\n"
        "  --program-limit MIN: a program's checker that gives no result within MIN minutes\n"
        "    (default 25) is ended, and the program could not be run\n"
        "  each program's report goes to DIR/NAME/; the summary to DIR/index.html and "
        "DIR/summary.csv\n";
    return text;
}

int usage_error(const std::string& why)
{
    std::cerr << "fraktale_check: " << why << "\n" << check_usage();
    return 2;
}

std::vector<std::string> one_program_arguments(const check_options& options)
{
    std::vector<std::string> args;
    // Name and value become two arguments, as the parser expects them. What counts is whether the
    // option was given: "--walks 0" is passed on, an unset one is left out and the checker's own
    // default holds.
    const auto number = [&](const char* name, const std::optional<unsigned long long>& value) {
        if (value)
            args.insert(args.end(), {name, std::to_string(*value)});
    };
    number("--seed", options.seed);
    number("--walks", options.walks);
    // An empty list is passed on as an empty argument, which the parser accepts for --only.
    if (options.only)
        args.insert(args.end(), {"--only", *options.only});
    number("--memory", options.memory_mib);
    number("--processes", options.processes);
    number("--cpu", options.cpu_seconds);
    number("--disk", options.disk_mib);
    if (options.no_sandbox)
        args.push_back("--no-sandbox");
    if (!options.box_reader.empty())
        args.insert(args.end(), {"--box-reader", options.box_reader});
    return args;
}
