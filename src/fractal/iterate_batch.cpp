// The portable path of the batched iteration, and the choice of path at run time.
#include "fractal/iterate_batch.h"

namespace {

// Gates both the automatic and the forced choice, so a path that would execute unsupported
// instructions never becomes current.
bool cpu_runs(iteration_path path)
{
#if defined(FRAKTALE_HAVE_X86_PATHS)
    switch (path) {
    case path_portable: return true;
    case path_avx2: return __builtin_cpu_supports("avx2");
    case path_avx512: return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return path == path_portable;
#endif
}

iteration_path widest_path()
{
    // Widest first: a CPU with AVX-512 normally has AVX2 as well, so the opposite order would hide
    // the wider path.
    if (cpu_runs(path_avx512))
        return path_avx512;
    if (cpu_runs(path_avx2))
        return path_avx2;
    return path_portable;
}

// Tells a decision already made from the initial value of current, which is itself a valid path.
bool chosen = false;
iteration_path current = path_portable;

}  // namespace

void iterate_points_portable(const double* xs, const double* ys, int count, int max_iter,
                             int* counts, double* sums)
{
    for (int i = 0; i < count; ++i) {
        const double x = xs[i], y = ys[i];
        int n = 0;
        double s = 0.0;
        // A limit of zero or less gives count 0 and sum 0; the vector paths hand such calls over
        // to this function.
        if (max_iter > 0) {
            double re = x, im = y, m = 0.0;
            // m starts at 0, so at least one step runs, and the escaping value still enters the
            // sum: (4, 0) becomes (20, 0), giving count 1 and sum 400. A NaN fails the comparison
            // and ends the loop.
            while (m < 4.0) {
                // Both new parts need the old re and im, hence the temporaries. The grouping fixes
                // the rounding, and regrouping could break bitwise agreement with the vector
                // paths.
                const double new_re = (re * re - im * im) + x;
                const double new_im = 2.0 * (re * im) + y;
                re = new_re;
                im = new_im;
                n = n + 1;
                m = im * im + re * re;
                s = s + m;
                // Tested after the step, so the count stops exactly at max_iter: the origin with
                // limit 3 gives count 3 and sum 0.
                if (!(n < max_iter))
                    break;
            }
        }
        counts[i] = n;
        sums[i] = s;
    }
}

#if !defined(FRAKTALE_HAVE_X86_PATHS)
// Without x86 vector units the wide paths are the portable one.
void iterate_points_avx2(const double* xs, const double* ys, int count, int max_iter, int* counts,
                         double* sums)
{
    iterate_points_portable(xs, ys, count, max_iter, counts, sums);
}

void iterate_points_avx512(const double* xs, const double* ys, int count, int max_iter,
                           int* counts, double* sums)
{
    iterate_points_portable(xs, ys, count, max_iter, counts, sums);
}
#endif

iteration_path iteration_path_in_use(void)
{
    if (!chosen) {
        current = widest_path();
        chosen = true;
    }
    return current;
}

bool iteration_path_available(iteration_path path)
{
    return cpu_runs(path);
}

void force_iteration_path(iteration_path path)
{
    // An accepted path also sets chosen, otherwise the next query would overwrite it with the
    // widest one.
    if (cpu_runs(path)) {
        current = path;
        chosen = true;
    }
}

void iterate_points(const double* xs, const double* ys, int count, int max_iter, int* counts,
                    double* sums)
{
    switch (iteration_path_in_use()) {
    case path_avx512:
        iterate_points_avx512(xs, ys, count, max_iter, counts, sums);
        return;
    case path_avx2:
        iterate_points_avx2(xs, ys, count, max_iter, counts, sums);
        return;
    case path_portable:
        break;
    }
    iterate_points_portable(xs, ys, count, max_iter, counts, sums);
}
