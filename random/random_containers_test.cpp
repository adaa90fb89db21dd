/*
 * Tests the random container fillers, the shuffle and both samplers against draws from the
 * library's process-wide generator. Draws replays a seed to get the expected values plus one more,
 * which shows how many draws an operation used. Take copies a container's elements row by row and
 * releases it. Every routine shares the generator state, so each test reseeds before the operation
 * it checks.
 */
#include "random/random_containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "math/functions.h"
#include "random/mt19937.h"

namespace {

// The next `count` values of a generator after qel_seed(seed), and the value
// after them (to check how many draws an operation consumed).
std::vector<double> Draws(uint32_t seed, int count, double (*draw)()) {
  qel_seed(seed);
  std::vector<double> values(count + 1);
  for (double& x : values) x = draw();
  return values;
}

// The elements of a container (released), row by row for a matrix.
std::vector<double> Take(vec v) {
  std::vector<double> r(v, v + vec_length(v));
  vec_delete(v);
  return r;
}

std::vector<double> Take(mat m) {
  std::vector<double> r;
  for (int i = 0; i < mat_height(m); i++) r.insert(r.end(), m[i], m[i] + vec_length(m[i]));
  mat_delete(m);
  return r;
}

template <void (*fill)(vec)>
std::vector<double> FillVec() {
  vec v = vec_new(4);
  fill(v);
  return Take(v);
}

template <void (*fill)(mat)>
std::vector<double> FillMat() {
  mat m = mat_new(2, 3);
  fill(m);
  return Take(m);
}

TEST(RandomContainers, OneDrawPerElementInOrder) {
  const struct {
    const char* name;
    double (*draw)();
    std::function<std::vector<double>()> make;
  } cases[] = {
      {"vec_new_rand", qel_rand, [] { return Take(vec_new_rand(5)); }},
      {"vec_new_randn", qel_randn, [] { return Take(vec_new_randn(5)); }},
      {"vec_rand", qel_rand, FillVec<vec_rand>},
      {"vec_randn", qel_randn, FillVec<vec_randn>},
      {"mat_new_rand", qel_rand, [] { return Take(mat_new_rand(2, 3)); }},
      {"mat_new_randn", qel_randn, [] { return Take(mat_new_randn(3, 2)); }},
      {"mat_rand", qel_rand, FillMat<mat_rand>},
      {"mat_randn", qel_randn, FillMat<mat_randn>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qel_seed(31u);
    std::vector<double> got = c.make();
    // The value drawn right after the container must be the next one in the replayed sequence, so
    // any extra or missing draw shows up.
    double after = c.draw();
    std::vector<double> want = Draws(31u, int(got.size()), c.draw);
    EXPECT_EQ(got, std::vector<double>(want.begin(), want.end() - 1));
    EXPECT_EQ(after, want.back()) << "draws consumed";
  }
}

TEST(RandomContainers, EmptyContainersConsumeNothing) {
  qel_seed(8u);
  vec v = vec_new_rand(0);
  vec w = vec_new_randn(0);
  mat m = mat_new_rand(0, 0);
  // A 0 x 4 matrix has no rows, so nothing is drawn, and the next value must be the first after
  // seeding.
  mat mn = mat_new_randn(0, 4);
  EXPECT_EQ(vec_length(v), 0);
  EXPECT_EQ(mat_height(m), 0);
  double next = qel_rand();
  EXPECT_EQ(next, Draws(8u, 0, qel_rand)[0]);
  vec_delete(v);
  vec_delete(w);
  mat_delete(m);
  mat_delete(mn);
}

// The shuffle as described, with the double product.
std::vector<int> ReferencePerm(int n) {
  std::vector<int> p(n);
  for (int i = 0; i < n; i++) p[i] = i;
  // The double product is truncated by the int64 conversion. At these sizes it gives the same
  // index as the library's exact 64-bit integer product.
  for (int i = 0; i < n; i++) std::swap(p[i], p[i + int64_t(qel_rand() * (n - i))]);
  return p;
}

TEST(Permutation, ForwardFisherYates) {
  for (int n : {0, 1, 2, 7, 100, 1000}) {
    SCOPED_TRACE(n);
    // Each size gets its own seed. n = 0 checks that an empty permutation draws nothing.
    qel_seed(uint32_t(n) + 5);
    std::vector<int> want = ReferencePerm(n);
    double after = qel_rand();
    qel_seed(uint32_t(n) + 5);
    ivec perm = ivec_new_perm(unsigned(n));
    ASSERT_EQ(ivec_length(perm), n);
    EXPECT_EQ(std::vector<int>(perm, perm + n), want);
    EXPECT_EQ(qel_rand(), after) << "one draw per element";
    std::vector<int> sorted(perm, perm + n);
    std::sort(sorted.begin(), sorted.end());
    // Sorted, the result must be 0 .. n-1, which makes it a permutation.
    for (int i = 0; i < n; i++) ASSERT_EQ(sorted[i], i);
    ivec_delete(perm);
  }
}

TEST(Permutation, AllOrdersEquallyLikely) {
  qel_seed(99u);
  std::map<std::vector<int>, int> counts;
  const int trials = 60000;
  for (int t = 0; t < trials; t++) {
    ivec p = ivec_new_perm(3);
    counts[std::vector<int>(p, p + 3)]++;
    ivec_delete(p);
  }
  // All 6 orders must appear. Each expects 10000, and 460 is about five standard deviations.
  ASSERT_EQ(counts.size(), 6u);
  // 10000 each, standard deviation about 91.
  for (const auto& [order, count] : counts) EXPECT_NEAR(count, trials / 6, 460);
}

TEST(Sampling, MemorylessPicksTheIntervalOfTheDraw) {
  // The cases include zero entries, a trailing zero, an empty vector, and {0.1, 0.2}, whose total
  // 0.3 is below 1.
  const std::vector<std::vector<double>> distributions = {
      {0.5, 0.5}, {1.0}, {0.25, 0.0, 0.75}, {0.0, 0.3, 0.0, 0.7, 0.0}, {0.1, 0.2}, {}, {0.2, 0.2, 0.2, 0.2, 0.2}};
  for (const auto& p : distributions) {
    vec pv = vec_new(int(p.size()));
    std::copy(p.begin(), p.end(), pv);
    // One extra slot counts the past-the-end index, returned when u reaches the total.
    std::vector<int> counts(p.size() + 1);
    for (uint32_t seed = 0; seed < 400; seed++) {
      double u = Draws(seed, 0, qel_rand)[0];
      // Index i with c[i] <= u < c[i + 1], else one past the end.
      size_t want = 0;
      double c = 0;
      while (want < p.size() && !(u < c + p[want])) c += p[want++];
      qel_seed(seed);
      int got = qel_rand_memoryless(pv);
      ASSERT_EQ(got, int(want)) << "u = " << u << ", seed " << seed;
      counts[got]++;
    }
    for (size_t i = 0; i < p.size(); i++) {
      if (p[i] == 0) {
        EXPECT_EQ(counts[i], 0) << "a zero probability is never chosen";
      }
    }
    vec_delete(pv);
  }
}

TEST(Sampling, MemorylessBoundaries) {
  // Find seeds whose first draw falls below and above 0.5, and beyond 0.3.
  double halves[2] = {0.5, 0.5}, short_total[2] = {0.1, 0.2};
  vec half = vec_new(2), partial = vec_new(2);
  std::copy(halves, halves + 2, half);
  std::copy(short_total, short_total + 2, partial);
  bool seen_low = false, seen_high = false, seen_beyond = false;
  for (uint32_t seed = 0; seed < 50; seed++) {
    double u = Draws(seed, 0, qel_rand)[0];
    qel_seed(seed);
    EXPECT_EQ(qel_rand_memoryless(half), u < 0.5 ? 0 : 1);
    qel_seed(seed);
    // With a total of 0.3, any u at or beyond it returns the length, 2.
    if (u >= 0.3) {
      EXPECT_EQ(qel_rand_memoryless(partial), 2);
      seen_beyond = true;
    }
    (u < 0.5 ? seen_low : seen_high) = true;
  }
  // Fifty seeds must hit all three cases, or the checks above proved nothing.
  EXPECT_TRUE(seen_low && seen_high && seen_beyond);
  vec_delete(half);
  vec_delete(partial);
}

TEST(Sampling, DensityByRejection) {
  qel_seed(4u);
  qelf_gaussian_arg_t unit = {1.0};
  const int n = 200000;
  double sum = 0, sum2 = 0;
  for (int k = 0; k < n; k++) {
    // The density peaks at 0, inside [-5, 5], so the envelope f(0) covers it and the samples
    // follow the density there.
    double x = qel_randpdf(-5, 5, qelf_gaussian, &unit);
    ASSERT_TRUE(x >= -5 && x < 5);
    sum += x;
    sum2 += x * x;
  }
  double mean = sum / n, var = sum2 / n - mean * mean;
  EXPECT_NEAR(mean, 0.0, 5 / std::sqrt(double(n)));
  // With n = 200000 the tolerances are about 0.011 for the mean and 0.016 for the variance.
  EXPECT_NEAR(var, 1.0, 5 * std::sqrt(2.0 / n));
}

// It is zero at 0, so the envelope height and every u are 0.
double abs_density(double x, void*) { return std::fabs(x); }

TEST(Sampling, ZeroEnvelopeAcceptsEveryPointOfTheSupport) {
  // f(0) = 0: every x with f(x) > 0 is accepted at the first attempt, so the
  // sample is the first draw of the pair mapped onto [a, b].
  for (uint32_t seed = 0; seed < 100; seed++) {
    // Three values: the x draw, the u draw and the value after them, which shows that exactly one
    // attempt of two draws was made.
    std::vector<double> draws = Draws(seed, 2, qel_rand);
    qel_seed(seed);
    double x = qel_randpdf(-1, 2, abs_density, nullptr);
    EXPECT_EQ(x, -1 + draws[0] * 3);
    EXPECT_EQ(qel_rand(), draws[2]);
  }
}

TEST(Sampling, DensityThatNeverAcceptsIsReported) {
  qel_seed(1u);
  testing::internal::CaptureStderr();
  // A density of 0 is never above u >= 0, so all 10000000 attempts fail, at two draws each, before
  // the warning and NaN.
  double x = qel_randpdf(1, 3, [](double, void*) { return 0.0; }, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  qel_randpdf: no sample accepted in 10000000 attempts on [1, 3]\n");
  EXPECT_TRUE(std::isnan(x));
}

}  // namespace
