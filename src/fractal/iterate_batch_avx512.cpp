// The AVX-512 path of the batched iteration: 8 points a register set, 4 sets in flight. A lane
// whose point has stopped hands its result out and takes the next point at once, so no lane
// idles while a slow neighbour finishes. Built with -mavx512f; nothing here fuses a
// multiplication with an addition (the build forbids contraction and no FMA intrinsic is used).
#include <immintrin.h>

#include "fractal/iterate_batch.h"

namespace {

// One register set: 8 points and where their results go. Only live lanes hold a point.
struct lane_set {
    __m512d x, y, re, im, s, n;
    __m512i index;
    __mmask8 live;
};

struct feed {
    const double* xs;
    const double* ys;
    int count;
    int next;  // the first point no lane has taken yet
    int* counts;
    double* sums;
    __m512d four, one, limit;
    __m512i lane_numbers;
};

// Puts the next points into the lanes of want, as many as are left; returns the lanes filled.
inline __attribute__((always_inline)) __mmask8 refill(lane_set& l, __mmask8 want, feed& f)
{
    const int left = f.count - f.next;
    if (left <= 0)
        return 0;
    if (__builtin_popcount(want) > left) {
        __mmask8 fewer = 0, rest = want;
        for (int k = 0; k < left; ++k) {
            fewer |= rest & (__mmask8)-rest;
            rest &= rest - 1;
        }
        want = fewer;
    }
    const __m512d zero = _mm512_setzero_pd();
    l.x = _mm512_mask_expandloadu_pd(l.x, want, f.xs + f.next);
    l.y = _mm512_mask_expandloadu_pd(l.y, want, f.ys + f.next);
    l.re = _mm512_mask_mov_pd(l.re, want, l.x);
    l.im = _mm512_mask_mov_pd(l.im, want, l.y);
    l.s = _mm512_mask_mov_pd(l.s, want, zero);
    l.n = _mm512_mask_mov_pd(l.n, want, zero);
    const __m512i ranks = _mm512_maskz_expand_epi64(want, f.lane_numbers);
    l.index = _mm512_mask_add_epi64(l.index, want, ranks, _mm512_set1_epi64(f.next));
    f.next += __builtin_popcount(want);
    return want;
}

// One step of every live lane, then results out and new points in for the lanes that stopped.
// Lanes that hold no point compute along unmasked; their values are never read.
inline __attribute__((always_inline)) unsigned step(lane_set& l, feed& f)
{
    if (!l.live)
        return 0;
    const __m512d re2 = _mm512_mul_pd(l.re, l.re);
    const __m512d im2 = _mm512_mul_pd(l.im, l.im);
    const __m512d reim = _mm512_mul_pd(l.re, l.im);
    l.re = _mm512_add_pd(_mm512_sub_pd(re2, im2), l.x);
    l.im = _mm512_add_pd(_mm512_add_pd(reim, reim), l.y);  // 2 * (re * im), exactly
    const __m512d m = _mm512_add_pd(_mm512_mul_pd(l.im, l.im), _mm512_mul_pd(l.re, l.re));
    l.s = _mm512_add_pd(l.s, m);
    l.n = _mm512_add_pd(l.n, f.one);
    // Ordered "less than": a value that is not a number stops its lane, as in the scalar loop.
    __mmask8 going_on = _mm512_mask_cmp_pd_mask(l.live, m, f.four, _CMP_LT_OQ);
    going_on = _mm512_mask_cmp_pd_mask(going_on, l.n, f.limit, _CMP_LT_OQ);
    const __mmask8 stopped = l.live & (__mmask8)~going_on;
    if (stopped) {
        _mm512_mask_i64scatter_epi32(f.counts, stopped, l.index, _mm512_maskz_cvtpd_epi32(stopped, l.n), 4);
        _mm512_mask_i64scatter_pd(f.sums, stopped, l.index, l.s, 8);
        going_on |= refill(l, stopped, f);
    }
    l.live = going_on;
    return going_on;
}

}  // namespace

void iterate_points_avx512(const double* xs, const double* ys, int count, int max_iter, int* counts,
                           double* sums)
{
    if (max_iter <= 0 || count <= 0) {
        iterate_points_portable(xs, ys, count, max_iter, counts, sums);
        return;
    }
    feed f = {xs, ys, count, 0, counts, sums, _mm512_set1_pd(4.0), _mm512_set1_pd(1.0),
              _mm512_set1_pd((double)max_iter), _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0)};
    const __m512d zero = _mm512_setzero_pd();
    lane_set a = {zero, zero, zero, zero, zero, zero, _mm512_setzero_si512(), 0};
    lane_set b = a, c = a, d = a;
    a.live = refill(a, 0xFF, f);
    b.live = refill(b, 0xFF, f);
    c.live = refill(c, 0xFF, f);
    d.live = refill(d, 0xFF, f);
    while (step(a, f) | step(b, f) | step(c, f) | step(d, f)) {
    }
}
