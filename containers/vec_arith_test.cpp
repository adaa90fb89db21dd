/*
 * Tests the vector arithmetic routines against hand-worked values and reference loops. Covered
 * areas are comparison, scalar and element-wise arithmetic, sums and inner products (plain and
 * compensated), int overflow warnings, norms, normalisation, Kullback-Leibler divergence,
 * extremes, k-selection, median, variance and sparse vectors. Each test builds its inputs with
 * make, V or I. It checks contents through items, take or same_bits, and releases every vector it
 * still holds with the matching *_delete. Warnings are checked by capturing stderr around a single
 * call and comparing the exact text, including the kWarn prefix.
 */
#include "containers/vec_arith.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "containers/vec_arith_impl.h"
#include "containers/vec_search.h"
#include "containers/vec_testing.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Exact prefix expected in front of every captured warning line; the tests compare whole stderr
// strings, so a change in spacing breaks them.
const std::string kWarn = "## QEL Warning : io:80 ##  ";

using qel::testing::B;
using qel::testing::I;
using qel::testing::items;
using qel::testing::make;
using qel::testing::same_bits;
using qel::testing::take;
using qel::testing::V;


// ---- Comparison, scalar and element-wise arithmetic ----

TEST(VecGeq, ElementTestThenLengthTest) {
  // The cases fix the rule the test expects: the first differing element decides, and a smaller
  // element in v gives 1. When one vector is a prefix of the other, the longer v gives 1, and two
  // empty vectors give 1.
  struct Case {
    std::vector<double> v, w;
    int expected;
  } cases[] = {
      {{1, 2}, {1, 3}, 1}, {{1, 3}, {1, 2}, 0}, {{1, 2}, {1, 2, 0}, 0},
      {{1, 2, 0}, {1, 2}, 1}, {{}, {}, 1},
  };
  for (const Case& c : cases) {
    vec v = make(c.v);
    vec w = make(c.w);
    EXPECT_EQ(vec_geq(v, w), c.expected);
    vec_delete(v);
    vec_delete(w);
  }
  ivec a = I({1, 2}), b = I({1, 3});
  // As a byte, 200 stays above 3, so x is decided by its second element and gives 0, matching the
  // double case {1,3} vs {1,2}.
  bvec x = make<byte>({1, 200}), y = make<byte>({1, 3});
  EXPECT_EQ(ivec_geq(a, b), 1);
  EXPECT_EQ(bvec_geq(x, y), 0);
  ivec_delete(a);
  ivec_delete(b);
  bvec_delete(x);
  bvec_delete(y);
}

TEST(VecScalar, DivisionMultipliesByTheReciprocal) {
  // The expected values are v[i] * (1/3) rather than v[i] / 3, so the test fails if division is
  // done directly.
  vec v = V({1, 2, 3, 10});
  vec_div_by(v, 3.0);
  double r = 1.0 / 3.0;
  EXPECT_EQ(items(v), (std::vector<double>{1 * r, 2 * r, 3 * r, 10 * r}));
  EXPECT_NE(v[3], 10.0 / 3.0);  // the reciprocal costs the last bit here
  vec_incr(v, 1);
  vec_mul_by(v, 3);
  vec_decr(v, 3);
  // The three steps are applied in this order to element 0, and the expected value repeats that
  // order so the rounding matches bit for bit.
  EXPECT_EQ(v[0], (1 * r + 1) * 3 - 3);
  vec_delete(v);

  ivec w = I({7, -7, INT_MIN, INT_MAX});
  ivec_div_by(w, -1);  // INT_MIN / -1 wraps like every other int result
  EXPECT_EQ(items(w), (std::vector<int>{-7, 7, INT_MIN, -INT_MAX}));
  // Int division truncates toward zero: -7 / 2 gives -3, not -4.
  ivec_div_by(w, 2);
  EXPECT_EQ(items(w), (std::vector<int>{-3, 3, INT_MIN / 2, -INT_MAX / 2}));
  ivec_incr(w, INT_MAX);  // wraps
  EXPECT_EQ(w[0], INT_MAX - 3);
  // 3 + INT_MAX is 2147483650, which wraps by 2^32 to -2147483646, that is INT_MIN + 2; -3 +
  // INT_MAX does not wrap.
  EXPECT_EQ(w[1], INT_MIN + 2);
  ivec_delete(w);
}

