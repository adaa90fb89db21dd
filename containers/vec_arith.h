/* Vector arithmetic and statistics.
 *
 * Free functions on the four vector types, named with the type prefix:
 * comparison, scalar and element-by-element arithmetic, inner products,
 * element-wise mathematical functions, norms and normalisation, extremes, the
 * k smallest or largest elements, sums, means, medians, variances, covariance,
 * and a minimal sparse form.
 *
 * Contract shared by every operation here:
 *  - In-place operations change their first argument and return nothing; they
 *    never change its length or move it.
 *  - Operations with "new" in their names, the cumulative sums, the
 *    k-selections and the sparse conversions return a new vector with
 *    length = capacity, owned by the caller; their arguments are unchanged.
 *  - In element-by-element operations the length of the first vector decides
 *    how many elements are processed.
 *    REQUIRES: the second vector has at least that many elements.
 *  - Sums run from index 0 upward in double precision, in exactly the order
 *    written here, so results are reproducible bit for bit.
 *  - int arithmetic wraps modulo 2^32; int division truncates toward zero.
 *    REQUIRES: no int divisor is 0.
 *  - Nothing checks lengths, indices or divisors.  The only reports are the
 *    int-sum overflow warnings and the empty-median warning (qel_warning).
 *
 * A sparse vector is a pair of equal-length vectors: an ivec of strictly
 * increasing positions and a vec (or ivec) of the values there; every other
 * position of the dense vector it stands for holds zero.
 */
#ifndef QEL_CONTAINERS_VEC_ARITH_H
#define QEL_CONTAINERS_VEC_ARITH_H

#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Comparison ----
 * 0 as soon as some i below min(length(v), length(w)) has v[i] > w[i];
 * otherwise 1 when length(v) >= length(w), else 0. */
int vec_geq(const double* v, const double* w);
int ivec_geq(const int* v, const int* w);
int bvec_geq(const byte* v, const byte* w);

/* ---- Scalar operations in place ----
 * The div_by forms multiply by the reciprocal 1/x computed once (the complex
 * form by cinv(z)), except ivec_div_by, which divides. */
void vec_incr(vec v, double x);
void vec_decr(vec v, double x);
void vec_mul_by(vec v, double x);
void vec_div_by(vec v, double x);
void ivec_incr(ivec v, int x);
void ivec_decr(ivec v, int x);
void ivec_mul_by(ivec v, int x);
void ivec_div_by(ivec v, int x);
/* Real x: incr/decr change the real part only; mul_by/div_by scale both. */
void cvec_incr_real(cvec v, double x);
void cvec_decr_real(cvec v, double x);
void cvec_mul_by_real(cvec v, double x);
void cvec_div_by_real(cvec v, double x);
void cvec_incr(cvec v, cplx z);
void cvec_decr(cvec v, cplx z);
void cvec_mul_by(cvec v, cplx z);
void cvec_div_by(cvec v, cplx z);

/* ---- Element-by-element operations in place: v[i] = v[i] op w[i] ---- */
void vec_add(vec v, const double* w);
void vec_sub(vec v, const double* w);
void vec_mul(vec v, const double* w);
void vec_div(vec v, const double* w);
void ivec_add(ivec v, const int* w);
void ivec_sub(ivec v, const int* w);
void ivec_mul(ivec v, const int* w);
void ivec_div(ivec v, const int* w);
void cvec_add(cvec v, const cplx* w);
void cvec_sub(cvec v, const cplx* w);
void cvec_mul(cvec v, const cplx* w);
void cvec_div(cvec v, const cplx* w);
/* v[i] = v[i] * conj(w[i]). */
void cvec_conj_mul(cvec v, const cplx* w);

/* The same on a clone of v, returned. */
vec vec_new_add(const double* v, const double* w);
vec vec_new_sub(const double* v, const double* w);
vec vec_new_mul(const double* v, const double* w);
vec vec_new_div(const double* v, const double* w);
ivec ivec_new_add(const int* v, const int* w);
ivec ivec_new_sub(const int* v, const int* w);
ivec ivec_new_mul(const int* v, const int* w);
ivec ivec_new_div(const int* v, const int* w);

