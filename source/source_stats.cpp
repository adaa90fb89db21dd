// Statistics of discrete sources: entropies, moments, Markov sources,
// histograms and tolerance tests.
#include "source/source_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "containers/mat_impl.h"
#include "containers/mat_ops.h"
#include "containers/memory_impl.h"
#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"
#include "source/source_stats_impl.h"

// ---- Entropies ----

double entropy(const double* pdf) {
  int n = qel::length(pdf);
  double s = 0.0;
  for (int i = 0; i < n; i++) {
    double p = pdf[i];
    if (p > 0) s = s - p * std::log(p);
  }
  return s / std::log(2.0);
}

double entropy_bin(double p) {
  constexpr double kInvLn2 = 1.4426950408889634;
  if (p <= 0 || p >= 1) return 0.0;
  double a = std::log(p) * (-kInvLn2) * p;
  return std::log(1 - p) * kInvLn2 * (p - 1) + a;
}

// ---- Moments ----

double source_expectation(const double* pdf, const double* values) {
  return vec_inner_product(pdf, values);
}

double source_variance(const double* pdf, const double* values) {
  double mu = source_expectation(values, pdf);
  int n = qel::length(values);
  double s = 0.0;
  for (int i = 0; i < n; i++) s = s + pdf[i] * (values[i] - mu) * (values[i] - mu);
  return s;
}

// ---- Markov sources ----

namespace {
// P^(2^7): far enough for the columns of an ergodic chain to agree.
constexpr int kSquarings = 7;
}  // namespace

vec markov_marg_pdf(const mat P) {
  if (qel::height(P) != qel::width(P))
    qel_error("%s", "Numbers of columns and rows don't match, return void vector");
  qel::owner<mat> power(mat_clone(P));
  for (int k = 0; k < kSquarings; k++) power.reset(mat_new_mul(power.get(), power.get()));
  vec pi = mat_rows_sum(power.get());
  vec_normalize(pi, 1.0);
  return pi;
}

double entropy_markov(const mat P) {
  int S = qel::width(P);
  // A non-square P ends the process inside markov_marg_pdf, so pi always has
  // the S elements read below.
  vec pi = markov_marg_pdf(P);
  double sum = 0.0;
  for (int i = 0; i < S; i++)
    for (int j = 0; j < S; j++) {
      double a = P[j][i];
      if (a > 0) {
        double weight = pi[i] * a;
        sum = sum - std::log(a) * weight;
      }
    }
  vec_delete(pi);
  return sum / std::log(2.0);
}

// ---- Histograms ----

namespace {

bool in_range(int x, int n) { return unsigned(x) < unsigned(n); }

// Alphabets up to this size are counted in kLanes interleaved tables, which
// then fit together in the first-level cache (32 KB of counts).
constexpr int kLanes = 8;
constexpr int kInterleavedSymbols = 1024;

// count[x] += 1 for every x of data in 0..n-1.  The lanes take the elements
// in turn, so that a run of equal symbols does not make each increment wait
// for the store of the one before; the counts are exact integers, so the
// split changes nothing.
void count_symbols(int n, const int* data, int* count) {
  int len = qel::length(data);
  int i = 0;
  if (n > 0 && n <= kInterleavedSymbols && len >= kLanes * n) {
    qel::vector<int> partial(size_t(kLanes - 1) * size_t(n), 0);
    int* lane[kLanes] = {count};
    for (int q = 1; q < kLanes; q++) lane[q] = partial.data() + size_t(q - 1) * size_t(n);
    for (; i + kLanes <= len; i += kLanes)
      for (int q = 0; q < kLanes; q++)
        if (in_range(data[i + q], n)) lane[q][data[i + q]]++;
    for (int q = 1; q < kLanes; q++)
      for (int x = 0; x < n; x++) count[x] += lane[q][x];
  }
  for (; i < len; i++)
    if (in_range(data[i], n)) count[data[i]]++;
}

}  // namespace

namespace qel {

double running_sum::at(long long count) {
  while (k_ < count) {
    double next = s_ + w_;
    int e = std::ilogb(s_);
    bool inside = s_ >= w_ && std::ilogb(next) == e;
    double step = next - s_;  // exact inside a binade
    s_ = next;
    k_++;
    if (!inside) {
      last_step_ = -1.0;
      continue;
    }
    if (step == last_step_) {
      // Every addition from here adds `step` while s + w < 2^(e+1); keep
      // the jumped-to sum at least one grid point below 2^(e+1).
      double top = std::ldexp(1.0, e + 1), grid = std::ldexp(1.0, e - 52);
      long long jumps = std::min(count - k_, (long long)std::max(0.0, std::floor((top - s_ - grid) / step)));
      while (jumps > 0 && s_ + double(jumps) * step + grid > top) jumps--;
      s_ = s_ + double(jumps) * step;
      k_ += jumps;
    }
    last_step_ = step;
  }
  return s_;
}

}  // namespace qel

ivec histogram(int n, const int* data) {
  ivec count = ivec_new_zeros(n);
  count_symbols(n, data, count);
  return count;
}

vec histogram_normalized(int n, const int* data) {
  // Every element is 0 plus w, once per occurrence, rounded at each
  // addition: a function of the symbol's count alone.  Counting first and
  // then reading one running sum at the counts in increasing order gives
  // the same bits as adding w per element.
  double w = 1.0 / qel::length(data);
  qel::owner<ivec> owned(histogram(n, data));
  const ivec count = owned.get();
  qel::vector<int> order(size_t(std::max(n, 0)));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [count](int a, int b) { return count[a] < count[b]; });
  vec frequency = vec_new_zeros(n);
  qel::running_sum sum(w);
  for (int x : order) frequency[x] = sum.at(count[x]);
  return frequency;
}

imat histogram_cond(int n, const int* data) {
  imat counts = imat_new_zeros(n, n);
  int len = qel::length(data);
  for (int i = 1; i < len; i++) {
    int current = data[i], previous = data[i - 1];
    // A symbol outside the alphabet has no row or column: its transitions
    // are skipped, as histogram skips the symbol.
    if (in_range(current, n) && in_range(previous, n)) counts[current][previous]++;
  }
  return counts;
}

// ---- Tolerance tests ----

int is_valid_pdf(const double* pdf, double tolerance) {
  return tolerance > std::fabs(1 - vec_sum(pdf)) ? 1 : 0;
}

int is_valid_markov_matrix(const mat P, double tolerance) {
  int w = qel::width(P);
  for (int i = 0; i < w; i++)
    if (!(tolerance > std::fabs(1 - mat_col_sum(P, i)))) return 0;
  return 1;
}
