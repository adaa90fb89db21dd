// The plain transforms, written as the procedures read, one butterfly at a
// time (C++ only, tests and benchmarks only).  The library's transforms must
// give exactly their bits; the benchmarks time them beside the library's.
// They use the library's tables (fft_init first).
#ifndef QEL_TRANSFORMS_FFT_TESTING_H
#define QEL_TRANSFORMS_FFT_TESTING_H

// The plain loops must round like the library's: GCC's vectoriser would turn
// their complex products into fused multiply-add/subtract instructions on
// targets that have them, even with -ffp-contract=off.  This applies to the
// rest of the including file too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif

#include <algorithm>
#include <cmath>
#include <vector>

#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "transforms/fft_impl.h"

namespace qel::testing::plain {

inline int S() { return 1 << qel::fft::fft_log2size; }
inline int b() { return qel::fft::fft_log2size; }

inline void bitrev_permute(cplx* p, int n) {
  if (n <= 2) return;
  int r = 0;
  for (int i = 1; i <= n - 2; i++) {
    int t = n;
    do {
      t >>= 1;
      r ^= t;
    } while (!(r & t));
    if (i < r) std::swap(p[i], p[r]);
  }
}

inline void fft_dif(cplx* p, int m) {
  const cplx* roots = qel::fft::fft_roots;
  int M = 1 << m;
  for (int s = M; s >= 2; s /= 2)
    for (int i = 0; i < s / 2; i++) {
      cplx w = roots[S() - i * (S() / s)];
      for (int g = 0; g < M; g += s) {
        cplx u = p[g + i], v = p[g + i + s / 2];
        p[g + i] = cadd(u, v);
        p[g + i + s / 2] = cmul(csub(u, v), w);
      }
    }
}

inline void ifft_dit(cplx* p, int m) {
  const cplx* roots = qel::fft::fft_roots;
  int M = 1 << m;
  for (int s = 2; s <= M; s *= 2)
    for (int i = 0; i < s / 2; i++) {
      cplx w = roots[i * (S() / s)];
      for (int g = 0; g < M; g += s) {
        cplx u = p[g + i], v = cmul(p[g + i + s / 2], w);
        p[g + i] = cadd(u, v);
        p[g + i + s / 2] = csub(u, v);
      }
    }
}

inline cplx rotation(double theta, int j) { return qel_cplx_make(std::cos(theta * j), std::sin(theta * j)); }

inline void fft(cplx* p, int n) {
  if (n <= b()) return fft_dif(p, n);
  int A = 1 << (n - b()), N = 1 << n;
  const int* perm = qel::fft::fft_perm;
  std::vector<cplx> t(S());
  for (int i = 0; i < A; i++) {
    for (int j = 0; j < S(); j++) t[j] = p[i + size_t(A) * j];
    fft_dif(t.data(), b());
    double theta = -2.0 * 3.141592653589793 * i / N;
    p[i] = t[0];
    for (int j = 1; j < S(); j++) p[i + size_t(A) * j] = cmul(t[perm[j]], rotation(theta, j));
  }
  for (int j = 0; j < S(); j++) fft(p + size_t(A) * j, n - b());
}

inline void ifft(cplx* p, int n) {
  if (n <= b()) return ifft_dit(p, n);
  int A = 1 << (n - b()), N = 1 << n;
  const int* perm = qel::fft::fft_perm;
  for (int j = 0; j < S(); j++) ifft(p + size_t(A) * j, n - b());
  std::vector<cplx> t(S());
  for (int i = 0; i < A; i++) {
    double theta = 2.0 * 3.141592653589793 * i / N;
    t[0] = p[i];
    for (int j = 1; j < S(); j++) t[perm[j]] = cmul(p[i + size_t(A) * j], rotation(theta, j));
    ifft_dit(t.data(), b());
    for (int j = 0; j < S(); j++) p[i + size_t(A) * j] = t[j];
  }
}

inline void demangle(cplx* p, int n) {
  if (n <= b()) return bitrev_permute(p, 1 << n);
  int A = 1 << (n - b());
  if (n - b() > b())
    for (int j = 0; j < S(); j++) {
      demangle(p + size_t(A) * j, n - b());
      bitrev_permute(p + size_t(A) * j, A);
    }
  bitrev_permute(p, 1 << n);
  for (int i = 0; i < A; i++) bitrev_permute(p + size_t(S()) * i, S());
}

inline void mangle(cplx* p, int n) {
  if (n <= b()) return bitrev_permute(p, 1 << n);
  int A = 1 << (n - b());
  for (int i = 0; i < A; i++) bitrev_permute(p + size_t(S()) * i, S());
  bitrev_permute(p, 1 << n);
  if (n - b() > b())
    for (int j = 0; j < S(); j++) {
      bitrev_permute(p + size_t(A) * j, A);
      mangle(p + size_t(A) * j, n - b());
    }
}

inline int log2_of(int n) {
  int h = 0;
  while ((1 << h) < n) h++;
  return h;
}

// Power-of-two lengths, natural order.
inline cvec fft_natural(const cplx* x) {
  cvec y = cvec_clone(x);
  int n = log2_of(cvec_length(y));
  fft(y, n);
  demangle(y, n);
  return y;
}

inline cvec ifft_natural(const cplx* X) {
  cvec y = cvec_clone(X);
  int n = log2_of(cvec_length(y));
  mangle(y, n);
  ifft(y, n);
  cvec_div_by_real(y, cvec_length(y));
  return y;
}

// The direct transform of 2 <= N <= 15 values, written from its description
// rather than from the library's loop: output k is the sum, from 0 and in
// increasing n, of x[n] times e^(-2 pi i n k / N) (forward) or e^(+2 pi i n k
// / N) (inverse), that root being entry (-n k) mod N or (n k) mod N of the
// table of the N unit roots e^(+2 pi i j / N); each term is the complex
// product (a.r w.r - a.i w.i, a.r w.i + w.r a.i), added part by part.  The
// inverse then multiplies both parts of every value by 1/N, rounded once.
inline cvec sdft(const cplx* x, bool inverse) {
  const int N = cvec_length(x);
  const cplx* roots = qel::fft::dft_roots[N];
  cvec y = cvec_new(N);
  for (int k = 0; k < N; k++) {
    double re = 0, im = 0;
    for (int n = 0; n < N; n++) {
      int j = n * k % N;
      const cplx w = roots[inverse || j == 0 ? j : N - j];
      double pr = x[n].r * w.r - x[n].i * w.i;
      double pi = x[n].r * w.i + w.r * x[n].i;
      re = re + pr;
      im = im + pi;
    }
    y[k].r = re;
    y[k].i = im;
  }
  if (inverse) {
    const double r = 1.0 / N;
    for (int k = 0; k < N; k++) {
      y[k].r = y[k].r * r;
      y[k].i = y[k].i * r;
    }
  }
  return y;
}

// The chirp scheme with chirp values q[a] (q[0] unused) and scale o.
inline cvec chirp(const cplx* x, const std::vector<cplx>& q, const std::vector<cplx>& q_inv, double o) {
  int N = cvec_length(x);
  int h = log2_of(2 * N - 1), P = 1 << h;
  if (N == 1) h = 1, P = 2;
  cvec u = cvec_new_zeros(P), v = cvec_new_zeros(P), c = cvec_new(N);
  for (int a = 0; a < N; a++) u[a] = x[a];
  v[0] = cplx_1;
  for (int a = 1; a < N; a++) {
    v[a] = v[P - a] = q_inv[a];
    c[a] = cscale(q[a], o);
    u[a] = cmul(u[a], q[a]);
  }
  fft(u, h);
  fft(v, h);
  for (int k = 0; k < P; k++) u[k] = cmul(u[k], v[k]);
  ifft(u, h);
  cvec_delete(v);
  u[0] = cscale(u[0], o);
  for (int a = 1; a < N; a++) u[a] = cmul(u[a], c[a]);
  cvec_delete(c);
  return _cvec_set_length(u, N);
}

inline cvec fdft(const cplx* x, bool inverse) {
  int N = cvec_length(x);
  int P = 1 << log2_of(2 * N - 1);
  double o = inverse ? 1.0 / (double(P) * N) : 1.0 / P;
  std::vector<cplx> q(N), q_inv(N);
  for (int a = 1; a < N; a++) {
    double phi = 3.141592653589793 * double((long long)a * a % (2LL * N)) / N;
    q[a] = qel_cplx_make(std::cos(phi), inverse ? std::sin(phi) : -std::sin(phi));
    q_inv[a] = cconj(q[a]);
  }
  return chirp(x, q, q_inv, o);
}

inline cvec fzt(const cplx* x, cplx z) {
  int N = cvec_length(x);
  int P = N == 1 ? 2 : 1 << log2_of(2 * N - 1);
  std::vector<cplx> q(N), q_inv(N);
  for (int a = 1; a < N; a++) {
    double e = double(a) * a / 2;
    double magnitude = std::pow(cnorm(z), e), phi = cang(z) * e;
    q[a] = qel_cplx_make(magnitude * std::cos(phi), magnitude * std::sin(phi));
    q_inv[a] = cinv(q[a]);
  }
  return chirp(x, q, q_inv, 1.0 / P);
}

// The dispatch by length.
inline cvec dft(const cplx* x, bool inverse) {
  int N = cvec_length(x);
  if (N <= 1) return cvec_clone(x);
  if ((N & (N - 1)) == 0) return inverse ? ifft_natural(x) : fft_natural(x);
  if (N <= 15) return sdft(x, inverse);
  return fdft(x, inverse);
}

// Fast convolution and correlation: pad to P >= 2 max(m, n), transform,
// multiply (by the conjugate for the correlation), back, scale, cut.
inline cvec spectral(const cplx* a, const cplx* b, bool correlate, int keep) {
  int m = cvec_length(a), n = cvec_length(b), L = std::max(m, n);
  int h = log2_of(L) + 1, P = 1 << h;
  cvec u = cvec_new_zeros(P), v = cvec_new_zeros(P);
  for (int i = 0; i < m; i++) u[i] = a[i];
  for (int i = 0; i < n; i++) v[i] = b[i];
  fft(u, h);
  fft(v, h);
  for (int k = 0; k < P; k++) u[k] = cmul(u[k], correlate ? cconj(v[k]) : v[k]);
  cvec_delete(v);
  ifft(u, h);
  cvec_div_by_real(u, P);
  return _cvec_set_length(u, keep);
}

}  // namespace qel::testing::plain

#endif  // QEL_TRANSFORMS_FFT_TESTING_H
