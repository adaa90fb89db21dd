#include "source/gengauss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "containers/vec_arith.h"
#include "containers/vec_testing.h"
#include "source/gengauss_impl.h"

namespace {

using qel::testing::take;
using qel::testing::V;

// n bin centres spaced dx apart, symmetric about 0.
vec centres(int n, double dx) {
  vec x = vec_new(n);
  for (int i = 0; i < n; i++) x[i] = (i - n / 2.0 + 0.5) * dx;
  return x;
}

TEST(GenGaussianPdf, ThreePoints) {
  vec x = V({-1, 0, 1});
  std::vector<double> p = take(source_pdf_GG(x, 1, 2));
  const double e = std::exp(1.0);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_DOUBLE_EQ(p[0], 1 / (e + 2));
  EXPECT_DOUBLE_EQ(p[1], e / (e + 2));
  EXPECT_EQ(p[2], p[0]);
  vec_delete(x);
}

TEST(GenGaussianPdf, SumsToOneAndIsSymmetric) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-5, 5);
  vec x = vec_new(40);
  for (int i = 0; i < 20; i++) {
    x[i] = u(gen);
    x[39 - i] = -x[i];
  }
  struct Case {
    double alpha, beta;
  } cases[] = {{1, 2}, {2, 1}, {0.7, 0.5}, {3, 4}};
  for (const Case& c : cases) {
    vec p = source_pdf_GG(x, c.alpha, c.beta);
    EXPECT_NEAR(vec_sum(p), 1.0, 1e-15) << c.alpha << ", " << c.beta;
    for (int i = 0; i < 20; i++) EXPECT_EQ(p[i], p[39 - i]) << c.alpha << ", " << c.beta << ", " << i;
    vec_delete(p);
  }
  vec_delete(x);
}

TEST(GenGaussianPdf, EverythingUnderflowsToZeros) {
  vec x = V({-7, 5, 10});
  EXPECT_EQ(take(source_pdf_GG(x, 1e-3, 2)), (std::vector<double>{0, 0, 0}));
  vec_delete(x);
}

// Fits source_pdf_GG(x, alpha, beta) itself from a guess off by the given
// factors.
struct Fit {
  double alpha, beta;
  int bins;
  double dx;
  double guess_alpha, guess_beta;  // factors of the truth
};

void expect_recovers(const Fit& f, double tolerance) {
  vec x = centres(f.bins, f.dx);
  vec h = source_pdf_GG(x, f.alpha, f.beta);
  double a = f.alpha * f.guess_alpha, b = f.beta * f.guess_beta;
  source_estim_GG_from_histo(h, x, &a, &b);
  EXPECT_NEAR(a / f.alpha, 1.0, tolerance) << f.alpha << ", " << f.beta << " from x" << f.guess_alpha;
  EXPECT_NEAR(b / f.beta, 1.0, tolerance) << f.alpha << ", " << f.beta << " from x" << f.guess_beta;
  vec_delete(h);
  vec_delete(x);
}

// The documented descent, with a new model vector per evaluation: the
// reference for the fit, which computes each model once per distinct |x|.
void plain_fit(const double* histogram, const double* x, double* alpha, double* beta) {
  auto D = [&](double a, double b) {
    vec model = source_pdf_GG(x, a, b);
    double d = vec_distance_kullback_leibler(histogram, model);
    vec_delete(model);
    return d;
  };
  double a = *alpha, b = *beta, sa = a / 10, sb = b / 10, h = 1e-10;
  double current = D(a, b);
  for (int pass = 0; pass < 5; pass++) {
    double previous;
    do {
      double ga = (D(a + h, b) - current) / h;
      double gb = (D(a, b + h) - current) / h;
      a = a - ga * sa;
      b = b - gb * sb;
      previous = current;
      current = D(a, b);
    } while (previous > current + 1e-7);
    sa /= 2;
    sb /= 2;
  }
  *alpha = a;
  *beta = b;
}

