// The lifting engine shared by the 1D and 2D wavelets (C++ only, private to
// the transforms).
//
// One level of a lifting wavelet splits a line of e samples into its
// even-indexed samples (the low half, h = ceil(e/2) of them) and its
// odd-indexed samples (the high half, e - h of them), then applies the
// predict/update pairs of the lifting record with symmetric extension at both
// ends, and normalises: low values times K, high values divided by K.
//
// A sample is a run of n doubles (n = 1 for a signal or an image row; n = the
// block width when whole rows of a block are lifted as the samples of its
// columns), so every step is a loop over contiguous memory:
//
//   predict  hi[k] += a * (lo[k] + lo[k+1]),  last hi[k] += 2a * lo[k] when e is even
//   update   lo[k] += b * (hi[k-1] + hi[k]),  lo[0] += 2b * hi[0],
//                                             last lo[k] += 2b * hi[k-1] when e is odd
//
// The inverse undoes the normalisation, then the pairs from the last to the
// first, update before predict, with the same expressions negated (d - c*x
// and d + (-c)*x round identically).  Every expression is evaluated in this
// order whichever loop runs it, so all the variants below give the same bits.
//
// The element loops (transforms/lifting.cpp) write each formula once and run
// it through one loop helper at a vector width and for the scalar tail.  The
// loops exist once per instruction-set path (portable, AVX2, AVX-512), as
// instantiations of that helper at the path's width; a transform picks the
// table of one path when it starts and every line it lifts carries it.
#ifndef QEL_TRANSFORMS_LIFTING_IMPL_H
#define QEL_TRANSFORMS_LIFTING_IMPL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "containers/simd_impl.h"
#include "transforms/wavelet.h"

namespace qel::lifting {

// ceil(n / 2^s) for n >= 0 and any s >= 0, without overflow.
inline int ceil_shift(int n, int s) {
  if (s <= 0) return n;
  if (s >= 62) return n > 0 ? 1 : 0;
  return int((int64_t(n) + (int64_t(1) << s) - 1) >> s);
}

// Where the samples of one half of a line are stored: sample k is stored row
// i = step * k + phase (i taken modulo ring when ring is set), at base + i *
// stride, or, with a row table, at table[i] + offset.  A stored row holds the
// n values of one sample.
struct Rows {
  double* base = nullptr;
  ptrdiff_t stride = 0;
  int step = 1, phase = 0, ring = 0;
  double* const* table = nullptr;
  ptrdiff_t offset = 0;

  double* operator()(int k) const {
    int i = step * k + phase;
    if (ring) i %= ring;
    if (table) return table[i] + offset;
    return base + i * stride;
  }
  // Samples follow each other with no gap.
  bool packed(ptrdiff_t n) const { return !table && !ring && step == 1 && phase == 0 && stride == n; }
};

inline Rows strided(double* base, ptrdiff_t stride) {
  Rows r;
  r.base = base;
  r.stride = stride;
  return r;
}

// Rows first, first + 1, ... of a matrix, from column offset.
inline Rows matrix_rows(double* const* table, int first, ptrdiff_t offset) {
  Rows r;
  r.table = table;
  r.phase = first;
  r.offset = offset;
  return r;
}

// Rows step * k + phase of a ring of `ring` rows of a table, from column
// offset.
inline Rows ring_rows(double* const* table, ptrdiff_t offset, int ring, int step, int phase) {
  Rows r;
  r.table = table;
  r.offset = offset;
  r.ring = ring;
  r.step = step;
  r.phase = phase;
  return r;
}

struct Loops;

// A line of e samples held as its two halves, and the element loops that
// lift it.
struct Line {
  Rows lo, hi;
  int e;   // samples in the line
  int h;   // low half: ceil(e / 2)
  int nh;  // high half: floor(e / 2)
  ptrdiff_t n;
  // For a one-sample line: the n values that the left-boundary update reads
  // in place of the missing odd neighbour, or null to leave the sample to the
  // normalisation alone.
  const double* extra;
  const Loops* loops;

