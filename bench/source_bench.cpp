// Source statistics: histogram and histogram_normalized of 10^7 symbols over
// 256 values (uniform, and a peaked law with long runs of the same symbol),
// beside the plain loops they must equal; entropy_markov of a 256-state
// chain (seven 256 x 256 products); one generalized Gaussian fit on 1024
// bins, with the number of models it evaluated.  numpy.bincount figures for
// the same histograms: bench/numpy_histogram.py.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "qel.h"
#include "source/gengauss_impl.h"

namespace {

constexpr int kSymbols = 256;
constexpr int kLength = 10000000;

// law 0: uniform over 0..255; law 1: a two-sided geometric law around 128
// (most mass on a few symbols, as prediction residuals have).
ivec symbols(int law) {
  ivec data = ivec_new(kLength);
  std::mt19937 gen(2024);
  std::uniform_int_distribution<int> uniform(0, kSymbols - 1);
  std::geometric_distribution<int> magnitude(0.3);
  std::bernoulli_distribution negative(0.5);
  for (int i = 0; i < kLength; i++) {
    if (law == 0) {
      data[i] = uniform(gen);
    } else {
      int d = std::min(magnitude(gen), 127);
      data[i] = 128 + (negative(gen) ? -d : d);
    }
  }
  return data;
}

void per_symbol(benchmark::State& state) {
  state.counters["per_symbol"] = benchmark::Counter(
      double(kLength), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The documented loops.
ivec plain_histogram(int n, const int* data) {
  ivec c = ivec_new_zeros(n);
  for (int i = 0; i < ivec_length(data); i++)
    if (data[i] >= 0 && data[i] < n) c[data[i]] += 1;
  return c;
}
vec plain_histogram_normalized(int n, const int* data) {
  double w = 1.0 / ivec_length(data);
  vec f = vec_new_zeros(n);
  for (int i = 0; i < ivec_length(data); i++)
    if (data[i] >= 0 && data[i] < n) f[data[i]] += w;
  return f;
}

template <class R, R (*F)(int, const int*)>
void BM_histogram(benchmark::State& state) {
  ivec data = symbols(int(state.range(0)));
  for (auto _ : state) {
    R h = F(kSymbols, data);
    benchmark::DoNotOptimize(h[0]);
    Vec_delete(h);
  }
  per_symbol(state);
  ivec_delete(data);
}

BENCHMARK(BM_histogram<ivec, histogram>)->Name("histogram")->ArgName("peaked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_histogram<ivec, plain_histogram>)->Name("plain_loop_histogram")->ArgName("peaked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_histogram<vec, histogram_normalized>)->Name("histogram_normalized")->ArgName("peaked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_histogram<vec, plain_histogram_normalized>)->Name("plain_loop_histogram_normalized")->ArgName("peaked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A random ergodic chain: every transition positive, columns summing to 1.
mat random_chain(int n) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.01, 1.0);
  mat P = mat_new(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) P[i][j] = u(gen);
  for (int j = 0; j < n; j++) {
    double s = mat_col_sum(P, j);
    for (int i = 0; i < n; i++) P[i][j] /= s;
  }
  return P;
}

void BM_entropy_markov(benchmark::State& state) {
  mat P = random_chain(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(entropy_markov(P));
  mat_delete(P);
}
BENCHMARK(BM_entropy_markov)->Name("entropy_markov")->Arg(256)->Unit(benchmark::kMillisecond);

// One fit of a generalized Gaussian histogram on 1024 bins (alpha 1,
// beta 1.2, bins 0.01 wide) from a guess 25 % off on both parameters.
void BM_estim_GG(benchmark::State& state) {
  const int bins = 1024;
  vec x = vec_new(bins);
  for (int i = 0; i < bins; i++) x[i] = (i - bins / 2.0 + 0.5) * 0.01;
  vec h = source_pdf_GG(x, 1.0, 1.2);
  qel::gg_fit_report report;
  double a = 0, b = 0;
  for (auto _ : state) {
    a = 0.75;
    b = 1.5;
    qel::estim_GG_from_histo(h, x, &a, &b, &report);
    benchmark::DoNotOptimize(a);
  }
  state.counters["evaluations"] = double(report.evaluations);
  state.counters["steps"] = double(report.steps);
  state.counters["alpha"] = a;
  state.counters["beta"] = b;
  state.counters["per_evaluation"] = benchmark::Counter(
      double(report.evaluations), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  vec_delete(h);
  vec_delete(x);
}
BENCHMARK(BM_estim_GG)->Name("source_estim_GG_from_histo")->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
