// Function objects: differentiators, integrators, combinators and densities,
// and the routine variables through which the library calls them.
#include "math/functions.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "containers/memory_impl.h"
#include "io/diagnostics.h"

namespace {

template <class Block>
Block& block(void* arg) {
  return *static_cast<Block*>(arg);
}

// The central-difference step for a relative step `rel`: about |x| * rel and
// at least rel, rounded so that x + h and x - h are exactly representable.
double difference_step(double x, double rel) {
  double d = x > 0 ? x * rel : x * -rel;
  if (rel > d) d = rel;
  return (x + d) - x;
}

// Romberg tables never need more than 16 levels, and 4^(k - 1) must fit an int.
constexpr int kMaxRombergLevels = 16;

}  // namespace

extern "C" {

qel_real_function qelf_differentiate = __qelf_differentiate;
qel_real_function qelf_diff2 = __qelf_diff2;
qel_real_function qelf_integrate_trapezoid = __qelf_integrate_trapezoid;
qel_real_function qelf_integrate_romberg = __qelf_integrate_romberg;
qel_real_function qelf_integrate = __qelf_integrate;
qel_real_function qelf_expectation = __qelf_expectation;
qel_real_function qelf_compose = __qelf_compose;
qel_real_function qelf_sum = __qelf_sum;
qel_real_function qelf_mul = __qelf_mul;
qel_real_function qelf_identity = __qelf_identity;
qel_real_function qelf_gaussian = __qelf_gaussian;
qel_real_function qelf_laplacian = __qelf_laplacian;
qel_real_function qelf_generalized_gaussian = __qelf_generalized_gaussian;

}  // extern "C"

// ---- Derivatives ----

double __qelf_differentiate(double x, void* arg) {
  auto& b = block<qelf_differentiate_arg_t>(arg);
  double h = difference_step(x, 1e-6);
  double up = b.f(x + h, b.f_arg);
  double down = b.f(x - h, b.f_arg);
  return (up - down) / (h + h);
}

double __qelf_diff2(double x, void* arg) {
  auto& b = block<qelf_diff2_arg_t>(arg);
  double h = difference_step(x, 0.001);
  double up = b.f(x + h, b.f_arg);
  double down = b.f(x - h, b.f_arg);
  double mid = b.f(x, b.f_arg);
  return (-2 * mid + up + down) / (h * h);
}

// ---- Integrals ----

double __qelf_integrate_trapezoid(double x, void* arg) {
  auto& b = block<qelf_integrate_trapezoid_arg_t>(arg);
  int n = b.n;
  if (n < 1) {
    qel_warning("qelf_integrate_trapezoid: %d intervals, using 1", n);
    n = 1;
  }
  double h = (x - b.a) / n;
  double s = b.f(b.a, b.f_arg) / 2;
  double t = b.a + h;
  for (int i = 1; i < n; i++) {
    s += b.f(t, b.f_arg);
    t += h;
  }
  return h * (b.f(x, b.f_arg) / 2 + s);
}

