// The AVX2 path of the batched iteration: 4 points a register set, several sets in flight. A lane
// whose point has stopped hands its result out and takes the next point at once, so no lane
// idles while a slow neighbour finishes. Built with -mavx2 alone: no fused multiply-add exists
// in this file.
#include <immintrin.h>

#include <cstdint>

#include "fractal/iterate_batch.h"

namespace {

// One register set: 4 points and where their results go. Only live lanes hold a point.
struct lane_set {
    __m256d x, y, re, im, s, n;
    __m256d live;  // all ones in a lane that holds a point
    int index[4];
};

struct feed {
    const double* xs;
    const double* ys;
    int count;
    int next;  // the first point no lane has taken yet
    int* counts;
    double* sums;
    __m256d four, one, limit;
};

// Results out and new points in for the lanes of stopped (a movemask); AVX2 has neither scatter
// nor expanding loads, so this goes lane by lane through memory. It runs once per point.
__attribute__((noinline)) void hand_over(lane_set& l, int stopped, feed& f)
{
    alignas(32) double x[4], y[4], re[4], im[4], s[4], n[4], live[4];
    _mm256_store_pd(x, l.x);
    _mm256_store_pd(y, l.y);
    _mm256_store_pd(re, l.re);
    _mm256_store_pd(im, l.im);
    _mm256_store_pd(s, l.s);
    _mm256_store_pd(n, l.n);
    _mm256_store_pd(live, l.live);
    for (int k = 0; k < 4; ++k) {
        if (!(stopped & (1 << k)))
            continue;
        f.counts[l.index[k]] = (int)n[k];
        f.sums[l.index[k]] = s[k];
        if (f.next < f.count) {
            l.index[k] = f.next;
            x[k] = re[k] = f.xs[f.next];
            y[k] = im[k] = f.ys[f.next];
            s[k] = n[k] = 0.0;
            ++f.next;
        } else {
            std::uint64_t none = 0;
            __builtin_memcpy(&live[k], &none, sizeof none);
        }
    }
    l.x = _mm256_load_pd(x);
    l.y = _mm256_load_pd(y);
    l.re = _mm256_load_pd(re);
    l.im = _mm256_load_pd(im);
    l.s = _mm256_load_pd(s);
    l.n = _mm256_load_pd(n);
    l.live = _mm256_load_pd(live);
}

void fill(lane_set& l, feed& f)
{
    alignas(32) double x[4], y[4];
    alignas(32) std::uint64_t live[4];
    for (int k = 0; k < 4; ++k) {
        const bool has = f.next < f.count;
        l.index[k] = has ? f.next : 0;
        x[k] = has ? f.xs[f.next] : 0.0;
        y[k] = has ? f.ys[f.next] : 0.0;
        live[k] = has ? ~0ull : 0ull;
        if (has)
            ++f.next;
    }
    l.x = l.re = _mm256_load_pd(x);
    l.y = l.im = _mm256_load_pd(y);
    l.s = l.n = _mm256_setzero_pd();
    l.live = _mm256_load_pd((const double*)live);
}

// One step of every live lane; lanes that hold no point compute along, and nothing reads them.
inline __attribute__((always_inline)) int step(lane_set& l, feed& f)
{
    int live = _mm256_movemask_pd(l.live);
    if (!live)
        return 0;
    const __m256d re2 = _mm256_mul_pd(l.re, l.re);
    const __m256d im2 = _mm256_mul_pd(l.im, l.im);
    const __m256d reim = _mm256_mul_pd(l.re, l.im);
    l.re = _mm256_add_pd(_mm256_sub_pd(re2, im2), l.x);
    l.im = _mm256_add_pd(_mm256_add_pd(reim, reim), l.y);  // 2 * (re * im), exactly
    const __m256d m = _mm256_add_pd(_mm256_mul_pd(l.im, l.im), _mm256_mul_pd(l.re, l.re));
    l.s = _mm256_add_pd(l.s, m);
    l.n = _mm256_add_pd(l.n, f.one);
    // Ordered "less than": a value that is not a number stops its lane, as in the scalar loop.
    const __m256d going_on = _mm256_and_pd(
        l.live, _mm256_and_pd(_mm256_cmp_pd(m, f.four, _CMP_LT_OQ), _mm256_cmp_pd(l.n, f.limit, _CMP_LT_OQ)));
    const int stopped = live & ~_mm256_movemask_pd(going_on);
    if (!stopped) {
        l.live = going_on;
        return live;
    }
    hand_over(l, stopped, f);  // a stopped lane stays live if it gets a new point
    return _mm256_movemask_pd(l.live);
}

}  // namespace

void iterate_points_avx2(const double* xs, const double* ys, int count, int max_iter, int* counts,
                         double* sums)
{
    if (max_iter <= 0 || count <= 0) {
        iterate_points_portable(xs, ys, count, max_iter, counts, sums);
        return;
    }
    feed f = {xs, ys, count, 0, counts, sums, _mm256_set1_pd(4.0), _mm256_set1_pd(1.0),
              _mm256_set1_pd((double)max_iter)};
    lane_set a, b, c;
    fill(a, f);
    fill(b, f);
    fill(c, f);
    while (step(a, f) | step(b, f) | step(c, f)) {
    }
}
