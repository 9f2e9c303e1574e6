// Expected pictures, worked out from the drawing rules (fractal_oracle.h), not from the program's
// code.
#include "expected_pictures.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fractal_oracle.h"

namespace {

// A cell's edges must lie this far from the sampled pixel's centre, so that rounding in the
// rasteriser cannot hand the pixel to a neighbour.
constexpr double edge_margin = 0.25;

int to_byte(double v)
{
    return std::clamp((int)std::floor(v * 255.0 + 0.5), 0, 255);
}

rgb8 from_unit(double r, double g, double b)
{
    return {to_byte(r), to_byte(g), to_byte(b)};
}

// Schemes 1 to 4 as the buffer stores them; any other matches no pixel.
rgb8 scheme_colour(int scheme, orbit e, int max_iter)
{
    if (scheme < 1 || scheme > 4)
        return {-1000, -1000, -1000};
    const color3 c = scheme_color(scheme, e.count, e.sum, max_iter);
    return from_unit(c.r, c.g, c.b);
}

// The pixel whose centre lies clearly between two edges given in pixels, or -1.
int pixel_between(double low, double high, int limit)
{
    const int p = (int)std::floor((low + high) / 2.0);
    const double centre = p + 0.5;
    if (p < 0 || p >= limit || centre < low + edge_margin || centre > high - edge_margin)
        return -1;
    return p;
}

// World to client pixels, x from the left, y from the top.
pixel_point to_pixels(double wx, double wy, const world_window& w, int width, int height)
{
    return {(wx - w.xmin) / (w.xmax - w.xmin) * width,
            (w.ymax - wy) / (w.ymax - w.ymin) * height};
}

struct vertex {
    double x, y, z;
};

// A vertex in world coordinates, turned about the real axis by the tilt as OpenGL's rotation
// about x turns it, to client pixels.
pixel_point project(const vertex& v, const world_window& w, double tilt_degrees, int width,
                    int height)
{
    const double a = tilt_degrees * M_PI / 180.0;
    return to_pixels(v.x, v.y * std::cos(a) - v.z * std::sin(a), w, width, height);
}

// The linear congruential generator of figure 2, from its start value 1.
struct lcg {
    unsigned int state = 1;
    int next()
    {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFFu);
    }
};

std::vector<vertex> figure_2_vertices(int picture)
{
    static const double coords[7] = {-1.0, -0.62, -0.38, 0.0, 0.38, 0.62, 1.0};
    lcg random;
    for (int i = 0; i < 60 * picture; ++i)
        random.next();
    std::vector<vertex> vertices;
    for (int v = 0; v < 20; ++v) {
        const int i = random.next() / 4682;
        const int j = random.next() / 4682;
        const int k = random.next() / 4682;
        vertices.push_back({coords[i] - 1.0, coords[j], coords[k]});  // drawn about (-1, 0, 0)
    }
    return vertices;
}

// Twice the signed area of a triangle, in pixels.
double doubled_area(const pixel_point t[3])
{
    return (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
}

// Signed distances (pixels) of p from the three edges of a triangle that is not degenerate,
// positive inside; d[e] is the distance from the edge opposite vertex e.
void edge_distances(const pixel_point t[3], pixel_point p, double d[3])
{
    const double area2 = doubled_area(t);
    for (int e = 0; e < 3; ++e) {
        const pixel_point a = t[(e + 1) % 3], b = t[(e + 2) % 3];
        const double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        d[e] = (area2 > 0 ? cross : -cross) / length;
    }
}

}  // namespace