TEST(VecScalar, ComplexFormsUseComplexArithmetic) {
  cplx z = qel_cplx_make(1, 2), s = qel_cplx_make(0.5, -3);
  cvec v = make<cplx>({z});
  cvec_incr(v, s);
  EXPECT_TRUE(ceq(v[0], cadd(z, s)));
  cvec_mul_by(v, s);
  EXPECT_TRUE(ceq(v[0], cmul(cadd(z, s), s)));
  cvec_div_by(v, s);
  // Complex division is expected to equal multiplication by cinv(s), mirroring the reciprocal rule
  // for doubles.
  EXPECT_TRUE(ceq(v[0], cmul(cmul(cadd(z, s), s), cinv(s))));
  v[0] = z;
  cvec_incr_real(v, 2);
  cvec_decr_real(v, 0.5);
  // The real-only forms touch only the real part: 1 + 2 - 0.5 = 2.5, while the imaginary part
  // stays 2.
  EXPECT_TRUE(ceq(v[0], qel_cplx_make(2.5, 2)));
  cvec_div_by_real(v, 4);
  // Both parts are scaled by 1/4: the real part 2.5 becomes 0.625 and the imaginary part 2 becomes
  // 0.5.
  EXPECT_TRUE(ceq(v[0], qel_cplx_make(2.5 * 0.25, 0.5)));
  cvec_delete(v);
}

TEST(VecElementwise, InPlaceAndNewForms) {
  // w has an extra element 99 that never appears in a result, so the operations run over v's
  // length.
  vec v = V({1, 2, 3}), w = V({4, 5, 6, 99});
  vec sum = vec_new_add(v, w);
  vec quo = vec_new_div(v, w);
  EXPECT_EQ(take(sum), (std::vector<double>{5, 7, 9}));
  EXPECT_EQ(take(quo), (std::vector<double>{1.0 / 4, 2.0 / 5, 3.0 / 6}));
  vec_mul(v, w);
  vec_sub(v, w);
  // vec_mul gives {4, 10, 18}, then subtracting w gives {0, 5, 12}.
  EXPECT_EQ(items(v), (std::vector<double>{0, 5, 12}));
  vec_delete(v);
  vec_delete(w);

  ivec a = I({7, -7, INT_MIN}), b = I({2, 2, -1});
  // INT_MIN / -1 and INT_MIN * -1 both wrap back to INT_MIN, and INT_MIN - (-1) is INT_MIN + 1.
  EXPECT_EQ(take(ivec_new_div(a, b)), (std::vector<int>{3, -3, INT_MIN}));
  EXPECT_EQ(take(ivec_new_mul(a, b)), (std::vector<int>{14, -14, INT_MIN}));
  EXPECT_EQ(take(ivec_new_sub(a, b)), (std::vector<int>{5, -9, INT_MIN + 1}));
  ivec_add(a, b);
  // INT_MIN + (-1) wraps to INT_MAX.
  EXPECT_EQ(items(a), (std::vector<int>{9, -5, INT_MAX}));
  ivec_delete(a);
  ivec_delete(b);
}

TEST(VecElementwise, ConjugateProductLeavesSquaredModulus) {
  cvec v = make<cplx>({qel_cplx_make(3, 4), qel_cplx_make(-1.5, 0.1), qel_cplx_make(0, -2)});
  cvec w = cvec_clone(v);
  // Multiplying each element by the conjugate of its own copy gives |w|^2 as the real part.
  cvec_conj_mul(v, w);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(v[i].r, w[i].r * w[i].r + w[i].i * w[i].i);
    // same_bits requires the imaginary part to be +0.0 exactly; a -0.0 would fail.
    EXPECT_TRUE(same_bits(v[i].i, 0.0)) << i;
  }
  cvec_abssqr(w);
  EXPECT_EQ(w[0].r, 25);
  EXPECT_EQ(w[0].i, 0);
  cvec_delete(v);
  cvec_delete(w);
}

