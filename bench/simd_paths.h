// Benchmarks run on one instruction-set path of the run-time dispatch (C++
// only, for the programs of bench/).
#ifndef QEL_BENCH_SIMD_PATHS_H
#define QEL_BENCH_SIMD_PATHS_H

#include <benchmark/benchmark.h>

#include "containers/simd_impl.h"

namespace qel::bench {

// Runs Bench with the kernels of Level, then goes back to the path that was
// in use; a path the machine cannot run is reported, not measured.
template <qel_simd_t Level, void (*Bench)(benchmark::State&)>
void BM_on_path(benchmark::State& state) {
  qel_simd_t saved = qel::simd::level();
  if (!qel::simd::select_for_testing(Level)) {
    state.SkipWithError("this machine cannot run the path");
    return;
  }
  Bench(state);
  qel::simd::select_for_testing(saved);
}

}  // namespace qel::bench

#endif  // QEL_BENCH_SIMD_PATHS_H
