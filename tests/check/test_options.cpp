// The checker's command line: one program's and a class's options read alike, and each wrong
// command line told in the words a teacher reads.
#include "options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace {

using args = std::vector<std::string>;

// One command line the parser must refuse. given holds the arguments alone, without the program's
// own name in front, and why is compared with the parser's message word for word, so a reworded
// message has to be changed here too.
struct wrong_case {
    args given;
    const char* why;
};

// Numbers out of range are mostly tried one step past a bound: 101 for --walks up to 100, 0 and 65
// for --jobs from 1 to 64, 1441 for --program-limit up to 1440. The message repeats the value as
// it was typed, so '+2' and '10s' show that a sign or a unit is refused rather than skipped.
const wrong_case wrong_cases[] = {
    {{}, "no program to check"},
    {{"--out", "report"}, "no program to check"},
    {{"viewer", "--bogus"}, "unknown option --bogus"},
    {{"viewer", "-x"}, "unknown option -x"},
    {{"-"}, "unknown option -"},
    {{"viewer", ""}, "an empty argument names no program"},
    // A value missing at the end, or empty where that means nothing.
    {{"viewer", "--out"}, "--out needs a value"},
    {{"viewer", "--seed"}, "--seed needs a value"},
    {{"a", "b", "--jobs"}, "--jobs needs a value"},
    {{"--class"}, "--class needs a value"},
    {{"viewer", "--class", ""}, "--class needs a value"},
    {{"viewer", "--box-reader", ""}, "--box-reader needs a value"},
    {{"viewer", "--rubric", ""}, "--rubric needs a value"},
    {{"a", "b", "--json", ""}, "--json needs a value"},
    // Numbers: not a number, too few, too many.
    {{"viewer", "--seed", "seven"},
     "--seed takes a whole number from 0 to 999999999999999999, not 'seven'"},
    {{"viewer", "--seed", "1000000000000000000"},
     "--seed takes a whole number from 0 to 999999999999999999, not '1000000000000000000'"},
    {{"viewer", "--seed", "-1"},
     "--seed takes a whole number from 0 to 999999999999999999, not '-1'"},
    {{"viewer", "--walks", "101"}, "--walks takes a whole number from 0 to 100, not '101'"},
    {{"viewer", "--walks", "3.5"}, "--walks takes a whole number from 0 to 100, not '3.5'"},
    {{"a", "b", "--jobs", "0"}, "--jobs takes a whole number from 1 to 64, not '0'"},
    {{"a", "b", "--jobs", "65"}, "--jobs takes a whole number from 1 to 64, not '65'"},
    {{"viewer", "--jobs", "+2"}, "--jobs takes a whole number from 1 to 64, not '+2'"},
    {{"viewer", "--memory", "0"},
     "--memory takes a whole number of MiB from 1 to 1073741824, not '0'"},
    {{"viewer", "--disk", "1073741825"},
     "--disk takes a whole number of MiB from 1 to 1073741824, not '1073741825'"},
    {{"viewer", "--cpu", "10s"},
     "--cpu takes a whole number of seconds from 1 to 1073741824, not '10s'"},
    {{"viewer", "--processes", "0"},
     "--processes takes a whole number from 1 to 1073741824, not '0'"},
    {{"a", "b", "--program-limit", "1441"},
     "--program-limit takes a whole number of minutes from 1 to 1440, not '1441'"},
    // A class's options are read as strictly as one program's, before any program starts.
    {{"a", "b", "--memory", "lots"},
     "--memory takes a whole number of MiB from 1 to 1073741824, not 'lots'"},
    // The first wrong argument is told, also before a --help.
    {{"viewer", "--walks", "1000", "--help"},
     "--walks takes a whole number from 0 to 100, not '1000'"},
};

TEST(check_options, a_wrong_command_line_is_told_in_one_line)
{
    // Each row gets fresh options and an empty why, so a message left by an earlier row cannot
    // make a later one pass.
    for (const wrong_case& c : wrong_cases) {
        check_options options;
        std::string why;
        std::string shown;
        // The quotes keep an empty argument visible in a failure: {"viewer", ""} is shown as
        // 'viewer' ''.
        for (const std::string& a : c.given)
            shown += "'" + a + "' ";
        // EXPECT rather than ASSERT, so one failing row does not hide those after it.
        EXPECT_FALSE(parse_check_options(c.given, &options, &why)) << shown;
        EXPECT_EQ(why, c.why) << shown;
    }
}

