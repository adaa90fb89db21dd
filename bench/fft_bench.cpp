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
// 2-6), min of repetitions, alternating the builds before and after:
//            AVX2 path       AVX-512 path          FFTW_MEASURE  Idft (AVX-512)
//            (unchanged)     before -> now                       before -> now
//   1024     1.83 us         1.61 -> 1.13          1.17-1.20     1.75 -> 1.28
//   4096     9.1-9.4         8.0 -> 6.4            7.2-7.6       9.9-13 -> 6.9
//   16384    54-57           58 -> 46-49           40-43         76-85 -> 61-65
//   65536    272             282 -> 210            221           331 -> 284
//   2^18     1.39 ms         1.44 -> 1.09          1.17-1.19     1.69 -> 1.41
// (16384 before -> now: the four-column batches in split form, below; the
// machine loaded 1-6, alternating the builds; Transforms/14/2 went
// 139 -> 112 us and Dft/4097, whose chirp transforms are 2^14 values,
// 178 -> 115 us, FFTW_MEASURE 68-78 us.)
//
// What changed on the AVX-512 path: the split form.  In the interleaved
// layout (re, im, re, im) each butterfly's complex product costs two
// multiplies, a swap of the parts and, on 512-bit vectors (no add-subtract),
// an addition, a subtraction and a blend: four of its six floating-point
// operations compete for the two add/shuffle pipes, and the passes ran at
// about 2.5 cycles per vector of butterflies.  The blocks of one transform
// (up to 4096 values) and the column batches of eight columns (65536 and
// more, and 32768) now hold the real parts of eight values in one vector and
// their imaginary parts in another (runs of eight, in the bytes the run
// occupies interleaved), so a product is two multiplies and one subtraction
// or addition per part, with no shuffle; the twiddles have split tables.
// The first passes turn the runs from interleaved to split as they read
// them, the last passes back as they write them; inside a run (spans 8, 4,
// 2) a block takes eight runs whose places in natural order are consecutive
// and transposes them, so its last passes write natural order with whole
// vector stores.  Same operations per value, same bits.  Blocks of up to
// 1024 values read the input in their first passes (no copy).  The 1/N of
// the inverse at 8192 .. 32768 values is made by the last column pass.
//   16384 (four columns): the column passes in split form on 512-bit
//           vectors, two rows of four values to a run (the twiddles of the
//           two rows in the two halves of the vector; the span-2 pass
//           between them made in registers by the leaf's last passes,
//           lanes swapped by halves): 58 -> 46-49 us, 1.13-1.17 times
//           FFTW_MEASURE.  Tried before: four columns in split form on
//           256-bit vectors (63 us either way; without AVX-512VL only 16 of
//           those registers, the fused passes spill).  Tried and dropped:
//           the rows to natural order in split form too, eight rows at a
//           time through an 8 x 8 transpose of the rows and of their
//           twiddles (46.5 -> 50.6 us); making the span-2 pass a pass of
//           its own over each cached leaf instead of in registers was the
//           same within noise.  The decomposition itself (4096 x 4) is
//           fixed: another split (2048 x 8) would take other twiddles and
//           change the bits.
//   65536   the column step 75% before (its passes about three quarters of
//           it), the rows to natural order 22%; the rows (16 values) still
//           use the interleaved kernels.
// AVX2 keeps the interleaved kernels (it has add-subtract: the split form
// would only drop the swap, and its 16 registers do not hold the eight
// values of a fused triple in split form).
// Tried and dropped (slower or no change): reading the input in the first
// pass of a 4096-value block instead of copying it (6.3 -> 7.7 us: its loads
// compete with the stores 32 KB apart), two runs of butterflies interleaved
// in a pass, pairs of passes in place of triples, the 256-bit block kernels
// on the AVX-512 path (1024: 1.9 -> 2.2 us), vector stores to natural order
// shifted onto 32-byte boundaries of the (16-byte aligned) result.  FFTW
// skips trivial twiddles and fuses products into FMAs, which the library's
// bits forbid.  Figures quoted in the README were taken with
// scripts/bench.sh on an AMD EPYC, 8 cores, AVX-512 (avx512f) and AVX2, one
// core, shared with other builds (loaded): minimum or median of
// repetitions.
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

// qel_dft or qel_idft of n values, a new vector per call.
template <cvec (*Transform)(const cplx*)>
void BM_Transform(benchmark::State& state) {
  int n = int(state.range(0));
  cvec x = random_cvec(n, 1);
  for (auto _ : state) {
    cvec y = Transform(x);
    benchmark::DoNotOptimize(y[0]);
    cvec_delete(y);
  }
  per_point(state, n);
  cvec_delete(x);
}
void BM_Dft(benchmark::State& state) { BM_Transform<qel_dft>(state); }
void BM_Idft(benchmark::State& state) { BM_Transform<qel_idft>(state); }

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
