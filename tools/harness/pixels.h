// Pixels: a colour, a grab of a window's pixels, and how it compares with expected samples.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// One pixel, 8 bits a channel.
struct rgb8 {
    int r, g, b;
    bool operator==(const rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb8& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const rgb8& c);
// Within tolerance steps of 1/255 in every channel.
bool near(const rgb8& a, const rgb8& b, int tolerance);

// A grab of a window's pixels, x from the left, y from the top (X's order).
struct picture {
    int width = 0, height = 0;
    std::vector<rgb8> pixels;
    rgb8 at(int x, int y) const { return pixels[(size_t)y * width + x]; }
    bool empty() const { return pixels.empty(); }
};

// An expected colour at one pixel of a picture (X's order).
struct sample {
    int x, y;
    rgb8 colour;
};

// How a picture compares with its samples: the count of misses and the first few, for the log.
struct comparison {
    int checked = 0;
    int mismatches = 0;
    std::string report;
};
comparison compare(const picture& p, const std::vector<sample>& expected, int tolerance);
