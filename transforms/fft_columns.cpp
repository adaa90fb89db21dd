// The column step of the decomposition of long transforms, a batch of
// adjacent columns at a time (fft_columns_impl.h), for each instruction-set
// path.
//
// GCC's vectoriser turns the complex products of scalar loops into fused
// multiply-add/subtract instructions wherever the target has them, even with
// -ffp-contract=off; the vector code here is written by hand instead.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#pragma GCC diagnostic ignored "-Wpsabi"  // wide helpers only inlined into kernels of their width
#endif
#include "transforms/fft_columns_impl.h"

#include <cstring>

namespace {

using qel::fft::fft_log2size;
using qel::fft::fft_perm;
using qel::fft::fft_roots;

// L complex values in one vector (GCC/Clang vector extension: lane-wise IEEE
// operations): swap the parts of each value, take the real lanes of one
// vector and the imaginary lanes of another, duplicate the real or the
// imaginary parts, one number in every lane.
template <int L>
struct lanes;
template <>
struct lanes<1> {
  typedef double v __attribute__((vector_size(16)));
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 3); }
  static v real_parts(const v& a) { return __builtin_shufflevector(a, a, 0, 0); }
  static v imag_parts(const v& a) { return __builtin_shufflevector(a, a, 1, 1); }
  static v splat(double x) { return v{x, x}; }
};
template <>
struct lanes<2> {
  typedef double v __attribute__((vector_size(32)));
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 5, 2, 7); }
  static v real_parts(const v& a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2); }
  static v imag_parts(const v& a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3); }
  static v splat(double x) { return v{x, x, x, x}; }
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

// A twiddle as (w.r, w.r, ...) and (w.i, w.i, ...).
template <int L>
struct spread {
  pack<L> re, im;
};
template <int L>
inline spread<L> spread_of(const cplx* w) {
  return {lanes<L>::splat(w->r), lanes<L>::splat(w->i)};
}

// a times w: a.r w.r - a.i w.i and a.i w.r + a.r w.i, the two products and
// the one addition or subtraction of cmul in the same roles, each product
// rounded on its own.
template <int L>
inline pack<L> mul(const pack<L>& a, const pack<L>& wr, const pack<L>& wi) {
  pack<L> t1 = a * wr, t2 = lanes<L>::swap(a) * wi;
  qel::simd::keep_rounded(t1);
  qel::simd::keep_rounded(t2);
  return lanes<L>::real_imag(t1 - t2, t1 + t2);
}

// The twiddle of butterfly i of the pass of span s: e^(-2 pi i i / s) forward,
// e^(+2 pi i i / s) inverse, from fft_roots by striding as __fft_dif and
// __ifft_dit take it.
template <bool Inverse>
inline const cplx* root(int log2s, ptrdiff_t i) {
  ptrdiff_t S = ptrdiff_t(1) << fft_log2size, k = i << (fft_log2size - log2s);
  return Inverse ? fft_roots + k : fft_roots + (S - k);
}

