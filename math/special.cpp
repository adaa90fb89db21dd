// Special functions: inverse error function, binomial coefficients, log-sum,
// log-gamma, sigmoid.
#include "math/special.h"

#include <climits>
#include <cmath>
#include <cstdint>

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
