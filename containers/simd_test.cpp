#include "containers/simd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/simd_impl.h"
#include "containers/vec_testing.h"

namespace {

using qel::testing::exactly;

TEST(Simd, Names) {
  EXPECT_STREQ(qel_simd_name(QEL_SIMD_PORTABLE), "portable");
  EXPECT_STREQ(qel_simd_name(QEL_SIMD_AVX2), "avx2");
  EXPECT_STREQ(qel_simd_name(QEL_SIMD_AVX512), "avx512");
  EXPECT_STREQ(qel_simd_name(qel_simd_t(3)), "unknown");
  EXPECT_STREQ(qel_simd_name(qel_simd_t(-1)), "unknown");
}

TEST(Simd, TestsSelectOnlyWhatTheMachineRuns) {
  const qel_simd_t saved = qel::simd::level();
  qel_simd_t selected = saved;
  for (int l = -1; l <= QEL_SIMD_AVX512 + 1; l++) {
    bool runs = l >= QEL_SIMD_PORTABLE && l <= qel::simd::supported();
    EXPECT_EQ(qel::simd::select_for_testing(qel_simd_t(l)), runs) << l;
    if (runs) selected = qel_simd_t(l);
    EXPECT_EQ(qel_simd_level(), selected) << l;  // a refusal changes nothing
  }
  EXPECT_TRUE(qel::simd::select_for_testing(saved));
}


// QEL_SIMD is read once, at the first use, so each case runs in a fresh
// process of this program (the threadsafe style re-executes it): the child
// sets the variable, reports the level, changes the variable, reports again
// and exits normally.
TEST(SimdEnvironmentDeathTest, QelSimdCapsTheLevelOnceAndWarnsOnUnknownValues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const qel_simd_t best = qel::simd::supported();
  struct Case {
    const char* value;  // nullptr: unset
    qel_simd_t cap;
    bool unknown;
  };
  const Case cases[] = {
      {"portable", QEL_SIMD_PORTABLE, false}, {"avx2", QEL_SIMD_AVX2, false},
      {"avx512", QEL_SIMD_AVX512, false},     {nullptr, QEL_SIMD_AVX512, false},
      {"", QEL_SIMD_AVX512, false},           {"AVX2", QEL_SIMD_AVX512, true},
      {"sse4 avx2", QEL_SIMD_AVX512, true},
  };
  for (const Case& c : cases) {
    std::string name = qel_simd_name(c.cap < best ? c.cap : best);
    std::string want = "level " + name + "\nlevel " + name + "\n";
    if (c.unknown)
      want = "## QEL Warning : io:80 ##  QEL_SIMD=\"" + std::string(c.value) +
             "\" is not portable, avx2 or avx512; ignored\n" + want;
    EXPECT_EXIT(
        {
          if (c.value) setenv("QEL_SIMD", c.value, 1);
          else unsetenv("QEL_SIMD");
          std::fprintf(stderr, "level %s\n", qel_simd_name(qel_simd_level()));
          setenv("QEL_SIMD", "portable", 1);  // too late: already read
          std::fprintf(stderr, "level %s\n", qel_simd_name(qel_simd_level()));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), exactly(want))
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
