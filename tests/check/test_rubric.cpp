// The rubric: a file a teacher writes, found wanting before anything runs; and the marks of a
// run, where one fault costs one behaviour however many checks show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rubric.h"

namespace {

// Tries the rubric's parser on whole texts and files, and its scorer on runs built here record by
// record. The tables turn into rubric texts or scenario records; the texts are parsed against the
// known check names, and the marks that come back are flattened into a list of lost behaviours and
// "behaviour:check:charge" strings to compare. Small painted pictures let the scorer tell a
// recolouring from a moved, mirrored or undersized drawing. Tests share constants only, but
// several read behaviours by index, so the order inside the two rubric texts matters.
const std::vector<std::string> known = {"key_3",  "clicks", "menu_fraktale_1", "menu_fraktale_2",
                                        "up_down", "menu_bar", "seq_a",          "seq_b"};

// Six behaviours over those checks, total weight 10.
const char* const small_rubric = R"({
  "schema": "fraktale-rubric/1",
  "behaviours": [
    {"id": "default_picture", "title": "The default picture", "weight": 2,
     "checks": ["key_3", {"check": "clicks", "when": "after '3'"}]},
    {"id": "scheme_1", "title": "Colour scheme 1", "weight": 1, "colour_scheme": 1,
     "checks": ["menu_fraktale_1"]},
    {"id": "zoom_in", "title": "Zoom in", "weight": 2, "checks": ["clicks"]},
    {"id": "zoom_out", "title": "Zoom out", "weight": 1,
     "checks": [{"check": "clicks", "when": "a right click"}]},
    {"id": "tilt", "title": "The tilt", "weight": 2, "checks": ["up_down"]},
    {"id": "carries", "title": "What carries", "weight": 2, "checks": ["seq_*"]}
  ]
})";

// One text to parse and the outcome it must have. The error is searched for as a substring, so a
// row pins the telling words and leaves the rest of the message free.
struct load_case {
    const char* what;
    std::string text;
    std::string error;  // a part of the error; empty: it loads
};

// Sets the given text between the brackets of an otherwise valid rubric, so that a row's own fault
// is the one found. The text goes in as it is: two objects with a comma between them make two
// behaviours, which the rows about duplicates need.
std::string with_behaviour(const std::string& behaviour)
{
    return R"({"schema": "fraktale-rubric/1", "behaviours": [)" + behaviour + "]}";
}