TEST(VecFunctions, SignsAndDomains) {
  vec v = V({4, -4, 0, kNaN});
  // Negative inputs are expected to pass through unchanged rather than become NaN, and NaN stays
  // NaN.
  vec_sqrt(v);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], -4);
  EXPECT_TRUE(std::isnan(v[3]));
  vec_delete(v);

  vec z = V({0.0, -0.0, -2.5});
  vec a = vec_new_abs(z);
  EXPECT_TRUE(same_bits(a[1], -0.0));  // -0 is not below 0
  EXPECT_EQ(a[2], 2.5);
  // Negation flips the sign bit, so 0.0 becomes -0.0 and -0.0 becomes 0.0.
  vec_neg(z);
  EXPECT_TRUE(same_bits(z[0], -0.0));
  EXPECT_TRUE(same_bits(z[1], 0.0));
  vec_delete(z);
  vec_delete(a);

  ivec i = I({-3, INT_MIN, 5});
  // INT_MIN has no positive int counterpart, so abs and neg both leave it as INT_MIN.
  EXPECT_EQ(take(ivec_new_abs(i)), (std::vector<int>{3, INT_MIN, 5}));
  ivec_neg(i);
  EXPECT_EQ(items(i), (std::vector<int>{3, INT_MIN, -5}));
  ivec_sqr(i);
  // INT_MIN squared is 2^62, whose low 32 bits are all zero, so it wraps to 0.
  EXPECT_EQ(items(i), (std::vector<int>{9, 0, 25}));
  ivec_delete(i);

  cvec c = make<cplx>({qel_cplx_make(3, -4)});
  EXPECT_EQ(take(cvec_new_abs(c)), (std::vector<double>{5}));
  cvec_conj(c);
  // Conjugating 3-4i gives 3+4i, and negating that gives -3-4i.
  cvec_neg(c);
  EXPECT_TRUE(ceq(c[0], qel_cplx_make(-3, -4)));
  cvec_delete(c);

  vec p = V({2, 9});
  EXPECT_EQ(take(vec_new_pow(p, 0.5)), (std::vector<double>{std::pow(2, 0.5), 3}));
  vec_log10(p);
  vec_exp(p);
  // vec_exp is the natural exponential, so applying it after log10 does not restore 2; the
  // expected value composes the same two functions.
  EXPECT_EQ(p[0], std::exp(std::log10(2.0)));
  vec_delete(p);
}

// ---- Inner products and sums: the documented loops are the reference ----

std::vector<double> random_doubles(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1e3, 1e3);
  std::vector<double> r(static_cast<size_t>(n));
  // Uniform values in ±1000 are scaled by 10^k with k from -3 to 3, so magnitudes span about seven
  // decades and rounding depends on summation order. A fixed seed makes the vectors repeatable.
  for (double& x : r) x = d(gen) * std::pow(10.0, int(gen() % 7) - 3);
  return r;
}

TEST(VecInnerProduct, MatchesPlainAndCompensatedLoops) {
  std::vector<double> x = random_doubles(1001, 1), y = random_doubles(1001, 2);
  vec v = make(x), w = make(y);
  double plain = 0;
  for (int i = 0; i < 1001; i++) plain += x[i] * y[i];
  // Compensated reference: s starts at the first product, and c carries the rounding error of the
  // previous addition into the next term.
  double s = x[0] * y[0], c = 0;
  for (int i = 1; i < 1001; i++) {
    double t1 = x[i] * y[i] - c, t = s + t1;
    c = (t - s) - t1;
    s = t;
  }
  // Comparing bits, not approximate values, means the library must add in the same order and use
  // the same compensation formula.
  EXPECT_TRUE(same_bits(vec_inner_product(v, w), plain));
  EXPECT_TRUE(same_bits(vec_inner_product_robust(v, w), s));
  double sum = 0;
  for (double e : x) sum += e;
  EXPECT_TRUE(same_bits(vec_sum(v), sum));
  vec_delete(v);
  vec_delete(w);
}

TEST(VecInnerProduct, CompensationRecoversLostDigits) {
  vec v = V({1.0, 1e-16, 1e-16, 1e-16, 1e-16});
  // 1e-16 is less than half an ulp of 1.0 (about 1.1e-16), so each plain addition rounds back to
  // 1.0.
  EXPECT_EQ(vec_sum(v), 1.0);
  // The compensated sum keeps the four lost parts and recovers 1 + 4e-16.
  EXPECT_EQ(vec_sum_robust(v), 1.0 + 4e-16);
  vec ones = vec_new_ones(5);
  EXPECT_EQ(vec_inner_product_robust(v, ones), 1.0 + 4e-16);
  vec e = vec_new_void();
  EXPECT_EQ(vec_sum_robust(e), 0.0);
  // With no elements, the mean divides zero by zero and is NaN, while the sum alone is 0.
  EXPECT_TRUE(std::isnan(vec_mean_robust(e)));
  vec_delete(v);
  vec_delete(ones);
  vec_delete(e);
}

TEST(VecInnerProduct, MixedAndIntForms) {
  vec v = V({0.5, 1.5});
  ivec i = I({3, -4});
  bvec b = make<byte>({255, 2});
  EXPECT_EQ(vecivec_inner_product(v, i), 0.5 * 3 + 1.5 * -4);
  // The byte 255 enters as the unsigned value 255, not as -1.
  EXPECT_EQ(bvecivec_inner_product(b, i), 255 * 3 - 8);
  ivec big = I({65536, 65536});
  EXPECT_EQ(ivec_inner_product(big, big), 0);  // 2 * 2^32 wraps to 0
  vec_delete(v);
  ivec_delete(i);
  bvec_delete(b);
  ivec_delete(big);
}