  bool packed() const { return lo.packed(n) && hi.packed(n); }
};

inline Line make_line(const Loops& loops, Rows lo, Rows hi, int e, ptrdiff_t n, const double* extra = nullptr) {
  return Line{lo, hi, e, (e + 1) / 2, e / 2, n, extra, &loops};
}

// A line of single values held as two packed halves.
inline Line make_line(const Loops& loops, double* lo, double* hi, int e, const double* extra = nullptr) {
  return make_line(loops, strided(lo, 1), strided(hi, 1), e, 1, extra);
}

// ---- Element loops (transforms/lifting.cpp) ----
//
// Each element is computed by exactly the scalar expression given, whatever
// the vector width the loops run at.  Every loop takes the number of
// elements first; the array it writes overlaps no other operand unless said.
// A table holds the loops of one instruction-set path; the engine runs the
// table of the path chosen once per transform.
struct Loops {
  // d[i] = d[i] + c * (a[i] + b[i])
  void (*step2)(ptrdiff_t count, double* d, const double* a, const double* b, double c);
  // d[i] = d[i] + c2 * a[i]
  void (*step1)(ptrdiff_t count, double* d, const double* a, double c2);
  // A predict and the update after it on one sample of a line of row
  // vectors: h[i] = h[i] + a * (l[i] + l1[i]), then l[i] = l[i] + b * (hp[i]
  // + h[i]) (hp: the previous high sample, l1: the next low one).
  void (*step2_pair)(ptrdiff_t count, double* h, double* l, const double* l1, const double* hp, double a, double b);
  // The same with the last forward update normalising (as step2_scale):
  // l[i] = k * (l[i] + b * (hp[i] + h[i])), then hp[i] = hp[i] / k.
  void (*step2_pair_scale)(ptrdiff_t count, double* h, double* l, const double* l1, double* hp, double a, double b,
                           double k);
  // The first inverse update while the low sample s is loaded (the high ones
  // already loaded with their normalisation undone): d[i] = s[i] / k + c *
  // (a[i] + b[i]), and d[i] = s[i] / k + c2 * a[i] at the ends.
  void (*load_step2)(ptrdiff_t count, double* d, const double* s, const double* a, const double* b, double c,
                     double k);
  void (*load_step1)(ptrdiff_t count, double* d, const double* s, const double* a, double c2, double k);
  // The last forward update with the normalisation: d[i] = k * (d[i] + c *
  // (a[i] + b[i])), then a[i] = a[i] / k (a is read for the last time; it may
  // overlap b).
  void (*step2_scale)(ptrdiff_t count, double* d, double* a, const double* b, double c, double k);
  // d[i] = k * (d[i] + c2 * a[i])
  void (*step1_scale)(ptrdiff_t count, double* d, const double* a, double c2, double k);
  // The first inverse update with the normalisation undone: d[i] = d[i] / k
  // + c * (k * a[i] + k * b[i]), then a[i] = k * a[i] (a as in step2_scale).
  void (*step2_unscale)(ptrdiff_t count, double* d, double* a, const double* b, double c, double k);
  // d[i] = d[i] / k + c2 * (k * a[i])
  void (*step1_unscale)(ptrdiff_t count, double* d, const double* a, double c2, double k);
  // d[i] = k * s[i] (d may be s)
  void (*multiply)(ptrdiff_t count, double* d, const double* s, double k);
  // d[i] = s[i] / k (d may be s)
  void (*divide)(ptrdiff_t count, double* d, const double* s, double k);
  // lo[k] = x[2k], hi[k] = x[2k + 1] + c * (x[2k] + x[2k + 2]): the split of
  // a run and its first predict in one pass (reads x[0 .. 2 count]).
  void (*split_predict)(ptrdiff_t count, const double* x, double* lo, double* hi, double c);
  // lo[k] = x[2k], hi[k] = x[2k + 1], and back.
  void (*deinterleave)(ptrdiff_t count, const double* x, double* lo, double* hi);
  void (*interleave)(ptrdiff_t count, const double* lo, const double* hi, double* x);
  // x[2k] = lo[k], x[2k + 1] = hi[k] + c * (lo[k] + lo[k + 1]): the last
  // inverse predict and the join in one pass (reads lo[0 .. count]).
  void (*predict_join)(ptrdiff_t count, const double* lo, const double* hi, double c, double* x);
};

// The tables of the portable, AVX2 and AVX-512 paths.  Clang builds have
// the portable one only: it refuses to pass a vector wider than its
// caller's default between the shared value helpers and a wide loop.
#if defined(QEL_SIMD_X86) && !defined(__clang__)
#define QEL_LIFTING_WIDE 1
#else
#define QEL_LIFTING_WIDE 0
#endif
const simd::by_level<const Loops*>& loops_by_path();

// The loops of the path the library runs on now.  Choose once per
// transform, not per line.
inline const Loops& chosen_loops() { return *loops_by_path().pick(); }

// ---- Steps over a range of samples [k0, k1) ----

// Predict (or undo it with -a) on the high samples k0 .. k1 - 1.
inline void hi_step(const Line& L, double a, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.nh);
  if (k0 >= k1) return;
  int inner = std::min(k1, L.h - 1);  // samples with a right neighbour
  if (k0 < inner) {
    if (L.packed())
      L.loops->step2((inner - k0) * L.n, L.hi(k0), L.lo(k0), L.lo(k0 + 1), a);
    else
      for (int k = k0; k < inner; k++) L.loops->step2(L.n, L.hi(k), L.lo(k), L.lo(k + 1), a);
  }
  int last = L.h - 1;  // a high sample here exists only when e is even
  if (k0 <= last && last < k1) L.loops->step1(L.n, L.hi(last), L.lo(last), 2 * a);
}

