// Fourier transforms: the shared tables, the radix-2 blocks, the long
// transforms by decomposition, the reorderings, the direct and chirp
// transforms and the public dispatch.
#include "transforms/fft.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  cplx* re = nullptr;  // (w.r, w.r)
  cplx* im = nullptr;  // (w.i, w.i)
};
PassTwiddles pass_forward, pass_inverse;

void build_pass_twiddles(PassTwiddles& t, int S, bool inverse) {
  t.re = static_cast<cplx*>(std::malloc(sizeof(cplx) * size_t(S)));
  t.im = static_cast<cplx*>(std::malloc(sizeof(cplx) * size_t(S)));
  if (!t.re || !t.im) qel_error("fft_init: out of memory");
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
// commute exactly), never fused.
// The wide helpers are only ever inlined into kernels compiled for their
// width, so the calling-convention note about wide vectors does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int L>
struct lanes;
template <>
struct lanes<1> {
  typedef double v __attribute__((vector_size(16)));
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 3); }
};
template <>
struct lanes<2> {
  typedef double v __attribute__((vector_size(32)));
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 5, 2, 7); }
};
template <>
struct lanes<4> {
  typedef double v __attribute__((vector_size(64)));
  static v swap(const v& a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6); }
  static v real_imag(const v& re, const v& im) { return __builtin_shufflevector(re, im, 0, 9, 2, 11, 4, 13, 6, 15); }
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
  return lanes<L>::real_imag(t1 - t2, t1 + t2);
}

// The butterflies, on L pairs at once, with the twiddles of table entry k.
// Forward (decimation in frequency): u + v, (u - v) w.
template <int L>
inline void dif_butterfly(pack<L>& u, pack<L>& v, const PassTwiddles& tw, ptrdiff_t k) {
  pack<L> d = u - v;
  u = u + v;
  v = mul<L>(d, load<L>(tw.re + k), load<L>(tw.im + k));
}
// Inverse (decimation in time): u + v w, u - v w.
template <int L>
inline void dit_butterfly(pack<L>& u, pack<L>& v, const PassTwiddles& tw, ptrdiff_t k) {
  pack<L> t = mul<L>(v, load<L>(tw.re + k), load<L>(tw.im + k));
  v = u - t;
  u = u + t;
}

// body.template operator()<L>(i) for i = 0 .. count - 1: W values at a time,
// then one at a time, from the same body.
template <int W, class Body>
inline void for_lanes(ptrdiff_t count, Body&& body) {
  ptrdiff_t i = 0;
  if constexpr (W > 1)
    for (; i + W <= count; i += W) body.template operator()<W>(i);
  for (; i < count; i++) body.template operator()<1>(i);
}

// One pass of span 2h over a block of M values.
template <int W, bool Inverse>
inline void single_pass(cplx* p, ptrdiff_t M, ptrdiff_t h, const PassTwiddles& tw) {
  for (ptrdiff_t g = 0; g < M; g += 2 * h)
    for_lanes<W>(h, [&]<int L>(ptrdiff_t i) {
      pack<L> u = load<L>(p + g + i), v = load<L>(p + g + h + i);
      if constexpr (Inverse) dit_butterfly<L>(u, v, tw, h + i);
      else dif_butterfly<L>(u, v, tw, h + i);
      store<L>(p + g + i, u);
      store<L>(p + g + h + i, v);
    });
}

// Two successive passes, spans 4q and 2q (forward) or 2q and 4q (inverse),
// with the four values of each pair of butterflies held in registers: half
// the memory traffic, the same butterflies.
template <int W, bool Inverse>
inline void double_pass(cplx* p, ptrdiff_t M, ptrdiff_t q, const PassTwiddles& tw) {
  for (ptrdiff_t g = 0; g < M; g += 4 * q)
    for_lanes<W>(q, [&]<int L>(ptrdiff_t i) {
      cplx* x = p + g + i;
      pack<L> a = load<L>(x), b = load<L>(x + q), c = load<L>(x + 2 * q), d = load<L>(x + 3 * q);
      if constexpr (Inverse) {
        dit_butterfly<L>(a, b, tw, q + i);
        dit_butterfly<L>(c, d, tw, q + i);
        dit_butterfly<L>(a, c, tw, 2 * q + i);
        dit_butterfly<L>(b, d, tw, 3 * q + i);
      } else {
        dif_butterfly<L>(a, c, tw, 2 * q + i);
        dif_butterfly<L>(b, d, tw, 3 * q + i);
        dif_butterfly<L>(a, b, tw, q + i);
        dif_butterfly<L>(c, d, tw, q + i);
      }
      store<L>(x, a);
      store<L>(x + q, b);
      store<L>(x + 2 * q, c);
      store<L>(x + 3 * q, d);
    });
}

