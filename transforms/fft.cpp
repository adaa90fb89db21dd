// Fourier transforms: the shared tables, the radix-2 blocks, the long
// transforms by decomposition, the reorderings, the direct and chirp
// transforms and the public dispatch.
//
// GCC's vectoriser turns the complex products of scalar loops into fused
// multiply-add/subtract instructions wherever the target has them, even with
// -ffp-contract=off, which would make the bits depend on -march.  The
// vector code here is written by hand, so the vectoriser is not needed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif
#include "transforms/fft.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include "containers/memory_impl.h"
#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "io/io.h"
#include "transforms/fft_impl.h"

namespace qel::fft {

int cache_size = 131072;
int fft_init_done = 0;
int fft_log2size = 0;
cvec fft_roots = nullptr;
ivec fft_perm = nullptr;
cvec dft_roots[16] = {};

}  // namespace qel::fft

using namespace qel::fft;

namespace {

const double kPi = 3.141592653589793;

// ---- Twiddles of the radix-2 passes, laid out for the vector kernels ----
//
// The pass of span s (half h = s/2) uses, for i < h, the root
// fft_roots[S - i (S/s)] forward and fft_roots[i (S/s)] inverse.  They are
// copied here at index h + i, once with the real part in both halves of the
// element and once with the imaginary part, so a kernel loads the twiddles
// of consecutive butterflies with plain vector loads.  Same values, no new
// rounding.
struct PassTwiddles {
  cvec re = nullptr;  // (w.r, w.r)
  cvec im = nullptr;  // (w.i, w.i)
};
PassTwiddles pass_forward, pass_inverse;

// Stores a new table in its global slot, releasing what an earlier build
// that failed midway (out of memory) left there.
template <class P>
void set_table(P& slot, P table) {
  if (slot) qel::release_container(slot);
  slot = table;
}

void build_pass_twiddles(PassTwiddles& t, int S, bool inverse) {
  set_table(t.re, cvec_new(S));
  set_table(t.im, cvec_new(S));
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

// The reversed-bit counter over n values: the next value after r.
inline int next_reversed(int r, int n) {
  int t = n;
  do {
    t >>= 1;
    r ^= t;
  } while (!(r & t));
  return r;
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
//
// The wide helpers are only ever inlined into kernels compiled for their
// width, so GCC's calling-convention note about wide vectors does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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

// One pass of span 2h over a block of M values.
template <int W, bool Inverse>
inline void single_pass(cplx* p, ptrdiff_t M, ptrdiff_t h, const PassTwiddles& tw) {
  for (ptrdiff_t g = 0; g < M; g += 2 * h)
    for_lanes<W>(h, [&]<int L>(ptrdiff_t i) {
      pack<L> u = load<L>(p + g + i), v = load<L>(p + g + h + i);
      auto w = twiddles<L>::at(tw, h + i);
      if constexpr (Inverse) dit_butterfly<L>(u, v, w);
      else dif_butterfly<L>(u, v, w);
      store<L>(p + g + i, u);
      store<L>(p + g + h + i, v);
    });
}

// Two successive passes, spans 4q and 2q (forward) or 2q and 4q (inverse),
// with the four values of each pair of butterflies held in registers: half
// the memory traffic, the same butterflies.
template <int W, bool Inverse>
inline void double_pass(cplx* p, ptrdiff_t M, ptrdiff_t q, const PassTwiddles& tw) {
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
      store<L>(x, a);
      store<L>(x + L, b);
      store<L>(x + 2 * L, c);
      store<L>(x + 3 * L, d);
    });
    return;
  }
  for (ptrdiff_t g = 0; g < M; g += 4 * q)
    for_lanes<W>(q, [&]<int L>(ptrdiff_t i) {
      cplx* x = p + g + i;
      pack<L> a = load<L>(x), b = load<L>(x + q), c = load<L>(x + 2 * q), d = load<L>(x + 3 * q);
      butterfly_pair<L, Inverse>(a, b, c, d, twiddles<L>::at(tw, q + i), twiddles<L>::at(tw, 2 * q + i),
                                 twiddles<L>::at(tw, 3 * q + i));
      store<L>(x, a);
      store<L>(x + q, b);
      store<L>(x + 2 * q, c);
      store<L>(x + 3 * q, d);
    });
}

