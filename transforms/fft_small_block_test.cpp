// The decomposition of long transforms with blocks of 16 values: cache_size
// is read once, by the first transform, so this program lowers it before any
// transform runs (each test runs in its own process under ctest; run alone,
// the first test to transform fixes the block for the others).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "containers/simd_testing.h"
#include "containers/threads_testing.h"
#include "containers/vec_testing.h"
#include "transforms/fft.h"
#include "transforms/filter.h"
#include "transforms/fft_impl.h"
#include "transforms/fft_testing.h"

namespace {

namespace plain = qel::testing::plain;
using qel::testing::random_cvec;
using qel::testing::same_vector;


// Blocks of 16 values, unless another test built the tables first.
void use_small_blocks() {
  if (!qel::fft::fft_init_done) qel::fft::cache_size = 32 * 16;
  fft_init();
  ASSERT_EQ(qel::fft::fft_log2size, 4) << "another test built the tables first";
}

class SmallBlock : public ::testing::Test {
 protected:
  void SetUp() override { use_small_blocks(); }
};

// 2^5 .. 2^8: one level of decomposition; 2^9 and more: the remaining factor
// exceeds the block and the decomposition recurses (twice from 2^13).
TEST_F(SmallBlock, RecursiveDecompositionAgreesWithTheDefiningSum) {
  for (int n : {5, 8, 9, 12, 13}) {
    SCOPED_TRACE(n);
    int N = 1 << n;
    cvec x = random_cvec(N, unsigned(n));
    cvec X = qel_fft(x);
    double worst = 0, scale = 0;
    for (int k = 0; k < N; k += (n > 10 ? 37 : 1)) {
      long double re = 0, im = 0;
      for (int j = 0; j < N; j++) {
        long double a = -2.0L * 3.141592653589793238462643383279502884L * (long double)((long long)j * k % N) / N;
        re += x[j].r * cosl(a) - x[j].i * sinl(a);
        im += x[j].r * sinl(a) + x[j].i * cosl(a);
      }
      worst = std::max(worst, double(hypotl(X[k].r - re, X[k].i - im)));
      scale = std::max(scale, double(hypotl(re, im)));
    }
    EXPECT_LT(worst / scale, 1e-15 * n);
    cvec back = qel_ifft(X);
    double err = 0;
    for (int i = 0; i < N; i++) err = std::max(err, cnorm(csub(back[i], x[i])));
    EXPECT_LT(err, 1e-15 * n);
    for (cvec v : {x, X, back}) cvec_delete(v);
  }
}

// Once per instruction-set path of the kernels.
class SmallBlockOnPath : public qel::testing::SimdPathTest {
 protected:
  void SetUp() override {
    qel::testing::SimdPathTest::SetUp();
    if (!IsSkipped()) use_small_blocks();
  }
};

TEST_P(SmallBlockOnPath, SameBitsAsThePlainProcedures) {
  for (int n : {5, 6, 7, 8, 9, 12, 13}) {
    SCOPED_TRACE(n);
    cvec x = random_cvec(1 << n, unsigned(n) + 50);
    cvec got = qel_fft(x), want = plain::fft_natural(x);
    EXPECT_TRUE(same_vector(got, want));
    cvec igot = qel_ifft(x), iwant = plain::ifft_natural(x);
    EXPECT_TRUE(same_vector(igot, iwant));
    cvec a = cvec_clone(x);
    _fft(a, n);
    cvec scrambled = cvec_clone(a);
    _fft_demangle(a, n);
    _ifft_mangle(a, n);
    EXPECT_TRUE(same_vector(a, scrambled));
    for (cvec v : {x, got, want, igot, iwant, a, scrambled}) cvec_delete(v);
  }
  // The chirp method and the fast convolutions over decomposed powers of two:
  // padded lengths 2^5 .. 2^8 (one level, rows of 2 .. 16 values) and 2^10,
  // 2^11 (recursion).
  for (int N : {9, 17, 40, 100, 300, 600}) {
    SCOPED_TRACE(N);
    cvec x = random_cvec(N, unsigned(N) + 3), y = random_cvec(N / 3 + 1, unsigned(N) + 4);
    cvec got = qel_dft(x), want = plain::dft(x, false);
    EXPECT_TRUE(same_vector(got, want));
    cvec igot = qel_idft(x), iwant = plain::dft(x, true);
    EXPECT_TRUE(same_vector(igot, iwant));
    cvec c = cvec_fft_conv(x, y), want_c = plain::spectral(x, y, false, N + cvec_length(y) - 1);
    EXPECT_TRUE(same_vector(c, want_c));
    cvec r = cvec_fft_corr(y, x), want_r = plain::spectral(y, x, true, N);
    EXPECT_TRUE(same_vector(r, want_r));
    cvec s = cvec_fft_autocorr(x), want_s = plain::autocorr(x);
    EXPECT_TRUE(same_vector(s, want_s));
    for (cvec v : {x, y, got, want, igot, iwant, c, want_c, r, want_r, s, want_s}) cvec_delete(v);
  }
}

// A transform long enough to be shared among threads, decomposed four levels
// deep: the rows decomposed again on the members of the team give
// the plain procedures' bits at every thread count.
TEST_P(SmallBlockOnPath, EveryThreadCountGivesThePlainBits) {
  for (int n : {18}) {
    cvec x = random_cvec(1 << n, unsigned(n) + 70);
    cvec want = plain::fft_natural(x), iwant = plain::ifft_natural(x);
    for (int threads : qel::testing::kThreadCounts) {
      qel::testing::ThreadCount scope(threads);
      SCOPED_TRACE(::testing::Message() << "2^" << n << ", " << threads << " threads");
      cvec got = qel_fft(x), igot = qel_ifft(x);
      EXPECT_TRUE(same_vector(got, want));
      EXPECT_TRUE(same_vector(igot, iwant));
      cvec_delete(got);
      cvec_delete(igot);
    }
    for (cvec v : {x, want, iwant}) cvec_delete(v);
  }
}

QEL_INSTANTIATE_SIMD_PATHS(SmallBlockOnPath);

}  // namespace
