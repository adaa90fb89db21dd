// The vector kernels of the Fourier transforms: the radix-2 passes of the
// blocks (alone, with a spectral product inside, or with the reordering to
// and from natural order inside), the twiddle products and the column step
// of long transforms, for each instruction-set path (fft_impl.h,
// BlockKernels and ColumnKernels), with the twiddle tables laid out for
// them.
//
// GCC's vectoriser turns the complex products of scalar loops into fused
// multiply-add/subtract instructions wherever the target has them, even with
// -ffp-contract=off, which would make the bits depend on -march.  The
// vector code here is written by hand, so the vectoriser is not needed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "containers/vec.h"
#include "transforms/fft_impl.h"

namespace {

using qel::fft::BlockKernels;
using qel::fft::fft_roots;

// ---- Twiddles of the radix-2 passes, laid out for the vector kernels ----
//
// The pass of span s (half h = s/2) uses, for i < h, the root
// fft_roots[S - i (S/s)] forward and fft_roots[i (S/s)] inverse.  They are
// copied here at index h + i, once with the real part in both halves of the
// element and once with the imaginary part, so a kernel loads the twiddles
// of consecutive butterflies with plain vector loads.  Same values, no new
// rounding.  Each table starts on a cache line, so that no vector load of
// it straddles two lines.
struct PassTwiddles {
  cplx* re = nullptr;  // (w.r, w.r)
  cplx* im = nullptr;  // (w.i, w.i)
  cvec re_owner = nullptr, im_owner = nullptr;
};
PassTwiddles pass_forward, pass_inverse;

using qel::fft::kLineValues;
using qel::fft::line_start;

void build(PassTwiddles& t, int S, bool inverse) {
  qel::fft::set_table(t.re_owner, cvec_new(S + kLineValues));
  qel::fft::set_table(t.im_owner, cvec_new(S + kLineValues));
  t.re = line_start(t.re_owner);
  t.im = line_start(t.im_owner);
  t.re[0] = t.im[0] = cplx_0;
  for (int h = 1; h < S; h *= 2) {
    int stride = S / (2 * h);
    for (int i = 0; i < h; i++) {
      cplx w = fft_roots[inverse ? i * stride : S - i * stride];
      t.re[h + i] = qel_cplx_make(w.r, w.r);
      t.im[h + i] = qel_cplx_make(w.i, w.i);
    }
  }
}

// ---- Vector kernels ----
//
// L complex values in one vector of 2L doubles (a GCC/Clang vector
// extension: lane-wise IEEE operations).  The complex product of a value a
// by a twiddle w held as (w.r, w.r) and (w.i, w.i) is
//   t1 = a * wr = (a.r w.r, a.i w.r),  t2 = swap(a) * wi = (a.i w.i, a.r w.i)
//   (t1 - t2 in the real lanes, t1 + t2 in the imaginary lanes)
// that is a.r w.r - a.i w.i and a.i w.r + a.r w.i: the two products and the
// one addition or subtraction of cmul, in the same roles (both operations
// commute exactly), never fused: the products are kept rounded, so that no
// compiler or flags can fuse them in the kernels compiled for AVX-512, whose
// instruction set has fused multiply-add/subtract.

// lanes<L> holds what depends on the width L: the vector type and its
// shuffles (swap the parts of each value, take real lanes from one vector and
// imaginary lanes from another, broadcast one value, duplicate the real or
// the imaginary parts, and, up to L = 2, turn L groups of four consecutive
// values into four vectors of one group element each and back).  A wider kernel needs only a
// new lanes<L> and a target-specific entry point instantiating the templates
// below with that width.
template <int L>
struct lanes;
template <>
struct lanes<1> {
  typedef double v __attribute__((vector_size(16)));
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 3); }
  static v broadcast(const v& a) { return a; }
  static v real_parts(const v& a) { return __builtin_shufflevector(a, a, 0, 0); }
  static v imag_parts(const v& a) { return __builtin_shufflevector(a, a, 1, 1); }
  static void transpose(v&, v&, v&, v&) {}
  static void untranspose(v&, v&, v&, v&) {}
};
template <>
struct lanes<2> {
  typedef double v __attribute__((vector_size(32)));  // AVX2 and AVX-512 kernels
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 5, 2, 7); }
  static v broadcast(const lanes<1>::v& a) { return __builtin_shufflevector(a, a, 0, 1, 0, 1); }
  static v real_parts(const v& a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2); }
  static v imag_parts(const v& a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3); }
  // Values 0 .. 7 in x0 .. x3 as two groups of four (0-3, 4-7) become the
  // columns (0, 4), (1, 5), (2, 6), (3, 7), and back.
  static void transpose(v& x0, v& x1, v& x2, v& x3) {
    v a = __builtin_shufflevector(x0, x2, 0, 1, 4, 5), b = __builtin_shufflevector(x0, x2, 2, 3, 6, 7);
    v c = __builtin_shufflevector(x1, x3, 0, 1, 4, 5), d = __builtin_shufflevector(x1, x3, 2, 3, 6, 7);
    x0 = a, x1 = b, x2 = c, x3 = d;
  }
  static void untranspose(v& a, v& b, v& c, v& d) {
    v x0 = __builtin_shufflevector(a, b, 0, 1, 4, 5), x2 = __builtin_shufflevector(a, b, 2, 3, 6, 7);
    v x1 = __builtin_shufflevector(c, d, 0, 1, 4, 5), x3 = __builtin_shufflevector(c, d, 2, 3, 6, 7);
    a = x0, b = x1, c = x2, d = x3;
  }
};
template <>
struct lanes<4> {
  typedef double v __attribute__((vector_size(64)));  // AVX-512 kernels
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 9, 2, 11, 4, 13, 6, 15); }
  static v broadcast(const lanes<1>::v& a) { return __builtin_shufflevector(a, a, 0, 1, 0, 1, 0, 1, 0, 1); }
  static v real_parts(const v& a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2, 4, 4, 6, 6); }
  static v imag_parts(const v& a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3, 5, 5, 7, 7); }
  // No transpose: the spans 4 and 2 go two groups at a time (double_pass).
};

template <int L>
using pack = typename lanes<L>::v;

template <int L>
inline pack<L> load(const cplx* p) {
  pack<L> r;
  std::memcpy(&r, p, sizeof r);
  return r;
}
template <int L>
inline void store(cplx* p, const pack<L>& x) {
  std::memcpy(p, &x, sizeof x);
}

template <int L>
inline pack<L> splat(double s) {
  pack<L> f;
  for (int e = 0; e < 2 * L; e++) f[e] = s;
  return f;
}

template <int L>
inline pack<L> mul(const pack<L>& a, const pack<L>& wr, const pack<L>& wi) {
  pack<L> t1 = a * wr, t2 = lanes<L>::swap(a) * wi;
  qel::simd::keep_rounded(t1);
  qel::simd::keep_rounded(t2);
  return lanes<L>::real_imag(t1 - t2, t1 + t2);
}

// Twiddle k + t in lane t, or twiddle k in every lane.
template <int L>
struct twiddles {
  pack<L> re, im;
  static twiddles at(const PassTwiddles& tw, ptrdiff_t k) { return {load<L>(tw.re + k), load<L>(tw.im + k)}; }
  static twiddles all(const PassTwiddles& tw, ptrdiff_t k) {
    return {lanes<L>::broadcast(load<1>(tw.re + k)), lanes<L>::broadcast(load<1>(tw.im + k))};
  }
};

// The butterflies, on L pairs at once.
// Forward (decimation in frequency): u + v, (u - v) w.
template <int L>
inline void dif_butterfly(pack<L>& u, pack<L>& v, const twiddles<L>& w) {
  pack<L> d = u - v;
  u = u + v;
  v = mul<L>(d, w.re, w.im);
}
// Inverse (decimation in time): u + v w, u - v w.
template <int L>
inline void dit_butterfly(pack<L>& u, pack<L>& v, const twiddles<L>& w) {
  pack<L> t = mul<L>(v, w.re, w.im);
  v = u - t;
  u = u + t;
}

// The pair of passes of spans 4q and 2q (forward) or 2q and 4q (inverse) on
// the values a, b, c, d at offsets 0, q, 2q, 3q of a group: twiddles t1 of
// span 2q, t2 and t3 of span 4q.
template <int L, bool Inverse>
inline void butterfly_pair(pack<L>& a, pack<L>& b, pack<L>& c, pack<L>& d, const twiddles<L>& t1,
                           const twiddles<L>& t2, const twiddles<L>& t3) {
  if constexpr (Inverse) {
    dit_butterfly<L>(a, b, t1);
    dit_butterfly<L>(c, d, t1);
    dit_butterfly<L>(a, c, t2);
    dit_butterfly<L>(b, d, t3);
  } else {
    dif_butterfly<L>(a, c, t2);
    dif_butterfly<L>(b, d, t3);
    dif_butterfly<L>(a, b, t1);
    dif_butterfly<L>(c, d, t1);
  }
}

// body.template operator()<L>(i) for i = first .. count - 1: W values at a
// time, then at most one run of each narrower width down to one value, from
// the same body.
template <int W, class Body>
inline void for_lanes(ptrdiff_t count, Body&& body, ptrdiff_t first = 0) {
  ptrdiff_t i = first;
  if constexpr (W > 1) {
    for (; i + W <= count; i += W) body.template operator()<W>(i);
    for_lanes<W / 2>(count, body, i);
  } else {
    for (; i < count; i++) body.template operator()<1>(i);
  }
}

// A pass's store, its values times `scale` (cscale) when Scaled: the
// factor 1/N of an inverse transform made by its last pass.
template <bool Scaled, int L>
inline void store_as(cplx* p, const pack<L>& x, double scale) {
  if constexpr (Scaled) store<L>(p, x * splat<L>(scale));
  else store<L>(p, x);
}

// One pass of span 2h over a block of M values.
template <int W, bool Inverse, bool Scaled = false>
inline void single_pass(cplx* p, ptrdiff_t M, ptrdiff_t h, const PassTwiddles& tw, double scale = 1) {
  for (ptrdiff_t g = 0; g < M; g += 2 * h)
    for_lanes<W>(h, [&]<int L>(ptrdiff_t i) {
      pack<L> u = load<L>(p + g + i), v = load<L>(p + g + h + i);
      auto w = twiddles<L>::at(tw, h + i);
      if constexpr (Inverse) dit_butterfly<L>(u, v, w);
      else dif_butterfly<L>(u, v, w);
      store_as<Scaled, L>(p + g + i, u, scale);
      store_as<Scaled, L>(p + g + h + i, v, scale);
    });
}