// Reading stops at the first --help or -h: the --bogus after it is not complained of, and --help
// alone succeeds though no program is named. What stands before it is still checked, as the row
// with --walks 1000 ahead of --help in wrong_cases shows.
TEST(check_options, help_ends_the_reading_wherever_it_stands)
{
    for (const args& given : {args{"--help"}, args{"-h"}, args{"a", "b", "--help", "--bogus"},
                              args{"viewer", "--jobs", "2", "-h"}}) {
        check_options options;
        std::string why;
        EXPECT_TRUE(parse_check_options(given, &options, &why)) << why;
        EXPECT_TRUE(options.help);
    }
}

// Which run a command line asks for: one program's, or a class's.
struct run_case {
    args given;
    // Whether class_run must be set once the line is parsed.
    bool class_run;
};

// A class is asked for by a second program, by --class even with a single folder, or by an option
// only a class has, with one program named. Giving that option is what counts, not its value:
// --jobs 1 still makes it a class.
const run_case run_cases[] = {
    {{"viewer"}, false},
    {{"viewer", "--out", "r", "--seed", "7", "--walks", "0", "--only", "key_3", "--no-sandbox"},
     false},
    {{"viewer", "--memory", "2048", "--processes", "256", "--cpu", "600", "--disk", "512"}, false},
    {{"a", "b"}, true},
    {{"--class", "hand-ins"}, true},
    {{"viewer", "--jobs", "1"}, true},
    {{"viewer", "--json", "s.json"}, true},
    {{"viewer", "--program-limit", "5"}, true},
    {{"viewer", "--verbose"}, true},
    // A value that looks like a program is the option's, not a second program.
    {{"viewer", "--out", "report"}, false},
    {{"viewer", "--rubric", "marks.json"}, false},
};

TEST(check_options, more_than_one_program_or_an_option_of_a_class_asks_for_a_class)
{
    for (const run_case& c : run_cases) {
        check_options options;
        std::string why;
        // A refused line ends the test here, since class_run says nothing about a line that was
        // not read to its end.
        ASSERT_TRUE(parse_check_options(c.given, &options, &why)) << why;
        // The message reads given[0], so a row in run_cases needs at least one argument.
        EXPECT_EQ(options.class_run, c.class_run)
            << c.given.size() << " arguments, first " << c.given[0];
    }
}

TEST(check_options, reads_each_value_and_keeps_the_programs_and_folders_in_their_order)
{
    check_options o;
    std::string why;
    // Several values sit exactly on a bound and must be accepted: 100 walks, 64 jobs, 1440
    // minutes, 1073741824 MiB and 1 second. The seed 0099 has leading zeros and is read as decimal
    // 99. The programs stand among the options on purpose, to show that their order survives.
    ASSERT_TRUE(parse_check_options({"first", "--class", "hand-ins", "--seed", "0099", "--walks",
                                     "100", "--only", "", "--out", "class", "--jobs", "64",
                                     "--json", "s.json", "--program-limit", "1440", "second",
                                     "--box-reader", "/opt/box_text.exe", "--rubric", "m.json",
                                     "--memory", "1073741824", "--cpu", "1", "--verbose"},
                                    &o, &why))
        << why;
    // Programs and --class folders share one list in the order given, told apart by folder. The
    // size is asserted first because the lines below index into the list.
    ASSERT_EQ(o.named_programs.size(), 3u);
    EXPECT_EQ(o.named_programs[0].path, "first");
    EXPECT_FALSE(o.named_programs[0].folder);
    EXPECT_EQ(o.named_programs[1].path, "hand-ins");
    EXPECT_TRUE(o.named_programs[1].folder);
    EXPECT_EQ(o.named_programs[2].path, "second");
    EXPECT_EQ(o.seed, 99u);
    EXPECT_EQ(o.walks, 100u);
    // --only with nothing: only the checks that always run.
    ASSERT_TRUE(o.only.has_value());
    EXPECT_EQ(*o.only, "");
    EXPECT_EQ(o.out_dir, "class");
    EXPECT_EQ(o.jobs, 64);
    EXPECT_EQ(o.json_file, "s.json");
    EXPECT_EQ(o.program_limit_minutes, 1440);
    EXPECT_EQ(o.box_reader, "/opt/box_text.exe");
    EXPECT_EQ(o.rubric, "m.json");
    EXPECT_EQ(o.memory_mib, 1073741824u);
    EXPECT_EQ(o.cpu_seconds, 1u);
    // Limits are set one by one: giving --memory and --cpu leaves the other two without a value.
    EXPECT_FALSE(o.processes.has_value());
    EXPECT_FALSE(o.disk_mib.has_value());
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(o.class_run);
    EXPECT_FALSE(o.no_sandbox);
}

