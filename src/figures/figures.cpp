// The demonstration figures and the pseudo-random generator.
#include "figures/figures.h"

#include <GL/gl.h>

#include <cmath>

#include "app/view_state.h"
#include "app/world_frame.h"

// Selecting a figure only stores its draw function in view_state.current_action; the drawing
// happens when the display cycle runs that action. Both figures shift the picture by -1 along x
// inside a pushed matrix, so the next action starts from the matrix it expects. The second one
// advances random_state as it draws, so a repaint continues the sequence instead of repeating the
// picture.
const double figure_2_coords[7] = {-1.0, -0.62, -0.38, 0.0, 0.38, 0.62, 1.0};
unsigned int random_state = 1;

int next_random(void)
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 1 the next
    // state is 2745024, and bits 16 to 30 of it give 41.
    random_state = random_state * 214013u + 2531011u;
    return (int)((random_state >> 16) & 0x7FFFu);
}

void draw_figure_1(void)
{
    const double limit = 6.2831853;
    const double step = 6.2831853 / 200;
    glClearColor(0.0f, 0.0f, 0.5f, 1.0f);  // shows from the next repaint's clear
    glPushMatrix();
    world_translate(-1.0, 0.0, 0.0);
    glBegin(GL_LINES);
    double t = 0.0;
    do {
        glColor3d(0.0, 0.0, 0.0);
        world_vertex(0.0, 0.0, 0.0);
        const double x = std::cos(5.0 * t);
        const double z = std::sin(3.0 * t);
        const double y = z * x;
        glColor3d(1.0, 1.0, 0.3);
        world_vertex(x, y, z);
        t = t + step;
    } while (t < limit);
    glEnd();
    glPopMatrix();
}

void draw_figure_2(void)
{
    glClearColor(0.6f, 0.3f, 0.2f, 1.0f);  // shows from the next repaint's clear
    glPushMatrix();
    world_translate(-1.0, 0.0, 0.0);
    glBegin(GL_TRIANGLES);
    for (int vertex = 0; vertex < 20; ++vertex) {
        // The largest value, 32767, divided by 4682 gives 6, so the index stays within the seven
        // coordinates.
        const int i = next_random() / 4682;
        const int j = next_random() / 4682;
        const int k = next_random() / 4682;
        glColor3d(std::fabs(figure_2_coords[i]), 0.4, 0.0);
        world_vertex(figure_2_coords[i], figure_2_coords[j], figure_2_coords[k]);
    }
    glEnd();
    glPopMatrix();
}

void select_figure_1(void)
{
    view_state.current_action = draw_figure_1;
}

void select_figure_2(void)
{
    view_state.current_action = draw_figure_2;
}