// Update (or undo it with -b) on the low samples k0 .. k1 - 1.
inline void lo_step(const Line& L, double b, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  if (k0 >= k1) return;
  if (L.nh == 0) {  // a single sample
    if (L.extra) L.loops->step1(L.n, L.lo(0), L.extra, 2 * b);
    return;
  }
  if (k0 == 0) L.loops->step1(L.n, L.lo(0), L.hi(0), 2 * b);
  int first = std::max(k0, 1), inner = std::min(k1, L.nh);
  if (first < inner) {
    if (L.packed())
      L.loops->step2((inner - first) * L.n, L.lo(first), L.hi(first - 1), L.hi(first), b);
    else
      for (int k = first; k < inner; k++) L.loops->step2(L.n, L.lo(k), L.hi(k - 1), L.hi(k), b);
  }
  int last = L.nh;  // a low sample here exists only when e is odd (and then e > 2)
  if (L.h > L.nh && k0 <= last && last < k1) L.loops->step1(L.n, L.lo(last), L.hi(last - 1), 2 * b);
}

// Which way a level goes: the normalisation (low samples times K, high ones
// divided by K) is applied going forward and undone going back.
enum class Direction { forward, inverse };

// Samples [k0, k1) of one half multiplied by k, or divided by k.
enum class Factor { times, divided };
inline void scale_half(const Loops& loops, const Rows& rows, ptrdiff_t n, int k0, int k1, double k, Factor f) {
  if (k0 >= k1) return;
  auto apply = [&](double* d, ptrdiff_t count) {
    f == Factor::times ? loops.multiply(count, d, d, k) : loops.divide(count, d, d, k);
  };
  if (rows.packed(n)) {
    apply(rows(k0), (k1 - k0) * n);
    return;
  }
  for (int i = k0; i < k1; i++) apply(rows(i), n);
}