// R successive passes over a batch of `rows` rows of C values: spans 2^R q
// down to 2q forward (decimation in frequency: u + v, (u - v) w), 2q up to
// 2^R q inverse (decimation in time: u + v w, u - v w), on the 2^R rows at
// offsets 0, q, 2q, ... of each group, held in registers.
template <int L, bool Inverse, int R>
inline void fused_passes(cplx* t, ptrdiff_t rows, int C, int log2q) {
  constexpr int G = 1 << R;
  ptrdiff_t q = ptrdiff_t(1) << log2q;
  for (ptrdiff_t i = 0; i < q; i++) {
    // w[2^(k-1) + u]: the twiddle of pair u of the pass of span 2^k q.
    spread<L> w[G];
#pragma GCC unroll 8
    for (int k = 1; k <= R; k++)
#pragma GCC unroll 8
      for (int u = 0; u < (1 << (k - 1)); u++)
        w[(1 << (k - 1)) + u] = spread_of<L>(root<Inverse>(k + log2q, i + u * q));
    for (ptrdiff_t g = 0; g < rows; g += G * q) {
      cplx* row = t + (g + i) * C;
      for (int c = 0; c < C; c += L) {
        pack<L> x[G];
#pragma GCC unroll 8
        for (int u = 0; u < G; u++) x[u] = load<L>(row + u * q * C + c);
        auto pass = [&](int k) {
          int h = 1 << (k - 1);
#pragma GCC unroll 8
          for (int base = 0; base < G; base += 2 * h)
#pragma GCC unroll 8
            for (int u = 0; u < h; u++) {
              pack<L>&a = x[base + u], &b = x[base + u + h];
              const spread<L>& tw = w[h + u];
              if constexpr (Inverse) {
                pack<L> v = mul<L>(b, tw.re, tw.im);
                b = a - v;
                a = a + v;
              } else {
                pack<L> d = a - b;
                a = a + b;
                b = mul<L>(d, tw.re, tw.im);
              }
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
        for (int u = 0; u < G; u++) store<L>(row + u * q * C + c, x[u]);
      }
    }
  }
}

template <int L, bool Inverse>
inline void passes_of_count(int r, cplx* t, ptrdiff_t rows, int C, int log2q) {
  if (r == 3) fused_passes<L, Inverse, 3>(t, rows, C, log2q);
  else if (r == 2) fused_passes<L, Inverse, 2>(t, rows, C, log2q);
  else fused_passes<L, Inverse, 1>(t, rows, C, log2q);
}

// A batch of 2^m rows this size or smaller stays in the level-1 cache.
constexpr size_t kCachedBatchBytes = 16384;

// All the passes of the columns of a batch of 2^m rows of C values, depth
// first: a block larger than the cache gets its three outer spans over the
// whole block, and all the rest on each eighth (before them, inverse) while
// that eighth is cached.  Written as a walk over the smallest blocks (the
// leaves), each with the outer passes of the blocks it starts (forward) or
// ends (inverse), so that it inlines into the kernel of each width.
template <int L, bool Inverse>
void column_passes(cplx* t, int m, int C) {
  int depth = 0, leaf = m;
  while (leaf > 3 && (size_t(C) * sizeof(cplx) << leaf) > kCachedBatchBytes) leaf -= 3, depth++;
  ptrdiff_t leaf_rows = ptrdiff_t(1) << leaf, leaves = ptrdiff_t(1) << (3 * depth);
  auto outer = [&](ptrdiff_t k, int level) {  // the block of `level` that holds leaf k
    int lm = m - 3 * level;
    ptrdiff_t rows = ptrdiff_t(1) << lm, first = (k >> (3 * (depth - level))) * rows;
    fused_passes<L, Inverse, 3>(t + first * C, rows, C, lm - 3);
  };
  for (ptrdiff_t k = 0; k < leaves; k++) {
    if constexpr (!Inverse)
      for (int level = 0; level < depth; level++)
        if ((k & ((ptrdiff_t(1) << (3 * (depth - level))) - 1)) == 0) outer(k, level);
    cplx* block = t + k * leaf_rows * C;
    if constexpr (Inverse) {
      for (int s = 0; s < leaf;) {
        int r = leaf - s < 3 ? leaf - s : 3;
        passes_of_count<L, true>(r, block, leaf_rows, C, s);
        s += r;
      }
      for (int level = depth - 1; level >= 0; level--)
        if (((k + 1) & ((ptrdiff_t(1) << (3 * (depth - level))) - 1)) == 0) outer(k, level);
    } else {
      for (int s = leaf; s > 0;) {
        int r = s < 3 ? s : 3;
        passes_of_count<L, false>(r, block, leaf_rows, C, s - r);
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

template <int L>
inline void forward_batch(cplx* dst, const cplx* src, ptrdiff_t avail, ptrdiff_t stride, cplx* t, int m, int C,
                          const cplx* f, ptrdiff_t fs) {
  ptrdiff_t rows = ptrdiff_t(1) << m;
  // Rows wholly before `avail`, the row it cuts, the rows of zeros.
  ptrdiff_t full = avail < C ? 0 : (avail - C) / stride + 1;
  if (full > rows) full = rows;
  for (ptrdiff_t j = 0; j < full; j++) {
    prefetch_row(src + (j + kPrefetchRows) * stride, C, false);
    copy_row<L>(t + j * C, src + j * stride, C);
  }
  for (ptrdiff_t j = full; j < rows; j++)
    for (int c = 0; c < C; c++) t[j * C + c] = j * stride + c < avail ? src[j * stride + c] : cplx_0;
  column_passes<L, false>(t, m, C);
  int shift = fft_log2size - m;
  const int* perm = fft_perm;
  copy_row<L>(dst, t, C);
  for (ptrdiff_t j = 1; j < rows; j++) {
    prefetch_row(dst + (j + kPrefetchRows) * stride, C, true);
    multiply_row<L>(dst + j * stride, t + ptrdiff_t(perm[j] >> shift) * C, f + (j - 1) * fs, C);
  }
}

template <int L>
inline void inverse_batch(cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs) {
  ptrdiff_t rows = ptrdiff_t(1) << m;
  int shift = fft_log2size - m;
  const int* perm = fft_perm;
  copy_row<L>(t, p, C);
  for (ptrdiff_t j = 1; j < rows; j++) {
    prefetch_row(p + (j + kPrefetchRows) * stride, C, false);
    multiply_row<L>(t + ptrdiff_t(perm[j] >> shift) * C, p + j * stride, f + (j - 1) * fs, C);
  }
  column_passes<L, true>(t, m, C);
  for (ptrdiff_t j = 0; j < rows; j++) {
    prefetch_row(p + (j + kPrefetchRows) * stride, C, true);
    copy_row<L>(p + j * stride, t + j * C, C);
  }
}

// The widest vector of at most W values that divides C.
#define QEL_COLUMNS_BY_WIDTH(W, call)    \
  do {                                   \
    if (W >= 2 && C % 2 == 0) {          \
      constexpr int L = W >= 2 ? 2 : 1;  \
      call;                              \
    } else {                             \
      constexpr int L = 1;               \
      call;                              \
    }                                    \
  } while (0)

template <int W>
inline void forward_w(cplx* dst, const cplx* src, ptrdiff_t avail, ptrdiff_t stride, cplx* t, int m, int C,
                      const cplx* f, ptrdiff_t fs) {
  QEL_COLUMNS_BY_WIDTH(W, forward_batch<L>(dst, src, avail, stride, t, m, C, f, fs));
}
template <int W>
inline void inverse_w(cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs) {
  QEL_COLUMNS_BY_WIDTH(W, inverse_batch<L>(p, stride, t, m, C, f, fs));
}

void forward_base(cplx* dst, const cplx* src, ptrdiff_t avail, ptrdiff_t stride, cplx* t, int m, int C,
                  const cplx* f, ptrdiff_t fs) {
  forward_w<1>(dst, src, avail, stride, t, m, C, f, fs);
}
void inverse_base(cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs) {
  inverse_w<1>(p, stride, t, m, C, f, fs);
}

#if QEL_FFT_WIDE
QEL_TARGET_AVX2 __attribute__((flatten)) void forward_avx2(cplx* dst, const cplx* src, ptrdiff_t avail,
                                                           ptrdiff_t stride, cplx* t, int m, int C, const cplx* f,
                                                           ptrdiff_t fs) {
  forward_w<2>(dst, src, avail, stride, t, m, C, f, fs);
}
QEL_TARGET_AVX2 __attribute__((flatten)) void inverse_avx2(cplx* p, ptrdiff_t stride, cplx* t, int m, int C,
                                                           const cplx* f, ptrdiff_t fs) {
  inverse_w<2>(p, stride, t, m, C, f, fs);
}
#endif

const qel::fft::ColumnKernels kBase = {forward_base, inverse_base};
#if QEL_FFT_WIDE
const qel::fft::ColumnKernels kAvx2 = {forward_avx2, inverse_avx2};
#endif

}  // namespace

const qel::simd::by_level<const qel::fft::ColumnKernels*>& qel::fft::column_kernels_by_path() {
#if QEL_FFT_WIDE
  // The AVX-512 path takes the 256-bit kernels: 512-bit vectors have no
  // add-subtract, so each complex product costs an addition, a subtraction
  // and a blend instead of one instruction, and on the AMD EPYC measured
  // (512-bit operations run as two 256-bit halves) the column step was a
  // quarter slower with them.
  static const simd::by_level<const ColumnKernels*> kernels = {&kBase, &kAvx2, nullptr};
#else
  static const simd::by_level<const ColumnKernels*> kernels = {&kBase, nullptr, nullptr};
#endif
  return kernels;
}
