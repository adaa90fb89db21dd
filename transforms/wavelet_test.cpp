#include "transforms/wavelet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "containers/simd_testing.h"
#include "containers/vec_testing.h"
#include "transforms/lifting_impl.h"
#include "transforms/wavelet_testing.h"

namespace {

using namespace qel::testing;

using Values = std::vector<double>;

// The plain documented algorithm: every level lifts the interleaved
// approximation in place, splits it into the other work vector with the
// normalisation, and the two vectors exchange roles; packing reads each
// detail from the vector that received it.  Reference for the library's
// faster arrangement, which must give the same bits.
Values reference_dwt(const Values& input, const qel_wavelet_lifting_t* r, int levels) {
  int n = int(input.size());
  Values cur = input, oth(n, 0.0);
  for (int s = 0; s < levels; s++) {
    plain::lifting_level(cur.data(), ceil_div_pow2(n, s), r, oth.data());
    std::swap(cur, oth);
  }
  Values out(n);
  for (int i = 0; i < ceil_div_pow2(n, levels); i++) out[i] = cur[i];
  for (int s = 0; s < levels; s++) {
    const Values& from = (levels - 1 - s) % 2 == 0 ? cur : oth;
    for (int i = ceil_div_pow2(n, s + 1); i < ceil_div_pow2(n, s); i++) out[i] = from[i];
  }
  return out;
}

// The documented inverse on the coefficient layout: from the coarsest level,
// the approximation and the detail of each level, which lie side by side at
// its start, rebuilt in place.
Values reference_idwt(const Values& coefficients, const qel_wavelet_lifting_t* r, int levels) {
  int n = int(coefficients.size());
  Values a = coefficients, x(n);
  for (int s = levels - 1; s >= 0; s--) {
    int e = ceil_div_pow2(n, s);
    plain::inverse_lifting_level(a.data(), e, r, x.data());
    std::copy_n(x.begin(), e, a.begin());
  }
  return a;
}

Values dwt(const Values& v, const qel_wavelet_lifting_t* r, int levels) {
  Owned<vec> in(make(v));
  return take(qel_dwt(in, r, levels));
}

Values idwt(const Values& v, const qel_wavelet_lifting_t* r, int levels) {
  Owned<vec> in(make(v));
  return take(qel_idwt(in, r, levels));
}

Values test_signal(int n) {
  Values v(n);
  for (int i = 0; i < n; i++) v[i] = std::sin(0.7 * i) * 10 + (i % 3) - 0.25 * i;
  return v;
}

double max_error(const Values& a, const Values& b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); i++) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

TEST(WaveletTest, RecordsHoldTheirConstants) {
  EXPECT_EQ(qel_wavelet_lifting_53->num_steps, 2);
  EXPECT_EQ(qel_wavelet_lifting_53->scale, 1.41421);
  EXPECT_EQ(qel_wavelet_lifting_97->num_steps, 4);
  EXPECT_EQ(qel_wavelet_lifting_97->scale, 1.149604398);
  EXPECT_EQ(qel_wavelet_lifting_97->steps[0], -1.586134342);
  EXPECT_EQ(qel_wavelet_lifting_97->steps[3], 0.443506852);
}

TEST(WaveletTest, WorkedExample) {
  const double K = 1.41421;
  Values expected = {1 * K, 3.25 * K, 0 / K, 1 / K};
  EXPECT_EQ(dwt({1, 2, 3, 4}, qel_wavelet_lifting_53, 1), expected);
}

TEST(WaveletTest, ConstantSignalHasOnlyApproximation) {
  const double K = 1.41421, c = 3.75;
  struct Case {
    int n, levels;
    double approximation;
  } cases[] = {{8, 1, K * c}, {8, 2, K * (K * c)}, {6, 1, K * c}};
  for (const Case& t : cases) {
    Values out = dwt(Values(t.n, c), qel_wavelet_lifting_53, t.levels);
    int a = ceil_div_pow2(t.n, t.levels);
    for (int i = 0; i < t.n; i++) EXPECT_EQ(out[i], i < a ? t.approximation : 0.0) << t.n << " " << t.levels << " " << i;
  }
}

TEST(WaveletTest, ZeroLevelsCopies) {
  Values v = test_signal(7);
  EXPECT_EQ(dwt(v, qel_wavelet_lifting_97, 0), v);
  EXPECT_EQ(idwt(v, qel_wavelet_lifting_97, 0), v);
}

