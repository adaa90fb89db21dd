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

// d[i] = d[i] + c * (a[i] + b[i])
inline void step2(double* __restrict d, const double* a, const double* b, double c, ptrdiff_t count) {
  for (ptrdiff_t i = 0; i < count; i++) d[i] = d[i] + c * (a[i] + b[i]);
}

// d[i] = d[i] + c2 * a[i]
inline void step1(double* __restrict d, const double* __restrict a, double c2, ptrdiff_t count) {
  for (ptrdiff_t i = 0; i < count; i++) d[i] = d[i] + c2 * a[i];
}

inline void multiply(double* d, double k, ptrdiff_t count) {
  for (ptrdiff_t i = 0; i < count; i++) d[i] = k * d[i];
}

inline void divide(double* d, double k, ptrdiff_t count) {
  for (ptrdiff_t i = 0; i < count; i++) d[i] = d[i] / k;
}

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

// Normalisation of samples k0 .. k1 - 1 of each half.
inline void scale_lo(const Line& L, double k, int k0, int k1, bool inverse) {
  for (int i = std::max(k0, 0); i < std::min(k1, L.h); i++)
    inverse ? divide(L.lo + i * L.slo, k, L.n) : multiply(L.lo + i * L.slo, k, L.n);
}

inline void scale_hi(const Line& L, double k, int k0, int k1, bool inverse) {
  for (int i = std::max(k0, 0); i < std::min(k1, L.nh); i++)
    inverse ? multiply(L.hi + i * L.shi, k, L.n) : divide(L.hi + i * L.shi, k, L.n);
}

inline int pairs(const qel_wavelet_lifting_t* r) { return r->num_steps / 2; }

// ---- Whole lines, step after step ----

// One forward level on a line already split into its halves.
inline void forward(const Line& L, const qel_wavelet_lifting_t* r) {
  for (int i = 0; i < pairs(r); i++) {
    hi_step(L, r->steps[2 * i], 0, L.nh);
    lo_step(L, r->steps[2 * i + 1], 0, L.h);
  }
  if (L.contiguous()) {
    multiply(L.lo, r->scale, L.h * L.n);
    divide(L.hi, r->scale, L.nh * L.n);
  } else {
    scale_lo(L, r->scale, 0, L.h, false);
    scale_hi(L, r->scale, 0, L.nh, false);
  }
}

// One inverse level, in place on the halves.
inline void inverse(const Line& L, const qel_wavelet_lifting_t* r) {
  if (L.contiguous()) {
    divide(L.lo, r->scale, L.h * L.n);
    multiply(L.hi, r->scale, L.nh * L.n);
  } else {
    scale_lo(L, r->scale, 0, L.h, true);
    scale_hi(L, r->scale, 0, L.nh, true);
  }
  for (int i = pairs(r) - 1; i >= 0; i--) {
    lo_step(L, -r->steps[2 * i + 1], 0, L.h);
    hi_step(L, -r->steps[2 * i], 0, L.nh);
  }
}

// lo[k] = x[2k], hi[k] = x[2k + 1] for a line of e single values.
inline void deinterleave(const double* __restrict x, int e, double* __restrict lo, double* __restrict hi) {
  int nh = e / 2;
  for (int k = 0; k < nh; k++) {
    lo[k] = x[2 * k];
    hi[k] = x[2 * k + 1];
  }
  if (e & 1) lo[nh] = x[e - 1];
}

inline void interleave(const double* __restrict lo, const double* __restrict hi, int e, double* __restrict x) {
  int nh = e / 2;
  for (int k = 0; k < nh; k++) {
    x[2 * k] = lo[k];
    x[2 * k + 1] = hi[k];
  }
  if (e & 1) x[e - 1] = lo[nh];
}

