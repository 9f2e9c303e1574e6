// Escape-time iteration of many points at once. Each point goes through exactly the operations of
// iterate_point, in the same order and with the same rounding, so its count and sum are the same
// bit for bit; only the points run side by side in vector registers.
#pragma once

enum iteration_path {
    path_portable,  // any CPU: one point after another
    path_avx2,      // 4 points a register, several registers in flight
    path_avx512,    // 8 points a register
};

// Iterates (xs[i], ys[i]) for i below count with the limit max_iter; writes counts[i], sums[i].
void iterate_points(const double* xs, const double* ys, int count, int max_iter, int* counts,
                    double* sums);

// The path iterate_points takes: the widest this CPU runs, chosen on first use.
iteration_path iteration_path_in_use(void);
// Whether this CPU can run a path.
bool iteration_path_available(iteration_path path);
// For tests and benchmarks: take this path from now on (ignored if the CPU cannot run it).
void force_iteration_path(iteration_path path);

// The paths themselves, for the dispatcher and for tests that compare them.
void iterate_points_portable(const double* xs, const double* ys, int count, int max_iter,
                             int* counts, double* sums);
void iterate_points_avx2(const double* xs, const double* ys, int count, int max_iter, int* counts,
                         double* sums);
void iterate_points_avx512(const double* xs, const double* ys, int count, int max_iter,
                           int* counts, double* sums);
