// The operations shared among threads, at 1, 2, 4 and every core (the
// second argument), side by side with OpenBLAS's dgemm and FFTW's threaded
// transforms on the same number of threads when they are present.  Times are wall-clock (real time); the library
// gives the same bits at every count, OpenBLAS does not promise it.
//
//   build/bench/threads_bench --benchmark_filter=mat_mul
//   QEL_SIMD=avx2 build/bench/threads_bench
//
// The small sizes of the *_threshold entries are where a team starts to pay
// for itself: they set the one-thread limits of the library.
//
// A quiet run (AMD EPYC, 8 cores, AVX-512 and AVX2; load average 1.5-2.7,
// heap kept, medians of 3-5), at 1 / 2 / 4 / 8 threads:
//   mat_mul 2048              204 / 109 / 61.5 / 33.4 ms   (6.1x)
//   cblas_dgemm 2048          350 / 179 / 102 / 53.2 ms
//   mat_filter_fir 4096, 7x7  36.7 / 18.7 / 10.3 / 5.91 ms (6.2x)
//   qel_dft 2^20              9.17 / 6.08 / 4.56 / 2.54 ms (3.6x)
//   FFTW with threads 2^20    10.2 / 6.70 / 4.02 / 2.23 ms
//   qel_dft 1000003           37.8 / 21.5 / 12.9 / 7.40 ms (5.1x)
//   FFTW with threads 1000003 42.5 / 36.9 / 24.5 / 24.6 ms
//   9/7 round trip 4096^2     54.9 / 34.6 / 19.0 / 13.3 ms (4.1x)
//   two copies 4096^2         13.8 / 8.48 / 5.27 / 3.91 ms
//
// Heap.  This program keeps its heap: before any benchmark runs it raises
// glibc's trim and mmap thresholds (mallopt), so that a freed result's pages
// stay in the process and the next call's new result reuses them.  The peers
// write into buffers that exist already; with glibc's defaults every call
// that returns a large new container would instead fault its pages in
// afresh, and on a virtual machine that charges ~10 us per first touch of a
// page (AMD EPYC, 8 cores, AVX-512 and AVX2) that, not the arithmetic,
// decides the figure and hides the thread scaling: mat_filter_fir at
// 4096 x 4096 by 7 x 7 took 422 / 146 ms at 1 / 8 threads with the default
// heap and 63 / 11 ms with the heap kept, on a quiet machine.  The
// *_default_heap entries, one per family of operations returning a new
// result, run with glibc's initial thresholds (128 KiB) so that this cost
// stays in view; a user's program gets the kept heap with
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295
// or the same mallopt calls.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "containers/mat_ops.h"
#include "containers/threads.h"
#include "containers/threads_impl.h"
#include "transforms/fft.h"
#include "transforms/fft_impl.h"
#include "transforms/filter.h"
#include "transforms/separable2D.h"
#include "transforms/wavelet.h"
#include "transforms/wavelet2D.h"
#include "bench/products.h"

#ifdef QEL_HAVE_FFTW3_THREADS
#include <fftw3.h>
#endif

