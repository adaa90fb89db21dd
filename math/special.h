/* Special functions missing from the standard mathematics library.
 *
 * The inverse error function, binomial coefficients and their logarithm,
 * the logarithm of a sum of exponentials, the logarithm of the gamma
 * function, the logistic sigmoid with its inverse, the regularized incomplete
 * beta function and Student's t distribution.  Stateless.
 */
#ifndef QEL_MATH_SPECIAL_H
#define QEL_MATH_SPECIAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* x with erf(x) = y: a rational first guess refined by two Newton steps.
 * NaN when |y| > 1 and also when |y| = 1. */
double erfinv(double y);

/* (n choose k); 0 when k < 0 or k > n.  A result that does not fit an int is
 * reported with qel_warning and saturates at INT_MAX (use lognchoosek). */
int nchoosek(int n, int k);
/* ln (n choose k); 0 when k < 0 or k > n. */
double lognchoosek(int n, int k);

/* ln(e^a + e^b) without overflow. */
double log_sum(double a, double b);
/* ln Gamma(x) by Stirling's series after a shift of 6.  REQUIRES: x > 0. */
double log_gamma(double x);

/* 1 / (1 + e^(-a x)). */
double sigmoid(double x, double a);
/* -ln(1/y - 1) / a, the inverse of sigmoid for the same a.
 * REQUIRES: 0 < y < 1. */
double invsigmoid(double y, double a);

/* The regularized incomplete beta function I_x(a, b), by its continued
 * fraction (modified Lentz).  The prefactor comes from lgamma, so the
 * relative error is a few 1e-15 for small a + b and grows with
 * |lgamma(a + b)| (about 1e-13 at a + b = 100, 1e-10 at 1e6).  NaN when
 * a <= 0, b <= 0, x outside [0, 1] or any argument is NaN. */
double incomplete_beta(double a, double b, double x);

/* Student's t distribution with df degrees of freedom (df > 0, not
 * necessarily an integer): the distribution function P(T <= t), and its
 * inverse, the quantile t with P(T <= t) = p, for 0 < p < 1 (-inf at 0, inf
 * at 1).  Both NaN when df <= 0, p is outside [0, 1] or an argument is NaN.
 * Confidence intervals of a mean of n values use
 * student_t_quantile(0.975, n - 1) for 95 %. */
double student_t_cdf(double t, double df);
double student_t_quantile(double p, double df);

#ifdef __cplusplus
}
#endif

#endif /* QEL_MATH_SPECIAL_H */
