// Fourier transforms, fast convolution and FIR filtering beside FFTW 3 and
// the plain procedures.
//
//   Dft/N          qel_dft (a new vector per call, as callers use it)
//   Idft/N         qel_idft, the same way
//   PlainDft/N     the same transform, one butterfly at a time as the
//                  procedures read (transforms/fft_testing.h): same bits
//   FftwEstimate/N, FftwMeasure/N
//                  fftw_execute of a plan made once (FFTW_ESTIMATE or
//                  FFTW_MEASURE), out of place; planning is not timed
//   Transforms/h/k k transforms of 2^h values in place, in scrambled order
//                  (_fft, and _ifft for every second one): the floor of the
//                  chirp method (k = 2, padded length 2^h) and of the fast
//                  convolutions (k = 3) and the autocorrelation (k = 2)
//   FftConv/m/n, FftCorr/m/n, FftAutocorr/m
//                  cvec_fft_conv, cvec_fft_corr, cvec_fft_autocorr of m by n
//                  values (2^16 by 2^10, 10^6 by 100); PlainFftConv the
//                  same through the plain transforms; DirectConv the sums
//   Fir            mat_filter_fir of 1024 x 1024 by 7 x 7; PlainFir the
//                  loops as written (columns, rows, filter columns, rows)
//   Dft_portable/N, Dft_avx2/N, Dft_avx512/N, FftConv_<path>, Fir_<path>
//                  the same on one instruction-set path of the kernels
// NumPy and SciPy figures for the same work: bench/scipy_fft.py.
//
// Where the one-core time of the powers of two goes (perf record -e
// cpu-clock; the VM has no hardware counters), AMD EPYC, 8 cores, AVX-512
// (avx512f) and AVX2, one core of a machine shared with other builds (load
// 3-7), min of repetitions, AVX2 path / AVX-512 path, FFTW_MEASURE beside:
//            before          now             FFTW_MEASURE
//   1024     2.2 / 1.9 us    1.84 / 1.62     1.16
//   4096     12 / 11 us      9.4 / 8.2       7.1
//   16384    71 / 70 us      55 / 56         40
//   65536    290 / 300 us    272 / 274       227
//   2^18     1.5 / 1.5 ms    1.33-1.6 / 1.5  1.1-1.7 (its plan, measured
//                                          under load, varies)
// What changed: the vectors and twiddle tables the kernels load now start on
// a cache line (a vector's elements are only 16-byte aligned, so half of
// the 256-bit and all the 512-bit loads straddled two lines: 15-20% at 1024
// and 4096); from 8192 to 32768 values one batch holds every column, whose
// passes read the input in place of a copy, and each row after its twiddle
// products is transformed in registers and written to natural order (no
// row pass, no reordering pass); from 65536 on the rows' last pair of
// passes writes natural order (no gather pass).
//   1024    the block kernel (dif_natural) 90%, the copy of the input 7%,
//           allocation of the result 1%.  The passes run at about 2.5 cycles
//           per vector of butterflies (two values with AVX2) whether fused
//           by three, by two or written straight to natural order: every
//           butterfly needs its full complex product (two multiplies, a swap,
//           an add-subtract) besides its add and subtract, six floating-point
//           operations of which four compete for the two add/shuffle pipes
//           (at most 1.5 cycles a vector: 1.1 us for the 2560 vectors of 1024
//           values); the hot loop of three fused passes is 102 instructions
//           for 12 vectors.  FFTW skips trivial twiddles and fuses products
//           into FMAs, which the library's bits forbid.
//   16384   the column passes two thirds, the rows to natural order one
//           third, both at the butterfly rate above.
//   65536   the column step 75% (its passes about three quarters of it, then
//           the twiddle products, whose table is as long as the transform),
//           the rows to natural order 22%; 2^18: 64% and 29%.
// Tried and dropped (slower or no change): reading the input in the first
// pass of a single block instead of copying it (1024: 2.13 -> 2.35 us),
// two runs of butterflies interleaved in a pass, pairs of passes in place
// of triples, the 256-bit block kernels on the AVX-512 path (1024: 1.9 ->
// 2.2 us), vector stores to natural order shifted onto 32-byte boundaries
// of the (16-byte aligned) result.  The AVX-512 path gains little over AVX2
// on this processor: its 512-bit operations run as two 256-bit halves and it
// has no add-subtract (an add, a subtract and a blend per product).  A split
// layout (real and imaginary parts in separate vectors inside a block) would
// drop the swap and the blend from every product with the same operations
// per value; that is the next step, not taken here.  Figures
// quoted in the README were taken with scripts/bench.sh on an AMD EPYC,
// 8 cores, AVX-512 (avx512f) and AVX2, one core, shared with other builds
// (loaded): minimum or median of repetitions.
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