// Two successive passes, spans 4q and 2q (forward) or 2q and 4q (inverse),
// with the four values of each pair of butterflies held in registers: half
// the memory traffic, the same butterflies.
template <int W, bool Inverse, bool Scaled = false>
inline void double_pass(cplx* p, ptrdiff_t M, ptrdiff_t q, const PassTwiddles& tw, double scale = 1) {
  if (q == 1 && W > 1) {
    // Spans 4 and 2: each group of four values is one pair of butterflies,
    // with the same twiddles; two groups go side by side in the lanes (at
    // most: four would need a transpose across the 128-bit halves of the
    // registers, which cost more than the wider butterflies save).
    for_lanes<(W > 2 ? 2 : W)>(M / 4, [&]<int L>(ptrdiff_t group) {
      cplx* x = p + 4 * group;
      pack<L> a = load<L>(x), b = load<L>(x + L), c = load<L>(x + 2 * L), d = load<L>(x + 3 * L);
      lanes<L>::transpose(a, b, c, d);
      butterfly_pair<L, Inverse>(a, b, c, d, twiddles<L>::all(tw, 1), twiddles<L>::all(tw, 2),
                                 twiddles<L>::all(tw, 3));
      lanes<L>::untranspose(a, b, c, d);
      store_as<Scaled, L>(x, a, scale);
      store_as<Scaled, L>(x + L, b, scale);
      store_as<Scaled, L>(x + 2 * L, c, scale);
      store_as<Scaled, L>(x + 3 * L, d, scale);
    });
    return;
  }
  for (ptrdiff_t g = 0; g < M; g += 4 * q)
    for_lanes<W>(q, [&]<int L>(ptrdiff_t i) {
      cplx* x = p + g + i;
      pack<L> a = load<L>(x), b = load<L>(x + q), c = load<L>(x + 2 * q), d = load<L>(x + 3 * q);
      butterfly_pair<L, Inverse>(a, b, c, d, twiddles<L>::at(tw, q + i), twiddles<L>::at(tw, 2 * q + i),
                                 twiddles<L>::at(tw, 3 * q + i));
      store_as<Scaled, L>(x, a, scale);
      store_as<Scaled, L>(x + q, b, scale);
      store_as<Scaled, L>(x + 2 * q, c, scale);
      store_as<Scaled, L>(x + 3 * q, d, scale);
    });
}

// Three successive passes, spans 8q, 4q, 2q (forward) or 2q, 4q, 8q
// (inverse), on the eight values at offsets 0, q, ..., 7q of a group.
template <int W, bool Inverse, bool Scaled = false>
inline void triple_pass(cplx* p, ptrdiff_t M, ptrdiff_t q, const PassTwiddles& tw, double scale = 1) {
  for (ptrdiff_t g = 0; g < M; g += 8 * q)
    for_lanes<W>(q, [&]<int L>(ptrdiff_t i) {
      cplx* x = p + g + i;
      pack<L> v[8];
#pragma GCC unroll 8
      for (int t = 0; t < 8; t++) v[t] = load<L>(x + t * q);
      auto span8 = [&] {
#pragma GCC unroll 4
        for (int t = 0; t < 4; t++) {
          auto w = twiddles<L>::at(tw, 4 * q + t * q + i);
          if constexpr (Inverse) dit_butterfly<L>(v[t], v[t + 4], w);
          else dif_butterfly<L>(v[t], v[t + 4], w);
        }
      };
      auto spans4and2 = [&](int base) {
        butterfly_pair<L, Inverse>(v[base], v[base + 1], v[base + 2], v[base + 3], twiddles<L>::at(tw, q + i),
                                   twiddles<L>::at(tw, 2 * q + i), twiddles<L>::at(tw, 3 * q + i));
      };
      if constexpr (Inverse) {
        spans4and2(0);
        spans4and2(4);
        span8();
      } else {
        span8();
        spans4and2(0);
        spans4and2(4);
      }
#pragma GCC unroll 8
      for (int t = 0; t < 8; t++) store_as<Scaled, L>(x + t * q, v[t], scale);
    });
}

// The passes of the blocks of 2^m values (m >= 2) that make up `total`
// values, all but the pair of spans 4 and 2 (the last ones forward, the
// first ones inverse): spans 2^m down to 8 forward, 8 up to 2^m inverse,
// three at a time where they can.
//
// Inverse and Scaled (m > 2): the last pass multiplies each value by `scale`
// (cscale) as it stores it.
template <int W, bool Inverse, bool Scaled = false>
inline void outer_passes(cplx* p, int m, ptrdiff_t total, double scale = 1) {
  const PassTwiddles& tw = Inverse ? pass_inverse : pass_forward;
  auto q = [](int log2q) { return ptrdiff_t(1) << log2q; };
  int extra = (m - 2) % 3;  // passes beside the triples and the pair
  if constexpr (Inverse) {
    int s = 2;  // spans up to 2^s done
    for (; s + 3 <= m; s += 3) {
      if (Scaled && extra == 0 && s + 3 == m) triple_pass<W, true, Scaled>(p, total, q(s), tw, scale);
      else triple_pass<W, true>(p, total, q(s), tw);
    }
    if (extra == 1) single_pass<W, true, Scaled>(p, total, q(s), tw, scale);
    if (extra == 2) double_pass<W, true, Scaled>(p, total, q(s), tw, scale);
  } else {
    int s = m;  // spans from 2^s down still to do
    if (extra == 1) single_pass<W, false>(p, total, q(s - 1), tw);
    if (extra == 2) double_pass<W, false>(p, total, q(s - 2), tw);
    s -= extra;
    for (; s >= 5; s -= 3) triple_pass<W, false>(p, total, q(s - 3), tw);
  }
}

// All the passes of the blocks of 2^m values that make up `total` values:
// spans 2^m down to 2 forward, 2 up to 2^m inverse, three at a time where
// they can, the spans 4 and 2 as their own pair.
template <int W, bool Inverse>
inline void block_passes(cplx* p, int m, ptrdiff_t total) {
  const PassTwiddles& tw = Inverse ? pass_inverse : pass_forward;
  if (m < 2) {
    if (m == 1) single_pass<W, Inverse>(p, total, 1, tw);
    return;
  }
  if constexpr (Inverse) {
    double_pass<W, true>(p, total, 1, tw);
    outer_passes<W, true>(p, m, total);
  } else {
    outer_passes<W, false>(p, m, total);
    double_pass<W, false>(p, total, 1, tw);
  }
}

// The values of positions 0, 2, 1, 3 of a group of the last pair of
// passes, a, b, c, d, to their quarters of natural order: to, to + 2 quarter,
// to + quarter, to + 3 quarter.
template <int L>
inline void store_quarters(cplx* to, ptrdiff_t quarter, const pack<L>& a, const pack<L>& b, const pack<L>& c,
                           const pack<L>& d) {
  store<L>(to, a);
  store<L>(to + 2 * quarter, b);
  store<L>(to + quarter, c);
  store<L>(to + 3 * quarter, d);
}

// ---- One block to natural order (BlockKernels::dif_natural) ----
//
// After the passes of __fft_dif the value of natural index k sits at the
// bit-reversed position rev(k), so the value at position 4g + t of the last
// pair of passes (spans 4 and 2) belongs at rev(4g + t) = rev2(t) M/4 +
// rev(g), with rev2 = (0, 2, 1, 3) and rev(g) over m - 2 bits.  Groups g and
// g + M/8 (g < M/8) land side by side, at rev(g) and rev(g) + 1: they share
// the lanes of a vector, so each result goes to its place in a vector store
// instead of a pass of scattered moves after the transform.

template <int W>
inline void last_pair_to_natural(cplx* dst, cplx* p, int m) {
  ptrdiff_t M = ptrdiff_t(1) << m, quarter = M / 4;
  int shift = qel::fft::fft_log2size - (m - 2);
  const int* perm = qel::fft::fft_perm;
  auto w1 = twiddles<2>::all(pass_forward, 1), w2 = twiddles<2>::all(pass_forward, 2);
  auto w3 = twiddles<2>::all(pass_forward, 3);
  // The groups are taken in the order of their places, so that the results
  // are written in four runs and the groups read (one cache line each) stay
  // cached.
  if constexpr (W > 1) {
    for (ptrdiff_t r = 0; r < quarter; r += 2) {
      ptrdiff_t g = perm[r] >> shift;
      cplx *x = p + 4 * g, *y = p + 4 * (g + M / 8);
      pack<2> a = load<2>(x), b = load<2>(x + 2), c = load<2>(y), d = load<2>(y + 2);
      lanes<2>::transpose(a, b, c, d);
      butterfly_pair<2, false>(a, b, c, d, w1, w2, w3);
      store_quarters<2>(dst + r, quarter, a, b, c, d);
    }
  } else {
    auto v1 = twiddles<1>::all(pass_forward, 1), v2 = twiddles<1>::all(pass_forward, 2);
    auto v3 = twiddles<1>::all(pass_forward, 3);
    for (ptrdiff_t r = 0; r < quarter; r++) {
      cplx* x = p + 4 * (perm[r] >> shift);
      pack<1> a = load<1>(x), b = load<1>(x + 1), c = load<1>(x + 2), d = load<1>(x + 3);
      butterfly_pair<1, false>(a, b, c, d, v1, v2, v3);
      store_quarters<1>(dst + r, quarter, a, b, c, d);
    }
  }
}

// __fft_dif of the 2^m values of p, the results in natural order in dst
// (p is left holding what the passes before the last pair made of it).
template <int W>
inline void dif_natural(cplx* dst, cplx* p, int m) {
  if (m < (W > 1 ? 3 : 2)) {
    block_passes<W, false>(p, m, ptrdiff_t(1) << m);
    int shift = qel::fft::fft_log2size - m;
    for (int k = 0; k < (1 << m); k++) dst[k] = p[qel::fft::fft_perm[k] >> shift];
    return;
  }
  outer_passes<W, false>(p, m, ptrdiff_t(1) << m);
  last_pair_to_natural<W>(dst, p, m);
}

// __fft_dif of `count` rows of 2^m values (m >= 2, row j at rows + j 2^m),
// the value at position p of row j written to y[j + S rev(p)] (rev over m
// bits) by the last pair of passes: the rows of a decomposition written to
// natural order.  Two rows go side by side in the lanes of a vector (count
// even), one where W = 1, so that every store writes consecutive values.
template <int W>
inline void dif_rows_natural(cplx* y, ptrdiff_t S, cplx* rows, int m, int count) {
  ptrdiff_t M = ptrdiff_t(1) << m;
  outer_passes<W, false>(rows, m, M * count);
  int shift = qel::fft::fft_log2size - m;
  const int* perm = qel::fft::fft_perm;
  constexpr int L = W > 1 ? 2 : 1;
  auto w1 = twiddles<L>::all(pass_forward, 1), w2 = twiddles<L>::all(pass_forward, 2);
  auto w3 = twiddles<L>::all(pass_forward, 3);
  // Group by group, over all the rows: each store continues the run of
  // the previous one (stores to the places of one group in successive rows
  // would all fall in the same cache set, S values apart).
  for (ptrdiff_t g = 0; g < M; g += 4) {
    for (int j = 0; j < count; j += L) {
      const cplx* r0 = rows + j * M;
      pack<L> v[4];
      if constexpr (L == 1) {
#pragma GCC unroll 4
        for (int t = 0; t < 4; t++) v[t] = load<1>(r0 + g + t);
      } else {
        pack<2> a = load<2>(r0 + g), b = load<2>(r0 + g + 2), c = load<2>(r0 + M + g), d = load<2>(r0 + M + g + 2);
        v[0] = __builtin_shufflevector(a, c, 0, 1, 4, 5);
        v[1] = __builtin_shufflevector(a, c, 2, 3, 6, 7);
        v[2] = __builtin_shufflevector(b, d, 0, 1, 4, 5);
        v[3] = __builtin_shufflevector(b, d, 2, 3, 6, 7);
      }
      butterfly_pair<L, false>(v[0], v[1], v[2], v[3], w1, w2, w3);
#pragma GCC unroll 4
      for (int t = 0; t < 4; t++) store<L>(y + j + S * (perm[g + t] >> shift), v[t]);
    }
  }
}

