// A program's score in the class's summaries: its marks by behaviour (rubric.h), as its
// report.json gives them; for a report without them (an older checker's), the count of its
// checks that matched, out of the checks run.
#pragma once

#include <string>

#include "class_summary.h"

struct class_score {
    bool scored = false;  // false for a submission that was not checked
    double points = 0;
    double out_of = 0;
};

inline class_score score_of(const class_row& row)
{
    class_score s;
    if (row.verdict == "skipped")
        return s;
    s.scored = true;
    if (row.by_rubric) {
        s.points = row.rubric_points;
        s.out_of = row.rubric_out_of;
        return s;
    }
    for (const class_result& r : row.results) {
        s.out_of += 1;
        if (r.verdict == "matches")
            s.points += 1;
    }
    return s;
}

// "3", "2.5": the points as a person writes them, without a trailing ".0".
inline std::string score_number(double value)
{
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// "3 of 5", or "" when not scored.
inline std::string score_words(const class_score& s)
{
    return s.scored ? score_number(s.points) + " of " + score_number(s.out_of) : "";
}