// All the passes of a block of 2^m values: spans 2^m down to 2 forward,
// 2 up to 2^m inverse, two at a time.
template <int W, bool Inverse>
inline void block_passes(cplx* p, int m) {
  const PassTwiddles& tw = Inverse ? pass_inverse : pass_forward;
  ptrdiff_t M = ptrdiff_t(1) << m;
  if constexpr (Inverse) {
    int s = 1;
    if (m % 2) {
      single_pass<W, true>(p, M, 1, tw);
      s = 2;
    }
    for (; s < m; s += 2) double_pass<W, true>(p, M, ptrdiff_t(1) << (s - 1), tw);
  } else {
    int s = m;
    for (; s >= 2; s -= 2) double_pass<W, false>(p, M, ptrdiff_t(1) << (s - 2), tw);
    if (s == 1) single_pass<W, false>(p, M, 1, tw);
  }
}

struct BlockKernels {
  void (*dif)(cplx* p, int m);
  void (*dit)(cplx* p, int m);
};

void dif_base(cplx* p, int m) { block_passes<1, false>(p, m); }
void dit_base(cplx* p, int m) { block_passes<1, true>(p, m); }

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEL_FFT_AVX2 1
// Two butterflies per 256-bit vector.  Compiled for AVX2 without FMA.
__attribute__((target("avx2"), flatten)) void dif_avx2(cplx* p, int m) { block_passes<2, false>(p, m); }
__attribute__((target("avx2"), flatten)) void dit_avx2(cplx* p, int m) { block_passes<2, true>(p, m); }
#endif

const BlockKernels& block_kernels() {
  static const BlockKernels base = {dif_base, dit_base};
#ifdef QEL_FFT_AVX2
  static const BlockKernels avx2 = {dif_avx2, dit_avx2};
  static const bool use_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (use_avx2) return avx2;
#endif
  return base;
}

// ---- Twiddles of the decomposition ----
//
// Column i of a transform of N = A S values is multiplied, at row j, by
// cos(theta j) + i sin(theta j) with theta = -2 pi i / N (+ for the inverse).
// Computing them costs a cos and a sin per element, more than the butterflies,
// so for lengths up to 2^kMaxCachedLog2 they are computed once per length and
// direction, by the same expressions, and kept (at most 2 x 16 MB per length
// in all).  A thread that loses the race to publish a table frees its own.
constexpr int kMaxCachedLog2 = 20;
std::atomic<cplx*> decomposition_tables[2][kMaxCachedLog2 + 1];

inline double column_angle(int i, int n, bool inverse) {
  double N = std::ldexp(1.0, n);
  return (inverse ? 2.0 : -2.0) * kPi * i / N;
}

inline cplx twiddle(double theta, int j) {
  double a = theta * j;
  return qel_cplx_make(std::cos(a), std::sin(a));
}

// Element i * S + j is the twiddle of column i, row j; null beyond the cached
// lengths.
const cplx* decomposition_table(int n, bool inverse) {
  if (n > kMaxCachedLog2) return nullptr;
  std::atomic<cplx*>& slot = decomposition_tables[inverse][n];
  cplx* t = slot.load(std::memory_order_acquire);
  if (t) return t;
  int b = fft_log2size, S = 1 << b, A = 1 << (n - b);
  cplx* fresh = static_cast<cplx*>(std::malloc(sizeof(cplx) * (size_t(1) << n)));
  if (!fresh) return nullptr;
  for (int i = 0; i < A; i++) {
    double theta = column_angle(i, n, inverse);
    for (int j = 0; j < S; j++) fresh[size_t(i) * S + j] = twiddle(theta, j);
  }
  if (slot.compare_exchange_strong(t, fresh, std::memory_order_acq_rel)) return fresh;
  std::free(fresh);
  return t;
}

// Columns handled together by the decomposition: their elements share cache
// lines, which a column at a time would fetch again for each column.
constexpr int kColumns = 4;

}  // namespace

// ---- Tables ----

extern "C" int intlog2(int x) {
  int n = 0;
  while (x) {
    x = int(unsigned(x) >> 1);
    n++;
  }
  return n - 1;
}

extern "C" void __cplx_swap(cplx* a, cplx* b) {
  cplx t = *a;
  *a = *b;
  *b = t;
}

