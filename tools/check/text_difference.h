// Where a text the program shows parts from the expected one, in words a teacher reads at once.
#pragma once

#include <string>

// The words that differ (the shortest stretch between the words both texts share at their start
// and at their end), alone and marked "[[...]]" in each text; "[[]]" where one text has nothing
// the other has.
struct text_parts {
    std::string got_words, want_words;
    std::string got_marked, want_marked;
};
text_parts text_difference(const std::string& got, const std::string& want);
