// Vector arithmetic and statistics: the named forms of the templates in
// vec_arith_impl.h, one line per element type.
#include "containers/vec_arith.h"

#include <cmath>
#include <limits>

#include "containers/vec_arith_impl.h"

using qel::Add;
using qel::Div;
using qel::Mul;
using qel::Sub;

// ---- Comparison ----

int vec_geq(const double* v, const double* w) { return qel::geq(v, w); }
// The same routine serves all three element types; for example, v = {1,2,3} against w = {1,2}
// gives 1, because no v[i] exceeds w[i] and v is at least as long, while v = {3} against w = {1,5}
// gives 0 at once, since 3 > 1.
int ivec_geq(const int* v, const int* w) { return qel::geq(v, w); }
int bvec_geq(const byte* v, const byte* w) { return qel::geq(v, w); }

// ---- Scalar and element-by-element operations ----

#define QEL_ARITH_SCALAR(P, T)                                          \
  void P##_incr(P v, T x) { qel::scalar(v, x, Add{}); }                 \
  void P##_decr(P v, T x) { qel::scalar(v, x, Sub{}); }                 \
  void P##_mul_by(P v, T x) { qel::scalar(v, x, Mul{}); }               \
  void P##_div_by(P v, T x) { qel::scalar_div_by(v, x); }               \
  void P##_add(P v, const T* w) { qel::zip(v, w, Add{}); }              \
  void P##_sub(P v, const T* w) { qel::zip(v, w, Sub{}); }              \
  void P##_mul(P v, const T* w) { qel::zip(v, w, Mul{}); }              \
  void P##_div(P v, const T* w) { qel::zip(v, w, Div{}); }

// Each new form clones v and then combines it in place with w, so the result has length(v) and
// neither argument changes.
#define QEL_ARITH_NEW(P, T)                                                         \
  P P##_new_add(const T* v, const T* w) { return qel::new_zip(v, w, Add{}); }       \
  P P##_new_sub(const T* v, const T* w) { return qel::new_zip(v, w, Sub{}); }       \
  P P##_new_mul(const T* v, const T* w) { return qel::new_zip(v, w, Mul{}); }       \
  P P##_new_div(const T* v, const T* w) { return qel::new_zip(v, w, Div{}); }

// Through scalar_div_by, the double and complex div_by forms multiply by one reciprocal, so x = 4
// multiplies every element by 0.25; the ivec form divides each element.
QEL_ARITH_SCALAR(vec, double)
QEL_ARITH_SCALAR(ivec, int)
QEL_ARITH_SCALAR(cvec, cplx)
QEL_ARITH_NEW(vec, double)
QEL_ARITH_NEW(ivec, int)

void cvec_incr_real(cvec v, double x) {
  // Only the real part moves; the imaginary part is copied from e unchanged.
  qel::map(v, [x](cplx e) { return qel_cplx_make(e.r + x, e.i); });
}
void cvec_decr_real(cvec v, double x) {
  qel::map(v, [x](cplx e) { return qel_cplx_make(e.r - x, e.i); });
}
void cvec_mul_by_real(cvec v, double x) {
  qel::map(v, [x](cplx e) { return cscale(e, x); });
}
// The reciprocal is taken once and every element is multiplied by it, so x = 0 scales by infinity.
void cvec_div_by_real(cvec v, double x) { cvec_mul_by_real(v, 1.0 / x); }

void cvec_conj_mul(cvec v, const cplx* w) {
  // Pairing an element with itself gives its squared magnitude: (a+bi)(a-bi) = a^2 + b^2.
  qel::zip(v, w, [](cplx a, cplx b) { return cmul(a, cconj(b)); });
}

// ---- Inner products ----

double vec_inner_product(const double* v, const double* w) {
  return qel::inner_product<double>(v, w);
}
double vec_inner_product_robust(const double* v, const double* w) {
  // kahan_sum starts from the first product and compensates only the additions; each product is
  // still rounded on its own.
  return qel::kahan_sum(qel::length(v), [v, w](int i) { return v[i] * w[i]; });
}
// The sum goes through arith<int>::add, so it wraps without the overflow warnings that ivec_sum
// gives.
int ivec_inner_product(const int* v, const int* w) { return qel::inner_product<int>(v, w); }
// Every int w[i] is converted to double before it is multiplied, so the products and the sum are
// all in double.
double vecivec_inner_product(const double* v, const int* w) {
  return qel::inner_product<double>(v, w);
}
// The byte elements are converted to int, and the whole sum wraps in int.
int bvecivec_inner_product(const byte* v, const int* w) { return qel::inner_product<int>(v, w); }

// ---- Element-wise functions ----

#define QEL_ARITH_SIGN(P, T)                                                   \
  void P##_neg(P v) { qel::map(v, qel::arith<T>::neg); }

QEL_ARITH_SIGN(vec, double)
QEL_ARITH_SIGN(ivec, int)
QEL_ARITH_SIGN(cvec, cplx)