// Rows that must load stand beside rows that must fail, so a parser that refuses too much is
// caught as well: "seq_*" loads because known has seq_a and seq_b, while "walk_*" fits no name.
TEST(rubric, a_bad_file_is_found_wanting)
{
    const load_case cases[] = {
        {"the small rubric", small_rubric, ""},
        {"no JSON", "{\"schema\": ", "not JSON"},
        {"a list, no object", "[]", "not a JSON object"},
        {"another schema", R"({"schema": "fraktale-rubric/2", "behaviours": []})", "\"schema\""},
        {"no behaviours", R"({"schema": "fraktale-rubric/1", "behaviours": []})", "\"behaviours\""},
        {"a key misspelt", with_behaviour(R"({"id": "a", "title": "A", "wieght": 1, "checks": ["key_3"]})"),
         "unknown key \"wieght\""},
        {"no weight", with_behaviour(R"({"id": "a", "title": "A", "checks": ["key_3"]})"), "\"weight\""},
        {"a weight below 0", with_behaviour(R"({"id": "a", "title": "A", "weight": -1, "checks": ["key_3"]})"),
         "\"weight\""},
        {"a check that does not exist",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "checks": ["clikcs"]})"),
         "behaviour 1 (a): no check is named \"clikcs\""},
        {"a pattern that names no check",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "checks": ["walk_*"]})"),
         "no check is named \"walk_*\""},
        {"a pattern that names checks",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "checks": ["seq_*"]})"), ""},
        {"no checks", with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "checks": []})"),
         "\"checks\""},
        {"an empty when",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "checks": [{"check": "clicks", "when": ""}]})"),
         "a check is a name"},
        {"an id twice",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "checks": ["key_3"]},
                           {"id": "a", "title": "B", "weight": 1, "checks": ["clicks"]})"),
         "behaviour 2 (a): another behaviour has this id"},
        {"an id with capitals", with_behaviour(R"({"id": "A", "title": "A", "weight": 1, "checks": ["key_3"]})"),
         "\"id\""},
        {"colour scheme 5",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "colour_scheme": 5, "checks": ["key_3"]})"),
         "\"colour_scheme\""},
        {"a cause of its own, no checks",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "causes": ["resize"], "checks": []})"), ""},
        {"no checks and no cause",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "causes": [], "checks": []})"),
         "\"causes\""},
        {"a cause the checker does not know",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "causes": ["tilt"], "checks": ["key_3"]})"),
         "a cause is one of click_mapping, resize and iteration"},
        {"one cause twice in a behaviour",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "causes": ["resize", "resize"], "checks": []})"),
         "behaviour 1 (a): the cause resize twice"},
        {"one cause twice",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "causes": ["iteration"], "checks": ["key_3"]},
                           {"id": "b", "title": "B", "weight": 1, "causes": ["iteration"], "checks": ["clicks"]})"),
         "behaviour 2 (b): a has the cause iteration already"},
        {"one colour scheme twice",
         with_behaviour(R"({"id": "a", "title": "A", "weight": 1, "colour_scheme": 2, "checks": ["key_3"]},
                           {"id": "b", "title": "B", "weight": 1, "colour_scheme": 2, "checks": ["clicks"]})"),
         "a is colour scheme 2 already"},
    };
    for (const load_case& c : cases) {
        // A fresh rubric and error for each row, so nothing left by the row before can make this
        // one pass.
        rubric r;
        std::string error;
        // "r.json" is no file on disk: the text is handed over directly, and the name serves for
        // the messages.
        const bool loaded = parse_rubric(c.text, "r.json", known, &r, &error);
        // The branch is needed because find("") succeeds at 0 in whatever string it searches; an
        // empty expected error would otherwise prove nothing.
        if (c.error.empty()) {
            EXPECT_TRUE(loaded) << c.what << ": " << error;
        } else {
            EXPECT_FALSE(loaded) << c.what;
            // Whatever the fault, the message has to name the file it was found in.
            EXPECT_NE(error.find("r.json"), std::string::npos) << c.what << ": " << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(rubric, a_file_that_cannot_be_read_is_named)
{
    rubric r;
    std::string error;
    EXPECT_FALSE(load_rubric("/nonexistent/rubric.json", known, &r, &error));
    // Compared whole, unlike the parser's errors above: the path, then the reason.
    EXPECT_EQ(error, "/nonexistent/rubric.json: cannot be read");
    const std::string path = testing::TempDir() + "rubric.json";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before load_rubric opens it.
    std::ofstream(path) << small_rubric;
    EXPECT_TRUE(load_rubric(path, known, &r, &error)) << error;
    EXPECT_EQ(r.behaviours.size(), 6u);
    // Index 3 is zoom_out, whose one check is written as an object; its "when" must survive the
    // way through the file.
    EXPECT_EQ(r.behaviours[3].checks[0].when, "a right click");
    std::remove(path.c_str());
}

// Four vertical bands of flat colour, as colour scheme 1 would paint them, and the same with
// one band in another colour, or moved by a column (the geometry wrong).
picture bands(int moved = 0, bool recoloured = false)
{
    // The four colours are distinct, so a band can be told by its colour alone.
    const rgb8 colours[4] = {{200, 0, 0}, {0, 180, 0}, {0, 0, 220}, {90, 90, 90}};
    picture p;
    p.width = 8;
    p.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            // Two columns to a band: x = 0 to 7 gives bands 0,0,1,1,2,2,3,3. Moved by 1 it gives
            // 0,0,0,1,1,2,2,3, which differs in columns 2, 4 and 6. The clamp keeps the index
            // within the four colours for other shifts too.
            rgb8 c = colours[std::min(3, std::max(0, (x - moved) / 2))];
            // Only the second band changes, columns 2 and 3 in both rows, 4 pixels in all. The new
            // colour is none of the other three, so the bands keep their shape and each expected
            // colour still has exactly one shown colour.
            if (recoloured && c == colours[1])
                c = {0, 100, 0};
            // Pixels go in row by row, left to right, as width and height describe them.
            p.pixels.push_back(c);
        }
    return p;
}

// Builds the record one check leaves after a run. Pictures are set only if got is given, and the
// expected one is then the plain bands, so got should come from bands() too; pictured() replaces
// both for other pictures.
scenario_record check(const std::string& name, verdict v, const std::string& message = "",
                      int scheme = 0, const picture& got = picture())
{
    scenario_record r;
    r.name = name;
    r.result.result = v;
    r.result.detail = message;
    r.result.colour_scheme = scheme;
    // The pictures here are painted exactly, so there is no rounding to allow for.
    r.result.tolerance = 0;
    if (!got.empty()) {
        r.result.expected = bands();
        r.result.got = got;
    }
    return r;
}

// A run and the marks it must bring. The list of lost behaviours is compared whole, while the
// charges need only be among the lines found, so an empty list of charges claims nothing.
struct score_case {
    const char* what;
    std::vector<scenario_record> checks;
    double points, out_of;
    std::vector<std::string> lost;  // the behaviours without their points, in the rubric's order
    std::vector<std::string> charges;  // "behaviour:check:charge" wanted among the lines
};

// Rows made with all_but hold a record for each known check, so all six behaviours count and
// out_of is 10. The last row holds three records only: the default picture, scheme 1 and the tilt
// count, 2 + 1 + 2 = 5, and losing the tilt leaves 3.
std::vector<score_case> score_cases()
{
    const verdict ok = verdict::matches, bad = verdict::differs;
    // The same bands with two kinds of fault: in recoloured the shapes are right and one colour is
    // wrong, in moved the colours are right and the edges are wrong. The scorer must treat the two
    // differently.
    const picture recoloured = bands(0, true), moved = bands(1);
    // Gives a complete run in the order of known, with the changed records put in place of the
    // matching ones. They are placed by name, so a changed record must bear a name from known.
    auto all_but = [&](std::vector<scenario_record> changed) {
        std::vector<scenario_record> run;
        for (const std::string& name : known) {
            scenario_record r = check(name, ok);
            for (const scenario_record& c : changed)
                if (c.name == name)
                    r = c;
            run.push_back(r);
        }
        return run;
    };
    // In the second row four checks show one wrong colour. Charged separately they would cost the
    // default picture, zoom in, scheme 1 and what carries; charged to the scheme they cost its
    // weight of 1, so 9 remain. In the third row the scheme's own check matches, so the fault
    // stays with key_3 and costs the default picture's 2, leaving 8.
    return {
        {"every check matches: every point", all_but({}), 10, 10, {}, {}},
        {"a wrong colour of scheme 1 in four checks costs scheme 1 alone",
         all_but({check("key_3", bad, "after '3': 4 differ", 1, recoloured),
                  check("clicks", bad, "after '3': 4 differ", 1, recoloured),
                  check("menu_fraktale_1", bad, "after 'x': 4 differ", 1, recoloured),
                  check("seq_b", bad, "step 1 of 2 ('3'), after '3'", 1, recoloured)}),
         9, 10, {"scheme_1"},
         {"scheme_1:key_3:costs", "scheme_1:menu_fraktale_1:follows", "scheme_1:seq_b:follows",
          "default_picture:key_3:elsewhere", "carries:seq_b:elsewhere", "zoom_in:clicks:elsewhere"}},
        {"wrong colours the scheme's own check does not show: the check's own behaviour",
         all_but({check("key_3", bad, "after '3': 4 differ", 1, recoloured)}), 8, 10,
         {"default_picture"}, {"default_picture:key_3:costs"}},
        {"a geometry wrong under a scheme: each check's own behaviour",
         all_but({check("key_3", bad, "after '3': 2 differ", 1, moved),
                  check("menu_fraktale_1", bad, "after 'x': 2 differ", 1, moved)}),
         7, 10, {"default_picture", "scheme_1"},
         {"default_picture:key_3:costs", "scheme_1:menu_fraktale_1:costs"}},
        {"a left click's zoom: zoom in",
         all_but({check("clicks", bad, "after a left click at (75, 100): 9 differ", 1, moved)}), 8,
         10, {"zoom_in"}, {"zoom_in:clicks:costs"}},
        {"a right click's zoom: zoom out, by its when",
         all_but({check("clicks", bad, "after a right click at (220, 60): 9 differ", 1, moved)}), 9,
         10, {"zoom_out"}, {"zoom_out:clicks:costs", "zoom_in:clicks:elsewhere"}},
        {"'3' in the clicks' check: the default picture, by its when",
         all_but({check("clicks", bad, "after '3': 9 differ", 0, moved)}), 8, 10,
         {"default_picture"}, {"default_picture:clicks:costs"}},
        {"a check that did not finish costs every behaviour it may show",
         all_but({check("clicks", verdict::unfinished, "did not finish within 10 s after '3'")}),
         5, 10, {"default_picture", "zoom_in", "zoom_out"},
         {"default_picture:clicks:costs", "zoom_in:clicks:costs", "zoom_out:clicks:costs"}},
        {"a check that could not be run costs a behaviour only a when of it shows",
         all_but({check("clicks", verdict::not_run, "not tried: the run's time limit")}), 7, 10,
         {"zoom_in", "zoom_out"}, {"zoom_in:clicks:costs", "zoom_out:clicks:costs"}},
        {"a check no behaviour lists costs nothing",
         all_but({check("menu_fraktale_2", bad, "after 'x'")}), 10, 10, {}, {}},
        {"a behaviour none of whose checks ran is not counted",
         {check("key_3", ok), check("menu_fraktale_1", ok), check("up_down", bad, "after Up")}, 3,
         5, {"tilt"}, {"tilt:up_down:costs"}},
    };
}

TEST(rubric, a_fault_costs_one_behaviour)
{
    rubric r;
    std::string error;
    // An assertion, as every row below is scored with this one rubric.
    ASSERT_TRUE(parse_rubric(small_rubric, "r.json", known, &r, &error)) << error;
    for (const score_case& c : score_cases()) {
        const rubric_record marks = score_by_rubric(r, c.checks);
        // Exact equality of doubles holds here because the weights are small whole numbers, and so
        // are their sums.
        EXPECT_EQ(marks.points, c.points) << c.what;
        EXPECT_EQ(marks.out_of, c.out_of) << c.what;
        std::vector<std::string> lost, charges;
        for (const behaviour_record& b : marks.behaviours) {
            // A behaviour that was not scored has lost nothing. Without this test the last row
            // could also list the zooms and what carries, none of which had an unconditional check
            // or any record in that run.
            if (b.scored && b.points < b.weight)
                lost.push_back(b.id);
            // Points are all or nothing: several faults, or a fault that only follows from
            // another, never leave a part of the weight.
            EXPECT_TRUE(b.points == 0 || b.points == b.weight) << c.what << ": " << b.id;
            for (const rubric_line& l : b.checks)
                charges.push_back(b.id + ":" + l.check + ":" + l.charge);
        }
        // Compared whole and in order, so a behaviour that loses its points without reason fails
        // the row as much as one that wrongly keeps them.
        EXPECT_EQ(lost, c.lost) << c.what;
        for (const std::string& wanted : c.charges)
            EXPECT_NE(std::find(charges.begin(), charges.end(), wanted), charges.end())
                << c.what << ": no " << wanted;
    }
}

// Follows one wrong colour through three notes: on the check that showed it first, on the scheme's
// own check, and on the behaviour that was spared.
TEST(rubric, a_fault_explained_again_says_what_it_follows_from)
{
    rubric r;
    std::string error;
    ASSERT_TRUE(parse_rubric(small_rubric, "r.json", known, &r, &error)) << error;
    const picture recoloured = bands(0, true);
    const rubric_record marks =
        score_by_rubric(r, {check("key_3", verdict::differs, "after '3'", 1, recoloured),
                            check("menu_fraktale_1", verdict::differs, "after 'x'", 1, recoloured)});
    const behaviour_record& scheme = marks.behaviours[1];
    // The rubric lists one check for this scheme. The second line is key_3's, added after the
    // listed one because its fault is charged here; the indexes below rely on that order.
    ASSERT_EQ(scheme.checks.size(), 2u);
    EXPECT_EQ(scheme.checks[1].check, "key_3");
    // The note names the pair of colours, expected and shown: the second band of bands() and what
    // recoloured puts there.
    EXPECT_NE(scheme.checks[1].note.find("(0, 180, 0) shown as (0, 100, 0)"), std::string::npos)
        << scheme.checks[1].note;
    // Position 0 means that the note begins with these words. key_3 is named as the first because
    // its record comes first in the run.
    EXPECT_EQ(scheme.checks[0].note.find("follows from Colour scheme 1 (shown first by key_3)"), 0u)
        << scheme.checks[0].note;
    // The default picture lists key_3 as well, but its line only points to where the charge went,
    // by title and not by id.
    EXPECT_EQ(marks.behaviours[0].checks[0].note, "charged to Colour scheme 1");
}

TEST(rubric, a_check_charged_by_its_when_says_so)
{
    rubric r;
    std::string error;
    ASSERT_TRUE(parse_rubric(small_rubric, "r.json", known, &r, &error)) << error;
    // No pictures are given, so the message alone can decide among the three behaviours that list
    // clicks.
    const rubric_record marks = score_by_rubric(
        r, {check("clicks", verdict::differs, "after a right click at (220, 60): 9 differ")});
    const behaviour_record& zoom_out = marks.behaviours[3];
    ASSERT_EQ(zoom_out.checks.size(), 1u);
    EXPECT_EQ(zoom_out.checks[0].note, "charged to Zoom out: its message names \"a right click\"");
    // Zoom in lists clicks without a "when". It yields to the behaviour whose phrase the message
    // contains, and its note leaves the phrase out.
    EXPECT_EQ(marks.behaviours[2].checks[0].note, "charged to Zoom out");
}

// The rubric with causes: the default picture the iteration's, zoom in the click's mapping, and
// a behaviour of the resize with no checks of its own. Total weight 12.
const char* const rubric_with_causes = R"({
  "schema": "fraktale-rubric/1",
  "behaviours": [
    {"id": "default_picture", "title": "The default picture", "weight": 2, "causes": ["iteration"],
     "checks": ["key_3", {"check": "clicks", "when": "after '3'"}, {"check": "up_down", "when": "after '3'"}]},
    {"id": "scheme_1", "title": "Colour scheme 1", "weight": 1, "colour_scheme": 1,
     "checks": ["menu_fraktale_1"]},
    {"id": "scheme_2", "title": "Colour scheme 2", "weight": 1, "colour_scheme": 2,
     "checks": ["menu_fraktale_2"]},
    {"id": "zoom_in", "title": "Zoom in", "weight": 2, "causes": ["click_mapping"], "checks": ["clicks"]},
    {"id": "tilt", "title": "The tilt", "weight": 2, "checks": ["up_down"]},
    {"id": "resize", "title": "A resize", "weight": 1, "causes": ["resize"], "checks": []},
    {"id": "carries", "title": "What carries", "weight": 3, "checks": ["seq_*"]}
  ]
})";

