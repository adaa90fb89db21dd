// Wavelet transforms: the 2D 9/7 transform over 5 levels on 1024 x 1024 and
// 4096 x 4096 matrices (forward, inverse, round trip), the 1D transform on
// 2^20 samples, a plain rows-then-columns 2D loop as a reference, and matrix
// copies as the memory floor.  The round trip and the 1D transform also run
// on each instruction-set path (_portable, _avx2, _avx512).  "per_px" is the
// time per pixel (or per sample).  PyWavelets figures for the same work:
// bench/pywt_wavelet.py.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/simd_paths.h"
#include "qel.h"
#include "transforms/wavelet_testing.h"

namespace {

using qel::bench::BM_on_path;

constexpr int kLevels = 5;

mat random_matrix(int n) {
  mat m = mat_new(n, n);
  unsigned x = 12345;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      x = x * 1664525u + 1013904223u;
      m[i][j] = double(x >> 8) / double(1 << 24) * 255.0;
    }
  return m;
}

void per_pixel(benchmark::State& state, double pixels) {
  state.counters["per_px"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// An object with its working size fixed, as a caller transforming many
// matrices of one size keeps it.
qel_wavelet2D_t* sized_wavelet(int n) {
  qel_wavelet2D_t* w = qel_wavelet2D_new(qel_wavelet_lifting_97, kLevels);
  w->base.set_size(w, n, n);
  return w;
}

void BM_Dwt2D_Forward(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_matrix(n);
  qel_wavelet2D_t* w = sized_wavelet(n);
  for (auto _ : state) {
    mat c = w->base.transform(w, m);
    benchmark::DoNotOptimize(c[0][0]);
    mat_delete(c);
  }
  per_pixel(state, double(n) * n);
  w->base.base.destructor(w);
  mat_delete(m);
}

void BM_Dwt2D_Inverse(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_matrix(n);
  qel_wavelet2D_t* w = sized_wavelet(n);
  mat c = w->base.transform(w, m);
  for (auto _ : state) {
    mat r = w->base.itransform(w, c);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(r);
  }
  per_pixel(state, double(n) * n);
  w->base.base.destructor(w);
  mat_delete(c);
  mat_delete(m);
}

void BM_Dwt2D_RoundTrip(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_matrix(n);
  qel_wavelet2D_t* w = sized_wavelet(n);
  for (auto _ : state) {
    mat c = w->base.transform(w, m);
    mat r = w->base.itransform(w, c);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(c);
    mat_delete(r);
  }
  per_pixel(state, double(n) * n);
  w->base.base.destructor(w);
  mat_delete(m);
}

// qel_dwt2D / qel_idwt2D: a new object per call, working in rows of its own.
// Compare with BM_Dwt2D_RoundTrip in the same run.  Medians on an 8-core AMD
// EPYC shared with other builds (5 repetitions, 1024 x 1024, several runs):
// 54-93 ns per pixel against 3.9-6.0 for the reused object while the
// one-call form allocated a whole buffer per call (its pages faulting afresh
// on every call), 4.4-4.9 against 4.4-5.6 since.  At 4096 x 4096 both forms
// spend most of their time faulting in fresh pages for the result rows.
void BM_Dwt2D_RoundTripOneCall(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_matrix(n);
  for (auto _ : state) {
    mat c = qel_dwt2D(m, qel_wavelet_lifting_97, kLevels);
    mat r = qel_idwt2D(c, qel_wavelet_lifting_97, kLevels);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(c);
    mat_delete(r);
  }
  per_pixel(state, double(n) * n);
  mat_delete(m);
}

// The plain loop: each level lifts every row, then every column in place
// with a stride, one step after the other, in a scratch copy of the block.
void plain_level(std::vector<double>& a, int stride, int e_rows, int e_cols, const qel_wavelet_lifting_t* r) {
  std::vector<double> line, out;
  auto lift = [&](double* x0, int e, ptrdiff_t step) {
    line.resize(e);
    out.resize(e);
    for (int i = 0; i < e; i++) line[i] = x0[i * step];
    qel::testing::plain::lifting_level(line.data(), e, r, out.data());
    for (int i = 0; i < e; i++) x0[i * step] = out[i];
  };
  for (int i = 0; i < e_rows; i++) lift(&a[size_t(i) * stride], e_cols, 1);
  for (int j = 0; j < e_cols; j++) lift(&a[j], e_rows, stride);
}

void BM_Dwt2D_PlainForward(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_matrix(n);
  std::vector<double> a(size_t(n) * n);
  for (auto _ : state) {
    for (int i = 0; i < n; i++) std::copy_n(m[i], n, &a[size_t(i) * n]);
    for (int s = 0, e = n; s < kLevels; s++, e = (e + 1) / 2) plain_level(a, n, e, e, qel_wavelet_lifting_97);
    benchmark::DoNotOptimize(a[0]);
  }
  per_pixel(state, double(n) * n);
  mat_delete(m);
}

void BM_MatCopy(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_matrix(n);
  for (auto _ : state) {
    mat c = mat_clone(m);
    benchmark::DoNotOptimize(c[0][0]);
    mat_delete(c);
  }
  per_pixel(state, double(n) * n);
  mat_delete(m);
}

// The memory floor of a round trip, which reads a matrix and writes two new
// ones (the coefficients, then the rebuilt matrix): two copies, the second
// made from the first.
void BM_MatCopyTwice(benchmark::State& state) {
  int n = int(state.range(0));
  mat m = random_matrix(n);
  for (auto _ : state) {
    mat c = mat_clone(m);
    mat r = mat_clone(c);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(c);
    mat_delete(r);
  }
  per_pixel(state, double(n) * n);
  mat_delete(m);
}

void BM_Dwt1D(benchmark::State& state) {
  int n = 1 << 20;
  bool inverse = state.range(0) != 0;
  vec v = vec_new(n);
  for (int i = 0; i < n; i++) v[i] = std::sin(0.001 * i) * 100;
  qel_wavelet_t* w = qel_wavelet_new(qel_wavelet_lifting_97, kLevels);
  w->base.set_size(w, n);
  vec c = w->base.transform(w, v);
  for (auto _ : state) {
    vec r = inverse ? w->base.itransform(w, c) : w->base.transform(w, v);
    benchmark::DoNotOptimize(r[0]);
    vec_delete(r);
  }
  per_pixel(state, n);
  w->base.base.destructor(w);
  vec_delete(c);
  vec_delete(v);
}


}  // namespace

BENCHMARK(BM_Dwt2D_Forward)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwt2D_Inverse)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwt2D_RoundTrip)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwt2D_RoundTripOneCall)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwt2D_PlainForward)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatCopy)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatCopyTwice)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwt1D)->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_Dwt2D_RoundTrip>)->Name("BM_Dwt2D_RoundTrip_portable")->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Dwt2D_RoundTrip>)->Name("BM_Dwt2D_RoundTrip_avx2")->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_Dwt2D_RoundTrip>)->Name("BM_Dwt2D_RoundTrip_avx512")->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_Dwt1D>)->Name("BM_Dwt1D_portable")->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Dwt1D>)->Name("BM_Dwt1D_avx2")->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_Dwt1D>)->Name("BM_Dwt1D_avx512")->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
