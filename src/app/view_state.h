// The viewer's program-wide state, the display cycle and the projection of the world window.
#pragma once

// A procedure that the display cycle runs on every repaint.
typedef void (*action)(void);

struct viewer_state {
    double xmin, xmax;    // world window along the real axis
    double ymin, ymax;    // world window along the imaginary axis
    int win_width;        // viewport size in pixels, at least 1 once the loop runs
    int win_height;
    int raster_x;         // cell size in pixels
    int raster_y;
    int colortyp;         // colour scheme 1 to 4
    int max_iter;         // iteration limit
    action current_action;  // what every repaint draws; none at start
};

extern viewer_state view_state;

// The kit's display handler: clear, run the current action, swap.
void display_frame(void);
// The kit's reshape handler: keeps the viewport and the world-window projection in step.
void on_reshape(int width, int height);
// Re-applies the world window at the viewport size in force; drops any tilt.
void apply_projection(void);
// Key '3': make the Mandelbrot drawing current.
void select_mandel(void);
// Opens the window and connects every handler, up to the message loop.
void start_up(void);
