/* Complex scalars.
 *
 * `cplx` is a plain value of two doubles, the real part first, passed and
 * returned by value.  The operations are tiny and used in inner loops (FFT
 * butterflies, complex vector arithmetic), so they are defined inline here and
 * every unit gets its own copy.  None of them checks its arguments: a zero
 * divisor gives the IEEE results of the divisions below.
 *
 * Being inline, they compile with the flags of the code that includes this
 * header, not with the library's.  To get the library's bits from them there,
 * compile that code without contraction and fast-math (-ffp-contract=off
 * -fno-fast-math) and, on x86, without fused multiply-add instructions
 * (-mno-fma -mno-fma4 -mno-avx512f, after any -march): otherwise the compiler
 * may fuse the products of cmul, cdiv or cnorm into one rounding.
 */
#ifndef QEL_CONTAINERS_CPLX_H
#define QEL_CONTAINERS_CPLX_H

#include <math.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cplx {
  double r; /* real part */
  double i; /* imaginary part */
} cplx;

/* 0, 1 and the imaginary unit. */
extern const cplx cplx_0;
extern const cplx cplx_1;
extern const cplx cplx_I;

static inline cplx qel_cplx_make(double r, double i) {
  cplx c;
  c.r = r;
  c.i = i;
  return c;
}

static inline cplx cadd(cplx a, cplx b) { return qel_cplx_make(a.r + b.r, a.i + b.i); }
static inline cplx csub(cplx a, cplx b) { return qel_cplx_make(a.r - b.r, a.i - b.i); }
static inline cplx cmul(cplx a, cplx b) {
  return qel_cplx_make(a.r * b.r - a.i * b.i, a.r * b.i + b.r * a.i);
}

/* a / b by Smith's scaled method, which never forms |b|^2; equal magnitudes
 * take the second branch. */
static inline cplx cdiv(cplx a, cplx b) {
  if (fabs(b.i) > fabs(b.r)) {
    double r = b.r / b.i;
    double d = b.i + b.r * r;
    return qel_cplx_make((a.r * r + a.i) / d, (a.i * r - a.r) / d);
  } else {
    double r = b.i / b.r;
    double d = b.r + b.i * r;
    return qel_cplx_make((a.r + a.i * r) / d, (a.i - a.r * r) / d);
  }
}

/* 1 / a by the same method. */
static inline cplx cinv(cplx a) {
  if (fabs(a.i) > fabs(a.r)) {
    double r = a.r / a.i;
    double d = a.i + a.r * r;
    return qel_cplx_make(r / d, -1 / d);
  } else {
    double r = a.i / a.r;
    double d = a.r + a.i * r;
    return qel_cplx_make(1 / d, -r / d);
  }
}

/* A complex number times a real one. */
static inline cplx cscale(cplx a, double s) { return qel_cplx_make(a.r * s, s * a.i); }

/* Sign-bit flips: the conjugate of (x, 0.0) is (x, -0.0). */
static inline cplx cconj(cplx a) { return qel_cplx_make(a.r, -a.i); }
static inline cplx cneg(cplx a) { return qel_cplx_make(-a.r, -a.i); }

/* Modulus, scaled so that it never overflows for finite parts. */
static inline double cnorm(cplx a) {
  double x = fabs(a.r), y = fabs(a.i);
  if (x + y == 0) return 0;
  if (y > x) {
    double q = x / y;
    return y * sqrt(q * q + 1);
  } else {
    double q = y / x;
    return x * sqrt(q * q + 1);
  }
}

/* Argument in (-pi, pi]; a negative real number gives +pi whatever the sign
 * of its zero imaginary part. */
static inline double cang(cplx a) {
  const double pi = 3.141592653589793;
  const double half_pi = 1.5707963267948966;
  if (a.r == 0 && a.i == 0) return 0;
  if (a.r == 0) return a.i > 0 ? half_pi : -half_pi;
  double t = atan(a.i / a.r);
  if (a.r < 0) return a.i < 0 ? t - pi : t + pi;
  return t;
}

/* Exact IEEE comparison of both parts. */
static inline int ceq(cplx a, cplx b) { return a.r == b.r && a.i == b.i; }

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_CPLX_H */