TEST(WaveletTest, OddLengthLayout) {
  // Length 5, 5/3: one level gives 3 + 2 values, two levels 2 + 1 + 2.  A
  // unit impulse at the end shows which positions each level fills.
  Values impulse = {0, 0, 0, 0, 1};
  Values one = dwt(impulse, qel_wavelet_lifting_53, 1);
  EXPECT_EQ(one, reference_dwt(impulse, qel_wavelet_lifting_53, 1));
  Values two = dwt(impulse, qel_wavelet_lifting_53, 2);
  EXPECT_EQ(two, reference_dwt(impulse, qel_wavelet_lifting_53, 2));
  EXPECT_EQ(Values(two.begin() + 3, two.end()), Values(one.begin() + 3, one.end()));  // finest detail kept
}

// The bit-for-bit comparisons run once per instruction-set path.
class WaveletOnPath : public qel::testing::SimdPathTest {};

TEST_P(WaveletOnPath, MatchesTheDocumentedLoopAndInverts) {
  // Short lengths for every boundary case, long ones for the vector bodies
  // and tails of every width, for every lane of a vector where a line ends
  // (the whole-line kernels), for every length of the last stripe and every
  // parity of a stripe's blocks around the shortest striped line (127 and
  // 128 values), and for lines lifted in several chunks.
  std::vector<int> lengths = {255, 256, 257, 513, 1000, 1031};
  for (int n = 2; n <= 70; n++) lengths.push_back(n);
  for (int n = 120; n <= 160; n++) lengths.push_back(n);
  for (const Record& r : kRecords)
    for (int n : lengths)
      for (int levels = 0; levels <= max_supported_levels(n); levels++) {
        Values v = test_signal(n);
        Values coefficients = dwt(v, r.lifting, levels);
        ASSERT_EQ(coefficients, reference_dwt(v, r.lifting, levels)) << r.name << " n=" << n << " L=" << levels;
        Values back = idwt(coefficients, r.lifting, levels);
        EXPECT_LT(max_error(back, v), 1e-12 * 64) << r.name << " n=" << n << " L=" << levels;
        // A one-sample level reads beyond the approximation: its own tests.
        if (levels == 0 || ceil_div_pow2(n, levels - 1) >= 2) {
          ASSERT_EQ(back, reference_idwt(coefficients, r.lifting, levels)) << r.name << " n=" << n << " L=" << levels;
        }
      }
}

TEST_P(WaveletOnPath, LoneSamplesAreOnlyNormalised) {
  // One sample, or more levels than ceil(log2 N) + 1: nothing in the signal
  // sits next to the sample, so the lifting leaves it alone.
  const double K = 1.149604398;
  EXPECT_EQ(dwt({3.0}, qel_wavelet_lifting_97, 1), Values{K * 3.0});
  EXPECT_EQ(dwt({3.0}, qel_wavelet_lifting_97, 3), Values{K * (K * (K * 3.0))});
  for (const Record& r : kRecords)
    for (int n : {1, 2, 3, 5}) {
      Values v = test_signal(n);
      int levels = max_supported_levels(n) + 3;
      Values c = dwt(v, r.lifting, levels);
      Values supported = dwt(v, r.lifting, max_supported_levels(n));
      for (int i = 1; i < n; i++) EXPECT_EQ(c[i], supported[i]) << r.name << " n=" << n;  // details unchanged
      EXPECT_LT(max_error(idwt(c, r.lifting, levels), v), 1e-12 * 64) << r.name << " n=" << n;
    }
}

QEL_INSTANTIATE_SIMD_PATHS(WaveletOnPath);

TEST(WaveletTest, EveryPathTheMachineRunsHasItsOwnLoops) {
  // Otherwise a wider path's tests would silently rerun a narrower loop.
  if (!QEL_SIMD_WIDE) GTEST_SKIP() << "this build has the portable lifting loops only";
  using qel::lifting::Loops;
  using Entry = void (*)();
  auto entries = [](const Loops& t) {
    return std::vector<Entry>{
        Entry(t.step2),         Entry(t.step1),       Entry(t.step2_pair),    Entry(t.step2_pair_scale),
        Entry(t.step2_pair_scale_streamed),
        Entry(t.load_step2),    Entry(t.load_step1),  Entry(t.step2_scale),   Entry(t.step1_scale),
        Entry(t.step2_unscale), Entry(t.step1_unscale), Entry(t.multiply),    Entry(t.divide),
        Entry(t.multiply_ahead), Entry(t.load_step2_ahead),
        Entry(t.split_predict), Entry(t.deinterleave), Entry(t.interleave),   Entry(t.predict_join),
        Entry(t.forward_row),   Entry(t.inverse_row)};
  };
  for (int l = QEL_SIMD_AVX2; l <= qel::simd::supported(); l++) {
    std::vector<Entry> mine = entries(*qel::lifting::loops_by_path().pick(qel_simd_t(l)));
    std::vector<Entry> below = entries(*qel::lifting::loops_by_path().pick(qel_simd_t(l - 1)));
    EXPECT_EQ(sizeof(Loops), mine.size() * sizeof(Entry)) << "a loop missing from this test";
    for (size_t i = 0; i < mine.size(); i++) {
      EXPECT_NE(mine[i], nullptr) << qel_simd_name(qel_simd_t(l)) << " loop " << i;
      EXPECT_NE(mine[i], below[i]) << qel_simd_name(qel_simd_t(l)) << " loop " << i;
    }
  }
}