TEST(VecSum, BetweenComplexAndSquares) {
  vec v = V({1, 2, 4, 8, 16});
  // end resolves to the last index, so elements 2 through 4 give 4 + 8 + 16 = 28.
  EXPECT_EQ(vec_sum_between(v, 2, end), 28);
  // A start index past the end index is an empty range and sums to 0.
  EXPECT_EQ(vec_sum_between(v, 3, 2), 0);
  EXPECT_EQ(vec_sum_sqr(v), 1 + 4 + 16 + 64 + 256);
  EXPECT_EQ(take(vec_cum_sum(v)), (std::vector<double>{1, 3, 7, 15, 31}));
  vec_delete(v);
  cvec c = make<cplx>({qel_cplx_make(1, 2), qel_cplx_make(3, -5)});
  EXPECT_TRUE(ceq(cvec_sum(c), qel_cplx_make(4, -3)));
  EXPECT_TRUE(ceq(cvec_sum_between(c, 1, end), c[1]));
  cvec cum = cvec_cum_sum(c);
  EXPECT_TRUE(ceq(cum[1], qel_cplx_make(4, -3)));
  cvec_delete(cum);
  cvec_delete(c);
  vec e = vec_new_void();
  vec ce = vec_cum_sum(e);
  // The cumulative sum of an empty vector is a new empty vector, which still has to be deleted.
  EXPECT_EQ(vec_length(ce), 0);
  vec_delete(ce);
  vec_delete(e);
}

// ---- Int sums warn on overflow and wrap ----

TEST(IvecSum, OverflowWarningsAndWrapping) {
  // Each case gives the input, its wrapped sum and the exact warning text. There is one warning
  // line for each crossing past the int range.
  struct Case {
    std::vector<int> v;
    int sum;
    std::string warnings;
  } cases[] = {
      {{INT_MAX, 1}, INT_MIN, kWarn + "overflow in ivec_sum\n"},
      {{INT_MIN, -1}, INT_MAX, kWarn + "underflow in ivec_sum\n"},
      {{INT_MAX, 1, -1}, INT_MAX, kWarn + "overflow in ivec_sum\n" + kWarn + "underflow in ivec_sum\n"},
      {{INT_MAX, INT_MIN, 5}, 4, ""},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    ivec v = make(c.v);
    // Capture starts before each call and GetCapturedStderr ends it, so each comparison sees only
    // that call's output.
    testing::internal::CaptureStderr();
    int s = ivec_sum(v);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
    EXPECT_EQ(s, c.sum);
    testing::internal::CaptureStderr();
    // The between form over the full range must give the same sum and the same warnings as the
    // plain sum.
    s = ivec_sum_between(v, 0, end);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
    EXPECT_EQ(s, c.sum);
    ivec_delete(v);
  }
}

