// Fourier transforms, fast convolution and FIR filtering beside FFTW 3 and
// the plain procedures.
//
//   Dft/N          qel_dft (a new vector per call, as callers use it)
//   PlainDft/N     the same transform, one butterfly at a time as the
//                  procedures read (transforms/fft_testing.h): same bits
//   FftwEstimate/N, FftwMeasure/N
//                  fftw_execute of a plan made once (FFTW_ESTIMATE or
//                  FFTW_MEASURE), out of place; planning is not timed
//   FftConv        cvec_fft_conv of 2^16 by 2^10 values; PlainFftConv the
//                  same through the plain transforms; DirectConv the sums
//   Fir            mat_filter_fir of 1024 x 1024 by 7 x 7; PlainFir the
//                  loops as written (columns, rows, filter columns, rows)
//   Dft_portable/N, Dft_avx2/N, Dft_avx512/N, FftConv_<path>, Fir_<path>
//                  the same on one instruction-set path of the kernels
// SciPy figures for the same work: bench/scipy_fft.py.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/simd_paths.h"
#include "containers/vec_testing.h"
#include "qel.h"
#include "transforms/fft_testing.h"

#ifdef QEL_HAVE_FFTW3
#include <fftw3.h>
#endif

namespace {

using qel::bench::BM_on_path;

namespace plain = qel::testing::plain;
using qel::testing::random_cvec;
using qel::testing::random_mat;

const int kLengths[] = {1 << 10, 1 << 12, 1 << 16, 1 << 20, 1000, 4097, 100003};

void per_point(benchmark::State& state, double points) {
  state.counters["per_pt"] =
      benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Dft(benchmark::State& state) {
  int n = int(state.range(0));
  cvec x = random_cvec(n, 1);
  for (auto _ : state) {
    cvec y = qel_dft(x);
    benchmark::DoNotOptimize(y[0]);
    cvec_delete(y);
  }
  per_point(state, n);
  cvec_delete(x);
}

void BM_PlainDft(benchmark::State& state) {
  int n = int(state.range(0));
  cvec x = random_cvec(n, 1);
  fft_init();
  for (auto _ : state) {
    cvec y = plain::dft(x, false);
    benchmark::DoNotOptimize(y[0]);
    cvec_delete(y);
  }
  per_point(state, n);
  cvec_delete(x);
}

#ifdef QEL_HAVE_FFTW3
void fftw_run(benchmark::State& state, unsigned flags) {
  int n = int(state.range(0));
  fftw_complex* in = fftw_alloc_complex(size_t(n));
  fftw_complex* out = fftw_alloc_complex(size_t(n));
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, flags);
  cvec x = random_cvec(n, 1);
  for (int i = 0; i < n; i++) in[i][0] = x[i].r, in[i][1] = x[i].i;
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[0][0]);
  }
  per_point(state, n);
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  cvec_delete(x);
}
void BM_FftwEstimate(benchmark::State& state) { fftw_run(state, FFTW_ESTIMATE); }
void BM_FftwMeasure(benchmark::State& state) { fftw_run(state, FFTW_MEASURE); }
#endif

void lengths(benchmark::internal::Benchmark* b) {
  for (int n : kLengths) b->Arg(n);
  b->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.5);
}

BENCHMARK(BM_Dft)->Apply(lengths);
#ifdef QEL_HAVE_FFTW3
BENCHMARK(BM_FftwEstimate)->Apply(lengths);
BENCHMARK(BM_FftwMeasure)->Apply(lengths);
#endif
BENCHMARK(BM_PlainDft)->Apply(lengths);

// ---- Convolution ----

const int kConvA = 1 << 16, kConvB = 1 << 10;

void BM_FftConv(benchmark::State& state) {
  cvec a = random_cvec(kConvA, 2), b = random_cvec(kConvB, 3);
  for (auto _ : state) {
    cvec c = cvec_fft_conv(a, b);
    benchmark::DoNotOptimize(c[0]);
    cvec_delete(c);
  }
  cvec_delete(a);
  cvec_delete(b);
}

void BM_PlainFftConv(benchmark::State& state) {
  cvec a = random_cvec(kConvA, 2), b = random_cvec(kConvB, 3);
  fft_init();
  for (auto _ : state) {
    cvec c = plain::spectral(a, b, false, kConvA + kConvB - 1);
    benchmark::DoNotOptimize(c[0]);
    cvec_delete(c);
  }
  cvec_delete(a);
  cvec_delete(b);
}

void BM_DirectConv(benchmark::State& state) {
  cvec a = random_cvec(kConvA, 2), b = random_cvec(kConvB, 3);
  for (auto _ : state) {
    cvec c = cvec_new_zeros(kConvA + kConvB - 1);
    for (int i = 0; i < kConvA; i++)
      for (int j = 0; j < kConvB; j++) c[i + j] = cadd(c[i + j], cmul(a[i], b[j]));
    benchmark::DoNotOptimize(c[0]);
    cvec_delete(c);
  }
  cvec_delete(a);
  cvec_delete(b);
}

BENCHMARK(BM_FftConv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFftConv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectConv)->Unit(benchmark::kMillisecond);

// ---- FIR filtering ----

void BM_Fir(benchmark::State& state) {
  mat M = random_mat(1024, 1024, 4), F = random_mat(7, 7, 5);
  for (auto _ : state) {
    mat R = mat_filter_fir(M, F, 3, 3);
    benchmark::DoNotOptimize(R[0][0]);
    mat_delete(R);
  }
  per_point(state, 1024.0 * 1024.0);
  mat_delete(M);
  mat_delete(F);
}

void BM_PlainFir(benchmark::State& state) {
  mat M = random_mat(1024, 1024, 4), F = random_mat(7, 7, 5);
  const int H = 1024, W = 1024, cx = 3, cy = 3;
  for (auto _ : state) {
    mat R = mat_new_zeros(H, W);
    for (int i = 0; i < W; i++)
      for (int j = 0; j < H; j++)
        for (int k = -cx; k <= 7 - cx - 1; k++)
          for (int l = -cy; l <= 7 - cy - 1; l++) {
            int x = i + k, y = j + l;
            if (x < 0 || x >= W) x = i - k;
            if (y < 0 || y >= H) y = j - l;
            R[j][i] += F[l + cy][k + cx] * M[y][x];
          }
    benchmark::DoNotOptimize(R[0][0]);
    mat_delete(R);
  }
  per_point(state, 1024.0 * 1024.0);
  mat_delete(M);
  mat_delete(F);
}

BENCHMARK(BM_Fir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFir)->Unit(benchmark::kMillisecond);

// ---- Each instruction-set path ----


BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_Dft>)->Name("BM_Dft_portable")->Apply(lengths);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Dft>)->Name("BM_Dft_avx2")->Apply(lengths);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_Dft>)->Name("BM_Dft_avx512")->Apply(lengths);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_FftConv>)->Name("BM_FftConv_portable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_FftConv>)->Name("BM_FftConv_avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_FftConv>)->Name("BM_FftConv_avx512")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_Fir>)->Name("BM_Fir_portable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Fir>)->Name("BM_Fir_avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_Fir>)->Name("BM_Fir_avx512")->Unit(benchmark::kMillisecond);

}  // namespace