// The mirror image for the inverse: the first pair of passes of __ifft_dit
// (spans 2 and 4) takes the value of position 4g + t from natural index
// rev2(t) M/4 + rev(g) of src, two groups at a time in the lanes of a vector
// (groups rev(r) and rev(r) + M/8 for even r read their values side by side
// at r and r + 1), and writes the group, one cache line, to dst.
template <int W, bool Scaled>
inline void first_pair_from_natural(cplx* dst, const cplx* src, int m, double scale) {
  ptrdiff_t M = ptrdiff_t(1) << m, quarter = M / 4;
  int shift = qel::fft::fft_log2size - (m - 2);
  const int* perm = qel::fft::fft_perm;
  if constexpr (W > 1) {
    auto w1 = twiddles<2>::all(pass_inverse, 1), w2 = twiddles<2>::all(pass_inverse, 2);
    auto w3 = twiddles<2>::all(pass_inverse, 3);
    for (ptrdiff_t r = 0; r < quarter; r += 2) {
      const cplx* from = src + r;
      pack<2> a = load<2>(from), b = load<2>(from + 2 * quarter), c = load<2>(from + quarter);
      pack<2> d = load<2>(from + 3 * quarter);
      butterfly_pair<2, true>(a, b, c, d, w1, w2, w3);
      lanes<2>::untranspose(a, b, c, d);
      ptrdiff_t g = perm[r] >> shift;
      cplx *x = dst + 4 * g, *y = dst + 4 * (g + M / 8);
      store_as<Scaled, 2>(x, a, scale);
      store_as<Scaled, 2>(x + 2, b, scale);
      store_as<Scaled, 2>(y, c, scale);
      store_as<Scaled, 2>(y + 2, d, scale);
    }
  } else {
    auto w1 = twiddles<1>::all(pass_inverse, 1), w2 = twiddles<1>::all(pass_inverse, 2);
    auto w3 = twiddles<1>::all(pass_inverse, 3);
    for (ptrdiff_t r = 0; r < quarter; r++) {
      const cplx* from = src + r;
      pack<1> a = load<1>(from), b = load<1>(from + 2 * quarter), c = load<1>(from + quarter);
      pack<1> d = load<1>(from + 3 * quarter);
      butterfly_pair<1, true>(a, b, c, d, w1, w2, w3);
      cplx* x = dst + 4 * (perm[r] >> shift);
      store_as<Scaled, 1>(x, a, scale);
      store_as<Scaled, 1>(x + 1, b, scale);
      store_as<Scaled, 1>(x + 2, c, scale);
      store_as<Scaled, 1>(x + 3, d, scale);
    }
  }
}

// dst = __ifft_dit of the 2^m values of src taken to scrambled order, every
// value times `scale` (cscale) as the last pass stores it.
template <int W>
inline void dit_natural(cplx* dst, const cplx* src, int m, double scale) {
  ptrdiff_t M = ptrdiff_t(1) << m;
  if (m < (W > 1 ? 3 : 2)) {
    int shift = qel::fft::fft_log2size - m;
    for (ptrdiff_t k = 0; k < M; k++) dst[qel::fft::fft_perm[k] >> shift] = src[k];
    block_passes<W, true>(dst, m, M);
    for (ptrdiff_t k = 0; k < M; k++) store_as<true, 1>(dst + k, load<1>(dst + k), scale);
    return;
  }
  if (m == 2) {
    first_pair_from_natural<W, true>(dst, src, m, scale);
    return;
  }
  first_pair_from_natural<W, false>(dst, src, m, scale);
  outer_passes<W, true, true>(dst, m, M, scale);
}

// ---- Blocks in split form (the 512-bit block kernels) ----
//
// The interleaved layout costs every complex product a swap of the parts
// and, on 512-bit vectors, an addition, a subtraction and a blend.  Held
// apart, D real parts in one vector and the D imaginary parts of the same
// values in another, the product of D values by D twiddles is
//   re = a.r w.r - a.i w.i,  im = a.i w.r + a.r w.i
// lane by lane: the two products and the one subtraction or addition of
// cmul per part, the products kept rounded, with no shuffle at all.
//
// Inside a block the values go as runs of D: the D real parts of the run,
// then its D imaginary parts, in the bytes the run occupies interleaved, so
// that a pass can turn a run from one form to the other in place.  The
// first pass of a block reads its values interleaved, the last writes them
// interleaved; the passes of spans 2D and more pair runs with runs, and
// those of spans D down to 2 (inside a run) take D runs at once, turned so
// that vector t holds element t of each of them (a transpose of D x D).
//
// The twiddles of the passes are split the same way: the real parts of
// those of span 2h at h .. 2h - 1 of one table, the imaginary parts of the
// same index of another, copied from the pass twiddles.
struct SplitTwiddles {
  double* re = nullptr;
  double* im = nullptr;
  cvec re_owner = nullptr, im_owner = nullptr;
};
SplitTwiddles split_forward, split_inverse;

void build_split(SplitTwiddles& t, const PassTwiddles& from, int S) {
  qel::fft::set_table(t.re_owner, cvec_new(S / 2 + 1 + kLineValues));
  qel::fft::set_table(t.im_owner, cvec_new(S / 2 + 1 + kLineValues));
  t.re = reinterpret_cast<double*>(line_start(t.re_owner));
  t.im = reinterpret_cast<double*>(line_start(t.im_owner));
  for (int k = 0; k < S; k++) t.re[k] = from.re[k].r, t.im[k] = from.im[k].r;
}

