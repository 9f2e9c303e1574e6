/*
 * Turns the programs' report.json files into rows and the rows into one JSON summary. read_report
 * fills a class_row, scenario_columns merges the rows' scenario names into one order, and
 * write_summary_json takes both and passes its text to write_summary_file. The functions share no
 * state: what one finds reaches the next only through the rows and columns the caller hands on. A
 * failure comes back as false with the reason in *error, so error must point to a string.
 */
#include "class_summary.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

}  // namespace

bool write_summary_file(const std::string& path, const std::string& text, std::string* error)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes what is still buffered, so the one test below covers a failed open, a failed
    // write and a disk that fills up at the end.
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string verdict_words(const std::string& verdict)
{
    if (verdict == "unfinished")
        return "did not finish";
    if (verdict == "not_run")
        return "could not be run";
    // Any other verdict is shown as it is stored, with spaces for underscores: "some_verdict"
    // becomes "some verdict".
    std::string words = verdict;
    std::replace(words.begin(), words.end(), '_', ' ');
    return words;
}

bool read_report(const std::string& path, class_row& row, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "no report.json";
        return false;
    }
    json report;
    try {
        report = json::parse(in);
    } catch (const json::exception& e) {
        *error = "report.json is not JSON (" + std::string(e.what()) + ")";
        return false;
    }
    // The order matters: a string key may be looked up only once the report is known to be an
    // object, since the library throws for an array or a number.
    if (!report.is_object() || !report.contains("results") || !report["results"].is_array()) {
        *error = "report.json has no list of results";
        return false;
    }
    // Results are replaced, not added to. If a later entry is malformed, row keeps the entries
    // before it, while its verdict and report_json stay as they were.
    row.results.clear();
    for (const json& r : report["results"]) {
        if (!r.is_object() || !r.contains("name") || !r["name"].is_string() ||
            !r.contains("verdict") || !r["verdict"].is_string()) {
            *error = "report.json has a result without a name or a verdict";
            return false;
        }
        class_result result{r["name"].get<std::string>(), r["verdict"].get<std::string>(), ""};
        if (r.contains("message") && r["message"].is_string())
            result.message = r["message"].get<std::string>();
        row.results.push_back(result);
    }
    // The two marks are taken only as a pair of numbers. Without both, by_rubric stays as it was,
    // and when it is false score_of counts the matching results instead.
    if (report.contains("rubric") && report["rubric"].is_object() &&
        report["rubric"].contains("points") && report["rubric"]["points"].is_number() &&
        report["rubric"].contains("out_of") && report["rubric"]["out_of"].is_number()) {
        row.by_rubric = true;
        row.rubric_points = report["rubric"]["points"].get<double>();
        row.rubric_out_of = report["rubric"]["out_of"].get<double>();
    }
    if (report.contains("verdict") && report["verdict"].is_string())
        row.verdict = report["verdict"].get<std::string>();
    // Kept as JSON text whatever its type, so that write_summary_json can parse it back unchanged:
    // a string keeps its quotes, a number has none.
    if (report.contains("checker"))
        row.checker = report["checker"].dump();
    if (report.contains("seed"))
        row.seed = report["seed"].dump();
    if (report.contains("walks"))
        row.walks = report["walks"].dump();
    // Set last, once every check has passed, because a path here is what makes the summary name a
    // report.
    row.report_json = path;
    return true;
}

std::vector<std::string> scenario_columns(const std::vector<class_row>& rows)
{
    std::vector<std::string> columns;
    for (const class_row& row : rows) {
        // A name not seen yet goes right after this row's previous name, keeping each row's order.
        size_t at = 0;
        // With rows A, B, D and then A, C, D: A is found at 0, so C goes in at 1, D is found
        // further on, and the columns are A, C, B, D.
        for (const class_result& r : row.results) {
            const auto found = std::find(columns.begin(), columns.end(), r.name);
            if (found != columns.end()) {
                at = (size_t)(found - columns.begin()) + 1;
            } else {
                columns.insert(columns.begin() + (long)at, r.name);
                ++at;
            }
        }
    }
    return columns;
}

bool write_summary_json(const std::string& path, const std::vector<class_row>& rows,
                        const std::vector<std::string>& columns, int exit_code, std::string* error)
{
    ordered_json summary;
    summary["schema"] = "fraktale-check-summary/1";
    // The run's own facts come from the first program that was run: every child had the same.
    const std::pair<const char*, std::string class_row::*> facts[] = {
        {"checker", &class_row::checker}, {"seed", &class_row::seed}, {"walks", &class_row::walks}};
    for (const auto& [key, field] : facts) {
        // Stays null when no row has the fact, so the key is there in every summary.
        summary[key] = nullptr;
        for (const class_row& row : rows)
            if (!(row.*field).empty()) {
                summary[key] = ordered_json::parse(row.*field);
                break;
            }
    }
    summary["exit_code"] = exit_code;
    summary["scenarios"] = columns;
    summary["programs"] = ordered_json::array();
    for (const class_row& row : rows) {
        ordered_json p;
        p["program"] = row.program;
        p["name"] = row.name;
        p["verdict"] = row.verdict;
        // A negative exit code means the checker did not exit by itself, and is written as null
        // rather than as a number.
        p["exit_code"] = row.exit_code >= 0 ? ordered_json(row.exit_code) : ordered_json(nullptr);
        p["message"] = row.note.empty() ? ordered_json(nullptr) : ordered_json(row.note);
        p["report"] = row.report_json.empty() ? ordered_json(nullptr) : ordered_json(row.report_json);
        p["sha256"] = row.sha256.empty() ? ordered_json(nullptr) : ordered_json(row.sha256);
        p["identical_to"] =
            row.identical_to.empty() ? ordered_json(nullptr) : ordered_json(row.identical_to);
        // Starts as an object so that a row without results gives {} and not null. A name that
        // comes twice in a row keeps its last verdict.
        ordered_json verdicts = ordered_json::object();
        for (const class_result& r : row.results)
            verdicts[r.name] = r.verdict;
        p["verdicts"] = verdicts;
        summary["programs"].push_back(p);
    }
    // Invalid UTF-8 in a file name is replaced rather than ending the run.
    return write_summary_file(path, summary.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n",
                      error);
}
