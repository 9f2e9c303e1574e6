/*
 * Feeds input to the renderer inside this process and reads its picture back; start comes first,
 * as it starts the program and sets the picture's size before keys, clicks and commands.
 */
#include "twin_program.h"

#include "app/world_frame.h"
#include "check_limits.h"
#include "offscreen_program.h"

void twin_program::start(int width, int height)
{
    start_program();
    offscreen_resize(width, height);
    offscreen_run();
}

void twin_program::key(const std::string& key)
{
    // One character goes as typed text; of the longer names, those other than Up and Down send
    // nothing.
    if (key.size() == 1)
        press_char(key[0]);
    else if (key == "Up")
        press_key(VK_UP);
    else if (key == "Down")
        press_key(VK_DOWN);
}

void twin_program::click(int button, int x, int y)
{
    if (button == 1)
        left_click(x, y);
    else
        right_click(x, y);
}

int twin_program::tolerance() const
{
    const viewer_state& v = view_state;
    if (!v.current_action)
        return 0;
    if (v.current_action == draw_figure_1 || v.current_action == draw_figure_2)
        return colour_tolerance;
    // Exact colours are asked only of square cells of 1 or 2 without tilt; 2 by 1 or 3 by 3 gets
    // the tolerance.
    const bool flat_cells = v.raster_x == v.raster_y && (v.raster_x == 1 || v.raster_x == 2);
    if (!flat_cells || frame.tilt != 0.0)
        return colour_tolerance;
    return 0;
}

void twin_program::command(int id) { deliver(WM_COMMAND, (WPARAM)id, 0); }

void twin_program::repaint()
{
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    offscreen_run();
}

picture twin_program::pixels() const
{
    int width = 0, height = 0;
    const unsigned char* p = offscreen_pixels(&width, &height);
    picture result;
    result.width = width;
    result.height = height;
    result.pixels.resize((size_t)width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The source has its bottom row first and 4 bytes a pixel: at height 600, row 0 of the
            // result comes from row 599. The fourth byte is dropped.
            const unsigned char* q = p + ((size_t)(height - 1 - y) * width + x) * 4;
            result.pixels[(size_t)y * width + x] = {q[0], q[1], q[2]};
        }
    return result;
}
