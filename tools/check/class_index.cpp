/*
 * Turns the finished rows of a class run into two static HTML pages that differ only in row order
 * and in the sentence linking each to the other. write_class_pages calls page once per order; page
 * counts the verdicts, sorts pointers to the rows, then writes the student table and the grid of
 * checks from that one order. Text taken from rows and columns passes through html_escaped, or
 * address_segment inside a link, while verdicts become CSS classes and signs from fixed sets.
 * Nothing here changes the rows, and no state is kept between calls.
 */
#include "class_index.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "class_score.h"
#include "report_html.h"

namespace {

// A name as one segment of a relative address, '#', '?', '%' and spaces percent-encoded.
std::string address_segment(const std::string& text)
{
    std::string out;
    // The unsigned type matters: a negative char would be widened by %02X to eight digits instead
    // of two. The UTF-8 bytes of "ü" become "%C3%BC", and a slash is encoded too, so the result
    // stays a single segment.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else {
            // Room for the percent sign, two hex digits and the terminating NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Known words only reach the markup as a class name.
const char* verdict_class(const std::string& verdict)
{
    if (verdict == "matches" || verdict == "differs" || verdict == "skipped" ||
        verdict == "unfinished")
        return verdict == "matches" ? "matches" : verdict == "differs" ? "differs"
                                   : verdict == "skipped" ? "skipped" : "unfinished";
    // The class name has a hyphen where the verdict has an underscore; the selector td.not-run in
    // the style relies on that spelling.
    if (verdict == "not_run")
        return "not-run";
    // An empty or unknown verdict lands here and shares the colour of "unfinished".
    return "other";
}

// The grid's cell: a sign a narrow column holds, its word in the legend and the tooltip.
const char* verdict_sign(const std::string& verdict)
{
    if (verdict == "matches")
        return "\u2713";
    if (verdict == "differs")
        return "\u2717";
    if (verdict == "unfinished")
        return "\u2026";
    if (verdict == "not_run")
        return "\u2013";
    return "?";
}

// The order a teacher looks a name up in: case and the German letters folded, so that
// "Müller" sorts with "Muller", not after "Zander".
std::string sort_key(const std::string& name)
{
    // Each letter is matched by its whole byte sequence. A letter that is not listed is copied
    // byte by byte, so its bytes sort after the ASCII letters.
    static const std::pair<const char*, const char*> folded[] = {
        {"\u00e4", "a"}, {"\u00f6", "o"}, {"\u00fc", "u"}, {"\u00c4", "a"}, {"\u00d6", "o"},
        {"\u00dc", "u"}, {"\u00df", "ss"}, {"\u00e9", "e"}, {"\u00e8", "e"}, {"\u00e1", "a"}};
    std::string key;
    for (size_t i = 0; i < name.size();) {
        bool done = false;
        for (const auto& [from, to] : folded) {
            const size_t n = std::char_traits<char>::length(from);
            // Near the end of the name, compare sees fewer than n bytes and reports a difference,
            // so a cut-off letter cannot match or read past the end.
            if (name.compare(i, n, from) == 0) {
                key += to, i += n, done = true;
                break;
            }
        }
        // tolower needs a value in the unsigned char range; a plain negative char would be
        // undefined behaviour.
        if (!done)
            key += (char)std::tolower((unsigned char)name[i++]);
    }
    // The original name breaks ties between equal folded keys: "Muller" and "Müller" both fold to
    // "muller", then the raw bytes put "Muller" first. The NUL sorts below other bytes, so "Ana"
    // comes before "Anabel".
    return key + '\0' + name;
}

// The td selectors must keep the names verdict_class returns. With the fixed table layout, the
// first three columns keep their widths and the "what" column, which has none, takes the rest.
const char* style =
    "body { font-family: sans-serif; margin: 1em; color: #222; }\n"
    "h1 { font-size: 1.4em; margin: 0 0 0.3em; }\n"
    "p.counts, p.order { margin: 0.3em 0; }\n"
    "table { border-collapse: collapse; font-size: 0.9em; }\n"
    "th, td { border: 1px solid #bbb; padding: 0.25em 0.45em; text-align: left; vertical-align: top; "
    "overflow-wrap: anywhere; }\n"
    "table.students { width: 100%; table-layout: fixed; }\n"
    "col.name { width: 22%; } col.verdict { width: 9em; } col.score { width: 6em; }\n"
    "thead th { background: #eee; }\n"
    "td.matches { background: #d9f2d9; } td.differs { background: #f8d0d0; font-weight: bold; }\n"
    "td.not-run, td.skipped { background: #e0e0e0; } td.unfinished, td.other { background: #fbeec1; }\n"
    "td.what ul { margin: 0; padding-left: 1.2em; } td.what li { margin: 0.1em 0; }\n"
    "span.check { font-family: monospace; font-weight: bold; }\n"
    "span.same { display: block; font-size: 0.85em; color: #555; }\n"
    "details { margin-top: 1.2em; } summary { cursor: pointer; font-weight: bold; }\n"
    "div.grid { overflow-x: auto; max-width: 100%; }\n"
    "table.grid td { text-align: center; padding: 0.1em 0.2em; }\n"
    "table.grid th.check { writing-mode: vertical-rl; transform: rotate(180deg); white-space: nowrap; "
    "font-weight: normal; font-size: 0.85em; }\n"
    "table.grid th.name { max-width: 16em; }\n";

void page(std::ostringstream& html, const std::vector<class_row>& rows,
          const std::vector<std::string>& columns, bool by_score)
{
    int matching = 0, differing = 0, not_run = 0, skipped = 0, identical = 0;
    for (const class_row& row : rows) {
        // Each row falls into exactly one of four counts, so they add up to the number of rows.
        // "unfinished" and unknown verdicts count as differing. Identical copies are counted again
        // separately, on top of their verdict.
        if (row.verdict == "skipped")
            ++skipped;
        else
            (row.verdict == "matches" ? matching : row.verdict == "not_run" ? not_run : differing)++;
        identical += row.identical_to.empty() ? 0 : 1;
    }
    // Pointers spare copying rows with all their results; they stay valid because rows is not
    // modified while the page is built.
    std::vector<const class_row*> order;
    for (const class_row& row : rows)
        order.push_back(&row);
    std::stable_sort(order.begin(), order.end(), [&](const class_row* a, const class_row* b) {
        if (by_score) {
            // Lowest first: who needs a look comes first; the unchecked at the end.
            const class_score sa = score_of(*a), sb = score_of(*b);
            // A row without a score goes after those that have one, whatever its points say. Equal
            // scores, and two rows without one, fall through to the name.
            if (sa.scored != sb.scored)
                return sa.scored;
            if (sa.points != sb.points)
                return sa.points < sb.points;
        }
        return sort_key(a->name) < sort_key(b->name);
    });

    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Fraktale check of a class</title>\n<style>\n"
         << style << "</style>\n</head>\n<body>\n<h1>Fraktale check of a class</h1>\n";
    html << "<p class=\"counts\">" << rows.size() << (rows.size() == 1 ? " submission" : " submissions")
         << ": " << matching << " match, " << differing << " differ, " << not_run
         << " could not be run, " << skipped << " skipped (no program to check)";
    if (identical > 0)
        html << "; " << identical << " identical to another, checked once";
    html << ".</p>\n<p class=\"order\">" << (by_score ? "Sorted by score, lowest first. "
                                                           "<a href=\"index.html\">Sort by name</a>"
                                                         : "Sorted by name. <a href=\"index-by-score.html\">"
                                                           "Sort by score</a>")
         << ". Each name links to the program's report.</p>\n";
    html << "<table class=\"students\" id=\"students\">\n<colgroup><col class=\"name\"><col "
            "class=\"verdict\"><col class=\"score\"><col class=\"what\"></colgroup>\n"
            "<thead><tr><th>Student</th><th>Verdict</th><th>Score</th><th>What differs</th></tr>"
            "</thead>\n<tbody>\n";
    for (const class_row* row : order) {
        // An identical copy links to the report of the program checked for it.
        const std::string folder = address_segment(row->identical_to.empty() ? row->name : row->identical_to);
        html << "<tr><td class=\"name\" title=\"" << html_escaped(row->program) << "\">";
        // Without a report_json the name is plain text, so no link is offered.
        if (!row->report_json.empty())
            html << "<a href=\"" << folder << "/report.html\">" << html_escaped(row->name) << "</a>";
        else
            html << html_escaped(row->name);
        if (!row->identical_to.empty())
            html << "<span class=\"same\">identical to: " << html_escaped(row->identical_to) << "</span>";
        html << "</td><td class=\"verdict " << verdict_class(row->verdict) << "\">"
             << html_escaped(verdict_words(row->verdict)) << "</td><td class=\"score\">"
             << html_escaped(score_words(score_of(*row))) << "</td><td class=\"what\">";
        std::vector<const class_result*> differing_checks;
        for (const class_result& r : row->results)
            if (r.verdict != "matches")
                differing_checks.push_back(&r);
        // For a program that was not run or was skipped, the note gives the reason, even if some
        // results exist. A row with no differing check also shows its note, which may be empty.
        if (row->verdict == "not_run" || row->verdict == "skipped" || differing_checks.empty()) {
            html << html_escaped(one_line(row->note, 240));
        } else {
            html << "<ul>";
            // The message is shortened before it is escaped; the other way round, the cut could
            // fall inside an escape and leave broken markup.
            for (const class_result* r : differing_checks)
                html << "<li><span class=\"check\">" << html_escaped(r->name) << "</span> ("
                     << html_escaped(verdict_words(r->verdict)) << "): "
                     << html_escaped(one_line(r->message, 240)) << "</li>";
            html << "</ul>";
        }
        html << "</td></tr>\n";
    }
    html << "</tbody>\n</table>\n";

    html << "<details>\n<summary>Every check of every program (" << columns.size()
         << " checks): \u2713 matches, \u2717 differs, \u2026 did not finish, \u2013 could not "
            "be run; a cell's tooltip gives the message</summary>\n<div class=\"grid\">\n"
            "<table class=\"grid\" id=\"grid\">\n<thead><tr><th class=\"name\">Student</th>";
    for (const std::string& c : columns)
        html << "<th class=\"check\">" << html_escaped(c) << "</th>";
    html << "</tr></thead>\n<tbody>\n";
    for (const class_row* row : order) {
        if (row->verdict == "skipped")
            continue;
        html << "<tr><th class=\"name\">" << html_escaped(row->name) << "</th>";
        for (const std::string& c : columns) {
            // Results are looked up by name, since a row may lack some checks or hold them in
            // another order. Should a name occur twice, the last result is shown.
            const class_result* found = nullptr;
            for (const class_result& r : row->results)
                if (r.name == c)
                    found = &r;
            // The empty cell keeps the later checks under their own headings.
            if (!found) {
                html << "<td></td>";
                continue;
            }
            html << "<td class=\"" << verdict_class(found->verdict) << "\" title=\""
                 << html_escaped(verdict_words(found->verdict) +
                                 (found->message.empty() ? "" : ": " + one_line(found->message, 400)))
                 << "\">" << verdict_sign(found->verdict) << "</td>";
        }
        html << "</tr>\n";
    }
    html << "</tbody>\n</table>\n</div>\n</details>\n</body>\n</html>\n";
}

}  // namespace

std::string one_line(const std::string& message, size_t max)
{
    // Without a line break find_first_of gives npos, and substr then takes the whole message.
    std::string line = message.substr(0, message.find_first_of("\r\n"));
    if (line.size() <= max)
        return line;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where one
    // begins. For "aüb" with max 2, byte 2 is the second half of "ü"; cut drops to 1 and "a…"
    // results. Reading line[cut] is in range because the line is longer than max.
    size_t cut = max;
    while (cut > 0 && ((unsigned char)line[cut] & 0xC0) == 0x80)
        --cut;
    return line.substr(0, cut) + "\u2026";
}

bool write_class_pages(const std::string& out_dir, const std::vector<class_row>& rows,
                       const std::vector<std::string>& columns, std::string* error)
{
    for (const bool by_score : {false, true}) {
        std::ostringstream html;
        page(html, rows, columns, by_score);
        // These names must agree with the links in page and with the names class_run reserves, so
        // that no report folder takes them. The page by name is written first and remains if the
        // second one fails.
        if (!write_summary_file(out_dir + (by_score ? "/index-by-score.html" : "/index.html"), html.str(), error))
            return false;
    }
    return true;
}
