/*
 * Checks the special functions against closed forms, integer identities and reference values, and
 * pins their edges: NaN outside each domain, nchoosek saturating with a warning on stderr, and
 * infinite t quantiles at p = 0 and 1.
 */
#include "math/special.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

TEST(Erfinv, InvertsErfOnBothFormulas) {
  // 0.7 is the last argument of the central formula; just above it the tail
  // formula takes over.
  for (double y : {1e-300, 1e-8, 0.1, 0.5, 0.7, std::nextafter(0.7, 1.0), 0.71, 0.9, 0.99, 0.999999,
                   1 - 1e-15}) {
    SCOPED_TRACE(y);
    double x = erfinv(y);
    EXPECT_NEAR(std::erf(x), y, 2e-16);
    // Exact odd symmetry: the first guess is built from |y| and its sign.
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
    // An out-of-range k makes lognchoosek return 0, the same value log_want uses for a zero
    // coefficient.
    double log_want = c.want > 0 ? std::log(double(c.want)) : 0.0;
    EXPECT_NEAR(lognchoosek(c.n, c.k), log_want, 1e-12 * (1 + log_want)) << c.n << " " << c.k;
  }
}

TEST(Binomial, ExactWhereverTheResultFitsAnInt) {
  // Pascal's rule, up to the largest rows whose middle still fits an int;
  // the naive int product would have overflowed long before.
  EXPECT_EQ(nchoosek(33, 16), 1166803110);
  EXPECT_EQ(nchoosek(2000, 3), 1331334000);
  // 65536 * 65535 / 2 = 2147450880, just under INT_MAX = 2147483647.
  EXPECT_EQ(nchoosek(65536, 2), 2147450880);
  for (int n = 1; n <= 33; n++)
    for (int k = 1; k < n; k++) ASSERT_EQ(nchoosek(n, k), nchoosek(n - 1, k - 1) + nchoosek(n - 1, k)) << n << " " << k;
  // Not saturation: k = 1 gives c = INT_MAX, which passes the > INT_MAX test; INT_MAX - 1 is first
  // reduced to k = 1 by symmetry.
  EXPECT_EQ(nchoosek(INT_MAX, 1), INT_MAX);
  EXPECT_EQ(nchoosek(INT_MAX, INT_MAX - 1), INT_MAX);
  // k = n is reduced to 0, both loops are empty and the result is exactly 0; the upper loop runs
  // in 64 bits from INT_MAX + 1.
  EXPECT_NEAR(lognchoosek(INT_MAX, INT_MAX), 0.0, 0.0);
}