namespace {

#if defined(__GLIBC__)
// The largest mmap threshold glibc accepts on 64-bit systems: blocks up to
// it come from the heap, and the heap is trimmed only above 1 GiB free.
constexpr int kKeptMmap = 32 << 20;
constexpr int kKeptTrim = 1 << 30;
constexpr int kGlibcInitial = 128 * 1024;  // glibc's first trim and mmap thresholds

void keep_heap(bool keep) {
  mallopt(M_MMAP_THRESHOLD, keep ? kKeptMmap : kGlibcInitial);
  mallopt(M_TRIM_THRESHOLD, keep ? kKeptTrim : kGlibcInitial);
}

// Set before any benchmark runs (see the top of this file).
const bool kHeapKept = (keep_heap(true), true);
#endif

// Runs a benchmark with glibc's initial heap thresholds, then keeps the heap
// again.  glibc adjusts its thresholds to the blocks a program frees only
// until a program sets them, so this is the start of a default run, not the
// state glibc would have reached after many calls.
template <void (*Benchmark)(benchmark::State&)>
void with_default_heap(benchmark::State& state) {
#if defined(__GLIBC__)
  keep_heap(false);
  Benchmark(state);
  keep_heap(true);
#else
  state.SkipWithError("glibc only");
#endif
}

using qel::bench::set_flops;
using qel::testing::random_cvec;
using qel::testing::random_mat;

// Sets the library's thread count for one benchmark and restores 1 after.
class Threads {
 public:
  explicit Threads(benchmark::State& state) { qel_set_threads(int(state.range(1))); }
  ~Threads() { qel_set_threads(1); }
};

// Sizes by 1, 2, 4 and every core.
void by_threads(benchmark::internal::Benchmark* b, std::vector<int64_t> sizes) {
  std::vector<int64_t> counts = {1, 2, 4};
  int cores = qel::threads::available_cores();
  if (cores > 4) counts.push_back(cores);
  b->ArgsProduct({sizes, counts})->ArgNames({"n", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_mat_mul(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  mat a = random_mat(n, n, 1), b = random_mat(n, n, 2), out = mat_new(n, n);
  // Untimed first call: the output's pages are touched (OpenBLAS's output is
  // a zeroed vector), the team's threads and packing areas made.
  mat_mul(out, a, b);
  for (auto _ : state) {
    mat_mul(out, a, b);
    benchmark::DoNotOptimize(out[0][0]);
    benchmark::ClobberMemory();
  }
  set_flops(state, 2.0 * n * n * n);
  mat_delete(a), mat_delete(b), mat_delete(out);
}

void BM_imat_mul(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  std::mt19937 gen(4);
  imat a = imat_new(n, n), b = imat_new(n, n), out = imat_new(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i][j] = int(gen()), b[i][j] = int(gen());
  imat_mul(out, a, b);  // untimed, as for mat_mul
  for (auto _ : state) {
    imat_mul(out, a, b);
    benchmark::DoNotOptimize(out[0][0]);
    benchmark::ClobberMemory();
  }
  set_flops(state, 2.0 * n * n * n);
  imat_delete(a), imat_delete(b), imat_delete(out);
}

// Covariance of n rows of 4n samples: one n x n x 4n product.
void BM_mat_cov(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  mat m = random_mat(n, 4 * n, 5);
  for (auto _ : state) {
    mat c = mat_cov(m);
    benchmark::DoNotOptimize(c[0][0]);
    mat_delete(c);
  }
  set_flops(state, 2.0 * n * n * 4.0 * n);
  mat_delete(m);
}

// An n x n image through a 7 x 7 filter.  On an AMD EPYC, 8 cores, AVX-512,
// heap kept, in a quiet spell of a shared machine (under a quarter of a core
// busy besides, load average 2-3; the minimum of 10 runs of 5 repetitions):
// 4096 x 4096 36.2 ms on one thread, 5.78 ms on eight (6.3x; 6.9x within
// single runs); 1024 x 1024 2.30 and 0.47 ms.  Measured the same way before two
// output rows shared their loads and members took blocks of rows: 63.9 and
// 12.5 ms at 4096 x 4096.
void BM_mat_filter_fir(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  mat image = random_mat(n, n, 6), filter = random_mat(7, 7, 7);
  mat_delete(mat_filter_fir(image, filter, 3, 3));  // the result's pages, once
  for (auto _ : state) {
    mat r = mat_filter_fir(image, filter, 3, 3);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(r);
  }
  set_flops(state, 2.0 * 49 * double(n) * n);
  mat_delete(image), mat_delete(filter);
}

// The separable 2D transform of an n x n image, 9/7 wavelet of 3 levels
// inside, forward and back.
void BM_separable2D(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  mat image = random_mat(n, n, 8);
  qel_wavelet_t* inner = qel_wavelet_new(qel_wavelet_lifting_97, 3);
  qel_separable2D_t* s = qel_separable2D_t_instanciate(malloc(sizeof(qel_separable2D_t)), 0, &inner->base);
  mat_delete(s->base.itransform(s, image));  // the results' pages, once
  for (auto _ : state) {
    mat c = s->base.transform(s, image), back = s->base.itransform(s, c);
    benchmark::DoNotOptimize(back[0][0]);
    mat_delete(c), mat_delete(back);
  }
  state.counters["pixels"] = benchmark::Counter(double(n) * n * double(state.iterations()), benchmark::Counter::kIsRate);
  s->base.base.destructor(s);
  inner->base.base.destructor(inner);
  mat_delete(image);
}

// qel_dft of n values (a power of two: qel_fft; otherwise the chirp method).
void BM_qel_dft(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  cvec x = random_cvec(n, 9);
  for (auto _ : state) {
    cvec y = qel_dft(x);
    benchmark::DoNotOptimize(y[0]);
    cvec_delete(y);
  }
  cvec_delete(x);
}

// qel_dft of n values computing its tables each time (the twiddles of the
// decomposition and the chirp plan, shared by the team): the cost of a
// first call of a length, or of every call beyond the kept sizes.
void BM_qel_dft_fresh_tables(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  cvec x = random_cvec(n, 9);
  for (auto _ : state) {
    qel::fft::forget_kept_tables();
    cvec y = qel_dft(x);
    benchmark::DoNotOptimize(y[0]);
    cvec_delete(y);
  }
  cvec_delete(x);
}

// cvec_fft_conv of two operands of n values each.
void BM_cvec_fft_conv(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  cvec a = random_cvec(n, 10), b = random_cvec(n, 11);
  for (auto _ : state) {
    cvec c = cvec_fft_conv(a, b);
    benchmark::DoNotOptimize(c[0]);
    cvec_delete(c);
  }
  cvec_delete(a), cvec_delete(b);
}

// The 2D 9/7 wavelet over five levels, there and back, through an object
// with its working size fixed (as a caller transforming many images of one
// size keeps it).  Memory bound: compare it with wavelet2D_two_copies on the
// same thread count, and with PyWavelets (single-threaded,
// bench/pywt_wavelet.py).  Each call returns a new matrix: run with the heap
// kept (GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295)
// to time the transform rather than the first touch of fresh pages.
//
// Figures (AMD EPYC, 8 cores, AVX-512 (avx512f) and AVX2, a virtual machine
// shared with other helpers' builds and benchmarks; the minimum of 3
// repetitions, heap kept, AVX-512 path), 1 / 2 / 4 / 8 threads, at a load
// average of 2-3.5: 4096 x 4096 round trip 57.9 / 30.3 / 18.7 / 11.2 ms
// (5.2x on 8 threads; 11.2-11.9 ms over three runs) beside two copies of
// 19.6 / 8.5 / 5.6 / 4.0 ms; 1024 x 1024 3.14 / 2.12 / 1.67 / 1.13 ms beside
// 0.58 / 0.33 / 0.27 / 0.18 ms.  With glibc's default heap the two new
// matrices of each round trip fault in every page: 4096 x 4096 1218 / 773 /
// 490 / 393 ms, 1024 x 1024 4.82 / 3.33 / 2.07 / 1.39 ms.  At higher loads
// (5-27) libgomp's default waiting made eight threads slower than one (its
// members spin while other processes hold the cores: 49-245 ms for the
// 4096 x 4096 round trip, 24 ms for the copies at either size), where
// OMP_WAIT_POLICY=passive kept 17.7-20.1 ms.  PyWavelets 1.1.1 (bior4.4,
// periodization, one thread) on the same machine: 109 ns per pixel at
// 1024 x 1024 (114 ms), 106 at 4096 x 4096 (1.77 s).
void BM_wavelet2D_round_trip(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0));
  mat image = random_mat(n, n, 12);
  qel_wavelet2D_t* w = qel_wavelet2D_new(qel_wavelet_lifting_97, 5);
  w->base.set_size(w, n, n);
  // One untimed round trip first: its results' pages are faulted in once
  // rather than in the first timed iteration (0.7-0.9 s at 4096 x 4096 here).
  auto round_trip = [&] {
    mat c = w->base.transform(w, image), back = w->base.itransform(w, c);
    benchmark::DoNotOptimize(back[0][0]);
    mat_delete(c), mat_delete(back);
  };
  round_trip();
  for (auto _ : state) round_trip();
  state.counters["pixels"] = benchmark::Counter(double(n) * n * double(state.iterations()), benchmark::Counter::kIsRate);
  w->base.base.destructor(w);
  mat_delete(image);
}

// The floor of the round trip: the image copied into an existing matrix and
// that one into another (memcpy, rows shared among the benchmark's threads),
// reading and writing the image twice.
void BM_wavelet2D_two_copies(benchmark::State& state) {
  Threads threads(state);
  int n = int(state.range(0)), count = int(state.range(1));
  mat image = random_mat(n, n, 12), c = mat_new(n, n), back = mat_new(n, n);
  auto copy = [&](mat to, const mat from) {
    qel::threads::parallel_for(count, count, [&](int t) {
      for (int i = n * t / count; i < n * (t + 1) / count; i++) std::memcpy(to[i], from[i], sizeof(double) * size_t(n));
    });
  };
  for (auto _ : state) {
    copy(c, image);
    copy(back, c);
    benchmark::DoNotOptimize(back[0][0]);
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(double(n) * n * double(state.iterations()), benchmark::Counter::kIsRate);
  mat_delete(image), mat_delete(c), mat_delete(back);
}

#ifdef QEL_HAVE_FFTW3_THREADS
// FFTW on the benchmark's thread count, a plan made once by FFTW_MEASURE
// (outside the timing), out of place like qel_dft.
void BM_fftw_threads(benchmark::State& state) {
  static bool ready = fftw_init_threads() != 0;
  if (!ready) {
    state.SkipWithError("fftw_init_threads failed");
    return;
  }
  int n = int(state.range(0));
  fftw_plan_with_nthreads(int(state.range(1)));
  fftw_complex* in = fftw_alloc_complex(size_t(n));
  fftw_complex* out = fftw_alloc_complex(size_t(n));
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < n; i++) in[i][0] = u(gen), in[i][1] = u(gen);
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[0][0]);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  fftw_plan_with_nthreads(1);
}
#endif

#ifdef QEL_HAVE_OPENBLAS
// OpenBLAS on contiguous row-major copies, on the benchmark's thread count.
void BM_cblas_dgemm(benchmark::State& state) {
  qel::bench::cblas_square_product(state, int(state.range(0)), int(state.range(1)));
}
#endif

}  // namespace