/* ---- Inner products over i below length(v), summed from index 0 ---- */
double vec_inner_product(const double* v, const double* w);
/* Compensated (Kahan) sum of the products; 0 for an empty v. */
double vec_inner_product_robust(const double* v, const double* w);
int ivec_inner_product(const int* v, const int* w);
double vecivec_inner_product(const double* v, const int* w);
int bvecivec_inner_product(const byte* v, const int* w);

/* ---- Element-wise functions in place ---- */
/* vec_neg flips the sign bit (0 becomes -0); ivec_neg wraps. */
void vec_neg(vec v);
void ivec_neg(ivec v);
void cvec_neg(cvec v);
void cvec_conj(cvec v);
/* Real part = re^2 + im^2, imaginary part = 0. */
void cvec_abssqr(cvec v);
void vec_sqr(vec v);
void ivec_sqr(ivec v);
/* Elements below 0 are left as they are. */
void vec_sqrt(vec v);
void vec_log(vec v);
void vec_log10(vec v);
void vec_exp(vec v);
/* -e when e < 0: -0 stays -0, INT_MIN stays INT_MIN. */
void vec_abs(vec v);
void ivec_abs(ivec v);
void vec_pow(vec v, double p);

vec vec_new_abs(const double* v);
ivec ivec_new_abs(const int* v);
/* Element i = cnorm(v[i]). */
vec cvec_new_abs(const cplx* v);
vec vec_new_pow(const double* v, double p);

/* ---- Norms and normalisation ---- */

/* (sum of |v[i]|^p)^(1/p), with pow for every term and for the root. */
double vec_norm(const double* v, double p);
double ivec_norm(const int* v, int p);
/* Divides every element by N(v, p): the plain signed sum when p is exactly
 * 1.0 (so a non-negative vector ends up summing to 1), vec_norm(v, p)
 * otherwise.  Nothing happens when N is 0. */
void vec_normalize(vec v, double p);
/* v / N(v, p) as a new vector; when N is 0, every element is 1/length(v). */
vec vec_new_normalize(const double* v, double p);

/* ---- Distances ----
 * The Kullback-Leibler divergence D(p || q), in bits, of a model q from an
 * observed distribution p (the observation first): the sum over i below
 * length(p), from index 0, of p[i] log2(p[i] / q[i]).  0 for equal vectors,
 * growing as q departs from p; neither vector is changed.
 *  - An element with p[i] <= 0 (or NaN) contributes nothing, whatever q[i].
 *  - A model element q[i] <= 0 under p[i] > 0 counts as the smallest positive
 *    double, 2^-1074: its term p[i] (log2 p[i] + 1074) is finite, and no
 *    positive q[i] gives a larger one.  A fit whose model underflows in the
 *    tails thus still gets values it can compare and difference, where an
 *    infinite divergence would turn its gradient into NaN.
 *  - NaN in q under p[i] > 0 gives NaN.
 * REQUIRES: length(q) >= length(p). */
double vec_distance_kullback_leibler(const double* p, const double* q);

/* ---- Extremes ----
 * A running comparison from index 0; an element replaces the current extreme
 * only if strictly smaller (larger), so NaN never does and ties keep the
 * lowest index.  The starting values are +inf / -inf (INT_MAX / INT_MIN), which
 * an empty vector returns; the index forms start from NULL_INDEX, which they
 * return when no element beats the starting value. */
double vec_min(const double* v);
double vec_max(const double* v);
int ivec_min(const int* v);
int ivec_max(const int* v);
int vec_min_index(const double* v);
int vec_max_index(const double* v);
int ivec_min_index(const int* v);
int ivec_max_index(const int* v);

/* ---- The k smallest or largest elements ----
 * The min(k, m) smallest values in increasing order (largest, in decreasing
 * order), or their indices into v, over elements i0..i1 inclusive (m =
 * i1 - i0 + 1; `end` is not accepted) or over the whole vector.  Among equal
 * values the higher index comes first.  A one-element range gives its element
 * whatever k is, even 0.
 * REQUIRES: 0 <= i0 and i1 < length(v) when i0 <= i1. */
