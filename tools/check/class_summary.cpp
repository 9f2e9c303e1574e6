#include "class_summary.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "report_html.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A name as one segment of a relative address: anything but the unreserved characters is
// percent-encoded, so that '#', '?', '%' or a space in a file name still reach the file.
std::string address_segment(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

const class_result* result_of(const class_row& row, const std::string& name)
{
    for (const class_result& r : row.results)
        if (r.name == name)
            return &r;
    return nullptr;
}

bool write_file(const std::string& path, const std::string& text, std::string* error)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// The CSS class of a verdict's cell: known words only, so no text of a report reaches the markup
// unescaped.
const char* verdict_class(const std::string& verdict)
{
    if (verdict == "matches")
        return "matches";
    if (verdict == "differs")
        return "differs";
    if (verdict == "not_run")
        return "not-run";
    return "other";
}

}  // namespace

std::string verdict_words(const std::string& verdict)
{
    if (verdict == "unfinished")
        return "did not finish";
    if (verdict == "not_run")
        return "could not be run";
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
    if (!report.is_object() || !report.contains("results") || !report["results"].is_array()) {
        *error = "report.json has no list of results";
        return false;
    }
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
    if (report.contains("verdict") && report["verdict"].is_string())
        row.verdict = report["verdict"].get<std::string>();
    if (report.contains("checker"))
        row.checker = report["checker"].dump();
    if (report.contains("seed"))
        row.seed = report["seed"].dump();
    if (report.contains("walks"))
        row.walks = report["walks"].dump();
    row.report_json = path;
    return true;
}

std::vector<std::string> scenario_columns(const std::vector<class_row>& rows)
{
    std::vector<std::string> columns;
    for (const class_row& row : rows) {
        // A name not seen yet goes right after this row's previous name, keeping each row's order.
        size_t at = 0;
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

bool write_index_html(const std::string& path, const std::vector<class_row>& rows,
                      const std::vector<std::string>& columns, std::string* error)
{
    int matching = 0, differing = 0, not_run = 0;
    for (const class_row& row : rows)
        (row.verdict == "matches" ? matching : row.verdict == "not_run" ? not_run : differing)++;
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Fraktale check of a class</title>\n<style>\n"
            "body { font-family: sans-serif; margin: 1.5em; color: #222; }\n"
            "table { border-collapse: collapse; font-size: 0.9em; }\n"
            "th, td { border: 1px solid #bbb; padding: 0.25em 0.5em; text-align: left; }\n"
            "thead th { background: #eee; position: sticky; top: 0; }\n"
            "th.scenario { writing-mode: vertical-rl; transform: rotate(180deg); "
            "white-space: nowrap; font-weight: normal; }\n"
            "td.matches { background: #d9f2d9; }\n"
            "td.differs { background: #f8d0d0; font-weight: bold; }\n"
            "td.not-run { background: #e0e0e0; }\n"
            "td.other { background: #fbeec1; }\n"
            "td.note { font-style: italic; max-width: 24em; }\n"
            "a.md { font-size: 0.8em; font-weight: normal; }\n"
            "</style>\n</head>\n<body>\n<h1>Fraktale check of a class</h1>\n";
    html << "<p>" << rows.size() << (rows.size() == 1 ? " program" : " programs") << ": "
         << matching << " match, " << differing << " differ, " << not_run
         << " could not be run. Each program's name links to its report (report.html; report.md beside it); a cell's tooltip gives "
            "the checker's message.</p>\n";
    html << "<table>\n<thead><tr><th>Program</th><th>Verdict</th><th>Note</th>";
    for (const std::string& c : columns)
        html << "<th class=\"scenario\">" << html_escaped(c) << "</th>";
    html << "</tr></thead>\n<tbody>\n";
    for (const class_row& row : rows) {
        const std::string folder = address_segment(row.name);
        html << "<tr><th title=\"" << html_escaped(row.program) << "\">";
        if (!row.report_json.empty())
            html << "<a href=\"" << folder << "/report.html\">" << html_escaped(row.name)
                 << "</a> <a class=\"md\" href=\"" << folder << "/report.md\">(report.md)</a>";
        else
            html << html_escaped(row.name);
        html << "</th><td class=\"" << verdict_class(row.verdict) << "\">"
             << html_escaped(verdict_words(row.verdict)) << "</td>";
        // Why a program could not be run, beside its verdict as in summary.csv.
        html << "<td class=\"note\">" << html_escaped(row.note) << "</td>";
        for (const std::string& c : columns) {
            const class_result* r = result_of(row, c);
            if (!r) {
                html << "<td></td>";
                continue;
            }
            html << "<td class=\"" << verdict_class(r->verdict) << "\" title=\""
                 << html_escaped(r->message) << "\">" << html_escaped(verdict_words(r->verdict))
                 << "</td>";
        }
        html << "</tr>\n";
    }
    html << "</tbody>\n</table>\n</body>\n</html>\n";
    return write_file(path, html.str(), error);
}

bool write_summary_csv(const std::string& path, const std::vector<class_row>& rows,
                       const std::vector<std::string>& columns, std::string* error)
{
    std::ostringstream csv;
    csv << "name,program,verdict,note";
    for (const std::string& c : columns)
        csv << "," << csv_field(c);
    csv << "\r\n";
    for (const class_row& row : rows) {
        csv << csv_field(row.name) << "," << csv_field(row.program) << "," << csv_field(row.verdict)
            << "," << csv_field(row.note);
        for (const std::string& c : columns) {
            const class_result* r = result_of(row, c);
            csv << "," << (r ? csv_field(r->verdict) : "");
        }
        csv << "\r\n";
    }
    return write_file(path, csv.str(), error);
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
        p["exit_code"] = row.exit_code >= 0 ? ordered_json(row.exit_code) : ordered_json(nullptr);
        p["message"] = row.note.empty() ? ordered_json(nullptr) : ordered_json(row.note);
        p["report"] = row.report_json.empty() ? ordered_json(nullptr) : ordered_json(row.report_json);
        ordered_json verdicts = ordered_json::object();
        for (const class_result& r : row.results)
            verdicts[r.name] = r.verdict;
        p["verdicts"] = verdicts;
        summary["programs"].push_back(p);
    }
    // Invalid UTF-8 in a file name is replaced rather than ending the run.
    return write_file(path, summary.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n",
                      error);
}
