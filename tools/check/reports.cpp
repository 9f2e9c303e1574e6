/*
 * Carries a finished run into its reports: PNGs and report.md in the folder, a summary on stdout,
 * then report.json and report.html. write_reports scores the run once and takes the marks for
 * every output from that one result, so the totals agree. It needs an existing folder, which
 * make_report_folder provides, naming one if the caller gave none. exit_code derives the run's
 * overall result from the same scenarios.
 */
#include "reports.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>

#include "compare.h"
#include "png_file.h"
#include "report_checks.h"
#include "report_html.h"
#include "report_json.h"
#include "class_score.h"
#include "session.h"

namespace {

// A bare | would end the cell and a newline would end the table's row, so "a|b", newline, "c"
// becomes "a\|b c" and stays in one cell.
std::string markdown_cell(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else if (c == '\n')
            out += " ";
        else
            out += c;
    }
    return out;
}

// For the verdict words the rubric's lines hold as strings; verdict_text does this for the enum.
// "matches" and "differs" already read well and pass through.
std::string verdict_words_of(const std::string& verdict)
{
    return verdict == "unfinished" ? "did not finish"
         : verdict == "not_run"    ? "could not be run"
                                   : verdict;
}

}  // namespace

// out_dir is both input and result: an empty one is replaced by a name made from the local time,
// which the caller then uses for write_reports. A folder that already exists is accepted.
bool make_report_folder(std::string& out_dir)
{
    if (out_dir.empty()) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
        out_dir = std::string("fraktale-check-") + stamp;
    }
    std::error_code made;
    // This overload reports failure through made and does not throw. Its return value is no use
    // here, as it is false for a folder that was there before; is_directory settles that case.
    std::filesystem::create_directories(out_dir, made);
    if (made || !std::filesystem::is_directory(out_dir)) {
        std::cerr << "fraktale_check: cannot make the folder " << out_dir << "\n";
        return false;
    }
    return true;
}

