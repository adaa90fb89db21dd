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
//
// This header holds the engine's interface and its templates (the sweeps
// that take the caller's loads and stores); the code that needs no caller's
// type (the steps, the schedules, whole lines) is in lifting.cpp.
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
  // Forward: where the normalised values of samples [to0, to1) of each half
  // go instead of back into the line (the rows of the blocks a 2D level
  // fills), written by the last step; the other samples stay in place.
  Rows lo_to, hi_to;
  int to0 = 0, to1 = 0;
  // Those final values are written with non-temporal stores where the rows
  // allow it (see streaming in transforms/wavelet2D.cpp).
  bool stream = false;

  bool packed() const { return lo.packed(n) && hi.packed(n) && to0 >= to1; }
  // Where the forward normalisation leaves sample k of each half.
  double* lo_final(int k) const { return k >= to0 && k < to1 ? lo_to(k) : lo(k); }
  double* hi_final(int k) const { return k >= to0 && k < to1 ? hi_to(k) : hi(k); }
};

inline Line make_line(const Loops& loops, Rows lo, Rows hi, int e, ptrdiff_t n, const double* extra = nullptr) {
  return Line{lo, hi, e, (e + 1) / 2, e / 2, n, extra, &loops, Rows{}, Rows{}, 0, 0, false};
}

// L with the normalised values of its samples [k0, k1) sent to lo_to and
// hi_to.
inline Line with_destination(Line L, Rows lo_to, Rows hi_to, int k0, int k1) {
  L.lo_to = lo_to;
  L.hi_to = hi_to;
  L.to0 = k0;
  L.to1 = k1;
  return L;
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
  // The same with the last forward update normalising (as step2_scale),
  // its results stored at lo and hpo (which may be l and hp): lo[i] = k *
  // (l[i] + b * (hp[i] + h[i])), then hpo[i] = hp[i] / k.
  void (*step2_pair_scale)(ptrdiff_t count, double* h, const double* l, const double* l1, const double* hp, double a,
                           double b, double k, double* lo, double* hpo);
  // The same storing lo and hpo (16-byte aligned, memory that no other
  // operand reaches) with non-temporal stores.
  void (*step2_pair_scale_streamed)(ptrdiff_t count, double* h, const double* l, const double* l1, const double* hp,
                                    double a, double b, double k, double* lo, double* hpo);
  // The first inverse update while the low sample s is loaded (the high ones
  // already loaded with their normalisation undone): d[i] = s[i] / k + c *
  // (a[i] + b[i]), and d[i] = s[i] / k + c2 * a[i] at the ends.
  void (*load_step2)(ptrdiff_t count, double* d, const double* s, const double* a, const double* b, double c,
                     double k);
  void (*load_step1)(ptrdiff_t count, double* d, const double* s, const double* a, double c2, double k);
  // The last forward update with the normalisation, its results stored at
  // dto and ato (which may be d and a): dto[i] = k * (d[i] + c * (a[i] +
  // b[i])), then ato[i] = a[i] / k (a is read for the last time; it may
  // overlap b).
  void (*step2_scale)(ptrdiff_t count, const double* d, const double* a, const double* b, double c, double k,
                      double* dto, double* ato);
  // dto[i] = k * (d[i] + c2 * a[i]) (dto may be d)
  void (*step1_scale)(ptrdiff_t count, const double* d, const double* a, double c2, double k, double* dto);
  // The first inverse update with the normalisation undone: d[i] = d[i] / k
  // + c * (k * a[i] + k * b[i]), then a[i] = k * a[i] (a as in step2_scale).
  void (*step2_unscale)(ptrdiff_t count, double* d, double* a, const double* b, double c, double k);
  // d[i] = d[i] / k + c2 * (k * a[i])
  void (*step1_unscale)(ptrdiff_t count, double* d, const double* a, double c2, double k);
  // d[i] = k * s[i] (d may be s)
  void (*multiply)(ptrdiff_t count, double* d, const double* s, double k);
  // d[i] = s[i] / k (d may be s)
  void (*divide)(ptrdiff_t count, double* d, const double* s, double k);
  // multiply and load_step2 asking for the next row (count values at next)
  // to be brought into the cache as they go, a cache line at a time.
  void (*multiply_ahead)(ptrdiff_t count, const double* next, double* d, const double* s, double k);
  void (*load_step2_ahead)(ptrdiff_t count, const double* next, double* d, const double* s, const double* a,
                           const double* b, double c, double k);
  // lo[k] = x[2k], hi[k] = x[2k + 1] + c * (x[2k] + x[2k + 2]): the split of
  // a run and its first predict in one pass (reads x[0 .. 2 count]).
  void (*split_predict)(ptrdiff_t count, const double* x, double* lo, double* hi, double c);
  // lo[k] = x[2k], hi[k] = x[2k + 1], and back.
  void (*deinterleave)(ptrdiff_t count, const double* x, double* lo, double* hi);
  void (*interleave)(ptrdiff_t count, const double* lo, const double* hi, double* x);
  // x[2k] = lo[k], x[2k + 1] = hi[k] + c * (lo[k] + lo[k + 1]): the last
  // inverse predict and the join in one pass (reads lo[0 .. count]).
  void (*predict_join)(ptrdiff_t count, const double* lo, const double* hi, double c, double* x);
  // A whole forward level of a line of e single values from x into the
  // halves lo and hi, all steps in one pass, and the inverse level from the
  // halves (left as they are) into x; false, doing nothing, for records of
  // more than two pairs or lines too short for the path's vectors.  next,
  // when not null, is the line of e values to be read (forward) or written
  // (inverse) after this one: it is asked into the cache a little at a
  // time as this line is read or written.
  bool (*forward_row)(const double* x, int e, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                      const double* next);
  bool (*inverse_row)(const double* lo, const double* hi, int e, double* x, const qel_wavelet_lifting_t* r,
                      double* next);
};

