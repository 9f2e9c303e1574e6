/*
 * Reads a rubric from JSON and turns the run's check records into marks by behaviour. Parsing
 * stops at the first problem, which it words in *error, and hands over the rubric only once the
 * whole text has passed. Scoring first gathers what the pictures of each differing check show,
 * then draws conclusions over the whole run, then charges the differing checks in run order, and
 * last builds a record for each behaviour. These stages share vectors indexed like the checks and
 * refer to behaviours by their index in the rubric, so neither list may be reordered in between.
 */
#include "rubric.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "colour_fault.h"
#include "picture_cause.h"

// score_by_rubric looks up these same spellings through of_cause, and parse_rubric lists them in
// its error text, so a cause added or renamed here has to change there too.
const char* const rubric_causes[3] = {"click_mapping", "resize", "iteration"};

namespace {

using json = nlohmann::json;

// Compared as a whole string, so a rubric with any other schema text is refused before its
// behaviours are read.
const char* const rubric_schema = "fraktale-rubric/1";

// Returns false whatever the text, so that a caller can set the message and leave in one
// statement. error must not be null.
bool fail(std::string* error, const std::string& text)
{
    *error = text;
    return false;
}

// Refuses keys it does not know, so that a misspelt optional key, such as "cause" for "causes", is
// reported instead of silently having no effect. Callers make sure first that the value is an
// object.
bool only_keys(const json& object, const std::set<std::string>& allowed, const std::string& where,
               std::string* error)
{
    for (const auto& item : object.items())
        if (!allowed.count(item.key()))
            return fail(error, where + ": unknown key \"" + item.key() + "\"");
    return true;
}

// The test for empty is needed because all_of is true of an empty range. "zoom_in2" passes;
// "Zoom-in" fails on the capital and on the hyphen.
bool plain_id(const std::string& id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// "seq_*" names every check whose name starts with seq_.
bool names(const std::string& pattern, const std::string& check)
{
    // Compares the part before the star: for "seq_*" the first 4 characters, so "seq_3" matches
    // and the shorter "seq" does not. A lone "*" matches any name, and a star elsewhere in the
    // pattern is an ordinary character.
    if (!pattern.empty() && pattern.back() == '*')
        return check.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == check;
}

// The step whose picture differed, as the message names it: "step 4 of 13 (STEP), after ..." in a
// sequence, "after STEP: ..." in a scenario.
std::string step_of(const std::string& detail)
{
    // The step can hold parentheses of its own, so the closing one is found by counting depth. In
    // "step 4 of 13 (a left click at (10, 20)), after ..." the depth goes 1, 2, 1, 0, and the
    // result is "a left click at (10, 20)".
    if (detail.compare(0, 5, "step ") == 0) {
        const size_t open = detail.find('(');
        if (open == std::string::npos)
            return "";
        int depth = 0;
        for (size_t i = open; i < detail.size(); ++i) {
            depth += detail[i] == '(' ? 1 : detail[i] == ')' ? -1 : 0;
            if (depth == 0)
                return detail.substr(open + 1, i - open - 1);
        }
        // The parentheses never closed: no step can be told, and zoom_in_step then answers false.
        return "";
    }
    // Keeps the leading "after ", which does no harm as zoom_in_step searches inside the text.
    // Without ": " find gives npos and the whole message is returned.
    return detail.substr(0, detail.find(": "));
}

// A left click or a double click: the zoom in.
bool zoom_in_step(const std::string& detail)
{
    // Searches the step alone, not the whole message: a sequence's message goes on after the step
    // and may mention a click that is not the one where the picture differed.
    const std::string step = step_of(detail);
    return step.find("a left click at (") != std::string::npos ||
           step.find("a double click at (") != std::string::npos;
}

// These words go into the lines of the rubric record. Any verdict other than the first three comes
// out as "not_run".
const char* verdict_name(verdict v)
{
    return v == verdict::matches ? "matches" : v == verdict::differs ? "differs"
         : v == verdict::unfinished ? "unfinished" : "not_run";
}

}  // namespace

bool parse_rubric(const std::string& text, const std::string& file,
                  const std::vector<std::string>& known, rubric* out, std::string* error)
{
    // Must be empty from here on: the reading of the checks below takes a text in *error as a sign
    // that only_keys has already named the fault.
    error->clear();
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        return fail(error, file + ": not JSON: " + e.what());
    }
    if (!j.is_object())
        return fail(error, file + ": not a JSON object");
    if (!only_keys(j, {"schema", "title", "behaviours"}, file, error))
        return false;
    // contains comes first because operator[] on a non-const json would add a missing key as null.
    if (!j.contains("schema") || j["schema"] != rubric_schema)
        return fail(error, file + ": \"schema\" must be \"" + rubric_schema + "\"");
    if (j.contains("title") && !j["title"].is_string())
        return fail(error, file + ": \"title\" must be a string");
    if (!j.contains("behaviours") || !j["behaviours"].is_array() || j["behaviours"].empty())
        return fail(error, file + ": \"behaviours\" must be a list of at least one behaviour");
    // Filled apart from *out, so a rubric refused halfway leaves the caller's rubric as it was.
    rubric r;
    r.file = file;
    std::set<std::string> ids;
    int number = 0;
    // b is const, and nlohmann's const operator[] requires the key to exist, so each lookup below
    // follows a test with contains. Type tests likewise come before get.
    for (const json& b : j["behaviours"]) {
        // Counts from 1, for a person reading the file. Errors name the behaviour by this position
        // until its id is known to be good, then by both.
        const std::string where = file + ": behaviour " + std::to_string(++number);
        if (!b.is_object())
            return fail(error, where + " is not an object");
        if (!only_keys(b, {"id", "title", "weight", "colour_scheme", "causes", "checks"}, where,
                       error))
            return false;
        behaviour one;
        if (!b.contains("id") || !b["id"].is_string() || !plain_id(b["id"].get<std::string>()))
            return fail(error, where + ": \"id\" must be a name of a-z, 0-9 and _");
        one.id = b["id"].get<std::string>();
        const std::string named = where + " (" + one.id + ")";
        if (!ids.insert(one.id).second)
            return fail(error, named + ": another behaviour has this id");
        if (!b.contains("title") || !b["title"].is_string() || b["title"].get<std::string>().empty())
            return fail(error, named + ": \"title\" must be a text");
        one.title = b["title"].get<std::string>();
        // A weight of 0 is allowed: the behaviour is still reported, but adds nothing to the
        // points or to the total.
        if (!b.contains("weight") || !b["weight"].is_number() || !std::isfinite(b["weight"].get<double>()) ||
            b["weight"].get<double>() < 0)
            return fail(error, named + ": \"weight\" must be a number from 0");
        one.weight = b["weight"].get<double>();
        // Optional: without it colour_scheme stays 0, which the scoring reads as no scheme.
        if (b.contains("colour_scheme")) {
            if (!b["colour_scheme"].is_number_integer() || b["colour_scheme"].get<int>() < 1 ||
                b["colour_scheme"].get<int>() > 4)
                return fail(error, named + ": \"colour_scheme\" must be 1, 2, 3 or 4");
            one.colour_scheme = b["colour_scheme"].get<int>();
            // Two behaviours may not share a scheme, because the scoring maps each scheme to a
            // single behaviour and the later one would replace the earlier.
            for (const behaviour& other : r.behaviours)
                if (other.colour_scheme == one.colour_scheme)
                    return fail(error, named + ": " + other.id + " is colour scheme " +
                                           std::to_string(one.colour_scheme) + " already");
        }
        if (b.contains("causes")) {
            if (!b["causes"].is_array() || b["causes"].empty())
                return fail(error, named + ": \"causes\" must be a list of at least one cause");
            for (const json& c : b["causes"]) {
                // A value that is not a string becomes "", which equals none of the causes and so
                // gets the same error as an unknown name.
                const std::string cause = c.is_string() ? c.get<std::string>() : "";
                if (std::none_of(std::begin(rubric_causes), std::end(rubric_causes),
                                 [&](const char* known_cause) { return cause == known_cause; }))
                    return fail(error, named + ": a cause is one of click_mapping, resize and "
                                               "iteration");
                // A cause belongs to one behaviour at most, since of_cause in the scoring stops at
                // the first that has it.
                for (const behaviour& other : r.behaviours)
                    if (std::find(other.causes.begin(), other.causes.end(), cause) !=
                        other.causes.end())
                        return fail(error, named + ": " + other.id + " has the cause " + cause +
                                               " already");
                if (std::find(one.causes.begin(), one.causes.end(), cause) != one.causes.end())
                    return fail(error, named + ": the cause " + cause + " twice");
                one.causes.push_back(cause);
            }
        }
        // The key is required even when causes are given, but its list may then be empty. This is
        // why the causes are read before the checks.
        if (!b.contains("checks") || !b["checks"].is_array() ||
            (b["checks"].empty() && one.causes.empty()))
            return fail(error, named + ": \"checks\" must be a list of at least one check");
        for (const json& c : b["checks"]) {
            rubric_check check;
            // A bare string leaves "when" empty, a plain entry. The object form needs both keys
            // and a "when" that is not empty, so an empty "when" cannot pass for a condition.
            if (c.is_string()) {
                check.check = c.get<std::string>();
            } else if (c.is_object() && only_keys(c, {"check", "when"}, named, error) &&
                       c.contains("check") && c["check"].is_string() && c.contains("when") &&
                       c["when"].is_string() && !c["when"].get<std::string>().empty()) {
                check.check = c["check"].get<std::string>();
                check.when = c["when"].get<std::string>();
            } else {
                // only_keys may have named an unknown key already; that more exact message is
                // kept.
                if (error->empty())
                    *error = named + ": a check is a name, or {\"check\": NAME, \"when\": TEXT}";
                return false;
            }
            // The pattern has to match at least one known check, so a misspelt name is an error
            // here and not a check that silently never counts.
            if (std::none_of(known.begin(), known.end(),
                             [&](const std::string& k) { return names(check.check, k); }))
                return fail(error, named + ": no check is named \"" + check.check + "\"");
            one.checks.push_back(check);
        }
        // The order of the file is kept, and it matters: where several behaviours list a check on
        // equal terms, the first one is charged.
        r.behaviours.push_back(one);
    }
    *out = r;
    return true;
}

