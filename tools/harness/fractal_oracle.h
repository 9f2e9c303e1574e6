// The Mandelbrot picture's rules worked out on their own, from the exercise and not from the
// program's tables: the escape-time iteration, the palette, the colour schemes and the raster
// walk's running sums. No OpenGL: the in-process tests, the expected pictures of the X tests and
// the checker all judge by these.
#pragma once

#include <vector>

// A colour with components from 0 to 1, as the renderer hands it to OpenGL.
struct color3 {
    double r, g, b;
};

// The twenty static colours of the Windows system palette, as n of 255.
extern const int system_palette[20][3];

// Row 0 to 19 of the palette as the renderer's table holds it: each component the single
// precision value nearest to n / 255, widened.
color3 palette_row(int row);

struct orbit {
    int count;
    double sum;
};

// The escape-time iteration step by step: z starts at c, m at 0, and the test is m < 4; the
// sum adds up every |z|^2, the escaping one included. A limit of 0 or less gives 0 and 0.
orbit reference_orbit(double x, double y, int max_iter);

// The colour of a point with this count and sum under scheme 1 to 4, from r = count / limit,
// t = 1 - r and a = sum / limit. Any other scheme is taken as 4.
color3 scheme_color(int scheme, int count, double sum, int max_iter);

// Starting coordinates of the columns (or rows): a running sum while it stays below the edge.
// Where adding the step no longer changes the sum the walk is left to the renderer; this one
// stops there and says so.
std::vector<double> running_sum(double from, double to, double step, bool* stalls);