extern "C" void fft_init(void) {
  if (__atomic_load_n(&fft_init_done, __ATOMIC_ACQUIRE)) return;
  // At least two values per block, so the decomposition always shrinks.
  int b = intlog2(cache_size >> 5);
  if (b < 1) b = 1;
  int S = 1 << b;
  fft_log2size = b;
  cvec roots = cvec_new_unit_roots(S);
  fft_roots = _cvec_push(roots, cplx_1);
  fft_perm = ivec_new(S);
  fft_perm[0] = 0;
  fft_perm[S - 1] = S - 1;
  for (int i = 1, r = 0; i <= S - 2; i++) fft_perm[i] = r = next_reversed(r, S);
  for (int n = 2; n <= 15; n++) dft_roots[n] = cvec_new_unit_roots(n);
  build_pass_twiddles(pass_forward, S, false);
  build_pass_twiddles(pass_inverse, S, true);
  // Published last: a reader that sees the flag sees complete tables.
  __atomic_store_n(&fft_init_done, 1, __ATOMIC_RELEASE);
}

// ---- Reordering ----

extern "C" void cplx_array_bitrev_permute(cplx* p, int n) {
  if (n <= 2) return;
  for (int i = 1, r = 0; i <= n - 2; i++) {
    r = next_reversed(r, n);
    if (i < r) __cplx_swap(p + i, p + r);
  }
}