TEST(GenGaussianFit, SameBitsAsThePlainDescent) {
  // Symmetric centres, one-sided points, and points with repeated
  // magnitudes in any order (signed zeros included).
  std::vector<std::vector<double>> grids = {
      {-1.5, -0.5, 0.5, 1.5},
      {0.1, 0.4, 0.9, 1.6, 2.5},
      {0.5, -0.0, 2, -0.5, 0.0, -2, 1, 0.5, 3},
  };
  for (const auto& points : grids) {
    vec x = qel::testing::make(points);
    vec h = source_pdf_GG(x, 1.1, 1.7);
    h[0] *= 1.2;  // a histogram the model cannot match exactly
    vec_normalize(h, 1.0);
    double a = 0.8, b = 1.3, ra = a, rb = b;
    source_estim_GG_from_histo(h, x, &a, &b);
    plain_fit(h, x, &ra, &rb);
    EXPECT_EQ(std::memcmp(&a, &ra, sizeof a), 0) << points.size() << " points: " << a << " vs " << ra;
    EXPECT_EQ(std::memcmp(&b, &rb, sizeof b), 0) << points.size() << " points: " << b << " vs " << rb;
    vec_delete(h);
    vec_delete(x);
  }
}

TEST(GenGaussianFit, StartedAtTheTruthStaysThere) {
  vec x = centres(64, 0.25);
  vec h = source_pdf_GG(x, 2, 1.5);
  double a = 2, b = 1.5;
  source_estim_GG_from_histo(h, x, &a, &b);
  EXPECT_NEAR(a, 2, 1e-4);
  EXPECT_NEAR(b, 1.5, 1e-4);
  vec_delete(h);
  vec_delete(x);
}

TEST(GenGaussianFit, RecoversTheParametersFromAGuessOff) {
  const Fit fits[] = {
      {2, 1.5, 64, 0.25, 0.75, 0.75}, {2, 1.5, 64, 0.25, 1.25, 1.25}, {2, 1.5, 64, 0.25, 0.7, 1.3},
      {3, 2, 64, 0.2, 1.3, 0.75},     {0.5, 1, 64, 0.05, 0.75, 1.25}, {1, 0.7, 256, 0.1, 1.2, 1.2},
  };
  for (const Fit& f : fits) expect_recovers(f, 0.03);
}

TEST(GenGaussianFit, ModelUnderflowingInTheTailsStillMoves) {
  // At alpha = 15 the model's outer bins underflow to 0 under histogram
  // elements near 1e-286: the divergence must stay finite for the descent
  // to start at all.
  const Fit f = {20, 2, 1024, 1.0, 0.75, 0.75};
  vec x = centres(f.bins, f.dx);
  vec model = source_pdf_GG(x, 15, 2);
  EXPECT_EQ(model[0], 0.0);
  vec_delete(model);
  vec_delete(x);
  expect_recovers(f, 0.02);
}

TEST(GenGaussianFit, EmptyTailBinsGiveFiniteEstimates) {
  // A histogram of 10^5 Laplacian-like samples counted into 400 bins: the
  // outer bins are empty, and the estimate is finite and near the law.
  const int bins = 400, samples = 100000;
  const double dx = 0.1, alpha = 1.5, beta = 1.0;
  std::mt19937 gen(11);
  std::exponential_distribution<double> magnitude(1 / alpha);
  std::bernoulli_distribution negative(0.5);
  vec h = vec_new_zeros(bins);
  for (int s = 0; s < samples; s++) {
    double v = magnitude(gen) * (negative(gen) ? -1 : 1);
    int bin = int(std::floor(v / dx + bins / 2.0));
    if (bin >= 0 && bin < bins) h[bin] += 1;
  }
  vec_normalize(h, 1.0);
  ASSERT_EQ(h[0], 0.0);
  ASSERT_EQ(h[bins - 1], 0.0);
  vec x = centres(bins, dx);
  double a = alpha * 0.8, b = beta * 1.25;
  source_estim_GG_from_histo(h, x, &a, &b);
  EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
  EXPECT_NEAR(a / alpha, 1.0, 0.05);
  EXPECT_NEAR(b / beta, 1.0, 0.05);
  vec_delete(h);
  vec_delete(x);
}

}  // namespace
