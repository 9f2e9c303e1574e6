// Timings of the Mandelbrot renderer on the offscreen backend (EGL on llvmpipe):
//  - the iteration: scalar iterate_point beside every batched path this CPU runs, on the points
//    of real pictures and on a set where every point runs to the limit;
//  - every raster and preset action, and a deep window, as a repaint, beside the same primitives drawn with their
//    colours computed beforehand, at three window sizes;
//  - the Escape poll that draw_mandel makes before every cell.
// A summary in markdown follows the usual output. llvmpipe rasterises on as many threads as
// LP_NUM_THREADS allows; script/bench pins one.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/view_state.h"
#include "app/world_frame.h"
#include "fractal/iterate_batch.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"
#include "platform/kit.h"
#include "platform/offscreen.h"

namespace {

// --- The program ---------------------------------------------------------------------------

// The program as main starts it (window, handlers, menu, the loop's first frame), once per run.
// Creating the window also sets the allocator up for llvmpipe's per-frame buffers, so every
// benchmark calls this before it times anything: both sides of a ratio then run alike.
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

// The start-up state of the picture (default world, raster 2, limit 40, scheme 1) at a client
// size, with no current action, so that the repaint the resize asks for draws nothing.
void reset_picture(int width, int height)
{
    start_program_once();
    offscreen_set_key(VK_ESCAPE, false);
    offscreen_escape_after_polls(-1);
    view_state.xmin = -3.0;
    view_state.xmax = 1.0;
    view_state.ymin = -2.0;
    view_state.ymax = 2.0;
    view_state.raster_x = view_state.raster_y = 2;
    view_state.max_iter = 40;
    view_state.colortyp = 1;
    view_state.current_action = nullptr;
    offscreen_resize(width, height);
    offscreen_run();  // on_reshape: viewport and world projection at the new size
    apply_projection();
}

// Runs an action's setup (world window, raster, limit, scheme, projection) without its picture:
// with Escape held, draw_mandel returns at its first poll.
void set_up_only(action act)
{
    offscreen_set_key(VK_ESCAPE, true);
    act();
    offscreen_set_key(VK_ESCAPE, false);
}

// The cells draw_mandel walks for the current view_state: the same running sums, the same bounds.
// Every column has the same rows, so columns and rows are kept apart.
struct picture_walk {
    std::vector<double> column_x;  // left edge of each column
    std::vector<double> row_y;     // lower edge of each row
    double w = 0.0, h = 0.0;       // cell size in world units
    bool coarse = false;           // coarse cells are iterated at their centre
    long cells() const { return (long)column_x.size() * (long)row_y.size(); }
};

int walk_limit(int pixels, int raster)
{
    if (raster < 1)
        raster = 1;
    const long nominal = ((long)pixels + raster - 1) / raster;
    return (int)(2 * nominal + 2);
}

picture_walk walk_picture()
{
    const viewer_state& v = view_state;
    picture_walk walk;
    walk.w = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    walk.h = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    walk.coarse = !((v.raster_x == 1 && v.raster_y == 1) || (v.raster_x == 2 && v.raster_y == 2));
    if (!(v.xmin < v.xmax))
        return walk;
    const int max_columns = walk_limit(v.win_width, v.raster_x);
    const int max_rows = walk_limit(v.win_height, v.raster_y);
    for (double x = v.xmin; x < v.xmax && (int)walk.column_x.size() < max_columns;) {
        walk.column_x.push_back(x);
        const double next = x + walk.w;
        if (next == x)
            break;
        x = next;
    }
    for (double y = v.ymin; y < v.ymax && (int)walk.row_y.size() < max_rows;) {
        walk.row_y.push_back(y);
        const double next = y + walk.h;
        if (next == y)
            break;
        y = next;
    }
    return walk;
}

// --- Point sets for the iteration ----------------------------------------------------------

// Points in the order draw_mandel hands them to the batched kernel, cut into its calls.
struct point_set {
    std::vector<double> xs, ys;
    std::vector<int> calls;  // points per call of iterate_points
    int max_iter = 0;
    long steps = 0;          // sum of the counts: the iterations that decide a colour
};

void count_steps(point_set& set)
{
    std::vector<int> counts(set.xs.size());
    std::vector<double> sums(set.xs.size());
    iterate_points_portable(set.xs.data(), set.ys.data(), (int)set.xs.size(), set.max_iter,
                            counts.data(), sums.data());
    set.steps = 0;
    for (int n : counts)
        set.steps += n;
}

// The points of an action's picture at 300 x 300; draw_mandel calls the kernel once a column.
point_set picture_points(action act)
{
    reset_picture(300, 300);
    set_up_only(act);
    const picture_walk walk = walk_picture();
    point_set set;
    set.max_iter = view_state.max_iter;
    const double dx = walk.coarse ? 0.5 * walk.w : 0.0;
    const double dy = walk.coarse ? 0.5 * walk.h : 0.0;
    for (double x : walk.column_x) {
        for (double y : walk.row_y) {
            set.xs.push_back(x + dx);
            set.ys.push_back(y + dy);
        }
        set.calls.push_back((int)walk.row_y.size());
    }
    count_steps(set);
    return set;
}

// Points well inside the main cardioid (|c| < 0.2), every one running to the limit 256: no lane
// of a vector register stops before its neighbours.
point_set inside_points()
{
    point_set set;
    set.max_iter = 256;
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> r(-0.2, 0.2);
    while (set.xs.size() < 16384) {
        const double x = r(random), y = r(random);
        if (x * x + y * y < 0.04) {
            set.xs.push_back(x);
            set.ys.push_back(y);
        }
    }
    for (size_t i = 0; i < set.xs.size(); i += 2048)
        set.calls.push_back((int)std::min<size_t>(2048, set.xs.size() - i));
    count_steps(set);
    return set;
}

struct named_points {
    const char* name;
    const char* label;  // for the summary
    point_set (*make)();
};

const named_points point_sets[] = {
    {"default_r2_40", "default, raster 2, limit 40", [] { return picture_points(reset_world); }},
    {"default_r1_256", "default, raster 1, limit 256", [] { return picture_points(raster_fine); }},
    {"beispiel_1", "beispiel_1, raster 1, limit 256", [] { return picture_points(beispiel_1); }},
    {"beispiel_4", "beispiel_4, raster 1, limit 256", [] { return picture_points(beispiel_4); }},
    {"inside", "inside, radius 0.2 about 0, limit 256", inside_points},
};

const point_set& cached_points(int index)
{
    static std::map<int, point_set> cache;
    auto found = cache.find(index);
    if (found == cache.end())
        found = cache.emplace(index, point_sets[index].make()).first;
    return found->second;
}

void set_rates(benchmark::State& state, const point_set& set)
{
    state.counters["iterations/s"] =
        benchmark::Counter((double)set.steps * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["points/s"] =
        benchmark::Counter((double)set.xs.size() * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["steps/point"] = (double)set.steps / (double)set.xs.size();
}

void bench_iterate_scalar(benchmark::State& state, int set_index)
{
    start_program_once();
    const point_set& set = cached_points(set_index);
    const int saved_limit = view_state.max_iter;
    view_state.max_iter = set.max_iter;
    for (auto _ : state) {
        for (size_t i = 0; i < set.xs.size(); ++i) {
            iterate_point(set.xs[i], set.ys[i]);
            benchmark::DoNotOptimize(iter_count);
            benchmark::DoNotOptimize(iter_sum);
        }
    }
    view_state.max_iter = saved_limit;
    set_rates(state, set);
}

void bench_iterate_path(benchmark::State& state, int set_index, iteration_path path)
{
    start_program_once();
    const point_set& set = cached_points(set_index);
    std::vector<int> counts(set.xs.size());
    std::vector<double> sums(set.xs.size());
    // Through the dispatcher, as draw_mandel calls it; the path in use is put back afterwards.
    const iteration_path widest = iteration_path_in_use();
    force_iteration_path(path);
    for (auto _ : state) {
        size_t first = 0;
        for (int n : set.calls) {
            iterate_points(set.xs.data() + first, set.ys.data() + first, n, set.max_iter,
                           counts.data() + first, sums.data() + first);
            first += (size_t)n;
        }
        benchmark::DoNotOptimize(counts.data());
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    force_iteration_path(widest);
    set_rates(state, set);
}

// --- Pictures --------------------------------------------------------------------------------

struct picture_case {
    const char* name;
    action act;
};

// The fine raster 2e-12 wide about c = i, a point of the set's edge: far below what single
// precision can place, so vertices go through the local frame.
void deep_fine(void)
{
    view_state.xmin = -1e-12;
    view_state.xmax = 1e-12;
    view_state.ymin = 1.0 - 1e-12;
    view_state.ymax = 1.0 + 1e-12;
    raster_fine();
}

const picture_case picture_cases[] = {
    {"deep_fine", deep_fine},
    {"raster_fine", raster_fine}, {"raster_medium", raster_medium}, {"raster_coarse", raster_coarse},
    {"reset_world", reset_world}, {"beispiel_1", beispiel_1},       {"beispiel_2", beispiel_2},
    {"beispiel_3", beispiel_3},   {"beispiel_4", beispiel_4},
};

struct picture_size {
    int width, height;
};

const picture_size picture_sizes[] = {{300, 300}, {1920, 1080}, {3840, 2160}};

// The whole repaint: display_frame clears, runs the action (its setup, then draw_mandel) and
// swaps, which waits for llvmpipe to finish the picture.
void bench_repaint(benchmark::State& state, picture_case pc, picture_size size)
{
    reset_picture(size.width, size.height);
    set_up_only(pc.act);
    const long expected = walk_picture().cells();
    reset_picture(size.width, size.height);
    view_state.current_action = pc.act;
    // One frame untimed: the first at a new size pays for llvmpipe's buffers, and the largest
    // pictures run too few times for that to vanish in the mean. The draw-only side does the same.
    const long first = offscreen_escape_polls();
    display_frame();
    if (offscreen_escape_polls() - first != expected) {
        view_state.current_action = nullptr;
        state.SkipWithError("the walk of the recorded cells differs from draw_mandel's");
        return;
    }
    long polls = 0;
    for (auto _ : state) {
        const long before = offscreen_escape_polls();
        display_frame();
        polls = offscreen_escape_polls() - before;
    }
    view_state.current_action = nullptr;
    state.counters["cells"] = (double)polls;
    state.counters["cells/s"] =
        benchmark::Counter((double)polls * state.iterations(), benchmark::Counter::kIsRate);
}

// A picture's cells with everything the iteration decides already computed.
struct recorded_picture {
    picture_walk walk;
    std::vector<float> own;           // fine and medium: the cell's colour, 3 floats a cell
    std::vector<const float*> rows;   // coarse: palette rows of triangles 1-4, then the centre
};

recorded_picture record_picture()
{
    recorded_picture pic;
    pic.walk = walk_picture();
    picture_walk& walk = pic.walk;
    const size_t rows = walk.row_y.size();
    const double dx = walk.coarse ? 0.5 * walk.w : 0.0;
    const double dy = walk.coarse ? 0.5 * walk.h : 0.0;
    std::vector<double> xs(rows), ys(rows), sums(rows);
    std::vector<int> counts(rows);
    for (size_t r = 0; r < rows; ++r)
        ys[r] = walk.row_y[r] + dy;
    if (walk.coarse)
        pic.rows.reserve((size_t)walk.cells() * 5);
    else
        pic.own.reserve((size_t)walk.cells() * 3);
    for (double x : walk.column_x) {
        for (size_t r = 0; r < rows; ++r)
            xs[r] = x + dx;
        // Counts and sums are the same bit for bit on every path: the fastest records quickest.
        iterate_points(xs.data(), ys.data(), (int)rows, view_state.max_iter, counts.data(),
                       sums.data());
        for (size_t r = 0; r < rows; ++r) {
            const int n = counts[r];
            if (walk.coarse) {
                for (int k = 0; k < 4; ++k)
                    pic.rows.push_back(static_colors[n % (19 - k)]);
                pic.rows.push_back(static_colors[n % 20]);
            } else {
                iter_count = n;
                iter_sum = sums[r];
                set_point_color();
                GLfloat current[4];
                glGetFloatv(GL_CURRENT_COLOR, current);
                pic.own.insert(pic.own.end(), current, current + 3);
            }
        }
    }
    // Replayed in the frame the repaint drew in, without its per-vertex arithmetic.
    for (double& x : walk.column_x)
        x = (x - frame.origin_x) * frame.zoom;
    for (double& y : walk.row_y)
        y = (y - frame.origin_y) * frame.zoom;
    walk.w = walk.w * frame.zoom;
    walk.h = walk.h * frame.zoom;
    return pic;
}

// The primitives draw_mandel issues for the recorded cells, Escape poll included, so that the
// difference from the repaint is what iterating and choosing colours cost.
void replay_picture(const recorded_picture& pic, bool pixel)
{
    const picture_walk& walk = pic.walk;
    const double w = walk.w, h = walk.h;
    const float* own = pic.own.data();
    const float* const* rows = pic.rows.data();
    for (double x : walk.column_x) {
        for (double y : walk.row_y) {
            if (GetAsyncKeyState(VK_ESCAPE) & 0x8000)
                return;
            if (walk.coarse) {
                const double cx = x + 0.5 * w, cy = y + 0.5 * h;
                const double corner[5][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
                glBegin(GL_TRIANGLES);
                for (int k = 0; k < 4; ++k) {
                    glColor3fv(rows[k]);
                    glVertex3d(corner[k][0], corner[k][1], 0.0);
                    glColor3fv(rows[k]);
                    glVertex3d(corner[k + 1][0], corner[k + 1][1], 0.0);
                    glColor3fv(rows[4]);
                    glVertex3d(cx, cy, 0.0);
                }
                glEnd();
                rows += 5;
            } else if (pixel) {
                glColor3fv(own);
                glBegin(GL_LINES);
                glVertex3d(x, y, 0.0);
                glVertex3d(x + w, y + h, 0.0);
                glEnd();
                own += 3;
            } else {
                glColor3fv(own);
                glBegin(GL_QUADS);
                glVertex3d(x, y, 0.0);
                glVertex3d(x + w, y, 0.0);
                glVertex3d(x + w, y + h, 0.0);
                glVertex3d(x, y + h, 0.0);
                glEnd();
                own += 3;
            }
        }
    }
}

// The same frame as the repaint, clear and swap included, with the colours known beforehand.
void bench_draw_only(benchmark::State& state, picture_case pc, picture_size size)
{
    reset_picture(size.width, size.height);
    set_up_only(pc.act);
    const recorded_picture pic = record_picture();
    const bool pixel = view_state.raster_x == 1 && view_state.raster_y == 1;
    glClear(GL_COLOR_BUFFER_BIT);
    replay_picture(pic, pixel);
    kit_swap_buffers();
    long polls = 0;
    for (auto _ : state) {
        const long before = offscreen_escape_polls();
        glClear(GL_COLOR_BUFFER_BIT);
        replay_picture(pic, pixel);
        kit_swap_buffers();
        polls = offscreen_escape_polls() - before;
    }
    state.counters["cells"] = (double)polls;
    state.counters["cells/s"] =
        benchmark::Counter((double)polls * state.iterations(), benchmark::Counter::kIsRate);
}

// The poll draw_mandel makes before every cell. Offscreen it reads a table; the X11 backend
// answers from a keymap it asks the server for (XQueryKeymap) at most every few milliseconds,
// so there too most polls are a cached lookup and only a few pay the round trip.
void bench_escape_poll(benchmark::State& state)
{
    start_program_once();
    offscreen_set_key(VK_ESCAPE, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetAsyncKeyState(VK_ESCAPE));
}

// --- Registration ----------------------------------------------------------------------------

const char* path_names[] = {"portable", "avx2", "avx512"};

std::string size_name(picture_size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void register_benchmarks()
{
    const int set_count = (int)(sizeof point_sets / sizeof point_sets[0]);
    for (int s = 0; s < set_count; ++s) {
        const std::string base = std::string("iterate/") + point_sets[s].name + "/";
        benchmark::RegisterBenchmark((base + "scalar").c_str(), bench_iterate_scalar, s);
        for (iteration_path path : {path_portable, path_avx2, path_avx512}) {
            if (iteration_path_available(path))
                benchmark::RegisterBenchmark((base + path_names[path]).c_str(), bench_iterate_path,
                                             s, path);
        }
    }
    benchmark::RegisterBenchmark("escape_poll", bench_escape_poll);
    for (picture_size size : picture_sizes) {
        for (const picture_case& pc : picture_cases) {
            const std::string tail = "/" + size_name(size) + "/" + pc.name;
            // Repaint and draw-only of a case run one after the other, under the same load.
            benchmark::internal::Benchmark* both[] = {
                benchmark::RegisterBenchmark(("repaint" + tail).c_str(), bench_repaint, pc, size),
                benchmark::RegisterBenchmark(("draw_only" + tail).c_str(), bench_draw_only, pc, size),
            };
            for (benchmark::internal::Benchmark* b : both) {
                b->Unit(benchmark::kMillisecond);
                b->UseRealTime();  // llvmpipe rasterises on its own thread: the picture takes wall time
                // The largest pictures take seconds each: a fixed few keep the run short.
                if (size.width * size.height > 4000000)
                    b->Iterations(2);
            }
        }
    }
}

// --- Summary ---------------------------------------------------------------------------------

// Whether a run ended without its result: Google Benchmark 1.8 replaced error_occurred with
// skipped (an error or a skip). Whichever member the library has is the one that compiles.
template <typename Run> auto run_failed(const Run& run, int) -> decltype(run.skipped, bool())
{
    return static_cast<int>(run.skipped) != 0;
}
template <typename Run> auto run_failed(const Run& run, long) -> decltype(run.error_occurred, bool())
{
    return run.error_occurred;
}

// The usual console output, then the figures side by side: iteration rates against scalar,
// repaint against draw-only, and the Escape poll's share of a picture.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    explicit summary_reporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run_failed(run, 0))
                continue;
            // With repetitions the mean stands for the case; otherwise the single run.
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type == Run::RT_Aggregate && !mean)
                continue;
            const std::string& name = run.run_name.function_name;
            if (!mean && results_.count(name))
                continue;
            result r;
            r.real = run.GetAdjustedRealTime() * seconds_per_unit(run.time_unit);
            r.cpu = run.GetAdjustedCPUTime() * seconds_per_unit(run.time_unit);
            for (const auto& c : run.counters)
                r.counters[c.first] = c.second.value;
            results_[name] = r;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        print_iteration(out);
        print_pictures(out);
        print_poll(out);
        out.flush();
    }

private:
    struct result {
        double real = 0.0, cpu = 0.0;  // seconds per iteration
        std::map<std::string, double> counters;
    };

    __attribute__((format(printf, 2, 3))) static void put(std::ostream& out, const char* format, ...)
    {
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        out << line;
    }

    static double seconds_per_unit(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        case benchmark::kSecond: return 1.0;
        }
        return 1.0;
    }

    const result* find(const std::string& name) const
    {
        const auto it = results_.find(name);
        return it == results_.end() ? nullptr : &it->second;
    }

    void print_iteration(std::ostream& out) const
    {
        bool header = false;
        for (const named_points& set : point_sets) {
            const std::string base = std::string("iterate/") + set.name + "/";
            const result* scalar = find(base + "scalar");
            std::string row = std::string("| ") + set.label + " | ";
            bool any = false;
            char cell[96];
            if (scalar) {
                std::snprintf(cell, sizeof cell, "%.1f | %.3f | ", scalar->counters.at("steps/point"),
                              scalar->counters.at("iterations/s") * 1e-9);
                row += cell;
                any = true;
            } else {
                row += "- | - | ";
            }
            for (const char* path : path_names) {
                const result* r = find(base + path);
                if (!r) {
                    row += "- | ";
                    continue;
                }
                any = true;
                const double rate = r->counters.at("iterations/s");
                if (scalar)
                    std::snprintf(cell, sizeof cell, "%.3f (%.2fx) | ", rate * 1e-9,
                                  rate / scalar->counters.at("iterations/s"));
                else
                    std::snprintf(cell, sizeof cell, "%.3f | ", rate * 1e-9);
                row += cell;
            }
            row.pop_back();  // the space after the last bar
            if (!any)
                continue;
            if (!header) {
                put(out, "\nIteration, 10^9 useful iterations/s (ratio to scalar); path in "
                                  "draw_mandel: %s\n\n",
                             path_names[iteration_path_in_use()]);
                put(out, "| points | steps/point | scalar | portable | avx2 | avx512 |\n");
                put(out, "|---|---:|---:|---:|---:|---:|\n");
                header = true;
            }
            put(out, "%s\n", row.c_str());
        }
    }

    void print_pictures(std::ostream& out) const
    {
        bool header = false;
        for (picture_size size : picture_sizes) {
            for (const picture_case& pc : picture_cases) {
                const std::string tail = "/" + size_name(size) + "/" + pc.name;
                const result* repaint = find("repaint" + tail);
                const result* draw = find("draw_only" + tail);
                if (!repaint && !draw)
                    continue;
                if (!header) {
                    put(out, "\nRepaint against the same primitives with colours computed "
                                      "beforehand (wall time, glFinish included)\n\n");
                    put(out, "| size | case | repaint ms | draw-only ms | ratio |\n");
                    put(out, "|---|---|---:|---:|---:|\n");
                    header = true;
                }
                char a[32] = "-", b[32] = "-", ratio[32] = "-";
                if (repaint)
                    std::snprintf(a, sizeof a, "%.1f", repaint->real * 1e3);
                if (draw)
                    std::snprintf(b, sizeof b, "%.1f", draw->real * 1e3);
                if (repaint && draw && draw->real > 0.0)
                    std::snprintf(ratio, sizeof ratio, "%.2f", repaint->real / draw->real);
                put(out, "| %s | %s | %s | %s | %s |\n", size_name(size).c_str(), pc.name,
                             a, b, ratio);
            }
        }
    }

    void print_poll(std::ostream& out) const
    {
        const result* poll = find("escape_poll");
        if (!poll)
            return;
        put(out, "\nEscape poll (offscreen): %.2f ns a call\n", poll->cpu * 1e9);
        const result* fine = find("repaint/300x300/raster_fine");
        if (!fine || !fine->counters.count("cells"))
            return;
        const double polls = fine->counters.at("cells");
        const double share = polls * poll->cpu / fine->real;
        put(out,
                     "Share of a fine 300x300 repaint: %.0f polls x %.2f ns = %.3f ms of %.1f ms "
                     "= %.4f %%\n",
                     polls, poll->cpu * 1e9, polls * poll->cpu * 1e3, fine->real * 1e3, share * 100.0);
    }

    std::map<std::string, result> results_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Before any benchmark runs: the window, the context and the allocator settings that go
    // with them are in place for all of them alike.
    start_program_once();
    register_benchmarks();
    const char* term = std::getenv("TERM");
    const bool color = isatty(STDOUT_FILENO) && term && std::strcmp(term, "dumb") != 0;
    summary_reporter reporter(color ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