void write_reports(const run_record& run, const std::string& out_dir, const rubric& marks)
{
    // Scored before anything is written, as the marks go into all the reports and the hints
    // replace help texts further down.
    const rubric_record scored = score_by_rubric(marks, run.scenarios);
    int matching = 0, differing = 0, unfinished = 0, not_run = 0;
    const std::string& program_path = run.program_path;
    std::ostringstream md;
    md << "# Fraktale check of `" << program_path << "`\n\n";
    md << "Each scenario starts the program afresh on a private X server (2560 x 1600) and drives it"
          " with real input (xdotool); each picture of its client area is compared with the picture"
          " this project's renderer computes for the same state at the same client size. Colours must"
          " be exact, but where a colour is interpolated along a primitive (the coarse raster's"
          " and figure 2's triangles, figure 1's lines) and in a tilted picture they may differ by "
       << colour_tolerance << " steps of 1/255.\n\n";
    md << "Time limits: " << session::seconds(window_timeout) << " for the window to appear, "
       << session::seconds(run.limits.picture) << " for each picture (at least "
       << session::seconds(picture_timeout) << ", more for a slow program: see `speed`; a wrong"
          " picture that holds still for " << settle_time.count()
       << " ms while the program and every process of its sandbox sleep is final; one still changing at the limit did not"
          " finish), "
       << session::seconds(run.limits.scenario) << " for a scenario (at least "
       << session::seconds(scenario_limit) << "), " << session::seconds(run_limit)
       << " for the whole run.\n\n";
    if (run.wine)
        md << "Run under Wine in a fresh prefix.\n\n";
    if (!run.sandboxed)
        md << "**Run without a sandbox (`--no-sandbox`):** the program could reach everything the"
              " checker's user may, these reports included; its verdicts are not to be trusted.\n\n";
    md << "The scenarios named seq_ are sequences: one start, then each step in order, each"
          " picture compared, so that what one step leaves shows in the next; the first step that"
          " differs ends its sequence. Those named walk_ are random walks of seed " << run.seed
       << " (`--seed N` for others).\n\n";
    md << "| Scenario | Input | Verdict | Details | Pictures |\n|---|---|---|---|---|\n";
    for (const scenario_record& r : run.scenarios) {
        const outcome& o = r.result;
        const std::string& name = r.name;
        std::string pictures;
        // A difference needs both pictures. The same condition is passed to check_record_of below,
        // so the records claim pictures only where the three files were written here.
        if (!o.expected.empty() && !o.got.empty()) {
            // The files take the folder in their path, but the links take the name alone, since
            // report.md lies beside them: "out/zoom-expected.png" is linked as
            // "zoom-expected.png".
            const std::string base = out_dir + "/" + name;
            write_png(base + "-expected.png", o.expected.width, o.expected.height, to_bytes(o.expected));
            write_png(base + "-program.png", o.got.width, o.got.height, to_bytes(o.got));
            // Drawn with the outcome's own tolerance, which belongs to the step that decided the
            // verdict and need not be the default.
            const picture d = difference_picture(o.got, o.expected, o.tolerance);
            write_png(base + "-difference.png", d.width, d.height, to_bytes(d));
            pictures = "[expected](" + name + "-expected.png), [program](" + name +
                       "-program.png), [difference](" + name + "-difference.png)";
        }
        (o.result == verdict::matches      ? matching
         : o.result == verdict::differs    ? differing
         : o.result == verdict::unfinished ? unfinished
                                           : not_run)++;
        // Formatted in any case but printed only for a duration other than 0, since 0 means the
        // scenario never started.
        char time_text[32];
        std::snprintf(time_text, sizeof time_text, " (%.1f s)", r.duration_ms / 1000.0);
        md << "| " << name << " | " << markdown_cell(r.what) << " | **"
           << verdict_text(o.result) << "** | " << markdown_cell(o.detail)
           << (r.duration_ms ? time_text : "") << " | " << pictures << " |\n";
    }
    // Whole seconds, rounded down, in report.md and on stdout: 61900 ms reads 61 s. The JSON and
    // HTML reports get the milliseconds.
    const long long total_ms = run.duration_ms;
    md << "\n" << matching << " match, " << differing << " differ, " << unfinished
       << " did not finish, " << not_run << " could not be run; " << total_ms / 1000
       << " s in all.\n";
    md << "\n## Marks by behaviour\n\nBy the rubric `" << markdown_cell(scored.file)
       << "`: a behaviour earns its weight when none of its checks differs, did not finish or "
          "could not be run. A differing check is charged to one behaviour only: to the colour "
          "scheme in force when only its flat colours are wrong; to the behaviour of the cause "
          "its pictures show (a zoom mirrored or shifted after a click, a drawing kept at an "
          "earlier client size after a resize, the bands wrong in every colour scheme); else to "
          "the first behaviour that lists it. A check the same fault explains again follows "
          "from it and costs nothing more.\n\n";
    md << "| Behaviour | Points | Checks |\n|---|---|---|\n";
    // A behaviour's checks are joined into one cell, such as "a matches; b differs: note". The
    // joined text is escaped once, when the row is written, so the notes must go in unescaped
    // here.
    for (const behaviour_record& b : scored.behaviours) {
        std::string lines;
        for (const rubric_line& l : b.checks)
            lines += (lines.empty() ? "" : "; ") + l.check + " " +
                     verdict_words_of(l.verdict) + (l.note.empty() ? "" : ": " + l.note);
        md << "| " << markdown_cell(b.title) << " (`" << b.id << "`) | "
           << (b.scored ? score_number(b.points) + " of " + score_number(b.weight) : "not checked")
           << " | " << markdown_cell(lines) << " |\n";
    }
    md << "\nTotal: " << score_number(scored.points) << " of " << score_number(scored.out_of)
       << " points.\n";
    if (!scored.unlisted.empty()) {
        md << "\nDiffering, but in no behaviour of the rubric (costing nothing):";
        for (const std::string& name : scored.unlisted)
            md << " " << name;
        md << ".\n";
    }
    // The temporary stream is closed at the end of this statement, so the text has left its buffer
    // before the summary below names the file.
    std::ofstream(out_dir + "/report.md") << md.str();

    std::printf("\n%-24s %-17s %s\n", "scenario", "verdict", "details");
    for (const scenario_record& r : run.scenarios) {
        std::string detail = r.result.detail;
        // Keeps the table readable on a terminal: a detail of up to 150 bytes stays whole, a
        // longer one becomes its first 147 and three dots, 150 again. report.md has the full text.
        if (detail.size() > 150)
            detail = detail.substr(0, 147) + "...";
        std::printf("%-24s %-17s %s\n", r.name.c_str(), verdict_text(r.result.result),
                    detail.c_str());
    }
    std::printf("\n%d match, %d differ, %d did not finish, %d could not be run; %lld s; report: "
                "%s/report.md\n",
                matching, differing, unfinished, not_run, total_ms / 1000, out_dir.c_str());
    std::printf("marks by behaviour: %s of %s (rubric %s)\n", score_number(scored.points).c_str(),
                score_number(scored.out_of).c_str(), scored.file.c_str());
    // Behaviours that were not scored are passed over, as their missing points mean "not checked"
    // and not a loss.
    for (const behaviour_record& b : scored.behaviours)
        if (b.scored && b.points < b.weight)
            std::printf("  lost %s of %s: %s\n", score_number(b.weight - b.points).c_str(),
                        b.id.c_str(), b.title.c_str());
    // Names the checks behind the losses. A line that only follows from another fault, or is
    // charged elsewhere, is left out, so a fault is not listed again where it cost nothing.
    for (const behaviour_record& b : scored.behaviours)
        for (const rubric_line& l : b.checks)
            if (l.charge == "costs" && l.verdict == "differs")
                std::printf("  %s, %s: %s\n", b.id.c_str(), l.check.c_str(), l.note.c_str());
    // The same results for a grading system and for a browser.
    run_report report = run_report_of(program_path, run.seed, run.walks, exit_code(run), total_ms);
    // The enum becomes the plain words the writers compare against and use as class names, so
    // "not_run" here and not verdict_text's "could not be run". The records keep the order run.
    for (const scenario_record& r : run.scenarios) {
        const outcome& o = r.result;
        const verdict v = o.result;
        report.records.push_back(check_record_of(
            r.name, r.what,
            v == verdict::matches ? "matches" : v == verdict::differs ? "differs"
            : v == verdict::unfinished ? "unfinished" : "not_run",
            o.detail, !o.expected.empty() && !o.got.empty(), r.duration_ms, run.seed, run.walks));
    }
    // A cause the pictures show is the help of its check, in place of the check's own: a palette
    // fault under escape_key is no fault of the key handler.
    for (check_record& record : report.records)
        for (const auto& [name, hint] : scored.hints)
            if (record.name == name && record.has_cause)
                record.help = "The pictures say: " + hint + ".";
    // Set after the hints have been put into the records and before the two writers, which read
    // the finished report and add nothing to it.
    report.rubric = scored;
    write_report_json(out_dir + "/report.json", report);
    write_report_html(out_dir + "/report.html", report);
}

// 0 when all match, 2 when none could be run, 1 for everything between. With ten scenarios, nine
// matching and one not run give 1, as does a single unfinished one.
int exit_code(const run_record& run)
{
    int matching = 0, not_run = 0;
    for (const scenario_record& r : run.scenarios) {
        // A comparison adds 1 when true and 0 when false.
        matching += r.result.result == verdict::matches;
        not_run += r.result.result == verdict::not_run;
    }
    // Tested first because of an empty run: both counts then equal the size, 0, and it must give
    // 2, not the 0 of a full match.
    if (not_run == (int)run.scenarios.size())
        return 2;
    return matching == (int)run.scenarios.size() ? 0 : 1;
}