std::vector<sample> mandel_samples(const mandel_settings& s, int width, int height,
                                   double tilt_degrees, rgb8 background, int shown_width,
                                   int shown_height)
{
    if (shown_width <= 0)
        shown_width = width;
    if (shown_height <= 0)
        shown_height = height;
    const world_window& w = s.world;
    const double cell_w = ((w.xmax - w.xmin) / width) * s.raster;
    const double cell_h = ((w.ymax - w.ymin) / height) * s.raster;
    // A turn about the real axis squeezes y by its cosine; z plays no part without a depth test.
    const double squeeze = std::cos(tilt_degrees * M_PI / 180.0);
    auto row_pixel = [&](double wy) {
        return (wy * squeeze - w.ymin) / (w.ymax - w.ymin) * height;
    };

    std::vector<sample> samples;
    double top_edge = w.ymin;
    for (double x = w.xmin; x < w.xmax; x += cell_w) {
        const double left = (x - w.xmin) / (w.xmax - w.xmin) * width;
        const double right = (x + cell_w - w.xmin) / (w.xmax - w.xmin) * width;
        const int px = pixel_between(left, right, width);
        for (double y = w.ymin; y < w.ymax; y += cell_h) {
            top_edge = y + cell_h;
            if (px < 0 || px >= shown_width)
                continue;
            // OpenGL counts rows from the bottom, X from the top.
            const int gl_row = pixel_between(std::min(row_pixel(y), row_pixel(y + cell_h)),
                                             std::max(row_pixel(y), row_pixel(y + cell_h)),
                                             height);
            if (gl_row < 0 || height - 1 - gl_row >= shown_height)
                continue;
            samples.push_back({px, height - 1 - gl_row,
                               scheme_colour(s.scheme, reference_orbit(x, y, s.max_iter), s.max_iter)});
        }
    }
    // Rows beyond the squeezed picture show the clear colour.
    const double low = std::min(row_pixel(w.ymin), row_pixel(top_edge));
    const double high = std::max(row_pixel(w.ymin), row_pixel(top_edge));
    for (int gl_row = 0; gl_row < height; ++gl_row) {
        const double centre = gl_row + 0.5;
        if (centre > low - 1.0 && centre < high + 1.0)
            continue;
        if (height - 1 - gl_row >= shown_height)
            continue;
        for (int px = 0; px < shown_width; px += 7)
            samples.push_back({px, height - 1 - gl_row, background});
    }
    return samples;
}

world_window zoom_in(const world_window& w, int x, int y, int width, int height)
{
    const double ww = w.xmax - w.xmin, hh = w.ymax - w.ymin;
    const double cx = ((double)x * ww) / width + w.xmin;
    const double cy = w.ymax - ((double)y * hh) / height;
    return {cx - ww * 0.2, cx + ww * 0.2, cy - hh * 0.2, cy + hh * 0.2};
}

world_window zoom_out(const world_window& w, int x, int y, int width, int height)
{
    const double ww = w.xmax - w.xmin, hh = w.ymax - w.ymin;
    const double cx = ((double)x * ww) / width + w.xmin;
    const double cy = w.ymax - ((double)y * hh) / height;
    return {cx - (ww + ww), cx + (ww + ww), cy - (hh + hh), cy + (hh + hh)};
}

std::vector<sample> figure_2_triangle_samples(int picture, int width, int height,
                                              const world_window& world, double tilt_degrees)
{
    const std::vector<vertex> v = figure_2_vertices(picture);
    std::vector<sample> samples;
    // Vertices 1 to 18 make six triangles; the last two complete none.
    for (int t = 0; t < 6; ++t) {
        pixel_point corner[3];
        for (int c = 0; c < 3; ++c)
            corner[c] = project(v[3 * t + c], world, tilt_degrees, width, height);
        if (std::fabs(doubled_area(corner)) < 40.0)
            continue;  // too small or degenerate on the screen: no pixel is surely its own
        const pixel_point centroid = {(corner[0].x + corner[1].x + corner[2].x) / 3.0,
                                      (corner[0].y + corner[1].y + corner[2].y) / 3.0};
        const int px = (int)std::floor(centroid.x), py = (int)std::floor(centroid.y);
        const pixel_point centre = {px + 0.5, py + 0.5};
        double d[3];
        edge_distances(corner, centre, d);
        if (std::min({d[0], d[1], d[2]}) < 1.5)
            continue;  // too thin there
        bool covered = false;
        for (int later = t + 1; later < 6 && !covered; ++later) {
            pixel_point other[3];
            for (int c = 0; c < 3; ++c)
                other[c] = project(v[3 * later + c], world, tilt_degrees, width, height);
            if (std::fabs(doubled_area(other)) < 1e-9)
                continue;  // draws nothing
            double e[3];
            edge_distances(other, centre, e);
            covered = std::min({e[0], e[1], e[2]}) > -1.5;
        }
        if (covered || px < 0 || py < 0 || px >= width || py >= height)
            continue;
        // Smooth shading: the red of |x| blends linearly; the height of each barycentric weight
        // over its edge is the distance from that edge.
        double red = 0.0;
        for (int c = 0; c < 3; ++c) {
            double from_vertex[3];
            edge_distances(corner, corner[c], from_vertex);
            red += d[c] / from_vertex[c] * std::fabs(v[3 * t + c].x + 1.0);
        }
        samples.push_back({px, py, from_unit(red, 0.4, 0.0)});
    }
    return samples;
}

