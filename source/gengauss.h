/* Generalized Gaussian sources.
 *
 * A memoryless source whose symbol at value x has probability proportional to
 * exp(-(|x| / alpha)^beta): alpha > 0 is the scale, beta > 0 the shape
 * (beta = 2 a sampled Gaussian, beta = 1 a sampled Laplacian).  The law is
 * normalised over the given points by their plain sum, not by an analytic
 * constant, so it is a probability vector over exactly those points.
 *
 * The fit minimises the Kullback-Leibler divergence of the model from an
 * observed histogram (vec_distance_kullback_leibler, in bits) by a descent
 * along finite-difference gradients with fixed step sizes: five passes, the
 * steps starting at a tenth of the initial guess and halved after each pass,
 * a pass going on while a step lowers the divergence by more than 1e-7.  The
 * step that ends a pass stays applied.  It refines a guess; it does not
 * search: start it from rough estimates (for example the scale from the
 * variance).  The descent is not scale-free: with alpha in the hundreds the
 * gradient per unit of alpha is small and the fit stops early, so measure x
 * in units that keep alpha near 1 to 10.
 *
 * Nothing is checked: alpha <= 0, a histogram shorter than x, or parameters
 * driven to non-positive values give whatever the arithmetic gives (NaN
 * parameters stop the descent).  Stateless.
 */
#ifndef QEL_SOURCE_GENGAUSS_H
#define QEL_SOURCE_GENGAUSS_H

#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* New vector of length(x): element i = exp(-(|x[i]| / alpha)^beta), then
 * vec_normalize(v, 1.0).  When every element underflows to 0 the result is
 * all zeros. */
vec source_pdf_GG(const double* x, double alpha, double beta);

/* Fits alpha and beta of source_pdf_GG(x, alpha, beta) to histogram; *alpha
 * and *beta hold the initial guess on entry and the estimate on return.
 * REQUIRES: histogram and x of equal length; *alpha > 0, *beta > 0. */
void source_estim_GG_from_histo(const double* histogram, const double* x, double* alpha,
                                double* beta);

#ifdef __cplusplus
}
#endif

#endif /* QEL_SOURCE_GENGAUSS_H */
