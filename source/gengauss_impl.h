// The generalized Gaussian model and its fit (C++ only).
//
// The fit is written once here with a report of the work it did, so that
// the benchmark can show how many models a fit evaluates; the C function
// source_estim_GG_from_histo runs it without a report.
#ifndef QEL_SOURCE_GENGAUSS_IMPL_H
#define QEL_SOURCE_GENGAUSS_IMPL_H

#include "source/gengauss.h"

namespace qel {

// exp(-(|x| / alpha)^beta), unnormalised.
double GenGaussian(double alpha, double beta, double x);

// model[i] = GenGaussian(alpha, beta, x[i]) for i below length(x), then
// normalised by the plain sum (left as it is when the sum is 0).
// REQUIRES: length(model) == length(x).
void fill_pdf_GG(double* model, const double* x, double alpha, double beta);

struct gg_fit_report {
  long evaluations = 0;  // models built, one divergence each
  long steps = 0;        // descent steps, over all passes
};

// source_estim_GG_from_histo; fills *report when it is not null.
void estim_GG_from_histo(const double* histogram, const double* x, double* alpha, double* beta,
                         gg_fit_report* report);

}  // namespace qel

#endif  // QEL_SOURCE_GENGAUSS_IMPL_H
