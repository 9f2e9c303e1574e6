// A fresh program on the offscreen backend for every test: the real start-up, the real window
// procedure chain and display cycle, and pixels read back from a real OpenGL context.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "app/view_state.h"
#include "figures/figures.h"
#include "fractal/mandel.h"
#include "platform/backend.h"
#include "platform/kit.h"
#include "platform/offscreen.h"

// The start-up defaults, put back before every test.
inline void reset_program_state()
{
    view_state = viewer_state{-3.0, 1.0, -2.0, 2.0, 300, 300, 2, 2, 1, 40, nullptr};
    random_state = 1;
    offscreen_set_key(VK_ESCAPE, false);
    offscreen_escape_after_polls(-1);
    offscreen_on_message_box(nullptr);
    offscreen_fail_menu_creation(-1);
}

// Starts the program as main does (window, handlers, menu), then the loop's start and its first
// repaint. The client area is 300 x (300 - menu bar).
inline void start_program()
{
    reset_program_state();
    start_up();
    kit_loop_start(display_frame);
    offscreen_run();
}

// Posts a message as the window would get it and lets the loop serve it and the repaint after.
inline void deliver(UINT message, WPARAM wparam = 0, LPARAM lparam = 0)
{
    PostMessageA(kit_get_hwnd(), message, wparam, lparam);
    offscreen_run();
}

inline void press_char(char c) { deliver(WM_CHAR, (WPARAM)(unsigned char)c); }
inline void press_key(int vk) { deliver(WM_KEYDOWN, (WPARAM)vk); }
inline void left_click(int x, int y) { deliver(WM_LBUTTONDOWN, 0, MAKELPARAM(x, y)); }
inline void right_click(int x, int y) { deliver(WM_RBUTTONDOWN, 0, MAKELPARAM(x, y)); }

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