TEST(check_options, the_box_reader_is_found_from_any_folder)
{
    check_options o;
    std::string why;
    ASSERT_TRUE(
        parse_check_options({"viewer", "--box-reader", "build-windows/box_text.exe"}, &o, &why));
    // A relative path is joined to the folder the checker was started in: from /work it becomes
    // /work/build-windows/box_text.exe. An absolute one, such as /opt/box_text.exe in the other
    // tests, stays as given.
    EXPECT_EQ(o.box_reader,
              (std::filesystem::current_path() / "build-windows/box_text.exe").string());
}

TEST(check_options, unset_values_stay_unset)
{
    check_options o;
    std::string why;
    ASSERT_TRUE(parse_check_options({"viewer"}, &o, &why));
    // An only that held an empty string would count as set here, which keeps a missing --only
    // apart from --only with nothing.
    EXPECT_FALSE(o.seed || o.walks || o.only || o.memory_mib || o.processes || o.cpu_seconds ||
                 o.disk_mib || o.jobs || o.program_limit_minutes);
    EXPECT_TRUE(o.out_dir.empty() && o.box_reader.empty() && o.rubric.empty() &&
                o.json_file.empty());
    // What was not given is not passed on either, not even as a default value.
    EXPECT_TRUE(one_program_arguments(o).empty());
}

// What a class passes on to each program's checker: read back there, the same options.
TEST(check_options, a_class_passes_on_what_each_program_is_checked_with)
{
    // Options for each program are mixed with those of the class itself: --jobs, --json,
    // --verbose, --program-limit and the class's own --out.
    const args given = {"a", "b", "--seed", "7", "--walks", "0", "--only", "key_3,clicks",
                        "--memory", "100", "--processes", "9", "--cpu", "60", "--disk", "50",
                        "--no-sandbox", "--box-reader", "/opt/box_text.exe", "--jobs", "2",
                        "--json", "s.json", "--verbose", "--program-limit", "3", "--out", "class"};
    check_options class_options;
    std::string why;
    ASSERT_TRUE(parse_check_options(given, &class_options, &why)) << why;
    // The child's line starts with its own program and its own report folder; the passed options
    // only follow them.
    args child = {"a", "--out", "class/a"};
    const args passed = one_program_arguments(class_options);
    child.insert(child.end(), passed.begin(), passed.end());
    check_options o;
    ASSERT_TRUE(parse_check_options(child, &o, &why)) << why;
    // This fails if an option such as --jobs or --verbose slips through, because it would turn the
    // child into a class run itself.
    EXPECT_FALSE(o.class_run);
    ASSERT_EQ(o.named_programs.size(), 1u);
    EXPECT_EQ(o.named_programs[0].path, "a");
    EXPECT_EQ(o.out_dir, "class/a");
    EXPECT_EQ(o.seed, 7u);
    // Zero is a given value and must arrive like any other.
    EXPECT_EQ(o.walks, 0u);
    EXPECT_EQ(o.only, std::optional<std::string>("key_3,clicks"));
    EXPECT_EQ(o.memory_mib, 100u);
    EXPECT_EQ(o.processes, 9u);
    EXPECT_EQ(o.cpu_seconds, 60u);
    EXPECT_EQ(o.disk_mib, 50u);
    EXPECT_TRUE(o.no_sandbox);
    EXPECT_EQ(o.box_reader, "/opt/box_text.exe");
}

// Every option the usage shows is one the parser reads, and every option it reads is shown.
TEST(check_options, the_usage_shows_exactly_the_options_read)
{
    const std::string& usage = check_usage();
    std::set<std::string> shown;
    // The second group is the option's name. It has to follow a space, a [ or the start, so two
    // dashes inside a word do not count, and -h with its single dash is not collected.
    const std::regex option("(^|[ \\[])(--[a-z][a-z-]*)");
    for (auto m = std::sregex_iterator(usage.begin(), usage.end(), option);
         m != std::sregex_iterator(); ++m)
        shown.insert((*m)[2]);
    // Kept by hand: an option added to the usage has to be added here as well, or the comparison
    // fails.
    const std::set<std::string> read = {
        "--out",       "--seed", "--walks", "--only",       "--box-reader",    "--rubric",
        "--class",     "--jobs", "--json",  "--verbose",    "--program-limit", "--memory",
        "--processes", "--cpu",  "--disk",  "--no-sandbox", "--help"};
    EXPECT_EQ(shown, read);
    for (const std::string& name : shown) {
        check_options o;
        std::string why;
        // The result is ignored on purpose. With its value missing, --seed fails with "--seed
        // needs a value", while a flag such as --verbose succeeds; either shows that the parser
        // knows the name.
        parse_check_options({"viewer", name}, &o, &why);
        EXPECT_NE(why, "unknown option " + name);
    }
}

}  // namespace
