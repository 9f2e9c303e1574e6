// The batched iteration against iterate_point, bit for bit, on every path this CPU runs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/view_state.h"
#include "fractal/iterate_batch.h"
#include "fractal/mandel.h"
#include "navigation/navigation.h"
#include "offscreen_fixture.h"

namespace {

// A batch path takes one pointer for x and one for y, so the coordinates stay in two parallel
// vectors. Index i in both is one point, which holds as long as points go in through add.
struct point_table {
    std::vector<double> xs, ys;
    void add(double x, double y)
    {
        xs.push_back(x);
        ys.push_back(y);
    }
};

// Points of every kind: inside, outside, near the boundary, tiny and huge magnitudes, values
// that overflow to infinity, signed zeros, not-a-number and infinities.
point_table seeded_points(unsigned seed, int random_count)
{
    point_table t;
    const double specials[] = {0.0,  -0.0, -2.0, 2.0, 1.0, -1.0, 0.25, -0.75, 3.0, -1.401155,
                               DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, DBL_EPSILON, 1e154, -1e154, 1e300,
                               DBL_MAX, -DBL_MAX, INFINITY, -INFINITY, NAN};
    // Pairs each special value with each special value, itself included. The 22 values give 484
    // points at the front of the table, so a call for 20000 random points yields 20484.
    for (double x : specials)
        for (double y : specials)
            t.add(x, y);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> wide(-2.5, 1.5), tall(-1.5, 1.5), unit(0.0, 1.0);
    for (int i = 0; i < random_count; ++i) {
        switch (i % 4) {
        case 0:  // anywhere in the picture
            t.add(wide(rng), tall(rng));
            break;
        case 1: {  // close to the main cardioid's boundary, where counts vary most
            // The boundary is the curve e^(ia)/2 - e^(2ia)/4: angle 0 gives its cusp at (0.25, 0),
            // angle pi gives (-0.75, 0). The add below shifts each coordinate by at most 0.0005,
            // so points land on either side of it.
            const double a = 2 * M_PI * unit(rng);
            const double cx = 0.5 * std::cos(a) - 0.25 * std::cos(2 * a);
            const double cy = 0.5 * std::sin(a) - 0.25 * std::sin(2 * a);
            t.add(cx + 1e-3 * (unit(rng) - 0.5), cy + 1e-3 * (unit(rng) - 0.5));
            break;
        }
        case 2: {  // a few ulps apart at a deep zoom
            const double x = -0.743643887037151, y = 0.131825904205330;
            // nextafter moves one representable value towards its second argument and returns the
            // first unchanged when the two are equal. So i = 2 moves x up and y down one step, i =
            // 10 leaves y alone because 10 % 5 is 0, and i = 14 leaves x alone.
            t.add(std::nextafter(x, x + (i % 7)), std::nextafter(y, y - (i % 5)));
            break;
        }
        default: {  // raw bit patterns: any double at all
            double x, y;
            const unsigned long long bx = rng(), by = rng();
            std::memcpy(&x, &bx, sizeof x);
            std::memcpy(&y, &by, sizeof y);
            t.add(x, y);
        }
        }
    }
    return t;
}

bool same_bits(double a, double b)
{
    // Comparing bytes tells 0.0 from -0.0, which == would call equal. Two NaNs pass whatever their
    // sign or payload; a NaN against a number fails.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

typedef void (*batch_path)(const double*, const double*, int, int, int*, double*);

// path serves to ask for and to force a path inside the renderer, run calls the same path
// directly. name becomes part of the test names, so it may hold only letters, digits and
// underscores.
struct path_case {
    const char* name;
    iteration_path path;
    batch_path run;
};

const path_case paths[] = {
    {"portable", path_portable, iterate_points_portable},
    {"avx2", path_avx2, iterate_points_avx2},
    {"avx512", path_avx512, iterate_points_avx512},
};

class batch_path_test : public ::testing::TestWithParam<path_case> {};

}  // namespace

TEST_P(batch_path_test, counts_and_sums_equal_iterate_point_bit_for_bit)
{
    const path_case& c = GetParam();
    // This has to come before the call, since instructions the CPU lacks would end the whole test
    // program. GTEST_SKIP also returns from the test, here before view_state is touched.
    if (!iteration_path_available(c.path))
        GTEST_SKIP() << "this CPU has no " << c.name;
    const int saved_limit = view_state.max_iter;
    const point_table t = seeded_points(20261215u, 20000);
    const int n = (int)t.xs.size();
    std::vector<int> counts(n);
    std::vector<double> sums(n);
    for (int limit : {-3, 0, 1, 2, 3, 40, 255, 256, 1000}) {
        // The batch gets its limit as an argument, iterate_point takes it from view_state; the two
        // must be given the same value before their results can be compared.
        c.run(t.xs.data(), t.ys.data(), n, limit, counts.data(), sums.data());
        view_state.max_iter = limit;
        int wrong = 0;
        for (int i = 0; i < n; ++i) {
            iterate_point(t.xs[i], t.ys[i]);
            if (counts[i] != iter_count || !same_bits(sums[i], iter_sum)) {
                // Each mismatch is counted, but only the first five for a limit are printed; the
                // check after the loop reports the total.
                if (++wrong <= 5)
                    ADD_FAILURE() << c.name << " limit " << limit << " point (" << t.xs[i] << ", "
                                  << t.ys[i] << "): " << counts[i] << ", " << sums[i]
                                  << " instead of " << iter_count << ", " << iter_sum;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name << " with limit " << limit;
    }
    view_state.max_iter = saved_limit;
}

TEST_P(batch_path_test, every_count_from_empty_to_odd_sizes_is_served)
{
    // Partial blocks of every size: each point must get its own result, none from a neighbour.
    const path_case& c = GetParam();
    if (!iteration_path_available(c.path))
        GTEST_SKIP() << "this CPU has no " << c.name;
    const point_table t = seeded_points(7u, 100);
    const int saved_limit = view_state.max_iter;
    view_state.max_iter = 64;
    for (int count = 0; count <= 70; ++count) {
        // One element more than asked for, holding -7: a path that stores a whole block at the end
        // would overwrite it. It also gives data() a real element when count is 0.
        std::vector<int> counts(count + 1, -7);
        std::vector<double> sums(count + 1, -7.0);
        // Starting at the fourth point puts the input 24 bytes past the vector's start, off any
        // 16-, 32- or 64-byte boundary the vector itself may lie on. A path that relied on aligned
        // loads would fail here.
        c.run(t.xs.data() + 3, t.ys.data() + 3, count, 64, counts.data(), sums.data());
        for (int i = 0; i < count; ++i) {
            iterate_point(t.xs[3 + i], t.ys[3 + i]);
            ASSERT_EQ(counts[i], iter_count) << c.name << " count " << count << " point " << i;
            ASSERT_TRUE(same_bits(sums[i], iter_sum)) << c.name << " count " << count;
        }
        EXPECT_EQ(counts[count], -7) << "wrote past the end";
        EXPECT_EQ(sums[count], -7.0) << "wrote past the end";
    }
    view_state.max_iter = saved_limit;
}

INSTANTIATE_TEST_SUITE_P(iterate_batch, batch_path_test, ::testing::ValuesIn(paths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(iterate_batch, the_widest_path_is_chosen)
{
    const iteration_path p = iteration_path_in_use();
    EXPECT_TRUE(iteration_path_available(p));
    if (iteration_path_available(path_avx512)) {
        EXPECT_EQ(p, path_avx512);
    } else if (iteration_path_available(path_avx2)) {
        EXPECT_EQ(p, path_avx2);
    }
}

// --- Pictures: the renderer on each path against a drawing that iterates cell by cell ----------

namespace {

// The raster walk with iterate_point called for each cell as it is drawn: the reference.
void draw_reference()
{
    const viewer_state& v = view_state;
    cell_w = ((v.xmax - v.xmin) / v.win_width) * v.raster_x;
    cell_h = ((v.ymax - v.ymin) / v.win_height) * v.raster_y;
    // The negated form also returns when a bound is NaN, not only for an empty or reversed range.
    if (!(v.xmin < v.xmax))
        return;
    const bool pixel = v.raster_x == 1 && v.raster_y == 1;
    const bool square = v.raster_x == 2 && v.raster_y == 2;
    // The position is built up by repeated addition, and the rounding adds up with it. Computing
    // xmin + i * cell_w instead could shift a cell edge or change the number of columns, and the
    // pictures are compared byte for byte.
    for (double x = v.xmin; x < v.xmax; x += cell_w) {
        for (double y = v.ymin; y < v.ymax; y += cell_h) {
            // Cells of 1 x 1 and 2 x 2 pixels iterate at the corner (x, y) and take one colour;
            // the rest iterate at the centre.
            if (pixel || square) {
                iterate_point(x, y);
                set_point_color();
                glBegin(pixel ? GL_LINES : GL_QUADS);
                glVertex3d(x, y, 0.0);
                if (square)
                    glVertex3d(x + cell_w, y, 0.0);
                glVertex3d(x + cell_w, y + cell_h, 0.0);
                if (square)
                    glVertex3d(x, y + cell_h, 0.0);
                glEnd();
                continue;
            }
            const double cx = x + 0.5 * cell_w, cy = y + 0.5 * cell_h;
            iterate_point(cx, cy);
            const int n = iter_count;
            // The first corner is repeated at the end so that triangle k can use corners k and k +
            // 1, and k = 3 closes the ring.
            const double corners[5][2] = {{x, y}, {x + cell_w, y}, {x + cell_w, y + cell_h},
                                          {x, y + cell_h}, {x, y}};
            glBegin(GL_TRIANGLES);
            for (int k = 0; k < 4; ++k) {
                // Each triangle has its own divisor, 19 down to 16, and the centre has 20. A count
                // of 40 gives colours 2, 4, 6 and 8 at the edges and 0 in the middle. The count
                // must not be negative.
                glColor3fv(static_colors[n % (19 - k)]);
                glVertex3d(corners[k][0], corners[k][1], 0.0);
                glColor3fv(static_colors[n % (19 - k)]);
                glVertex3d(corners[k + 1][0], corners[k + 1][1], 0.0);
                glColor3fv(static_colors[n % 20]);
                glVertex3d(cx, cy, 0.0);
            }
            glEnd();
        }
    }
}

std::vector<unsigned char> picture_of(action setup_and_draw)
{
    view_state.current_action = setup_and_draw;
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    offscreen_run();
    int w = 0, h = 0;
    const unsigned char* p = offscreen_pixels(&w, &h);
    // Four bytes per pixel, copied out so that the picture can still be compared after the next
    // one is drawn.
    return std::vector<unsigned char>(p, p + (size_t)w * h * 4);
}

struct scene {
    const char* name;
    action preset;     // sets up the parameters and draws
    int clicks;        // left clicks at (97, 61) after the preset has run once
};

const scene scenes[] = {
    {"reset_world", reset_world, 0},          {"beispiel_1", beispiel_1, 0},
    {"beispiel_2", beispiel_2, 0},            {"beispiel_3", beispiel_3, 0},
    {"beispiel_4", beispiel_4, 0},            {"raster_fine", raster_fine, 0},
    {"raster_coarse", raster_coarse, 0},      {"raster_medium", raster_medium, 0},
    {"fine_zoomed", raster_fine, 3},          {"coarse_zoomed", raster_coarse, 5},
    {"colortyp_3_zoomed", mandel_colortyp_3, 4}, {"colortyp_4_zoomed", mandel_colortyp_4, 2},
};

// What the preset leaves in view_state, for the reference to draw the same thing.
viewer_state settings_after(const scene& s)
{
    view_state.current_action = s.preset;
    InvalidateRect(kit_get_hwnd(), nullptr, FALSE);
    offscreen_run();
    for (int i = 0; i < s.clicks; ++i) {
        // Presets that set their own world window would undo a click: zoom under draw_mandel.
        view_state.current_action = draw_mandel;
        left_click(97, 61);
    }
    return view_state;
}

class picture_path_test : public ::testing::TestWithParam<scene> {};

}  // namespace

TEST_P(picture_path_test, every_path_draws_the_reference_picture)
{
    const scene& s = GetParam();
    start_program();
    offscreen_resize(160, 120);
    offscreen_run();
    // An action is a plain function pointer, so the lambdas below may not capture; a static
    // variable can be read without a capture.
    static viewer_state fixed;  // read by the actions below, which take no arguments
    fixed = settings_after(s);
    const auto reference = picture_of([] {
        // Assigning the whole state also replaces current_action, which picture_of has just set.
        // picture_of sets it anew on each call, so the next drawing still runs its own lambda.
        view_state = fixed;
        apply_projection();
        draw_reference();
    });
    for (const path_case& c : paths) {
        if (!iteration_path_available(c.path))
            continue;
        force_iteration_path(c.path);
        const auto drawn = picture_of([] {
            view_state = fixed;
            apply_projection();
            draw_mandel();
        });
        EXPECT_TRUE(drawn == reference) << s.name << " on the " << c.name << " path";
    }
    // The order runs from narrow to wide, because the last path that takes effect stays in force
    // for the tests that follow.
    for (iteration_path widest : {path_portable, path_avx2, path_avx512})
        force_iteration_path(widest);  // leaves the widest this CPU runs, as at start
}

INSTANTIATE_TEST_SUITE_P(scenes, picture_path_test, ::testing::ValuesIn(scenes),
                         [](const auto& info) { return std::string(info.param.name); });
