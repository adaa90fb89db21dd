// Wavelet transforms: the 2D 9/7 transform over 5 levels (forward, inverse,
// round trip) at 512^2, 1024^2, 2048^2, 4096^2 and an odd 1021 x 1531, through
// an object with its working size fixed, the one-call functions and an object
// created without a working size (as the README shows); the round trip on each
// instruction-set path (_portable at 1024^2 and 4096^2, _avx2 and _avx512 at
// every size) and each direction on the AVX2 path; the 1D transform on 2^20
// samples; a plain rows-then-columns 2D loop as a reference; and two in-place
// copies of the image (memcpy into existing matrices, the floor of reading and
// writing it twice).  "per_px" is the time per pixel (or per sample).
// PyWavelets figures for the same work: bench/pywt_wavelet.py.
//
// Heap.  Each call returns a new matrix. glibc gives the freed rows of a large
// matrix back to the system as soon as they reach the top of the heap, and the
// next call then faults every page of its result in again: on an AMD EPYC
// virtual machine (8 cores, AVX-512 and AVX2), shared and loaded, that cost
// 20-25 ns per pixel per new matrix at 1024 x 1024 and above, ten times the
// transform itself.  This program therefore keeps its heap (M_TRIM_THRESHOLD
// raised before any benchmark runs), so that the figures are those of the
// transforms; BM_Dwt2D_RoundTripReturningHeap measures a round trip with
// glibc's default trimming.
//
// Figures (AMD EPYC, 8 cores, AVX-512 (avx512f) and AVX2, a virtual machine
// shared with other busy builds and benchmarks, load 6-17: the minimum over 6
// runs of 3 repetitions, heap kept, ns per pixel, 9/7 over 5 levels, one
// thread; before the change to the row kernels described below): round
// trip through a sized object 2.7 on the AVX-512 path and 3.9
// on AVX2 at 1024 x 1024, 3.2 and 4.0 at 4096 x 4096 (2.8 / 3.9 and 3.2 / 4.2
// in the same runs before the row kernels were skewed, see
// transforms/lifting.cpp; within the noise of this machine, 2-4% in runs
// alternating the two builds); forward 1.3, inverse 1.2 at 1024 x 1024; two
// in-place copies 0.45 at 1024 x 1024 and 0.8 at 4096 x 4096.  PyWavelets
// 1.1.1 (bior4.4, periodization) took 124 ns per pixel for the 1024 x 1024
// round trip in the same hour.  With the default heap a round trip took 28
// (1024 x 1024) and 58 (4096 x 4096) ns per pixel: page faults.
//
// Where the time goes (perf record -e cpu-clock, the round trip of a sized
// object, heap kept, same machine): at 1024 x 1024 the row kernels (ForwardRow,
// InverseRow) about 38%, the column steps about 30%, copying the final rows out
// of the ring about 12%, the allocator 2%; at 4096 x 4096 the same kernels,
// with a larger share waiting for memory (the source rows the row kernels read,
// the first write of the result rows).  Writing the result rows with
// non-temporal stores, prefetching them for writing in one burst, prefetching
// less of the next source row, and column steps over several rows per strip
// (for reuse in the first-level cache) all measured within the noise or slower,
// and are not used.  After the change below the row kernels take about 31% of
// the 1024 x 1024 round trip on the AVX-512 path and 40% on AVX2, copying rows
// out of the ring 12-14% (before the forward column step wrote its final rows
// straight into their blocks); the inverse level's burst of prefetches for its
// next low and high source rows (merge_level) holds the processor for about 7%,
// as the row kernels' burst did (asking for them a strip at a time was slower:
// docs/ARCHITECTURE.md).
//
// The row kernels inside the transform.  Timed per call inside the 1024 x 1024
// round trip (AVX-512 path), the kernels of level 0 took twice the time per
// value of the same kernels on rows in the cache (BM_RowForward / BM_RowInverse
// with src 0 and dst 0, about 0.2 ns per value), those of the deeper levels 1.4
// to 5 times that (rows of 512 down to 64 values, where the start and the end
// of a row are a growing share; together under 3% of the round trip).  The
// ring's layout costs nothing (dst 1 and src 1 measure as the cached rows), nor
// does a source row 16 bytes off a cache line (src 0).  Level 0 waited for
// memory: the next source row was asked for in one burst of prefetches before
// the row, which queued behind each other and held the processor (5% of the
// round trip in that loop alone), and the result rows of the inverse were not
// asked for at all.  The kernels now ask for the next row a cache line per
// iteration (for writing, going back); this took the level-0 kernels to about
// 1.5 times the cached figure and, in runs alternating the two builds on the
// same shared AMD EPYC (8 cores; min of 4 runs of 3 repetitions, load 2.5-4),
// the round trip from 2.40 to 2.14 ns per pixel on the AVX-512 path and from
// 3.25 to 2.93 on AVX2 at 1024 x 1024, 2.88 to 2.72 and 3.63 to 3.35 at 4096 x
// 4096, against two in-place copies at 0.41 and 0.78: 5.2x, 7.1x, 3.5x and 4.3x
// the copy floor (at load 4-7: 3.01 to 2.62, 3.79 to 3.23, 3.46 to 3.08 and
// 4.21 to 3.87, copies 0.47 and 1.0).  On cached rows the kernels run at the
// rate of their arithmetic (about 20 vector operations, six of them shuffles,
// per 16 values); the AVX2 kernels, with half the lanes and two shuffles for
// each lane shift, take 0.44 ns per value.  Unrolling the kernels' loop by
// three (to drop the register moves of the block history) and building the AVX2
// lane shifts from a blend and a one-vector rotation measured the same or
// slower.
//
// The AVX2 row kernels in stripes (lines of 64 low samples and more; see
// "The 2D wavelet schedule" in docs/ARCHITECTURE.md): each lane lifts its own
// quarter of the line, so that no lifting step shuffles; 8 shuffles per 8
// values (unpacks within 128-bit halves, inserts and extracts of a half) in
// place of 12 (6 of them permutes across the halves).  In runs alternating
// the two builds (AMD EPYC, 8 cores, AVX-512 and AVX2, shared, load 2.2-3.7,
// minimum over 4 runs of 3 repetitions, ns per value or pixel): BM_RowForward
// _avx2 (src 1, dst 1) 0.425 to 0.356 at w = 1024, 0.389 to 0.325 at 4096;
// BM_RowInverse_avx2 0.445 to 0.365 and 0.416 to 0.336; the round trip of a
// sized object on the AVX2 path 2.87 to 2.63 at 1024 x 1024 and 3.46 to 3.19
// at 4096 x 4096, against two in-place copies at 0.40 and 0.71 (7.2x to
// 6.6x and 4.9x to 4.5x the copy floor); on the AVX-512 path (unchanged)
// 2.07-2.11 and 2.68-2.96 in the same runs.  With the final form below, in
// 8 more runs at load 2-7: kernels 0.433 to 0.360 and 0.394 to 0.329
// (forward), 0.445 to 0.352 and 0.419 to 0.333 (inverse); round trip on the
// AVX2 path 3.10 to 2.73 at 1024 x 1024, and 3.33 against 3.44 at 4096 x
// 4096, where the spread between runs of one build (up to 15%, on the
// unchanged AVX-512 path too) hides the change; copies 0.44-0.46 and
// 0.77-0.83.  Unrolling the striped loop by
// six (so that the three-block history needs no register moves) and asking
// for the next row without a bound in the inner iterations gave 5-10% of
// the striped kernels' time.  Short rows: at w = 128 (the shortest striped
// row) 0.65 ns per value against 0.67 for the same build with rows of 128
// left to the kernels before, at w = 256 about 0.48 against 0.52 (separate
// runs).  Skewed as the kernels before them, the striped kernels kept about
// 14 blocks live across iterations plus the coefficients, more than the 16
// AVX2 registers, and spilled a few to the stack; with each pair's update
// in the same iteration as its predict (10 blocks live) they measured the
// same or up to 5% faster (at load 7-11), and are built so.
//
// The divisions by K (2.7 per pixel in a round trip, which must stay
// divisions to keep the bits) keep the divider of this processor busy for
// about 0.4 ns per pixel on the AVX-512 path and 0.8 on AVX2, one vdivpd
// every 3.8 cycles at either width, but they run beside the other work: a
// build with every division replaced by a multiplication (different bits,
// an experiment only) ran the 1024 x 1024 round trip within 3% of this one
// on both paths.
//
// No copy out of the ring (the column pass's normalising step stores the
// final rows straight into their blocks and asks for them one row pair
// ahead, see "The 2D wavelet schedule" in docs/ARCHITECTURE.md): round trip
// of a sized object 2.26 ms on the AVX-512 path and 3.04 on AVX2 at 1024 x
// 1024, 2.62 and 3.27 with the copy in the same runs; at 4096 x 4096 51.1
// and 58.0 ms, 49.7 and 58.3 with the copy (no gain: the destination rows
// come from memory either way); two in-place copies 0.46 and 13.4 ms (AMD
// EPYC, 8 cores, shared and loaded, load 4.5-10, minimum over 4 runs of 3
// repetitions).  Profile after it (1024 x 1024, AVX-512 path): row kernels
// 32%, the normalising column step 17% (mostly its stores into the
// destination rows), the other column steps, the inverse's loads and the
// requests for its source rows 42%, the allocator 2%.
//
// Streamed results and spread requests (see "The 2D wavelet schedule" in
// docs/ARCHITECTURE.md): a forward transform of 2^19 pixels and more writes
// its final rows with non-temporal stores, and the inverse column pass asks
// for the next row pair's sources a line at a time inside the loops that
// read the current ones.  Before, new (ms; AMD EPYC, 8 cores, AVX-512 and
// AVX2, one thread, heap kept; minimum over 5 rounds alternating the two
// builds, load about 1, with the median of the per-round ratios): round
// trip of a sized object on the AVX-512 path 0.549 -> 0.542 (512^2, 1.00),
// 2.69 -> 2.35 (1024^2, 0.85), 12.9 -> 11.5 (2048^2, 0.86), 52.6 -> 46.3
// (4096^2, 0.89), 4.37 -> 3.99 (1021 x 1531, 0.89); on AVX2 0.765 -> 0.738,
// 3.42 -> 2.95, 16.4 -> 13.2, 64.0 -> 52.9, 5.32 -> 4.62; two in-place
// copies 0.10, 0.53, 3.34, 13.4-14.1 and 0.97-0.98 in the same runs, so the
// round trip is 4.5x the copies at 1024^2 and 3.5x at 4096^2 on the AVX-512
// path (5.6x and 3.9x on AVX2).  Forward alone at 1024^2 1.33 -> 0.99, at
// 4096^2 25.1 -> 20.5 (an earlier run); inverse alone 1.31 -> 1.24 and
// 24.8 -> 22.9.  The round trip gains less at 1024^2 than the two
// directions alone: its inverse reads coefficients that the streamed forward
// left in memory rather than in the last-level cache.  With eight threads
// (bench/threads_bench.cpp) the round trip went from 1.31 to 0.94 ms at
// 1024^2 and from 11.8 to 9.85 ms at 4096^2.  What bounds 1024^2 now is
// the work in the cache, not memory: a 512 x 512 round trip, whose data
// stays in the caches, takes 2.07 ns per pixel, about 4x the 1024^2
// copies' 0.50-0.54 ns per pixel.  Writing the inverse's level-0 rows with
// non-temporal stores (in the row kernel, 16 bytes at a time; or from a
// scratch row, after the row or a piece in each iteration of the next
// row's kernel) made the inverse 4-10% slower each time, and is not done.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/simd_paths.h"
#include "qel.h"
#include "transforms/lifting_impl.h"
#include "transforms/wavelet_testing.h"

