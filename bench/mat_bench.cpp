// Matrix products: the library against the plain i, j, k loop they must
// match bit for bit, and against single-threaded OpenBLAS when present
// (run with OPENBLAS_NUM_THREADS=1).  Each product reports its rate in FLOPS,
// counting 2 n^3 operations for an n x n product (2 n^2 for matrix-vector).
// The _portable, _avx2 and _avx512 entries run the library on that
// instruction-set path; a path the machine lacks reports an error.
//
// On an AMD EPYC, 8 cores, AVX-512 (avx512f) and AVX2, shared with other
// jobs that kept most of its cores busy (CPU time, best of five runs, heap
// kept; the products write into the caller's matrix and pack into a kept
// per-thread area, so the heap does not enter their times):
//   n                          512      1024     2048
//   cblas_dgemm (1 thread)   5.50 ms  43.8 ms   348 ms
//   mat_mul_avx2             6.17 ms  48.2 ms   386 ms   (1.12x, 1.10x, 1.11x)
//   mat_mul_avx512           3.30 ms  26.1 ms   206 ms
// This OpenBLAS takes its Haswell kernels (AVX2 with fused multiply-adds,
// whose peak on this core is that of separate AVX2 multiplies and adds);
// with OPENBLAS_CORETYPE=SkylakeX its AVX-512 ones took 234-241 ms at 2048.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "containers/mat_ops.h"
#include "containers/mat_ops_impl.h"
#include "containers/vec_testing.h"
#include "bench/products.h"
#include "bench/simd_paths.h"


namespace {

using qel::bench::BM_on_path;
using qel::testing::random_mat;

using qel::bench::set_flops;

// Square products of size n in the form given by Fn.
template <void (*Fn)(mat, const mat, const mat)>
void BM_product(benchmark::State& state) {
  int n = int(state.range(0));
  mat a = random_mat(n, n, 1), b = random_mat(n, n, 2), out = mat_new(n, n);
  // Untimed first call: the output's pages are touched (OpenBLAS's output is
  // a zeroed vector) and the packing area made.
  Fn(out, a, b);
  for (auto _ : state) {
    Fn(out, a, b);
    benchmark::DoNotOptimize(out[0][0]);
    benchmark::ClobberMemory();
  }
  set_flops(state, 2.0 * n * n * n);
  mat_delete(a);
  mat_delete(b);
  mat_delete(out);
}

// imat_mul, n x n, counted like the double product.
void BM_int_product(benchmark::State& state) {
  int n = int(state.range(0));
  std::mt19937 gen(4);
  imat a = imat_new(n, n), b = imat_new(n, n), out = imat_new(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i][j] = int(gen()), b[i][j] = int(gen());
  imat_mul(out, a, b);  // untimed, as for the double products
  for (auto _ : state) {
    imat_mul(out, a, b);
    benchmark::DoNotOptimize(out[0][0]);
    benchmark::ClobberMemory();
  }
  set_flops(state, 2.0 * n * n * n);
  imat_delete(a);
  imat_delete(b);
  imat_delete(out);
}

// The reference loop, exactly as documented.
void plain_mul(mat out, const mat a, const mat b) {
  qel::product_plain<double, false, false>(out, a, b, mat_height(a), mat_width(b), mat_width(a));
}

// The documented matrix-vector loops: each term added to its result element
// in place, from zero.
vec plain_mat_vec_mul(const mat m, const double* v) {
  int h = mat_height(m), w = mat_width(m);
  vec r = vec_new_zeros(h);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) r[i] = r[i] + m[i][j] * v[j];
  return r;
}

vec plain_vec_mat_mul(const double* v, const mat m) {
  int h = mat_height(m), w = mat_width(m);
  vec r = vec_new_zeros(w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) r[j] = r[j] + v[i] * m[i][j];
  return r;
}

vec mat_vec(const mat m, const double* v) { return mat_vec_mul(m, v); }
vec vec_mat(const mat m, const double* v) { return vec_mat_mul(v, m); }
vec plain_mat_vec(const mat m, const double* v) { return plain_mat_vec_mul(m, v); }
vec plain_vec_mat(const mat m, const double* v) { return plain_vec_mat_mul(v, m); }

template <vec (*Fn)(const mat, const double*)>
void BM_matrix_vector(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_mat(n, n, 3);
  vec v = mat_get_row(m, 0);
  for (auto _ : state) {
    vec r = Fn(m, v);
    benchmark::DoNotOptimize(r[0]);
    vec_delete(r);
  }
  set_flops(state, 2.0 * n * n);
  vec_delete(v);
  mat_delete(m);
}


#ifdef QEL_HAVE_OPENBLAS
// The same product with OpenBLAS on one thread, whatever the environment says.
void BM_cblas_dgemm(benchmark::State& state) { qel::bench::cblas_square_product(state, int(state.range(0)), 1); }
#endif

}  // namespace

// Side by side at the comparison sizes: plain loop, library, OpenBLAS.
BENCHMARK(BM_product<plain_mul>)->Name("plain_loop_mul")->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_product<mat_mul>)->Name("mat_mul")->Arg(16)->Arg(64)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
#ifdef QEL_HAVE_OPENBLAS
BENCHMARK(BM_cblas_dgemm)->Name("cblas_dgemm")->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
#endif

// The library on each instruction-set path.
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_product<mat_mul>>)->Name("mat_mul_portable")->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_product<mat_mul>>)->Name("mat_mul_avx2")->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_product<mat_mul>>)->Name("mat_mul_avx512")->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_int_product>)->Name("imat_mul_portable")->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_int_product>)->Name("imat_mul_avx2")->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_int_product>)->Name("imat_mul_avx512")->Arg(512)->Unit(benchmark::kMillisecond);

// The transposed forms.
BENCHMARK(BM_product<mat_mul_transpose_left>)->Name("mat_mul_transpose_left")->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_product<mat_mul_transpose_right>)->Name("mat_mul_transpose_right")->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_product<mat_mul_transpose_leftright>)->Name("mat_mul_transpose_leftright")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// Matrix-vector products, each next to its plain loop.
BENCHMARK(BM_matrix_vector<plain_mat_vec>)->Name("plain_loop_mat_vec_mul")->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_matrix_vector<mat_vec>)->Name("mat_vec_mul")->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_matrix_vector<plain_vec_mat>)->Name("plain_loop_vec_mat_mul")->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_matrix_vector<vec_mat>)->Name("vec_mat_mul")->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_matrix_vector<mat_vec>>)->Name("mat_vec_mul_portable")->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_matrix_vector<mat_vec>>)->Name("mat_vec_mul_avx2")->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_matrix_vector<mat_vec>>)->Name("mat_vec_mul_avx512")->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_matrix_vector<vec_mat>>)->Name("vec_mat_mul_portable")->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_matrix_vector<vec_mat>>)->Name("vec_mat_mul_avx2")->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_matrix_vector<vec_mat>>)->Name("vec_mat_mul_avx512")->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