// An update together with the normalisation of the samples it reads or
// writes: the last forward update (low samples times K, high ones divided by
// K after their last read), or with `undo` the first inverse update (low
// samples divided by K before the update, high ones times K where it reads
// them, stored back).  On the low samples k0 .. k1 - 1, the high samples it
// normalises are k0 - 1 .. k1 - 2 (the range that reaches the end of the line
// takes the last high sample too), so that successive ranges cover every
// sample once.  Each value gets the expressions of lo_step and scale in the
// same order.
template <Direction direction>
void lo_step_normalised(const Line& L, double b, double K, int k0, int k1) {
  constexpr bool undo = direction == Direction::inverse;
  int hi0 = std::max(k0 - 1, 0), hi1 = std::min(k1 - 1, L.nh);
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  const Loops& loops = *L.loops;
  auto step1_norm = undo ? loops.step1_unscale : loops.step1_scale;
  if (k0 < k1 && L.nh == 0) {  // a single sample: the extra value is not normalised
    if (undo) {
      loops.divide(L.n, L.lo(0), L.lo(0), K);
      if (L.extra) loops.step1(L.n, L.lo(0), L.extra, 2 * b);
    } else {
      L.extra ? loops.step1_scale(L.n, L.lo(0), L.extra, 2 * b, K) : loops.multiply(L.n, L.lo(0), L.lo(0), K);
    }
    return;
  }
  if (k0 < k1) {
    if (k0 == 0) step1_norm(L.n, L.lo(0), L.hi(0), 2 * b, K);
    int first = std::max(k0, 1), inner = std::min(k1, L.nh);
    if (first < inner) {
      auto step2_norm = undo ? loops.step2_unscale : loops.step2_scale;
      if (L.packed())
        step2_norm((inner - first) * L.n, L.lo(first), L.hi(first - 1), L.hi(first), b, K);
      else
        for (int k = first; k < inner; k++) step2_norm(L.n, L.lo(k), L.hi(k - 1), L.hi(k), b, K);
      hi0 = std::max(hi0, inner - 1);  // the loop did the high samples before
    }
    int last = L.nh;
    if (L.h > L.nh && k0 <= last && last < k1) step1_norm(L.n, L.lo(last), L.hi(last - 1), 2 * b, K);
  }
  if (hi0 < hi1) scale_half(loops, L.hi, L.n, hi0, hi1, K, undo ? Factor::times : Factor::divided);
}

// The normalisation of the given sample ranges, or its inverse.
inline void scale(const Line& L, double K, int lo0, int lo1, int hi0, int hi1, Direction direction) {
  bool forward = direction == Direction::forward;
  scale_half(*L.loops, L.lo, L.n, std::max(lo0, 0), std::min(lo1, L.h), K,
             forward ? Factor::times : Factor::divided);
  scale_half(*L.loops, L.hi, L.n, std::max(hi0, 0), std::min(hi1, L.nh), K,
             forward ? Factor::divided : Factor::times);
}

inline int pairs(const qel_wavelet_lifting_t* r) { return r->num_steps / 2; }

// ---- Whole lines, step after step ----

// One forward level on a line already split into its halves.
inline void forward(const Line& L, const qel_wavelet_lifting_t* r) {
  for (int i = 0; i < pairs(r); i++) {
    hi_step(L, r->steps[2 * i], 0, L.nh);
    lo_step(L, r->steps[2 * i + 1], 0, L.h);
  }
  scale(L, r->scale, 0, L.h, 0, L.nh, Direction::forward);
}

// The steps of one inverse level (the normalisation already undone), in
// place on the halves.
inline void inverse_steps(const Line& L, const qel_wavelet_lifting_t* r) {
  for (int i = pairs(r) - 1; i >= 0; i--) {
    lo_step(L, -r->steps[2 * i + 1], 0, L.h);
    hi_step(L, -r->steps[2 * i], 0, L.nh);
  }
}

// Samples [k0, k1) of both halves of a line of single values (packed
// halves), from and to the interleaved run x.
inline void split_samples(const double* x, const Line& L, int k0, int k1) {
  int i0 = 2 * std::max(k0, 0), i1 = std::min(2 * k1, L.e);
  if (i0 >= i1) return;
  double *lo = L.lo(i0 / 2), *hi = L.hi(i0 / 2);
  int pairs = (i1 - i0) / 2;
  L.loops->deinterleave(pairs, x + i0, lo, hi);
  if ((i1 - i0) % 2) lo[pairs] = x[i1 - 1];
}

// The same with the first predict of the forward steps (coefficient a)
// applied to the high samples on the way.
inline void split_predict_samples(const double* x, const Line& L, double a, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  int inner = std::max(k0, std::min(k1, L.h - 1));  // samples with a right neighbour
  if (k0 < inner) L.loops->split_predict(inner - k0, x + 2 * k0, L.lo(k0), L.hi(k0), a);
  for (int k = inner; k < k1; k++) {  // the last sample
    L.lo(k)[0] = x[2 * k];
    if (k < L.nh) L.hi(k)[0] = x[2 * k + 1] + 2 * a * x[2 * k];
  }
}

