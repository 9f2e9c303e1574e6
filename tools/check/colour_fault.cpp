#include "colour_fault.h"

#include <map>
#include <sstream>

namespace {

int packed(const rgb8& c) { return c.r << 16 | c.g << 8 | c.b; }

}  // namespace

std::vector<colour_swap> colour_mapping(const picture& expected, const picture& got, int tolerance)
{
    if (expected.empty() || expected.width != got.width || expected.height != got.height ||
        expected.pixels.size() != got.pixels.size())
        return {};
    // The expected colours of the differing pixels, each with the first colour shown for it.
    std::map<int, size_t> index;
    std::vector<colour_swap> swaps;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        const rgb8& e = expected.pixels[i];
        const rgb8& g = got.pixels[i];
        if (!near(e, g, tolerance) && index.emplace(packed(e), swaps.size()).second)
            swaps.push_back({e, g});
    }
    // A scheme has a colour per iteration count (at most 256); thousands of colours wrong are
    // interpolated ones gone astray, and the pairs below would cost seconds.
    if (swaps.empty() || swaps.size() > 1024)
        return {};
    // Everywhere such a colour is expected, the same colour must show, but for the rounding to
    // 8 bits of iteration counts that share an expected colour: a region drawn elsewhere leaves
    // some of its expected colour right and some far off.
    const int spread = colour_rounding + tolerance;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        const auto found = index.find(packed(expected.pixels[i]));
        if (found != index.end() && !near(got.pixels[i], swaps[found->second].got, spread))
            return {};
    }
    // Expected colours far apart that become one colour are no scheme's other colours: that is
    // a band of iteration counts lost (a wrong iteration count) or regions run together.
    for (size_t i = 0; i < swaps.size(); ++i)
        for (size_t j = i + 1; j < swaps.size(); ++j)
            if (near(swaps[i].got, swaps[j].got, spread) &&
                !near(swaps[i].expected, swaps[j].expected, 2 * spread))
                return {};
    return swaps;
}

bool same_mapping(const std::vector<colour_swap>& a, const std::vector<colour_swap>& b,
                  int tolerance)
{
    for (const colour_swap& x : a)
        for (const colour_swap& y : b)
            if (x.expected == y.expected && !near(x.got, y.got, colour_rounding + tolerance))
                return false;
    return true;
}

std::string swaps_in_words(const std::vector<colour_swap>& swaps, size_t most)
{
    std::ostringstream text;
    for (size_t i = 0; i < swaps.size() && i < most; ++i)
        text << (i ? ", " : "") << swaps[i].expected << " shown as " << swaps[i].got;
    if (swaps.size() > most)
        text << " and " << swaps.size() - most << " more";
    return text.str();
}