// Three successive passes, spans 8q, 4q, 2q (forward) or 2q, 4q, 8q
// (inverse), on the eight values at offsets 0, q, ..., 7q of a group.
template <int W, bool Inverse>
inline void triple_pass(cplx* p, ptrdiff_t M, ptrdiff_t q, const PassTwiddles& tw) {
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
      for (int t = 0; t < 8; t++) store<L>(x + t * q, v[t]);
    });
}

// All the passes of the blocks of 2^m values that make up `total` values:
// spans 2^m down to 2 forward, 2 up to 2^m inverse, three at a time where
// they can, the spans 4 and 2 as their own pair.
template <int W, bool Inverse>
inline void block_passes(cplx* p, int m, ptrdiff_t total) {
  const PassTwiddles& tw = Inverse ? pass_inverse : pass_forward;
  auto q = [](int log2q) { return ptrdiff_t(1) << log2q; };
  if (m < 2) {
    if (m == 1) single_pass<W, Inverse>(p, total, 1, tw);
    return;
  }
  int extra = (m - 2) % 3;  // passes beside the triples and the last pair
  if constexpr (Inverse) {
    double_pass<W, true>(p, total, 1, tw);
    int s = 2;  // spans up to 2^s done
    for (; s + 3 <= m; s += 3) triple_pass<W, true>(p, total, q(s), tw);
    if (extra == 1) single_pass<W, true>(p, total, q(s), tw);
    if (extra == 2) double_pass<W, true>(p, total, q(s), tw);
  } else {
    int s = m;  // spans from 2^s down still to do
    if (extra == 1) single_pass<W, false>(p, total, q(s - 1), tw);
    if (extra == 2) double_pass<W, false>(p, total, q(s - 2), tw);
    s -= extra;
    for (; s >= 5; s -= 3) triple_pass<W, false>(p, total, q(s - 3), tw);
    double_pass<W, false>(p, total, 1, tw);
  }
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

void dif_base(cplx* p, int m, ptrdiff_t total) { block_passes<1, false>(p, m, total); }
void dit_base(cplx* p, int m, ptrdiff_t total) { block_passes<1, true>(p, m, total); }
void multiply_rows_base(cplx* dst, ptrdiff_t ds, const cplx* src, ptrdiff_t ss, const cplx* w, ptrdiff_t ws,
                        int rows, int cols) {
  multiply_rows<1>(dst, ds, src, ss, w, ws, rows, cols);
}

#if QEL_FFT_WIDE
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

// Four complex values per 512-bit vector.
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
#endif

const BlockKernels kBase = {dif_base, dit_base, multiply_rows_base};
#if QEL_FFT_WIDE
const BlockKernels kAvx2 = {dif_avx2, dit_avx2, multiply_rows_avx2};
const BlockKernels kAvx512 = {dif_avx512, dit_avx512, multiply_rows_avx512};
#endif

// The kernels of the path in use, chosen once per transform step.
const BlockKernels& block_kernels() { return *qel::fft::block_kernels_by_path().pick(); }

// ---- Tables kept between calls ----
//
// A few tables depend on the length (and the direction or chirp) of a
// transform rather than on the block size alone.  Computing them costs cos
// and sin per element, more than the butterflies, so the last few are kept,
// shared by the threads that use them and freed when pushed out and no longer
// in use.  They hold exactly the values the transform would compute each time.
template <class Key, class Value, int Slots>
class RecentTables {
 public:
  template <class Build>
  std::shared_ptr<const Value> get(const Key& key, Build build) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int i = 0; i < Slots; i++)
        if (values_[i] && keys_[i] == key) return values_[i];
    }
    std::shared_ptr<const Value> value = std::allocate_shared<const Value>(qel::allocator<Value>(), build());
    std::lock_guard<std::mutex> hold(lock_);
    keys_[next_] = key;
    values_[next_] = value;
    next_ = (next_ + 1) % Slots;
    return value;
  }

 private:
  std::mutex lock_;
  Key keys_[Slots] = {};
  std::shared_ptr<const Value> values_[Slots];
  int next_ = 0;
};

