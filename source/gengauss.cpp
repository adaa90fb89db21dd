// Generalized Gaussian sources: the sampled law and its fit to a histogram.
#include "source/gengauss.h"

#include <cmath>

#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "source/gengauss_impl.h"

namespace qel {

double GenGaussian(double alpha, double beta, double x) {
  return std::exp(-std::pow(std::fabs(x) / alpha, beta));
}

void fill_pdf_GG(double* model, const double* x, double alpha, double beta) {
  int n = length(x);
  for (int i = 0; i < n; i++) model[i] = GenGaussian(alpha, beta, x[i]);
  vec_normalize(model, 1.0);
}

namespace {

// The descent's fixed constants: difference step, passes, and the least
// decrease of the divergence for which a pass goes on.
constexpr double kDifferenceStep = 1e-10;
constexpr int kPasses = 5;
constexpr double kLeastDecrease = 1e-7;

}  // namespace

void estim_GG_from_histo(const double* histogram, const double* x, double* alpha, double* beta,
                         gg_fit_report* report) {
  // One model buffer serves every evaluation: each model is dropped as soon
  // as its divergence is taken.
  double* model = vec_new<double>(length(x));
  gg_fit_report work;
  auto divergence = [&](double a, double b) {
    work.evaluations++;
    fill_pdf_GG(model, x, a, b);
    return vec_distance_kullback_leibler(histogram, model);
  };

  const double h = kDifferenceStep;
  double a = *alpha, b = *beta;
  double step_a = a / 10, step_b = b / 10;
  double current = divergence(a, b);
  for (int pass = 0; pass < kPasses; pass++) {
    double previous;
    do {
      // Forward differences at the current point, then both parameters move
      // together; the step that ends the pass is kept even if it went uphill.
      double grad_a = (divergence(a + h, b) - current) / h;
      double grad_b = (divergence(a, b + h) - current) / h;
      a = a - grad_a * step_a;
      b = b - grad_b * step_b;
      previous = current;
      current = divergence(a, b);
      work.steps++;
    } while (previous > current + kLeastDecrease);
    step_a /= 2;
    step_b /= 2;
  }
  Vec_delete(model);
  *alpha = a;
  *beta = b;
  if (report) *report = work;
}

}  // namespace qel

vec source_pdf_GG(const double* x, double alpha, double beta) {
  vec r = qel::vec_new<double>(qel::length(x));
  qel::fill_pdf_GG(r, x, alpha, beta);
  return r;
}

void source_estim_GG_from_histo(const double* histogram, const double* x, double* alpha,
                                double* beta) {
  qel::estim_GG_from_histo(histogram, x, alpha, beta, nullptr);
}
