// The Mandelbrot picture's rules, computed here on their own.
#include "fractal_oracle.h"

#include <cmath>

// scheme_color picks from these rows by count % 20, so their order is part of the expected
// picture.
const int system_palette[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

color3 palette_row(int row)
{
    const int* n = system_palette[row];
    return {(float)n[0] / 255.0f, (float)n[1] / 255.0f, (float)n[2] / 255.0f};
}

orbit reference_orbit(double x, double y, int max_iter)
{
    if (max_iter <= 0)
        return {0, 0.0};
    double re = x, im = y, m = 0.0, s = 0.0;
    int n = 0;
    do {
        // The imaginary part needs the real part from before this step, and the next line
        // overwrites it.
        const double old_re = re;
        re = (re * re - im * im) + x;
        im = 2.0 * (old_re * im) + y;
        n = n + 1;
        m = im * im + re * re;
        s = s + m;
    } while (m < 4.0 && n < max_iter);
    // For c = 1 + i the first pass gives z = 1 + 3i and m = 10, so the loop ends with count 1 and
    // sum 10.
    return {n, s};
}

color3 scheme_color(int scheme, int count, double sum, int max_iter)
{
    const double t = 1.0 - (double)count / max_iter;
    const double a = sum / max_iter;
    switch (scheme) {
    case 1:
        // Points that reach the limit share one row: 40 % 20 is row 0, black, while 256 % 20 is
        // row 16, blue.
        return palette_row(count % 20);
    case 2: {
        const double g = a > 1.0 ? 1.0 : a < 0.01 ? 99.0 * a : a;
        return {g, g, g};
    }
    case 3:
        return {1.0 - t * t, 1.0 - std::sqrt(t), std::sqrt(t)};
    default: {
        const double u = std::sqrt(std::sqrt(t));
        // Cross-multiplied, so no integer division rounds the bounds: with a limit of 40, counts
        // to 13 take this branch, 14 to 19 the next, 20 and up the last.
        if (3 * count < max_iter)
            return {t, 1.0 - u, t};
        if (4 * count < 2 * max_iter)
            return {u, 1.0 - u, 1.0 - t};
        return {t, 1.0 - t, 1.0 - u};
    }
    }
}

std::vector<double> running_sum(double from, double to, double step, bool* stalls)
{
    std::vector<double> starts;
    *stalls = false;
    for (double s = from; s < to; s += step) {
        starts.push_back(s);
        // A step too small for the sum's precision would keep s below the edge for ever.
        if (s + step == s) {
            *stalls = true;
            break;
        }
    }
    return starts;
}
