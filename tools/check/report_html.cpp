/*
 * Turns a finished run into one HTML page and writes it to disk. report_html counts the verdicts,
 * orders pointers to the records by rank, then streams the header with its links, a section for
 * each check and the marks table. write_check and write_marks append to the same string stream, so
 * the order of the calls is the order on the page. A check's escaped name is the id of its section
 * and the target of the links in the header and the marks table, so these places must go on
 * forming it alike.
 */
#include "report_html.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Differing checks first, as they are what a student opens the page for; then those that could
// not tell; the matching ones last.
int rank(const std::string& verdict)
{
    // The middle rank is the fallback: unfinished, not_run and a word unknown here all get 1, so
    // an unexpected verdict still comes before the matching checks.
    return verdict == "differs" ? 0 : verdict == "matches" ? 2 : 1;
}

// Only for the text a reader sees. The raw word stays in the class attributes, where the style
// sheet's selectors, .not_run for one, depend on it.
const char* verdict_shown(const std::string& verdict)
{
    if (verdict == "matches")
        return "matches";
    if (verdict == "differs")
        return "differs";
    if (verdict == "unfinished")
        return "did not finish";
    // not_run has no test of its own, so an unknown word ends up here too.
    return "could not be run";
}

// Dividing by 1000.0 and not 1000 keeps the tenths: 1960 ms gives "2.0 s", 1400 ms "1.4 s", and
// anything under 50 ms "0.0 s". Even the largest long long has 16 digits before the point here, so
// 32 bytes suffice.
std::string seconds(long long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// The pictures are shown at their own size, pixel for pixel: a scaled picture would blur the
// differing pixels a student is looking for.
const char* const style = R"(
body { font: 15px/1.45 sans-serif; margin: 16px; color: #1d1d1d; background: #fff; }
h1 { font-size: 22px; margin: 0 0 6px; }
h2 { font-size: 17px; margin: 0 0 4px; }
code { font-size: 14px; }
.run { margin: 0 0 8px; }
.verdict { display: inline-block; padding: 1px 8px; border-radius: 4px; font-weight: bold;
  color: #fff; }
.matches .verdict, .verdict.matches { background: #2e7d32; }
.differs .verdict, .verdict.differs { background: #c62828; }
.unfinished .verdict, .verdict.unfinished, .not_run .verdict, .verdict.not_run {
  background: #8d6e00; }
.overview { list-style: none; padding: 0; margin: 8px 0 16px; }
.overview li { display: inline-block; margin: 0 6px 6px 0; }
.overview a { color: inherit; text-decoration: none; }
.check { border-top: 1px solid #bbb; padding: 10px 0 14px; }
.description { margin: 2px 0; }
.steps { margin: 4px 0; padding-left: 28px; }
.steps .failed { color: #c62828; }
.message { margin: 6px 0; white-space: pre-wrap; font-family: monospace; }
.help { margin: 6px 0; font-style: italic; }
.pictures { display: flex; flex-wrap: wrap; gap: 16px; margin: 8px 0; }
figure { margin: 0; }
figure img { display: block; image-rendering: pixelated; max-width: none; border: 0; }
figcaption { font-size: 13px; color: #555; }
.time { color: #555; font-size: 13px; }
.marks { border-collapse: collapse; margin: 8px 0 16px; }
.marks th, .marks td { border: 1px solid #bbb; padding: 3px 8px; text-align: left;
  vertical-align: top; }
.marks .lost td.points { color: #c62828; font-weight: bold; }
.marks ul { margin: 0; padding-left: 18px; }
)";

// %g drops trailing zeros and keeps six significant digits: 2.0 shows as "2", 2.5 as "2.5", and a
// sum such as 0.1 + 0.2 as "0.3" without its rounding error.
std::string points(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The rubric's table: each behaviour, its points of its weight, and what each of its checks
// came to there.
void write_marks(std::ostringstream& out, const rubric_record& r)
{
    // The id is what the "by behaviour" link in the page's header jumps to.
    out << "<div id=\"marks\">\n<h2>Marks by behaviour: " << points(r.points) << " of "
        << points(r.out_of) << "</h2>\n<p class=\"description\">By the rubric <code>" << html_escaped(r.file)
        << "</code>. A differing check is charged to one behaviour only; one that the same fault "
           "explains again follows from it and costs nothing more.</p>\n";
    out << "<table class=\"marks\">\n<tr><th>Behaviour</th><th>Points</th><th>Checks</th></tr>\n";
    for (const behaviour_record& b : r.behaviours) {
        // The row is marked lost only when the behaviour was scored, so one with no checks run
        // reads "not checked" and is not shown in red as if points were taken. The "behaviour-"
        // prefix keeps these ids apart from the bare check names used as ids elsewhere on the
        // page.
        out << "<tr id=\"behaviour-" << html_escaped(b.id) << "\""
            << (b.scored && b.points < b.weight ? " class=\"lost\"" : "") << "><td>"
            << html_escaped(b.title) << "</td><td class=\"points\">"
            << (b.scored ? points(b.points) + " of " + points(b.weight) : "not checked")
            << "</td><td><ul>";
        for (const rubric_line& l : b.checks)
            out << "<li><a href=\"#" << html_escaped(l.check) << "\">" << html_escaped(l.check)
                << "</a> " << verdict_shown(l.verdict)
                << (l.note.empty() ? "" : ": " + html_escaped(l.note)) << "</li>";
        out << "</ul></td></tr>\n";
    }
    out << "</table>\n";
    if (!r.unlisted.empty()) {
        out << "<p class=\"description\">Differing, but in no behaviour (costing nothing):";
        for (const std::string& name : r.unlisted)
            out << " " << html_escaped(name);
        out << ".</p>\n";
    }
    out << "</div>\n";
}

// Writes one section, leaving out the parts the record has no data for: steps, message, help and
// pictures. The description and the time always appear.
void write_check(std::ostringstream& out, const check_record& r)
{
    // Escaped once and reused in the id, the heading and each picture's alt text.
    const std::string name = html_escaped(r.name);
    out << "<section class=\"check " << html_escaped(r.verdict) << "\" id=\"" << name
        << "\" data-verdict=\"" << html_escaped(r.verdict) << "\">\n";
    out << "<h2><span class=\"verdict\">" << verdict_shown(r.verdict) << "</span> " << name
        << "</h2>\n";
    out << "<p class=\"description\">" << html_escaped(r.description) << "</p>\n";
    if (!r.steps.empty()) {
        out << "<ol class=\"steps\">\n";
        // failed_step counts from 1 and i from 0: a failed_step of 3 marks steps[2]. Its 0 for
        // "none" equals no i + 1, so it needs no test of its own.
        for (size_t i = 0; i < r.steps.size(); ++i)
            out << (r.failed_step == (int)i + 1 ? "<li class=\"failed\">" : "<li>")
                << html_escaped(r.steps[i])
                << (r.failed_step == (int)i + 1 ? " <strong>&larr; the step that differs</strong>"
                                                : "")
                << "</li>\n";
        out << "</ol>\n";
    }
    if (!r.message.empty())
        out << "<p class=\"message\">" << html_escaped(r.message) << "</p>\n";
    // Help alone is not enough: without a cause the text is held back, so a check that passed
    // gives no advice.
    if (r.has_cause && !r.help.empty())
        out << "<p class=\"help\">" << html_escaped(r.help) << "</p>\n";
    // The expected name stands for all three, so a record must fill the three names together or
    // leave them all empty.
    if (!r.pictures.expected.empty()) {
        out << "<div class=\"pictures\">\n";
        const std::pair<const char*, const std::string*> pictures[] = {
            {"expected", &r.pictures.expected},
            {"program", &r.pictures.program},
            {"difference", &r.pictures.difference}};
        // The names go into src as they are, relative to the page, so the PNGs have to lie in the
        // page's own folder.
        for (const auto& [kind, file] : pictures)
            out << "<figure><img src=\"" << html_escaped(*file) << "\" alt=\"" << kind << ": "
                << name << "\"><figcaption>" << kind << "</figcaption></figure>\n";
        out << "</div>\n";
    }
    out << "<p class=\"time\">" << seconds(r.time_ms) << "</p>\n</section>\n";
}

}  // namespace

// One pass over the input, so the & of an entity just written is not escaped again. Escape a text
// once only, where it is written out: a second call would turn "&lt;" into "&amp;lt;", which a
// browser shows as "&lt;". Bytes outside ASCII pass through unchanged, so UTF-8 text stays whole.
std::string html_escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string report_html(const run_report& run)
{
    int matching = 0, differing = 0, unfinished = 0, not_run = 0;
    // The conditional yields one of the four counters itself, not its value, and ++ raises that
    // one. The last branch takes whatever the others leave, so the counts add up to
    // records.size().
    for (const check_record& r : run.records)
        (r.verdict == "matches"      ? matching
         : r.verdict == "differs"    ? differing
         : r.verdict == "unfinished" ? unfinished
                                     : not_run)++;
    // Pointers spare copying the records and leave run.records in the order run. They stay valid
    // because run is not changed while the page is built.
    std::vector<const check_record*> order;
    for (const check_record& r : run.records)
        order.push_back(&r);
    // Stable, so checks of equal rank keep the order run: A matches, B differs, C matches, D
    // differs becomes B, D, A, C.
    std::stable_sort(order.begin(), order.end(), [](const check_record* a, const check_record* b) {
        return rank(a->verdict) < rank(b->verdict);
    });

    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>Fraktale check: " << html_escaped(run.name) << "</title>\n<style>" << style
        << "</style>\n</head>\n<body>\n<header>\n";
    out << "<h1>Fraktale check of <code>" << html_escaped(run.name) << "</code></h1>\n";
    out << "<p class=\"run " << html_escaped(run.verdict) << "\"><span class=\"verdict\">"
        << verdict_shown(run.verdict) << "</span> " << differing << " differ, " << unfinished
        << " did not finish, " << not_run << " could not be run, " << matching << " match, of "
        << run.records.size() << " checks.</p>\n";
    out << "<p class=\"run\">Program <code>" << html_escaped(run.program) << "</code>; exit code "
        << run.exit_code << "; " << seconds(run.duration_ms) << "; random walks: " << run.walks
        << " of seed " << run.seed << "; fraktale-check " << html_escaped(run.checker_version)
        << ".</p>\n";
    // Uses the same order as the sections below, so the links run down the page.
    out << "<ul class=\"overview\">\n";
    for (const check_record* r : order)
        out << "<li class=\"" << html_escaped(r->verdict) << "\"><a href=\"#"
            << html_escaped(r->name) << "\"><span class=\"verdict\">" << html_escaped(r->name)
            << "</span></a></li>\n";
    out << "</ul>\n";
    // The marks in a line here, their table after the checks: what differs comes first.
    out << "<p class=\"run\">Marks by behaviour: " << points(run.rubric.points) << " of "
        << points(run.rubric.out_of) << " (<a href=\"#marks\">by behaviour</a>).</p>\n";
    out << "</header>\n<main>\n";
    for (const check_record* r : order)
        write_check(out, *r);
    write_marks(out, run.rubric);
    out << "</main>\n</body>\n</html>\n";
    return out.str();
}

bool write_report_html(const std::string& path, const run_report& run)
{
    std::ofstream out(path, std::ios::binary);
    out << report_html(run);
    // Closed before the test because buffered text may reach the disk only now. A failed open has
    // also left the stream in a failed state, so the one test covers opening, writing and closing.
    out.close();
    if (!out) {
        std::cerr << "fraktale_check: cannot write " << path << "\n";
        return false;
    }
    return true;
}