extern "C" void _fft_demangle(cplx* p, int n) {
  int b = fft_log2size;
  if (n <= b) {
    cplx_array_bitrev_permute(p, 1 << n);
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
  if (n - b > b)
    for (int j = 0; j < S; j++) {
      _fft_demangle(p + size_t(A) * j, n - b);
      cplx_array_bitrev_permute(p + size_t(A) * j, A);
    }
  cplx_array_bitrev_permute(p, 1 << n);
  for (int i = 0; i < A; i++) cplx_array_bitrev_permute(p + size_t(S) * i, S);
}

extern "C" void _ifft_mangle(cplx* p, int n) {
  int b = fft_log2size;
  if (n <= b) {
    cplx_array_bitrev_permute(p, 1 << n);
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
  for (int i = 0; i < A; i++) cplx_array_bitrev_permute(p + size_t(S) * i, S);
  cplx_array_bitrev_permute(p, 1 << n);
  if (n - b > b)
    for (int j = 0; j < S; j++) {
      cplx_array_bitrev_permute(p + size_t(A) * j, A);
      _ifft_mangle(p + size_t(A) * j, n - b);
    }
}

// ---- Blocks and long transforms ----

extern "C" void __fft_dif(cplx* p, int m) { block_kernels().dif(p, m); }
extern "C" void __ifft_dit(cplx* p, int m) { block_kernels().dit(p, m); }

namespace {

// The column passes of the decomposition of 2^n values (n > b): columns i
// (stride A) are gathered kColumns at a time into contiguous blocks,
// transformed there and scattered back with their twiddles.
void decompose(cplx* p, int n, bool inverse) {
  const BlockKernels& k = block_kernels();
  int b = fft_log2size, S = 1 << b, A = 1 << (n - b);
  int C = A < kColumns ? A : kColumns;
  const cplx* table = decomposition_table(n, inverse);
  std::vector<cplx> scratch(size_t(C) * S);
  cplx* t = scratch.data();
  const int* perm = fft_perm;
  const cplx* w[kColumns];
  double theta[kColumns];
  for (int i0 = 0; i0 < A; i0 += C) {
    for (int c = 0; c < C; c++) {
      w[c] = table ? table + size_t(i0 + c) * S : nullptr;
      theta[c] = column_angle(i0 + c, n, inverse);
    }
    auto factor = [&](int c, int j) { return w[c] ? w[c][j] : twiddle(theta[c], j); };
    cplx* row = p + i0;
    if (inverse) {
      for (int c = 0; c < C; c++) t[size_t(c) * S] = row[c];
      for (int j = 1; j < S; j++)
        for (int c = 0; c < C; c++) t[size_t(c) * S + perm[j]] = cmul(row[size_t(A) * j + c], factor(c, j));
      for (int c = 0; c < C; c++) k.dit(t + size_t(c) * S, b);
      for (int j = 0; j < S; j++)
        for (int c = 0; c < C; c++) row[size_t(A) * j + c] = t[size_t(c) * S + j];
    } else {
      for (int j = 0; j < S; j++)
        for (int c = 0; c < C; c++) t[size_t(c) * S + j] = row[size_t(A) * j + c];
      for (int c = 0; c < C; c++) k.dif(t + size_t(c) * S, b);
      for (int c = 0; c < C; c++) row[c] = t[size_t(c) * S];
      for (int j = 1; j < S; j++)
        for (int c = 0; c < C; c++) row[size_t(A) * j + c] = cmul(t[size_t(c) * S + perm[j]], factor(c, j));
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
  for (int j = 0; j < S; j++) _fft(p + size_t(A) * j, n - b);
}

extern "C" void _ifft(cplx* p, int n) {
  int b = fft_log2size;
  if (n <= b) {
    __ifft_dit(p, n);
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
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
// the radix-2 transforms.  chirp(a) gives q_a and 1 / q_a; o is the scale.
template <class Chirp>
cvec chirp_transform(const cplx* x, double o, Chirp chirp, const char* who) {
  int N = qel::length(x);
  int h = padded_log2(N, who);
  int P = 1 << h;
  cvec u = cvec_new(P);
  std::memcpy(u, x, sizeof(cplx) * size_t(N));
  std::fill(u + N, u + P, cplx_0);
  cvec v = cvec_new_zeros(P);
  v[0] = cplx_1;
  cvec c = cvec_new(N);
  for (int a = 1; a < N; a++) {
    cplx q, q_inv;
    chirp(a, q, q_inv);
    v[a] = v[P - a] = q_inv;
    c[a] = cscale(q, o);
    u[a] = cmul(u[a], q);
  }
  fft_init();
  _fft(u, h);
  _fft(v, h);
  cvec_mul(u, v);
  _ifft(u, h);
  cvec_delete(v);
  u[0] = cscale(u[0], o);
  for (int a = 1; a < N; a++) u[a] = cmul(u[a], c[a]);
  cvec_delete(c);
  return _cvec_set_length(u, N);
}

// a^2 mod 2N, exactly.  e^(-i pi a^2 / N) repeats when a^2 grows by 2N;
// taking the angle from the reduced index keeps it below 2 pi, so its rounding
// error stays near machine precision instead of growing with a^2 / N (about
// 1e-11 of the result at N = 10^5 otherwise).
inline long long chirp_index(int a, int N) { return (long long)a * a % (2LL * N); }

}  // namespace

namespace qel::fft {

int padded_log2(int n, const char* who) {
  if (n > (1 << 29)) qel_error("%s: %d values need a padded transform longer than 2^30", who, n);
  return intlog2(n) + ((n & (n - 1)) ? 1 : 0) + 1;
}

}  // namespace qel::fft

extern "C" cvec qel_sdft(const cplx* x) { return direct_dft(x, false); }
extern "C" cvec qel_sidft(const cplx* x) { return direct_dft(x, true); }

extern "C" cvec qel_fdft(const cplx* x, int inverse) {
  int N = qel::length(x);
  int P = 1 << padded_log2(N, "qel_fdft");
  double o = inverse ? 1.0 / (double(P) * N) : 1.0 / P;
  return chirp_transform(
      x, o,
      [N, inverse](int a, cplx& q, cplx& q_inv) {
        double phi = kPi * double(chirp_index(a, N)) / N;
        double c = std::cos(phi), s = std::sin(phi);
        q = qel_cplx_make(c, inverse ? s : -s);
        q_inv = cconj(q);
      },
      "qel_fdft");
}

extern "C" cvec qel_fzt(const cplx* x, cplx z) {
  int N = qel::length(x);
  if (N == 0) return cvec_new(0);
  int P = 1 << padded_log2(N, "qel_fzt");
  double r = cnorm(z), angle = cang(z);
  return chirp_transform(
      x, 1.0 / P,
      [r, angle](int a, cplx& q, cplx& q_inv) {
        double e = double(a) * a / 2;
        double magnitude = std::pow(r, e), phi = angle * e;
        q = qel_cplx_make(magnitude * std::cos(phi), magnitude * std::sin(phi));
        q_inv = cinv(q);
      },
      "qel_fzt");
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
  cvec y = cvec_clone(x);
  _fft(y, n);
  _fft_demangle(y, n);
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
  cvec y = cvec_clone(X);
  _ifft_mangle(y, n);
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
  cvec c = vec_to_cvec(x);
  cvec y = qel_dft(c);
  cvec_delete(c);
  return y;
}

extern "C" vec qel_idft_real(const cplx* X) {
  cvec y = qel_idft(X);
  vec r = vec_new(cvec_length(y));
  vec_copy_from_cvec(r, y);
  cvec_delete(y);
  return r;
}
