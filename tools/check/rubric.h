// Marks by behaviour: a rubric, read from a JSON file a teacher can change, lists the behaviours
// the exercise asks for, each with a weight and the checks that show it. A behaviour earns its
// weight when none of its checks differs, did not finish or could not be run; a differing check
// is charged to one behaviour only (colour_fault.h tells a wrong colour scheme from the rest),
// so that one mistake costs once, however many checks it shows in.
#pragma once

#include <string>
#include <vector>

#include "report_data.h"
#include "report_records.h"

struct rubric_check {
    std::string check;  // a check's name, or a prefix and '*': "seq_*", "walk_*"
    // When not empty, a differing check is charged here only if its message holds this text
    // ("a right click": the step that differed). A check that did not finish or could not be
    // run costs the behaviour too where its message holds it, or where only such entries
    // show the behaviour.
    std::string when;
};

struct behaviour {
    std::string id, title;
    double weight = 0;
    int colour_scheme = 0;  // 1 to 4: the scheme this behaviour is; its wrong colours come here
    // The causes a differing picture shows that are this behaviour's (rubric_causes): a picture
    // mirrored or shifted after a click ("click_mapping"), the drawing kept at an earlier size
    // ("resize"), the bands wrong in every scheme ("iteration"). A behaviour with causes may list
    // no checks: it is scored when the run's pictures could show a cause of it (for the resize,
    // pictures of two client sizes).
    std::vector<std::string> causes;
    std::vector<rubric_check> checks;
};

// The causes a rubric's behaviours may name.
extern const char* const rubric_causes[3];

struct rubric {
    std::string file;
    std::vector<behaviour> behaviours;
};

// The rubric in text (a file's contents, named file in the errors). False, with *error, for text
// that is no rubric or names a check not in known.
bool parse_rubric(const std::string& text, const std::string& file,
                  const std::vector<std::string>& known, rubric* out, std::string* error);

// The same from a file.
bool load_rubric(const std::string& path, const std::vector<std::string>& known, rubric* out,
                 std::string* error);

// The installed rubric: rubric.json in lib/fraktale-check beside the bin/ of the command, or
// beside the command itself (the build's tools/check). Empty when there is none.
std::string default_rubric_path();

// The rubric's marks of the checks run (in the order run). A check the rubric names but the run
// did not make (--only, fewer walks) is left out; a behaviour none of whose checks ran is not
// scored, and its weight is not counted.
rubric_record score_by_rubric(const rubric& r, const std::vector<scenario_record>& checks);

// The checker's rubric: the one at path, or the installed one when path is empty, its check
// names those of the checker's scenarios, sequences and any number of walks (rubric_checks.cpp).
bool load_checker_rubric(const std::string& path, rubric* out, std::string* error);
