#include "source/source_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "containers/mat.h"
#include "containers/vec_testing.h"
#include "source/source_stats_impl.h"

namespace {

using qel::testing::I;
using qel::testing::items;
using qel::testing::same_bits;
using qel::testing::take;
using qel::testing::V;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A new matrix from its rows.
mat M(std::vector<std::vector<double>> rows) {
  int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = rows[size_t(i)][size_t(j)];
  return m;
}


// ---- Entropies and moments ----

TEST(Entropy, Values) {
  struct Case {
    std::vector<double> pdf;
    double bits;
  } cases[] = {
      {{0.5, 0.5}, 1.0},
      {{1, 0}, 0.0},
      {{0.25, 0.25, 0.25, 0.25}, 2.0},
      // Zero, negative and NaN elements contribute nothing.
      {{0.5, -0.25, 0, 0.5, kNaN}, 1.0},
      {{}, 0.0},
  };
  for (const Case& c : cases) {
    vec p = qel::testing::make(c.pdf);
    EXPECT_DOUBLE_EQ(entropy(p), c.bits) << c.pdf.size() << " elements";
    vec_delete(p);
  }
}

TEST(Entropy, Binary) {
  EXPECT_EQ(entropy_bin(0.5), 1.0);
  for (double p : {0.0, 1.0, -0.1, 1.5}) EXPECT_EQ(entropy_bin(p), 0.0) << p;
  EXPECT_TRUE(std::isnan(entropy_bin(kNaN)));
  // The same value as the vector form, and symmetric about 1/2.
  vec p = V({0.9, 0.1});
  EXPECT_NEAR(entropy_bin(0.9), entropy(p), 1e-15);
  EXPECT_NEAR(entropy_bin(0.1), entropy_bin(0.9), 1e-15);
  vec_delete(p);
}

TEST(SourceMoments, ExpectationAndVariance) {
  vec pdf = V({0.5, 0.5}), values = V({1, 3});
  EXPECT_EQ(source_expectation(pdf, values), 2.0);
  EXPECT_EQ(source_expectation(values, pdf), 2.0);
  EXPECT_EQ(source_variance(pdf, values), 1.0);
  vec_delete(pdf);
  vec_delete(values);

  // A three-symbol source: mean 0.2, weighted squares without a divisor.
  pdf = V({0.2, 0.4, 0.4});
  values = V({-1, 0, 1});
  EXPECT_NEAR(source_expectation(pdf, values), 0.2, 1e-16);
  EXPECT_NEAR(source_variance(pdf, values), 0.2 * 1.44 + 0.4 * 0.04 + 0.4 * 0.64, 1e-15);
  vec_delete(pdf);
  vec_delete(values);
}

// ---- Markov sources ----

// The stationary law by Gaussian elimination with partial pivoting: (P - I)
// pi = 0 with the last equation replaced by sum(pi) = 1.
std::vector<double> stationary_by_solve(const std::vector<std::vector<double>>& P) {
  size_t n = P.size();
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  for (size_t j = 0; j < n; j++)
    for (size_t i = 0; i < n; i++) a[j][i] = P[j][i] - (i == j ? 1.0 : 0.0);
  for (size_t i = 0; i < n; i++) a[n - 1][i] = 1.0;
  a[n - 1][n] = 1.0;
  for (size_t c = 0; c < n; c++) {
    size_t best = c;
    for (size_t r = c + 1; r < n; r++)
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    std::swap(a[c], a[best]);
    for (size_t r = 0; r < n; r++) {
      if (r == c) continue;
      double f = a[r][c] / a[c][c];
      for (size_t k = c; k <= n; k++) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> pi(n);
  for (size_t i = 0; i < n; i++) pi[i] = a[i][n] / a[i][i];
  return pi;
}

// sum over states i of pi[i] times the entropy of the column leaving i.
double entropy_rate(const std::vector<std::vector<double>>& P, const std::vector<double>& pi) {
  double h = 0;
  for (size_t i = 0; i < P.size(); i++)
    for (size_t j = 0; j < P.size(); j++)
      if (P[j][i] > 0) h -= pi[i] * P[j][i] * std::log2(P[j][i]);
  return h;
}

TEST(Markov, TwoStates) {
  mat P = M({{0.9, 0.5}, {0.1, 0.5}});
  std::vector<double> pi = take(markov_marg_pdf(P));
  ASSERT_EQ(pi.size(), 2u);
  EXPECT_NEAR(pi[0], 5.0 / 6, 1e-14);
  EXPECT_NEAR(pi[1], 1.0 / 6, 1e-14);
  EXPECT_NEAR(entropy_markov(P), 5.0 / 6 * entropy_bin(0.9) + 1.0 / 6, 1e-14);
  EXPECT_NEAR(entropy_markov(P), 0.5575, 1e-4);
  mat_delete(P);
}

TEST(Markov, AgreesWithLinearSolve) {
  std::vector<std::vector<std::vector<double>>> chains = {
      {{0.5, 0.2, 0.3}, {0.3, 0.6, 0.1}, {0.2, 0.2, 0.6}},
      // A zero transition, which the entropy rate skips.
      {{0.0, 0.3, 0.25, 0.4}, {0.5, 0.3, 0.25, 0.1}, {0.25, 0.2, 0.25, 0.2}, {0.25, 0.2, 0.25, 0.3}},
  };
  for (const auto& rows : chains) {
    mat P = M(rows);
    std::vector<double> want = stationary_by_solve(rows);
    std::vector<double> got = take(markov_marg_pdf(P));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-13) << rows.size() << " states, " << i;
    EXPECT_NEAR(entropy_markov(P), entropy_rate(rows, want), 1e-13) << rows.size() << " states";
    mat_delete(P);
  }
}

TEST(Markov, DeterministicChainHasNoEntropy) {
  // The identity keeps every state: any law is stationary, the rate is 0.
  mat P = mat_new_eye(3);
  std::vector<double> pi = take(markov_marg_pdf(P));
  EXPECT_EQ(pi, (std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3}));
  EXPECT_EQ(entropy_markov(P), 0.0);
  mat_delete(P);
}

TEST(MarkovDeathTest, NonSquareMatrixEndsTheProcess) {
  const char* text =
      "^## QEL Error : io:96 ##  Numbers of columns and rows don't match, return void vector\n$";
  mat P = M({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}});
  EXPECT_EXIT(markov_marg_pdf(P), ::testing::ExitedWithCode(1), text);
  EXPECT_EXIT(entropy_markov(P), ::testing::ExitedWithCode(1), text);
  mat_delete(P);
}

