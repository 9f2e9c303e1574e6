// PNG: signature, IHDR, one IDAT (the rows through zlib), IEND.
#include "png_file.h"

#include <cstdint>
#include <cstdio>

#include <zlib.h>

namespace {

uint32_t crc_table_entry(uint32_t n)
{
    for (int k = 0; k < 8; ++k)
        n = (n & 1) ? 0xEDB88320u ^ (n >> 1) : n >> 1;
    return n;
}

uint32_t crc32(const std::vector<unsigned char>& data, size_t from)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n)
            table[n] = crc_table_entry(n);
        ready = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((unsigned char)(v >> shift));
}

void chunk(std::vector<unsigned char>& file, const char* type, const std::vector<unsigned char>& body)
{
    put32(file, (uint32_t)body.size());
    const size_t typed = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), body.begin(), body.end());
    put32(file, crc32(file, typed));
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb)
{
    if (width <= 0 || height <= 0 || rgb.size() != (size_t)width * height * 3)
        return false;
    // Each row starts with filter type 0 (none).
    std::vector<unsigned char> raw;
    raw.reserve((size_t)(width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + (size_t)y * width * 3,
                   rgb.begin() + (size_t)(y + 1) * width * 3);
    }
    uLongf size = compressBound((uLong)raw.size());
    std::vector<unsigned char> z(size);
    if (compress2(z.data(), &size, raw.data(), (uLong)raw.size(), 6) != Z_OK)
        return false;
    z.resize(size);

    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put32(header, (uint32_t)width);
    put32(header, (uint32_t)height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}