const int kLengths[] = {1 << 10, 1 << 12, 1 << 14, 1 << 16, 1 << 18, 1 << 20, 1000, 4097, 100003};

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

void BM_Idft(benchmark::State& state) {
  int n = int(state.range(0));
  cvec x = random_cvec(n, 1);
  for (auto _ : state) {
    cvec y = qel_idft(x);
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
BENCHMARK(BM_Idft)->Apply(lengths);
#ifdef QEL_HAVE_FFTW3
BENCHMARK(BM_FftwEstimate)->Apply(lengths);
BENCHMARK(BM_FftwMeasure)->Apply(lengths);
#endif
BENCHMARK(BM_PlainDft)->Apply(lengths);

// ---- Convolution ----

const int kConvA = 1 << 16, kConvB = 1 << 10;

// k transforms of 2^h values in place: _fft, then _ifft and _fft in turn.
void BM_Transforms(benchmark::State& state) {
  int h = int(state.range(0)), k = int(state.range(1));
  cvec x = random_cvec(1 << h, 1);
  fft_init();
  for (auto _ : state) {
    for (int t = 0; t < k; t++) {
      if (t % 2) _ifft(x, h);
      else _fft(x, h);
    }
    benchmark::DoNotOptimize(x[0]);
  }
  cvec_delete(x);
}
void transform_counts(benchmark::internal::Benchmark* b) {
  b->Args({11, 2})->Args({14, 2})->Args({18, 2})->Args({17, 2})->Args({17, 3})->Args({21, 2})->Args({21, 3});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Transforms)->Apply(transform_counts);

enum class Spectral { conv, corr, autocorr };

template <Spectral kind>
void BM_Spectral(benchmark::State& state) {
  cvec a = random_cvec(int(state.range(0)), 2), b = random_cvec(int(state.range(1)), 3);
  for (auto _ : state) {
    cvec c = kind == Spectral::conv ? cvec_fft_conv(a, b) : kind == Spectral::corr ? cvec_fft_corr(a, b) : cvec_fft_autocorr(a);
    benchmark::DoNotOptimize(c[0]);
    cvec_delete(c);
  }
  cvec_delete(a);
  cvec_delete(b);
}

void conv_sizes(benchmark::internal::Benchmark* b) {
  b->Args({kConvA, kConvB})->Args({1000000, 100})->Unit(benchmark::kMillisecond);
}

void BM_FftConv(benchmark::State& state) { BM_Spectral<Spectral::conv>(state); }
BENCHMARK(BM_Spectral<Spectral::conv>)->Name("BM_FftConv")->Apply(conv_sizes);
BENCHMARK(BM_Spectral<Spectral::corr>)->Name("BM_FftCorr")->Apply(conv_sizes);
BENCHMARK(BM_Spectral<Spectral::autocorr>)->Name("BM_FftAutocorr")->Apply(conv_sizes);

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
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Transforms>)->Name("BM_Transforms_avx2")->Apply(transform_counts);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_FftConv>)->Name("BM_FftConv_portable")->Apply(conv_sizes);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_FftConv>)->Name("BM_FftConv_avx2")->Apply(conv_sizes);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_FftConv>)->Name("BM_FftConv_avx512")->Apply(conv_sizes);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_Fir>)->Name("BM_Fir_portable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Fir>)->Name("BM_Fir_avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_Fir>)->Name("BM_Fir_avx512")->Unit(benchmark::kMillisecond);

}  // namespace
