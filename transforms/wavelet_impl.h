// The lifting kernel shared by the 1D and 2D wavelets (C++ only).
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
#ifndef QEL_TRANSFORMS_WAVELET_IMPL_H
#define QEL_TRANSFORMS_WAVELET_IMPL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transforms/wavelet.h"

namespace qel::lifting {

// ceil(n / 2^s) for n >= 0 and any s >= 0, without overflow.
inline int ceil_shift(int n, int s) {
  if (s <= 0) return n;
  if (s >= 62) return n > 0 ? 1 : 0;
  return int((int64_t(n) + (int64_t(1) << s) - 1) >> s);
}

// A line of e samples held as its two halves.  Sample k of the low half
// starts at lo + k * slo, sample k of the high half at hi + k * shi.
struct Line {
  double* lo;
  ptrdiff_t slo;
  double* hi;
  ptrdiff_t shi;
  int e;   // samples in the line
  int h;   // low half: ceil(e / 2)
  int nh;  // high half: floor(e / 2)
  ptrdiff_t n;
  // For a one-sample line: the n values that the left-boundary update reads
  // in place of the missing odd neighbour, or null to leave the sample to the
  // normalisation alone.
  const double* extra;

  bool contiguous() const { return slo == n && shi == n; }
};

inline Line make_line(double* lo, ptrdiff_t slo, double* hi, ptrdiff_t shi, int e, ptrdiff_t n,
                      const double* extra = nullptr) {
  return Line{lo, slo, hi, shi, e, (e + 1) / 2, e / 2, n, extra};
}

// ---- Element loops ----
//
// Written on pairs of doubles (a GCC/Clang vector extension that maps to SSE2
// or NEON): lane-wise IEEE operations, so each element is computed exactly
// as by the scalar expression in the tail loops.

typedef double pair __attribute__((vector_size(16)));

inline pair load(const double* p) {
  pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store(double* p, pair v) { std::memcpy(p, &v, sizeof v); }

// d[i] = d[i] + c * (a[i] + b[i])
inline void step2(double* __restrict d, const double* a, const double* b, double c, ptrdiff_t count) {
  const pair cc = {c, c};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    store(d + i, load(d + i) + cc * (load(a + i) + load(b + i)));
    store(d + i + 2, load(d + i + 2) + cc * (load(a + i + 2) + load(b + i + 2)));
  }
  for (; i < count; i++) d[i] = d[i] + c * (a[i] + b[i]);
}

// d[i] = d[i] + c2 * a[i]
inline void step1(double* __restrict d, const double* __restrict a, double c2, ptrdiff_t count) {
  const pair cc = {c2, c2};
  ptrdiff_t i = 0;
  for (; i + 2 <= count; i += 2) store(d + i, load(d + i) + cc * load(a + i));
  for (; i < count; i++) d[i] = d[i] + c2 * a[i];
}

// d[i] = k * s[i]
inline void multiply(double* d, const double* s, double k, ptrdiff_t count) {
  const pair kk = {k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    store(d + i, kk * load(s + i));
    store(d + i + 2, kk * load(s + i + 2));
  }
  for (; i < count; i++) d[i] = k * s[i];
}

// d[i] = s[i] / k
inline void divide(double* d, const double* s, double k, ptrdiff_t count) {
  const pair kk = {k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    store(d + i, load(s + i) / kk);
    store(d + i + 2, load(s + i + 2) / kk);
  }
  for (; i < count; i++) d[i] = s[i] / k;
}

inline void multiply(double* d, double k, ptrdiff_t count) { multiply(d, d, k, count); }
inline void divide(double* d, double k, ptrdiff_t count) { divide(d, d, k, count); }

// ---- Steps over a range of samples [k0, k1) ----

// Predict (or undo it with -a) on the high samples k0 .. k1 - 1.
inline void hi_step(const Line& L, double a, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.nh);
  if (k0 >= k1) return;
  int inner = std::min(k1, L.h - 1);  // samples with a right neighbour
  if (k0 < inner) {
    if (L.contiguous())
      step2(L.hi + k0 * L.n, L.lo + k0 * L.n, L.lo + (k0 + 1) * L.n, a, (inner - k0) * L.n);
    else
      for (int k = k0; k < inner; k++) step2(L.hi + k * L.shi, L.lo + k * L.slo, L.lo + (k + 1) * L.slo, a, L.n);
  }
  int last = L.h - 1;  // a high sample here exists only when e is even
  if (k0 <= last && last < k1) step1(L.hi + last * L.shi, L.lo + last * L.slo, 2 * a, L.n);
}

