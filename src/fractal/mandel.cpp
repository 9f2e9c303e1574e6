// The Mandelbrot renderer.
#include "fractal/mandel.h"

#include <GL/gl.h>

#include <cmath>

#include "app/view_state.h"
#include "app/world_frame.h"
#include "fractal/iterate_batch.h"
#include "platform/winapi.h"

#define N(n) ((n) / 255.0f)
const float static_colors[20][3] = {
    {N(0), N(0), N(0)},       {N(128), N(0), N(0)},     {N(0), N(128), N(0)},
    {N(128), N(128), N(0)},   {N(0), N(0), N(128)},     {N(128), N(0), N(128)},
    {N(0), N(128), N(128)},   {N(192), N(192), N(192)}, {N(192), N(220), N(192)},
    {N(166), N(202), N(240)}, {N(255), N(251), N(240)}, {N(160), N(160), N(164)},
    {N(128), N(128), N(128)}, {N(255), N(0), N(0)},     {N(0), N(255), N(0)},
    {N(255), N(255), N(0)},   {N(0), N(0), N(255)},     {N(255), N(0), N(255)},
    {N(0), N(255), N(255)},   {N(255), N(255), N(255)},
};
#undef N

int iter_count = 0;
double iter_sum = 0.0;
double cell_w = 0.0;
double cell_h = 0.0;

void iterate_point(double x, double y)
{
    iter_count = 0;
    iter_sum = 0.0;
    if (view_state.max_iter <= 0)
        return;
    double re = x, im = y;
    double m = 0.0, s = 0.0;
    int n = 0;
    // A value that is not a number stops the loop too: the test is "less than 4".
    while (m < 4.0) {
        double new_re = (re * re - im * im) + x;
        double new_im = 2.0 * (re * im) + y;
        re = new_re;
        im = new_im;
        n = n + 1;
        m = im * im + re * re;
        s = s + m;
        if (!(n < view_state.max_iter))
            break;
    }
    iter_count = n;
    iter_sum = s;
}

void set_point_color(void)
{
    const int max_iter = view_state.max_iter;
    // Each scheme computes only what it uses: this runs once for every cell of a picture.
    switch (view_state.colortyp) {
    case 1:
        glColor3fv(static_colors[iter_count % 20]);
        break;
    case 2: {
        const double a = iter_sum / max_iter;
        double g;
        if (a > 1.0)
            g = 1.0;
        else if (a < 0.01)
            g = 99.0 * a;
        else
            g = a;
        glColor3d(g, g, g);
        break;
    }
    case 3: {
        const double t = 1.0 - (double)iter_count / max_iter;
        glColor3d(1.0 - t * t, 1.0 - std::sqrt(t), std::sqrt(t));
        break;
    }
    case 4: {
        const double t = 1.0 - (double)iter_count / max_iter;
        const double u = std::sqrt(std::sqrt(t));
        if (3 * iter_count < max_iter)
            glColor3d(t, 1.0 - u, t);
        else if (4 * iter_count < 2 * max_iter)
            glColor3d(u, 1.0 - u, 1.0 - t);
        else
            glColor3d(t, 1.0 - t, 1.0 - u);
        break;
    }
    }
}

// A cell is drawn from the iteration result already in iter_count and iter_sum.
static void draw_pixel_cell(double x, double y)
{
    set_point_color();
    glBegin(GL_LINES);
    world_vertex(x, y, 0.0);
    world_vertex(x + cell_w, y + cell_h, 0.0);
    glEnd();
}

static void draw_square_cell(double x, double y)
{
    set_point_color();
    glBegin(GL_QUADS);
    world_vertex(x, y, 0.0);
    world_vertex(x + cell_w, y, 0.0);
    world_vertex(x + cell_w, y + cell_h, 0.0);
    world_vertex(x, y + cell_h, 0.0);
    glEnd();
}

