/* Special functions missing from the standard mathematics library.
 *
 * The inverse error function, binomial coefficients and their logarithm,
 * the logarithm of a sum of exponentials, the logarithm of the gamma
 * function, and the logistic sigmoid with its inverse.  Stateless.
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

#ifdef __cplusplus
}
#endif

#endif /* QEL_MATH_SPECIAL_H */