bool load_rubric(const std::string& path, const std::vector<std::string>& known, rubric* out,
                 std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // On Linux an ifstream can open a directory, so the kind of file is tested as well. An empty
    // file gets past this and is refused by parse_rubric as not JSON.
    if (!in || !std::filesystem::is_regular_file(path))
        return fail(error, path + ": cannot be read");
    error->clear();
    return parse_rubric(text.str(), path, known, out, error);
}

std::string default_rubric_path()
{
    std::error_code error;
    // On Linux this link gives the path of the running program, whatever the current directory or
    // the way it was started.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "";
    // For /usr/bin/NAME the candidates are /usr/lib/fraktale-check/rubric.json, then
    // /usr/bin/rubric.json. The overload with an error code makes a candidate that cannot be
    // examined count as absent instead of throwing.
    for (const std::filesystem::path& candidate :
         {self.parent_path().parent_path() / "lib" / "fraktale-check" / "rubric.json",
          self.parent_path() / "rubric.json"})
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.string();
    return "";
}

// Check names should be unique within a run: a behaviour's lines are told apart by name, so a
// second check of the same name would get no line of its own.
rubric_record score_by_rubric(const rubric& r, const std::vector<scenario_record>& checks)
{
    // Each differing check's behaviour: the colour scheme its wrong colours show, when its
    // picture says so and the scheme's own checks show the same kind of fault, else the first
    // behaviour that lists it (and whose "when" its message holds, if any does).
    const size_t none = (size_t)-1;
    // An empty entry means that wrong colours do not explain the check, and the later stages rely
    // on that to decide whether to look for another cause.
    std::vector<std::vector<colour_swap>> swaps(checks.size());
    for (size_t i = 0; i < checks.size(); ++i) {
        const outcome& o = checks[i].result;
        if (o.result == verdict::differs && o.colour_scheme > 0)
            swaps[i] = colour_mapping(o.expected, o.got, o.tolerance);
    }
    // Ignores "when"; lists_plainly below counts only the entries without one.
    auto lists = [](const behaviour& b, const std::string& check) {
        return std::any_of(b.checks.begin(), b.checks.end(),
                           [&](const rubric_check& c) { return names(c.check, check); });
    };
    std::map<int, size_t> scheme_behaviour;
    for (size_t b = 0; b < r.behaviours.size(); ++b)
        if (r.behaviours[b].colour_scheme)
            scheme_behaviour[r.behaviours[b].colour_scheme] = b;
    std::set<int> shown;  // schemes whose own checks show wrong colours of theirs
    // Wrong colours in a sequence do not by themselves convict a scheme. Its behaviour must also
    // list a check with wrong colours in that scheme; otherwise the check goes on to the later
    // rules.
    for (size_t i = 0; i < checks.size(); ++i) {
        const auto b = scheme_behaviour.find(checks[i].result.colour_scheme);
        if (!swaps[i].empty() && b != scheme_behaviour.end() &&
            lists(r.behaviours[b->second], checks[i].name))
            shown.insert(b->first);
    }
    // What the pictures of the checks no wrong colours explain say of their cause.
    auto of_cause = [&](const char* cause) {
        for (size_t b = 0; b < r.behaviours.size(); ++b)
            if (std::find(r.behaviours[b].causes.begin(), r.behaviours[b].causes.end(), cause) !=
                r.behaviours[b].causes.end())
                return b;
        return none;
    };
    // Each is none when no behaviour has the cause, and must be tested before it is used as an
    // index.
    const size_t click_b = of_cause("click_mapping"), resize_b = of_cause("resize"),
                 iteration_b = of_cause("iteration");
    // The old size of a resize not followed is one the window had: a size of the run's pictures.
    std::vector<client_size> sizes;
    // Takes the distinct sizes of all expected pictures, also those of checks that match: 800x600,
    // 800x600 and 1024x768 give two entries. The scoring of a behaviour of causes alone uses the
    // list again.
    for (const scenario_record& c : checks) {
        const picture& p = c.result.expected;
        if (!p.empty() && std::none_of(sizes.begin(), sizes.end(), [&](const client_size& s) {
                return s.width == p.width && s.height == p.height;
            }))
            sizes.push_back({p.width, p.height});
    }
    enum class seen { nothing, moved, confined, bands };
    std::vector<seen> cause(checks.size(), seen::nothing);
    std::vector<std::string> hint(checks.size());
    for (size_t i = 0; i < checks.size(); ++i) {
        const outcome& o = checks[i].result;
        // Checks already explained by wrong colours are left out, as are those without an expected
        // picture to compare with.
        if (o.result != verdict::differs || !swaps[i].empty() || o.expected.empty())
            continue;
        // The tests run in order of precedence, and the first that finds something settles the
        // cause: a moved picture is not tested for an earlier size, nor a confined one for its
        // bands.
        const picture_move m = moved_picture(o.expected, o.got, o.tolerance);
        if (m.found) {
            cause[i] = seen::moved;
            hint[i] = move_in_words(m, zoom_in_step(o.detail));
            continue;
        }
        const confined_drawing kept = confined_picture(o.expected, o.got, o.tolerance, sizes);
        if (kept.found) {
            cause[i] = seen::confined;
            hint[i] = confined_in_words(kept, o.got);
        } else if (o.colour_scheme > 0 && bands_wrong_throughout(o.expected, o.got, o.tolerance)) {
            // Gets no hint yet, because wrong bands in one picture do not tell a wrong iteration
            // from a wrong scheme. by_cause adds the words once the run as a whole has shown it.
            cause[i] = seen::bands;
        }
    }
    auto lists_plainly = [&](const behaviour& b, const std::string& check) {
        return std::any_of(b.checks.begin(), b.checks.end(), [&](const rubric_check& c) {
            return c.when.empty() && names(c.check, check);
        });
    };
    // The iteration is wrong when the bands are wrong in a picture of its behaviour's own and in
    // one of every colour scheme's own checks that ran: not one scheme's colours, but the counts
    // every scheme colours.
    std::string iteration_shown_by;
    if (iteration_b != none) {
        std::vector<std::string> by;
        // Starts false when the rubric has no colour scheme, as there is then nothing to compare
        // across schemes.
        bool every = !scheme_behaviour.empty(), own = false;
        for (const auto& [scheme, b] : scheme_behaviour) {
            bool ran = false, wrong = false;
            for (size_t i = 0; i < checks.size(); ++i)
                if (lists(r.behaviours[b], checks[i].name)) {
                    ran = ran || checks[i].result.result != verdict::not_run;
                    // Takes one check name for each scheme, the first in run order, to keep the
                    // explanation short.
                    if (cause[i] == seen::bands && !wrong) {
                        wrong = true;
                        by.push_back(checks[i].name);
                    }
                }
            // A scheme none of whose checks ran does not speak against the iteration. With schemes
            // 1 and 2 wrong and 3 not run, every stays true.
            every = every && (wrong || !ran);
        }
        for (size_t i = 0; i < checks.size(); ++i)
            if (cause[i] == seen::bands && lists_plainly(r.behaviours[iteration_b], checks[i].name) &&
                !own) {
                own = true;
                by.insert(by.begin(), checks[i].name);
            }
        // The behaviour's own check gives one name, so two are needed to be sure that at least one
        // scheme showed wrong bands; otherwise a run without any scheme's checks would pass. Own
        // check c with a and b from two schemes gives "c, a, b".
        if (every && own && by.size() >= 2)
            for (const std::string& name : by)
                iteration_shown_by += (iteration_shown_by.empty() ? "" : ", ") + name;
    }
    // A zoom in wrong in its own check: a sequence that first differs at a left click follows.
    std::string zoom_shown_by;
    // Stops at the first such check in run order. The picture need not be recognised as moved:
    // differing at a zoom step, in a check the behaviour lists plainly, is enough.
    if (click_b != none)
        for (size_t i = 0; i < checks.size() && zoom_shown_by.empty(); ++i)
            if (checks[i].result.result == verdict::differs && swaps[i].empty() &&
                lists_plainly(r.behaviours[click_b], checks[i].name) &&
                zoom_in_step(checks[i].result.detail))
                zoom_shown_by = checks[i].name;

    // Filled for differing checks only. follows marks a check that repeats a fault already counted
    // and so costs nothing; why becomes the note of its line.
    struct charge {
        size_t behaviour = (size_t)-1;
        bool follows = false;
        std::string why;
    };
    std::vector<charge> charged(checks.size());
    std::map<int, std::vector<colour_swap>> seen_swaps;  // each scheme's wrong colours so far
    std::map<int, std::string> first_shown;
    std::map<size_t, std::string> first_by_cause;  // each cause's behaviour: its first check
    // The check is charged to b for the cause told in words; the first such check costs, the
    // later ones follow from it.
    auto by_cause = [&](size_t i, size_t b, const std::string& words) {
        charge& to = charged[i];
        to.behaviour = b;
        const auto first = first_by_cause.find(b);
        if (first == first_by_cause.end()) {
            first_by_cause[b] = checks[i].name;
            to.why = "charged to " + r.behaviours[b].title + " by its pictures: " + words;
        } else {
            to.follows = true;
            to.why = "follows from " + r.behaviours[b].title + " (shown first by " + first->second +
                     "): " + words;
        }
        // words may be a reference to hint[i] itself; the assignment then changes nothing.
        hint[i] = words;
    };
    // The rules below go from the strongest evidence to the weakest, and the first that applies
    // settles the check. Moving one changes which behaviour pays.
    for (size_t i = 0; i < checks.size(); ++i) {
        const scenario_record& c = checks[i];
        if (c.result.result != verdict::differs)
            continue;
        charge& to = charged[i];
        const int scheme = c.result.colour_scheme;
        if (!swaps[i].empty() && shown.count(scheme)) {
            to.behaviour = scheme_behaviour[scheme];
            std::vector<colour_swap>& so_far = seen_swaps[scheme];
            // Compares with the wrong colours gathered from all earlier checks of the scheme. A
            // mapping that does not agree with them is a different fault, and costs instead of
            // following.
            if (!so_far.empty() && same_mapping(so_far, swaps[i], c.result.tolerance)) {
                to.follows = true;
                // Chooses the wording only: whether at least one expected colour was seen wrong
                // before, or this check shows other colours of the scheme.
                const bool shared = std::any_of(
                    swaps[i].begin(), swaps[i].end(), [&](const colour_swap& s) {
                        return std::any_of(so_far.begin(), so_far.end(), [&](const colour_swap& t) {
                            return t.expected == s.expected;
                        });
                    });
                to.why = "follows from " + r.behaviours[to.behaviour].title + " (shown first by " +
                         first_shown[scheme] + "): " +
                         (shared ? "the same wrong colours where the geometry is right, "
                                 : "other colours of the same scheme wrong where the geometry is "
                                   "right, none against those, ") +
                         swaps_in_words(swaps[i]);
            } else {
                to.why = "flat colours wrong where the geometry is right, in colour scheme " +
                         std::to_string(scheme) + ": " + swaps_in_words(swaps[i]);
                if (so_far.empty())
                    first_shown[scheme] = c.name;
            }
            hint[i] = "flat colours wrong where the geometry is right, in colour scheme " +
                      std::to_string(scheme) + ": " + swaps_in_words(swaps[i]);
            // Added whether the check costs or follows, so that later checks are compared with
            // everything seen so far.
            so_far.insert(so_far.end(), swaps[i].begin(), swaps[i].end());
            continue;
        }
        // A moved picture counts against the click only at a zoom step. After another step it
        // falls through to the rubric's lists, and its hint is appended to the note there.
        if (cause[i] == seen::moved && click_b != none && zoom_in_step(c.result.detail)) {
            by_cause(i, click_b, hint[i]);
            continue;
        }
        if (cause[i] == seen::confined && resize_b != none) {
            by_cause(i, resize_b, hint[i]);
            continue;
        }
        // Once the iteration is shown to be wrong, it takes the remaining checks with a colour
        // scheme, even those whose own bands were not recognised as wrong. A moved picture is
        // excepted, as that is a fault of its own.
        if (!iteration_shown_by.empty() && scheme > 0 && cause[i] != seen::moved) {
            by_cause(i, iteration_b,
                     "the iteration counts are wrong in every colour scheme (" + iteration_shown_by +
                         "): the bands of the set lie elsewhere, not only their colours: look at "
                         "the iteration's test and its count");
            continue;
        }
        // Does not depend on run order: a check that ran before the one named in zoom_shown_by
        // follows from it too. Checks the click behaviour lists plainly are left to the rules
        // below, where they can cost.
        if (!zoom_shown_by.empty() && !lists_plainly(r.behaviours[click_b], c.name) &&
            zoom_in_step(c.result.detail)) {
            to.behaviour = click_b;
            to.follows = true;
            to.why = "follows from " + r.behaviours[click_b].title + " (shown first by " +
                     zoom_shown_by + "): it first differs at a left click, as " + zoom_shown_by +
                     " does";
            hint[i] = "the zoom: it first differs at a left click, as " + zoom_shown_by + " does";
            continue;
        }
        // The pictures settled nothing, so the rubric's lists decide, in three passes. If A lists
        // "seq_*" with "a right click" and B lists it plainly, a message holding that text goes to
        // A and any other to B, whichever comes first in the file.
        std::string named_by;
        for (size_t b = 0; b < r.behaviours.size() && to.behaviour == none; ++b)
            for (const rubric_check& rc : r.behaviours[b].checks)
                if (names(rc.check, c.name) && !rc.when.empty() &&
                    c.result.detail.find(rc.when) != std::string::npos && to.behaviour == none) {
                    to.behaviour = b;
                    named_by = rc.when;
                }
        for (size_t b = 0; b < r.behaviours.size() && to.behaviour == none; ++b)
            for (const rubric_check& rc : r.behaviours[b].checks)
                if (names(rc.check, c.name) && rc.when.empty())
                    to.behaviour = b;
        // Last resort: the check is listed only with "when" texts its message does not hold. It
        // goes to the first behaviour listing it, so a listed check that differs is never left
        // without a charge.
        for (size_t b = 0; b < r.behaviours.size() && to.behaviour == none; ++b)
            if (lists(r.behaviours[b], c.name))
                to.behaviour = b;
        if (to.behaviour != none)
            to.why = "charged to " + r.behaviours[to.behaviour].title +
                     (named_by.empty() ? ", the check's own"
                                       : ": its message names \"" + named_by + "\"") +
                     (hint[i].empty() ? "" : "; " + hint[i]);
    }

    rubric_record out;
    out.file = r.file;
    for (size_t b = 0; b < r.behaviours.size(); ++b) {
        const behaviour& be = r.behaviours[b];
        behaviour_record rec;
        rec.id = be.id;
        rec.title = be.title;
        rec.weight = be.weight;
        bool lost = false;
        // A check that did not finish or could not be run has no charge and costs each behaviour
        // it is added to, whereas a differing check costs at most one.
        auto add = [&](size_t i) {
            const scenario_record& c = checks[i];
            rubric_line line{c.name, verdict_name(c.result.result), "none", ""};
            if (c.result.result == verdict::unfinished || c.result.result == verdict::not_run) {
                line.charge = "costs";
                line.note = c.result.result == verdict::unfinished
                                ? "did not finish: the behaviour was not shown"
                                : "could not be run: the behaviour was not shown";
            } else if (c.result.result == verdict::differs) {
                const charge& to = charged[i];
                if (to.behaviour == b) {
                    line.charge = to.follows ? "follows" : "costs";
                    line.note = to.why;
                } else {
                    // Listed here but charged to another behaviour: shown for information, without
                    // costing. The index is valid because a differing check that some behaviour
                    // lists has been given a behaviour above.
                    line.charge = "elsewhere";
                    line.note = (to.follows ? "follows from " : "charged to ") +
                                r.behaviours[to.behaviour].title;
                }
            }
            lost = lost || line.charge == "costs";
            rec.checks.push_back(line);
        };
        // Its checks in the rubric's order: a "when" entry only where the check's message
        // holds its text, so that such an entry speaks only of the step it names; but a
        // behaviour that only such entries show was not shown by a check that did not finish
        // or could not be run.
        const bool all_when = std::all_of(be.checks.begin(), be.checks.end(),
                                          [](const rubric_check& rc) { return !rc.when.empty(); });
        auto applies = [&](const rubric_check& rc, const scenario_record& c) {
            const verdict v = c.result.result;
            return rc.when.empty() ||
                   (v != verdict::matches && c.result.detail.find(rc.when) != std::string::npos) ||
                   (all_when && (v == verdict::unfinished || v == verdict::not_run));
        };
        // The rubric's order comes first, then the run's. A check matched by two entries, such as
        // "seq_*" and "seq_3", gets one line.
        for (const rubric_check& rc : be.checks)
            for (size_t i = 0; i < checks.size(); ++i)
                if (names(rc.check, checks[i].name) && applies(rc, checks[i]) &&
                    std::none_of(rec.checks.begin(), rec.checks.end(),
                                 [&](const rubric_line& l) { return l.check == checks[i].name; }))
                    add(i);
        // Checks charged here by their pictures although the rubric does not list them here.
        // Without this step their cost would not reach lost, and the fault would be free.
        for (size_t i = 0; i < checks.size(); ++i)
            if (charged[i].behaviour == b &&
                std::none_of(rec.checks.begin(), rec.checks.end(),
                             [&](const rubric_line& l) { return l.check == checks[i].name; }))
                add(i);
        // Scored when a check it lists plainly ran (or, with only "when" entries, any of
        // theirs): a "when" over many checks ("menu_*") does not make a behaviour checked.
        // A behaviour of causes alone, when the run could show one: a resize where its pictures
        // have two client sizes, the others where it has a picture at all.
        const bool resize_only = be.causes.size() == 1 && be.causes[0] == std::string("resize");
        // Having no lines does not mean unscored: if all entries have a "when" and their checks
        // match, no line is added, yet the behaviour is scored and keeps its full weight.
        rec.scored = !rec.checks.empty() ||
                     (be.checks.empty() && sizes.size() >= (resize_only ? 2u : 1u)) ||
                     std::any_of(checks.begin(), checks.end(), [&](const scenario_record& c) {
                         return std::any_of(be.checks.begin(), be.checks.end(),
                                            [&](const rubric_check& rc) {
                                                return names(rc.check, c.name) &&
                                                       (all_when || rc.when.empty());
                                            });
                     });
        // All or nothing: one line that costs takes the whole weight, and further ones take no
        // more.
        rec.points = rec.scored && !lost ? be.weight : 0;
        // With weights 2, 3 and 1, the second lost and the third not scored, the result is 2 out
        // of 5.
        if (rec.scored) {
            out.points += rec.points;
            out.out_of += rec.weight;
        }
        out.behaviours.push_back(rec);
    }
    // Differing checks that neither the pictures nor the lists could place. They cost no points,
    // so they are named apart to keep them from going unnoticed.
    for (size_t i = 0; i < checks.size(); ++i)
        if (checks[i].result.result == verdict::differs && charged[i].behaviour == none)
            out.unlisted.push_back(checks[i].name);
    // Gives the hints in run order, also for checks that merely follow or are unlisted.
    for (size_t i = 0; i < checks.size(); ++i)
        if (checks[i].result.result == verdict::differs && !hint[i].empty())
            out.hints.push_back({checks[i].name, hint[i]});
    return out;
}
