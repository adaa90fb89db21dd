// Vector sums, sorting, medians and k-selection: the library next to the
// plain documented procedure and next to what a C++ user would write instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "containers/vec_arith.h"
#include "containers/vec_arith_impl.h"
#include "containers/vec_search.h"
#include "containers/vec_search_impl.h"

namespace {

// Seeding with n gives every benchmark of one size the same normally distributed values on every
// run, so the library and the alternatives work on identical input.
vec random_vec(int n) {
  std::mt19937 gen(static_cast<unsigned>(n));
  std::normal_distribution<double> d;
  vec v = vec_new(n);
  for (int i = 0; i < n; i++) v[i] = d(gen);
  return v;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 100000, 1000000}) b->Arg(n);
}

// ---- Sum ----

void BM_vec_sum(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vec_sum(v));
  vec_delete(v);
}
// Adds in index order into a single double, the loop a user would write by hand.
void BM_sum_plain_loop(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  int n = vec_length(v);
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < n; i++) s += v[i];
    benchmark::DoNotOptimize(s);
  }
  vec_delete(v);
}
void BM_sum_std_accumulate(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  // A vec is indexed and advanced as a plain double pointer here, so v to v + vec_length(v) is its
  // whole range.
  for (auto _ : state) benchmark::DoNotOptimize(std::accumulate(v, v + vec_length(v), 0.0));
  vec_delete(v);
}
void BM_vec_sum_robust(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vec_sum_robust(v));
  vec_delete(v);
}

// ---- Sort (a fresh copy every iteration, copying included in all three) ----

template <class Sort>
void run_sort(benchmark::State& state, Sort sort) {
  vec v = random_vec(int(state.range(0)));
  // w is made once, outside the timing; each iteration copies v back into it, so every sort starts
  // from the same unsorted data and the copy is timed for all three sorts alike.
  vec w = vec_clone(v);
  for (auto _ : state) {
    vec_copy(w, v);
    sort(w);
    benchmark::DoNotOptimize(w[0]);
  }
  vec_delete(v);
  vec_delete(w);
}
void BM_vec_sort(benchmark::State& state) { run_sort(state, vec_sort); }
void BM_sort_qsort_documented(benchmark::State& state) {
  run_sort(state, [](vec w) { Vec_sort(w, qel::double_leq); });
}
void BM_sort_std_sort(benchmark::State& state) {
  run_sort(state, [](vec w) { std::sort(w, w + vec_length(w)); });
}

// ---- Median ----

void BM_vec_median(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vec_median(v));
  vec_delete(v);
}
// The sort works in place, so a fresh clone per iteration keeps v unsorted; allocation and freeing
// are timed with it.
void BM_median_clone_qsort_documented(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  for (auto _ : state) {
    vec c = vec_clone(v);
    Vec_sort(c, qel::double_leq);
    int n = vec_length(c);
    // The mean of the two middle elements: for n = 1000 indices 499 and 500, for odd n both
    // indices are the same element.
    benchmark::DoNotOptimize((c[(n - 1) / 2] + c[n / 2]) / 2);
    vec_delete(c);
  }
  vec_delete(v);
}
void BM_median_std_nth_element(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  int n = vec_length(v);
  std::vector<double> c(static_cast<size_t>(n));
  for (auto _ : state) {
    std::copy(v, v + n, c.begin());
    // After nth_element, c[n/2] holds the element a full sort would put there, and every element
    // before it is no greater.
    std::nth_element(c.begin(), c.begin() + n / 2, c.end());
    double b = c[size_t(n / 2)];
    // For even n the lower middle value is therefore the largest of the first n/2 elements: with n
    // = 1000, b = c[500] and a = max(c[0..499]); for odd n, a = b.
    double a = n % 2 ? b : *std::max_element(c.begin(), c.begin() + n / 2);
    benchmark::DoNotOptimize((a + b) / 2);
  }
  vec_delete(v);
}

// ---- k smallest: k = 10 and k = n / 10 ----

void KSizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 100000, 1000000}) {
    b->Args({n, 10});
    // k = n / 10 gives 100, 10,000 and 100,000 for the three lengths.
    b->Args({n, n / 10});
  }
}

void BM_vec_k_min(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  int k = int(state.range(1));
  for (auto _ : state) {
    vec r = vec_k_min(v, k);
    benchmark::DoNotOptimize(r[0]);
    vec_delete(r);
  }
  vec_delete(v);
}
void BM_k_min_recursive_merge_documented(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  int k = int(state.range(1));
  for (auto _ : state) {
    // The same selection called directly on the inclusive index range 0 to n - 1; like vec_k_min,
    // it returns a new vector, freed each iteration.
    vec r = qel::k_select<double, false, false>::merge(v, k, 0, vec_length(v) - 1);
    benchmark::DoNotOptimize(r[0]);
    vec_delete(r);
  }
  vec_delete(v);
}
void BM_k_min_std_partial_sort(benchmark::State& state) {
  vec v = random_vec(int(state.range(0)));
  int n = vec_length(v), k = int(state.range(1));
  std::vector<double> c(static_cast<size_t>(n));
  for (auto _ : state) {
    std::copy(v, v + n, c.begin());
    // Only the first k elements end up sorted; copying v in beforehand restores the input each
    // iteration.
    std::partial_sort(c.begin(), c.begin() + k, c.end());
    benchmark::DoNotOptimize(c[0]);
  }
  vec_delete(v);
}

}  // namespace

BENCHMARK(BM_vec_sum)->Apply(Sizes);
BENCHMARK(BM_sum_plain_loop)->Apply(Sizes);
BENCHMARK(BM_sum_std_accumulate)->Apply(Sizes);
BENCHMARK(BM_vec_sum_robust)->Apply(Sizes);
BENCHMARK(BM_vec_sort)->Apply(Sizes);
BENCHMARK(BM_sort_qsort_documented)->Apply(Sizes);
BENCHMARK(BM_sort_std_sort)->Apply(Sizes);
BENCHMARK(BM_vec_median)->Apply(Sizes);
BENCHMARK(BM_median_clone_qsort_documented)->Apply(Sizes);
BENCHMARK(BM_median_std_nth_element)->Apply(Sizes);
BENCHMARK(BM_vec_k_min)->Apply(KSizes);
BENCHMARK(BM_k_min_recursive_merge_documented)->Apply(KSizes);
BENCHMARK(BM_k_min_std_partial_sort)->Apply(KSizes);