// Update (or undo it with -b) on the low samples k0 .. k1 - 1.
inline void lo_step(const Line& L, double b, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  if (k0 >= k1) return;
  if (L.nh == 0) {  // a single sample
    if (L.extra) step1(L.lo, L.extra, 2 * b, L.n);
    return;
  }
  if (k0 == 0) step1(L.lo, L.hi, 2 * b, L.n);
  int first = std::max(k0, 1), inner = std::min(k1, L.nh);
  if (first < inner) {
    if (L.contiguous())
      step2(L.lo + first * L.n, L.hi + (first - 1) * L.n, L.hi + first * L.n, b, (inner - first) * L.n);
    else
      for (int k = first; k < inner; k++) step2(L.lo + k * L.slo, L.hi + (k - 1) * L.shi, L.hi + k * L.shi, b, L.n);
  }
  int last = L.nh;  // a low sample here exists only when e is odd (and then e > 2)
  if (L.h > L.nh && k0 <= last && last < k1) step1(L.lo + last * L.slo, L.hi + (last - 1) * L.shi, 2 * b, L.n);
}

// Normalisation of samples [k0, k1) of one half: times k, or divided by k.
inline void scale_half(double* base, ptrdiff_t stride, ptrdiff_t n, int k0, int k1, double k, bool times) {
  if (k0 >= k1) return;
  if (stride == n) {
    times ? multiply(base + k0 * n, k, (k1 - k0) * n) : divide(base + k0 * n, k, (k1 - k0) * n);
    return;
  }
  for (int i = k0; i < k1; i++) times ? multiply(base + i * stride, k, n) : divide(base + i * stride, k, n);
}

// Forward normalisation (low times K, high divided by K) of the given sample
// ranges, or its inverse.
inline void scale(const Line& L, double K, int lo0, int lo1, int hi0, int hi1, bool inverse) {
  scale_half(L.lo, L.slo, L.n, std::max(lo0, 0), std::min(lo1, L.h), K, !inverse);
  scale_half(L.hi, L.shi, L.n, std::max(hi0, 0), std::min(hi1, L.nh), K, inverse);
}

inline int pairs(const qel_wavelet_lifting_t* r) { return r->num_steps / 2; }

// ---- Whole lines, step after step ----

// One forward level on a line already split into its halves.
inline void forward(const Line& L, const qel_wavelet_lifting_t* r) {
  for (int i = 0; i < pairs(r); i++) {
    hi_step(L, r->steps[2 * i], 0, L.nh);
    lo_step(L, r->steps[2 * i + 1], 0, L.h);
  }
  scale(L, r->scale, 0, L.h, 0, L.nh, false);
}

// The steps of one inverse level (the normalisation already undone), in
// place on the halves.
inline void inverse_steps(const Line& L, const qel_wavelet_lifting_t* r) {
  for (int i = pairs(r) - 1; i >= 0; i--) {
    lo_step(L, -r->steps[2 * i + 1], 0, L.h);
    hi_step(L, -r->steps[2 * i], 0, L.nh);
  }
}

// lo[k] = x[2k], hi[k] = x[2k + 1] for a run of e single values.
inline void deinterleave(const double* __restrict x, int e, double* __restrict lo, double* __restrict hi) {
  int nh = e / 2, k = 0;
  for (; k + 2 <= nh; k += 2) {
    pair a = load(x + 2 * k), b = load(x + 2 * k + 2);
    store(lo + k, __builtin_shufflevector(a, b, 0, 2));
    store(hi + k, __builtin_shufflevector(a, b, 1, 3));
  }
  for (; k < nh; k++) {
    lo[k] = x[2 * k];
    hi[k] = x[2 * k + 1];
  }
  if (e & 1) lo[nh] = x[e - 1];
}