// Rings of flat colour about a point off the centre of a width x height picture, u and v the
// pixel's centre from the left and from the bottom, 0 to 1; rings to a unit of distance. In the
// old size's corner only, black beyond it, when old_width is not 0.
picture rings(int width, int height, double per_unit = 12.0, bool mirrored = false,
              int old_width = 0, int old_height = 0)
{
    const rgb8 colours[5] = {{200, 0, 0}, {0, 180, 0}, {0, 0, 220}, {90, 90, 90}, {250, 200, 0}};
    picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are counted from the bottom, while y runs from the top. At height 40, y = 0 is
            // row 39, and row 0 when mirrored. The centre lies at 0.3 of the height, not halfway,
            // so the mirrored picture really differs.
            const int row = mirrored ? y : height - 1 - y;
            const int across = old_width ? old_width : width, up = old_width ? old_height : height;
            // Row counts from the bottom, so the old drawing stays in the lower left corner. For
            // 45 x 30 inside 60 x 40, columns 45 to 59 and the top ten rows are black.
            if (x >= across || row >= up) {
                p.pixels.push_back({0, 0, 0});
                continue;
            }
            // Dividing by the old size makes the corner, pixel for pixel, the picture that
            // rings(45, 30) gives.
            const double u = (x + 0.5) / across, v = (row + 0.5) / up;
            // The distance is cut to a whole ring number and the five colours repeat. At distance
            // 0.5, 12 rings to a unit give ring 6 and colour 1, and 14 give ring 7 and colour 2:
            // the same colours, with the edges elsewhere.
            p.pixels.push_back(colours[(int)(std::hypot(u - 0.35, (v - 0.3) * 0.7) * per_unit) % 5]);
        }
    return p;
}

