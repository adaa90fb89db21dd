#include "math/special.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

TEST(Erfinv, InvertsErfOnBothFormulas) {
  // 0.7 is the last argument of the central formula; just above it the tail
  // formula takes over.
  for (double y : {1e-300, 1e-8, 0.1, 0.5, 0.7, std::nextafter(0.7, 1.0), 0.71, 0.9, 0.99, 0.999999,
                   1 - 1e-15}) {
    SCOPED_TRACE(y);
    double x = erfinv(y);
    EXPECT_NEAR(std::erf(x), y, 2e-16);
    EXPECT_EQ(erfinv(-y), -x);
  }
  EXPECT_EQ(erfinv(0.0), 0.0);
  EXPECT_NEAR(erfinv(0.5), 0.47693627620446987, 1e-16);
}

TEST(Erfinv, OutsideTheOpenIntervalIsNaN) {
  for (double y : {1.5, -1.5, 1.0, -1.0, std::nan("")}) EXPECT_TRUE(std::isnan(erfinv(y))) << y;
}

TEST(Binomial, SmallCoefficients) {
  const struct {
    int n, k, want;
  } cases[] = {{5, 2, 10}, {5, 3, 10}, {5, 0, 1}, {5, 5, 1}, {3, 4, 0}, {3, -1, 0}, {0, 0, 1},
               {10, 5, 252}, {30, 15, 155117520}};
  for (const auto& c : cases) {
    EXPECT_EQ(nchoosek(c.n, c.k), c.want) << c.n << " " << c.k;
    double log_want = c.want > 0 ? std::log(double(c.want)) : 0.0;
    EXPECT_NEAR(lognchoosek(c.n, c.k), log_want, 1e-12 * (1 + log_want)) << c.n << " " << c.k;
  }
}

TEST(Binomial, ExactWhereverTheResultFitsAnInt) {
  // Pascal's rule, up to the largest rows whose middle still fits an int;
  // the naive int product would have overflowed long before.
  EXPECT_EQ(nchoosek(33, 16), 1166803110);
  EXPECT_EQ(nchoosek(2000, 3), 1331334000);
  EXPECT_EQ(nchoosek(65536, 2), 2147450880);
  for (int n = 1; n <= 33; n++)
    for (int k = 1; k < n; k++) ASSERT_EQ(nchoosek(n, k), nchoosek(n - 1, k - 1) + nchoosek(n - 1, k)) << n << " " << k;
  EXPECT_EQ(nchoosek(INT_MAX, 1), INT_MAX);
  EXPECT_EQ(nchoosek(INT_MAX, INT_MAX - 1), INT_MAX);
  EXPECT_NEAR(lognchoosek(INT_MAX, INT_MAX), 0.0, 0.0);
}

TEST(Binomial, TooLargeForAnIntIsReported) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(nchoosek(34, 17), INT_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  nchoosek(34, 17) does not fit an int\n");
  EXPECT_NEAR(lognchoosek(34, 17), std::log(2333606220.0), 1e-12);
}

TEST(LogSum, NeverOverflowsAndIsSymmetric) {
  EXPECT_DOUBLE_EQ(log_sum(1000, 1000), 1000 + std::log(2.0));
  const double pairs[][2] = {{0, 0}, {1, 2}, {-3, 5}, {-1000, 1000}, {700, 710}, {-745, -746}};
  for (const auto& p : pairs) {
    EXPECT_EQ(log_sum(p[0], p[1]), log_sum(p[1], p[0]));
    double big = std::fmax(p[0], p[1]);
    double want = big + std::log1p(std::exp(std::fmin(p[0], p[1]) - big));
    EXPECT_NEAR(log_sum(p[0], p[1]), want, 1e-12 * (1 + std::fabs(big)));
  }
}

TEST(LogGamma, AgreesWithKnownValues) {
  const struct {
    double x, want, tol;
  } cases[] = {{1, 0, 1e-10}, {2, 0, 1e-10}, {0.5, std::log(std::sqrt(M_PI)), 1e-10}, {10, std::log(362880.0), 1e-10},
               {1e-3, std::lgamma(1e-3), 1e-10}, {3.7, std::lgamma(3.7), 1e-10}, {150, std::lgamma(150.0), 1e-9}};
  for (const auto& c : cases) EXPECT_NEAR(log_gamma(c.x), c.want, c.tol) << c.x;
}

TEST(Sigmoid, CentreAndInverse) {
  for (double a : {-3.0, 0.5, 1.0, 7.0}) {
    EXPECT_EQ(sigmoid(0, a), 0.5);
    for (double x : {-2.0, -0.25, 0.1, 1.5}) EXPECT_NEAR(invsigmoid(sigmoid(x, a), a), x, 1e-12) << a << " " << x;
  }
  EXPECT_NEAR(sigmoid(1, 2), 1 / (1 + std::exp(-2.0)), 1e-16);
}

}  // namespace
