// Uniform and normal deviates: qel_rand and qel_randn against the standard
// library's distributions on std::mt19937, one million draws per iteration.
#include <benchmark/benchmark.h>

#include <random>

#include "random/mt19937.h"

namespace {

// Each iteration sums a million draws, so a reported time of, say, 10 ms means 10 ns per deviate.
constexpr int kDraws = 1000000;

void BM_qel_randn(benchmark::State& state) {
  // Seeded once, before the timed loop, so later iterations continue the stream rather than
  // repeating it.
  qel_seed(5489u);
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < kDraws; k++) sum += qel_randn();
    // Only the sum is kept; handing it to DoNotOptimize keeps the draws from being removed.
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_qel_randn)->Unit(benchmark::kMillisecond);

void BM_std_normal_distribution(benchmark::State& state) {
  std::mt19937 engine(5489u);
  // A default-constructed normal distribution has mean 0 and standard deviation 1.
  std::normal_distribution<double> normal;
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < kDraws; k++) sum += normal(engine);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_std_normal_distribution)->Unit(benchmark::kMillisecond);

void BM_qel_rand(benchmark::State& state) {
  qel_seed(5489u);
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < kDraws; k++) sum += qel_rand();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_qel_rand)->Unit(benchmark::kMillisecond);

void BM_std_uniform_real_distribution(benchmark::State& state) {
  std::mt19937 engine(5489u);
  // The default range is [0, 1).
  std::uniform_real_distribution<double> uniform;
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < kDraws; k++) sum += uniform(engine);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_std_uniform_real_distribution)->Unit(benchmark::kMillisecond);

}  // namespace
