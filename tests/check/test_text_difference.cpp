// The words a differing box text is told by: the stretch that differs, marked in both texts.
#include "text_difference.h"

#include <gtest/gtest.h>

namespace {

struct text_case {
    const char* got;
    const char* want;
    const char* told;
};

const text_case cases[] = {
    // One word changed inside a line.
    {"Auch k\xF6nnen die Tasten", "Auc k\xF6nnen die Tasten",
     "has \"Auch\" where \"Auc\" was expected: \"[[Auch]] k\xF6nnen die Tasten\", expected "
     "\"[[Auc]] k\xF6nnen die Tasten\""},
    // A word left out: nothing marked on one side.
    {"1. Mit linken Mausklick", "1. Mit einem linken Mausklick",
     "has \"\" where \"einem \" was expected: \"1. Mit [[]]linken Mausklick\", expected \"1. Mit "
     "[[einem ]]linken Mausklick\""},
    // Lines are words apart too: only the second line's word is marked.
    {"eins\nzwei\ndrei", "eins\nvier\ndrei",
     "has \"zwei\" where \"vier\" was expected: \"eins\n[[zwei]]\ndrei\", expected "
     "\"eins\n[[vier]]\ndrei\""},
    // Words added at the end.
    {"Hallo Welt und mehr", "Hallo Welt",
     "has \" und mehr\" where \"\" was expected: \"Hallo Welt[[ und mehr]]\", expected "
     "\"Hallo Welt[[]]\""},
    // Nothing in common.
    {"About", "", "has \"About\" where \"\" was expected: \"[[About]]\", expected \"[[]]\""},
};

TEST(text_difference, marks_the_words_that_differ_in_both_texts)
{
    for (const text_case& c : cases)
        EXPECT_EQ(text_difference(c.got, c.want), c.told) << c.got << " / " << c.want;
}

}  // namespace
