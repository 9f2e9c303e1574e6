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

// Whether the next click in this window can still be worked out: pixel * extent must stay finite
// for every pixel, and so must the window the click centres on its point, which lies less than
// one extent beyond an edge. X11 and Win32 deliver pointer positions in 16 bits, so no client
// has a pixel at 65536 or beyond, however large it is made: a window that passes here stays
// clickable everywhere after any resize.
static const double pixel_bound = 65536.0;

static bool clickable(double lo, double hi)
{
    const double extent = hi - lo;
    return std::isfinite(extent * pixel_bound) &&
           std::isfinite(std::fmax(std::fabs(lo), std::fabs(hi)) + extent);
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
    // no later drawing or click works on an infinite, empty or unresolvable window; far out it
    // stops where the next click could no longer be worked out.
    if (resolvable(xmin, xmax, v.win_width) && resolvable(ymin, ymax, v.win_height) &&
        clickable(xmin, xmax) && clickable(ymin, ymax)) {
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
