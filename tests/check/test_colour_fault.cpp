// Telling a wrong colour scheme from a wrong geometry, on small pictures built here: four bands of
// flat colour, as a scheme paints its iteration counts, and the same bands with one change each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "colour_fault.h"

namespace {

const rgb8 red{200, 0, 0}, green{0, 180, 0}, blue{0, 0, 220}, grey{90, 90, 90};
const rgb8 band_colours[4] = {red, green, blue, grey};

// 8 x 4 pixels: columns 0-1 red, 2-3 green, 4-5 blue, 6-7 grey, unless paint says otherwise.
picture bands(const std::function<rgb8(int x, int y, rgb8 colour)>& paint = nullptr)
{
    picture p;
    p.width = 8;
    p.height = 4;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const rgb8 c = band_colours[x / 2];
            p.pixels.push_back(paint ? paint(x, y, c) : c);
        }
    return p;
}

struct colour_case {
    const char* what;
    picture got;
    int tolerance;
    std::vector<colour_swap> swaps;  // empty: not a colour fault
};

std::vector<colour_case> cases()
{
    const rgb8 dark_green{0, 120, 0}, pink{250, 150, 150};
    return {
        {"one colour another everywhere it lies",
         bands([&](int, int, rgb8 c) { return c == green ? dark_green : c; }), 0,
         {{green, dark_green}}},
        {"two colours others, the regions in place",
         bands([&](int, int, rgb8 c) { return c == red ? pink : c == grey ? rgb8{90, 90, 140} : c; }),
         0, {{red, pink}, {grey, {90, 90, 140}}}},
        {"rounding: one expected colour shown as two neighbouring colours",
         bands([&](int x, int, rgb8 c) { return c == blue ? rgb8{0, 40, 220 + x % 2} : c; }), 0,
         {{blue, {0, 40, 220}}}},
        {"within the tolerance everywhere: nothing differs",
         bands([&](int, int, rgb8 c) { return rgb8{c.r + 2, c.g, c.b}; }), 3, {}},
        {"a region one pixel to the right: its colour partly right",
         bands([&](int x, int, rgb8 c) { return x == 2 ? red : c; }), 0, {}},
        {"a colour wrong in part of its region only",
         bands([&](int, int y, rgb8 c) { return c == green && y < 2 ? dark_green : c; }), 0, {}},
        {"a colour shown as two colours far apart",
         bands([&](int, int y, rgb8 c) { return c == blue ? (y < 2 ? pink : dark_green) : c; }), 0,
         {}},
        {"two colours far apart become one (a band of iteration counts lost)",
         bands([&](int, int, rgb8 c) { return c == red || c == green ? grey : c; }), 0, {}},
        {"another size", [] {
             picture p = bands();
             p.width = 4;
             p.pixels.resize(16);
             return p;
         }(), 0, {}},
        {"the same picture", bands(), 0, {}},
    };
}

TEST(colour_fault, tells_wrong_colours_from_wrong_geometry)
{
    const picture expected = bands();
    for (const colour_case& c : cases()) {
        const std::vector<colour_swap> got = colour_mapping(expected, c.got, c.tolerance);
        ASSERT_EQ(got.size(), c.swaps.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].expected, c.swaps[i].expected) << c.what;
            EXPECT_EQ(got[i].got, c.swaps[i].got) << c.what;
        }
    }
}

// Thousands of interpolated colours, each shown otherwise but consistently: no scheme has that
// many, and telling them apart pair by pair would take seconds over a large picture.
TEST(colour_fault, thousands_of_colours_wrong_are_no_scheme)
{
    picture expected, got;
    expected.width = got.width = 2000;
    expected.height = got.height = 1;
    for (int x = 0; x < 2000; ++x) {
        const rgb8 c{x % 256, x / 256 * 30, 0};
        expected.pixels.push_back(c);
        got.pixels.push_back({c.r, c.g, 200});
    }
    EXPECT_TRUE(colour_mapping(expected, got, 0).empty());
}

TEST(colour_fault, one_faults_mappings_agree_and_others_do_not)
{
    const std::vector<colour_swap> first = {{red, {250, 150, 150}}, {green, {0, 120, 0}}};
    EXPECT_TRUE(same_mapping(first, {{red, {250, 150, 150}}}, 0));
    EXPECT_TRUE(same_mapping(first, {{blue, {1, 1, 1}}}, 0));  // no colour in common
    EXPECT_TRUE(same_mapping(first, {{red, {252, 150, 150}}}, 3));
    EXPECT_FALSE(same_mapping(first, {{red, {10, 150, 150}}}, 3));
    // The rounding of iteration counts to one colour, not another fault.
    EXPECT_TRUE(same_mapping(first, {{red, {248, 150, 150}}}, 0));
    EXPECT_FALSE(same_mapping(first, {{red, {246, 150, 150}}}, 0));
}

TEST(colour_fault, names_the_colours)
{
    EXPECT_EQ(swaps_in_words({{red, {250, 150, 150}}}), "(200, 0, 0) shown as (250, 150, 150)");
    EXPECT_EQ(swaps_in_words({{red, grey}, {green, grey}, {blue, grey}, {grey, red}}, 2),
              "(200, 0, 0) shown as (90, 90, 90), (0, 180, 0) shown as (90, 90, 90) and 2 more");
}

}  // namespace
