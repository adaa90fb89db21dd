/* Random vectors and matrices, permutations and sampling.
 *
 * Every value comes from the process-wide generator (random/mt19937.h):
 * qel_rand for uniform values on [0, 1), qel_randn for standard normal ones,
 * so qel_seed reproduces all of them.  Vectors are filled from element 0
 * upward, matrices row by row from row 0, each row from column 0, with one
 * generator call per element.  New containers belong to the caller.
 */
#ifndef QEL_RANDOM_RANDOM_CONTAINERS_H
#define QEL_RANDOM_RANDOM_CONTAINERS_H

#include "../containers/mat.h"
#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Uniform and normal containers ---- */

/* Every element of v replaced by a qel_rand (qel_randn) value. */
void vec_rand(vec v);
void vec_randn(vec v);
vec vec_new_rand(int n);
vec vec_new_randn(int n);

/* Every element of m replaced, row by row. */
void mat_rand(mat m);
void mat_randn(mat m);
mat mat_new_rand(int h, int w);
mat mat_new_randn(int h, int w);

/* ---- Permutations ---- */

/* A uniformly random permutation of 0 .. n-1 by the forward Fisher-Yates
 * shuffle: element i is swapped with element i + floor(u (n - i)), u the
 * next qel_rand value, the product taken exactly in 64-bit integers.  One
 * draw per element.  REQUIRES: n <= INT_MAX. */
ivec ivec_new_perm(unsigned n);

/* ---- Sampling ---- */

/* Attempts qel_randpdf makes before it gives up. */
enum { QEL_RANDPDF_MAX_ATTEMPTS = 10000000 };

/* One sample of the density f on [a, b], by rejection from the uniform
 * envelope of height c = f(0): x = a + qel_rand (b - a), u = qel_rand c,
 * accepted when f(x) > u.  Exact when the density's largest value on [a, b]
 * is at 0; otherwise the samples follow min(f, f(0)).  When no attempt out
 * of QEL_RANDPDF_MAX_ATTEMPTS is accepted (a density that is never above its
 * envelope, such as 0 everywhere on [a, b]), reports it with qel_warning and
 * returns NaN. */
double qel_randpdf(double a, double b, qel_real_function f, void* f_arg);

/* An index drawn with probability p[i]: i such that c[i] <= u < c[i + 1]
 * for the running sums c of p (c[0] = 0) and u the next qel_rand value.
 * Returns length(p) when u is at or beyond the total of p. */
int qel_rand_memoryless(const double* p);

#ifdef __cplusplus
}
#endif

#endif /* QEL_RANDOM_RANDOM_CONTAINERS_H */
