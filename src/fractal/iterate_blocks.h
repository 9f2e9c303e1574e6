// Inside the vector paths: runs a block iteration over a whole array, the last partial block
// padded with points that escape in one step so that no spare lane runs to the limit.
#pragma once

#include "fractal/iterate_batch.h"

template <int block, typename block_iteration>
void iterate_in_blocks(const double* xs, const double* ys, int count, int max_iter, int* counts,
                       double* sums, block_iteration iterate_block)
{
    if (max_iter <= 0) {
        iterate_points_portable(xs, ys, count, max_iter, counts, sums);
        return;
    }
    int i = 0;
    for (; i + block <= count; i += block)
        iterate_block(xs + i, ys + i, max_iter, counts + i, sums + i);
    if (i == count)
        return;
    double tail_x[block], tail_y[block], tail_s[block];
    int tail_n[block];
    const int rest = count - i;
    for (int k = 0; k < block; ++k) {
        tail_x[k] = k < rest ? xs[i + k] : 4.0;
        tail_y[k] = k < rest ? ys[i + k] : 0.0;
    }
    iterate_block(tail_x, tail_y, max_iter, tail_n, tail_s);
    for (int k = 0; k < rest; ++k) {
        counts[i + k] = tail_n[k];
        sums[i + k] = tail_s[k];
    }
}