vec vec_k_min(const double* v, int k);
vec vec_k_max(const double* v, int k);
vec vec_k_min_between(const double* v, int k, int i0, int i1);
vec vec_k_max_between(const double* v, int k, int i0, int i1);
ivec ivec_k_min(const int* v, int k);
ivec ivec_k_max(const int* v, int k);
ivec ivec_k_min_between(const int* v, int k, int i0, int i1);
ivec ivec_k_max_between(const int* v, int k, int i0, int i1);
ivec vec_k_min_index(const double* v, int k);
ivec vec_k_max_index(const double* v, int k);
ivec vec_k_min_index_between(const double* v, int k, int i0, int i1);
ivec vec_k_max_index_between(const double* v, int k, int i0, int i1);
ivec ivec_k_min_index(const int* v, int k);
ivec ivec_k_max_index(const int* v, int k);
ivec ivec_k_min_index_between(const int* v, int k, int i0, int i1);
ivec ivec_k_max_index_between(const int* v, int k, int i0, int i1);

/* ---- Sums ----
 * The int sums wrap and warn "overflow in ivec_sum" / "underflow in ivec_sum"
 * for every addition that leaves the int range (the cumulative form:
 * "... in vec_cum_sum"); they go on summing. */
double vec_sum(const double* v);
/* Compensated (Kahan) sum; 0 for an empty v. */
double vec_sum_robust(const double* v);
double vec_sum_sqr(const double* v);
int ivec_sum(const int* v);
cplx cvec_sum(const cplx* v);
/* Elements i0..i1 inclusive, i1 may be `end`; an empty range gives 0. */
double vec_sum_between(const double* v, int i0, int i1);
int ivec_sum_between(const int* v, int i0, int i1);
cplx cvec_sum_between(const cplx* v, int i0, int i1);
/* Element i = element i-1 + v[i]. */
vec vec_cum_sum(const double* v);
ivec ivec_cum_sum(const int* v);
cvec cvec_cum_sum(const cplx* v);

/* ---- Statistics ---- */

/* Sum / length: NaN for an empty vector. */
double vec_mean(const double* v);
double vec_mean_robust(const double* v);
double ivec_mean(const int* v);
/* (a + b) / 2 with a, b the elements (n-1)/2 and n/2 of the sorted vector; the
 * int form halves in int arithmetic, truncating toward zero.  An empty vector
 * gives 0 and a warning. */
double vec_median(const double* v);
int ivec_median(const int* v);
/* Unbiased (divisor n - 1): one-pass (q - s^2/n) / (n - 1), and a two-stage
 * compensated form around the robust mean. */
double vec_variance(const double* v);
double vec_variance_robust(const double* v);
/* Sum of (v[i] - mean(v)) (w[i] - mean(w)) times 1/N, N = length(v).
 * REQUIRES: length(w) == length(v). */
double vec_cov(const double* v, const double* w);

/* ---- Sparse vectors ---- */

/* Stores through the two pointers new vectors of the positions (increasing)
 * and values of the elements that are not equal to 0 (-0 counts as zero,
 * NaN as non-zero). */
void vec_to_spvec(const double* v, ivec* positions, vec* values);
void ivec_to_spivec(const int* v, ivec* positions, ivec* values);
/* A zero vector of length n with values[i] at positions[i].  A negative n
 * means one past the largest position (0 for an empty pair).
 * REQUIRES: every position lies below the length. */
vec spvec_to_vec(const int* positions, const double* values, int n);
ivec spivec_to_ivec(const int* positions, const int* values, int n);
/* Sum of val1[i] * val2[j] over the pairs with pos1[i] == pos2[j].
 * REQUIRES: both position lists increasing. */
double spvec_inner_product(const int* pos1, const double* val1, const int* pos2,
                           const double* val2);
int spivec_inner_product(const int* pos1, const int* val1, const int* pos2, const int* val2);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_VEC_ARITH_H */