// The tables of the portable, AVX2 and AVX-512 paths (the wide ones where
// QEL_SIMD_WIDE is set).
const simd::by_level<const Loops*>& loops_by_path();

// The loops of the path the library runs on now.  Choose once per
// transform, not per line.
inline const Loops& chosen_loops() { return *loops_by_path().pick(); }

// ---- The engine (transforms/lifting.cpp) ----

// Which way a level goes: the normalisation (low samples times K, high ones
// divided by K) is applied going forward and undone going back.
enum class Direction { forward, inverse };

// The normalisation of the given sample ranges (forward: stored where the
// line sends its final values), or its inverse.
void scale(const Line& L, double K, int lo0, int lo1, int hi0, int hi1, Direction direction);

inline int pairs(const qel_wavelet_lifting_t* r) { return r->num_steps / 2; }

// ---- Whole lines, step after step ----

// One forward level on a line already split into its halves.
void forward(const Line& L, const qel_wavelet_lifting_t* r);

// The steps of one inverse level (the normalisation already undone), in
// place on the halves.
void inverse_steps(const Line& L, const qel_wavelet_lifting_t* r);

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
  bool pairs_with_next(const Line& L, int q) const;

  // The steps of chunk [k0, k1), each at its lag.
  void run(const Line& L, int k0, int k1) const;
};

// The steps of chunk [k0, k1), strip by strip for long row vectors (their
// lanes are independent, so the order over lanes does not matter).
void run_steps(const Schedule& plan, const Line& L, int k0, int k1);

// Records with more pairs than a schedule holds go step after step.
inline bool schedulable(const qel_wavelet_lifting_t* r) { return 2 * pairs(r) <= Schedule::kMaxSteps; }

Schedule forward_plan(const qel_wavelet_lifting_t* r);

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

