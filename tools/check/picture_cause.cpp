#include "picture_cause.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

bool same_size(const picture& a, const picture& b)
{
    return !a.empty() && a.width == b.width && a.height == b.height &&
           a.pixels.size() == b.pixels.size() && a.pixels.size() == (size_t)a.width * a.height;
}

// Every stride-th column and row: some `samples` pixels of a picture of any size. 20,000 tell a
// move from a fault; 2,000 are enough to choose the few moves worth those among hundreds.
int stride_of(const picture& p, double samples)
{
    const double pixels = (double)p.width * p.height;
    return std::max(1, (int)std::sqrt(pixels / samples));
}

const double fine_samples = 20000.0, coarse_samples = 2000.0;

struct tally {
    long long agree = 0, exact = 0, compared = 0;  // exact: with the pixel itself, no neighbour
    double share() const { return compared ? (double)agree / compared : 0.0; }
    // Of two moves that agree as well with neighbours, the one that agrees better at the pixels
    // themselves: the neighbours allow a pixel either way, the move is the one in the middle.
    bool better_than(const tally& o) const
    {
        if (o.compared == 0)
            return compared > 0;
        return agree * o.compared > o.agree * compared ||
               (agree * o.compared == o.agree * compared &&
                exact * o.compared > o.exact * compared);
    }
};

// How many sampled pixels of got agree with the pixel of expected that shown says they show, or
// with one of its eight neighbours: a picture drawn over another grid of pixels (a resample, the
// mirror of a raster) puts a cell's edge a pixel either way. shown gives false for a pixel the
// move leaves outside the expected picture; it sets *ex and *ey to the expected pixel, or leaves
// them and sets *plain to a colour of its own (the clear colour outside a viewport).
template <class shown_pixel>
tally agreement(const picture& expected, const picture& got, int tolerance,
                const shown_pixel& shown, double samples = fine_samples)
{
    tally t;
    const int stride = stride_of(got, samples);
    for (int y = 0; y < got.height; y += stride)
        for (int x = 0; x < got.width; x += stride) {
            int ex = -1, ey = -1;
            rgb8 plain{0, 0, 0};
            if (!shown(x, y, &ex, &ey, &plain))
                continue;
            ++t.compared;
            const rgb8 g = got.at(x, y);
            bool agrees = false;
            if (ex < 0) {
                agrees = near(g, plain, tolerance);
                t.exact += agrees;
            } else {
                t.exact += near(g, expected.at(ex, ey), tolerance);
                const int top = std::max(0, ey - 1), bottom = std::min(expected.height - 1, ey + 1);
                const int left = std::max(0, ex - 1), right = std::min(expected.width - 1, ex + 1);
                for (int ny = top; ny <= bottom && !agrees; ++ny)
                    for (int nx = left; nx <= right && !agrees; ++nx)
                        agrees = near(g, expected.at(nx, ny), tolerance);
            }
            t.agree += agrees;
        }
    return t;
}

tally unmoved(const picture& expected, const picture& got, int tolerance)
{
    return agreement(expected, got, tolerance, [&](int x, int y, int* ex, int* ey, rgb8*) {
        *ex = x;
        *ey = y;
        return true;
    });
}

// A move explains a difference when it leaves at most a quarter of the pixels that differ as the
// pictures stand, and at most most_left of all (a tenth: the cells of a mirrored zoom are
// sampled at their other corner, a resample's at other points).
bool explains(const tally& moved, const tally& as_they_stand, double most_left)
{
    const double left = 1.0 - moved.share(), before = 1.0 - as_they_stand.share();
    return before > 0 && left <= most_left && left <= 0.25 * before;
}

}  // namespace

