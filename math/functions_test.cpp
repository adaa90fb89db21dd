/*
 * Tests the function-object calculus with Logged, a block whose routine logged records every
 * abscissa and, given a shared string, appends its one-letter name, so a test can check both the
 * points a routine visits and the order of its calls. Steps and abscissae are compared bit for
 * bit, guard warnings are captured from stderr, and each routine variable gets a counting routine
 * swapped in and then put back.
 */
#include "math/functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A function object that logs every abscissa it is called with (and which
// logger was called, for ordering checks) and returns a chosen function.
struct Logged {
  double (*fn)(double);
  char name;
  // Shared call log, or null to skip it; logged appends name to it on every call.
  std::string* order;
  std::vector<double> xs;
};

double logged(double x, void* arg) {
  auto* l = static_cast<Logged*>(arg);
  l->xs.push_back(x);
  if (l->order) *l->order += l->name;
  return l->fn(x);
}

double square(double x) { return x * x; }
double fifth(double x) { return x * x * x * x * x; }
double zero(double) { return 0; }
double sine(double x, void*) { return std::sin(x); }

TEST(Differentiate, StepRuleAndOrder) {
  // Each case pairs x with its step: 3e3 gives 3e3 * 1e-6 = 3e-3, ±1e6 gives 1, and any |x| below
  // 1 falls to the 1e-6 floor.
  const struct {
    double x, step;
  } cases[] = {{0, 1e-6}, {0.5, 1e-6}, {-0.75, 1e-6}, {1e6, 1}, {-1e6, 1}, {3e3, 3e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Logged l{[](double x) { return 3 * x; }, 0, nullptr, {}};
    double d = qel_differentiate(logged, &l, c.x);
    ASSERT_EQ(l.xs.size(), 2u);
    // The first call is at x + h, and the second must be exactly x - h, which the rounded step
    // makes representable.
    double h = l.xs[0] - c.x;
    EXPECT_NEAR(h, c.step, 1e-9 * c.step);
    EXPECT_EQ(c.x - l.xs[1], h) << "x - h second";
    EXPECT_NEAR(d, 3.0, 1e-9);
    // Because x + h and x - h are exact, the identity's difference quotient is 2h / 2h, exactly 1.
    EXPECT_EQ(qel_differentiate(qelf_identity, nullptr, c.x), 1.0);
  }
  EXPECT_NEAR(qel_differentiate(sine, nullptr, 0), 1.0, 1e-10);
}

TEST(Differentiate, SecondDerivative) {
  for (double x : {0.0, 1.0, -3.0, 20.0}) {
    std::string order;
    Logged l{square, 'f', &order, {}};
    qelf_diff2_arg_t arg = {logged, &l};
    EXPECT_NEAR(qelf_diff2(x, &arg), 2.0, 1e-6) << x;
    ASSERT_EQ(l.xs.size(), 3u);
    double h = l.xs[0] - x;
    // At x = 20 the step is 0.02; at 0 and 1 the 1e-3 floor applies. The calls run x + h, x - h,
    // then x.
    EXPECT_NEAR(h, std::fmax(std::fabs(x) * 1e-3, 1e-3), 1e-12);
    EXPECT_EQ(l.xs[1], x - h);
    EXPECT_EQ(l.xs[2], x);
  }
}

TEST(Integrate, TrapezoidAbscissaeAndValue) {
  Logged l{square, 0, nullptr, {}};
  qelf_integrate_trapezoid_arg_t arg = {0.0, 4, logged, &l};
  // With h = 0.25 the sum is 0/2 + 0.0625 + 0.25 + 0.5625 = 0.875, so 0.25 * (0.5 + 0.875) =
  // 0.34375, exact in binary.
  EXPECT_EQ(qelf_integrate_trapezoid(1.0, &arg), 0.34375);
  // f(a) first, then a + h, a + h + h, ... by repeated addition, f(x) last.
  arg.a = 0.1;
  arg.n = 10;
  l.xs.clear();
  qelf_integrate_trapezoid(1.3, &arg);
  ASSERT_EQ(l.xs.size(), 11u);
  // t is built by the same repeated addition as the routine, so the comparisons below can be
  // exact.
  double h = (1.3 - 0.1) / 10, t = 0.1 + h;
  EXPECT_EQ(l.xs.front(), 0.1);
  for (int i = 1; i < 10; i++, t += h) EXPECT_EQ(l.xs[i], t) << i;
  EXPECT_EQ(l.xs.back(), 1.3);
}

TEST(Integrate, RombergLevelsAndExtrapolation) {
  // Level 0 with n = 2, then the odd midpoints of each finer level.
  Logged l{fifth, 0, nullptr, {}};
  qelf_integrate_romberg_arg_t arg = {0.0, 2, 3, logged, &l};
  double value = qelf_integrate_romberg(2.0, &arg);
  // On [0, 2] level 0 visits 0, 1 and 2; level 1 (h = 0.5) adds 0.5 and 1.5; level 2 (h = 0.25)
  // adds the four odd quarter points.
  const std::vector<double> xs = {0, 1, 2, 0.5, 1.5, 0.25, 0.75, 1.25, 1.75};
  EXPECT_EQ(l.xs, xs);
  // Three levels integrate polynomials up to degree 5 exactly.
  EXPECT_NEAR(value, 64.0 / 6, 1e-12);
  arg.n = 1;
  arg.k = 16;
  EXPECT_NEAR(qelf_integrate_romberg(2.0, &arg), 64.0 / 6, 1e-12);
}

TEST(Integrate, RombergGuardsItsCounts) {
  Logged l{square, 0, nullptr, {}};
  const struct {
    int n, k;
    int n_used, k_used;
    const char* warning;
  } cases[] = {
      {4, 17, 4, 16, "## QEL Warning : io:80 ##  qelf_integrate_romberg: 17 levels, using 16\n"},
      {4, 0, 4, 1, "## QEL Warning : io:80 ##  qelf_integrate_romberg: 0 levels, using 1\n"},
      {0, 3, 1, 3, "## QEL Warning : io:80 ##  qelf_integrate_romberg: 0 intervals, using 1\n"},
  };
  for (const auto& c : cases) {
    // Each bad count must warn once and give, bit for bit, the result of the count it is brought
    // to.
    qelf_integrate_romberg_arg_t bad = {0.0, c.n, c.k, logged, &l}, good = {0.0, c.n_used, c.k_used, logged, &l};
    testing::internal::CaptureStderr();
    double got = qelf_integrate_romberg(1.0, &bad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(got, qelf_integrate_romberg(1.0, &good));
  }
  qelf_integrate_trapezoid_arg_t trapezoid = {0.0, -2, logged, &l};
  testing::internal::CaptureStderr();
  // n = -2 becomes 1: h = 1 and (f(0) / 2 + f(1) / 2) * 1 = 0.5.
  EXPECT_EQ(qelf_integrate_trapezoid(1.0, &trapezoid), 0.5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  qelf_integrate_trapezoid: -2 intervals, using 1\n");
}

TEST(Integrate, AutomaticIntervalsAndBounds) {
  qelf_gaussian_arg_t unit = {1.0};
  EXPECT_NEAR(qel_integrate(qelf_gaussian, &unit, -8, 8), 1.0, 1e-9);
  EXPECT_NEAR(qel_integrate(qelf_identity, nullptr, 0, 1), 0.5, 1e-15);
  EXPECT_EQ(qel_integrate(qelf_identity, nullptr, 3, 3), 0.0);
  // Bounds the other way round give the negated integral, just as accurate.
  EXPECT_NEAR(qel_integrate(qelf_gaussian, &unit, 8, -8), -1.0, 1e-9);
  EXPECT_NEAR(qel_integrate(qelf_identity, nullptr, 1, 0), -0.5, 1e-13);
  // n = trunc(2 (x - a) + 1) intervals at level 0: the first level has
  // n + 1 abscissae, the ten levels n * 2^9 + 1 in all.
  for (double width : {0.0, 0.4, 0.5, 1.0, 3.7}) {
    Logged l{zero, 0, nullptr, {}};
    qel_integrate(logged, &l, 1.0, 1.0 + width);
    // Truncation as in the routine: width 0.4 gives 1.8, so n = 1 and 513 calls; width 3.7 gives
    // 8.4, so n = 8 and 4097 calls.
    int n = int(2 * width + 1);
    EXPECT_EQ(l.xs.size(), size_t(n * 512 + 1)) << width;
  }
}

TEST(Integrate, ExpectationOfADensity) {
  qelf_gaussian_arg_t unit = {1.0};
  qelf_expectation_arg_t arg = {-8.0, qelf_gaussian, &unit};
  EXPECT_NEAR(qelf_expectation(8.0, &arg), 0.0, 1e-9);
  qelf_expectation_arg_t half = {0.0, qelf_gaussian, &unit};
  EXPECT_NEAR(qelf_expectation(8.0, &half), 1 / std::sqrt(2 * M_PI), 1e-9);
}

TEST(RoutineVariables, StartAsTheBuiltInRoutines) {
  const struct {
    qel_real_function variable, routine;
  } pairs[] = {
      {qelf_differentiate, __qelf_differentiate},
      {qelf_diff2, __qelf_diff2},
      {qelf_integrate_trapezoid, __qelf_integrate_trapezoid},
      {qelf_integrate_romberg, __qelf_integrate_romberg},
      {qelf_integrate, __qelf_integrate},
      {qelf_expectation, __qelf_expectation},
      {qelf_compose, __qelf_compose},
      {qelf_sum, __qelf_sum},
      {qelf_mul, __qelf_mul},
      {qelf_identity, __qelf_identity},
      {qelf_gaussian, __qelf_gaussian},
      {qelf_laplacian, __qelf_laplacian},
      {qelf_generalized_gaussian, __qelf_generalized_gaussian},
  };
  for (const auto& p : pairs) EXPECT_EQ(p.variable, p.routine);
}

// A replacement routine that counts its calls and forwards to the original.
int calls = 0;
// Routine that counting forwards to, set to the variable's current value before counting replaces
// it.
qel_real_function forward_to = nullptr;
double counting(double x, void* arg) {
  calls++;
  return forward_to(x, arg);
}

TEST(RoutineVariables, TheLibraryCallsThroughThem) {
  qelf_gaussian_arg_t unit = {1.0};
  qelf_expectation_arg_t expectation = {-1.0, qelf_gaussian, &unit};
  const struct {
    qel_real_function* variable;
    std::function<void()> use;
  } cases[] = {
      {&qelf_integrate_romberg, [&] { qel_integrate(qelf_identity, nullptr, 0, 1); }},
      {&qelf_integrate, [&] { qelf_expectation(1.0, &expectation); }},
      {&qelf_mul, [&] { qelf_expectation(1.0, &expectation); }},
      {&qelf_identity, [&] { qelf_expectation(1.0, &expectation); }},
      {&qelf_differentiate, [&] { qel_differentiate(sine, nullptr, 0.5); }},
  };
  for (const auto& c : cases) {
    forward_to = *c.variable;
    *c.variable = counting;
    // A positive count shows the entry point reached the routine through the variable, not by
    // calling the __qelf_ routine directly.
    calls = 0;
    c.use();
    *c.variable = forward_to;
    EXPECT_GT(calls, 0);
  }
}

TEST(Combinators, ValuesAndEvaluationOrder) {
  std::string order;
  Logged f{square, 'f', &order, {}}, g{[](double x) { return x + 1; }, 'g', &order, {}};
  qelf_pair_arg_t pair = {logged, &f, logged, &g};
  // g(2) = 3 and f(3) = 9; sum gives 4 + 3 and mul 4 * 3. The log gffgfg shows compose calls g
  // first, while sum and mul call f first.
  EXPECT_EQ(qelf_compose(2.0, &pair), 9.0);
  EXPECT_EQ(qelf_sum(2.0, &pair), 7.0);
  EXPECT_EQ(qelf_mul(2.0, &pair), 12.0);
  EXPECT_EQ(order, "gffgfg");

  qelf_gaussian_arg_t unit = {1.0};
  qelf_compose_arg_t gauss_of_x = {qelf_gaussian, &unit, qelf_identity, nullptr};
  for (double x : {-2.0, 0.0, 0.3}) EXPECT_EQ(qelf_compose(x, &gauss_of_x), qelf_gaussian(x, &unit));
}

TEST(Densities, GeneralizedGaussianCoversGaussianAndLaplacian) {
  for (double x : {-3.0, -0.5, 0.0, 0.25, 2.0}) {
    for (double sigma : {0.5, 1.0, 3.0}) {
      qelf_gaussian_arg_t g = {sigma};
      // alpha = sigma * sqrt(2) with beta = 2 gives the Gaussian, and alpha = b with beta = 1
      // gives the Laplacian.
      qelf_generalized_gaussian_arg_t gg = {sigma * std::sqrt(2.0), 2.0};
      double want = qelf_gaussian(x, &g);
      EXPECT_NEAR(qelf_generalized_gaussian(x, &gg), want, 1e-14 * want);
      EXPECT_NEAR(want, std::exp(-x * x / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * M_PI)), 1e-15);
    }
    for (double b : {0.5, 2.0}) {
      qelf_laplacian_arg_t l = {b};
      qelf_generalized_gaussian_arg_t gg = {b, 1.0};
      double want = qelf_laplacian(x, &l);
      EXPECT_NEAR(qelf_generalized_gaussian(x, &gg), want, 1e-14 * want);
      EXPECT_NEAR(want, std::exp(-std::fabs(x) / b) / (2 * b), 1e-15);
    }
  }
  qelf_generalized_gaussian_arg_t shape = {1.3, 0.7};
  // A shape below 1 has heavy tails, so the integral runs out to ±60 with a loose tolerance.
  EXPECT_NEAR(qel_integrate(qelf_generalized_gaussian, &shape, -60, 60), 1.0, 1e-4);
}

}  // namespace
