// Two demonstration figures drawn in place of the fractal, and the generator one of them uses.
#pragma once

extern const double figure_2_coords[7];
// State of next_random: 1 at process start, never reseeded.
extern unsigned int random_state;

// Linear congruential generator; returns 0 to 32767.
int next_random(void);
// Actions: a star of 200 lines; six random triangles on a 7 x 7 x 7 lattice.
void draw_figure_1(void);
void draw_figure_2(void);
// Keys '1' and '2': make the figure current.
void select_figure_1(void);
void select_figure_2(void);