namespace {

using qel::bench::BM_on_path;

constexpr int kLevels = 5;
constexpr size_t kKeptHeap = size_t(1) << 30;

#if defined(__GLIBC__)
// Keeps freed pages in the heap (see the top of this file).
const bool kHeapKept = mallopt(M_TRIM_THRESHOLD, int(kKeptHeap)) == 1;
#endif

// Sizes: rows, columns.
void image_sizes(benchmark::internal::Benchmark* b) {
  for (int n : {512, 1024, 2048, 4096}) b->Args({n, n});
  b->Args({1021, 1531});
  b->ArgNames({"h", "w"})->Unit(benchmark::kMillisecond);
}
void large_sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1024, 4096}) b->Args({n, n});
  b->ArgNames({"h", "w"})->Unit(benchmark::kMillisecond);
}

mat random_matrix(int h, int w) {
  mat m = mat_new(h, w);
  unsigned x = 12345;
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      x = x * 1664525u + 1013904223u;
      m[i][j] = double(x >> 8) / double(1 << 24) * 255.0;
    }
  return m;
}

int rows_of(const benchmark::State& state) { return int(state.range(0)); }
int cols_of(const benchmark::State& state) { return int(state.range(1)); }

void per_pixel(benchmark::State& state, double pixels) {
  state.counters["per_px"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void per_pixel(benchmark::State& state) { per_pixel(state, double(rows_of(state)) * cols_of(state)); }

// An object with its working size fixed, as a caller transforming many
// matrices of one size keeps it.
qel_wavelet2D_t* sized_wavelet(int h, int w) {
  qel_wavelet2D_t* t = qel_wavelet2D_new(qel_wavelet_lifting_97, kLevels);
  t->base.set_size(t, w, h);
  return t;
}

void BM_Dwt2D_Forward(benchmark::State& state) {
  mat m = random_matrix(rows_of(state), cols_of(state));
  qel_wavelet2D_t* w = sized_wavelet(rows_of(state), cols_of(state));
  for (auto _ : state) {
    mat c = w->base.transform(w, m);
    benchmark::DoNotOptimize(c[0][0]);
    mat_delete(c);
  }
  per_pixel(state);
  w->base.base.destructor(w);
  mat_delete(m);
}

void BM_Dwt2D_Inverse(benchmark::State& state) {
  mat m = random_matrix(rows_of(state), cols_of(state));
  qel_wavelet2D_t* w = sized_wavelet(rows_of(state), cols_of(state));
  mat c = w->base.transform(w, m);
  for (auto _ : state) {
    mat r = w->base.itransform(w, c);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(r);
  }
  per_pixel(state);
  w->base.base.destructor(w);
  mat_delete(c);
  mat_delete(m);
}

// Round trips of m through the object w, which it then releases with m.
void round_trips_through(benchmark::State& state, qel_wavelet2D_t* w, mat m) {
  for (auto _ : state) {
    mat c = w->base.transform(w, m);
    mat r = w->base.itransform(w, c);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(c);
    mat_delete(r);
  }
  per_pixel(state);
  w->base.base.destructor(w);
  mat_delete(m);
}

void BM_Dwt2D_RoundTrip(benchmark::State& state) {
  mat m = random_matrix(rows_of(state), cols_of(state));
  qel_wavelet2D_t* w = sized_wavelet(rows_of(state), cols_of(state));
  round_trips_through(state, w, m);
}

// qel_dwt2D / qel_idwt2D: a new object per call, working in rows of its own.
void BM_Dwt2D_RoundTripOneCall(benchmark::State& state) {
  mat m = random_matrix(rows_of(state), cols_of(state));
  for (auto _ : state) {
    mat c = qel_dwt2D(m, qel_wavelet_lifting_97, kLevels);
    mat r = qel_idwt2D(c, qel_wavelet_lifting_97, kLevels);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(c);
    mat_delete(r);
  }
  per_pixel(state);
  mat_delete(m);
}

// One object created as the README shows, without a working size, for both
// directions.
void BM_Dwt2D_RoundTripUnsized(benchmark::State& state) {
  mat m = random_matrix(rows_of(state), cols_of(state));
  void* block = malloc(sizeof(qel_wavelet2D_t));
  qel_wavelet2D_t* w = qel_wavelet2D_t_instanciate(block, 0, qel_wavelet_lifting_97, kLevels);
  round_trips_through(state, w, m);
}

// The sized round trip with glibc's default trimming: the freed results go
// back to the system and every call faults its result's pages in again.
void BM_Dwt2D_RoundTripReturningHeap(benchmark::State& state) {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  BM_Dwt2D_RoundTrip(state);
  mallopt(M_TRIM_THRESHOLD, int(kKeptHeap));
#else
  state.SkipWithError("glibc only");
#endif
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
  int h = rows_of(state), w = cols_of(state);
  mat m = random_matrix(h, w);
  std::vector<double> a(size_t(h) * w);
  for (auto _ : state) {
    for (int i = 0; i < h; i++) std::copy_n(m[i], w, &a[size_t(i) * w]);
    for (int s = 0, eh = h, ew = w; s < kLevels; s++, eh = (eh + 1) / 2, ew = (ew + 1) / 2)
      plain_level(a, w, eh, ew, qel_wavelet_lifting_97);
    benchmark::DoNotOptimize(a[0]);
  }
  per_pixel(state);
  mat_delete(m);
}

// The memory floor of a round trip, which reads the image and writes the
// coefficients, then reads those and writes the rebuilt image: two copies,
// the second made from the first, into matrices that already exist.
void BM_TwoCopiesInPlace(benchmark::State& state) {
  int h = rows_of(state), w = cols_of(state);
  mat m = random_matrix(h, w);
  mat c = mat_new_zeros(h, w), r = mat_new_zeros(h, w);
  for (auto _ : state) {
    for (int i = 0; i < h; i++) std::memcpy(c[i], m[i], sizeof(double) * size_t(w));
    for (int i = 0; i < h; i++) std::memcpy(r[i], c[i], sizeof(double) * size_t(w));
    benchmark::DoNotOptimize(r[0][0]);
    benchmark::ClobberMemory();
  }
  per_pixel(state);
  mat_delete(c);
  mat_delete(r);
  mat_delete(m);
}

// The same into two new matrices (as the transforms return them).
void BM_MatCopyTwice(benchmark::State& state) {
  mat m = random_matrix(rows_of(state), cols_of(state));
  for (auto _ : state) {
    mat c = mat_clone(m);
    mat r = mat_clone(c);
    benchmark::DoNotOptimize(r[0][0]);
    mat_delete(c);
    mat_delete(r);
  }
  per_pixel(state);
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


// ---- The row kernels alone, on rows laid out as the 2D transform lays them out ----
//
// A forward level lifts each row of its input (a row of the caller's matrix
// at level 0, each allocated on its own: 16 bytes past a 64-byte boundary
// with glibc) into the two halves of a row of its ring (rows on 64-byte
// boundaries, one cache line apart past a multiple of 8 doubles, the right
// half on a line boundary); an inverse level rebuilds each row from the two
// halves of a ring row into a row of its result.  BM_RowForward and
// BM_RowInverse run 64 rows of w values per iteration; "src" and "dst" say
// where the rows come from and go to.  Forward src: 0 one matrix row (in the
// cache, 16 bytes off a line), 1 the ring's rows in turn (in the cache,
// aligned), 2 the rows of a w x w matrix in turn, the next one asked for
// as the transform does, 3 the same without asking; dst: 0 one pair of
// halves, 1 the ring's rows in turn.  Inverse src: 0 one pair of halves, 1
// the ring's rows; dst: 0 one matrix row, 1 the ring's rows, 2 the rows of a
// w x w matrix in turn (the result of a level 0), the next one asked for as
// the transform does, 3 the same without asking.

struct RowPlaces {
  static constexpr int kRing = 10;
  int w, wl;
  ptrdiff_t pitch, right;
  std::vector<double> ring_buffer, one;
  mat image;
  double *ring0, *one0;
  explicit RowPlaces(int width) : w(width), wl((width + 1) / 2) {
    right = (ptrdiff_t(wl) + 7) / 8 * 8;
    pitch = (ptrdiff_t(w) + 7) / 8 * 8 + 8;
    ring_buffer.assign(size_t(pitch * 2 * kRing + 16), 1.0);
    one.assign(size_t(2 * right + 16), 1.0);
    ring0 = aligned(ring_buffer.data());
    one0 = aligned(one.data());
    image = random_matrix(w, w);
  }
  ~RowPlaces() { mat_delete(image); }
  static double* aligned(double* p) { return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63)); }
  // Row i of the ring, and row i of a second ring (a destination in the cache).
  double* slot(int i) const { return ring0 + (i % kRing) * pitch; }
  double* other_slot(int i) const { return slot(i) + kRing * pitch; }
};

// 64 rows of w values per iteration, row(p, w, i) lifting or rebuilding row
// i of the places (w, src and dst from the benchmark's arguments).
template <class Row>
void time_rows(benchmark::State& state, Row row) {
  int w = int(state.range(0));
  RowPlaces p(w);
  int i = 0;
  for (auto _ : state) {
    for (int n = 0; n < 64; n++, i = (i + 1) % w) row(p, w, i);
    benchmark::ClobberMemory();
  }
  per_pixel(state, 64.0 * w);
}

void BM_RowForward(benchmark::State& state) {
  int src = int(state.range(1)), dst = int(state.range(2));
  const qel::lifting::Loops& loops = qel::lifting::chosen_loops();
  time_rows(state, [&](const RowPlaces& p, int w, int row) {
    const double* x = src == 0 ? p.image[0] : src == 1 ? p.slot(row) : p.image[row];
    double* lo = dst == 0 ? p.one0 : p.slot(row);
    qel::lifting::forward_line(loops, x, w, lo, lo + p.right, qel_wavelet_lifting_97, nullptr,
                               src == 2 ? p.image[(row + 1) % w] : nullptr);
  });
}

void BM_RowInverse(benchmark::State& state) {
  int src = int(state.range(1)), dst = int(state.range(2));
  const qel::lifting::Loops& loops = qel::lifting::chosen_loops();
  time_rows(state, [&](const RowPlaces& p, int w, int row) {
    double* lo = src == 0 ? p.one0 : p.slot(row);
    double* x = dst == 0 ? p.image[0] : dst == 1 ? p.other_slot(row) : p.image[row];  // dst 2, 3
    qel::lifting::inverse_line(loops, lo, lo + p.right, w, x, qel_wavelet_lifting_97, nullptr,
                               dst == 2 ? p.image[(row + 1) % w] : nullptr);
  });
}

void forward_row_places(benchmark::internal::Benchmark* b) {
  for (int w : {1024, 4096, 256, 128, 64})
    for (auto [src, dst] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}) b->Args({w, src, dst});
  b->ArgNames({"w", "src", "dst"});
}
void inverse_row_places(benchmark::internal::Benchmark* b) {
  for (int w : {1024, 4096, 256, 128, 64})
    for (auto [src, dst] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}) b->Args({w, src, dst});
  b->ArgNames({"w", "src", "dst"});
}

}  // namespace