// A differing record with both pictures chosen by the caller, for sizes and shapes that check()
// does not offer.
scenario_record pictured(const std::string& name, const std::string& message, int scheme,
                         const picture& expected, const picture& got)
{
    scenario_record r = check(name, verdict::differs, message, scheme);
    r.result.expected = expected;
    r.result.got = got;
    return r;
}

// A run told by its exceptions. The records may include a matching one, put there for the size of
// its picture. The first must also be the earliest differing one in the order of known, because
// the first hint is expected to name it.
struct cause_case {
    const char* what;
    std::vector<scenario_record> differing;  // the rest of the checks match
    double points;  // of 12
    std::vector<std::string> lost;
    std::vector<std::string> charges;  // "behaviour:check:charge"
    std::string hint;                  // a part of the first differing check's hint
};

std::vector<cause_case> cause_cases()
{
    const int w = 60, h = 40;
    // One right picture and three faults of it: upside down, rings of another width, and a drawing
    // left at 45 x 30 in a larger client.
    const picture right = rings(w, h), mirrored = rings(w, h, 12.0, true),
                  moved_rings = rings(w, h, 14.0), cornered = rings(w, h, 12.0, false, 45, 30);
    // The picture of a check before the resize, at the old size: the run saw that size.
    scenario_record same_size_before = check("key_3", verdict::matches, "", 1);
    // Both pictures are alike, as the check matches. key_3 stands before up_down in known, so this
    // size comes earlier in the run than the drawing that still has it.
    same_size_before.result.expected = same_size_before.result.got = rings(45, 30);
    // The last two rows differ in their reach. Wrong rings under schemes 1 and 2 are one iteration
    // fault and cost the default picture's 2, leaving 10 of 12; wrong rings under scheme 1 alone
    // are charged check by check, 2 + 1, leaving 9.
    return {
        {"a zoom mirrored in clicks and in a sequence at its left click: zoom in alone",
         {pictured("clicks", "after a left click at (75, 100): 40 % differ", 1, right, mirrored),
          pictured("seq_a", "step 2 of 4 (a left click at (10, 10)), after '3': 40 % differ", 1,
                   right, mirrored)},
         10, {"zoom_in"},
         {"zoom_in:clicks:costs", "zoom_in:seq_a:follows", "carries:seq_a:elsewhere"},
         "mirrored top to bottom: the click's y grows downwards on the screen"},
        {"a mirrored picture at a step that is no click is the check's own",
         {pictured("seq_a", "step 1 of 4 ('3'), the first: 40 % differ", 1, right, mirrored)},
         9, {"carries"}, {"carries:seq_a:costs"}, "the picture is the right one mirrored"},
        {"a zoom otherwise wrong: a sequence that differs first at a left click follows from it",
         {pictured("clicks", "after a left click at (75, 100): 40 % differ", 1, right, moved_rings),
          pictured("seq_b", "step 3 of 5 (a left click at (9, 9)), after '3', 'Up': 3 % differ", 1,
                   right, moved_rings)},
         10, {"zoom_in"}, {"zoom_in:clicks:costs", "zoom_in:seq_b:follows"}, ""},
        {"a drawing kept at the old size after a resize: the resize, in the tilt's check too",
         {pictured("up_down", "after a resize to 60 x 40: 30 % differ", 1, right, cornered),
          pictured("seq_b", "step 4 of 6 (a resize to 60 x 40), after '3': 30 % differ", 1, right,
                   cornered),
          same_size_before},
         11, {"resize"},
         {"resize:up_down:costs", "resize:seq_b:follows", "tilt:up_down:elsewhere"},
         "the picture is drawn at 45 x 30, an earlier client size"},
        {"rings moved in every scheme: the iteration, once, in the default picture",
         {pictured("key_3", "after '3': 20 % differ", 1, right, moved_rings),
          pictured("menu_fraktale_1", "after alt+f, '1': 20 % differ", 1, right, moved_rings),
          pictured("menu_fraktale_2", "after alt+f, '2': 20 % differ", 2, right, moved_rings),
          pictured("up_down", "after '3': 20 % differ", 1, right, moved_rings),
          pictured("seq_a", "step 1 of 4 ('3'), the first: 20 % differ", 1, right, moved_rings)},
         10, {"default_picture"},
         {"default_picture:key_3:costs", "default_picture:menu_fraktale_2:follows",
          "scheme_2:menu_fraktale_2:elsewhere", "default_picture:seq_a:follows"},
         "the iteration counts are wrong in every colour scheme (key_3, menu_fraktale_1, "
         "menu_fraktale_2)"},
        {"rings moved in one scheme's pictures only: no iteration, each check its own",
         {pictured("key_3", "after '3': 20 % differ", 1, right, moved_rings),
          pictured("menu_fraktale_1", "after alt+f, '1': 20 % differ", 1, right, moved_rings)},
         9, {"default_picture", "scheme_1"},
         {"default_picture:key_3:costs", "scheme_1:menu_fraktale_1:costs"}, ""},
    };
}

