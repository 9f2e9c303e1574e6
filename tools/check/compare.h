// Comparing the program's picture with the expected one: the differing pixels, in words and as a
// picture.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "x_session.h"

// The top-left width x height pixels of p (all of it where it is smaller).
picture crop(const picture& p, int width, int height);

struct difference {
    long long differing = 0, total = 0;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    std::string first;  // the first differing pixel, for the report
    bool same_size = true;
};

difference compare_pictures(const picture& got, const picture& expected, int tolerance);
// The share of differing pixels, where they lie and the first of them; or the sizes that differ.
std::string describe(const difference& d, const picture& got, const picture& expected);
// Three bytes a pixel, top row first, as write_png takes them.
std::vector<unsigned char> to_bytes(const picture& p);
// Differing pixels bright magenta over the expected picture at a third of its brightness.
picture difference_picture(const picture& got, const picture& expected, int tolerance);