TEST(Binomial, TooLargeForAnIntIsReported) {
  testing::internal::CaptureStderr();
  // C(34, 17) = 2333606220 exceeds INT_MAX, so the int result saturates while the logarithm stays
  // accurate.
  EXPECT_EQ(nchoosek(34, 17), INT_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  nchoosek(34, 17) does not fit an int\n");
  EXPECT_NEAR(lognchoosek(34, 17), std::log(2333606220.0), 1e-12);
}

TEST(LogSum, NeverOverflowsAndIsSymmetric) {
  // exp(1000) alone would overflow; the larger argument is factored out first.
  EXPECT_DOUBLE_EQ(log_sum(1000, 1000), 1000 + std::log(2.0));
  const double pairs[][2] = {{0, 0}, {1, 2}, {-3, 5}, {-1000, 1000}, {700, 710}, {-745, -746}};
  for (const auto& p : pairs) {
    // Either order takes the branch on the larger argument, so the results are identical.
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
  // The shift of 6 keeps tiny x such as 1e-3 accurate; at 150 the value is in the hundreds, hence
  // the looser absolute tolerance.
  for (const auto& c : cases) EXPECT_NEAR(log_gamma(c.x), c.want, c.tol) << c.x;
}

TEST(Sigmoid, CentreAndInverse) {
  for (double a : {-3.0, 0.5, 1.0, 7.0}) {
    // exp(-a * 0) is 1 for any a, so the centre is exactly 0.5.
    EXPECT_EQ(sigmoid(0, a), 0.5);
    for (double x : {-2.0, -0.25, 0.1, 1.5}) EXPECT_NEAR(invsigmoid(sigmoid(x, a), a), x, 1e-12) << a << " " << x;
  }
  EXPECT_NEAR(sigmoid(1, 2), 1 / (1 + std::exp(-2.0)), 1e-16);
}

// Reference values of I_x(a, b) from SciPy 1.10 (scipy.special.betainc).  The
// prefactor goes through lgamma, whose absolute error grows with a + b.
TEST(IncompleteBeta, KnownValues) {
  const struct {
    double a, b, x, want, tol;
  } cases[] = {{0.5, 0.5, 0.3, 0.3690101195655454, 4e-15},  {2, 3, 0.4, 0.5248, 4e-15},
               {10, 0.5, 0.9, 0.15164090963470997, 4e-15}, {50, 60, 0.45, 0.4642352914306064, 1e-13},
               {1, 1, 0.25, 0.25, 0},                      {0.1, 20, 0.001, 0.7079970084234188, 4e-15},
               {3, 4, 0, 0, 0},                            {3, 4, 1, 1, 0}};
  // a = b = 1 makes I_x(a, b) = x, and x = 0 and 1 are returned directly; these cases allow no
  // error at all.
  for (const auto& c : cases)
    EXPECT_NEAR(incomplete_beta(c.a, c.b, c.x), c.want, c.tol) << c.a << " " << c.b << " " << c.x;
  // Each triple breaks one condition: a = 0, b < 0, x > 1, or a NaN x.
  for (auto [a, b, x] : {std::array{0.0, 1.0, 0.5}, {1.0, -1.0, 0.5}, {1.0, 1.0, 1.5},
                         {1.0, 1.0, std::nan("")}})
    EXPECT_TRUE(std::isnan(incomplete_beta(a, b, x))) << a << " " << b << " " << x;
}

// Quantiles whose distribution function, by scipy.special.stdtr (Cephes),
// gives p back to the last bit (to 1e-14 at df = 999).  scipy.stats.t.ppf
// itself is off by up to 1e-9 here, so it is not the reference.
TEST(StudentT, QuantilesMatchKnownValues) {
  const struct {
    double p, df, want;
  } cases[] = {{0.975, 1, 12.706204736174696},   {0.975, 2, 4.302652729749461},
               {0.975, 3, 3.1824463052837073},   {0.975, 4, 2.776445105197793},
               {0.975, 5, 2.5705818356363141},   {0.975, 9, 2.2621571627982053},
               {0.975, 29, 2.0452296421327021},  {0.975, 999, 1.9623414611333454},
               {0.995, 2.5, 7.1637281389487804}, {0.9999999, 3, 222.57159098625121},
               {0.6, 7, 0.26316686135202283},    {0.975, 0.5, 164.55767348048835}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " df " << c.df);
    EXPECT_NEAR(student_t_quantile(c.p, c.df), c.want, 1e-13 * c.want);
    // Lower quantiles are computed as negated upper ones, so the pair must agree exactly.
    EXPECT_EQ(student_t_quantile(1 - c.p, c.df), -student_t_quantile(c.p, c.df));
    EXPECT_NEAR(student_t_cdf(c.want, c.df), c.p, 2e-14);
  }
  // Closed forms: df = 1 is Cauchy; df = 2 and df = 4 have algebraic quantiles.
  for (double p : {0.55, 0.7, 0.9, 0.975, 0.99, 0.999}) {
    SCOPED_TRACE(p);
    const double one = std::tan(std::numbers::pi * (p - 0.5));
    EXPECT_NEAR(student_t_quantile(p, 1), one, 1e-13 * one);
    const double two = (2 * p - 1) / std::sqrt(2 * p * (1 - p));
    EXPECT_NEAR(student_t_quantile(p, 2), two, 1e-13 * two);
    // alpha = 4p(1 - p) lies in (0, 1); at p = 0.975 it is 0.0975.
    const double alpha = 4 * p * (1 - p);
    const double four =
        2 * std::sqrt(std::cos(std::acos(std::sqrt(alpha)) / 3) / std::sqrt(alpha) - 1);
    EXPECT_NEAR(student_t_quantile(p, 4), four, 1e-12 * four);
  }
}

TEST(StudentT, DistributionFunctionAndEdges) {
  EXPECT_NEAR(student_t_cdf(-3.2, 4), 0.01645040530046948, 1e-16);
  EXPECT_NEAR(student_t_cdf(0.001, 12), 0.5003907262346753, 1e-16);
  EXPECT_NEAR(student_t_cdf(40, 2), 0.9996877926639076, 1e-16);
  // At t = 0 the two-sided tail is 1 - I_0(0.5, 1.5) = 1, and half of it, exactly 0.5, is
  // returned.
  EXPECT_EQ(student_t_cdf(0, 3), 0.5);
  // Infinite t is handled before any beta evaluation.
  EXPECT_EQ(student_t_cdf(INFINITY, 3), 1.0);
  EXPECT_EQ(student_t_cdf(-INFINITY, 3), 0.0);
  EXPECT_EQ(student_t_quantile(0.5, 3), 0.0);
  EXPECT_EQ(student_t_quantile(1, 3), INFINITY);
  EXPECT_EQ(student_t_quantile(0, 3), -INFINITY);
  // df of 0 or below, p outside [0, 1] and NaN p all give NaN.
  for (auto [p, df] : {std::pair{0.9, 0.0}, {0.9, -1.0}, {1.5, 3.0}, {-0.1, 3.0}, {std::nan(""), 3.0}})
    EXPECT_TRUE(std::isnan(student_t_quantile(p, df))) << p << " " << df;
  EXPECT_TRUE(std::isnan(student_t_cdf(1, 0)));
}

}  // namespace
