// Running a test on every instruction-set path (C++ only, tests only).
//
// A test suite derived from SimdPathTest runs each of its tests once per
// path; a path the machine cannot run is skipped with the reason, never
// passed.  The kernels use the selected path for the test's duration:
//
//   class MyKernels : public qel::testing::SimdPathTest {};
//   TEST_P(MyKernels, MatchThePlainLoop) { ... }
//   QEL_INSTANTIATE_SIMD_PATHS(MyKernels);
#ifndef QEL_CONTAINERS_SIMD_TESTING_H
#define QEL_CONTAINERS_SIMD_TESTING_H

#include <gtest/gtest.h>

#include <string>

#include "containers/simd_impl.h"

namespace qel::testing {

class SimdPathTest : public ::testing::TestWithParam<qel_simd_t> {
 protected:
  void SetUp() override {
    saved_ = simd::level();
    if (!simd::select_for_testing(GetParam()))
      GTEST_SKIP() << "this machine cannot run the " << qel_simd_name(GetParam()) << " path (it runs up to "
                   << qel_simd_name(simd::supported()) << ")";
  }
  void TearDown() override { simd::select_for_testing(saved_); }

 private:
  qel_simd_t saved_ = QEL_SIMD_PORTABLE;
};

inline std::string simd_path_name(const ::testing::TestParamInfo<qel_simd_t>& info) {
  return qel_simd_name(info.param);
}

}  // namespace qel::testing

#define QEL_INSTANTIATE_SIMD_PATHS(suite)                                                                   \
  INSTANTIATE_TEST_SUITE_P(Simd, suite, ::testing::Values(QEL_SIMD_PORTABLE, QEL_SIMD_AVX2, QEL_SIMD_AVX512), \
                           qel::testing::simd_path_name)

#endif  // QEL_CONTAINERS_SIMD_TESTING_H