double __qelf_integrate_romberg(double x, void* arg) {
  auto& b = block<qelf_integrate_romberg_arg_t>(arg);
  int64_t n = b.n;  // doubles at every level: 64 bits keep n * 2^15 exact
  int k = b.k;
  if (n < 1) {
    qel_warning("qelf_integrate_romberg: %d intervals, using 1", b.n);
    n = 1;
  }
  if (k < 1 || k > kMaxRombergLevels) {
    int kept = k < 1 ? 1 : kMaxRombergLevels;
    qel_warning("qelf_integrate_romberg: %d levels, using %d", k, kept);
    k = kept;
  }
  // The caller's function may fail through qel_error (a throwing handler).
  qel::owner<vec> table(vec_new(k));
  vec R = table.get();

  // Level 0: the trapezoid rule with n intervals.
  double h = (x - b.a) / double(n);
  R[0] = b.f(b.a, b.f_arg) / 2;
  double t = b.a + h;
  for (int64_t j = 1; j < n; j++) {
    R[0] += b.f(t, b.f_arg);
    t += h;
  }
  R[0] += b.f(x, b.f_arg) / 2;
  R[0] *= h;

  // Each further level halves the step and adds the new midpoints.
  for (int i = 1; i < k; i++) {
    h = h / 2;
    n = 2 * n;
    double s = 0;
    t = b.a + h;
    for (int64_t j = 1; j < n; j += 2) {
      s += b.f(t, b.f_arg);
      t += 2 * h;
    }
    R[i] = h * s + R[i - 1] / 2;
  }

  // Richardson extrapolation in place, 4^(k - i) at pass i.
  for (int i = k - 1; i >= 1; i--) {
    int w = 1 << (2 * (k - i));
    for (int j = 0; j < i; j++) R[j] = (w * R[j + 1] - R[j]) / (w - 1);
  }
  return R[0];
}

double __qelf_integrate(double x, void* arg) {
  auto& b = block<qelf_integrate_arg_t>(arg);
  // About two intervals per unit length, whichever way the bounds run; NaN
  // bounds give 1 and absurdly wide ranges stop at INT_MAX.
  double intervals = 2 * std::fabs(x - b.a) + 1;
  int n = intervals < double(INT_MAX) ? int(intervals) : (std::isnan(intervals) ? 1 : INT_MAX);
  qelf_integrate_romberg_arg_t romberg = {b.a, n, 10, b.f, b.f_arg};
  return qelf_integrate_romberg(x, &romberg);
}

double __qelf_expectation(double x, void* arg) {
  auto& b = block<qelf_expectation_arg_t>(arg);
  qelf_mul_arg_t product = {qelf_identity, nullptr, b.p, b.p_arg};
  qelf_integrate_arg_t integral = {b.a, qelf_mul, &product};
  return qelf_integrate(x, &integral);
}

// ---- Combinators ----

double __qelf_compose(double x, void* arg) {
  auto& b = block<qelf_compose_arg_t>(arg);
  double inner = b.g(x, b.g_arg);
  return b.f(inner, b.f_arg);
}

double __qelf_sum(double x, void* arg) {
  auto& b = block<qelf_sum_arg_t>(arg);
  double fx = b.f(x, b.f_arg);
  return fx + b.g(x, b.g_arg);
}

double __qelf_mul(double x, void* arg) {
  auto& b = block<qelf_mul_arg_t>(arg);
  double fx = b.f(x, b.f_arg);
  return fx * b.g(x, b.g_arg);
}

double __qelf_identity(double x, void*) { return x; }

// ---- Densities ----

double __qelf_gaussian(double x, void* arg) {
  double sigma = block<qelf_gaussian_arg_t>(arg).sigma;
  return std::exp(-x * x / (2 * sigma * sigma)) * 1 / (sigma * 2.5066282746310002);
}

double __qelf_laplacian(double x, void* arg) {
  double b = block<qelf_laplacian_arg_t>(arg).b;
  return std::exp(-std::fabs(x) / b) * 1 / (2 * b);
}

double __qelf_generalized_gaussian(double x, void* arg) {
  auto& p = block<qelf_generalized_gaussian_arg_t>(arg);
  return std::exp(-std::lgamma(1 / p.beta) - std::pow(std::fabs(x) / p.alpha, p.beta)) * p.beta / (2 * p.alpha);
}

// ---- Calculus on a function object ----

double qel_integrate(qel_real_function f, void* f_arg, double a, double b) {
  qelf_integrate_arg_t integral = {a, f, f_arg};
  return qelf_integrate(b, &integral);
}

double qel_differentiate(qel_real_function f, void* f_arg, double x) {
  qelf_differentiate_arg_t derivative = {f, f_arg};
  return qelf_differentiate(x, &derivative);
}
