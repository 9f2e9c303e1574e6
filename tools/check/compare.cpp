/*
 * Compares two pictures pixel by pixel and presents the outcome. compare_pictures gathers the
 * count, the bounds and the first differing pixel; describe puts that into words and must be given
 * the same two pictures; difference_picture repeats the test to draw where they differ. A
 * tolerance must be the same in both comparisons for words and picture to agree.
 */
#include "compare.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

// Keeps the top left corner and never enlarges: 800 x 600 cropped to 1000 x 500 gives 800 x 500.
picture crop(const picture& p, int width, int height)
{
    picture c;
    c.width = std::min(width, p.width);
    c.height = std::min(height, p.height);
    c.pixels.resize((size_t)c.width * c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            c.pixels[(size_t)y * c.width + x] = p.at(x, y);
    return c;
}

difference compare_pictures(const picture& got, const picture& expected, int tolerance)
{
    difference d;
    // Widened before multiplying, so that the product is not limited to an int.
    d.total = (long long)expected.width * expected.height;
    // With different sizes every expected pixel counts as differing, and no bounds or first pixel
    // are recorded; describe therefore tests same_size before using them.
    if (got.width != expected.width || got.height != expected.height) {
        d.same_size = false;
        d.differing = d.total;
        return d;
    }
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const rgb8 a = got.at(x, y), b = expected.at(x, y);
            if (near(a, b, tolerance))
                continue;
            // The scan goes row by row, so the first difference is the leftmost one in the topmost
            // row that has any.
            if (d.differing++ == 0) {
                std::ostringstream first;
                first << "first at (" << x << ", " << y << "): " << a << " instead of " << b;
                d.first = first.str();
            }
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
        }
    return d;
}

std::string describe(const difference& d, const picture& got, const picture& expected)
{
    std::ostringstream text;
    if (!d.same_size) {
        text << "the client area is " << got.width << " x " << got.height << ", expected "
             << expected.width << " x " << expected.height;
        return text.str();
    }
    char share[32];
    // The lower limit of 1 avoids dividing by zero for an empty picture. 1200 of 480000 pixels
    // gives "0.25 %".
    std::snprintf(share, sizeof share, "%.2f %%", 100.0 * d.differing / std::max(1LL, d.total));
    text << share << " of the pixels (" << d.differing << " of " << d.total << ") differ, within x "
         << d.left << ".." << d.right << " and y " << d.top << ".." << d.bottom << "; " << d.first;
    return text.str();
}

std::vector<unsigned char> to_bytes(const picture& p)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(p.pixels.size() * 3);
    // Three bytes per pixel, red, green, blue, in the order of the pixels and with no padding
    // between rows.
    for (const rgb8& c : p.pixels) {
        bytes.push_back((unsigned char)c.r);
        bytes.push_back((unsigned char)c.g);
        bytes.push_back((unsigned char)c.b);
    }
    return bytes;
}

picture difference_picture(const picture& got, const picture& expected, int tolerance)
{
    // Starts as a copy of the expected picture, so each pixel c is the expected colour until it is
    // overwritten below.
    picture d = expected;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            rgb8& c = d.pixels[(size_t)y * d.width + x];
            // The bounds come first so that got is not read outside its area; what a smaller
            // picture lacks is marked as differing.
            const bool differs =
                x >= got.width || y >= got.height || !near(got.at(x, y), c, tolerance);
            // Differing pixels turn magenta and the others fall to a third of their brightness, so
            // (90, 60, 31) becomes (30, 20, 10) and the marks stand out.
            c = differs ? rgb8{255, 0, 255} : rgb8{c.r / 3, c.g / 3, c.b / 3};
        }
    return d;
}
