// Start-up, the display cycle and the projection of the world window onto the viewport.
#include "app/view_state.h"

#include <GL/gl.h>

#include "app/menu.h"
#include "app/world_frame.h"
#include "figures/figures.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"
#include "platform/kit.h"

// Initialised by position: world x and y ranges, window size, raster 2 x 2, colour scheme 1, limit
// 40, no action. Reordering the struct's fields would silently shift these values.
viewer_state view_state = {-3.0, 1.0, -2.0, 2.0, 300, 300, 2, 2, 1, 40, nullptr};

static void load_world_projection(int width, int height)
{
    // The viewport also serves as the stored window size: on_reshape and apply_projection read it
    // back from GL.
    glViewport(0, 0, width, height);
    load_world_frame(width, height);
}

void display_frame(void)
{
    glClear(GL_COLOR_BUFFER_BIT);
    // With no action the frame is just the cleared background. An action may reset current_action
    // itself, as show_info does, so it then runs for one frame only.
    if (view_state.current_action)
        view_state.current_action();
    kit_swap_buffers();
}

void on_reshape(int width, int height)
{
    // A minimised window reports 0 x 0: keep the size in force.
    if (width < 1 || height < 1) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
    }
    view_state.win_width = width;
    view_state.win_height = height;
    load_world_projection(width, height);
}

void apply_projection(void)
{
    // Needs a current GL context; elements 2 and 3 are width and height.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    view_state.win_width = viewport[2];
    view_state.win_height = viewport[3];
    load_world_projection(viewport[2], viewport[3]);
}

void select_mandel(void)
{
    view_state.current_action = draw_mandel;
}

void start_up(void)
{
    kit_init_display_mode(KIT_RGBA | KIT_DOUBLE | KIT_DEPTH16);
    // Takes the size from view_state, so window and initial state agree at 300 x 300.
    kit_init_position(200, 200, view_state.win_width, view_state.win_height);
    kit_init_window("Velkor-Musterl\xF6sung (Fraktale)");

    kit_key_func('1', select_figure_1);
    kit_key_func('2', select_figure_2);
    kit_key_func('3', select_mandel);
    kit_key_func(KIT_UP, tilt_up);
    kit_key_func(KIT_DOWN, tilt_down);

    kit_mouse_func(KIT_LEFTBUTTON, KIT_MOUSEDOWN, zoom_in_at);
    kit_mouse_func(KIT_RIGHTBUTTON, KIT_MOUSEDOWN, zoom_out_at);

    kit_reshape_func(on_reshape);

    // Must follow kit_init_window, because it attaches the menu and menu_wnd_proc to the existing
    // window.
    install_menu();
}
