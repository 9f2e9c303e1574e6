// A fresh program on the offscreen backend for every test (offscreen_program.h), what the tests
// read back, and the rules they judge it by, computed on their own (fractal_oracle.h).
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "fractal_oracle.h"
#include "offscreen_program.h"

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& os, const rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Pixel (x, y) of the colour buffer, x from the left, y from the bottom (OpenGL's order).
inline rgb pixel_at(int x, int y)
{
    unsigned char q[4];
    offscreen_pixel(x, y, q);
    return {q[0], q[1], q[2]};
}

// A float colour as the 8-bit buffer stores it.
inline rgb to_rgb8(double r, double g, double b)
{
    auto c = [](double v) { return (int)(v * 255.0 + 0.5); };
    return {c(r), c(g), c(b)};
}

// Close within a few steps of 1/255 per channel, for values that rasterisation may round.
inline bool near(const rgb& a, const rgb& b, int tolerance = 2)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}
