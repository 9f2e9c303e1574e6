// The Mandelbrot renderer: escape-time iteration, the colour schemes and the raster walk.
#pragma once

// The twenty static colours of the Windows system palette, in its order.
extern const float static_colors[20][3];

// Results of the latest iterate_point.
extern int iter_count;    // steps taken, 1 to max_iter (0 when max_iter < 1)
extern double iter_sum;   // sum of the squared magnitudes of every value computed
// World size of one raster cell, set at the start of every draw_mandel.
extern double cell_w;
extern double cell_h;

// Escape-time iteration of z -> z^2 + c from z = c, for c = x + iy.
void iterate_point(double x, double y);
// Current OpenGL colour for the latest iteration result in scheme colortyp.
void set_point_color(void);
// Action: draws the whole raster of the world window; stops at once while Escape is down.
void draw_mandel(void);
