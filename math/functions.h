/* Function objects and numerical calculus.
 *
 * A real function of one real variable is passed around as a function
 * object: a routine of type qel_real_function (x and an untyped reference to
 * its argument block in, a double out) together with its argument block.  In
 * every argument block below a function object is stored as two fields,
 * routine first.  Blocks belong to whoever builds them (usually a local
 * record of the caller) and must outlive the call.
 *
 * The built-in routines __qelf_* are reached through the global variables
 * qelf_*, each initialised to its routine.  The library calls its own
 * routines through these variables too, so replacing one (for instance
 * qelf_integrate_romberg) changes every user of it: qelf_integrate,
 * qelf_expectation, qel_integrate and qel_differentiate.  The variables are
 * process-wide and unguarded.
 */
#ifndef QEL_MATH_FUNCTIONS_H
#define QEL_MATH_FUNCTIONS_H

#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Argument blocks ---- */

/* qelf_differentiate, qelf_diff2: the function f. */
typedef struct qelf_differentiate_arg_t {
  qel_real_function f;
  void* f_arg;
} qelf_differentiate_arg_t;
typedef qelf_differentiate_arg_t qelf_diff2_arg_t;

/* qelf_integrate_trapezoid: lower bound a, n intervals, the integrand f. */
typedef struct qelf_integrate_trapezoid_arg_t {
  double a;
  int n;
  qel_real_function f;
  void* f_arg;
} qelf_integrate_trapezoid_arg_t;

/* qelf_integrate_romberg: lower bound a, n intervals at the first level,
 * k levels (1 to 16), the integrand f. */
typedef struct qelf_integrate_romberg_arg_t {
  double a;
  int n;
  int k;
  qel_real_function f;
  void* f_arg;
} qelf_integrate_romberg_arg_t;

/* qelf_integrate: lower bound a, the integrand f. */
typedef struct qelf_integrate_arg_t {
  double a;
  qel_real_function f;
  void* f_arg;
} qelf_integrate_arg_t;

/* qelf_expectation: lower bound a, the density p. */
typedef struct qelf_expectation_arg_t {
  double a;
  qel_real_function p;
  void* p_arg;
} qelf_expectation_arg_t;

/* qelf_compose, qelf_sum, qelf_mul: two functions f and g. */
typedef struct qelf_pair_arg_t {
  qel_real_function f;
  void* f_arg;
  qel_real_function g;
  void* g_arg;
} qelf_pair_arg_t;
typedef qelf_pair_arg_t qelf_compose_arg_t;
typedef qelf_pair_arg_t qelf_sum_arg_t;
typedef qelf_pair_arg_t qelf_mul_arg_t;

/* qelf_gaussian: standard deviation sigma. */
typedef struct qelf_gaussian_arg_t {
  double sigma;
} qelf_gaussian_arg_t;

/* qelf_laplacian: scale b. */
typedef struct qelf_laplacian_arg_t {
  double b;
} qelf_laplacian_arg_t;

/* qelf_generalized_gaussian: scale alpha, shape beta. */
typedef struct qelf_generalized_gaussian_arg_t {
  double alpha;
  double beta;
} qelf_generalized_gaussian_arg_t;

/* ---- Built-in routines ---- */

/* f'(x) by central difference, step about |x| * 1e-6 and at least 1e-6. */
double __qelf_differentiate(double x, void* arg);
/* f''(x) by central second difference, step about |x| * 1e-3, at least 1e-3. */
double __qelf_diff2(double x, void* arg);
/* Integral of f from a to x, trapezoid rule with n intervals.  n < 1 is
 * reported with qel_warning and taken as 1. */
double __qelf_integrate_trapezoid(double x, void* arg);
/* Integral of f from a to x, Romberg with k levels from n intervals.  n < 1
 * and k outside 1..16 are reported with qel_warning and brought into range. */
double __qelf_integrate_romberg(double x, void* arg);
/* Integral of f from a to x: qelf_integrate_romberg with 10 levels from
 * about two intervals per unit of |x - a|.  x may lie below a. */
double __qelf_integrate(double x, void* arg);
/* Integral of t p(t) from a to x, through qelf_integrate, qelf_mul and
 * qelf_identity. */
double __qelf_expectation(double x, void* arg);
/* f(g(x)); g is evaluated first. */
double __qelf_compose(double x, void* arg);
/* f(x) + g(x) and f(x) * g(x); f is evaluated first. */
double __qelf_sum(double x, void* arg);
double __qelf_mul(double x, void* arg);
/* x; the block is ignored and may be null. */
double __qelf_identity(double x, void* arg);
/* Zero-mean densities: Gaussian, Laplacian and generalized Gaussian. */
double __qelf_gaussian(double x, void* arg);
double __qelf_laplacian(double x, void* arg);
double __qelf_generalized_gaussian(double x, void* arg);

/* ---- Routine variables, each initialised to its __qelf_ routine ---- */

extern qel_real_function qelf_differentiate;
extern qel_real_function qelf_diff2;
extern qel_real_function qelf_integrate_trapezoid;
extern qel_real_function qelf_integrate_romberg;
extern qel_real_function qelf_integrate;
extern qel_real_function qelf_expectation;
extern qel_real_function qelf_compose;
extern qel_real_function qelf_sum;
extern qel_real_function qelf_mul;
extern qel_real_function qelf_identity;
extern qel_real_function qelf_gaussian;
extern qel_real_function qelf_laplacian;
extern qel_real_function qelf_generalized_gaussian;

/* ---- Calculus on a function object ---- */

/* Integral of f from a to b: qelf_integrate at b with the block (a, f). */
double qel_integrate(qel_real_function f, void* f_arg, double a, double b);
/* f'(x): qelf_differentiate at x with the block (f). */
double qel_differentiate(qel_real_function f, void* f_arg, double x);

#ifdef __cplusplus
}
#endif

#endif /* QEL_MATH_FUNCTIONS_H */