// ---- Twiddles of the decomposition ----
//
// Column i of a transform of N = A S values is multiplied, at row j, by
// cos(theta j) + i sin(theta j) with theta = -2 pi i / N (+ for the inverse).
// Kept for lengths up to 2^kMaxKeptLog2 (16 MB a table).

inline double column_angle(int i, int n, bool inverse) {
  double N = std::ldexp(1.0, n);
  return (inverse ? 2.0 : -2.0) * kPi * i / N;
}

inline cplx twiddle(double theta, int j) {
  double a = theta * j;
  return qel_cplx_make(std::cos(a), std::sin(a));
}

struct DecompositionKey {
  int n, inverse;
  bool operator==(const DecompositionKey&) const = default;
};

// Element j * A + i is the twiddle of column i, row j: the columns handled
// together read their twiddles side by side.
typedef qel::vector<cplx> DecompositionTable;

std::shared_ptr<const DecompositionTable> decomposition_table(int n, bool inverse) {
  if (n > kMaxKeptLog2) return nullptr;
  static RecentTables<DecompositionKey, DecompositionTable, 4> kept;
  return kept.get({n, inverse}, [n, inverse] {
    int b = fft_log2size, S = 1 << b, A = 1 << (n - b);
    DecompositionTable t(size_t(1) << n);
    for (int i = 0; i < A; i++) {
      double theta = column_angle(i, n, inverse);
      for (int j = 0; j < S; j++) t[size_t(j) * A + i] = twiddle(theta, j);
    }
    return t;
  });
}

// Columns handled together by the decomposition: their elements share cache
// lines, which a column at a time would fetch again for each column.
constexpr int kColumns = 4;

}  // namespace

// ---- Tables ----

// The position of the highest set bit, from 0; -1 for 0.
extern "C" int intlog2(int x) { return int(std::bit_width(unsigned(x))) - 1; }

extern "C" void __cplx_swap(cplx* a, cplx* b) {
  cplx t = *a;
  *a = *b;
  *b = t;
}

extern "C" void fft_init(void) {
  if (__atomic_load_n(&fft_init_done, __ATOMIC_ACQUIRE)) return;
  // One thread builds; the others wait for the tables.  A build that fails
  // (out of memory) is taken up again by the next call.
  static std::mutex building;
  std::lock_guard<std::mutex> hold(building);
  if (__atomic_load_n(&fft_init_done, __ATOMIC_ACQUIRE)) return;
  // At least two values per block, so the decomposition always shrinks.
  int b = intlog2(cache_size >> 5);
  if (b < 1) b = 1;
  int S = 1 << b;
  fft_log2size = b;
  set_table(fft_roots, cvec_new_unit_roots(S));
  fft_roots = _cvec_push(fft_roots, cplx_1);
  set_table(fft_perm, ivec_new(S));
  fft_perm[0] = 0;
  fft_perm[S - 1] = S - 1;
  for (int i = 1, r = 0; i <= S - 2; i++) fft_perm[i] = r = next_reversed(r, S);
  for (int n = 2; n <= 15; n++) set_table(dft_roots[n], cvec_new_unit_roots(n));
  build_pass_twiddles(pass_forward, S, false);
  build_pass_twiddles(pass_inverse, S, true);
  // Published last: a reader that sees the flag sees complete tables.
  __atomic_store_n(&fft_init_done, 1, __ATOMIC_RELEASE);
}

// ---- Reordering ----
//
// The scrambled order of 2^n values: up to S values, bit-reversed order.
// Longer, N = A S with k = j + S m (j < S, m < A): the value of natural index
// k sits in the block of A values that starts at A j, at the scrambled
// position of m within that block (the rows are transformed last, in place).
// The conversions below move every value once to its place through that
// rule; it is the same arrangement as bit-reversing each block, the whole
// array and each block of S values in turn, without three passes of scattered
// swaps.

