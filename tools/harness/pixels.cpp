// Pixels and their comparison with expected samples.
#include "pixels.h"

#include <cstdlib>
#include <sstream>

std::ostream& operator<<(std::ostream& os, const rgb8& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The tolerance holds per channel and is not summed: with 2, (10, 10, 10) is near (12, 8, 12) but
// not (13, 10, 10).
bool near(const rgb8& a, const rgb8& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

comparison compare(const picture& p, const std::vector<sample>& expected, int tolerance)
{
    comparison result;
    std::ostringstream report;
    if (p.empty()) {
        // A failed grab counts every sample as missed and leaves checked at 0, so it cannot pass
        // for a match.
        result.mismatches = (int)expected.size();
        result.report = "no picture could be grabbed";
        return result;
    }
    for (const sample& s : expected) {
        if (s.x < 0 || s.y < 0 || s.x >= p.width || s.y >= p.height) {
            // The count goes on past five; only the text stops there. Such a sample is not added
            // to checked, so mismatches can exceed it.
            if (++result.mismatches <= 5)
                report << " (" << s.x << "," << s.y << ") outside the " << p.width << "x"
                       << p.height << " picture;";
            continue;
        }
        ++result.checked;
        const rgb8 got = p.at(s.x, s.y);
        // The order matters: the increment runs only when the colours differ.
        if (!near(got, s.colour, tolerance) && ++result.mismatches <= 5)
            report << " at (" << s.x << "," << s.y << ") got " << got << " expected " << s.colour
                   << ";";
    }
    result.report = report.str();
    return result;
}