// D doubles per vector: the parts of D values.
template <int D>
struct split;
template <>
struct split<8> {
  typedef double v __attribute__((vector_size(64)));
  static constexpr int rev[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // over three bits
  // Values 0 .. 3 in a, 4 .. 7 in b, interleaved, to their real and
  // imaginary parts, and back.
  static void from_interleaved(const v& a, const v& b, v& re, v& im) {
    re = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    im = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
  }
  static void to_interleaved(const v& re, const v& im, v& a, v& b) {
    a = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
    b = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
  }
  // x[s][t] becomes x[t][s].
  static void transpose(v* x) {
    v y[8], z[8];
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
      y[i] = __builtin_shufflevector(x[i], x[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
      y[i + 1] = __builtin_shufflevector(x[i], x[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 8; i += 4) {
      z[i] = __builtin_shufflevector(y[i], y[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      z[i + 2] = __builtin_shufflevector(y[i], y[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
      z[i + 1] = __builtin_shufflevector(y[i + 1], y[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
      z[i + 3] = __builtin_shufflevector(y[i + 1], y[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
      x[i] = __builtin_shufflevector(z[i], z[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
      x[i + 4] = __builtin_shufflevector(z[i], z[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  }
};

template <int D>
struct split_values {
  typename split<D>::v re, im;
};

template <int D>
inline split_values<D> load_split(const cplx* p) {
  typename split<D>::v re, im;
  std::memcpy(&re, p, sizeof re);
  std::memcpy(&im, p + D / 2, sizeof im);
  return {re, im};
}
template <int D>
inline void store_split(cplx* p, const split_values<D>& x) {
  std::memcpy(p, &x.re, sizeof x.re);
  std::memcpy(p + D / 2, &x.im, sizeof x.im);
}
template <int D>
inline split_values<D> load_interleaved(const cplx* p) {
  typename split<D>::v a, b;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, p + D / 2, sizeof b);
  split_values<D> x;
  split<D>::from_interleaved(a, b, x.re, x.im);
  return x;
}
// The values times `scale` (cscale) when Scaled.
template <int D, bool Scaled = false>
inline void store_interleaved(cplx* p, const split_values<D>& x, double scale = 1) {
  typename split<D>::v a, b;
  if constexpr (Scaled) {
    typename split<D>::v s = {};
    s += scale;
    split<D>::to_interleaved(x.re * s, x.im * s, a, b);
  } else {
    split<D>::to_interleaved(x.re, x.im, a, b);
  }
  std::memcpy(p, &a, sizeof a);
  std::memcpy(p + D / 2, &b, sizeof b);
}

// a times w, as cmul (see above).
template <int D>
inline split_values<D> split_mul(const split_values<D>& a, const typename split<D>::v& wr,
                                 const typename split<D>::v& wi) {
  typename split<D>::v t1 = a.re * wr, t2 = a.im * wi, t3 = a.im * wr, t4 = a.re * wi;
  qel::simd::keep_rounded(t1);
  qel::simd::keep_rounded(t2);
  qel::simd::keep_rounded(t3);
  qel::simd::keep_rounded(t4);
  return {t1 - t2, t3 + t4};
}

// The butterflies of dif_butterfly and dit_butterfly, part by part.
template <int D, bool Inverse>
inline void split_butterfly(split_values<D>& u, split_values<D>& v, const typename split<D>::v& wr,
                            const typename split<D>::v& wi) {
  if constexpr (Inverse) {
    split_values<D> t = split_mul<D>(v, wr, wi);
    v = {u.re - t.re, u.im - t.im};
    u = {u.re + t.re, u.im + t.im};
  } else {
    split_values<D> d = {u.re - v.re, u.im - v.im};
    u = {u.re + v.re, u.im + v.im};
    v = split_mul<D>(d, wr, wi);
  }
}

// pass.template operator()<h>() for the half spans h = 4, 2, 1 forward (the
// wider span first), 1, 2, 4 inverse: three passes over values in registers.
template <bool Inverse, class Pass>
QEL_ALWAYS_INLINE void three_spans(Pass& pass) {
  if constexpr (Inverse) {
    pass.template operator()<1>();
    pass.template operator()<2>();
    pass.template operator()<4>();
  } else {
    pass.template operator()<4>();
    pass.template operator()<2>();
    pass.template operator()<1>();
  }
}

template <int D>
inline typename split<D>::v split_load_twiddles(const double* t) {
  typename split<D>::v w;
  std::memcpy(&w, t, sizeof w);
  return w;
}
template <int D>
inline typename split<D>::v split_broadcast(double t) {
  typename split<D>::v w = {};
  return w + t;
}

// R successive passes over a block of M values in split form: spans 2^R q
// down to 2q forward, 2q up to 2^R q inverse (q >= D), on the 2^R runs at
// offsets 0, q, 2q, ... of each group, held in registers.  Read: the values
// are taken interleaved from `from` (the first passes of a forward block,
// `from` laid out as p); Write: they are stored interleaved, times `scale`
// when Scaled (the last passes of an inverse block).
template <int D, bool Inverse, int R, bool Read = false, bool Write = false, bool Scaled = false>
inline void split_passes(cplx* p, ptrdiff_t M, ptrdiff_t q, double scale = 1, const cplx* from = nullptr) {
  constexpr int G = 1 << R;
  const SplitTwiddles& tw = Inverse ? split_inverse : split_forward;
  for (ptrdiff_t g = 0; g < M; g += G * q)
    for (ptrdiff_t i = 0; i < q; i += D) {
      cplx* x = p + g + i;
      split_values<D> v[G];
#pragma GCC unroll 8
      for (int u = 0; u < G; u++)
        v[u] = Read ? load_interleaved<D>(from + g + i + u * q) : load_split<D>(x + u * q);
      auto pass = [&]<int h>() {
        if constexpr (h < G) {
#pragma GCC unroll 8
          for (int base = 0; base < G; base += 2 * h)
#pragma GCC unroll 8
            for (int u = 0; u < h; u++) {
              ptrdiff_t e = (h + u) * q + i;
              split_butterfly<D, Inverse>(v[base + u], v[base + u + h], split_load_twiddles<D>(tw.re + e),
                                          split_load_twiddles<D>(tw.im + e));
            }
        }
      };
      three_spans<Inverse>(pass);
#pragma GCC unroll 8
      for (int u = 0; u < G; u++) {
        if constexpr (Write) store_interleaved<D, Scaled>(x + u * q, v[u], scale);
        else store_split<D>(x + u * q, v[u]);
      }
    }
}

// The passes inside the runs (spans D down to 2 forward, 2 up to D
// inverse) on x[t] = element t of D runs.
template <int D, bool Inverse>
inline void split_run_passes(split_values<D>* x) {
  const SplitTwiddles& tw = Inverse ? split_inverse : split_forward;
  auto pass = [&]<int h>() {
    if constexpr (h < D) {
#pragma GCC unroll 8
      for (int base = 0; base < D; base += 2 * h)
#pragma GCC unroll 8
        for (int u = 0; u < h; u++)
          split_butterfly<D, Inverse>(x[base + u], x[base + u + h], split_broadcast<D>(tw.re[h + u]),
                                      split_broadcast<D>(tw.im[h + u]));
    }
  };
  static_assert(D <= 8, "three passes inside a run at most");
  three_spans<Inverse>(pass);
}

// The passes of spans 2D and more of a block of 2^m values in split form
// (m >= log2 D + 1): forward, the first ones reading the block interleaved
// from `from`; inverse, the last ones writing it interleaved, times `scale`.
template <int D, bool Inverse>
inline void split_outer_passes(cplx* p, int m, double scale, const cplx* from = nullptr) {
  constexpr int d = __builtin_ctz(D);
  ptrdiff_t M = ptrdiff_t(1) << m;
  int count = m - d, extra = count % 3;
  auto q = [](int log2q) { return ptrdiff_t(1) << log2q; };
  if constexpr (Inverse) {
    int s = d;  // spans up to 2^s done
    for (; s + 3 <= m; s += 3) {
      if (extra == 0 && s + 3 == m) split_passes<D, true, 3, false, true, true>(p, M, q(s), scale);
      else split_passes<D, true, 3>(p, M, q(s));
    }
    if (extra == 1) split_passes<D, true, 1, false, true, true>(p, M, q(s), scale);
    if (extra == 2) split_passes<D, true, 2, false, true, true>(p, M, q(s), scale);
  } else {
    int s = m;  // spans from 2^s down still to do
    if (extra == 1) split_passes<D, false, 1, true>(p, M, q(s - 1), 1, from);
    if (extra == 2) split_passes<D, false, 2, true>(p, M, q(s - 2), 1, from);
    s -= extra;
    for (; s >= d + 3; s -= 3) {
      if (extra == 0 && s == m) split_passes<D, false, 3, true>(p, M, q(s - 3), 1, from);
      else split_passes<D, false, 3>(p, M, q(s - 3));
    }
  }
}

// __fft_dif of the 2^m values of src (m >= 2 log2 D) in split form in p,
// the results in natural order in dst.  The last passes take D runs whose
// places are consecutive: runs g_s, s < D, with rev(g_s) = r + s (rev over
// m - log2 D bits), so that element t of all D runs belongs at
// rev(t) M/D + r .. r + D - 1 (rev over log2 D bits).
template <int D>
inline void split_dif_natural(cplx* dst, const cplx* src, cplx* p, int m) {
  constexpr int d = __builtin_ctz(D);
  ptrdiff_t M = ptrdiff_t(1) << m, runs = M / D, step = M / (D * D);
  split_outer_passes<D, false>(p, m, 1, src);
  int shift = qel::fft::fft_log2size - (m - d);
  const int* perm = qel::fft::fft_perm;
  for (ptrdiff_t r = 0; r < runs; r += D) {
    ptrdiff_t g = perm[r] >> shift;
    split_values<D> x[D];
    typename split<D>::v re[D], im[D];
#pragma GCC unroll 8
    for (int s = 0; s < D; s++) {
      split_values<D> run = load_split<D>(p + D * (g + split<D>::rev[s] * step));
      re[s] = run.re, im[s] = run.im;
    }
    split<D>::transpose(re);
    split<D>::transpose(im);
#pragma GCC unroll 8
    for (int t = 0; t < D; t++) x[t] = {re[t], im[t]};
    split_run_passes<D, false>(x);
#pragma GCC unroll 8
    for (int t = 0; t < D; t++) store_interleaved<D>(dst + split<D>::rev[t] * runs + r, x[t]);
  }
}

// __ifft_dit of the 2^m values of src (m >= 2 log2 D) taken from natural
// order, into dst, every value times `scale` (cscale): the mirror image.
template <int D>
inline void split_dit_natural(cplx* dst, const cplx* src, int m, double scale) {
  constexpr int d = __builtin_ctz(D);
  ptrdiff_t M = ptrdiff_t(1) << m, runs = M / D, step = M / (D * D);
  int shift = qel::fft::fft_log2size - (m - d);
  const int* perm = qel::fft::fft_perm;
  for (ptrdiff_t r = 0; r < runs; r += D) {
    split_values<D> x[D];
#pragma GCC unroll 8
    for (int t = 0; t < D; t++) x[t] = load_interleaved<D>(src + split<D>::rev[t] * runs + r);
    split_run_passes<D, true>(x);
    typename split<D>::v re[D], im[D];
#pragma GCC unroll 8
    for (int t = 0; t < D; t++) re[t] = x[t].re, im[t] = x[t].im;
    split<D>::transpose(re);
    split<D>::transpose(im);
    ptrdiff_t g = perm[r] >> shift;
#pragma GCC unroll 8
    for (int s = 0; s < D; s++) store_split<D>(dst + D * (g + split<D>::rev[s] * step), {re[s], im[s]});
  }
  split_outer_passes<D, true>(dst, m, scale);
}

// ---- Spectral products inside the passes (BlockKernels::round_trip) ----

using qel::fft::Combine;

// u combined with v lane by lane: the product of cmul, cmul by the
// conjugate of v (its imaginary part negated, exactly), or the squared
// modulus u.r u.r + u.i u.i with imaginary part 0.
template <int L, Combine K>
inline pack<L> combine(const pack<L>& u, const pack<L>& v) {
  if constexpr (K == Combine::mul) {
    return mul<L>(u, lanes<L>::real_parts(v), lanes<L>::imag_parts(v));
  } else if constexpr (K == Combine::conj_mul) {
    pack<L> c = lanes<L>::real_imag(v, -v);
    return mul<L>(u, lanes<L>::real_parts(c), lanes<L>::imag_parts(c));
  } else {
    pack<L> squares = u * u;
    qel::simd::keep_rounded(squares);
    return lanes<L>::real_imag(squares + lanes<L>::swap(squares), pack<L>{});
  }
}

// The last pair of forward passes (spans 4 and 2) and the combination with
// v, on each group of four values while it is held in registers: the
// operations of double_pass (q = 1) forward and of combine_spectra, one group
// after the other instead of one pass after the other.  (Holding the group
// for the first inverse pair as well needs more vector registers than AVX2
// has, and was slower.)
template <int W, Combine K>
inline void paired_forward_combine(cplx* u, const cplx* v, ptrdiff_t M) {
  for_lanes<(W > 2 ? 2 : W)>(M / 4, [&]<int L>(ptrdiff_t group) {
    cplx* x = u + 4 * group;
    const cplx* y = v + 4 * group;
    pack<L> a = load<L>(x), b = load<L>(x + L), c = load<L>(x + 2 * L), d = load<L>(x + 3 * L);
    lanes<L>::transpose(a, b, c, d);
    butterfly_pair<L, false>(a, b, c, d, twiddles<L>::all(pass_forward, 1), twiddles<L>::all(pass_forward, 2),
                             twiddles<L>::all(pass_forward, 3));
    if constexpr (K == Combine::abssqr) {
      a = combine<L, K>(a, a), b = combine<L, K>(b, b), c = combine<L, K>(c, c), d = combine<L, K>(d, d);
    } else {
      pack<L> e = load<L>(y), f = load<L>(y + L), g = load<L>(y + 2 * L), h = load<L>(y + 3 * L);
      lanes<L>::transpose(e, f, g, h);
      a = combine<L, K>(a, e), b = combine<L, K>(b, f), c = combine<L, K>(c, g), d = combine<L, K>(d, h);
    }
    lanes<L>::untranspose(a, b, c, d);
    store<L>(x, a);
    store<L>(x + L, b);
    store<L>(x + 2 * L, c);
    store<L>(x + 3 * L, d);
  });
}

template <int W>
inline void paired_forward_combine(cplx* u, const cplx* v, ptrdiff_t M, Combine combine) {
  switch (combine) {
    case Combine::mul:
      return paired_forward_combine<W, Combine::mul>(u, v, M);
    case Combine::conj_mul:
      return paired_forward_combine<W, Combine::conj_mul>(u, v, M);
    case Combine::abssqr:
      return paired_forward_combine<W, Combine::abssqr>(u, v, M);
  }
}

// u combined with v value by value (blocks of fewer than four values).
template <Combine K>
inline void combine_values(cplx* u, const cplx* v, ptrdiff_t n) {
  for (ptrdiff_t k = 0; k < n; k++) {
    pack<1> x = load<1>(u + k);
    store<1>(u + k, combine<1, K>(x, K == Combine::abssqr ? x : load<1>(v + k)));
  }
}

// The parts of a round trip on one path, each compiled on its own (one
// function holding the passes of both directions made the compiler run out
// of vector registers in the passes).
struct RoundTripParts {
  void (*dif)(cplx* p, int m, ptrdiff_t total);
  void (*outer_dif)(cplx* p, int m, ptrdiff_t total);  // dif but its last pair of passes
  void (*pair)(cplx* u, const cplx* v, ptrdiff_t total, Combine combine);
  void (*dit)(cplx* p, int m, ptrdiff_t total);
};

// The forward passes of the blocks of 2^m values that make up `total`
// values, u combined with v (unused for the squared modulus), and the
// inverse passes.
inline void round_trip_by(const RoundTripParts& parts, cplx* u, const cplx* v, int m, ptrdiff_t total,
                          Combine combine) {
  if (m < 2) {
    parts.dif(u, m, total);
    if (combine == Combine::mul) combine_values<Combine::mul>(u, v, total);
    if (combine == Combine::conj_mul) combine_values<Combine::conj_mul>(u, v, total);
    if (combine == Combine::abssqr) combine_values<Combine::abssqr>(u, v, total);
  } else {
    parts.outer_dif(u, m, total);
    parts.pair(u, v, total, combine);
  }
  parts.dit(u, m, total);
}

// dst[j ds + c] = src[j ss + c] w[j ws + c] for j < rows, c < cols: the
// twiddles of the decomposition, applied by the product of cmul.
template <int W>
inline void multiply_rows(cplx* dst, ptrdiff_t ds, const cplx* src, ptrdiff_t ss, const cplx* w, ptrdiff_t ws,
                          int rows, int cols) {
  for (int j = 0; j < rows; j++, dst += ds, src += ss, w += ws)
    for_lanes<W>(cols, [&]<int L>(ptrdiff_t c) {
      pack<L> f = load<L>(w + c);
      store<L>(dst + c, mul<L>(load<L>(src + c), lanes<L>::real_parts(f), lanes<L>::imag_parts(f)));
    });
}

// dst[k] = a[k] times (f[k] times s) for k < n: the factors scaled first
// (cscale), then the product of cmul.
template <int W>
inline void multiply_scaled(cplx* dst, const cplx* a, const cplx* f, double s, ptrdiff_t n) {
  for_lanes<W>(n, [&]<int L>(ptrdiff_t k) {
    pack<L> w = load<L>(f + k) * splat<L>(s);
    store<L>(dst + k, mul<L>(load<L>(a + k), lanes<L>::real_parts(w), lanes<L>::imag_parts(w)));
  });
}

// ---- The column step of the decomposition (ColumnKernels) ----
//
// A batch of C adjacent columns, row j of the batch (element j of each
// column) as C consecutive values: each butterfly of a column runs beside the
// same butterfly, with the same twiddle in every lane, of the others.  The
// passes go depth first: the three outer spans over the batch, then all the
// rest on each eighth while it sits in the level-1 cache.

// R successive passes over a batch of `rows` rows of C values: spans 2^R q
// down to 2q forward (decimation in frequency: u + v, (u - v) w), 2q up to
// 2^R q inverse (decimation in time: u + v w, u - v w), on the 2^R rows at
// offsets 0, q, 2q, ... of each group, held in registers.  The values are
// read from `from` (the same layout as t; t itself unless given) and
// written to t, times `scale` (cscale) when Scaled.
template <int L, bool Inverse, int R, bool Scaled = false>
inline void fused_passes(cplx* t, ptrdiff_t rows, int C, int log2q, const cplx* from = nullptr, double scale = 1) {
  if (!from) from = t;
  constexpr int G = 1 << R;
  const PassTwiddles& tw = Inverse ? pass_inverse : pass_forward;
  ptrdiff_t q = ptrdiff_t(1) << log2q;
  for (ptrdiff_t i = 0; i < q; i++) {
    // w[2^(k-1) + u]: the twiddle of pair u of the pass of span 2^k q (in
    // the table at 2^(k-1) q + i + u q), in every lane (the same butterfly of
    // each column).
    twiddles<L> w[G];
#pragma GCC unroll 8
    for (int e = 1; e < G; e++) w[e] = twiddles<L>::all(tw, i + e * q);
    for (ptrdiff_t g = 0; g < rows; g += G * q) {
      cplx* row = t + (g + i) * C;
      const cplx* in = from + (g + i) * C;
      for (int c = 0; c < C; c += L) {
        pack<L> x[G];
#pragma GCC unroll 8
        for (int u = 0; u < G; u++) x[u] = load<L>(in + u * q * C + c);
        auto pass = [&](int k) {
          int h = 1 << (k - 1);
#pragma GCC unroll 8
          for (int base = 0; base < G; base += 2 * h)
#pragma GCC unroll 8
            for (int u = 0; u < h; u++) {
              if constexpr (Inverse) dit_butterfly<L>(x[base + u], x[base + u + h], w[h + u]);
              else dif_butterfly<L>(x[base + u], x[base + u + h], w[h + u]);
            }
        };
        if constexpr (Inverse) {
#pragma GCC unroll 3
          for (int k = 1; k <= R; k++) pass(k);
        } else {
#pragma GCC unroll 3
          for (int k = R; k >= 1; k--) pass(k);
        }
#pragma GCC unroll 8
        for (int u = 0; u < G; u++) store_as<Scaled, L>(row + u * q * C + c, x[u], scale);
      }
    }
  }
}

template <int L, bool Inverse, bool Scaled = false>
inline void passes_of_count(int r, cplx* t, ptrdiff_t rows, int C, int log2q, const cplx* from = nullptr,
                            double scale = 1) {
  if (r == 3) fused_passes<L, Inverse, 3, Scaled>(t, rows, C, log2q, from, scale);
  else if (r == 2) fused_passes<L, Inverse, 2, Scaled>(t, rows, C, log2q, from, scale);
  else fused_passes<L, Inverse, 1, Scaled>(t, rows, C, log2q, from, scale);
}

// A batch of 2^m rows this size or smaller stays in the level-1 cache.
constexpr size_t kCachedBatchBytes = 16384;

// All the passes of the columns of a batch of 2^m rows of C values, depth
// first: a block larger than the cache gets its three outer spans over the
// whole block, and all the rest on each eighth (before them, inverse) while
// that eighth is cached.  Written as a walk over the smallest blocks (the
// leaves), each with the outer passes of the blocks it starts (forward) or
// ends (inverse), so that it inlines into the kernel of each width.
//
// Forward, with `from`: the first passes read the batch from there (laid
// out as t) instead of from t, so that it needs no copy into t first.
// Inverse, scaled: the last passes multiply every value by `scale` (cscale)
// as they store it.
template <int L, bool Inverse>
void column_passes(cplx* t, int m, int C, const cplx* from = nullptr, bool scaled = false, double scale = 1) {
  int depth = 0, leaf = m;
  while (leaf > 3 && (size_t(C) * sizeof(cplx) << leaf) > kCachedBatchBytes) leaf -= 3, depth++;
  ptrdiff_t leaf_rows = ptrdiff_t(1) << leaf, leaves = ptrdiff_t(1) << (3 * depth);
  auto outer = [&](ptrdiff_t k, int level) {  // the block of `level` that holds leaf k
    int lm = m - 3 * level;
    ptrdiff_t rows = ptrdiff_t(1) << lm, first = (k >> (3 * (depth - level))) * rows;
    if (Inverse && scaled && level == 0) fused_passes<L, Inverse, 3, true>(t + first * C, rows, C, lm - 3, nullptr, scale);
    else fused_passes<L, Inverse, 3>(t + first * C, rows, C, lm - 3, from ? from + first * C : nullptr);
    from = nullptr;
  };
  for (ptrdiff_t k = 0; k < leaves; k++) {
    if constexpr (!Inverse)
      for (int level = 0; level < depth; level++)
        if ((k & ((ptrdiff_t(1) << (3 * (depth - level))) - 1)) == 0) outer(k, level);
    cplx* block = t + k * leaf_rows * C;
    if constexpr (Inverse) {
      for (int s = 0; s < leaf;) {
        int r = leaf - s < 3 ? leaf - s : 3;
        if (scaled && depth == 0 && s + r == leaf) passes_of_count<L, true, true>(r, block, leaf_rows, C, s, nullptr, scale);
        else passes_of_count<L, true>(r, block, leaf_rows, C, s);
        s += r;
      }
      for (int level = depth - 1; level >= 0; level--)
        if (((k + 1) & ((ptrdiff_t(1) << (3 * (depth - level))) - 1)) == 0) outer(k, level);
    } else {
      for (int s = leaf; s > 0;) {
        int r = s < 3 ? s : 3;
        passes_of_count<L, false>(r, block, leaf_rows, C, s - r, from);
        from = nullptr;
        s -= r;
      }
    }
  }
}

// dst = a times f element by element (C values), f as stored.
template <int L>
inline void multiply_row(cplx* dst, const cplx* a, const cplx* f, int C) {
  for (int c = 0; c < C; c += L) {
    pack<L> w = load<L>(f + c);
    store<L>(dst + c, mul<L>(load<L>(a + c), lanes<L>::real_parts(w), lanes<L>::imag_parts(w)));
  }
}

template <int L>
inline void copy_row(cplx* dst, const cplx* src, int C) {
  for (int c = 0; c < C; c += L) store<L>(dst + c, load<L>(src + c));
}

// The rows of a batch lie a stride apart in the transform, each in pages of
// its own for long transforms: fetched this many rows ahead.
constexpr ptrdiff_t kPrefetchRows = 16;

inline void prefetch_row(const cplx* p, int C, bool write) {
  for (int c = 0; c < C; c += 4) {
    if (write) __builtin_prefetch(p + c, 1);
    else __builtin_prefetch(p + c, 0);
  }
}

// One value times a factor (the product of cmul) or a real scale (cscale),
// as the vector kernels compute them.
inline cplx times(const cplx& a, const cplx& f) {
  pack<1> r = mul<1>(load<1>(&a), lanes<1>::real_parts(load<1>(&f)), lanes<1>::imag_parts(load<1>(&f)));
  cplx out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}
inline cplx scaled(const cplx& a, double s) {
  pack<1> r = load<1>(&a) * pack<1>{s, s};
  cplx out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}

template <int L>
inline void scale_row(cplx* dst, const cplx* a, double s, int C) {
  pack<L> f = splat<L>(s);
  for (int c = 0; c < C; c += L) store<L>(dst + c, load<L>(a + c) * f);
}

// ---- The column step in split form (the AVX-512 column kernels) ----
//
// A batch of D = 8 columns has rows of D values: each row is a run, its
// real parts in one vector and its imaginary parts in another, and every
// butterfly of the column passes is the split butterfly above with the
// same twiddle in every lane.  The passes that first touch a row read it
// interleaved and those that last touch it write it interleaved (times
// `scale` when scaled), so the batch is interleaved before and after the
// passes, as the rest of the column step reads and writes it.

// The twiddle of table index k in every lane (P = 1), or, for runs that
// hold two rows of D/2 values (P = 2), those of indices k and k + 1 in the
// lanes of the first and of the second row.
template <int D, int P>
inline typename split<D>::v split_row_twiddles(const double* t, ptrdiff_t k) {
  if constexpr (P == 1) {
    return split_broadcast<D>(t[k]);
  } else {
    static_assert(D == 8 && P == 2, "two rows of four values");
    return __builtin_shufflevector(split_broadcast<D>(t[k]), split_broadcast<D>(t[k + 1]), 0, 1, 2, 3, 8, 9, 10,
                                   11);
  }
}

// The passes of fused_passes on a batch of rows of D values in split form.
// P = 2: each run holds two consecutive rows of D/2 values (a batch of D/2
// columns); run index r at span 2^k q is then row 2r at span 2^(k+1) q, so
// the twiddles of its two rows are those of indices 2i and 2i + 1.
// The pass of span 2 between the two rows of each run (P = 2): lanes 0 ..
// D/2 - 1 (the first row) against lanes D/2 .. D - 1, the twiddle of index 1
// in every lane; the halves are swapped and the lanes of each result taken
// from the vector that made them.
template <int D, bool Inverse>
inline void split_in_run_pass(split_values<D>& x, const typename split<D>::v& wr, const typename split<D>::v& wi) {
  static_assert(D == 8, "two rows of four values");
  using v = typename split<D>::v;
  auto swap = [](const v& a) { return __builtin_shufflevector(a, a, 4, 5, 6, 7, 0, 1, 2, 3); };
  auto halves = [](const v& lo, const v& hi) { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 12, 13, 14, 15); };
  split_values<D> s = {swap(x.re), swap(x.im)};
  if constexpr (Inverse) {
    // u + v w, u - v w: v w made in the second half, swapped to the first.
    split_values<D> t = split_mul<D>(x, wr, wi);
    x = {halves(x.re + swap(t.re), s.re - t.re), halves(x.im + swap(t.im), s.im - t.im)};
  } else {
    // u + v, (u - v) w: u - v made in the second half.
    split_values<D> d = split_mul<D>({s.re - x.re, s.im - x.im}, wr, wi);
    x = {halves(x.re + s.re, d.re), halves(x.im + s.im, d.im)};
  }
}

template <int D, bool Inverse, int R, bool Read, bool Write, bool Scaled, int P = 1, bool InRun = false>
inline void split_fused_passes(cplx* t, ptrdiff_t rows, int log2q, const cplx* from, double scale) {
  if (!from) from = t;
  constexpr int G = 1 << R;
  const SplitTwiddles& tw = Inverse ? split_inverse : split_forward;
  ptrdiff_t q = ptrdiff_t(1) << log2q;
  typename split<D>::v in_wr = split_broadcast<D>(tw.re[1]), in_wi = split_broadcast<D>(tw.im[1]);
  for (ptrdiff_t i = 0; i < q; i++) {
    typename split<D>::v wr[G], wi[G];
#pragma GCC unroll 8
    for (int e = 1; e < G; e++)
      wr[e] = split_row_twiddles<D, P>(tw.re, P * (i + e * q)), wi[e] = split_row_twiddles<D, P>(tw.im, P * (i + e * q));
    for (ptrdiff_t g = 0; g < rows; g += G * q) {
      cplx* row = t + (g + i) * D;
      const cplx* in = from + (g + i) * D;
      split_values<D> x[G];
#pragma GCC unroll 8
      for (int u = 0; u < G; u++) x[u] = Read ? load_interleaved<D>(in + u * q * D) : load_split<D>(in + u * q * D);
      if constexpr (InRun && Inverse) {
#pragma GCC unroll 8
        for (int u = 0; u < G; u++) split_in_run_pass<D, true>(x[u], in_wr, in_wi);
      }
      auto pass = [&]<int h>() {
        if constexpr (h < G) {
#pragma GCC unroll 8
          for (int base = 0; base < G; base += 2 * h)
#pragma GCC unroll 8
            for (int u = 0; u < h; u++) split_butterfly<D, Inverse>(x[base + u], x[base + u + h], wr[h + u], wi[h + u]);
        }
      };
      three_spans<Inverse>(pass);
      if constexpr (InRun && !Inverse) {
#pragma GCC unroll 8
        for (int u = 0; u < G; u++) split_in_run_pass<D, false>(x[u], in_wr, in_wi);
      }
#pragma GCC unroll 8
      for (int u = 0; u < G; u++) {
        if constexpr (Write) store_interleaved<D, Scaled>(row + u * q * D, x[u], scale);
        else store_split<D>(row + u * q * D, x[u]);
      }
    }
  }
}

// How a call of the column passes reads and writes its rows.
struct SplitEnds {
  bool read = false;    // interleaved (from `from` when given)
  bool write = false;   // interleaved
  bool scaled = false;  // and times the scale
  bool in_run = false;  // with the pass inside the runs (P = 2): first inverse, last forward
};

template <int D, bool Inverse, int R, int P = 1>
inline void split_fused_passes(cplx* t, ptrdiff_t rows, int log2q, const cplx* from, SplitEnds ends,
                               double scale) {
  auto with_read = [&]<bool Read, bool InRun>() {
    if (!ends.write) split_fused_passes<D, Inverse, R, Read, false, false, P, InRun>(t, rows, log2q, from, scale);
    else if (!ends.scaled) split_fused_passes<D, Inverse, R, Read, true, false, P, InRun>(t, rows, log2q, from, scale);
    else split_fused_passes<D, Inverse, R, Read, true, true, P, InRun>(t, rows, log2q, from, scale);
  };
  auto with_in_run = [&]<bool InRun>() {
    if (ends.read) with_read.template operator()<true, InRun>();
    else with_read.template operator()<false, InRun>();
  };
  if (P == 2 && ends.in_run) with_in_run.template operator()<true>();
  else with_in_run.template operator()<false>();
}

template <int D, bool Inverse, int P = 1>
inline void split_passes_of_count(int r, cplx* t, ptrdiff_t rows, int log2q, const cplx* from, SplitEnds ends,
                                  double scale) {
  if (r == 3) split_fused_passes<D, Inverse, 3, P>(t, rows, log2q, from, ends, scale);
  else if (r == 2) split_fused_passes<D, Inverse, 2, P>(t, rows, log2q, from, ends, scale);
  else split_fused_passes<D, Inverse, 1, P>(t, rows, log2q, from, ends, scale);
}

// column_passes on a batch of D columns (the same walk, the same
// butterflies), every value times `scale` (cscale) as the last passes store
// it when scaled.
//
// P = 2: a batch of D/2 columns of 2^(m+1) rows, taken as D columns of 2^m
// runs of two rows each: the split passes make every span of 4 rows and
// more, and the pass of span 2 (the two rows of a run, split_in_run_pass)
// is made by the last passes of each leaf forward, the first inverse, on
// the runs they hold in registers.
template <int D, bool Inverse, int P = 1>
void split_column_passes(cplx* t, int m, const cplx* from = nullptr, bool scaled = false, double scale = 1) {
  constexpr int C = D;
  int depth = 0, leaf = m;
  while (leaf > 3 && (size_t(C) * sizeof(cplx) << leaf) > kCachedBatchBytes) leaf -= 3, depth++;
  ptrdiff_t leaf_rows = ptrdiff_t(1) << leaf, leaves = ptrdiff_t(1) << (3 * depth);
  auto outer = [&](ptrdiff_t k, int level, SplitEnds ends) {
    int lm = m - 3 * level;
    ptrdiff_t rows = ptrdiff_t(1) << lm, first = (k >> (3 * (depth - level))) * rows;
    split_fused_passes<D, Inverse, 3, P>(t + first * C, rows, lm - 3, from ? from + first * C : nullptr, ends, scale);
    from = nullptr;
  };
  for (ptrdiff_t k = 0; k < leaves; k++) {
    if constexpr (!Inverse)
      for (int level = 0; level < depth; level++)
        if ((k & ((ptrdiff_t(1) << (3 * (depth - level))) - 1)) == 0) outer(k, level, {k == 0 && level == 0});
    cplx* block = t + k * leaf_rows * C;
    if constexpr (Inverse) {
      for (int s = 0; s < leaf;) {
        int r = leaf - s < 3 ? leaf - s : 3;
        bool last = depth == 0 && s + r == leaf;
        split_passes_of_count<D, true, P>(r, block, leaf_rows, s, nullptr, {s == 0, last, last && scaled, s == 0},
                                          scale);
        s += r;
      }
      for (int level = depth - 1; level >= 0; level--)
        if (((k + 1) & ((ptrdiff_t(1) << (3 * (depth - level))) - 1)) == 0)
          outer(k, level, {false, level == 0, level == 0 && scaled});
    } else {
      for (int s = leaf; s > 0;) {
        int r = s < 3 ? s : 3;
        split_passes_of_count<D, false, P>(r, block, leaf_rows, s - r, from,
                                           {depth == 0 && s == leaf, s == r, false, s == r}, scale);
        from = nullptr;
        s -= r;
      }
    }
  }
}

// The column passes of a batch of C columns on the path of width W: in
// split form on the AVX-512 path for eight columns, and for four (two rows
// to a run), else those of L values a vector; every value then times
// `scale` when scaled.
template <int L, int W, bool Inverse>
inline void batch_column_passes(cplx* t, int m, int C, const cplx* from = nullptr, bool scaled = false,
                                double scale = 1) {
  if constexpr (W >= 4) {
    if (m >= 1 && C == 8) return split_column_passes<8, Inverse>(t, m, from, scaled, scale);
    if (m >= 2 && C == 4) return split_column_passes<8, Inverse, 2>(t, m - 1, from, scaled, scale);
  }
  if (m == 0) {
    if (scaled) scale_row<L>(t, t, scale, C);
    return;
  }
  column_passes<L, Inverse>(t, m, C, from, scaled, scale);
}

// dst = a times (f times s) element by element: the factors scaled first
// (cscale), then the product of cmul.
template <int L>
inline void multiply_row_scaled(cplx* dst, const cplx* a, const cplx* f, double s, int C) {
  pack<L> scale = splat<L>(s);
  for (int c = 0; c < C; c += L) {
    pack<L> w = load<L>(f + c) * scale;
    store<L>(dst + c, mul<L>(load<L>(a + c), lanes<L>::real_parts(w), lanes<L>::imag_parts(w)));
  }
}

// The rows of a batch split by a cut and by the index of the first factor:
// rows [0, first) hold a value before the first factor, rows [first, full)
// are whole and past it (the plain loop), rows [full, rows) reach the cut or
// beyond.
struct RowRanges {
  ptrdiff_t first, full;
};
inline RowRanges row_ranges(ptrdiff_t avail, const cplx* factors, ptrdiff_t first, ptrdiff_t stride,
                            ptrdiff_t rows, int C) {
  ptrdiff_t full = avail < C ? 0 : (avail - C) / stride + 1;
  if (full > rows) full = rows;
  ptrdiff_t before = factors && first > 0 ? (first + stride - 1) / stride : 0;
  if (before > full) before = full;
  return {before, full};
}

// Rows 0 .. rows - 1 of the batch into t, as `in` says.
template <int L>
inline void read_rows(cplx* t, const qel::fft::ColumnInput& in, ptrdiff_t stride, ptrdiff_t rows, int C) {
  auto one_by_one = [&](ptrdiff_t j) {
    ptrdiff_t k0 = j * stride;
    cplx* row = t + j * C;
    if (k0 >= in.avail) {
      // The padding zeros.
      for (int c = 0; c < C; c += L) store<L>(row + c, pack<L>{});
      return;
    }
    for (int c = 0; c < C; c++) {
      ptrdiff_t k = k0 + c;
      row[c] = k >= in.avail ? cplx_0 : in.factors && k >= in.first ? times(in.src[k], in.factors[k]) : in.src[k];
    }
  };
  RowRanges r = row_ranges(in.avail, in.factors, in.first, stride, rows, C);
  for (ptrdiff_t j = 0; j < r.first; j++) one_by_one(j);
  if (in.factors) {
    for (ptrdiff_t j = r.first; j < r.full; j++) {
      prefetch_row(in.src + (j + kPrefetchRows) * stride, C, false);
      prefetch_row(in.factors + (j + kPrefetchRows) * stride, C, false);
      multiply_row<L>(t + j * C, in.src + j * stride, in.factors + j * stride, C);
    }
  } else {
    for (ptrdiff_t j = r.first; j < r.full; j++) {
      prefetch_row(in.src + (j + kPrefetchRows) * stride, C, false);
      copy_row<L>(t + j * C, in.src + j * stride, C);
    }
  }
  for (ptrdiff_t j = r.full; j < rows; j++) one_by_one(j);
}

// Rows 0 .. rows - 1 of the batch from t, as `out` says.
template <int L>
inline void write_rows(const qel::fft::ColumnOutput& out, ptrdiff_t stride, const cplx* t, ptrdiff_t rows, int C) {
  auto one_by_one = [&](ptrdiff_t j) {
    ptrdiff_t k0 = j * stride;
    const cplx* row = t + j * C;
    cplx* dst = out.dst + k0;
    for (int c = 0; c < C && k0 + c < out.avail; c++) {
      ptrdiff_t k = k0 + c;
      if (out.factors && k >= out.first)
        dst[c] = times(row[c], out.scaled ? scaled(out.factors[k], out.scale) : out.factors[k]);
      else
        dst[c] = out.scaled ? scaled(row[c], out.scale) : row[c];
    }
  };
  RowRanges r = row_ranges(out.avail, out.factors, out.first, stride, rows, C);
  for (ptrdiff_t j = 0; j < r.first; j++) one_by_one(j);
  // The whole rows: one loop for each way of writing.
  auto whole_rows = [&](auto write) {
    for (ptrdiff_t j = r.first; j < r.full; j++) {
      prefetch_row(out.dst + (j + kPrefetchRows) * stride, C, true);
      write(out.dst + j * stride, t + j * C, j * stride);
    }
  };
  if (out.factors && out.scaled) {
    whole_rows([&](cplx* dst, const cplx* row, ptrdiff_t k0) {
      prefetch_row(out.factors + k0 + kPrefetchRows * stride, C, false);
      multiply_row_scaled<L>(dst, row, out.factors + k0, out.scale, C);
    });
  } else if (out.factors) {
    whole_rows([&](cplx* dst, const cplx* row, ptrdiff_t k0) {
      prefetch_row(out.factors + k0 + kPrefetchRows * stride, C, false);
      multiply_row<L>(dst, row, out.factors + k0, C);
    });
  } else if (out.scaled) {
    whole_rows([&](cplx* dst, const cplx* row, ptrdiff_t) { scale_row<L>(dst, row, out.scale, C); });
  } else {
    whole_rows([&](cplx* dst, const cplx* row, ptrdiff_t) { copy_row<L>(dst, row, C); });
  }
  for (ptrdiff_t j = r.full; j < rows && j * stride < out.avail; j++) one_by_one(j);
}

template <int L, int W = L>
inline void forward_batch(cplx* dst, const qel::fft::ColumnInput& in, ptrdiff_t stride, cplx* t, int m, int C,
                          const cplx* f, ptrdiff_t fs) {
  ptrdiff_t rows = ptrdiff_t(1) << m;
  read_rows<L>(t, in, stride, rows, C);
  batch_column_passes<L, W, false>(t, m, C);
  int shift = qel::fft::fft_log2size - m;
  const int* perm = qel::fft::fft_perm;
  copy_row<L>(dst, t, C);
  for (ptrdiff_t j = 1; j < rows; j++) {
    prefetch_row(dst + (j + kPrefetchRows) * stride, C, true);
    multiply_row<L>(dst + j * stride, t + ptrdiff_t(perm[j] >> shift) * C, f + (j - 1) * fs, C);
  }
}

// ---- Short decompositions to natural order (ColumnKernels::forward_natural) ----
//
// A transform of N = A S values with A <= kBatchColumns has all its columns
// in one batch, and row j of the batch after the twiddle products is the
// whole row j of the decomposition: its A values are transformed there, in
// registers, and written straight to natural order (the value at scrambled
// position p of row j is natural index j + S rev(p), rev over log2 A bits).
// Two rows go side by side in the lanes of a vector (one where L = 1), so
// every store writes consecutive values.

// The passes of __fft_dif on the A values x[0 .. A - 1] (each a vector of
// the same element of L rows): spans A down to 2, the twiddle of pair i of
// span 2h in every lane.
template <int L, int A>
inline void row_dif(pack<L>* x) {
#pragma GCC unroll 4
  for (int h = A / 2; h >= 1; h /= 2)
#pragma GCC unroll 8
    for (int g = 0; g < A; g += 2 * h)
#pragma GCC unroll 4
      for (int i = 0; i < h; i++) dif_butterfly<L>(x[g + i], x[g + i + h], twiddles<L>::all(pass_forward, h + i));
}

// The values of rows j .. j + L - 1 of the batch (t read at perm(j), times
// f[(j - 1) fs + c] from row 1 on), their row transforms, and their stores to
// natural order in y.
template <int L, int A>
inline void rows_to_natural(cplx* y, const cplx* t, int m, const cplx* f, ptrdiff_t fs) {
  ptrdiff_t S = ptrdiff_t(1) << m;
  int shift = qel::fft::fft_log2size - m, row_shift = qel::fft::fft_log2size - __builtin_ctz(A);
  const int* perm = qel::fft::fft_perm;
  auto row = [&](ptrdiff_t j, int c) {  // values c, c + 1 (c alone if L = 1) of row j
    constexpr int V = L > 1 ? 2 : 1;
    pack<V> v = load<V>(t + ptrdiff_t(perm[j] >> shift) * A + c);
    if (j == 0) return v;
    pack<V> w = load<V>(f + (j - 1) * fs + c);
    return mul<V>(v, lanes<V>::real_parts(w), lanes<V>::imag_parts(w));
  };
  for (ptrdiff_t j = 0; j < S; j += L) {
    pack<L> x[A];
    if constexpr (L == 1) {
#pragma GCC unroll 8
      for (int c = 0; c < A; c++) x[c] = row(j, c);
    } else {
      static_assert(L == 2, "two rows side by side");
#pragma GCC unroll 4
      for (int c = 0; c < A; c += 2) {
        pack<2> a = row(j, c), b = row(j + 1, c);
        x[c] = __builtin_shufflevector(a, b, 0, 1, 4, 5);
        x[c + 1] = __builtin_shufflevector(a, b, 2, 3, 6, 7);
      }
    }
    row_dif<L, A>(x);
#pragma GCC unroll 8
    for (int p = 0; p < A; p++) store<L>(y + j + S * (perm[p] >> row_shift), x[p]);
  }
}

// The column passes reading x (N = A 2^m values, the batch layout itself),
// then the rows to natural order in y; t, of N values, is left as scratch.
template <int L, int W = L>
inline void forward_natural_batch(cplx* y, const cplx* x, cplx* t, int m, int A, const cplx* f, ptrdiff_t fs) {
  batch_column_passes<L, W, false>(t, m, A, x);
  switch (A) {
    case 2:
      return rows_to_natural<L, 2>(y, t, m, f, fs);
    case 4:
      return rows_to_natural<L, 4>(y, t, m, f, fs);
    default:
      return rows_to_natural<L, 8>(y, t, m, f, fs);
  }
}

// The inverse: the value of natural index j + S rev(p) is taken to position
// p of row j, the rows transformed in registers (__ifft_dit), multiplied by
// their twiddles and stored at row perm(j) of the batch, whose column passes
// then run in place.

// The passes of __ifft_dit on the A values x[0 .. A - 1]: spans 2H up to A.
template <int L, int A, int H = 1>
inline void row_dit(pack<L>* x) {
  if constexpr (H < A) {
#pragma GCC unroll 8
    for (int g = 0; g < A; g += 2 * H)
#pragma GCC unroll 4
      for (int i = 0; i < H; i++) dit_butterfly<L>(x[g + i], x[g + i + H], twiddles<L>::all(pass_inverse, H + i));
    row_dit<L, A, 2 * H>(x);
  }
}

template <int L, int A>
inline void rows_from_natural(cplx* t, const cplx* X, int m, const cplx* f, ptrdiff_t fs) {
  ptrdiff_t S = ptrdiff_t(1) << m;
  int shift = qel::fft::fft_log2size - m, row_shift = qel::fft::fft_log2size - __builtin_ctz(A);
  const int* perm = qel::fft::fft_perm;
  constexpr int V = L > 1 ? 2 : 1;
  auto put = [&](ptrdiff_t j, int c, const pack<V>& v) {  // values c (, c + 1) of row j
    cplx* to = t + ptrdiff_t(perm[j] >> shift) * A + c;
    if (j == 0) return store<V>(to, v);
    pack<V> w = load<V>(f + (j - 1) * fs + c);
    store<V>(to, mul<V>(v, lanes<V>::real_parts(w), lanes<V>::imag_parts(w)));
  };
  for (ptrdiff_t j = 0; j < S; j += L) {
    pack<L> x[A];
#pragma GCC unroll 8
    for (int p = 0; p < A; p++) x[p] = load<L>(X + j + S * (perm[p] >> row_shift));
    row_dit<L, A>(x);
    if constexpr (L == 1) {
#pragma GCC unroll 8
      for (int c = 0; c < A; c++) put(j, c, x[c]);
    } else {
      static_assert(L == 2, "two rows side by side");
#pragma GCC unroll 4
      for (int c = 0; c < A; c += 2) {
        put(j, c, __builtin_shufflevector(x[c], x[c + 1], 0, 1, 4, 5));
        put(j + 1, c, __builtin_shufflevector(x[c], x[c + 1], 2, 3, 6, 7));
      }
    }
  }
}

// The rows from natural order X into y, the column passes in place, every
// value then times `scale` (cscale).
template <int L, int W = L>
inline void inverse_natural_batch(cplx* y, const cplx* X, int m, int A, const cplx* f, ptrdiff_t fs, double scale) {
  switch (A) {
    case 2:
      rows_from_natural<L, 2>(y, X, m, f, fs);
      break;
    case 4:
      rows_from_natural<L, 4>(y, X, m, f, fs);
      break;
    default:
      rows_from_natural<L, 8>(y, X, m, f, fs);
      break;
  }
  batch_column_passes<L, W, true>(y, m, A, nullptr, true, scale);
}

template <int L, int W = L>
inline void inverse_batch(const cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs,
                          const qel::fft::ColumnOutput& out) {
  ptrdiff_t rows = ptrdiff_t(1) << m;
  int shift = qel::fft::fft_log2size - m;
  const int* perm = qel::fft::fft_perm;
  copy_row<L>(t, p, C);
  for (ptrdiff_t j = 1; j < rows; j++) {
    prefetch_row(p + (j + kPrefetchRows) * stride, C, false);
    multiply_row<L>(t + ptrdiff_t(perm[j] >> shift) * C, p + j * stride, f + (j - 1) * fs, C);
  }
  batch_column_passes<L, W, true>(t, m, C);
  write_rows<L>(out, stride, t, rows, C);
}

// The widest vector of at most W values that divides C (the batches are one,
// two, four or eight columns wide).
#define QEL_COLUMNS_BY_WIDTH(W, ...)     \
  do {                                   \
    if (W >= 2 && C % 2 == 0) {          \
      constexpr int L = W >= 2 ? 2 : 1;  \
      __VA_ARGS__;                       \
    } else {                             \
      constexpr int L = 1;               \
      __VA_ARGS__;                       \
    }                                    \
  } while (0)

using qel::fft::ColumnInput;
using qel::fft::ColumnOutput;

template <int W>
inline void forward_w(cplx* dst, const ColumnInput& in, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f,
                      ptrdiff_t fs) {
  QEL_COLUMNS_BY_WIDTH(W, forward_batch<L, W>(dst, in, stride, t, m, C, f, fs));
}
template <int W>
inline void inverse_w(const cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs,
                      const ColumnOutput& out) {
  QEL_COLUMNS_BY_WIDTH(W, inverse_batch<L, W>(p, stride, t, m, C, f, fs, out));
}

template <int W>
inline void forward_natural_w(cplx* y, const cplx* x, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs) {
  QEL_COLUMNS_BY_WIDTH(W, forward_natural_batch<L, W>(y, x, t, m, C, f, fs));
}

template <int W>
inline void inverse_natural_w(cplx* y, const cplx* X, int m, int C, const cplx* f, ptrdiff_t fs, double scale) {
  QEL_COLUMNS_BY_WIDTH(W, inverse_natural_batch<L, W>(y, X, m, C, f, fs, scale));
}
void inverse_natural_base(cplx* y, const cplx* X, int m, int C, const cplx* f, ptrdiff_t fs, double scale) {
  inverse_natural_w<1>(y, X, m, C, f, fs, scale);
}
void forward_natural_base(cplx* y, const cplx* x, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs) {
  forward_natural_w<1>(y, x, t, m, C, f, fs);
}
void forward_base(cplx* dst, const ColumnInput& in, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f,
                  ptrdiff_t fs) {
  forward_w<1>(dst, in, stride, t, m, C, f, fs);
}
void inverse_base(const cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs,
                  const ColumnOutput& out) {
  inverse_w<1>(p, stride, t, m, C, f, fs, out);
}

void dif_base(cplx* p, int m, ptrdiff_t total) { block_passes<1, false>(p, m, total); }
void dit_base(cplx* p, int m, ptrdiff_t total) { block_passes<1, true>(p, m, total); }
void multiply_rows_base(cplx* dst, ptrdiff_t ds, const cplx* src, ptrdiff_t ss, const cplx* w, ptrdiff_t ws,
                        int rows, int cols) {
  multiply_rows<1>(dst, ds, src, ss, w, ws, rows, cols);
}
void outer_dif_base(cplx* p, int m, ptrdiff_t total) { outer_passes<1, false>(p, m, total); }
void pair_base(cplx* u, const cplx* v, ptrdiff_t total, Combine c) { paired_forward_combine<1>(u, v, total, c); }
void dif_natural_base(cplx* dst, const cplx* src, cplx* p, int m) {
  std::memcpy(p, src, sizeof(cplx) << m);
  dif_natural<1>(dst, p, m);
}
void dit_natural_base(cplx* dst, const cplx* src, int m, double s) { dit_natural<1>(dst, src, m, s); }
void dif_rows_natural_base(cplx* y, ptrdiff_t S, cplx* rows, int m, int count) {
  dif_rows_natural<1>(y, S, rows, m, count);
}
void round_trip_base(cplx* u, const cplx* v, int m, ptrdiff_t total, Combine c) {
  round_trip_by({dif_base, outer_dif_base, pair_base, dit_base}, u, v, m, total, c);
}
void multiply_scaled_base(cplx* dst, const cplx* a, const cplx* f, double s, ptrdiff_t n) {
  multiply_scaled<1>(dst, a, f, s, n);
}

#if QEL_SIMD_WIDE
// Two complex values per 256-bit vector.  Compiled for AVX2 without FMA.
QEL_TARGET_AVX2 __attribute__((flatten)) void dif_avx2(cplx* p, int m, ptrdiff_t total) {
  block_passes<2, false>(p, m, total);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void dit_avx2(cplx* p, int m, ptrdiff_t total) {
  block_passes<2, true>(p, m, total);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void multiply_rows_avx2(cplx* dst, ptrdiff_t ds, const cplx* src,
                                                                 ptrdiff_t ss, const cplx* w, ptrdiff_t ws,
                                                                 int rows, int cols) {
  multiply_rows<2>(dst, ds, src, ss, w, ws, rows, cols);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void outer_dif_avx2(cplx* p, int m, ptrdiff_t total) {
  outer_passes<2, false>(p, m, total);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void pair_avx2(cplx* u, const cplx* v, ptrdiff_t total, Combine c) {
  paired_forward_combine<2>(u, v, total, c);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void dif_natural_avx2(cplx* dst, const cplx* src, cplx* p, int m) {
  std::memcpy(p, src, sizeof(cplx) << m);
  dif_natural<2>(dst, p, m);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void dit_natural_avx2(cplx* dst, const cplx* src, int m, double s) {
  dit_natural<2>(dst, src, m, s);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void dif_rows_natural_avx2(cplx* y, ptrdiff_t S, cplx* rows, int m,
                                                                    int count) {
  dif_rows_natural<2>(y, S, rows, m, count);
}
void round_trip_avx2(cplx* u, const cplx* v, int m, ptrdiff_t total, Combine c) {
  round_trip_by({dif_avx2, outer_dif_avx2, pair_avx2, dit_avx2}, u, v, m, total, c);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void multiply_scaled_avx2(cplx* dst, const cplx* a, const cplx* f, double s,
                                                                   ptrdiff_t n) {
  multiply_scaled<2>(dst, a, f, s, n);
}

QEL_TARGET_AVX2 __attribute__((flatten)) void forward_avx2(cplx* dst, const ColumnInput& in, ptrdiff_t stride,
                                                           cplx* t, int m, int C, const cplx* f, ptrdiff_t fs) {
  forward_w<2>(dst, in, stride, t, m, C, f, fs);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void inverse_natural_avx2(cplx* y, const cplx* X, int m, int C,
                                                                   const cplx* f, ptrdiff_t fs, double scale) {
  inverse_natural_w<2>(y, X, m, C, f, fs, scale);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void forward_natural_avx2(cplx* y, const cplx* x, cplx* t, int m, int C,
                                                                   const cplx* f, ptrdiff_t fs) {
  forward_natural_w<2>(y, x, t, m, C, f, fs);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void inverse_avx2(const cplx* p, ptrdiff_t stride, cplx* t, int m, int C,
                                                           const cplx* f, ptrdiff_t fs, const ColumnOutput& out) {
  inverse_w<2>(p, stride, t, m, C, f, fs, out);
}

// Four complex values per 512-bit vector.  The column step keeps 256-bit
// vectors there (see column_kernels_by_path), compiled for the AVX-512 path,
// but for the column passes of batches of eight or four columns, whose rows
// go in split form: each width compiled on its own (one function holding
// both made the compiler allocate the registers of the narrower one worse).
#define QEL_COLUMNS_AVX512(name, params, args)                                                   \
  QEL_TARGET_AVX512 __attribute__((flatten, noinline)) void name##_split_avx512 params {        \
    name##_w<4> args;                                                                             \
  }                                                                                               \
  QEL_TARGET_AVX512 __attribute__((flatten, noinline)) void name##_pairs_avx512 params {        \
    name##_w<2> args;                                                                             \
  }                                                                                               \
  void name##_avx512 params {                                                                     \
    if (C == 8 || C == 4) name##_split_avx512 args;                                              \
    else name##_pairs_avx512 args;                                                                \
  }
QEL_COLUMNS_AVX512(forward, (cplx * dst, const ColumnInput& in, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs), (dst, in, stride, t, m, C, f, fs))
QEL_COLUMNS_AVX512(inverse, (const cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs, const ColumnOutput& out), (p, stride, t, m, C, f, fs, out))
QEL_COLUMNS_AVX512(forward_natural, (cplx * y, const cplx* x, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs), (y, x, t, m, C, f, fs))
QEL_COLUMNS_AVX512(inverse_natural, (cplx * y, const cplx* X, int m, int C, const cplx* f, ptrdiff_t fs, double scale), (y, X, m, C, f, fs, scale))
#undef QEL_COLUMNS_AVX512
QEL_TARGET_AVX512 __attribute__((flatten)) void dif_avx512(cplx* p, int m, ptrdiff_t total) {
  block_passes<4, false>(p, m, total);
}
QEL_TARGET_AVX512 __attribute__((flatten)) void dit_avx512(cplx* p, int m, ptrdiff_t total) {
  block_passes<4, true>(p, m, total);
}
QEL_TARGET_AVX512 __attribute__((flatten)) void multiply_rows_avx512(cplx* dst, ptrdiff_t ds, const cplx* src,
                                                                     ptrdiff_t ss, const cplx* w, ptrdiff_t ws,
                                                                     int rows, int cols) {
  multiply_rows<4>(dst, ds, src, ss, w, ws, rows, cols);
}
QEL_TARGET_AVX512 __attribute__((flatten)) void outer_dif_avx512(cplx* p, int m, ptrdiff_t total) {
  outer_passes<4, false>(p, m, total);
}
QEL_TARGET_AVX512 __attribute__((flatten)) void pair_avx512(cplx* u, const cplx* v, ptrdiff_t total, Combine c) {
  paired_forward_combine<4>(u, v, total, c);
}
// The split block reads src in its first passes while src and p fit the
// level-1 cache together (1024 values: 1.34 -> 1.21 us); beyond, it copies
// src first (4096 values: 6.3 us with the copy, 7.7 reading src, whose
// loads then compete with the stores to p 32 KB apart; one core of a loaded
// AMD EPYC, 8 cores).
QEL_TARGET_AVX512 __attribute__((flatten)) void dif_natural_avx512(cplx* dst, const cplx* src, cplx* p, int m) {
  if (m >= 6 && m <= 10) return split_dif_natural<8>(dst, src, p, m);
  std::memcpy(p, src, sizeof(cplx) << m);
  if (m >= 6) return split_dif_natural<8>(dst, p, p, m);
  dif_natural<4>(dst, p, m);
}
QEL_TARGET_AVX512 __attribute__((flatten)) void dit_natural_avx512(cplx* dst, const cplx* src, int m, double s) {
  if (m >= 6) split_dit_natural<8>(dst, src, m, s);
  else dit_natural<4>(dst, src, m, s);
}
QEL_TARGET_AVX512 __attribute__((flatten)) void dif_rows_natural_avx512(cplx* y, ptrdiff_t S, cplx* rows, int m,
                                                                        int count) {
  dif_rows_natural<4>(y, S, rows, m, count);
}
void round_trip_avx512(cplx* u, const cplx* v, int m, ptrdiff_t total, Combine c) {
  round_trip_by({dif_avx512, outer_dif_avx512, pair_avx512, dit_avx512}, u, v, m, total, c);
}
QEL_TARGET_AVX512 __attribute__((flatten)) void multiply_scaled_avx512(cplx* dst, const cplx* a, const cplx* f,
                                                                       double s, ptrdiff_t n) {
  multiply_scaled<4>(dst, a, f, s, n);
}
#endif

const BlockKernels kBase = {dif_base,        dit_base, multiply_rows_base, round_trip_base, multiply_scaled_base,
                            dif_natural_base,        dit_natural_base, dif_rows_natural_base};
#if QEL_SIMD_WIDE
const BlockKernels kAvx2 = {dif_avx2,        dit_avx2, multiply_rows_avx2, round_trip_avx2, multiply_scaled_avx2,
                            dif_natural_avx2,        dit_natural_avx2, dif_rows_natural_avx2};
const BlockKernels kAvx512 = {dif_avx512,        dit_avx512, multiply_rows_avx512, round_trip_avx512,
                              multiply_scaled_avx512, dif_natural_avx512, dit_natural_avx512,
                              dif_rows_natural_avx512};
#endif

const qel::fft::ColumnKernels kColumnsBase = {forward_base, inverse_base, forward_natural_base, inverse_natural_base};
#if QEL_SIMD_WIDE
const qel::fft::ColumnKernels kColumnsAvx2 = {forward_avx2, inverse_avx2, forward_natural_avx2, inverse_natural_avx2};
const qel::fft::ColumnKernels kColumnsAvx512 = {forward_avx512, inverse_avx512, forward_natural_avx512,
                                                 inverse_natural_avx512};
#endif

}  // namespace

namespace qel::fft {

void build_pass_twiddles(int S) {
  build(pass_forward, S, false);
  build(pass_inverse, S, true);
  build_split(split_forward, pass_forward, S);
  build_split(split_inverse, pass_inverse, S);
}

const simd::by_level<const BlockKernels*>& block_kernels_by_path() {
  static const simd::by_level<const BlockKernels*> kernels = {&kBase, QEL_SIMD_IF_WIDE(&kAvx2),
                                                              QEL_SIMD_IF_WIDE(&kAvx512)};
  return kernels;
}

const simd::by_level<const ColumnKernels*>& column_kernels_by_path() {
  // The AVX-512 path has the 256-bit kernels compiled for its instruction
  // set for batches of two or four columns: 512-bit vectors have no
  // add-subtract, so each complex product in the interleaved layout costs an
  // addition, a subtraction and a blend instead of one instruction; on an
  // AMD EPYC (8 cores, AVX-512 and AVX2, whose 512-bit operations run as two
  // 256-bit halves; one core of a machine loaded by other builds) the column
  // step took about a quarter longer with them.  Batches of eight columns
  // go in split form (no swap, no blend): 65536 values 300 -> 220 us there.
  // Four columns in split form on 256-bit vectors gained nothing (16384:
  // 63 us either way): without AVX-512VL only 16 of those registers; on
  // 512-bit vectors, two rows of four to a run, 16384 went 58 -> 46 us.
  static const simd::by_level<const ColumnKernels*> kernels = {&kColumnsBase, QEL_SIMD_IF_WIDE(&kColumnsAvx2),
                                                               QEL_SIMD_IF_WIDE(&kColumnsAvx512)};
  return kernels;
}

void multiply(cplx* dst, const cplx* a, const cplx* w, int n) {
  block_kernels_by_path().pick()->multiply_rows(dst, 0, a, 0, w, 0, 1, n);
}

}  // namespace qel::fft
