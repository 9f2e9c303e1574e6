// What a differing picture says of its cause: a picture whose regions are all where they belong
// but some of whose flat colours are others (the colour scheme in force), told apart from a
// picture whose geometry differs. The rubric charges a differing check with it (rubric.h).
#pragma once

#include <string>
#include <vector>

#include "pixels.h"

// One expected colour and the colour the program shows wherever the expected picture has it.
struct colour_swap {
    rgb8 expected, got;
};

// How far apart the colours shown for one expected colour may lie: iteration counts that round to
// one expected colour may round to two neighbouring colours of another formula.
constexpr int colour_rounding = 2;

// The program's colours as a function of the expected ones, when that is what differs: every
// pixel of an expected colour among those of the differing pixels shows one and the same colour
// (within tolerance and colour_rounding), wherever in the picture that expected colour lies, and
// no two expected colours far apart become one (which a wrong iteration count or regions run
// together would do).
// Empty when the pictures differ in size, when nothing differs, or when the differing pixels are
// not explained so. In the order of the pixels, top row first.
std::vector<colour_swap> colour_mapping(const picture& expected, const picture& got, int tolerance);

// Whether two mappings can be one fault's: no expected colour in both becomes another colour
// (beyond tolerance and colour_rounding).
bool same_mapping(const std::vector<colour_swap>& a, const std::vector<colour_swap>& b,
                  int tolerance);

// "(12, 40, 200) shown as (12, 40, 180), ..." with at most the first `most`, and how many more.
std::string swaps_in_words(const std::vector<colour_swap>& swaps, size_t most = 3);