inline void interleave(const double* __restrict lo, const double* __restrict hi, int e, double* __restrict x) {
  int nh = e / 2, k = 0;
  for (; k + 2 <= nh; k += 2) {
    pair a = load(lo + k), b = load(hi + k);
    store(x + 2 * k, __builtin_shufflevector(a, b, 0, 2));
    store(x + 2 * k + 2, __builtin_shufflevector(a, b, 1, 3));
  }
  for (; k < nh; k++) {
    x[2 * k] = lo[k];
    x[2 * k + 1] = hi[k];
  }
  if (e & 1) x[e - 1] = lo[nh];
}

// Samples [k0, k1) of both halves of a line of single values, from and to
// the interleaved run x.
inline void split_samples(const double* x, const Line& L, int k0, int k1) {
  int i0 = 2 * std::max(k0, 0), i1 = std::min(2 * k1, L.e);
  if (i0 < i1) deinterleave(x + i0, i1 - i0, L.lo + i0 / 2, L.hi + i0 / 2);
}

inline void join_samples(const Line& L, int k0, int k1, double* x) {
  int i0 = 2 * std::max(k0, 0), i1 = std::min(2 * k1, L.e);
  if (i0 < i1) interleave(L.lo + i0 / 2, L.hi + i0 / 2, i1 - i0, x + i0);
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

  void add(bool is_high, double c) {
    int d = 0;
    if (count > 0) d = lag[count - 1] + (is_high && !high[count - 1] ? 1 : 0);
    high[count] = is_high;
    coef[count] = c;
    lag[count] = d;
    count++;
  }
  int last_lag() const { return count ? lag[count - 1] : 0; }
  void run(const Line& L, int k0, int k1) const {
    for (int q = 0; q < count; q++) {
      if (high[q]) hi_step(L, coef[q], k0 - lag[q], k1 - lag[q]);
      else lo_step(L, coef[q], k0 - lag[q], k1 - lag[q]);
    }
  }
};

// Records with more pairs than a schedule holds go step after step.
inline bool schedulable(const qel_wavelet_lifting_t* r) { return 2 * pairs(r) <= Schedule::kMaxSteps; }

inline Schedule forward_plan(const qel_wavelet_lifting_t* r) {
  Schedule plan;
  for (int i = 0; i < pairs(r); i++) {
    plan.add(true, r->steps[2 * i]);
    plan.add(false, r->steps[2 * i + 1]);
  }
  return plan;
}

inline Schedule inverse_plan(const qel_wavelet_lifting_t* r) {
  Schedule plan;
  for (int i = pairs(r) - 1; i >= 0; i--) {
    plan.add(false, -r->steps[2 * i + 1]);
    plan.add(true, -r->steps[2 * i]);
  }
  return plan;
}

// load(k0, k1) makes samples [k0, k1) of both halves available, one chunk
// ahead of the steps; after(k0, k1) follows the steps of each chunk.
template <class Load, class After>
void sweep(const Line& L, const Schedule& plan, int chunk, Load load, After after) {
  load(0, chunk);
  int span = std::max(L.h, L.nh + 1) + plan.last_lag() + 1;
  for (int k = 0; k < span; k += chunk) {
    load(k + chunk, k + 2 * chunk);
    plan.run(L, k, k + chunk);
    after(k, k + chunk);
  }
}

// One forward level.  load(k0, k1) fills samples [k0, k1) of both halves
// (each clipped to its size by load); done(lo0, lo1, hi0, hi1) is told which
// samples of each half are final, normalisation included.
template <class Load, class Done>
void forward_level(const Line& L, const qel_wavelet_lifting_t* r, int chunk, Load load, Done done) {
  if (!schedulable(r)) {
    load(0, L.h);
    forward(L, r);
    done(0, L.h, 0, L.nh);
    return;
  }
  Schedule plan = forward_plan(r);
  int d = plan.last_lag();
  sweep(L, plan, chunk, load, [&](int k0, int k1) {
    // The last step updates the low half at lag d; a high sample is read by
    // the updates of its two low neighbours, so it is final one later.
    int lo0 = std::max(k0 - d, 0), lo1 = std::min(k1 - d, L.h);
    int hi0 = std::max(k0 - d - 1, 0), hi1 = std::min(k1 - d - 1, L.nh);
    scale(L, r->scale, lo0, lo1, hi0, hi1, false);
    done(lo0, lo1, hi0, hi1);
  });
}