// ---- Lines of row vectors, one pass over memory ----
//
// Lifting the columns of a block treats each of its rows as one sample of n
// values.  Running the steps one after the other would sweep the block once
// per step; instead the steps run as a wavefront: at time t, step q works on
// sample t - lag[q], where the lags are just large enough for every operand
// to be final.  Each step sees exactly the values it would see in the
// step-after-step order, and the block is read and written once.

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
  void run(const Line& L, int t) const {
    for (int q = 0; q < count; q++) {
      int k = t - lag[q];
      if (high[q]) hi_step(L, coef[q], k, k + 1);
      else lo_step(L, coef[q], k, k + 1);
    }
  }
};

// Records with more pairs than a schedule holds fall back to the
// step-after-step order.
inline bool schedulable(const qel_wavelet_lifting_t* r) { return 2 * pairs(r) <= Schedule::kMaxSteps; }

// Forward level on the columns of a block: src(i) is row i (n values) of an
// e-row block; the low rows go to lo, the high rows to hi (row length n).
template <class Src>
void forward_rows(Src src, int e, ptrdiff_t n, double* lo, double* hi, const qel_wavelet_lifting_t* r) {
  Line L = make_line(lo, n, hi, n, e, n);
  auto load = [&](int k_lo, int k_hi) {
    if (k_lo < L.h) std::copy_n(src(2 * k_lo), n, lo + k_lo * n);
    if (k_hi < L.nh) std::copy_n(src(2 * k_hi + 1), n, hi + k_hi * n);
  };
  if (!schedulable(r)) {
    for (int k = 0; k < L.h; k++) load(k, k);
    forward(L, r);
    return;
  }
  Schedule plan;
  for (int i = 0; i < pairs(r); i++) {
    plan.add(true, r->steps[2 * i]);
    plan.add(false, r->steps[2 * i + 1]);
  }
  int d = plan.last_lag();
  load(0, e);
  for (int t = 0, end_t = std::max(L.h, L.nh + 1) + d; t <= end_t; t++) {
    load(t + 1, t);
    plan.run(L, t);
    scale_lo(L, r->scale, t - d, t - d + 1, false);
    scale_hi(L, r->scale, t - d - 1, t - d, false);
  }
}

// Inverse level on the columns of a block: lo_src(k) and hi_src(k) are the
// low and high rows (n values each); the e rebuilt rows go to dst.
template <class LoSrc, class HiSrc>
void inverse_rows(LoSrc lo_src, HiSrc hi_src, int e, ptrdiff_t n, double* dst, const qel_wavelet_lifting_t* r) {
  Line L = make_line(dst, 2 * n, dst + n, 2 * n, e, n);
  auto load = [&](int k_lo, int k_hi) {
    if (k_lo < L.h) {
      const double* s = lo_src(k_lo);
      double* d = dst + 2 * k_lo * n;
      for (ptrdiff_t j = 0; j < n; j++) d[j] = s[j] / r->scale;
    }
    if (k_hi < L.nh) {
      const double* s = hi_src(k_hi);
      double* d = dst + (2 * k_hi + 1) * n;
      for (ptrdiff_t j = 0; j < n; j++) d[j] = r->scale * s[j];
    }
  };
  if (!schedulable(r)) {
    for (int k = 0; k < L.h; k++) load(k, k);
    for (int i = pairs(r) - 1; i >= 0; i--) {
      lo_step(L, -r->steps[2 * i + 1], 0, L.h);
      hi_step(L, -r->steps[2 * i], 0, L.nh);
    }
    return;
  }
  Schedule plan;
  for (int i = pairs(r) - 1; i >= 0; i--) {
    plan.add(false, -r->steps[2 * i + 1]);
    plan.add(true, -r->steps[2 * i]);
  }
  load(0, e);
  for (int t = 0, end_t = std::max(L.h, L.nh) + plan.last_lag() + 1; t <= end_t; t++) {
    load(t + 1, t);
    plan.run(L, t);
  }
}

}  // namespace qel::lifting

#endif  // QEL_TRANSFORMS_WAVELET_IMPL_H
