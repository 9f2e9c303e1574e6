/*
 * Builds the summary tables from the rows of a class run and hands the finished text to
 * write_summary_file. One builder, table, makes both, so they differ only in separator, decimal
 * mark and the byte order mark put in front. Names, verdicts and messages go through field, which
 * quotes for the separator in use; scores go through number and are written bare.
 */
#include "class_csv.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "class_index.h"
#include "class_score.h"

namespace {

// A field with the separator, a quote or a line break is quoted, its quotes doubled. A text a
// spreadsheet could take for a formula (=, +, -, @ first: a file name or a message can be one)
// gets an apostrophe in front: LibreOffice evaluates "=..." even when quoted.
std::string field(const std::string& text, char separator)
{
    std::string value = text;
    if (!value.empty() && std::string("=+-@").find(value[0]) != std::string::npos)
        value = "'" + value;
    // The separator in use decides: a,b is quoted in the comma file and stays bare in the
    // semicolon file.
    if (value.find_first_of(std::string("\"\r\n") + separator) == std::string::npos)
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// The result is written unquoted, so decimal must differ from the separator: 87.5 may become 87,5
// only where semicolons part the cells.
std::string number(double value, char decimal)
{
    std::string text = score_number(value);
    std::replace(text.begin(), text.end(), '.', decimal);
    return text;
}

std::string table(const std::vector<class_row>& rows, const std::vector<std::string>& columns,
                  char separator, char decimal)
{
    const std::string sep(1, separator);
    std::ostringstream csv;
    csv << "name" << sep << "program" << sep << "verdict" << sep << "score" << sep << "differing"
        << sep << "first message" << sep << "note" << sep << "identical to";
    for (const std::string& c : columns)
        csv << sep << field(c, separator);
    csv << "\r\n";
    for (const class_row& row : rows) {
        const class_score score = score_of(row);
        int differing = 0;
        std::string first;
        for (const class_result& r : row.results)
            if (r.verdict != "matches") {
                // The count is tested before it is raised, so the message comes from the first
                // result that does not match, while the later ones only add to the count.
                if (differing++ == 0)
                    first = r.name + ": " + one_line(r.message, 300);
            }
        csv << field(row.name, separator) << sep << field(row.program, separator) << sep
            << field(row.verdict, separator) << sep << (score.scored ? number(score.points, decimal) : "")
            << sep << (score.scored ? std::to_string(differing) : "") << sep << field(first, separator)
            << sep << field(one_line(row.note, 300), separator) << sep
            << field(row.identical_to, separator);
        // A check this row has no result for still gets its empty cell, or the cells after it
        // would shift under the wrong headings.
        for (const std::string& c : columns) {
            std::string verdict;
            for (const class_result& r : row.results)
                if (r.name == c)
                    verdict = r.verdict;
            csv << sep << field(verdict, separator);
        }
        csv << "\r\n";
    }
    return csv.str();
}

}  // namespace

bool write_summary_csv(const std::string& path, const std::vector<class_row>& rows,
                       const std::vector<std::string>& columns, std::string* error)
{
    return write_summary_file(path, table(rows, columns, ',', '.'), error);
}

bool write_summary_csv_semicolon(const std::string& path, const std::vector<class_row>& rows,
                                 const std::vector<std::string>& columns, std::string* error)
{
    return write_summary_file(path, "\xEF\xBB\xBF" + table(rows, columns, ';', ','), error);
}