extern "C" void cplx_array_bitrev_permute(cplx* p, int n) {
  if (n <= 2) return;
  for (int i = 1, r = 0; i <= n - 2; i++) {
    r = next_reversed(r, n);
    if (i < r) __cplx_swap(p + i, p + r);
  }
}

namespace {

constexpr int kReorderTile = 16;

// out[k * stride] = the value of natural index k, from the scrambled src.
void gather_natural(cplx* out, ptrdiff_t stride, const cplx* src, int n) {
  int b = fft_log2size;
  if (n <= b) {
    int shift = b - n;
    for (int k = 0; k < (1 << n); k++) out[k * stride] = src[fft_perm[k] >> shift];
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
  if (n - b > b) {
    for (int j = 0; j < S; j++) gather_natural(out + j * stride, stride * S, src + size_t(A) * j, n - b);
    return;
  }
  // Blocks j .. j + kReorderTile - 1 at a time: every output row m is
  // written in runs, and the blocks being read stay in cache.
  int shift = 2 * b - n, tile = S < kReorderTile ? S : kReorderTile;
  for (int j0 = 0; j0 < S; j0 += tile)
    for (int m = 0; m < A; m++) {
      const cplx* from = src + (fft_perm[m] >> shift);
      cplx* to = out + (ptrdiff_t(S) * m) * stride;
      for (int j = j0; j < j0 + tile; j++) to[j * stride] = from[size_t(A) * j];
    }
}

// The reverse: dst in scrambled order from in[k * stride], natural order.
void scatter_scrambled(cplx* dst, const cplx* in, ptrdiff_t stride, int n) {
  int b = fft_log2size;
  if (n <= b) {
    int shift = b - n;
    for (int k = 0; k < (1 << n); k++) dst[fft_perm[k] >> shift] = in[k * stride];
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
  if (n - b > b) {
    for (int j = 0; j < S; j++) scatter_scrambled(dst + size_t(A) * j, in + j * stride, stride * S, n - b);
    return;
  }
  int shift = 2 * b - n, tile = S < kReorderTile ? S : kReorderTile;
  for (int j0 = 0; j0 < S; j0 += tile)
    for (int m = 0; m < A; m++) {
      cplx* to = dst + (fft_perm[m] >> shift);
      const cplx* from = in + (ptrdiff_t(S) * m) * stride;
      for (int j = j0; j < j0 + tile; j++) to[size_t(A) * j] = from[j * stride];
    }
}

}  // namespace

extern "C" void _fft_demangle(cplx* p, int n) {
  WorkArea<kWorkReorder> scrambled(1 << n);
  std::memcpy(scrambled.data(), p, sizeof(cplx) << n);
  gather_natural(p, 1, scrambled.data(), n);
}

extern "C" void _ifft_mangle(cplx* p, int n) {
  WorkArea<kWorkReorder> natural(1 << n);
  std::memcpy(natural.data(), p, sizeof(cplx) << n);
  scatter_scrambled(p, natural.data(), 1, n);
}

// ---- Blocks and long transforms ----

extern "C" void __fft_dif(cplx* p, int m) { block_kernels().dif(p, m, ptrdiff_t(1) << m); }
extern "C" void __ifft_dit(cplx* p, int m) { block_kernels().dit(p, m, ptrdiff_t(1) << m); }

namespace {

// The column passes of the decomposition of 2^n values (n > b): columns i
// (stride A) are gathered kColumns at a time into contiguous blocks,
// transformed there and scattered back with their twiddles.
void decompose(cplx* p, int n, bool inverse) {
  const BlockKernels& k = block_kernels();
  int b = fft_log2size, S = 1 << b, A = 1 << (n - b);
  int C = A < kColumns ? A : kColumns;
  std::shared_ptr<const DecompositionTable> kept = decomposition_table(n, inverse);
  // Column c of the group in t + c T, T a little more than S so that the
  // same element of each column does not fall in the same cache set; the
  // same values row by row (C consecutive values a row) in rows; the
  // twiddles of lengths beyond the kept tables, computed for the group, in w.
  const ptrdiff_t T = S + 8;
  WorkArea<kWorkColumns> scratch{int(C * (T + 2 * S))};
  cplx *t = scratch.data(), *rows = t + C * T, *w = rows + size_t(C) * S;
  const int* perm = fft_perm;
  for (int i0 = 0; i0 < A; i0 += C) {
    cplx* col = p + i0;
    const cplx* factors = w + C;
    ptrdiff_t factor_stride = C;
    if (kept) {
      factors = kept->data() + A + i0;
      factor_stride = A;
    } else {
      for (int c = 0; c < C; c++) {
        double theta = column_angle(i0 + c, n, inverse);
        for (int j = 1; j < S; j++) w[size_t(j) * C + c] = twiddle(theta, j);
      }
    }
    if (inverse) {
      for (int c = 0; c < C; c++) rows[c] = col[c];
      k.multiply_rows(rows + C, C, col + A, A, factors, factor_stride, S - 1, C);
      for (int c = 0; c < C; c++)
        for (int j = 0; j < S; j++) t[c * T + perm[j]] = rows[size_t(j) * C + c];
      for (int c = 0; c < C; c++) k.dit(t + c * T, b, S);
      for (int j = 0; j < S; j++)
        for (int c = 0; c < C; c++) col[size_t(A) * j + c] = t[c * T + j];
    } else {
      for (int j = 0; j < S; j++)
        for (int c = 0; c < C; c++) t[c * T + j] = col[size_t(A) * j + c];
      for (int c = 0; c < C; c++) k.dif(t + c * T, b, S);
      for (int c = 0; c < C; c++)
        for (int j = 0; j < S; j++) rows[size_t(j) * C + c] = t[c * T + perm[j]];
      for (int c = 0; c < C; c++) col[c] = rows[c];
      k.multiply_rows(col + A, A, rows + C, C, factors, factor_stride, S - 1, C);
    }
  }
}

}  // namespace

extern "C" void _fft(cplx* p, int n) {
  int b = fft_log2size;
  if (n <= b) {
    __fft_dif(p, n);
    return;
  }
  decompose(p, n, false);
  int A = 1 << (n - b), S = 1 << b;
  // Rows of up to S values are blocks: all of them in one run of the passes.
  if (n - b <= b) block_kernels().dif(p, n - b, ptrdiff_t(1) << n);
  else
    for (int j = 0; j < S; j++) _fft(p + size_t(A) * j, n - b);
}

extern "C" void _ifft(cplx* p, int n) {
  int b = fft_log2size;
  if (n <= b) {
    __ifft_dit(p, n);
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
  if (n - b <= b) block_kernels().dit(p, n - b, ptrdiff_t(1) << n);
  else
    for (int j = 0; j < S; j++) _ifft(p + size_t(A) * j, n - b);
  decompose(p, n, true);
}

// ---- Direct and chirp transforms ----

namespace {

// y[k] = sum over n of x[n] R[a_n], a_0 = 0, a_(n+1) = a_n + step(k) mod N,
// accumulated from 0 in increasing n.
cvec direct_dft(const cplx* x, bool inverse) {
  fft_init();
  int N = qel::length(x);
  const cplx* R = dft_roots[N];
  cvec y = cvec_new(N);
  for (int k = 0; k < N; k++) {
    cplx acc = cplx_0;
    int a = 0;
    for (int n = 0; n < N; n++) {
      acc = cadd(acc, cmul(x[n], R[a]));
      a = inverse ? (k + a) % N : (N + a - k) % N;
    }
    y[k] = acc;
  }
  if (inverse) cvec_div_by_real(y, N);
  return y;
}

// The chirp scheme shared by qel_fdft and qel_fzt: with q_a the chirp of
// index a (q_0 = 1), y[k] = o * q_k * sum over n of (x[n] q_n) / q_(k-n),
// the sum taken as a circular convolution of P >= 2N - 1 values through
// the radix-2 transforms.  What depends only on the length and the chirp is
// a plan: the chirp values, the output factors c_a = q_a o and the filter v
// (v_0 = 1, v_a = v_(P-a) = 1 / q_a, zeros elsewhere) already transformed.
struct ChirpPlan {
  int h = 0;
  double o = 0;
  qel::vector<cplx> q, c, V;
};

struct ChirpKey {
  int N = 0, kind = 0;  // kind: 0 forward, 1 inverse, 2 chirp-z
  double zr = 0, zi = 0;
  bool operator==(const ChirpKey& k) const {
    return N == k.N && kind == k.kind && std::memcmp(&zr, &k.zr, sizeof zr) == 0 &&
           std::memcmp(&zi, &k.zi, sizeof zi) == 0;
  }
};

// chirp(a, q, q_inv) gives q_a and 1 / q_a.
template <class Chirp>
ChirpPlan make_chirp_plan(int N, int h, double o, Chirp chirp) {
  int P = 1 << h;
  ChirpPlan plan;
  plan.h = h;
  plan.o = o;
  plan.q.resize(size_t(N));
  plan.c.resize(size_t(N));
  plan.V.assign(size_t(P), cplx_0);
  plan.V[0] = cplx_1;
  for (int a = 1; a < N; a++) {
    cplx q_inv;
    chirp(a, plan.q[a], q_inv);
    plan.V[a] = plan.V[P - a] = q_inv;
    plan.c[a] = cscale(plan.q[a], o);
  }
  fft_init();
  _fft(plan.V.data(), h);
  return plan;
}

// Plans of padded transforms up to 2^18 values (8 MB a plan at most) are
// kept.
constexpr int kMaxKeptChirpLog2 = 18;

template <class Chirp>
std::shared_ptr<const ChirpPlan> chirp_plan(const ChirpKey& key, int h, double o, Chirp chirp) {
  if (h > kMaxKeptChirpLog2)
    return std::allocate_shared<const ChirpPlan>(qel::allocator<ChirpPlan>(), make_chirp_plan(key.N, h, o, chirp));
  static RecentTables<ChirpKey, ChirpPlan, 4> kept;
  return kept.get(key, [&] { return make_chirp_plan(key.N, h, o, chirp); });
}

cvec chirp_transform(const cplx* x, const ChirpPlan& plan) {
  int N = qel::length(x), h = plan.h, P = 1 << h;
  WorkArea<kWorkTransform> work{P};
  cplx* u = work.data();
  u[0] = x[0];
  qel::fft::multiply(u + 1, x + 1, plan.q.data() + 1, N - 1);
  std::fill(u + N, u + P, cplx_0);
  fft_init();
  _fft(u, h);
  qel::fft::multiply(u, u, plan.V.data(), P);
  _ifft(u, h);
  cvec y = cvec_new(N);
  y[0] = cscale(u[0], plan.o);
  qel::fft::multiply(y + 1, u + 1, plan.c.data() + 1, N - 1);
  return y;
}

// a^2 mod 2N, exactly.  e^(-i pi a^2 / N) repeats when a^2 grows by 2N;
// taking the angle from the reduced index keeps it below 2 pi, so its rounding
// error stays near machine precision instead of growing with a^2 / N (about
// 1e-11 of the result at N = 10^5 otherwise).
inline long long chirp_index(int a, int N) { return (long long)a * a % (2LL * N); }

}  // namespace

namespace qel::fft {

const simd::by_level<const BlockKernels*>& block_kernels_by_path() {
#if QEL_FFT_WIDE
  static const simd::by_level<const BlockKernels*> kernels = {&kBase, &kAvx2, &kAvx512};
#else
  static const simd::by_level<const BlockKernels*> kernels = {&kBase, nullptr, nullptr};
#endif
  return kernels;
}

void multiply(cplx* dst, const cplx* a, const cplx* w, int n) {
  block_kernels().multiply_rows(dst, 0, a, 0, w, 0, 1, n);
}

int padded_log2(int n, const char* who) {
  if (n > (1 << 29)) qel_error("%s: %d values need a padded transform longer than 2^30", who, n);
  return intlog2(n) + ((n & (n - 1)) ? 1 : 0) + 1;
}

}  // namespace qel::fft

extern "C" cvec qel_sdft(const cplx* x) { return direct_dft(x, false); }
extern "C" cvec qel_sidft(const cplx* x) { return direct_dft(x, true); }

extern "C" cvec qel_fdft(const cplx* x, int inverse) {
  int N = qel::length(x);
  if (N == 0) return cvec_new(0);
  int h = padded_log2(N, "qel_fdft");
  double o = inverse ? 1.0 / (std::ldexp(1.0, h) * N) : 1.0 / std::ldexp(1.0, h);
  ChirpKey key;
  key.N = N;
  key.kind = inverse ? 1 : 0;
  auto plan = chirp_plan(key, h, o, [N, inverse](int a, cplx& q, cplx& q_inv) {
    double phi = kPi * double(chirp_index(a, N)) / N;
    double c = std::cos(phi), s = std::sin(phi);
    q = qel_cplx_make(c, inverse ? s : -s);
    q_inv = cconj(q);
  });
  return chirp_transform(x, *plan);
}

extern "C" cvec qel_fzt(const cplx* x, cplx z) {
  int N = qel::length(x);
  if (N == 0) return cvec_new(0);
  int h = padded_log2(N, "qel_fzt");
  double r = cnorm(z), angle = cang(z);
  ChirpKey key;
  key.N = N;
  key.kind = 2;
  key.zr = z.r;
  key.zi = z.i;
  auto plan = chirp_plan(key, h, 1.0 / std::ldexp(1.0, h), [r, angle](int a, cplx& q, cplx& q_inv) {
    double e = double(a) * a / 2;
    double magnitude = std::pow(r, e), phi = angle * e;
    q = qel_cplx_make(magnitude * std::cos(phi), magnitude * std::sin(phi));
    q_inv = cinv(q);
  });
  return chirp_transform(x, *plan);
}

// ---- Public transforms ----

namespace {

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

extern "C" cvec qel_fft(const cplx* x) {
  int N = qel::length(x);
  if (!is_power_of_two(N)) {
    if (N > 1) qel_warning("qel_fft: length %d is not a power of two, transformed by qel_dft", N);
    return qel_dft(x);
  }
  int n = intlog2(N);
  fft_init();
  WorkArea<kWorkTransform> work{N};
  std::memcpy(work.data(), x, sizeof(cplx) * size_t(N));
  _fft(work.data(), n);
  cvec y = cvec_new(N);
  gather_natural(y, 1, work.data(), n);
  return y;
}

extern "C" cvec qel_ifft(const cplx* X) {
  int N = qel::length(X);
  if (!is_power_of_two(N)) {
    if (N > 1) qel_warning("qel_ifft: length %d is not a power of two, transformed by qel_idft", N);
    return qel_idft(X);
  }
  int n = intlog2(N);
  fft_init();
  cvec y = cvec_new(N);
  scatter_scrambled(y, X, 1, n);
  _ifft(y, n);
  cvec_div_by_real(y, N);
  return y;
}

extern "C" cvec qel_dft(const cplx* x) {
  int N = qel::length(x);
  if (N <= 1) return cvec_clone(x);
  if (is_power_of_two(N)) return qel_fft(x);
  if (N <= 15) return qel_sdft(x);
  return qel_fdft(x, 0);
}

extern "C" cvec qel_idft(const cplx* X) {
  int N = qel::length(X);
  if (N <= 1) return cvec_clone(X);
  if (is_power_of_two(N)) return qel_ifft(X);
  if (N <= 15) return qel_sidft(X);
  return qel_fdft(X, 1);
}

extern "C" cvec qel_dft_real(const double* x) {
  qel::owner<cvec> c(vec_to_cvec(x));
  return qel_dft(c.get());
}

extern "C" vec qel_idft_real(const cplx* X) {
  qel::owner<cvec> y(qel_idft(X));
  vec r = vec_new(cvec_length(y.get()));
  vec_copy_from_cvec(r, y.get());
  return r;
}
