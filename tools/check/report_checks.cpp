/*
 * Makes the report's records: one for a check, with its description, steps, verdict and help, and
 * one for the run as a whole. A check is known by its name alone, which is looked up among the
 * scenario texts, the menu's picture items and the sequences. The walks are not stored but made
 * again from the seed and their number, so both must be the ones the run used, or a record would
 * list steps that were never taken. A name found nowhere still gets a record, with the caller's
 * own words.
 */
#include "report_checks.h"

#include <cstdio>
#include <filesystem>

#include "sequences.h"

#ifndef FRAKTALE_CHECK_VERSION
// Stands in when the build defines no version.
#define FRAKTALE_CHECK_VERSION "unknown"
#endif

namespace {

// What the report says of one scenario, whether it passed or not; check_record_of copies it into
// the record.
struct check_text {
    // Compared with the check's name letter for letter; a scenario renamed in one place only falls
    // back to the caller's description.
    const char* name;
    const char* description;
    // For the reader only: nothing here carries these steps out, so they have to be kept in line
    // with the scenario by hand.
    std::vector<std::string> steps;
    // A phrase, not a sentence: it is put between "Look at " and a full stop, so it starts small
    // and ends without one.
    const char* help;
};

// One row per scenario that is not a menu item or a sequence, in the order they run.
const std::vector<check_text>& scenario_texts()
{
    // Built at the first call and kept for the later ones.
    static const std::vector<check_text> texts = {
        {"first_frame",
         "At its start the program opens its window at (200, 200), with a client area 300 pixels "
         "wide below the menu bar, and shows a black picture: the picture it settles on, not "
         "the black the window shows before its first repaint.",
         {"start the program"},
         "the window's position and size where it is made, and the first repaint's clear colour"},
        {"menu_bar",
         "The menu bar has its four pop-ups, and each pop-up its items in order with their "
         "mnemonics (read back under Wine; on X the bar is only pixels and is not read).",
         {"start the program", "read the menu bar and each pop-up's items"},
         "the menu's table: the titles, the items' labels, their order and the '&' of each "
         "mnemonic"},
        {"window_icon",
         "The window carries the expected icon: on X the 32 x 32 picture of _NET_WM_ICON, under "
         "Wine the window class's icon, icon 43 of Shell32.dll.",
         {"start the program", "read the window's icon"},
         "where the icon is given to the window when the window is made"},
        {"speed",
         "Beispiel 2, the slowest picture, is chosen and timed; the time limits of the rest of "
         "the run follow from how long it took.",
         {"Alt+B, '2' (beispiel 2)"},
         "beispiel 2's world window, raster and number of iterations"},
        {"key_3", "The key '3' draws the default picture of the Mandelbrot set.",
         {"'3'"},
         "the default world window, the medium raster and colour scheme 1"},
        {"clicks",
         "After '3', a left click zooms in and a right click zooms out, each about the point "
         "clicked.",
         {"'3'", "a left click at (75, 100)", "a right click at (220, 60)"},
         "the zoom: how the clicked pixel becomes a point of the world window, and the new "
         "window's size about it"},
        {"double_click", "After '3', a double click zooms in twice, as two clicks would.",
         {"'3'", "a double click at (150, 160)"},
         "that every press of a double click zooms, and none is dropped"},
        {"up_down",
         "At a client area of 300 x 256, Up twice and Down once after '3' tilt the picture about "
         "the real axis, and back by one step.",
         {"a resize to 300 x 256", "'3'", "'Up'", "'Up'", "'Down'"},
         "the tilt: its angle per key, its axis, and the picture drawn again after each key"},
        {"figure_1", "The key '1' draws the star on black, and '1' again draws it on dark blue.",
         {"'1'", "'1'"},
         "figure 1's lines and their colours, and the clear colour the second '1' sets"},
        {"figure_2",
         "The key '2', three times, draws new random triangles each time, on black and then on "
         "brown.",
         {"'2'", "'2'", "'2'"},
         "figure 2's generator (its seed, its multiplier, the order of its draws) and the clear "
         "colour"},
        {"info_box",
         "After '3', Help's Info item opens a box with the expected caption and text; Return "
         "closes it, and the window then shows only the clear colour, as the box ended the "
         "drawing.",
         {"'3'", "Alt+H, 'i' (the Info box), closed with Return"},
         "the box's caption and text, and that choosing it ends the current drawing"},
        {"about_box",
         "After '3', Help's About item opens a box with the expected caption and text; Return "
         "closes it, and the window then shows only the clear colour, as the box ended the "
         "drawing.",
         {"'3'", "Alt+H, 'a' (the About box), closed with Return"},
         "the box's caption and text, and that choosing it ends the current drawing"},
        {"escape_during_drawing",
         "Escape pressed while a long picture is still being drawn ends the program at once, "
         "with exit code 0.",
         {"Alt+F, 'l' (the fine raster)", "three left clicks into the cardioid",
          "a resize to a size at which the program takes about 4 s for the picture (timed at "
          "that size, larger while it is quicker)",
          "Alt+F, '3', timed", "Alt+F, '3'",
          "'Escape', an eighth of the way into the drawing by the program's CPU time"},
         "that Escape is looked for during the drawing, not only between pictures"},
        {"escape_key", "After '3', Escape ends the program with exit code 0.",
         {"'3'", "'Escape'"},
         "the key handler's Escape and the exit code"},
        {"close_box", "After '3', the window's close box ends the program with exit code 0.",
         {"'3'", "the window's close box"},
         "what the program does when the window manager asks the window to close"},
    };
    return texts;
}

// What a menu item's check looks at, by the pop-up and the item's place in it.
const char* item_help(const menu_item& item)
{
    // The tests go upwards, so each needs only its upper end: 1106 is past 1104 and not past 1107,
    // so it is a raster. An item given a new id has to stay within its group's range, or it gets
    // another group's help.
    const int id = item.command_id;
    if (id < 1100)
        return "what Popup1's items draw";
    if (id <= 1104)
        return "the colour scheme's formula";
    if (id <= 1107)
        return "the raster's cell size and number of iterations";
    if (id == 1108)
        return "the world window the reset brings back";
    return "the preset's world window, raster and number of iterations";
}

// Keeps the order, as failed_step counts into the list made here, from 1.
std::vector<std::string> described(const std::vector<step>& steps)
{
    std::vector<std::string> out;
    for (const step& s : steps)
        out.push_back(describe(s));
    return out;
}

// The help a verdict brings whatever the check: these say nothing of a wrong picture.
const char* verdict_help(const std::string& verdict)
{
    if (verdict == "unfinished")
        return "The picture was still changing, or the program still busy, at the time limit: "
               "look at how long the drawing takes, or at a repaint that never ends.";
    if (verdict == "not_run")
        return "The check could not be run: the message says why; start the program by hand "
               "and see that it opens its window.";
    return nullptr;
}

}  // namespace