TEST(IvecSum, CumulativeSumHasItsOwnTexts) {
  ivec v = I({INT_MAX, 1, -2, INT_MIN});
  testing::internal::CaptureStderr();
  ivec c = ivec_cum_sum(v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kWarn + "overflow in vec_cum_sum\n" + kWarn + "underflow in vec_cum_sum\n");
  // The prefix sums run INT_MAX, then +1 wraps to INT_MIN, then -2 wraps to INT_MAX - 1. Adding
  // INT_MIN then gives -2, which stays in range and adds no warning.
  EXPECT_EQ(take(c), (std::vector<int>{INT_MAX, INT_MIN, INT_MAX - 1, -2}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ivec_mean(v), -0.5);  // the wrapped sum -2 over 4
  // The mean's warnings are captured only to keep them off the test output.
  testing::internal::GetCapturedStderr();
  ivec_delete(v);
}

// ---- Norms and normalisation ----

TEST(VecNorm, PowerSumAndRoot) {
  vec v = V({3, -4});
  EXPECT_EQ(vec_norm(v, 2), 5);
  EXPECT_EQ(vec_norm(v, 1), 7);
  // The p-norm is expected as (sum of |x|^p)^(1/p), with 1/p computed as in this expression so the
  // result matches bit for bit.
  EXPECT_EQ(vec_norm(v, 3), std::pow(27.0 + 64.0, 1.0 / 3));
  ivec i = I({3, -4});
  EXPECT_EQ(ivec_norm(i, 2), 5);
  vec_delete(v);
  ivec_delete(i);
}

TEST(VecNormalize, SignedSumForPOneAndZeroDivisor) {
  struct Case {
    std::vector<double> v;
    double p;
    // in_place is what vec_normalize leaves, and fresh is what vec_new_normalize returns. They
    // differ only when the divisor is zero.
    std::vector<double> in_place, fresh;
  } cases[] = {
      {{1, -1}, 1.0, {1, -1}, {0.5, 0.5}},
      {{1, 3}, 1.0, {0.25, 0.75}, {0.25, 0.75}},
      {{3, 4}, 2.0, {0.6, 0.8}, {0.6, 0.8}},
      {{-1, 3}, 1.0, {-0.5, 1.5}, {-0.5, 1.5}},
      {{0, 0, 0, 0}, 2.0, {0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
      {{}, 1.0, {}, {}},
  };
  for (const Case& c : cases) {
    vec v = make(c.v);
    EXPECT_EQ(take(vec_new_normalize(v, c.p)), c.fresh);
    vec_normalize(v, c.p);
    EXPECT_EQ(items(v), c.in_place);
    vec_delete(v);
  }
}

// ---- Distances ----

TEST(VecKullbackLeibler, BitsObservationFirstAndZeroElements) {
  // Each case gives p, q and the expected D(p || q) in bits, the sum of p log2(p / q).
  // EXPECT_DOUBLE_EQ allows a few ulps of difference.
  struct Case {
    std::vector<double> p, q;
    double bits;
  } cases[] = {
      {{0.5, 0.5}, {0.5, 0.5}, 0.0},
      {{0.25, 0, 0.75}, {0.25, 0, 0.75}, 0.0},                       // equal, zeros included
      {{0.5, 0.5}, {0.25, 0.75}, 0.5 + 0.5 * std::log2(2.0 / 3)},   // D(p || q)
      {{0.25, 0.75}, {0.5, 0.5}, 0.25 * -1.0 + 0.75 * std::log2(1.5)},  // not symmetric
      {{1, 0}, {0.5, 0.5}, 1.0},                                     // p = 0 contributes nothing
      {{1, -0.5, kNaN}, {0.5, 0.25, 0.25}, 1.0},                     // nor p < 0 or NaN
      {{0.5, 0.5}, {1, 0}, 0.5 * -1.0 + 0.5 * (std::log2(0.5) + 1074)},  // q = 0 counts as 2^-1074
      {{0.5, 0.5}, {1.5, -0.5}, 0.5 * std::log2(0.5 / 1.5) + 0.5 * 1073},  // and so does q < 0
      {{1}, {std::ldexp(1.0, -1074)}, 1074.0},                       // 1 / q overflows
      {{std::ldexp(1.0, -1074)}, {4}, std::ldexp(1.0, -1074) * -1076},  // p / q underflows
  };
  for (const Case& c : cases) {
    vec p = make(c.p), q = make(c.q);
    // The stream message prints the first elements of p and q to identify a failing case.
    EXPECT_DOUBLE_EQ(vec_distance_kullback_leibler(p, q), c.bits) << c.p[0] << " / " << c.q[0];
    vec_delete(p);
    vec_delete(q);
  }
}

TEST(VecKullbackLeibler, GrowsAsTheModelDepartsAndLeavesBothAlone) {
  // Models sliding away from p until one element underflows: the divergence
  // rises at every step, stays finite and never turns NaN.
  vec p = V({0.2, 0.5, 0.3});
  double before = 0;
  for (double t : {0.0, 0.1, 0.3, 0.6, 0.9, 0.99, 1.0}) {
    // At t = 1 the first element of q becomes 0, which is treated as 2^-1074, so the divergence is
    // large but still finite.
    vec q = V({0.2 * (1 - t), 0.5 + 0.2 * t, 0.3});
    // A copy of q is kept so the test can check that the call leaves q untouched.
    std::vector<double> q_in = items(q);
    double d = vec_distance_kullback_leibler(p, q);
    EXPECT_EQ(items(q), q_in);
    EXPECT_TRUE(std::isfinite(d)) << t;
    if (t == 0.0) EXPECT_EQ(d, 0.0);
    else EXPECT_GT(d, before) << t;
    before = d;
    vec_delete(q);
  }
  EXPECT_EQ(items(p), (std::vector<double>{0.2, 0.5, 0.3}));
  vec_delete(p);
}

// ---- Extremes ----

TEST(VecExtremes, StartValuesAndTies) {
  struct Case {
    std::vector<double> v;
    double min, max;
    int min_index, max_index;
  } cases[] = {
      {{3, 1, 1}, 1, 3, 1, 0},
      {{2, 5, 5}, 2, 5, 0, 1},
      {{}, kInf, -kInf, NULL_INDEX, NULL_INDEX},
      {{kInf, kInf}, kInf, kInf, NULL_INDEX, 0},
      {{-kInf}, -kInf, -kInf, 0, NULL_INDEX},
      {{kNaN, 2, kNaN, 1}, 1, 2, 3, 1},
  };
  for (const Case& c : cases) {
    vec v = make(c.v);
    EXPECT_EQ(vec_min(v), c.min);
    EXPECT_EQ(vec_max(v), c.max);
    EXPECT_EQ(vec_min_index(v), c.min_index);
    EXPECT_EQ(vec_max_index(v), c.max_index);
    vec_delete(v);
  }
  ivec e = ivec_new_void(), top = I({INT_MAX, INT_MAX}), low = I({7, INT_MIN, INT_MIN});
  EXPECT_EQ(ivec_min(e), INT_MAX);
  EXPECT_EQ(ivec_max(e), INT_MIN);
  // The int search starts from INT_MAX, so a vector of INT_MAX has no minimum index.
  EXPECT_EQ(ivec_min_index(top), NULL_INDEX);
  EXPECT_EQ(ivec_max_index(top), 0);
  EXPECT_EQ(ivec_min_index(low), 1);
  EXPECT_EQ(ivec_max_index(low), 0);
  EXPECT_EQ(ivec_min(low), INT_MIN);
  ivec_delete(e);
  ivec_delete(top);
  ivec_delete(low);
}

// ---- k smallest and largest ----

TEST(VecKSelect, DocumentedOrderAndTieRule) {
  vec v = V({5, 1, 4, 1});
  // Ties are listed with the later index first: the two 1s come from indices 3 and 1, in that
  // order.
  EXPECT_EQ(take(vec_k_min(v, 3)), (std::vector<double>{1, 1, 4}));
  EXPECT_EQ(take(vec_k_min_index(v, 3)), (std::vector<int>{3, 1, 2}));
  // A k larger than the length returns every element.
  EXPECT_EQ(take(vec_k_max(v, 10)), (std::vector<double>{5, 4, 1, 1}));
  EXPECT_EQ(take(vec_k_max_index(v, 10)), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(take(vec_k_min(v, 0)), (std::vector<double>{}));
  EXPECT_EQ(take(vec_k_min_between(v, 0, 2, 2)), (std::vector<double>{4}));
  EXPECT_EQ(take(vec_k_min_index_between(v, 0, 2, 2)), (std::vector<int>{2}));
  // Over indices 1 to 3 the values are {1, 4, 1}, and the two largest are 4 and 1.
  EXPECT_EQ(take(vec_k_max_between(v, 2, 1, 3)), (std::vector<double>{4, 1}));
  // An empty range (start 3 past end 1) gives an empty result.
  EXPECT_EQ(take(vec_k_min_between(v, 2, 3, 1)), (std::vector<double>{}));
  vec_delete(v);

  ivec i = I({2, 7, 2, 7, 2});
  EXPECT_EQ(take(ivec_k_max(i, 9)), (std::vector<int>{7, 7, 2, 2, 2}));
  EXPECT_EQ(take(ivec_k_max_index(i, 3)), (std::vector<int>{3, 1, 4}));
  EXPECT_EQ(take(ivec_k_min_index(i, 4)), (std::vector<int>{4, 2, 0, 3}));
  // Over indices 1 to 3 the values are {7, 2, 7}. The minimum 2 is at index 2, and of the tied 7s
  // the later index 3 comes next.
  EXPECT_EQ(take(ivec_k_min_index_between(i, 2, 1, 3)), (std::vector<int>{2, 3}));
  EXPECT_EQ(take(ivec_k_min_between(i, 1, 0, 4)), (std::vector<int>{2}));
  ivec e = ivec_new_void();
  EXPECT_EQ(take(ivec_k_min(e, 3)), (std::vector<int>{}));
  ivec_delete(i);
  ivec_delete(e);
}

// The selection must return exactly what the recursive merge returns, ties,
// signed zeros and NaN included.
template <class T, bool Max, bool Index>
void expect_same_as_merge(const T* v, int k, int i0, int i1) {
  using S = qel::k_select<T, Max, Index>;
  // The fast selection and the reference merge must agree in length and in every element.
  auto fast = take(S::select(v, k, i0, i1));
  auto reference = take(S::merge(v, k, i0, i1));
  ASSERT_EQ(fast.size(), reference.size()) << "k=" << k << " range " << i0 << ".." << i1;
  for (size_t t = 0; t < fast.size(); t++) {
    // Indexing a vector yields a reference type, hence the double& test. Only double values are
    // compared by bits, so -0.0 versus 0.0 and NaN placement count as differences.
    if constexpr (std::is_same_v<decltype(fast[t]), double&>)
      ASSERT_TRUE(same_bits(fast[t], reference[t])) << t;
    else
      ASSERT_EQ(fast[t], reference[t]) << t;
  }
}

TEST(VecKSelect, SameAsRecursiveMergeOnRandomVectors) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 300; trial++) {
    int n = int(gen() % 70) + 1;
    vec v = qel::vec_new<double>(n);
    ivec w = qel::vec_new<int>(n);
    for (int i = 0; i < n; i++) {
      // Values from -4 to 4 in up to 70 slots guarantee many ties.
      w[i] = int(gen() % 9) - 4;  // many ties
      // Some zeros become -0.0 so that ordering between signed zeros is exercised.
      v[i] = w[i] == 0 && gen() % 2 ? -0.0 : w[i] * 0.5;
      if (trial % 10 == 0 && gen() % 8 == 0) v[i] = kNaN;
    }
    // Two trials in three run to the last index. The rest draw the end index at random, which can
    // fall before i0 and make the range empty.
    int i0 = int(gen() % unsigned(n)), i1 = trial % 3 ? n - 1 : int(gen() % unsigned(n));
    // k ranges from -1 to n + 1, covering negative k and k beyond the length.
    int k = int(gen() % unsigned(n + 3)) - 1;
    if (trial % 4 == 0) k = int(gen() % 4);  // the one-pass heap
    expect_same_as_merge<double, false, false>(v, k, i0, i1);
    expect_same_as_merge<double, true, false>(v, k, i0, i1);
    expect_same_as_merge<double, false, true>(v, k, i0, i1);
    expect_same_as_merge<double, true, true>(v, k, i0, i1);
    expect_same_as_merge<int, false, false>(w, k, i0, i1);
    expect_same_as_merge<int, true, true>(w, k, i0, i1);
    vec_delete(v);
    ivec_delete(w);
  }
}

// ---- Median, variance, covariance ----

TEST(VecMedian, EvenOddAndIntHalving) {
  vec v = V({4, 1, 3, 2});
  ivec i = I({4, 1, 3, 2});
  EXPECT_EQ(vec_median(v), 2.5);
  // The int median truncates the average of the middle pair: 2.5 becomes 2.
  EXPECT_EQ(ivec_median(i), 2);
  // The input is not sorted in place, which would have moved 4 away from index 0.
  EXPECT_EQ(v[0], 4);  // unchanged
  vec_delete(v);
  ivec_delete(i);
  struct Case {
    std::vector<int> v;
    int median;
  } cases[] = {
      {{-3, 0}, -1}, {{1, 2}, 1}, {{9}, 9}, {{5, 1, 3}, 3}, {{-5, -2, 7, -1}, -1},
      {{INT_MAX, INT_MAX - 2}, INT_MAX - 1},  // no wrap through the int sum
      {{INT_MIN, INT_MIN + 1}, INT_MIN + 1},  // -2^31 + 1/2 truncated toward zero
  };
  for (const Case& c : cases) {
    ivec w = make(c.v);
    EXPECT_EQ(ivec_median(w), c.median);
    ivec_delete(w);
  }
}

TEST(VecMedian, EmptyVectorWarnsAndGivesZero) {
  vec v = vec_new_void();
  ivec i = ivec_new_void();
  // The warning ends with an extra blank line, and both element types must print exactly this
  // text.
  std::string text = kWarn + "Undefined median value for vector of size 0. Return 0.\n\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(vec_median(v), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ivec_median(i), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
  vec_delete(v);
  ivec_delete(i);
}

// The documented median: sort a clone, halve elements (n-1)/2 and n/2.
double reference_median(const double* v) {
  vec c = vec_clone(v);
  vec_sort(c);
  int n = vec_length(c);
  // For odd n both indices name the same middle element; for n = 4 they are 1 and 2.
  double m = (c[(n - 1) / 2] + c[n / 2]) / 2;
  vec_delete(c);
  return m;
}

TEST(VecMedian, SameAsSortedCloneSignedZerosIncluded) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 400; trial++) {
    int n = int(gen() % 12) + 2;
    vec v = qel::vec_new<double>(n);
    for (int i = 0; i < n; i++) {
      int r = int(gen() % 5) - 2;
      // -0.0 and 0.0 compare equal, so the median's bits depend on which zero lands in each middle
      // slot; the test requires the same result as a sorted clone.
      v[i] = r == 0 ? (gen() % 2 ? -0.0 : 0.0) : r;
    }
    ASSERT_TRUE(same_bits(vec_median(v), reference_median(v))) << trial;
    vec_delete(v);
  }
}