TEST(WaveletTest, TwoSamplesTwoLevelsInvertsExactly) {
  Values v = {2.5, -1.25};
  Values c = dwt(v, qel_wavelet_lifting_53, 2);
  EXPECT_EQ(c, reference_dwt(v, qel_wavelet_lifting_53, 2));
  EXPECT_EQ(idwt(c, qel_wavelet_lifting_53, 2), v);
}

TEST(WaveletTest, EmptySignal) {
  EXPECT_TRUE(dwt({}, qel_wavelet_lifting_97, 3).empty());
  EXPECT_TRUE(idwt({}, qel_wavelet_lifting_97, 3).empty());
}

TEST(WaveletTest, ObjectKeepsAFixedWorkingLength) {
  qel_wavelet_t* w = qel_wavelet_new(qel_wavelet_lifting_97, 3);
  qel_transform_t* t = &w->base;
  EXPECT_EQ(w->base.base.type, qel_wavelet_t_tag);
  int size = -1;
  t->get_size(w, &size);
  EXPECT_EQ(size, 0);

  t->set_size(w, 12);
  vec v = make(test_signal(12));
  vec first = t->transform(w, v), second = t->transform(w, v);
  EXPECT_EQ(items(first), items(second));
  EXPECT_EQ(items(first), reference_dwt(test_signal(12), qel_wavelet_lifting_97, 3));
  EXPECT_EQ(w->level, 3);
  vec back = t->itransform(w, first);
  EXPECT_EQ(w->level, 0);
  EXPECT_LT(max_error(items(back), test_signal(12)), 1e-12);

  // A vector of another length is transformed at its own length; the fixed
  // length and its work vectors stay.
  vec shorter = make(test_signal(9));
  vec c9 = t->transform(w, shorter);
  EXPECT_EQ(items(c9), reference_dwt(test_signal(9), qel_wavelet_lifting_97, 3));
  t->get_size(w, &size);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(vec_length(w->current), 12);

  int length = 12;
  t->get_output_size(w, &length);
  EXPECT_EQ(length, 12);

  for (vec x : {v, first, second, back, shorter, c9}) vec_delete(x);
  w->base.base.destructor(w);
}

TEST(WaveletTest, ConstructsInACallersBlock) {
  void* block = malloc(sizeof(qel_wavelet_t));
  qel_wavelet_t* w = qel_wavelet_t_instanciate(block, 0, qel_wavelet_lifting_53, 2);
  EXPECT_EQ(static_cast<void*>(w), block);
  EXPECT_EQ(w->magic, qel_wavelet_t_tag);
  EXPECT_EQ(w->base.magic, qel_transform_t_tag);
  EXPECT_EQ(w->base.base.magic, qel_object_t_tag);
  EXPECT_EQ(w->lifting, qel_wavelet_lifting_53);
  EXPECT_EQ(w->levels, 2);
  EXPECT_EQ(w->level, 0);
  EXPECT_EQ(w->size, 0);
  EXPECT_EQ(w->parent_destructor, &free);
  w->base.base.destructor(w);
}

TEST(WaveletTest, SplitAndMerge) {
  Values v = test_signal(10);
  vec c = make(v);
  vec* bands = qel_wavelet_split(c, 2);
  ASSERT_EQ(vec_length(bands[0]), 3);
  ASSERT_EQ(vec_length(bands[1]), 2);
  ASSERT_EQ(vec_length(bands[2]), 5);
  EXPECT_EQ(items(bands[0]), Values(v.begin(), v.begin() + 3));
  EXPECT_EQ(items(bands[2]), Values(v.begin() + 5, v.end()));
  vec merged = qel_wavelet_merge(bands, 2);
  EXPECT_EQ(items(merged), v);
  for (int k = 0; k <= 2; k++) vec_delete(bands[k]);
  free(bands);
  vec_delete(merged);
  vec_delete(c);
}

TEST(WaveletTest, MergeCutsSubbandsThatDoNotFit) {
  vec bands[2] = {vec_new_set(1.0, 0), vec_new_set(2.0, 4)};  // total 4: band 1 has room for 2
  testing::internal::CaptureStderr();
  vec merged = qel_wavelet_merge(bands, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  qel_wavelet_merge: subband 1 has 4 values, room for 2\n");
  EXPECT_EQ(items(merged), (Values{0, 0, 2, 2}));
  vec_delete(merged);
  vec_delete(bands[0]);
  vec_delete(bands[1]);
}

}  // namespace
