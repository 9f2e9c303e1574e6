// The words a differing box text is told by: the stretch that differs, marked in both texts.
#include "text_difference.h"

#include <gtest/gtest.h>

namespace {

struct text_case {
    const char* got;
    const char* want;
    const char* got_words;
    const char* want_words;
    const char* got_marked;
    const char* want_marked;
};

const text_case cases[] = {
    // One word changed inside a line.
    {"Auch k\xF6nnen die Tasten", "Auc k\xF6nnen die Tasten",
     "Auch", "Auc", "[[Auch]] k\xF6nnen die Tasten", "[[Auc]] k\xF6nnen die Tasten"},
    // A word left out: nothing marked on one side.
    {"1. Mit linken Mausklick", "1. Mit einem linken Mausklick",
     "", "einem ", "1. Mit [[]]linken Mausklick", "1. Mit [[einem ]]linken Mausklick"},
    // Lines are words apart too: only the second line's word is marked.
    {"eins\nzwei\ndrei", "eins\nvier\ndrei",
     "zwei", "vier", "eins\n[[zwei]]\ndrei", "eins\n[[vier]]\ndrei"},
    // Words added at the end.
    {"Hallo Welt und mehr", "Hallo Welt",
     " und mehr", "", "Hallo Welt[[ und mehr]]", "Hallo Welt[[]]"},
    // Nothing in common.
    {"About", "", "About", "", "[[About]]", "[[]]"},
};

TEST(text_difference, marks_the_words_that_differ_in_both_texts)
{
    for (const text_case& c : cases) {
        const text_parts parts = text_difference(c.got, c.want);
        EXPECT_EQ(parts.got_words, c.got_words) << c.got << " / " << c.want;
        EXPECT_EQ(parts.want_words, c.want_words) << c.got << " / " << c.want;
        EXPECT_EQ(parts.got_marked, c.got_marked) << c.got << " / " << c.want;
        EXPECT_EQ(parts.want_marked, c.want_marked) << c.got << " / " << c.want;
    }
}

}  // namespace