TEST(VecStatistics, VarianceCovarianceMean) {
  vec v = V({1, 2, 3, 4});
  // The mean is 2.5 and the squared deviations sum to 5, which divided by n - 1 = 3 gives 5/3.
  EXPECT_DOUBLE_EQ(vec_variance(v), 5.0 / 3);
  EXPECT_DOUBLE_EQ(vec_variance_robust(v), 5.0 / 3);
  // The covariance divides by n instead: 5 / 4 = 1.25.
  EXPECT_EQ(vec_cov(v, v), 1.25);
  EXPECT_EQ(vec_mean(v), 2.5);
  vec_delete(v);
  vec one = V({7}), e = vec_new_void();
  // With one element, n - 1 is zero and the variance is NaN.
  EXPECT_TRUE(std::isnan(vec_variance(one)));
  EXPECT_EQ(vec_variance_robust(e), 0);  // divisor 2^32 - 1, no term
  EXPECT_TRUE(std::isnan(vec_mean(e)));
  ivec ie = ivec_new_void();
  EXPECT_TRUE(std::isnan(ivec_mean(ie)));
  vec_delete(one);
  vec_delete(e);
  ivec_delete(ie);
}

TEST(VecStatistics, RobustVarianceSurvivesALargeOffset) {
  vec v = V({1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4});
  EXPECT_EQ(vec_variance_robust(v), 5.0 / 3);
  // With values near 1e9, the one-pass sum of squares loses the small differences.
  EXPECT_NE(vec_variance(v), 5.0 / 3);  // the one-pass form cancels badly
  vec_delete(v);
}

