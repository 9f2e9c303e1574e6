// The program's icon in every size it ships, rendered at build time from data/fraktale.svg.
#pragma once

struct icon_image {
    int width, height;
    const unsigned int* argb;  // ARGB, row by row from the top
};

// Smallest first.
extern const icon_image program_icon_images[];
extern const int program_icon_image_count;