BENCHMARK(BM_TwoCopiesInPlace)->Apply(image_sizes);
BENCHMARK(BM_Dwt2D_Forward)->Apply(image_sizes);
BENCHMARK(BM_Dwt2D_Inverse)->Apply(image_sizes);
BENCHMARK(BM_Dwt2D_RoundTrip)->Apply(image_sizes);
BENCHMARK(BM_Dwt2D_RoundTripOneCall)->Apply(image_sizes);
BENCHMARK(BM_Dwt2D_RoundTripUnsized)->Apply(image_sizes);
BENCHMARK(BM_Dwt2D_RoundTripReturningHeap)->Apply(large_sizes);
BENCHMARK(BM_MatCopyTwice)->Apply(large_sizes);
BENCHMARK(BM_Dwt2D_PlainForward)->Apply(large_sizes);
BENCHMARK(BM_Dwt1D)->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_Dwt2D_RoundTrip>)->Name("BM_Dwt2D_RoundTrip_portable")->Apply(large_sizes);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Dwt2D_RoundTrip>)->Name("BM_Dwt2D_RoundTrip_avx2")->Apply(image_sizes);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_Dwt2D_RoundTrip>)->Name("BM_Dwt2D_RoundTrip_avx512")->Apply(image_sizes);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Dwt2D_Forward>)->Name("BM_Dwt2D_Forward_avx2")->Apply(large_sizes);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Dwt2D_Inverse>)->Name("BM_Dwt2D_Inverse_avx2")->Apply(large_sizes);
BENCHMARK(BM_RowForward)->Apply(forward_row_places);
BENCHMARK(BM_RowInverse)->Apply(inverse_row_places);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_RowForward>)->Name("BM_RowForward_avx2")->Apply(forward_row_places);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_RowInverse>)->Name("BM_RowInverse_avx2")->Apply(inverse_row_places);
BENCHMARK(BM_on_path<QEL_SIMD_PORTABLE, BM_Dwt1D>)->Name("BM_Dwt1D_portable")->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX2, BM_Dwt1D>)->Name("BM_Dwt1D_avx2")->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_on_path<QEL_SIMD_AVX512, BM_Dwt1D>)->Name("BM_Dwt1D_avx512")->ArgName("inverse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