picture_move moved_picture(const picture& expected, const picture& got, int tolerance)
{
    picture_move best;
    if (!same_size(expected, got))
        return best;
    const tally standing = unmoved(expected, got, tolerance);
    const int w = got.width, h = got.height;
    struct move {
        bool mirrored;
        int dx, dy;
        tally t;
    };
    auto agreement_of = [&](const move& m, double samples) {
        return agreement(
            expected, got, tolerance,
            [&](int x, int y, int* ex, int* ey, rgb8*) {
                *ex = x - m.dx;
                *ey = (m.mirrored ? h - 1 - y : y) - m.dy;
                return *ex >= 0 && *ex < w && *ey >= 0 && *ey < h;
            },
            samples);
    };
    // Every move on a few pixels, then the best few on many.
    std::vector<move> moves;
    for (int mirrored = 0; mirrored < 2; ++mirrored)
        for (int dy = -most_shift; dy <= most_shift; ++dy)
            for (int dx = -most_shift; dx <= most_shift; ++dx)
                if (mirrored || dx != 0 || dy != 0) {
                    move m{mirrored == 1, dx, dy, {}};
                    m.t = agreement_of(m, coarse_samples);
                    moves.push_back(m);
                }
    std::sort(moves.begin(), moves.end(),
              [](const move& a, const move& b) { return a.t.better_than(b.t); });
    moves.resize(std::min<size_t>(moves.size(), 8));
    tally best_tally;
    for (move& m : moves) {
        m.t = agreement_of(m, fine_samples);
        // Most of the picture must be compared: a move of the whole picture, not of a strip at
        // its edge.
        if (m.t.compared * 10 < standing.compared * 9)
            continue;
        if (m.t.better_than(best_tally)) {
            best_tally = m.t;
            best.mirrored = m.mirrored;
            best.dx = m.dx;
            best.dy = m.dy;
        }
    }
    best.agrees = best_tally.share();
    best.agreed = standing.share();
    best.found = explains(best_tally, standing, 0.1);
    return best;
}

confined_drawing confined_picture(const picture& expected, const picture& got, int tolerance,
                                  const std::vector<client_size>& sizes)
{
    confined_drawing best;
    if (!same_size(expected, got))
        return best;
    const int w = got.width, h = got.height;
    // Outside a viewport smaller than the window only the clear colour shows: at the right and
    // at the top (OpenGL's rows count from the bottom), so the top right pixel has it.
    const rgb8 background = got.at(w - 1, 0);
    const tally standing = unmoved(expected, got, tolerance);
    tally best_tally;
    for (const client_size& size : sizes) {
        const int vw = size.width, vh = size.height;
        // Another size, and one that holds a fair part of the picture.
        if ((vw == w && vh == h) || vw * 2 < w || vh * 2 < h)
            continue;
        const tally t = agreement(expected, got, tolerance,
                                  [&](int x, int y, int* ex, int* ey, rgb8* plain) {
            const int row = h - 1 - y;  // from the bottom
            if (x >= vw || row >= vh) {
                *plain = background;
                return true;
            }
            // The same world window over the viewport: the pixel's place in it, in the window.
            *ex = (int)((x + 0.5) * w / vw);
            const int erow = (int)((row + 0.5) * h / vh);
            *ey = h - 1 - erow;
            return *ex < w && erow < h;
        });
        if (t.better_than(best_tally)) {
            best_tally = t;
            best.width = vw;
            best.height = vh;
        }
    }
    best.background = background;
    best.agrees = best_tally.share();
    best.agreed = standing.share();
    best.found = explains(best_tally, standing, 0.1);
    return best;
}

bool bands_wrong_throughout(const picture& expected, const picture& got, int tolerance)
{
    if (!same_size(expected, got))
        return false;
    struct count {
        long long all = 0, wrong = 0;
    };
    std::map<int, count> by_colour;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        const rgb8& e = expected.pixels[i];
        count& c = by_colour[e.r << 16 | e.g << 8 | e.b];
        ++c.all;
        c.wrong += !near(e, got.pixels[i], tolerance);
    }
    const long long visible = std::max<long long>(1, (long long)expected.pixels.size() / 200);
    int shown = 0, wrong = 0;
    for (const auto& [colour, c] : by_colour)
        if (c.all >= visible) {
            ++shown;
            // A colour is wrong where a band moved: more than the odd pixel of it.
            wrong += c.wrong * 100 >= c.all;
        }
    return shown >= 2 && wrong * 2 >= shown;
}

std::string move_in_words(const picture_move& m, bool after_click)
{
    std::ostringstream text;
    text << (after_click ? "the zoomed picture" : "the picture") << " is the right one ";
    if (m.mirrored) {
        // Its shift is no part of the fault: a raster's cells are sampled at their other corner.
        text << "mirrored top to bottom";
        if (after_click)
            text << ": the click's y grows downwards on the screen, the world's y upwards";
    } else {
        text << "shifted by " << m.dx << " pixels to the right and " << m.dy << " down";
        if (after_click)
            text << ": look at how the clicked pixel becomes a point of the world window";
    }
    return text.str();
}

std::string confined_in_words(const confined_drawing& c, const picture& got)
{
    std::ostringstream text;
    text << "the picture is drawn at " << c.width << " x " << c.height
         << ", an earlier client size, from the bottom left of the client area of " << got.width
         << " x " << got.height;
    if (c.width < got.width || c.height < got.height)
        text << ", the rest " << c.background;
    text << ": the viewport did not follow the resize";
    return text.str();
}
