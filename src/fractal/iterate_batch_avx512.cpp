// The AVX-512 path of the batched iteration: 8 points a register, 4 registers in flight. A lane
// whose point has stopped hands its result out and takes the next point at once, so a register
// never idles while one slow point finishes. Built with -mavx512f; nothing here fuses a
// multiplication with an addition (the build forbids contraction and no FMA intrinsic is used).
#include <immintrin.h>

#include "fractal/iterate_batch.h"
#include "fractal/iterate_blocks.h"

namespace {

constexpr int lanes = 8;
constexpr int registers = 4;

struct lane_set {
    __m512d x, y, re, im, m, s, n;
    __m512i index;  // which point each lane holds
    __mmask8 live;  // lanes that hold a point
};

}  // namespace

void iterate_points_avx512(const double* xs, const double* ys, int count, int max_iter, int* counts,
                           double* sums)
{
    if (max_iter <= 0 || count <= 0) {
        iterate_points_portable(xs, ys, count, max_iter, counts, sums);
        return;
    }
    const __m512d four = _mm512_set1_pd(4.0);
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d limit = _mm512_set1_pd((double)max_iter);
    const __m512i lane_numbers = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);

    lane_set set[registers];
    int next = 0;
    // Loads the next points into the lanes of want (as many as are left) and returns those lanes.
    auto refill = [&](lane_set& l, __mmask8 want) -> __mmask8 {
        const int left = count - next;
        if (left <= 0 || !want)
            return 0;
        if (__builtin_popcount(want) > left) {
            __mmask8 fewer = 0, rest = want;
            for (int k = 0; k < left; ++k) {
                fewer |= rest & (__mmask8)-rest;
                rest &= rest - 1;
            }
            want = fewer;
        }
        l.x = _mm512_mask_expandloadu_pd(l.x, want, xs + next);
        l.y = _mm512_mask_expandloadu_pd(l.y, want, ys + next);
        l.re = _mm512_mask_mov_pd(l.re, want, l.x);
        l.im = _mm512_mask_mov_pd(l.im, want, l.y);
        l.m = _mm512_mask_mov_pd(l.m, want, zero);
        l.s = _mm512_mask_mov_pd(l.s, want, zero);
        l.n = _mm512_mask_mov_pd(l.n, want, zero);
        const __m512i ranks = _mm512_maskz_expand_epi64(want, lane_numbers);
        l.index = _mm512_mask_add_epi64(l.index, want, ranks, _mm512_set1_epi64(next));
        next += __builtin_popcount(want);
        return want;
    };
    for (lane_set& l : set) {
        l.x = l.y = l.re = l.im = l.m = l.s = l.n = zero;
        l.index = _mm512_setzero_si512();
        l.live = refill(l, 0xFF);
    }

    for (;;) {
        unsigned any = 0;
        for (lane_set& l : set) {
            if (!l.live)
                continue;
            const __mmask8 live = l.live;
            const __m512d new_re =
                _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(l.re, l.re), _mm512_mul_pd(l.im, l.im)), l.x);
            const __m512d new_im = _mm512_add_pd(_mm512_mul_pd(two, _mm512_mul_pd(l.re, l.im)), l.y);
            const __m512d new_m =
                _mm512_add_pd(_mm512_mul_pd(new_im, new_im), _mm512_mul_pd(new_re, new_re));
            l.re = _mm512_mask_mov_pd(l.re, live, new_re);
            l.im = _mm512_mask_mov_pd(l.im, live, new_im);
            l.m = _mm512_mask_mov_pd(l.m, live, new_m);
            l.s = _mm512_mask_add_pd(l.s, live, l.s, new_m);
            l.n = _mm512_mask_add_pd(l.n, live, l.n, one);
            // Ordered "less than": a value that is not a number stops its lane, as in the scalar loop.
            __mmask8 going_on = _mm512_mask_cmp_pd_mask(live, l.m, four, _CMP_LT_OQ);
            going_on = _mm512_mask_cmp_pd_mask(going_on, l.n, limit, _CMP_LT_OQ);
            const __mmask8 stopped = live & (__mmask8)~going_on;
            if (stopped) {
                _mm512_mask_i64scatter_epi32(counts, stopped, l.index, _mm512_cvtpd_epi32(l.n), 4);
                _mm512_mask_i64scatter_pd(sums, stopped, l.index, l.s, 8);
                going_on |= refill(l, stopped);
            }
            l.live = going_on;
            any |= going_on;
        }
        if (!any)
            break;
    }
}