Schedule inverse_plan(const qel_wavelet_lifting_t* r, const LevelOptions& options = {});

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
// each half are final, normalisation included (and stored where each line
// sends its final values).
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

// Forward level of a line of e single values read from x into contiguous
// halves lo and hi (extra as in Line).  next: the line of e values that
// will be read after x (the next row of an image), brought into the cache
// while x is lifted, or null.
void forward_line(const Loops& loops, const double* x, int e, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                  const double* extra = nullptr, const double* next = nullptr);

// Inverse level of a line held as contiguous halves lo and hi (changed in
// place), rebuilt into the e values at x.  next: the line of e values that
// will be written after x, brought into the cache for writing while x is
// written, or null.
void inverse_line(const Loops& loops, double* lo, double* hi, int e, double* x, const qel_wavelet_lifting_t* r,
                  const double* extra = nullptr, double* next = nullptr);

// Forward level on the columns of blocks whose rows are the samples:
// fill(k0, k1) writes samples [k0, k1) of both halves of every line, in place
// of which they are lifted; the last step stores them, normalised, where the
// line sends its final values (in place for the samples it sends nowhere).
template <class Fill>
void forward_columns(Lines lines, const qel_wavelet_lifting_t* r, Fill fill) {
  forward_level(lines, r, LevelOptions{}, fill, [](int, int, int, int) {});
}

// Inverse level on the columns of blocks: lo_src(j, k) and hi_src(j, k) are
// the low and high rows of line j, which holds the rebuilt rows (sample k of
// its low half is row 2k, of its high half row 2k + 1; the rows of sample k +
// 1 are asked into the cache as those of sample k are read); done(k0, k1) is
// told when rows 2k0 .. 2k1 - 1 of every line are final.
template <class LoSrc, class HiSrc, class Done>
void inverse_columns(Lines lines, LoSrc lo_src, HiSrc hi_src, const qel_wavelet_lifting_t* r, Done done) {
  const Line& L = lines[0];
  bool fused = fused_steps(r);
  double K = r->scale, b = fused ? -r->steps[r->num_steps / 2 * 2 - 1] : 0;
  // Low sample k with the normalisation undone and, when fused, the first
  // update (its high neighbours are loaded by then).
  auto load_lo = [&](const Line& line, const double* src, const double* next, int k) {
    const Loops& loops = *line.loops;
    if (!fused) {
      loops.divide(line.n, line.lo(k), src, K);
    } else if (line.nh == 0) {
      loops.divide(line.n, line.lo(k), src, K);
      if (line.extra) loops.step1(line.n, line.lo(k), line.extra, 2 * b);
    } else if (k == 0) {
      loops.load_step1(line.n, line.lo(k), src, line.hi(0), 2 * b, K);
    } else if (k < line.nh && next) {
      loops.load_step2_ahead(line.n, next, line.lo(k), src, line.hi(k - 1), line.hi(k), b, K);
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
        // The sources of the next sample are asked for as these are read.
        if (k + 1 < L.nh) line.loops->multiply_ahead(line.n, hi_src(j, k + 1), line.hi(k), hi_src(j, k), K);
        else if (k < L.nh) line.loops->multiply(line.n, line.hi(k), hi_src(j, k), K);
        load_lo(line, lo_src(j, k), k + 1 < L.h ? lo_src(j, k + 1) : nullptr, k);
      }
    }
  };
  LevelOptions options;
  options.update_on_load = fused;
  inverse_level(lines, r, options, load, done);
}

// Orders the non-temporal stores of this thread before its later stores:
// called when a level that streamed its final values ends, before another
// thread (or the caller) may read them.
void fence_streamed_stores();

// Rows of the rebuilt block that an inverse column pass keeps at a time: a
// ring of this many rows is enough for the schedule of r.
int inverse_ring_rows(const qel_wavelet_lifting_t* r, int e);

}  // namespace qel::lifting

#endif  // QEL_TRANSFORMS_LIFTING_IMPL_H