// mat_mul beside cblas_dgemm at n = 2048, on an AMD EPYC, 8 cores, AVX-512
// (avx512f) and AVX2, shared with other jobs that kept 2 to 8 of its cores
// busy (best of six runs, heap kept with GLIBC_TUNABLES=glibc.malloc.
// trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295; mat_mul
// itself writes into the caller's matrix and packs into a kept per-thread
// area, so with the default heap it measured the same on one thread):
//   threads        1       2       4       8
//   mat_mul      229 ms  123 ms  68.6 ms 53.6 ms
//   cblas_dgemm  371 ms  186 ms  102 ms  106 ms
// Eight threads there shared their cores with the other jobs, which costs
// both libraries most.  In runs when the other jobs kept about one core busy
// (best of 19, same heap): mat_mul 227 ms on one thread and 43.5 ms on 8
// (44-50 ms typically), cblas_dgemm 370 ms and 95.5 ms.  On a quiet machine
// the eight-thread columns are the ones to compare.
BENCHMARK(BM_mat_mul)->Name("mat_mul")->Apply([](auto* b) { by_threads(b, {512, 1024, 2048}); });
#ifdef QEL_HAVE_OPENBLAS
BENCHMARK(BM_cblas_dgemm)->Name("cblas_dgemm")->Apply([](auto* b) { by_threads(b, {512, 1024, 2048}); });
#endif
BENCHMARK(BM_qel_dft)->Name("qel_dft")->Apply([](auto* b) { by_threads(b, {1 << 16, 1 << 20, 1000003}); });
BENCHMARK(BM_qel_dft_fresh_tables)->Name("qel_dft_fresh_tables")->Apply([](auto* b) {
  by_threads(b, {100003, 1000003});
});
#ifdef QEL_HAVE_FFTW3_THREADS
BENCHMARK(BM_fftw_threads)->Name("fftw_threads")->Apply([](auto* b) { by_threads(b, {1 << 16, 1 << 20, 1000003}); });
#endif
BENCHMARK(BM_cvec_fft_conv)->Name("cvec_fft_conv")->Apply([](auto* b) { by_threads(b, {1 << 19}); });
BENCHMARK(BM_imat_mul)->Name("imat_mul")->Apply([](auto* b) { by_threads(b, {1024}); });
BENCHMARK(BM_mat_cov)->Name("mat_cov")->Apply([](auto* b) { by_threads(b, {512}); });
BENCHMARK(BM_mat_filter_fir)->Name("mat_filter_fir")->Apply([](auto* b) { by_threads(b, {1024, 4096}); });
BENCHMARK(BM_separable2D)->Name("separable2D_97_round_trip")->Apply([](auto* b) { by_threads(b, {1024, 4096}); });
BENCHMARK(BM_wavelet2D_round_trip)->Name("wavelet2D_97_round_trip")->Apply([](auto* b) { by_threads(b, {1024, 4096}); });
BENCHMARK(BM_wavelet2D_two_copies)->Name("wavelet2D_two_copies")->Apply([](auto* b) { by_threads(b, {1024, 4096}); });

