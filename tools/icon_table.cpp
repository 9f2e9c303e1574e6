// Writes a C++ source holding PNG pictures as ARGB tables, so the program carries its icon in
// every size without reading files or decoding PNG when it runs. Run by the build:
//   icon_table OUT.cpp FILE.png...
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: icon_table OUT.cpp FILE.png...\n");
        return 2;
    }
    std::string out =
        "// Made by tools/icon_table from the icon's PNG renderings; do not edit.\n"
        "#include \"platform/icon_images.h\"\n\n";
    std::vector<std::pair<int, int>> sizes;
    for (int i = 2; i < argc; ++i) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, argv[i])) {
            std::fprintf(stderr, "icon_table: %s: %s\n", argv[i], image.message);
            return 1;
        }
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
            std::fprintf(stderr, "icon_table: %s: %s\n", argv[i], image.message);
            return 1;
        }
        const int n = (int)(image.width * image.height);
        out += "static const unsigned int image_" + std::to_string(i - 2) + "[" +
               std::to_string(n) + "] = {";
        char word[32];
        for (int p = 0; p < n; ++p) {
            const unsigned char* c = &rgba[4 * p];
            std::snprintf(word, sizeof word, "%s0x%02X%02X%02X%02Xu,", p % 8 ? "" : "\n   ", c[3],
                          c[0], c[1], c[2]);
            out += word;
        }
        out += "\n};\n\n";
        sizes.emplace_back((int)image.width, (int)image.height);
    }
    out += "const icon_image program_icon_images[] = {\n";
    for (size_t i = 0; i < sizes.size(); ++i)
        out += "    {" + std::to_string(sizes[i].first) + ", " + std::to_string(sizes[i].second) +
               ", image_" + std::to_string(i) + "},\n";
    out += "};\nconst int program_icon_image_count = " + std::to_string(sizes.size()) + ";\n";

    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "icon_table: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