inline void join_samples(const Line& L, int k0, int k1, double* x) {
  int i0 = 2 * std::max(k0, 0), i1 = std::min(2 * k1, L.e);
  if (i0 >= i1) return;
  const double *lo = L.lo(i0 / 2), *hi = L.hi(i0 / 2);
  int pairs = (i1 - i0) / 2;
  L.loops->interleave(pairs, lo, hi, x + i0);
  if ((i1 - i0) % 2) x[i1 - 1] = lo[pairs];
}

// The same with the last inverse predict (coefficient c) applied to the high
// samples on the way; the low samples up to k1 are final.
inline void predict_join_samples(const Line& L, double c, int k0, int k1, double* x) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  int inner = std::max(k0, std::min(k1, L.h - 1));  // samples with a right neighbour
  if (k0 < inner) L.loops->predict_join(inner - k0, L.lo(k0), L.hi(k0), c, x + 2 * k0);
  for (int k = inner; k < k1; k++) {  // the last sample
    x[2 * k] = L.lo(k)[0];
    if (k < L.nh) x[2 * k + 1] = L.hi(k)[0] + 2 * c * L.lo(k)[0];
  }
}

// A predict (a) and the update after it (b, the last forward one with the
// normalisation when normalise is set) on samples k0 .. k1 - 1 of a line of
// row vectors, sample after sample: the update of sample k reads the high
// samples k - 1 and k, which are final by then, and no predict reads a low
// sample that its update has changed.  Inner samples go through one loop
// over the rows instead of two.
template <bool normalise>
void pair_step(const Line& L, double a, double b, double K, int k0, int k1) {
  auto update = [&](int j0, int j1) {
    normalise ? lo_step_normalised<Direction::forward>(L, b, K, j0, j1) : lo_step(L, b, j0, j1);
  };
  for (int k = std::max(k0, 0); k < std::min(k1, L.h); k++) {
    if (k < 1 || k >= L.h - 1) {
      hi_step(L, a, k, k + 1);
      update(k, k + 1);
    } else if (normalise) {
      L.loops->step2_pair_scale(L.n, L.hi(k), L.lo(k), L.lo(k + 1), L.hi(k - 1), a, b, K);
    } else {
      L.loops->step2_pair(L.n, L.hi(k), L.lo(k), L.lo(k + 1), L.hi(k - 1), a, b);
    }
  }
  if (normalise && k1 > L.h) update(std::max(k0, L.h), k1);  // the last high sample
}

// ---- One pass over memory ----
//
// Running the steps one after the other sweeps the line once per step.
// Instead they run as a wavefront over chunks of samples: when chunk [k0, k1)
// comes up, step q works on samples [k0 - lag[q], k1 - lag[q]), the lags
// being just large enough for every operand to be final.  Each step sees
// exactly the values it would see in the step-after-step order, and the data
// stays in cache from its load to its last step.  A line of single values
// goes by chunks of many samples; the columns of a block go row by row, each
// row being one sample of many values.

struct Schedule {
  static constexpr int kMaxSteps = 64;
  int count = 0;
  bool high[kMaxSteps];  // predict-type step (writes the high half)
  double coef[kMaxSteps];
  int lag[kMaxSteps];
  // The update at this index also normalises (times / divided by K), or
  // undoes the normalisation when undo is set; -1 for none.
  int normalised = -1;
  bool undo = false;
  double K = 1;
  // Steps before this one are done as the data is loaded.
  int first = 0;
  // The last step (a predict) is done as the data is stored.
  bool store_predicts = false;

  void add(bool is_high, double c) {
    int d = 0;
    if (count > 0) d = lag[count - 1] + (is_high && !high[count - 1] ? 1 : 0);
    high[count] = is_high;
    coef[count] = c;
    lag[count] = d;
    count++;
  }
  int last_lag() const { return count ? lag[count - 1] : 0; }

