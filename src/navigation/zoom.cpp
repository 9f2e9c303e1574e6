// Zoom around a click and tilt about the real axis.
#include <cmath>

#include "app/view_state.h"
#include "app/world_frame.h"
#include "navigation/navigation.h"
#include "platform/kit.h"

// Spacing of doubles at v: the smallest step that still changes it.
static double spacing_at(double v)
{
    return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
}

// A window that double precision can still resolve at one pixel per cell: finite, not empty,
// and neighbouring pixels at distinct coordinates.
static bool resolvable(double lo, double hi, int pixels)
{
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo) || !(lo < hi))
        return false;
    const double edge = std::fmax(std::fabs(lo), std::fabs(hi));
    return (hi - lo) / pixels >= spacing_at(edge);
}

static void zoom_at(const kit_event_rec* event, bool zoom_in)
{
    viewer_state& v = view_state;
    const double w = v.xmax - v.xmin;
    const double h = v.ymax - v.ymin;
    const double cx = ((double)event->data[KIT_MOUSE_X] * w) / v.win_width + v.xmin;
    const double cy = v.ymax - ((double)event->data[KIT_MOUSE_Y] * h) / v.win_height;
    double hw, hh;
    if (zoom_in) {
        hw = w * 0.2;
        hh = h * 0.2;
    } else {
        hw = w + w;
        hh = h + h;
    }
    const double xmin = cx - hw, xmax = cx + hw;
    const double ymin = cy - hh, ymax = cy + hh;
    // Past the range or the resolution of doubles the click keeps the window it found, so that
    // no later drawing or click works on an infinite, empty or unresolvable window.
    if (resolvable(xmin, xmax, v.win_width) && resolvable(ymin, ymax, v.win_height)) {
        v.xmin = xmin;
        v.xmax = xmax;
        v.ymin = ymin;
        v.ymax = ymax;
    }
    apply_projection();
}

void zoom_in_at(kit_event_rec* event)
{
    zoom_at(event, true);
}

void zoom_out_at(kit_event_rec* event)
{
    zoom_at(event, false);
}

void tilt_up(void)
{
    world_tilt(-5.0);
}

void tilt_down(void)
{
    world_tilt(5.0);
}