TEST(rubric, a_picture_says_its_cause_and_the_cause_costs_once)
{
    rubric r;
    std::string error;
    ASSERT_TRUE(parse_rubric(rubric_with_causes, "r.json", known, &r, &error)) << error;
    for (const cause_case& c : cause_cases()) {
        std::vector<scenario_record> run;
        for (const std::string& name : known) {
            scenario_record one = check(name, verdict::matches);
            // A picture at another client size, as a run's resize makes: the resize is scored.
            if (name == "menu_bar")
                one.result.expected = one.result.got = rings(45, 30);
            // Comes after the default picture of menu_bar is set, so a row's own record has the
            // last word.
            for (const scenario_record& d : c.differing)
                if (d.name == name)
                    one = d;
            run.push_back(one);
        }
        const rubric_record marks = score_by_rubric(r, run);
        std::vector<std::string> lost, charges;
        for (const behaviour_record& b : marks.behaviours) {
            // Holds for the resize too, though it lists no checks: menu_bar's 45 x 30 beside the
            // 60 x 40 pictures gives each run two sizes. That is why out_of is 12 in every row.
            EXPECT_TRUE(b.scored) << c.what << ": " << b.id;
            if (b.points < b.weight)
                lost.push_back(b.id);
            for (const rubric_line& l : b.checks)
                charges.push_back(b.id + ":" + l.check + ":" + l.charge);
        }
        EXPECT_EQ(lost, c.lost) << c.what;
        EXPECT_EQ(marks.out_of, 12) << c.what;
        EXPECT_EQ(marks.points, c.points) << c.what;
        for (const std::string& wanted : c.charges)
            EXPECT_NE(std::find(charges.begin(), charges.end(), wanted), charges.end())
                << c.what << ": no " << wanted;
        // An empty hint leaves the hints unexamined; it does not demand that there are none.
        if (!c.hint.empty()) {
            ASSERT_FALSE(marks.hints.empty()) << c.what;
            EXPECT_EQ(marks.hints[0].first, c.differing[0].name) << c.what;
            EXPECT_NE(marks.hints[0].second.find(c.hint), std::string::npos)
                << c.what << ": " << marks.hints[0].second;
        }
    }
}