  // On row vectors, a predict followed by a plain update at the same lag
  // goes sample by sample through pair_step.
  bool pairs_with_next(const Line& L, int q) const {
    return L.n > 1 && q + 1 < count - (store_predicts ? 1 : 0) && !high[q + 1] && lag[q + 1] == lag[q] &&
           (q + 1 != normalised || !undo);
  }

  void run(const Line& L, int k0, int k1) const {
    // (first is never negative; saying so spares GCC's -O3 bounds analysis
    // a path with q = normalised = -1.)
    for (int q = std::max(first, 0); q < count - (store_predicts ? 1 : 0); q++) {
      if (high[q] && pairs_with_next(L, q)) {
        if (q + 1 == normalised && !undo)
          pair_step<true>(L, coef[q], coef[q + 1], K, k0 - lag[q], k1 - lag[q]);
        else
          pair_step<false>(L, coef[q], coef[q + 1], K, k0 - lag[q], k1 - lag[q]);
        q++;
      } else if (high[q]) hi_step(L, coef[q], k0 - lag[q], k1 - lag[q]);
      else if (q != normalised) lo_step(L, coef[q], k0 - lag[q], k1 - lag[q]);
      else if (undo) lo_step_normalised<Direction::inverse>(L, coef[q], K, k0 - lag[q], k1 - lag[q]);
      else lo_step_normalised<Direction::forward>(L, coef[q], K, k0 - lag[q], k1 - lag[q]);
    }
  }
};

// Lanes j0 .. j1 - 1 of every sample of a line of row vectors.
inline Line lanes(const Line& L, ptrdiff_t j0, ptrdiff_t j1) {
  Line part = L;
  for (Rows* r : {&part.lo, &part.hi}) {
    if (r->table) r->offset += j0;
    else r->base += j0;
  }
  if (part.extra) part.extra += j0;
  part.n = j1 - j0;
  return part;
}

// Lanes per strip when the steps of a chunk run on long row vectors: the
// rows in flight of a strip stay in the first-level cache.
constexpr ptrdiff_t kStrip = 256;

// The steps of chunk [k0, k1), strip by strip for long row vectors (their
// lanes are independent, so the order over lanes does not matter).
inline void run_steps(const Schedule& plan, const Line& L, int k0, int k1) {
  if (L.n <= kStrip) {
    plan.run(L, k0, k1);
    return;
  }
  for (ptrdiff_t j = 0; j < L.n; j += kStrip) plan.run(lanes(L, j, std::min(L.n, j + kStrip)), k0, k1);
}

// Records with more pairs than a schedule holds go step after step.
inline bool schedulable(const qel_wavelet_lifting_t* r) { return 2 * pairs(r) <= Schedule::kMaxSteps; }

inline Schedule forward_plan(const qel_wavelet_lifting_t* r) {
  Schedule plan;
  for (int i = 0; i < pairs(r); i++) {
    plan.add(true, r->steps[2 * i]);
    plan.add(false, r->steps[2 * i + 1]);
  }
  // Normalising in the last update saves a pass over the data and keeps the
  // divisions next to other work.
  plan.normalised = plan.count - 1;
  plan.K = r->scale;
  return plan;
}

// Whether the first and last steps of a level can go with the loads, the
// stores and the normalisation (a schedule with at least one pair).
inline bool fused_steps(const qel_wavelet_lifting_t* r) { return schedulable(r) && pairs(r) > 0; }

// How the first and last steps of a level meet the loads and stores around
// it.  Every option other than the chunk needs fused_steps(r).
struct LevelOptions {
  // Samples that the sweep makes available at a time: many for a line of
  // single values, one (a row) for the columns of a block.
  int chunk = 1;
  // Forward: the load applies the first predict to the high samples it fills.
  bool predict_on_load = false;
  // Inverse: the load applies the first update to the low samples it fills.
  bool update_on_load = false;
  // Inverse on a line of single values: the data is loaded as it is stored,
  // the first update also undoes the normalisation, and the last predict is
  // left to the store.
  bool fuse_line_ends = false;
};

