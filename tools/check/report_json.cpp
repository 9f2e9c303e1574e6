/*
 * Maps a run onto a JSON tree and writes it as indented text. report_json sets the run's own
 * fields, then appends check_json's object for each record in the order run, and rubric_json's
 * object last. The ordered_json type keeps keys as inserted, so the order of the assignments is
 * the order in the file.
 */
#include "report_json.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

json check_json(const check_record& r)
{
    json c;
    c["name"] = r.name;
    c["description"] = r.description;
    c["steps"] = r.steps;
    c["verdict"] = r.verdict;
    // Three values, taken from passed and not from the verdict's word: unknown becomes null, so a
    // reader can tell a check without a result from a failed one. Each branch is wrapped in json
    // to give the conditional one type.
    c["passed"] = r.passed == check_record::pass::yes  ? json(true)
                  : r.passed == check_record::pass::no ? json(false)
                                                       : json(nullptr);
    c["message"] = r.message;
    c["cause"] = r.has_cause ? json{{"rationale", r.rationale}, {"help", r.help}} : json(nullptr);
    // Set first, so that a check without pictures gives {} and the key is an object either way.
    c["pictures"] = json::object();
    if (!r.pictures.expected.empty())
        c["pictures"] = {{"expected", r.pictures.expected},
                         {"program", r.pictures.program},
                         {"difference", r.pictures.difference}};
    c["time_ms"] = r.time_ms;
    return c;
}

json rubric_json(const rubric_record& r)
{
    json j;
    j["file"] = r.file;
    j["points"] = r.points;
    j["out_of"] = r.out_of;
    // An explicit array: left unset, a rubric without behaviours would come out as null and not
    // []. The same holds for checks and results.
    j["behaviours"] = json::array();
    for (const behaviour_record& b : r.behaviours) {
        json checks = json::array();
        for (const rubric_line& l : b.checks)
            checks.push_back({{"name", l.check}, {"verdict", l.verdict}, {"charge", l.charge},
                              {"note", l.note}});
        j["behaviours"].push_back({{"id", b.id},
                                   {"title", b.title},
                                   {"weight", b.weight},
                                   {"points", b.points},
                                   {"scored", b.scored},
                                   {"checks", checks}});
    }
    j["unlisted"] = r.unlisted;
    return j;
}

}  // namespace

std::string report_json(const run_report& run)
{
    json j;
    j["schema"] = "fraktale-check-report/1";
    j["checker"] = {{"name", "fraktale-check"}, {"version", run.checker_version}};
    j["program"] = run.program;
    j["name"] = run.name;
    j["seed"] = run.seed;
    j["walks"] = run.walks;
    j["exit_code"] = run.exit_code;
    j["verdict"] = run.verdict;
    j["duration_ms"] = run.duration_ms;
    j["results"] = json::array();
    for (const check_record& r : run.records)
        j["results"].push_back(check_json(r));
    j["rubric"] = rubric_json(run.rubric);
    // A program's text may hold bytes that are no UTF-8; JSON must be.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool write_report_json(const std::string& path, const run_report& run)
{
    std::ofstream out(path, std::ios::binary);
    out << report_json(run);
    // Closing flushes, so a write that fails late still shows in the test below.
    out.close();
    if (!out) {
        std::cerr << "fraktale_check: cannot write " << path << "\n";
        return false;
    }
    return true;
}