TEST(rubric, the_resize_is_scored_where_the_run_saw_two_client_sizes)
{
    rubric r;
    std::string error;
    ASSERT_TRUE(parse_rubric(rubric_with_causes, "r.json", known, &r, &error)) << error;
    // A matching check whose picture has the given size, so that nothing but the client's size
    // varies between the runs below.
    auto at_size = [](const std::string& name, int width, int height) {
        scenario_record c = check(name, verdict::matches);
        c.result.expected = c.result.got = rings(width, height);
        return c;
    };
    // A change of height alone is enough to count as a second size.
    const rubric_record two = score_by_rubric(r, {at_size("key_3", 60, 40), at_size("up_down", 60, 30)});
    EXPECT_TRUE(two.behaviours[5].scored);
    EXPECT_EQ(two.behaviours[5].points, 1);
    EXPECT_EQ(two.out_of, 2 + 2 + 1);  // the default picture, the tilt, the resize
    const rubric_record one = score_by_rubric(r, {at_size("key_3", 60, 40), at_size("up_down", 60, 40)});
    // With one size seen there was no resize to judge, so its weight leaves the total instead of
    // being won or lost.
    EXPECT_FALSE(one.behaviours[5].scored);
    EXPECT_EQ(one.out_of, 2 + 2);
    // A check that was not run brings no picture, and so no size either.
    const rubric_record none = score_by_rubric(r, {check("key_3", verdict::not_run, "not tried")});
    EXPECT_FALSE(none.behaviours[5].scored);
}

}  // namespace