static void draw_coarse_cell(double x, double y)
{
    const double cx = x + 0.5 * cell_w;
    const double cy = y + 0.5 * cell_h;
    const int n = iter_count;
    glBegin(GL_TRIANGLES);
    glColor3fv(static_colors[n % 19]);
    world_vertex(x, y, 0.0);
    glColor3fv(static_colors[n % 19]);
    world_vertex(x + cell_w, y, 0.0);
    glColor3fv(static_colors[n % 20]);
    world_vertex(cx, cy, 0.0);

    glColor3fv(static_colors[n % 18]);
    world_vertex(x + cell_w, y, 0.0);
    glColor3fv(static_colors[n % 18]);
    world_vertex(x + cell_w, y + cell_h, 0.0);
    glColor3fv(static_colors[n % 20]);
    world_vertex(cx, cy, 0.0);

    glColor3fv(static_colors[n % 17]);
    world_vertex(x + cell_w, y + cell_h, 0.0);
    glColor3fv(static_colors[n % 17]);
    world_vertex(x, y + cell_h, 0.0);
    glColor3fv(static_colors[n % 20]);
    world_vertex(cx, cy, 0.0);

    glColor3fv(static_colors[n % 16]);
    world_vertex(x, y + cell_h, 0.0);
    glColor3fv(static_colors[n % 16]);
    world_vertex(x, y, 0.0);
    glColor3fv(static_colors[n % 20]);
    world_vertex(cx, cy, 0.0);
    glEnd();
}

// Upper bound on the cells of one column or row. While the running sum advances at all, it
// advances by at least two thirds of a cell, so a walk never needs more than 1.5 times the
// nominal count; the bound only matters at depths where rounding makes the sum crawl.
static int walk_limit(int pixels, int raster)
{
    if (raster < 1)
        raster = 1;
    const long nominal = ((long)pixels + raster - 1) / raster;
    return (int)(2 * nominal + 2);
}

// Cells of a column are iterated ahead in runs of this many, then drawn one by one. A run of
// the slowest cells takes a few milliseconds, so Escape still stops a drawing at once.
enum { run_length = 2048 };
static double run_corner_y[run_length];  // lower edge of each cell of the run
static double run_x[run_length];         // the point iterated for each cell
static double run_y[run_length];
static int run_count[run_length];
static double run_sum[run_length];

void draw_mandel(void)
{
    const viewer_state& v = view_state;
    cell_w = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    cell_h = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    if (!(v.xmin < v.xmax))
        return;

    void (*draw_cell)(double, double);
    bool at_centre = false;  // coarse cells are iterated at their centre, the others at a corner
    if (v.raster_x == 1 && v.raster_y == 1) {
        draw_cell = draw_pixel_cell;
    } else if (v.raster_x == 2 && v.raster_y == 2) {
        draw_cell = draw_square_cell;
    } else {
        draw_cell = draw_coarse_cell;
        at_centre = true;
    }

    const int max_columns = walk_limit(v.win_width, v.raster_x);
    const int max_rows = walk_limit(v.win_height, v.raster_y);
    int column = 0;
    for (double x = v.xmin; x < v.xmax && column < max_columns; ++column) {
        const double point_x = at_centre ? x + 0.5 * cell_w : x;
        int row = 0;
        double y = v.ymin;
        bool column_left = y < v.ymax;
        while (column_left) {
            int cells = 0;
            while (cells < run_length && row < max_rows && y < v.ymax) {
                run_corner_y[cells] = y;
                run_x[cells] = point_x;
                run_y[cells] = at_centre ? y + 0.5 * cell_h : y;
                ++cells;
                ++row;
                const double next_y = y + cell_h;
                if (next_y == y) {
                    column_left = false;  // too deep for the row to advance
                    break;
                }
                y = next_y;
            }
            if (!(row < max_rows && y < v.ymax))
                column_left = false;
            iterate_points(run_x, run_y, cells, v.max_iter, run_count, run_sum);
            for (int i = 0; i < cells; ++i) {
                if (GetAsyncKeyState(VK_ESCAPE) & 0x8000)
                    return;
                iter_count = run_count[i];
                iter_sum = run_sum[i];
                draw_cell(x, run_corner_y[i]);
            }
        }
        const double next_x = x + cell_w;
        if (next_x == x)
            break;
        x = next_x;
    }
}
