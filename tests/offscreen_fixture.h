// A fresh program on the offscreen backend for every test (offscreen_program.h), and what the
// tests read back and compute on their own to judge it.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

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

// The colour schemes worked out independently of the renderer, from r = count / limit,
// t = 1 - r and a = sum / limit.
struct color3 {
    double r, g, b;
};

inline color3 palette_row(int row)
{
    return {static_colors[row][0], static_colors[row][1], static_colors[row][2]};
}

inline color3 scheme_color(int scheme, int count, double sum, int max_iter)
{
    const double t = 1.0 - (double)count / max_iter;
    const double a = sum / max_iter;
    switch (scheme) {
    case 1:
        return palette_row(count % 20);
    case 2: {
        const double g = a > 1.0 ? 1.0 : a < 0.01 ? 99.0 * a : a;
        return {g, g, g};
    }
    case 3:
        return {1.0 - t * t, 1.0 - std::sqrt(t), std::sqrt(t)};
    default: {
        const double u = std::sqrt(std::sqrt(t));
        if (3 * count < max_iter)
            return {t, 1.0 - u, t};
        if (4 * count < 2 * max_iter)
            return {u, 1.0 - u, 1.0 - t};
        return {t, 1.0 - t, 1.0 - u};
    }
    }
}

// --- Arithmetic as the renderer defines it, computed here on its own -------------------------

struct orbit {
    int count;
    double sum;
};

// The escape-time iteration step by step: z starts at c, m at 0, and the test is m < 4.
inline orbit reference_orbit(double x, double y, int max_iter)
{
    if (max_iter <= 0)
        return {0, 0.0};
    double re = x, im = y, m = 0.0, s = 0.0;
    int n = 0;
    do {
        const double old_re = re;
        re = (re * re - im * im) + x;
        im = 2.0 * (old_re * im) + y;
        n = n + 1;
        m = im * im + re * re;
        s = s + m;
    } while (m < 4.0 && n < max_iter);
    return {n, s};
}

// Starting coordinates of the columns (or rows): a running sum while it stays below the edge.
// Where adding the step no longer changes the sum the walk is left to the renderer; this one
// stops there and says so.
inline std::vector<double> running_sum(double from, double to, double step, bool* stalls)
{
    std::vector<double> starts;
    *stalls = false;
    for (double s = from; s < to; s += step) {
        starts.push_back(s);
        if (s + step == s) {
            *stalls = true;
            break;
        }
    }
    return starts;
}

