// Where a text the program shows parts from the expected one, in words a teacher reads at once.
#pragma once

#include <string>

// "has "X" where "Y" was expected: "...[[X]]...", expected "...[[Y]]..."": the words that differ
// (the shortest stretch between the words both texts share at their start and at their end),
// marked in both texts quoted whole; "[[]]" where one text has nothing the other has.
std::string text_difference(const std::string& got, const std::string& want);