inline Schedule inverse_plan(const qel_wavelet_lifting_t* r, const LevelOptions& options = {}) {
  Schedule plan;
  for (int i = pairs(r) - 1; i >= 0; i--) {
    plan.add(false, -r->steps[2 * i + 1]);
    plan.add(true, -r->steps[2 * i]);
  }
  if (options.fuse_line_ends) {
    plan.normalised = 0;
    plan.store_predicts = true;
  }
  if (options.update_on_load) plan.first = 1;
  plan.undo = true;
  plan.K = r->scale;
  return plan;
}

// load(k0, k1) makes samples [k0, k1) of both halves available, one chunk
// ahead of the steps; after(k0, k1) follows the steps of each chunk.
// Several lines of the same length go through one sweep together, in
// lockstep (the two halves of the rows of a 2D level).
using Lines = std::span<const Line>;

template <class Load, class After>
void sweep(Lines lines, const Schedule& plan, int chunk, Load load, After after) {
  const Line& L = lines[0];
  load(0, chunk);
  int span = std::max(L.h, L.nh + 1) + plan.last_lag() + 1;
  for (int k = 0; k < span; k += chunk) {
    load(k + chunk, k + 2 * chunk);
    for (const Line& line : lines) run_steps(plan, line, k, k + chunk);
    after(k, k + chunk);
  }
}

// One forward level.  load(k0, k1) fills samples [k0, k1) of both halves
// (each clipped to its size by load), having applied the first predict with
// options.predict_on_load; done(lo0, lo1, hi0, hi1) is told which samples of
// each half are final, normalisation included.
template <class Load, class Done>
void forward_level(Lines lines, const qel_wavelet_lifting_t* r, const LevelOptions& options, Load load, Done done) {
  const Line& L = lines[0];
  if (!schedulable(r)) {
    load(0, L.h);
    for (const Line& line : lines) forward(line, r);
    done(0, L.h, 0, L.nh);
    return;
  }
  Schedule plan = forward_plan(r);
  if (options.predict_on_load) plan.first = 1;
  int d = plan.last_lag();
  sweep(lines, plan, options.chunk, load, [&](int k0, int k1) {
    // The last step updates the low half at lag d; a high sample is read by
    // the updates of its two low neighbours, so it is final one later.
    int lo0 = std::max(k0 - d, 0), lo1 = std::min(k1 - d, L.h);
    int hi0 = std::max(k0 - d - 1, 0), hi1 = std::min(k1 - d - 1, L.nh);
    if (plan.normalised < 0)
      for (const Line& line : lines) scale(line, r->scale, lo0, lo1, hi0, hi1, Direction::forward);
    done(lo0, lo1, hi0, hi1);
  });
}

// One inverse level in place on the halves.  load(k0, k1) fills samples
// [k0, k1) of both halves with the normalisation undone (clipped by load);
// done(k0, k1) is told that samples [k0, k1) of both halves are rebuilt.
// With options.fuse_line_ends, load leaves the normalisation to the first
// update and done(k0, k1) applies the last predict to samples [k0, k1) of the
// high half itself, the low half being final up to sample k1.  With
// options.update_on_load, load(k0, k1) applies the first update to the low
// samples it loads.
template <class Load, class Done>
void inverse_level(Lines lines, const qel_wavelet_lifting_t* r, const LevelOptions& options, Load load, Done done) {
  const Line& L = lines[0];
  int size = std::max(L.h, L.nh);
  if (!schedulable(r)) {
    load(0, size);
    for (const Line& line : lines) inverse_steps(line, r);
    done(0, size);
    return;
  }
  Schedule plan = inverse_plan(r, options);
  int d = plan.last_lag();
  sweep(lines, plan, options.chunk, load, [&](int k0, int k1) {
    int a = std::max(k0 - d, 0), b = std::min(k1 - d, size);
    if (a < b) done(a, b);
  });
}

// Chunk of a line of single values: small enough for a few chunks of both
// halves and the source to stay in the first-level cache.
constexpr int kLineChunk = 256;