namespace {
// -e when e < 0: -0 and INT_MIN stay as they are.
template <class T>
T abs_value(T e) {
  // For -0.0 the test e < 0 is false, so -0 is returned as it is; INT_MIN negates by wrapping back
  // to INT_MIN.
  return e < 0 ? qel::arith<T>::neg(e) : e;
}
template <class T>
T square(T e) {
  // Uses arith<T>::mul, so int squares wrap like every other int result.
  return qel::arith<T>::mul(e, e);
}
}  // namespace

void vec_abs(vec v) { qel::map(v, abs_value<double>); }
void ivec_abs(ivec v) { qel::map(v, abs_value<int>); }
vec vec_new_abs(const double* v) { return qel::new_map<double>(v, abs_value<double>); }
ivec ivec_new_abs(const int* v) { return qel::new_map<int>(v, abs_value<int>); }
void vec_sqr(vec v) { qel::map(v, square<double>); }
void ivec_sqr(ivec v) { qel::map(v, square<int>); }

void cvec_conj(cvec v) { qel::map(v, cconj); }
void cvec_abssqr(cvec v) {
  qel::map(v, [](cplx e) { return qel_cplx_make(e.r * e.r + e.i * e.i, 0.0); });
}
vec cvec_new_abs(const cplx* v) { return qel::new_map<double>(v, cnorm); }

void vec_sqrt(vec v) {
  // NaN also fails e < 0 and goes to sqrt, which returns NaN.
  qel::map(v, [](double e) { return e < 0 ? e : std::sqrt(e); });
}
// By the standard library, log of 0 is -inf and log of a negative element is NaN; no element is
// checked first.
void vec_log(vec v) { qel::map(v, [](double e) { return std::log(e); }); }
void vec_log10(vec v) { qel::map(v, [](double e) { return std::log10(e); }); }
void vec_exp(vec v) { qel::map(v, [](double e) { return std::exp(e); }); }
void vec_pow(vec v, double p) { qel::map(v, [p](double e) { return std::pow(e, p); }); }
vec vec_new_pow(const double* v, double p) {
  return qel::new_map<double>(v, [p](double e) { return std::pow(e, p); });
}

// ---- Norms and normalisation ----

double vec_norm(const double* v, double p) { return qel::norm(v, p); }
// Both the int exponent and each element are converted to double before pow.
double ivec_norm(const int* v, int p) { return qel::norm(v, double(p)); }

namespace {
// The divisor of the normalisations: the plain signed sum for p = 1 exactly
// (what probability vectors need), the p-norm otherwise.
double normalizer(const double* v, double p) { return p == 1.0 ? vec_sum(v) : qel::norm(v, p); }
}  // namespace

void vec_normalize(vec v, double p) {
  // The divisor is computed once, before any element changes, so every element is divided by the
  // same n.
  double n = normalizer(v, p);
  // With p = 1, v = {1,-1} sums to 0 and is left unchanged; v = {1,3} gives n = 4 and becomes
  // {0.25, 0.75}.
  if (n == 0) return;
  qel::map(v, [n](double e) { return e / n; });
}

vec vec_new_normalize(const double* v, double p) {
  double n = normalizer(v, p);
  // The zero-divisor case falls back to a uniform vector: {0,0,0,0} with p = 2 gives four elements
  // of 0.25.
  if (n == 0) return qel::vec_new_set(1.0 / qel::length(v), qel::length(v));
  return qel::new_map<double>(v, [n](double e) { return e / n; });
}

// ---- Distances ----

namespace {
// log2(p / q) for positive p and q; where the quotient would overflow or
// underflow to 0, the difference of the logarithms instead.
double log2_ratio(double p, double q) {
  double r = p / q;
  // Example: p = 0.5 and q = 2^-1074 give r = 2^1073, which overflows to infinity, so the result
  // is log2(0.5) - log2(2^-1074) = -1 + 1074 = 1073.
  return r == 0 || std::isinf(r) ? std::log2(p) - std::log2(q) : std::log2(r);
}
}  // namespace

double vec_distance_kullback_leibler(const double* p, const double* q) {
  constexpr double kModelFloor = std::numeric_limits<double>::denorm_min();
  int n = qel::length(p);
  double d = 0.0;
  for (int i = 0; i < n; i++) {
    // The negated test also skips NaN, since every comparison with NaN is false.
    if (!(p[i] > 0)) continue;
    double model = q[i] <= 0 ? kModelFloor : q[i];
    // Example: p = {0.5,0.5} and q = {1,0} give 0.5*(-1) + 0.5*1073 = 536, the second term using
    // the floored model value.
    d += p[i] * log2_ratio(p[i], model);
  }
  return d;
}

// ---- Extremes ----

#define QEL_ARITH_EXTREMES(P, T)                                                          \
  T P##_min(const T* v) { return qel::extreme(v, qel::bounds<T>::highest(), qel::Less{}); }    \
  T P##_max(const T* v) { return qel::extreme(v, qel::bounds<T>::lowest(), qel::Greater{}); }  \
  int P##_min_index(const T* v) {                                                         \
    return qel::extreme_index(v, qel::bounds<T>::highest(), qel::Less{});                 \
  }                                                                                       \
  int P##_max_index(const T* v) {                                                         \
    return qel::extreme_index(v, qel::bounds<T>::lowest(), qel::Greater{});               \
  }

