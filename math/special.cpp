// Special functions: inverse error function, binomial coefficients, log-sum,
// log-gamma, sigmoid.
#include "math/special.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "io/diagnostics.h"

namespace {

// (n choose k) for 0 <= k <= n / 2, built up as c(n - k + j, j) =
// (n - k + j) * c(n - k + j - 1, j - 1) / j, each division exact.  The
// product is formed in 64 bits; -1 once the coefficient passes INT_MAX.
int64_t nchoosek_tmp(int n, int k) {
  int64_t c = 1;
  for (int j = 1; j <= k; j++) {
    c = int64_t(n - k + j) * c / j;
    if (c > INT_MAX) return -1;
  }
  return c;
}

// One Newton step on erf(x) = y.
double erf_newton(double x, double y) {
  return x - (std::erf(x) - y) / (1.1283791670955126 * std::exp(-x * x));
}

}  // namespace

double erfinv(double y) {
  if (y < -1 || y > 1) return NAN;
  if (y == 0) return 0;
  double s = y > 0 ? 1 : -1;
  double t = std::fabs(y);
  double x;
  if (t <= 0.7) {
    double z = t * t;
    x = s * t * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
        ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1);
  } else {
    double w = std::sqrt(-std::log((1 - t) / 2));
    x = s * (((1.641345311 * w + 3.429567803) * w - 1.62490649) * w - 1.970840454) /
        ((1.6370678 * w + 3.5438892) * w + 1);
  }
  x = erf_newton(x, y);
  return erf_newton(x, y);
}

int nchoosek(int n, int k) {
  if (n < k || k < 0) return 0;
  int64_t c = nchoosek_tmp(n, k > n / 2 ? n - k : k);
  if (c < 0) {
    qel_warning("nchoosek(%d, %d) does not fit an int", n, k);
    return INT_MAX;
  }
  return int(c);
}

double lognchoosek(int n, int k) {
  if (n < k || k < 0) return 0;
  if (k > n / 2) k = n - k;
  double r = 0;
  for (int i = 1; i <= k; i++) r -= std::log(double(i));
  for (int64_t j = int64_t(n) - k + 1; j <= n; j++) r += std::log(double(j));
  return r;
}

double log_sum(double a, double b) {
  if (b > a) return b + std::log(std::exp(a - b) + 1);
  return a + std::log(std::exp(b - a) + 1);
}

double log_gamma(double x) {
  double y = x + 6;
  double z = 1 / (y * y);
  double r = (y - 0.5) * std::log(y) - y + 0.918938533204673 +
             (((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z +
              0.083333333333333) / y;
  for (int i = 1; i <= 6; i++) r -= std::log(y - i);
  return r;
}

double sigmoid(double x, double a) { return 1 / (std::exp(-a * x) + 1); }

double invsigmoid(double y, double a) { return -std::log(1 / y - 1) / a; }

namespace {

// The continued fraction of I_x(a, b) (the part after the prefactor), by the
// modified Lentz method.  Converges fast for x < (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
  const double tiny = 1e-300, eps = 1e-16;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1 / d;
  double f = d;
  for (int m = 1; m <= 100000; m++) {
    // Even step, then odd step of the fraction.
    double num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
    d = 1 + num * d;
    c = 1 + num / c;
    if (std::fabs(d) < tiny) d = tiny;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    f *= d * c;
    num = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
    d = 1 + num * d;
    c = 1 + num / c;
    if (std::fabs(d) < tiny) d = tiny;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    f *= delta;
    if (std::fabs(delta - 1) < eps) break;
  }
  return f;
}

// P(|T| > t) for t >= 0: I_{df/(df+t^2)}(df/2, 1/2), taken through the
// complementary argument t^2/(df+t^2) while t^2 < df so that small t keep
// their precision.
double student_t_two_sided(double t, double df) {
  const double t2 = t * t;
  if (t2 < df) return 1 - incomplete_beta(0.5, df / 2, t2 / (df + t2));
  return incomplete_beta(df / 2, 0.5, df / (df + t2));
}

// The density of Student's t at t.
double student_t_density(double t, double df) {
  return std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2) - 0.5 * std::log(df * std::numbers::pi) -
                  (df + 1) / 2 * std::log1p(t * t / df));
}

}  // namespace

double incomplete_beta(double a, double b, double x) {
  if (!(a > 0) || !(b > 0) || !(x >= 0) || !(x <= 1)) return NAN;
  if (x == 0 || x == 1) return x;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * beta_fraction(a, b, x) / a;
  return 1 - front * beta_fraction(b, a, 1 - x) / b;
}

double student_t_cdf(double t, double df) {
  if (!(df > 0) || std::isnan(t)) return NAN;
  if (std::isinf(t)) return t > 0 ? 1 : 0;
  const double tail = student_t_two_sided(std::fabs(t), df) / 2;
  return t > 0 ? 1 - tail : tail;
}

double student_t_quantile(double p, double df) {
  if (!(df > 0) || !(p >= 0) || !(p <= 1)) return NAN;
  if (p == 0) return -INFINITY;
  if (p == 1) return INFINITY;
  if (p == 0.5) return 0;
  if (p < 0.5) return -student_t_quantile(1 - p, df);
  // Upper tail q = 1 - p (exact for p >= 1/2): find t >= 0 with
  // P(T > t) = q.  Bracket the root, then Newton steps kept inside the
  // bracket, bisecting whenever a step would leave it.
  const double q = 1 - p;
  auto excess = [&](double t) { return student_t_two_sided(t, df) / 2 - q; };  // decreasing
  double lo = 0, hi = 1;
  while (excess(hi) > 0) {
    lo = hi;
    hi *= 2;
    if (std::isinf(hi)) return INFINITY;
  }
  double t = (lo + hi) / 2;
  for (int i = 0; i < 400; i++) {
    const double e = excess(t);
    if (e == 0) return t;
    if (e > 0) lo = t;
    else hi = t;
    double next = t + e / student_t_density(t, df);
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    if (std::fabs(next - t) <= 4e-16 * t || hi - lo <= 4e-16 * hi) return next;
    t = next;
  }
  return t;
}