// The caller gives the outcome; the texts are found by name. The what is used only for a name that
// is in none of the lists.
check_record check_record_of(const std::string& name, const std::string& what,
                             const std::string& verdict, const std::string& message,
                             bool has_pictures, long long time_ms, unsigned long long seed,
                             int walks)
{
    check_record r;
    r.name = name;
    r.verdict = verdict;
    r.message = message;
    r.time_ms = time_ms;
    // A check that was not run is neither passed nor failed, as nothing was compared. Every
    // verdict besides these two counts as failed, "unfinished" among them.
    r.passed = verdict == "matches"   ? check_record::pass::yes
               : verdict == "not_run" ? check_record::pass::unknown
                                      : check_record::pass::no;
    // Only the names are put together here, and no file is looked for: whoever writes the pictures
    // must use the same three endings.
    if (has_pictures)
        r.pictures = {name + "-expected.png", name + "-program.png", name + "-difference.png"};

    // Kept aside until the end, since a check that matches gets no help in its record.
    std::string help;
    bool known = false;
    for (const check_text& t : scenario_texts())
        if (name == t.name) {
            r.description = t.description;
            r.steps = t.steps;
            help = t.help;
            known = true;
        }
    for (const menu_item& item : picture_items)
        if (name == item.name) {
            r.description = std::string("Choosing \"") + item.label +
                            "\" from the menu, through its mnemonic, draws its picture.";
            // One step, described from the item's command id, in the same wording as a sequence's
            // steps.
            r.steps = {describe(menu_step(item.command_id))};
            help = item_help(item);
            known = true;
        }
    std::vector<sequence> sequences = fixed_sequences();
    // Searching backwards from position 0 can match only at the start: "walk_2" is a walk,
    // "a_walk_2" is not.
    const bool walk = name.rfind("walk_", 0) == 0;
    // The walks take the place of the fixed sequences, so a walk's name is looked up among walks
    // alone.
    if (walk)
        sequences = random_walks(seed, walks);
    for (const sequence& q : sequences)
        if (name == q.name) {
            r.steps = described(q.steps);
            const std::string count = std::to_string(q.steps.size());
            // A walk's why goes into the description only; a fixed sequence's why is repeated in
            // the help, where it tells what to look for.
            r.description = walk ? "A random walk of " + count + " steps over every action (" +
                                       q.why + "): one start, then each step in turn, each "
                                       "picture compared."
                                 : "One start, then " + count + " steps in turn, each picture "
                                   "compared, so that what one step leaves shows in the next: " +
                                       q.why + ".";
            help = "the state the steps before the one named leave behind" +
                   (walk ? std::string() : ": " + q.why);
            known = true;
        }
    // The steps stay empty here, so no message can name a failed step below.
    if (!known) {
        r.description = what;
        help = "the message";
    }

    // A sequence's message starts with the step that ended it: "step 4 of 13 (...".
    int step_number = 0, of = 0;
    // The total must equal the number of steps in the record: "step 4 of 13" marks step 4 when 13
    // steps are listed, and is passed over when there are 3. The range test keeps the number a
    // valid place in the list, counted from 1.
    if (verdict != "matches" &&
        std::sscanf(message.c_str(), "step %d of %d", &step_number, &of) == 2 &&
        of == (int)r.steps.size() && step_number >= 1 && step_number <= of)
        r.failed_step = step_number;

    // A check that matches gets no cause, rationale or help, whatever its message says.
    if (verdict != "matches") {
        r.has_cause = true;
        r.rationale = message;
        const char* general = verdict_help(verdict);
        // The verdict's general advice replaces the check's own help: what to look at in a wrong
        // picture is no use where the picture was not finished or never taken.
        r.help = general ? std::string(general) : "Look at " + help + ".";
    }
    return r;
}

// Fills in the facts of the run itself; the program's path is kept as given, beside its short
// name.
run_report run_report_of(const std::string& program, unsigned long long seed, int walks,
                         int exit_code, long long duration_ms)
{
    run_report run;
    run.program = program;
    // The last part of the path, with its extension: "build/fraktale.exe" gives "fraktale.exe".
    run.name = std::filesystem::path(program).filename().string();
    run.checker_version = FRAKTALE_CHECK_VERSION;
    run.seed = seed;
    run.walks = walks;
    run.exit_code = exit_code;
    // Exit code 0 means that all matched and 1 that something differs; any other code, such as the
    // 2 of a wrong command line, is reported as not run.
    run.verdict = exit_code == 0 ? "matches" : exit_code == 1 ? "differs" : "not_run";
    run.duration_ms = duration_ms;
    return run;
}