// An element must beat the starting value strictly, so ivec_max_index of a vector holding only
// INT_MIN returns NULL_INDEX.
QEL_ARITH_EXTREMES(vec, double)
QEL_ARITH_EXTREMES(ivec, int)

// ---- The k smallest or largest ----

#define QEL_ARITH_K_SELECT(NAME, P, T, MAX, INDEX, R)                                     \
  R NAME(const T* v, int k) {                                                             \
    return qel::k_select<T, MAX, INDEX>::select(v, k, 0, qel::length(v) - 1);             \
  }                                                                                       \
  R NAME##_between(const T* v, int k, int i0, int i1) {                                   \
    return qel::k_select<T, MAX, INDEX>::select(v, k, i0, i1);                            \
  }

QEL_ARITH_K_SELECT(vec_k_min, vec, double, false, false, vec)
QEL_ARITH_K_SELECT(vec_k_max, vec, double, true, false, vec)
QEL_ARITH_K_SELECT(ivec_k_min, ivec, int, false, false, ivec)
QEL_ARITH_K_SELECT(ivec_k_max, ivec, int, true, false, ivec)
QEL_ARITH_K_SELECT(vec_k_min_index, vec, double, false, true, ivec)
QEL_ARITH_K_SELECT(vec_k_max_index, vec, double, true, true, ivec)
QEL_ARITH_K_SELECT(ivec_k_min_index, ivec, int, false, true, ivec)
QEL_ARITH_K_SELECT(ivec_k_max_index, ivec, int, true, true, ivec)

// ---- Sums ----

#define QEL_ARITH_SUMS(P, T)                                                              \
  T P##_sum(const T* v) { return qel::sum_between(v, 0, qel::length(v) - 1); }            \
  T P##_sum_between(const T* v, int i0, int i1) { return qel::sum_between(v, i0, i1); }   \
  P P##_cum_sum(const T* v) { return qel::cum_sum(v); }

QEL_ARITH_SUMS(vec, double)
QEL_ARITH_SUMS(ivec, int)
QEL_ARITH_SUMS(cvec, cplx)

double vec_sum_robust(const double* v) {
  // The sum starts from v[0] rather than from 0 with a first addition; an empty vector returns 0
  // before any element is read.
  return qel::kahan_sum(qel::length(v), [v](int i) { return v[i]; });
}

// This is a plain, uncompensated sum of v[i]*v[i], taken from index 0.
double vec_sum_sqr(const double* v) { return qel::inner_product<double>(v, v); }

// ---- Statistics ----

double vec_mean(const double* v) { return vec_sum(v) / qel::length(v); }
double vec_mean_robust(const double* v) { return vec_sum_robust(v) / qel::length(v); }
// ivec_sum wraps, with warnings, before the conversion to double, so an overflowing sum gives the
// mean of the wrapped value.
double ivec_mean(const int* v) { return double(ivec_sum(v)) / qel::length(v); }

double vec_median(const double* v) { return qel::median(v); }
int ivec_median(const int* v) { return qel::median(v); }

double vec_variance(const double* v) { return qel::variance(v); }
double vec_variance_robust(const double* v) { return qel::variance_robust(v); }

// Divides by n, where vec_variance divides by n - 1: v = w = {1,3} gives (1 + 1) / 2 = 1 here but
// 2 from vec_variance.
double vec_cov(const double* v, const double* w) {
  int n = qel::length(v);
  // Both means are taken first because every term of the sum below needs them.
  double mv = vec_mean(v), mw = vec_mean(w);
  double s = 0.0;
  for (int i = 0; i < n; i++) s += (v[i] - mv) * (w[i] - mw);
  return s * (1.0 / n);
}

// ---- Sparse vectors ----

void vec_to_spvec(const double* v, ivec* positions, vec* values) {
  // The nonzero elements are counted first, so both result vectors are allocated at their exact
  // length before they are filled.
  qel::to_sparse(v, positions, values);
}
void ivec_to_spivec(const int* v, ivec* positions, ivec* values) {
  qel::to_sparse(v, positions, values);
}
vec spvec_to_vec(const int* positions, const double* values, int n) {
  // With a negative n the length comes from the largest position: positions {2,5} give length 6.
  return qel::from_sparse(positions, values, n);
}
ivec spivec_to_ivec(const int* positions, const int* values, int n) {
  return qel::from_sparse(positions, values, n);
}
double spvec_inner_product(const int* pos1, const double* val1, const int* pos2,
                           const double* val2) {
  // The two increasing position lists are walked in one merge pass, so only shared positions
  // contribute: {1,4} and {4,7} pair at 4 alone.
  return qel::sparse_inner_product(pos1, val1, pos2, val2);
}
int spivec_inner_product(const int* pos1, const int* val1, const int* pos2, const int* val2) {
  return qel::sparse_inner_product(pos1, val1, pos2, val2);
}
