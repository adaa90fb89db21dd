// Generalized Gaussian sources: the sampled law and its fit to a histogram.
#include "source/gengauss.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "containers/memory_impl.h"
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

// The points of a model evaluated many times.  GenGaussian depends on |x|
// alone, and bin centres usually come in pairs x, -x: the law is computed
// once per distinct |x| (equal bit patterns) and spread to the points, which
// gives every element the bits fill_pdf_GG gives it.
class model_points {
 public:
  explicit model_points(const double* x) : group_(size_t(length(x))) {
    int n = length(x);
    qel::vector<uint64_t> key(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      double m = std::fabs(x[i]);
      std::memcpy(&key[size_t(i)], &m, sizeof m);
    }
    qel::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&key](int a, int b) { return key[size_t(a)] < key[size_t(b)]; });
    for (size_t k = 0; k < order.size(); k++) {
      size_t i = size_t(order[k]);
      if (k == 0 || key[i] != key[size_t(order[k - 1])]) magnitude_.push_back(std::fabs(x[i]));
      group_[i] = int(magnitude_.size()) - 1;
    }
    law_.resize(magnitude_.size());
  }

  // fill_pdf_GG(model, x, alpha, beta).
  void fill(double* model, double alpha, double beta) {
    for (size_t k = 0; k < magnitude_.size(); k++) law_[k] = GenGaussian(alpha, beta, magnitude_[k]);
    for (size_t i = 0; i < group_.size(); i++) model[i] = law_[size_t(group_[i])];
    vec_normalize(model, 1.0);
  }

 private:
  qel::vector<int> group_;         // point i takes magnitude_[group_[i]]
  qel::vector<double> magnitude_;  // the distinct |x|
  qel::vector<double> law_;        // GenGaussian at each of them
};

}  // namespace

void estim_GG_from_histo(const double* histogram, const double* x, double* alpha, double* beta,
                         gg_fit_report* report) {
  // One model buffer serves every evaluation: each model is dropped as soon
  // as its divergence is taken.
  owner<double*> owned(vec_new<double>(length(x)));
  double* model = owned.get();
  model_points points(x);
  gg_fit_report work;
  auto divergence = [&](double a, double b) {
    work.evaluations++;
    points.fill(model, a, b);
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