std::vector<sample> figure_2_samples(int picture, int width, int height, rgb8 background,
                                     const world_window& world, double tilt_degrees)
{
    std::vector<sample> samples =
        figure_2_triangle_samples(picture, width, height, world, tilt_degrees);
    // The corners, where no triangle comes near them (zoomed in, one may cover a corner).
    const std::vector<vertex> v = figure_2_vertices(picture);
    for (int x : {2, width - 3})
        for (int y : {2, height - 3}) {
            const pixel_point centre = {x + 0.5, y + 0.5};
            bool clear = true;
            for (int t = 0; t < 6 && clear; ++t) {
                pixel_point corner[3];
                for (int c = 0; c < 3; ++c)
                    corner[c] = project(v[3 * t + c], world, tilt_degrees, width, height);
                if (std::fabs(doubled_area(corner)) < 1e-9)
                    continue;
                double d[3];
                edge_distances(corner, centre, d);
                clear = std::min({d[0], d[1], d[2]}) < -1.5;
            }
            if (clear)
                samples.push_back({x, y, background});
        }
    return samples;
}

std::vector<sample> figure_1_background_samples(int width, int height, rgb8 background,
                                                const world_window& world, double tilt_degrees)
{
    // The 200 lines from the centre (-1, 0, 0) to the curve points.
    std::vector<std::pair<pixel_point, pixel_point>> lines;
    const pixel_point centre = project({-1.0, 0.0, 0.0}, world, tilt_degrees, width, height);
    const double limit = 6.2831853;
    const double step = 6.2831853 / 200;
    double t = 0.0;
    do {
        const double x = std::cos(5.0 * t);
        const double z = std::sin(3.0 * t);
        lines.push_back({centre, project({x - 1.0, z * x, z}, world, tilt_degrees, width, height)});
        t = t + step;
    } while (t < limit);
    std::vector<sample> samples;
    for (int y = 2; y < height; y += 9)
        for (int x = 2; x < width; x += 9) {
            const pixel_point p = {x + 0.5, y + 0.5};
            bool clear = true;
            for (const auto& line : lines) {
                const double dx = line.second.x - line.first.x, dy = line.second.y - line.first.y;
                const double length2 = dx * dx + dy * dy;
                double u = length2 > 0 ? ((p.x - line.first.x) * dx + (p.y - line.first.y) * dy) /
                                             length2
                                       : 0.0;
                u = std::clamp(u, 0.0, 1.0);
                if (std::hypot(line.first.x + u * dx - p.x, line.first.y + u * dy - p.y) < 2.5) {
                    clear = false;
                    break;
                }
            }
            if (clear)
                samples.push_back({x, y, background});
        }
    return samples;
}

std::vector<pixel_point> figure_1_outer_ends(int width, int height)
{
    std::vector<pixel_point> ends;
    const double limit = 6.2831853;
    const double step = 6.2831853 / 200;
    double t = 0.0;
    do {
        const double x = std::cos(5.0 * t);
        const double z = std::sin(3.0 * t);
        ends.push_back(to_pixels(x - 1.0, z * x, default_world, width, height));
        t = t + step;
    } while (t < limit);
    return ends;
}
