// The frame in which OpenGL receives world coordinates, and the tilt within it.
#include "app/world_frame.h"

#include <cmath>

#include "app/view_state.h"

frame_state frame = {0.0, 0.0, 1.0, false, 0.0, -3.0, 1.0, -2.0, 2.0};

// Single precision misplaces a vertex by a few times max(|edge|) / extent * pixels * 2^-24
// pixels, through the vertex, the matrix and the sum. Below this bound that is under a fifth of
// a pixel, which leaves every cell edge on its side of the pixel centres it passes between.
static const double ordinary_ratio = 1048576.0;  // 2^20
// World coordinates and extents that single precision holds with room to spare.
static const double ordinary_magnitude = 1.8446744073709552e19;  // 2^64
static const double ordinary_extent = 5.421010862427522e-20;     // 2^-64

static bool ordinary_axis(double lo, double hi, int pixels)
{
    const double extent = hi - lo;
    const double edge = std::fmax(std::fabs(lo), std::fabs(hi));
    return extent >= ordinary_extent && edge <= ordinary_magnitude &&
           edge / extent * pixels <= ordinary_ratio;
}

// A window with a frame of its own: finite and not empty along either axis.
static bool framable_axis(double lo, double hi)
{
    return std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo) && lo < hi;
}

static double clamp_to_float(double v)
{
    // Entries that single precision cannot hold belong to planes that clip everything away
    // anyway; a large finite value keeps them doing so instead of turning into infinities.
    const double big = 1e30;
    return v > big ? big : v < -big ? -big : v;
}

// The modelview matrix of the local frame: the orthographic mapping of the local window, after a
// turn by frame.tilt about the world's real axis, which in local coordinates is the line
// y = -origin_y * zoom. Worked out in double so that only the final entries are rounded.
static void load_local_matrix(void)
{
    const double k = frame.zoom;
    const double radians = frame.tilt * (3.14159265358979323846 / 180.0);
    const double c = std::cos(radians), s = std::sin(radians);
    const double half_sin = std::sin(radians * 0.5);
    const double c_minus_1 = -2.0 * half_sin * half_sin;  // cos - 1 without cancellation

    const double qx = 2.0 / (frame.right - frame.left);
    const double qy = 2.0 / (frame.top - frame.bottom);
    const double centre_y = (frame.bottom + frame.top) * 0.5;
    const double depth = -1.0 / (100.0 * k);  // world z from -100 to 100 stays visible

    double m[16] = {0.0};  // column-major, as OpenGL takes it
    m[0] = qx;
    m[12] = -(frame.left + frame.right) / (frame.right - frame.left);
    m[5] = c * qy;
    m[9] = -s * qy;
    m[13] = (c_minus_1 * frame.origin_y * k - centre_y) * qy;
    m[6] = s * depth;
    m[10] = c * depth;
    m[14] = -s * frame.origin_y / 100.0;
    m[15] = 1.0;
    for (double& e : m)
        e = clamp_to_float(e);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
}

void load_world_frame(int width, int height)
{
    const viewer_state& v = view_state;
    frame.tilt = 0.0;
    const bool framable = framable_axis(v.xmin, v.xmax) && framable_axis(v.ymin, v.ymax);
    // An empty or broken window goes to glOrtho as ever, which refuses it and leaves the identity.
    if (!framable || (ordinary_axis(v.xmin, v.xmax, width) && ordinary_axis(v.ymin, v.ymax, height))) {
        frame.origin_x = frame.origin_y = 0.0;
        frame.zoom = 1.0;
        frame.local = false;
        frame.left = v.xmin;
        frame.right = v.xmax;
        frame.bottom = v.ymin;
        frame.top = v.ymax;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glOrtho(v.xmin, v.xmax, v.ymin, v.ymax, -100.0, 100.0);
        return;
    }

    // A unit of the power of two at or below the larger extent, and an origin on a grid of that
    // unit near the centre: local coordinates of the window then lie within about +-1.5, and
    // the frame stays put while the window moves within a unit.
    const double extent = std::fmax(v.xmax - v.xmin, v.ymax - v.ymin);
    int e = std::ilogb(extent);
    e = e < -1000 ? -1000 : e > 1000 ? 1000 : e;  // the zoom stays a finite power of two
    const double k = std::ldexp(1.0, -e);
    const double unit = std::ldexp(1.0, e);
    // Halved before adding so that windows near the largest doubles keep a finite centre.
    const double centre_x = v.xmin * 0.5 + v.xmax * 0.5;
    const double centre_y = v.ymin * 0.5 + v.ymax * 0.5;
    frame.origin_x = std::isfinite(centre_x) ? std::nearbyint(centre_x * k) * unit : 0.0;
    frame.origin_y = std::isfinite(centre_y) ? std::nearbyint(centre_y * k) * unit : 0.0;
    frame.zoom = k;
    frame.local = true;
    frame.left = (v.xmin - frame.origin_x) * k;
    frame.right = (v.xmax - frame.origin_x) * k;
    frame.bottom = (v.ymin - frame.origin_y) * k;
    frame.top = (v.ymax - frame.origin_y) * k;
    load_local_matrix();
}

void world_translate(double x, double y, double z)
{
    glTranslated(x * frame.zoom, y * frame.zoom, z * frame.zoom);
}

void world_tilt(double degrees)
{
    frame.tilt = frame.tilt + degrees;
    if (!frame.local) {
        glRotated(degrees, 1.0, 0.0, 0.0);
        return;
    }
    // Rebuilt from the whole angle: a product of rounded turns would shift a deep picture, and
    // Up followed by Down gives back exactly the matrix it started from.
    load_local_matrix();
}