// ---- Histograms ----

TEST(Histogram, Examples) {
  ivec data = I({0, 2, 2, 5});
  EXPECT_EQ(take(histogram(3, data)), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(take(histogram_normalized(3, data)), (std::vector<double>{0.25, 0, 0.5}));
  ivec_delete(data);

  ivec none = ivec_new(0);
  EXPECT_EQ(take(histogram(2, none)), (std::vector<int>{0, 0}));
  EXPECT_EQ(take(histogram_normalized(2, none)), (std::vector<double>{0, 0}));
  ivec_delete(none);
}

// The documented loops, kept as the reference for the counted forms.
std::vector<int> plain_histogram(int n, const std::vector<int>& data) {
  std::vector<int> c(size_t(n), 0);
  for (int x : data)
    if (x >= 0 && x < n) c[size_t(x)] += 1;
  return c;
}
std::vector<double> plain_histogram_normalized(int n, const std::vector<int>& data) {
  double w = 1.0 / double(int(data.size()));
  std::vector<double> f(size_t(n), 0.0);
  for (int x : data)
    if (x >= 0 && x < n) f[size_t(x)] += w;
  return f;
}

TEST(Histogram, SameBitsAsThePlainLoop) {
  // Lengths whose reciprocal is inexact, skewed symbol laws (one symbol
  // dominating, long runs), symbols outside the alphabet on both sides.
  std::mt19937 gen(7);
  struct Case {
    int n, length;
    double p_dominant;
  } cases[] = {{3, 7, 0.0}, {256, 100003, 0.0}, {256, 300007, 0.9}, {5, 1000, 1.0}, {70000, 280011, 0.3}};
  for (const Case& c : cases) {
    std::uniform_int_distribution<int> symbol(-2, c.n + 1);
    std::bernoulli_distribution dominant(c.p_dominant);
    std::vector<int> data(size_t(c.length));
    for (int& x : data) x = dominant(gen) ? 1 : symbol(gen);
    ivec d = qel::testing::make(data);
    EXPECT_EQ(take(histogram(c.n, d)), plain_histogram(c.n, data)) << c.n << " x " << c.length;
    std::vector<double> got = take(histogram_normalized(c.n, d));
    std::vector<double> want = plain_histogram_normalized(c.n, data);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
      ASSERT_TRUE(same_bits(got[i], want[i])) << c.n << " x " << c.length << ", symbol " << i << ": " << got[i]
                                               << " vs " << want[i];
    ivec_delete(d);
  }
}

TEST(Histogram, RunningSumSameBitsAsEveryAddition) {
  // Reciprocals of lengths, as histogram_normalized uses, read at increasing
  // counts.  In the first binade where the sum rounds, w falls half way
  // between grid points (ties to even), and a sum entering it at an odd
  // grid point adds a different amount once: a wide sweep meets both cases.
  std::mt19937 gen(9);
  std::uniform_int_distribution<int> length(3, 10000000);
  std::uniform_int_distribution<int> gap(0, 5000);
  std::vector<std::pair<double, long long>> runs = {{1.0 / 3, 3000000}, {0.1, 3000000}, {1.0 / 9999991, 3000000}};
  for (int r = 0; r < 200; r++) runs.push_back({1.0 / length(gen), 200000});
  for (auto [w, additions] : runs) {
    qel::running_sum sum(w);
    double s = 0.0;
    long long k = 0;
    while (k < additions) {
      long long target = k + (gen() % 8 == 0 ? 0 : gap(gen));
      for (; k < target; k++) s = s + w;
      double got = sum.at(target);
      ASSERT_TRUE(same_bits(got, s)) << w << " after " << k << " additions: " << got << " vs " << s;
    }
  }
}

TEST(Histogram, Transitions) {
  ivec data = I({0, 1, 1, 0});
  imat counts = histogram_cond(2, data);
  EXPECT_EQ(items(counts[0]), (std::vector<int>{0, 1}));
  EXPECT_EQ(items(counts[1]), (std::vector<int>{1, 1}));
  imat_delete(counts);
  ivec_delete(data);
}

TEST(Histogram, TransitionsOutsideTheAlphabetAreSkipped) {
  // Every transition touching 5, -1 or INT_MIN has no cell in a 2 x 2
  // table; only 1 -> 0 and 0 -> 0 remain.
  ivec data = I({0, 5, 1, -1, 1, 0, 0, INT_MIN, 1});
  imat counts = histogram_cond(2, data);
  EXPECT_EQ(items(counts[0]), (std::vector<int>{1, 1}));
  EXPECT_EQ(items(counts[1]), (std::vector<int>{0, 0}));
  imat_delete(counts);
  ivec_delete(data);
}

// ---- Tolerance tests ----

TEST(Validity, ProbabilityVectors) {
  struct Case {
    std::vector<double> pdf;
    double tolerance;
    int valid;
  } cases[] = {
      {{0.5, 0.5}, 1e-6, 1},
      {{0.5, 0.6}, 0.05, 0},
      {{0.5, 0.6}, 0.2, 1},
      {{0.5, 0.5}, 0.0, 0},   // strict: tolerance 0 accepts nothing
      {{1.5, -0.5}, 1e-9, 1},  // signs are not examined
      {{0.5, kNaN}, 1.0, 0},
  };
  for (const Case& c : cases) {
    vec p = qel::testing::make(c.pdf);
    EXPECT_EQ(is_valid_pdf(p, c.tolerance), c.valid) << c.pdf[0] << ", " << c.pdf[1] << " at " << c.tolerance;
    vec_delete(p);
  }
}

TEST(Validity, MarkovMatrices) {
  struct Case {
    std::vector<std::vector<double>> rows;
    double tolerance;
    int valid;
  } cases[] = {
      {{{0.9, 0.5}, {0.1, 0.5}}, 1e-9, 1},
      {{{0.9, 0.5}, {0.1, 0.5}}, 0.0, 0},
      {{{0.9, 0.7}, {0.1, 0.5}}, 0.1, 0},          // second column sums to 1.2
      {{{0.9, 0.7}, {0.1, 0.5}}, 0.3, 1},
      {{{0.5, 1.0, 0.25}, {0.5, 0.0, 0.75}}, 1e-9, 1},  // squareness is not examined
  };
  for (const Case& c : cases) {
    mat P = M(c.rows);
    EXPECT_EQ(is_valid_markov_matrix(P, c.tolerance), c.valid) << c.rows[0][1] << " at " << c.tolerance;
    mat_delete(P);
  }
  mat empty = mat_new(2, 0);
  EXPECT_EQ(is_valid_markov_matrix(empty, 0.0), 1);
  mat_delete(empty);
}

}  // namespace
