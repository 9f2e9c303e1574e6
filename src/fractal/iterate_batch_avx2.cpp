// The AVX2 path of the batched iteration: 4 points a register, 8 registers in flight so that the
// multiplications of one register wait on nothing while the others are in the pipeline.
// Built with -mavx2 alone: no fused multiply-add exists in this file.
#include <immintrin.h>

#include "fractal/iterate_batch.h"
#include "fractal/iterate_blocks.h"

namespace {

constexpr int lanes = 4;
constexpr int registers = 8;
constexpr int block = lanes * registers;

// Iterates one block of points until every lane has stopped; a lane that stops keeps its values.
void iterate_block(const double* xs, const double* ys, int max_iter, int* counts, double* sums)
{
    const __m256d four = _mm256_set1_pd(4.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d limit = _mm256_set1_pd((double)max_iter);
    __m256d x[registers], y[registers], re[registers], im[registers];
    __m256d m[registers], s[registers], n[registers], active[registers];
    for (int r = 0; r < registers; ++r) {
        x[r] = re[r] = _mm256_loadu_pd(xs + r * lanes);
        y[r] = im[r] = _mm256_loadu_pd(ys + r * lanes);
        m[r] = s[r] = n[r] = _mm256_setzero_pd();
        active[r] = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    }
    for (;;) {
        int any = 0;
        for (int r = 0; r < registers; ++r) {
            const __m256d new_re = _mm256_add_pd(
                _mm256_sub_pd(_mm256_mul_pd(re[r], re[r]), _mm256_mul_pd(im[r], im[r])), x[r]);
            const __m256d new_im = _mm256_add_pd(_mm256_mul_pd(two, _mm256_mul_pd(re[r], im[r])), y[r]);
            const __m256d new_m =
                _mm256_add_pd(_mm256_mul_pd(new_im, new_im), _mm256_mul_pd(new_re, new_re));
            re[r] = _mm256_blendv_pd(re[r], new_re, active[r]);
            im[r] = _mm256_blendv_pd(im[r], new_im, active[r]);
            m[r] = _mm256_blendv_pd(m[r], new_m, active[r]);
            s[r] = _mm256_blendv_pd(s[r], _mm256_add_pd(s[r], new_m), active[r]);
            n[r] = _mm256_blendv_pd(n[r], _mm256_add_pd(n[r], one), active[r]);
            // Ordered "less than": a value that is not a number stops its lane, as in the scalar loop.
            active[r] = _mm256_and_pd(active[r], _mm256_and_pd(_mm256_cmp_pd(m[r], four, _CMP_LT_OQ),
                                                               _mm256_cmp_pd(n[r], limit, _CMP_LT_OQ)));
            any |= _mm256_movemask_pd(active[r]);
        }
        if (!any)
            break;
    }
    for (int r = 0; r < registers; ++r) {
        _mm_storeu_si128((__m128i*)(counts + r * lanes), _mm256_cvtpd_epi32(n[r]));
        _mm256_storeu_pd(sums + r * lanes, s[r]);
    }
}

}  // namespace

void iterate_points_avx2(const double* xs, const double* ys, int count, int max_iter, int* counts,
                         double* sums)
{
    iterate_in_blocks<block>(xs, ys, count, max_iter, counts, sums, iterate_block);
}
