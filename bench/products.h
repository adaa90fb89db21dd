// What the product benchmarks share (C++ only, for the programs of bench/):
// the FLOPS counter and OpenBLAS's dgemm on contiguous copies, the peer the
// library's products are measured against.
#ifndef QEL_BENCH_PRODUCTS_H
#define QEL_BENCH_PRODUCTS_H

#include <benchmark/benchmark.h>

#include <vector>

#include "containers/mat.h"
#include "containers/vec_testing.h"

#ifdef QEL_HAVE_OPENBLAS
#include <cblas.h>
#endif

namespace qel::bench {

// Reported as FLOPS, e.g. "FLOPS=9.2G/s".
inline void set_flops(benchmark::State& state, double flops_per_iteration) {
  state.counters["FLOPS"] = benchmark::Counter(flops_per_iteration * double(state.iterations()),
                                               benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

#ifdef QEL_HAVE_OPENBLAS
// cblas_dgemm of two n x n matrices (the library's random operands, copied
// once into row-major arrays) on `threads` OpenBLAS threads; one thread again
// afterwards.
inline void cblas_square_product(benchmark::State& state, int n, int threads) {
  openblas_set_num_threads(threads);
  mat a = qel::testing::random_mat(n, n, 1), b = qel::testing::random_mat(n, n, 2);
  std::vector<double> A(size_t(n) * n), B(size_t(n) * n), C(size_t(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      A[size_t(i) * n + j] = a[i][j];
      B[size_t(i) * n + j] = b[i][j];
    }
  for (auto _ : state) {
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, A.data(), n, B.data(), n, 0.0,
                C.data(), n);
    benchmark::DoNotOptimize(C[0]);
    benchmark::ClobberMemory();
  }
  set_flops(state, 2.0 * n * n * n);
  openblas_set_num_threads(1);
  mat_delete(a);
  mat_delete(b);
}
#endif

}  // namespace qel::bench

#endif  // QEL_BENCH_PRODUCTS_H
