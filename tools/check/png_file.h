// PNG files of the checker's pictures: RGB, 8 bits a channel, written with libpng.
#pragma once

#include <string>
#include <vector>

// rgb holds width x height pixels, three bytes each, top row first. False if the file cannot be
// written.
bool write_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb);
