// What a run found, as plain records: filled once the scenarios have run, then handed to the
// writers of report.json and report.html, which know nothing of X, Wine or pictures.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The three PNGs of the step that decided a verdict, by file name in the report's folder; all
// empty when the check has no pictures (it could not be run, or it is no picture's check).
struct check_pictures {
    std::string expected, program, difference;
};

// One scenario, sequence or walk.
struct check_record {
    std::string name;
    std::string description;         // a sentence for a teacher: what the check looks at
    std::vector<std::string> steps;  // the keys and clicks, as a person would make them
    int failed_step = 0;             // from 1: the step that ended a sequence, 0 for none
    std::string verdict;             // matches, differs, unfinished, not_run
    // The grading view of the verdict: a check that could not be run has no value.
    enum class pass { yes, no, unknown } passed = pass::unknown;
    std::string message;             // the checker's own message
    bool has_cause = false;          // a check that passed has none
    std::string rationale;           // what differs
    std::string help;                // what to look at in the program
    check_pictures pictures;
    long long time_ms = 0;
};

// A check as a behaviour of the rubric sees it: its verdict and what it costs there.
struct rubric_line {
    std::string check;
    std::string verdict;  // matches, differs, unfinished, not_run
    // costs: it takes the behaviour's points; follows: a fault charged here already explains it;
    // elsewhere: it differs, charged to another behaviour; none: it costs nothing.
    std::string charge;
    std::string note;  // why, for a teacher; empty for a check that matches
};

struct behaviour_record {
    std::string id, title;
    double weight = 0, points = 0;
    bool scored = false;  // false when none of its checks ran (--only, --walks)
    std::vector<rubric_line> checks;  // its own in the rubric's order, then those charged here
};

// The marks by behaviour: each behaviour's points of its weight, and the total.
struct rubric_record {
    std::string file;  // the rubric's path
    double points = 0, out_of = 0;
    std::vector<behaviour_record> behaviours;
    std::vector<std::string> unlisted;  // differing checks that no behaviour lists: free
    // What a differing check's pictures say of its cause, by check: the hint for its report.
    std::vector<std::pair<std::string, std::string>> hints;
};

// One program's run.
struct run_report {
    std::string program;  // the path as given
    std::string name;     // its file name
    std::string checker_version;
    unsigned long long seed = 0;
    int walks = 0;
    int exit_code = 0;
    std::string verdict;  // matches, differs, not_run: the exit code's word
    long long duration_ms = 0;
    std::vector<check_record> records;  // in the order run
    rubric_record rubric;
};