// Where a team starts to pay: small inputs at one thread and at every core.
BENCHMARK(BM_mat_mul)->Name("mat_mul_threshold")->Apply([](auto* b) {
  b->ArgsProduct({{32, 48, 64, 96, 112, 128, 160, 192}, {1, 2, 4, qel::threads::available_cores()}})
      ->ArgNames({"n", "threads"})
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_mat_filter_fir)->Name("mat_filter_fir_threshold")->Apply([](auto* b) {
  b->ArgsProduct({{64, 96, 128, 144, 160, 181, 256}, {1, 2, 4, qel::threads::available_cores()}})
      ->ArgNames({"n", "threads"})
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
});
// The cost of new pages: one entry per family of operations returning a new
// result, with glibc's initial heap thresholds (see the top of this file).
void default_heap(benchmark::internal::Benchmark* b, int64_t n, benchmark::TimeUnit unit) {
  b->Args({n, 1})->Args({n, qel::threads::available_cores()})->ArgNames({"n", "threads"})->UseRealTime()->Unit(unit);
}
BENCHMARK(with_default_heap<BM_mat_filter_fir>)->Name("mat_filter_fir_default_heap")->Apply([](auto* b) {
  default_heap(b, 4096, benchmark::kMillisecond);
});
BENCHMARK(with_default_heap<BM_separable2D>)->Name("separable2D_97_round_trip_default_heap")->Apply([](auto* b) {
  default_heap(b, 4096, benchmark::kMillisecond);
});
BENCHMARK(with_default_heap<BM_mat_cov>)->Name("mat_cov_default_heap")->Apply([](auto* b) {
  default_heap(b, 512, benchmark::kMillisecond);
});
BENCHMARK(with_default_heap<BM_qel_dft>)->Name("qel_dft_default_heap")->Apply([](auto* b) {
  default_heap(b, 1 << 20, benchmark::kMillisecond);
});

BENCHMARK(BM_separable2D)->Name("separable2D_threshold")->Apply([](auto* b) {
  b->ArgsProduct({{256, 512, 724, 1024}, {1, 2, 4, qel::threads::available_cores()}})
      ->ArgNames({"n", "threads"})
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_qel_dft_fresh_tables)->Name("qel_dft_fresh_tables_threshold")->Apply([](auto* b) {
  b->ArgsProduct({{4097, 8193, 16385}, {1, 2, 4, qel::threads::available_cores()}})
      ->ArgNames({"n", "threads"})
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_qel_dft)->Name("qel_dft_threshold")->Apply([](auto* b) {
  b->ArgsProduct({{1 << 14, 1 << 15, 1 << 16, 1 << 17, 1 << 18}, {1, 2, 4, qel::threads::available_cores()}})
      ->ArgNames({"n", "threads"})
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_wavelet2D_round_trip)->Name("wavelet2D_97_threshold")->Apply([](auto* b) {
  b->ArgsProduct({{128, 256, 362, 512, 724}, {1, 2, 4, qel::threads::available_cores()}})
      ->ArgNames({"n", "threads"})
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
});