// One inverse level in place on the halves.  load(k0, k1) fills samples
// [k0, k1) of both halves with the normalisation undone (clipped by load);
// done(k0, k1) is told that samples [k0, k1) of both halves are rebuilt.
template <class Load, class Done>
void inverse_level(const Line& L, const qel_wavelet_lifting_t* r, int chunk, Load load, Done done) {
  int size = std::max(L.h, L.nh);
  if (!schedulable(r)) {
    load(0, size);
    inverse_steps(L, r);
    done(0, size);
    return;
  }
  Schedule plan = inverse_plan(r);
  int d = plan.last_lag();
  sweep(L, plan, chunk, load, [&](int k0, int k1) {
    int a = std::max(k0 - d, 0), b = std::min(k1 - d, size);
    if (a < b) done(a, b);
  });
}

// Chunk of a line of single values: small enough for a few chunks of both
// halves and the source to stay in the first-level cache.
constexpr int kLineChunk = 256;

// Forward level of a line of e single values read from x into contiguous
// halves lo and hi (extra as in Line).
inline void forward_line(const double* x, int e, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                         const double* extra = nullptr) {
  Line L = make_line(lo, 1, hi, 1, e, 1, extra);
  forward_level(L, r, kLineChunk, [&](int k0, int k1) { split_samples(x, L, k0, k1); }, [](int, int, int, int) {});
}

// Inverse level of a line held as contiguous halves lo and hi (changed in
// place), rebuilt into the e values at x.
inline void inverse_line(double* lo, double* hi, int e, double* x, const qel_wavelet_lifting_t* r,
                         const double* extra = nullptr) {
  Line L = make_line(lo, 1, hi, 1, e, 1, extra);
  inverse_level(
      L, r, kLineChunk, [&](int k0, int k1) { scale(L, r->scale, k0, k1, k0, k1, true); },
      [&](int k0, int k1) { join_samples(L, k0, k1, x); });
}

// Forward level on the columns of a block of e rows of n values: src(i) is
// row i; the low rows go to lo and the high rows to hi (row length n), and
// done(half, k) is told when row k of a half (0 low, 1 high) is final.
template <class Src, class Done>
void forward_columns(Src src, int e, ptrdiff_t n, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                     Done done) {
  Line L = make_line(lo, n, hi, n, e, n);
  auto load = [&](int k0, int k1) {
    for (int k = std::max(k0, 0); k < std::min(k1, L.h); k++) std::copy_n(src(2 * k), n, lo + k * n);
    for (int k = std::max(k0, 0); k < std::min(k1, L.nh); k++) std::copy_n(src(2 * k + 1), n, hi + k * n);
  };
  forward_level(L, r, 1, load, [&](int lo0, int lo1, int hi0, int hi1) {
    for (int k = lo0; k < lo1; k++) done(0, k);
    for (int k = hi0; k < hi1; k++) done(1, k);
  });
}

// Inverse level on the columns of a block: lo_src(k) and hi_src(k) are the
// low and high rows (n values each); the e rebuilt rows go to dst.
template <class LoSrc, class HiSrc>
void inverse_columns(LoSrc lo_src, HiSrc hi_src, int e, ptrdiff_t n, double* dst, const qel_wavelet_lifting_t* r) {
  Line L = make_line(dst, 2 * n, dst + n, 2 * n, e, n);
  auto load = [&](int k0, int k1) {
    for (int k = std::max(k0, 0); k < std::min(k1, L.h); k++) divide(dst + 2 * k * n, lo_src(k), r->scale, n);
    for (int k = std::max(k0, 0); k < std::min(k1, L.nh); k++) multiply(dst + (2 * k + 1) * n, hi_src(k), r->scale, n);
  };
  inverse_level(L, r, 1, load, [](int, int) {});
}

}  // namespace qel::lifting

#endif  // QEL_TRANSFORMS_WAVELET_IMPL_H
