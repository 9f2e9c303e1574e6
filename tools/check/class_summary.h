// The summary of a class run: one row per program, one column per scenario and sequence, each
// cell the verdict, read from each program's report.json and written as index.html (offline, a
// link to each report), summary.csv (RFC 4180) and JSON for a grading system.
#pragma once

#include <string>
#include <vector>

struct class_result {
    std::string name, verdict, message;
};

struct class_row {
    std::string program;      // the path as given
    std::string name;         // its report folder in the class's folder, unique in the run
    std::string verdict;      // matches, differs, not_run, or skipped (no program to check)
    int exit_code = -1;       // its checker's, -1 when it did not exit by itself
    std::string note;         // why it could not be run, empty when it ran
    std::string report_json;  // the absolute path of its report.json, empty without one
    std::vector<class_result> results;  // in the order run
    // From its report.json, for the summary's JSON: the checker's name and version, the seed
    // and the walks, as JSON text (empty when unknown).
    std::string checker, seed, walks;
    // The marks by behaviour of its report.json (by_rubric), or of none for a program whose
    // checker wrote no report.
    bool by_rubric = false;
    double rubric_points = 0, rubric_out_of = 0;
    std::string sha256;        // of the program; empty when skipped
    std::string identical_to;  // the name of the row checked for this same program, or empty
};

// Reads a program's report.json into row: results, verdict, checker, seed, walks, the rubric's
// points. False, with
// *error, when it is missing or not a report.
bool read_report(const std::string& path, class_row& row, std::string* error);

// The union of every row's scenario names, each where it first comes in the order run.
std::vector<std::string> scenario_columns(const std::vector<class_row>& rows);

// One of the summary's files, written whole. False, with *error, when it cannot be.
bool write_summary_file(const std::string& path, const std::string& text, std::string* error);

// False, with *error, when the file cannot be written. index.html: class_index.h; summary.csv:
// class_csv.h.
bool write_summary_json(const std::string& path, const std::vector<class_row>& rows,
                        const std::vector<std::string>& columns, int exit_code, std::string* error);

// The verdict as a person reads it: "did not finish" for unfinished and so on.
std::string verdict_words(const std::string& verdict);
