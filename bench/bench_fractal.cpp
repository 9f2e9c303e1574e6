// Timings of the Mandelbrot renderer on the offscreen backend: the iteration alone, whole
// pictures beside the same primitives with their colours computed beforehand, and the Escape
// poll. llvmpipe rasterises on as many threads as LP_NUM_THREADS allows; script/bench pins one.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <random>
#include <vector>

#include "app/view_state.h"
#include "fractal/mandel.h"
#include "platform/backend.h"
#include "platform/kit.h"
#include "platform/offscreen.h"

namespace {

// The program as main starts it (window, handlers, menu, the loop's first frame), once per run.
void start_program_once()
{
    static const bool started = [] {
        start_up();
        kit_loop_start(display_frame);
        offscreen_run();
        return true;
    }();
    (void)started;
}

// The default world window and scheme 1 at the given raster, limit and client size.
void set_picture(int raster, int max_iter, int width, int height)
{
    start_program_once();
    view_state.xmin = -3.0;
    view_state.xmax = 1.0;
    view_state.ymin = -2.0;
    view_state.ymax = 2.0;
    view_state.raster_x = view_state.raster_y = raster;
    view_state.max_iter = max_iter;
    view_state.colortyp = 1;
    view_state.current_action = nullptr;
    offscreen_resize(width, height);
    offscreen_run();  // on_reshape: viewport and world projection at the new size
}

void BM_iterate_point(benchmark::State& state)
{
    view_state.max_iter = (int)state.range(0);
    // A fixed set of points over the default world window, where most pictures are drawn.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> rx(-3.0, 1.0), ry(-2.0, 2.0);
    std::vector<double> xs(4096), ys(4096);
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = rx(random);
        ys[i] = ry(random);
    }
    long steps_per_pass = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        iterate_point(xs[i], ys[i]);
        steps_per_pass += iter_count;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < xs.size(); ++i) {
            iterate_point(xs[i], ys[i]);
            benchmark::DoNotOptimize(iter_sum);
        }
    }
    state.counters["iterations/s"] =
        benchmark::Counter((double)steps_per_pass * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["points/s"] =
        benchmark::Counter((double)xs.size() * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_iterate_point)->ArgName("max_iter")->Arg(40)->Arg(256);

// Raster, limit, width, height: the three rasters the menu offers, at start-up and full-HD size.
void picture_args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"raster", "max_iter", "w", "h"});
    for (const auto& size : {std::pair<int, int>{300, 300}, {1920, 1080}}) {
        b->Args({1, 256, size.first, size.second});
        b->Args({2, 40, size.first, size.second});
        b->Args({16, 256, size.first, size.second});
    }
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();  // llvmpipe rasterises on its own thread: the picture takes wall time
}

void BM_draw_mandel(benchmark::State& state)
{
    set_picture((int)state.range(0), (int)state.range(1), (int)state.range(2), (int)state.range(3));
    long cells = 0;
    for (auto _ : state) {
        const long polls = offscreen_escape_polls();
        glClear(GL_COLOR_BUFFER_BIT);
        draw_mandel();
        glFinish();  // llvmpipe rasterises behind the calls: count the whole picture
        cells = offscreen_escape_polls() - polls;
    }
    state.counters["cells"] = (double)cells;
    state.counters["cells/s"] = benchmark::Counter((double)cells * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_draw_mandel)->Apply(picture_args);

// One cell of a picture with everything the iteration decides already computed.
struct recorded_cell {
    double x, y;
    const float* color[5];  // single colour in [0]; coarse: rows for triangles 1-4, then the centre
    float own[3];           // a computed colour, for the schemes that have no palette row
};

// The cells draw_mandel would draw, by the same running sums, with their colours.
std::vector<recorded_cell> record_picture()
{
    const viewer_state& v = view_state;
    const double w = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    const double h = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    const bool coarse = !((v.raster_x == 1 && v.raster_y == 1) || (v.raster_x == 2 && v.raster_y == 2));
    std::vector<recorded_cell> cells;
    for (double x = v.xmin; x < v.xmax; x += w) {
        for (double y = v.ymin; y < v.ymax; y += h) {
            recorded_cell c{x, y, {}, {}};
            if (coarse) {
                iterate_point(x + 0.5 * w, y + 0.5 * h);
                const int n = iter_count;
                for (int k = 0; k < 4; ++k)
                    c.color[k] = static_colors[n % (19 - k)];
                c.color[4] = static_colors[n % 20];
            } else {
                iterate_point(x, y);
                set_point_color();
                GLfloat current[4];
                glGetFloatv(GL_CURRENT_COLOR, current);
                c.own[0] = current[0];
                c.own[1] = current[1];
                c.own[2] = current[2];
            }
            cells.push_back(c);
        }
    }
    return cells;
}

// The primitives draw_mandel issues for the recorded cells, Escape poll included, so that the
// difference between the two benchmarks is what iterating and choosing colours cost.
void replay_picture(const std::vector<recorded_cell>& cells, int raster_x, int raster_y, double w, double h)
{
    const bool pixel = raster_x == 1 && raster_y == 1;
    const bool square = raster_x == 2 && raster_y == 2;
    for (const recorded_cell& c : cells) {
        if (GetAsyncKeyState(VK_ESCAPE) & 0x8000)
            return;
        const double x = c.x, y = c.y;
        if (pixel) {
            glColor3fv(c.own);
            glBegin(GL_LINES);
            glVertex3d(x, y, 0.0);
            glVertex3d(x + w, y + h, 0.0);
            glEnd();
        } else if (square) {
            glColor3fv(c.own);
            glBegin(GL_QUADS);
            glVertex3d(x, y, 0.0);
            glVertex3d(x + w, y, 0.0);
            glVertex3d(x + w, y + h, 0.0);
            glVertex3d(x, y + h, 0.0);
            glEnd();
        } else {
            const double cx = x + 0.5 * w, cy = y + 0.5 * h;
            const double corner[5][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
            glBegin(GL_TRIANGLES);
            for (int k = 0; k < 4; ++k) {
                glColor3fv(c.color[k]);
                glVertex3d(corner[k][0], corner[k][1], 0.0);
                glColor3fv(c.color[k]);
                glVertex3d(corner[k + 1][0], corner[k + 1][1], 0.0);
                glColor3fv(c.color[4]);
                glVertex3d(cx, cy, 0.0);
            }
            glEnd();
        }
    }
}

void BM_draw_precomputed(benchmark::State& state)
{
    set_picture((int)state.range(0), (int)state.range(1), (int)state.range(2), (int)state.range(3));
    const std::vector<recorded_cell> cells = record_picture();
    const long polls = offscreen_escape_polls();
    draw_mandel();
    if ((size_t)(offscreen_escape_polls() - polls) != cells.size()) {
        state.SkipWithError("the recorded cells differ from the picture's");
        return;
    }
    const viewer_state& v = view_state;
    const double w = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    const double h = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        replay_picture(cells, v.raster_x, v.raster_y, w, h);
        glFinish();
    }
    state.counters["cells"] = (double)cells.size();
    state.counters["cells/s"] =
        benchmark::Counter((double)cells.size() * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_draw_precomputed)->Apply(picture_args);

// The poll draw_mandel makes before every cell. Offscreen it reads a table; the X11 backend
// answers from a keymap it asks the server for (XQueryKeymap) at most every few milliseconds,
// so there too most polls are a cached lookup and only a few pay the round trip.
void BM_escape_poll(benchmark::State& state)
{
    start_program_once();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetAsyncKeyState(VK_ESCAPE));
}
BENCHMARK(BM_escape_poll);

}  // namespace

BENCHMARK_MAIN();
