// The checker's PNG files: read back with libpng they give the pixels written, and the file is
// what the checker has always written (8-bit RGB, one IDAT of unfiltered rows), so that reports
// stay byte for byte the same.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png_file.h"

namespace {

struct picture_case {
    int width, height;
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.width << " x " << c.height; }

// A picture in which every byte tells its place: a row, column or channel swapped shows.
std::vector<unsigned char> pattern(int width, int height)
{
    std::vector<unsigned char> rgb((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[((size_t)y * width + x) * 3];
            p[0] = (unsigned char)(x * 7 + y);
            p[1] = (unsigned char)(y * 13 + 1);
            p[2] = (unsigned char)(x ^ (y * 3) ^ 0x55);
        }
    return rgb;
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned long be32(const std::string& s, size_t at)
{
    return ((unsigned long)(unsigned char)s[at] << 24) | ((unsigned long)(unsigned char)s[at + 1] << 16) |
           ((unsigned long)(unsigned char)s[at + 2] << 8) | (unsigned long)(unsigned char)s[at + 3];
}

std::string scratch_path(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fraktale-test-png-" +
           std::to_string(getpid()) + "-" + name + ".png";
}

class png_file : public ::testing::TestWithParam<picture_case> {};

TEST_P(png_file, reads_back_as_the_pixels_written)
{
    const picture_case c = GetParam();
    const std::vector<unsigned char> rgb = pattern(c.width, c.height);
    const std::string path = scratch_path("read");
    ASSERT_TRUE(write_png(path, c.width, c.height, rgb));

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ((int)image.width, c.width);
    EXPECT_EQ((int)image.height, c.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
    std::remove(path.c_str());
    ASSERT_EQ(back.size(), rgb.size());
    size_t first = 0;
    while (first < rgb.size() && back[first] == rgb[first])
        ++first;
    EXPECT_EQ(first, rgb.size()) << "first differing byte at " << first;
}

// Signature, IHDR of 8-bit RGB without interlace, one IDAT, IEND; the IDAT inflates to each row
// after a filter byte of 0 (none).
TEST_P(png_file, is_one_idat_of_unfiltered_8_bit_rgb_rows)
{
    const picture_case c = GetParam();
    const std::vector<unsigned char> rgb = pattern(c.width, c.height);
    const std::string path = scratch_path("layout");
    ASSERT_TRUE(write_png(path, c.width, c.height, rgb));
    const std::string f = file_bytes(path);
    std::remove(path.c_str());
    ASSERT_GE(f.size(), 8u);
    EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<std::string> types;
    std::string header, data;
    for (size_t at = 8; at + 12 <= f.size();) {
        const unsigned long length = be32(f, at);
        ASSERT_LE(at + 12 + length, f.size());
        const std::string type = f.substr(at + 4, 4);
        types.push_back(type);
        // The CRC covers the type and the data.
        const uLong crc = crc32(0L, (const Bytef*)f.data() + at + 4, (uInt)(4 + length));
        EXPECT_EQ(be32(f, at + 8 + length), crc) << type;
        if (type == "IHDR")
            header = f.substr(at + 8, length);
        if (type == "IDAT")
            data = f.substr(at + 8, length);
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(be32(header, 0), (unsigned long)c.width);
    EXPECT_EQ(be32(header, 4), (unsigned long)c.height);
    EXPECT_EQ(header.substr(8), std::string("\x08\x02\x00\x00\x00", 5));  // 8 bits, RGB, no interlace

    const size_t row = (size_t)c.width * 3 + 1;
    std::vector<unsigned char> raw(row * c.height + 1);
    uLongf size = (uLongf)raw.size();
    ASSERT_EQ(uncompress(raw.data(), &size, (const Bytef*)data.data(), (uLong)data.size()), Z_OK);
    ASSERT_EQ(size, row * c.height);
    for (int y = 0; y < c.height; ++y) {
        ASSERT_EQ(raw[y * row], 0) << "row " << y << "'s filter";
        ASSERT_EQ(0, std::memcmp(&raw[y * row + 1], &rgb[(size_t)y * c.width * 3], row - 1))
            << "row " << y;
    }
    // zlib's level 6 and 32 KiB window, as the checker's files have always had.
    if (row * c.height > 16384) {
        EXPECT_EQ((unsigned char)data[0], 0x78);
        EXPECT_EQ((unsigned char)data[1], 0x9c);
    }
}

// A client area, the long drawing's size, an odd one, and one small enough for libpng's
// narrower window.
INSTANTIATE_TEST_SUITE_P(sizes, png_file,
                         ::testing::Values(picture_case{300, 275}, picture_case{2000, 1350},
                                           picture_case{301, 17}, picture_case{5, 3}),
                         [](const ::testing::TestParamInfo<picture_case>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(png_file_errors, refuses_a_size_that_does_not_match_the_pixels)
{
    const std::string path = scratch_path("bad");
    EXPECT_FALSE(write_png(path, 4, 4, std::vector<unsigned char>(4 * 4 * 3 - 1)));
    EXPECT_FALSE(write_png(path, 0, 4, {}));
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(png_file_errors, says_false_for_a_folder_it_cannot_write_to)
{
    EXPECT_FALSE(write_png("/nonexistent-folder/x.png", 2, 2, std::vector<unsigned char>(12)));
}

}  // namespace