// Forward level of a line of e single values read from x into contiguous
// halves lo and hi (extra as in Line).
inline void forward_line(const Loops& loops, const double* x, int e, double* lo, double* hi,
                         const qel_wavelet_lifting_t* r, const double* extra = nullptr) {
  Line L = make_line(loops, lo, hi, e, extra);
  // The split and the first predict go in one pass over the data.
  bool fused = fused_steps(r);
  auto load = [&](int k0, int k1) {
    fused ? split_predict_samples(x, L, r->steps[0], k0, k1) : split_samples(x, L, k0, k1);
  };
  LevelOptions options;
  options.chunk = kLineChunk;
  options.predict_on_load = fused;
  forward_level({&L, 1}, r, options, load, [](int, int, int, int) {});
}

// Inverse level of a line held as contiguous halves lo and hi (changed in
// place), rebuilt into the e values at x.
inline void inverse_line(const Loops& loops, double* lo, double* hi, int e, double* x,
                         const qel_wavelet_lifting_t* r, const double* extra = nullptr) {
  Line L = make_line(loops, lo, hi, e, extra);
  bool fused = fused_steps(r);
  LevelOptions options;
  options.chunk = kLineChunk;
  options.fuse_line_ends = fused;
  inverse_level(
      {&L, 1}, r, options,
      [&](int k0, int k1) {
        if (!fused) scale(L, r->scale, k0, k1, k0, k1, Direction::inverse);
      },
      [&](int k0, int k1) {
        fused ? predict_join_samples(L, -r->steps[0], k0, k1, x) : join_samples(L, k0, k1, x);
      });
}

// Forward level on the columns of blocks whose rows are the samples:
// fill(k0, k1) writes samples [k0, k1) of both halves of every line, in place
// of which they are lifted and normalised.
template <class Fill>
void forward_columns(Lines lines, const qel_wavelet_lifting_t* r, Fill fill) {
  forward_level(lines, r, LevelOptions{}, fill, [](int, int, int, int) {});
}

// Inverse level on the columns of blocks: lo_src(j, k) and hi_src(j, k) are
// the low and high rows of line j, which holds the rebuilt rows (sample k of
// its low half is row 2k, of its high half row 2k + 1); done(k0, k1) is told
// when rows 2k0 .. 2k1 - 1 of every line are final.
template <class LoSrc, class HiSrc, class Done>
void inverse_columns(Lines lines, LoSrc lo_src, HiSrc hi_src, const qel_wavelet_lifting_t* r, Done done) {
  const Line& L = lines[0];
  bool fused = fused_steps(r);
  double K = r->scale, b = fused ? -r->steps[r->num_steps / 2 * 2 - 1] : 0;
  // Low sample k with the normalisation undone and, when fused, the first
  // update (its high neighbours are loaded by then).
  auto load_lo = [&](const Line& line, const double* src, int k) {
    const Loops& loops = *line.loops;
    if (!fused) {
      loops.divide(line.n, line.lo(k), src, K);
    } else if (line.nh == 0) {
      loops.divide(line.n, line.lo(k), src, K);
      if (line.extra) loops.step1(line.n, line.lo(k), line.extra, 2 * b);
    } else if (k == 0) {
      loops.load_step1(line.n, line.lo(k), src, line.hi(0), 2 * b, K);
    } else if (k < line.nh) {
      loops.load_step2(line.n, line.lo(k), src, line.hi(k - 1), line.hi(k), b, K);
    } else {
      loops.load_step1(line.n, line.lo(k), src, line.hi(k - 1), 2 * b, K);
    }
  };
  auto load = [&](int k0, int k1) {
    for (int j = 0; j < int(lines.size()); j++) {
      const Line& line = lines[j];
      for (int k = std::max(k0, 0); k < std::min(k1, L.h); k++) {
        if (k < L.nh) line.loops->multiply(line.n, line.hi(k), hi_src(j, k), K);
        load_lo(line, lo_src(j, k), k);
      }
    }
  };
  LevelOptions options;
  options.update_on_load = fused;
  inverse_level(lines, r, options, load, done);
}

// Rows of the rebuilt block that an inverse column pass keeps at a time: a
// ring of this many rows is enough for the schedule of r.
inline int inverse_ring_rows(const qel_wavelet_lifting_t* r, int e) {
  if (!schedulable(r)) return e;
  return std::min(e, 2 * inverse_plan(r).last_lag() + 6);
}

}  // namespace qel::lifting

#endif  // QEL_TRANSFORMS_LIFTING_IMPL_H