// ---- Sparse vectors ----

TEST(SparseVec, RoundTripAndInnerProduct) {
  vec v = V({0, 2.5, -0.0, -1, kNaN});
  ivec pos;
  vec val;
  // Only elements unequal to 0 are kept. Both zeros are dropped, and NaN is kept because NaN != 0
  // is true.
  vec_to_spvec(v, &pos, &val);
  EXPECT_EQ(items(pos), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(val[0], 2.5);
  EXPECT_EQ(val[1], -1);
  EXPECT_TRUE(std::isnan(val[2]));
  // Truncating the positions to two entries drops the NaN from the conversion back.
  _ivec_set_length(pos, 2);
  // A length of -1 sizes the result as the last position plus one, giving 4; a larger length pads
  // with zeros.
  EXPECT_EQ(take(spvec_to_vec(pos, val, -1)), (std::vector<double>{0, 2.5, 0, -1}));
  EXPECT_EQ(take(spvec_to_vec(pos, val, 6)), (std::vector<double>{0, 2.5, 0, -1, 0, 0}));
  ivec_delete(pos);
  vec_delete(val);
  vec_delete(v);

  ivec p1 = I({0, 2, 5}), p2 = I({2, 3, 5});
  vec a = V({1, 2, 3}), b = V({10, 20, 30});
  // Only positions present in both vectors contribute: 2 and 5 give 2*10 + 3*30 = 110.
  EXPECT_EQ(spvec_inner_product(p1, a, p2, b), 110);
  ivec ia = I({1, 2, 3}), ib = I({10, 20, 30});
  EXPECT_EQ(spivec_inner_product(p1, ia, p2, ib), 110);
  ivec ipos, ival;
  ivec_to_spivec(ib, &ipos, &ival);
  EXPECT_EQ(take(ipos), (std::vector<int>{0, 1, 2}));
  // Values 10, 20 and 30 land at positions 2, 3 and 5 of a 6-element result.
  EXPECT_EQ(take(spivec_to_ivec(p2, ival, -1)), (std::vector<int>{0, 0, 10, 20, 0, 30}));
  ivec_delete(ival);
  ivec none = ivec_new_void();
  EXPECT_EQ(take(spivec_to_ivec(none, none, -1)), (std::vector<int>{}));
  for (ivec x : {p1, p2, ia, ib, none}) ivec_delete(x);
  vec_delete(a);
  vec_delete(b);
}

}  // namespace
