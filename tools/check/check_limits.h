// The checker's limits: each wait has its own; a scenario and the whole run have these on top. A
// slow program gets more, from what the run measured of its speed.
#pragma once

#include <chrono>

using std::chrono::milliseconds;

// For the program's window to appear.
constexpr milliseconds window_timeout{15000};
// The least a picture is waited for; a slow program gets more (see speed_limits).
constexpr milliseconds picture_timeout{10000};
// The least a scenario may take; a slow program gets more (see speed_limits).
constexpr milliseconds scenario_limit{90000};
constexpr milliseconds run_limit{20 * 60 * 1000};
// A wrong picture that has not changed for this long while the program used no CPU is final.
constexpr milliseconds settle_time{1200};
// After a pop-up or box closed over the client, how long the program must hold still (the
// picture unchanged, no CPU used) before the next input: the window system's repaint for the
// uncovering comes within it.
constexpr milliseconds late_repaint_quiet{500};
// Where a colour is interpolated along a primitive (the coarse raster's triangles, figure 2's,
// figure 1's lines from black to yellow), another rasteriser may round it by a step or two; so
// may a tilted picture, whose cell edges meet pixel centres in single precision. An untilted
// flat-coloured cell (the fine and medium rasters) and the clear colour have one exact value the
// arithmetic fixes.
constexpr int colour_tolerance = 3;

// What the run measured of the program's speed, and the limits that follow from it. Until the
// measurement, the fixed least limits.
struct speed_limits {
    long long known_ms = 0;  // beispiel 2 at the first client size, key to finished picture
    int known_width = 0, known_height = 0;
    milliseconds picture = picture_timeout;  // for every picture
    milliseconds scenario = scenario_limit;  // for a scenario or sequence
};
extern speed_limits limits;
