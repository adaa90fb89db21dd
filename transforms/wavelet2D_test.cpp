#include "transforms/wavelet2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "containers/simd_testing.h"
#include "containers/threads_testing.h"
#include "containers/vec_testing.h"
#include "transforms/wavelet_testing.h"

namespace {

using namespace qel::testing;

mat test_matrix(int h, int w) {
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = std::sin(0.37 * i * i + 0.9 * j) * 50 + 0.5 * i - 0.25 * j;
  return m;
}

// One 1D level of the library (qel_dwt or qel_idwt) on n values read with a
// stride, written back.
using Level1D = vec (*)(vec, const qel_wavelet_lifting_t*, int);
void line_level(Level1D level, double* x, int n, ptrdiff_t stride, const qel_wavelet_lifting_t* r) {
  Owned<vec> v(vec_new(n));
  for (int i = 0; i < n; i++) v[i] = x[i * stride];
  Owned<vec> c(level(v, r, 1));
  for (int i = 0; i < n; i++) x[i * stride] = c[i];
}
void lift_line(double* x, int n, ptrdiff_t stride, const qel_wavelet_lifting_t* r) {
  line_level(qel_dwt, x, n, stride, r);
}
void unlift_line(double* x, int n, ptrdiff_t stride, const qel_wavelet_lifting_t* r) {
  line_level(qel_idwt, x, n, stride, r);
}

// The documented meaning of the 2D transform: for each level, lift every row
// of the top-left block with the 1D rule, then every column.
std::vector<double> reference_dwt2D(const mat m, const qel_wavelet_lifting_t* r, int levels) {
  int h = mat_height(m), w = mat_width(m);
  std::vector<double> a(size_t(h) * w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) a[size_t(i) * w + j] = m[i][j];
  for (int s = 0; s < levels; s++) {
    int hs = ceil_div_pow2(h, s), ws = ceil_div_pow2(w, s);
    for (int i = 0; i < hs; i++) lift_line(&a[size_t(i) * w], ws, 1, r);
    for (int j = 0; j < ws; j++) lift_line(&a[j], hs, w, r);
  }
  return a;
}

// Its inverse: from the coarsest level, every column of the top-left block
// rebuilt with the 1D rule, then every row.
std::vector<double> reference_idwt2D(const mat m, const qel_wavelet_lifting_t* r, int levels) {
  int h = mat_height(m), w = mat_width(m);
  std::vector<double> a(size_t(h) * w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) a[size_t(i) * w + j] = m[i][j];
  for (int s = levels - 1; s >= 0; s--) {
    int hs = ceil_div_pow2(h, s), ws = ceil_div_pow2(w, s);
    for (int j = 0; j < ws; j++) unlift_line(&a[j], hs, w, r);
    for (int i = 0; i < hs; i++) unlift_line(&a[size_t(i) * w], ws, 1, r);
  }
  return a;
}

std::vector<double> values_of(const mat m) {
  std::vector<double> a;
  for (int i = 0; i < mat_height(m); i++) a.insert(a.end(), m[i], m[i] + mat_width(m));
  return a;
}

double max_error(const mat a, const mat b) {
  double e = 0;
  for (int i = 0; i < mat_height(a); i++)
    for (int j = 0; j < mat_width(a); j++) e = std::max(e, std::fabs(a[i][j] - b[i][j]));
  return e;
}

// The bit-for-bit comparisons run once per instruction-set path (the 1D
// levels they are built from are checked against the plain loops on the
// same path).
class Wavelet2DOnPath : public qel::testing::SimdPathTest {};

TEST_P(Wavelet2DOnPath, EqualsRowsThenColumnsOfThe1DRuleAndInverts) {
  struct Size {
    int h, w;
  } sizes[] = {{8, 6}, {6, 8}, {11, 13}, {13, 11}, {16, 16}, {9, 4}, {3, 4}, {1, 1}, {1, 7}, {5, 1}, {2, 3}, {17, 33},
                  {40, 9}, {6, 600}, {600, 3}};
  for (const Record& r : kRecords)
    for (Size z : sizes)
      for (int levels = 0; levels <= max_supported_levels(std::max(z.h, z.w)); levels++) {
        Owned<mat> m(test_matrix(z.h, z.w));
        Owned<mat> c(qel_dwt2D(m, r.lifting, levels));
        ASSERT_EQ(values_of(c), reference_dwt2D(m, r.lifting, levels))
            << r.name << " " << z.h << "x" << z.w << " L=" << levels;
        Owned<mat> back(qel_idwt2D(c, r.lifting, levels));
        EXPECT_LT(max_error(back, m), 1e-10) << r.name << " " << z.h << "x" << z.w << " L=" << levels;
      }
}

TEST_P(Wavelet2DOnPath, InverseEqualsColumnsThenRowsOfThe1DRule) {
  struct Size {
    int h, w;
  } sizes[] = {{8, 6}, {11, 13}, {13, 11}, {1, 1}, {1, 7}, {5, 1}, {2, 3}, {17, 33}, {6, 600}, {600, 3}};
  for (const Record& r : kRecords)
    for (Size z : sizes)
      for (int levels = 1; levels <= max_supported_levels(std::max(z.h, z.w)); levels++) {
        Owned<mat> c(test_matrix(z.h, z.w));  // any values will do as coefficients
        Owned<mat> back(qel_idwt2D(c, r.lifting, levels));
        ASSERT_EQ(values_of(back), reference_idwt2D(c, r.lifting, levels))
            << r.name << " " << z.h << "x" << z.w << " L=" << levels;
      }
}

TEST_P(Wavelet2DOnPath, FixedWorkingSizeGivesTheBitsOfTheOneCallForm) {
  // A fixed size works in the object's buffer (in padded rows on cache-line
  // boundaries when they fit, plain rows when they do not), any other size
  // in rows of its own: all must give the same coefficients and
  // reconstructions.
  struct Size {
    int h, w, levels;
  } sizes[] = {{8, 6, 1}, {11, 13, 3}, {17, 33, 4}, {40, 9, 2}, {64, 64, 5}, {1, 9, 2}, {9, 1, 3}, {37, 1031, 4}};
  for (const Record& r : kRecords)
    for (Size z : sizes) {
      Owned<mat> m(test_matrix(z.h, z.w));
      qel_wavelet2D_t* w = qel_wavelet2D_new(r.lifting, z.levels);
      w->base.set_size(w, z.w, z.h);
      Owned<mat> c(w->base.transform(w, m));
      Owned<mat> back(w->base.itransform(w, c));
      w->base.base.destructor(w);
      Owned<mat> c1(qel_dwt2D(m, r.lifting, z.levels));
      Owned<mat> back1(qel_idwt2D(c1, r.lifting, z.levels));
      EXPECT_EQ(values_of(c), values_of(c1)) << r.name << " " << z.h << "x" << z.w;
      EXPECT_EQ(values_of(back), values_of(back1)) << r.name << " " << z.h << "x" << z.w;
    }
}

// Levels shared among threads: every count gives the bits of one thread,
// which are those of the plain rows-then-columns loops, both ways, through
// the one-call functions and an object with its working size fixed (whose
// buffer holds a ring per member).  Transforms of 3 * 2^17 pixels and more
// get a team, and their levels of 2^16 pixels and more are shared; the sizes
// are no multiples of the bands: an odd square shared at three levels, a
// tall image of many bands, a short one whose bands are barely longer than
// their halos, 1 x N and N x 1.  (The record of many
// steps is slow on large images and every record on a single column: those
// go on the smaller cases.  Under ThreadSanitizer, ten times slower, the
// cases that share work run with fewer records: the split is the same.)
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST_P(Wavelet2DOnPath, EveryThreadCountGivesTheOneThreadBits) {
  // Transforms of 2^19 pixels and more write their results with
  // non-temporal stores: 1031 x 1029 (the right-hand blocks of level 0 at an
  // odd offset, which keep plain stores) and 726 x 724 (every block).
  struct Case {
    int h, w;
    std::vector<int> levels;
    unsigned records, sanitized_records;  // bit i: kRecords[i]
  } cases[] = {{1031, 1029, {3}, 0b10111, 0b00001}, {11111, 37, {1, 4}, 0b11111, 0b11010},
               {97, 4099, {2}, 0b11111, 0b00001},   {1, 400001, {3}, 0b11111, 0},
               {400001, 1, {1}, 0b00010, 0},        {726, 724, {1}, 0b00001, 0b00001}};
  static_assert(std::size(kRecords) == 5);
  for (size_t i = 0; i < std::size(kRecords); i++)
    for (const Case& z : cases)
      for (int levels : z.levels) {
        if (!((kThreadSanitizer ? z.sanitized_records : z.records) >> i & 1)) continue;
        const Record& r = kRecords[i];
        std::string what = std::string(r.name) + " " + std::to_string(z.h) + "x" + std::to_string(z.w) +
                           " L=" + std::to_string(levels);
        Owned<mat> m(test_matrix(z.h, z.w));
        std::vector<double> want = reference_dwt2D(m, r.lifting, levels);
        std::vector<double> want_back = reference_idwt2D(m, r.lifting, levels);  // m as coefficients
        qel_wavelet2D_t* sized = qel_wavelet2D_new(r.lifting, levels);
        sized->base.set_size(sized, z.w, z.h);
        for (int threads : qel::testing::kThreadCounts) {
          qel::testing::ThreadCount scope(threads);
          Owned<mat> c(qel_dwt2D(m, r.lifting, levels)), back(qel_idwt2D(m, r.lifting, levels));
          Owned<mat> c_sized(sized->base.transform(sized, m)), back_sized(sized->base.itransform(sized, m));
          ASSERT_EQ(values_of(c), want) << what << ", " << threads << " threads";
          ASSERT_EQ(values_of(back), want_back) << what << ", " << threads << " threads";
          ASSERT_EQ(values_of(c_sized), want) << what << ", " << threads << " threads, sized";
          ASSERT_EQ(values_of(back_sized), want_back) << what << ", " << threads << " threads, sized";
        }
        sized->base.base.destructor(sized);
      }
}

QEL_INSTANTIATE_SIMD_PATHS(Wavelet2DOnPath);

TEST(Wavelet2DTest, ConstantMatrix) {
  const double K = 1.41421, c = 2.5;
  Owned<mat> m(mat_new_set(c, 8, 8));
  Owned<mat> d(qel_dwt2D(m, qel_wavelet_lifting_53, 1));
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) EXPECT_EQ(d[i][j], i < 4 && j < 4 ? K * (K * c) : 0.0) << i << "," << j;
}

TEST(Wavelet2DTest, ThirteenByElevenOverThreeLevels) {
  // A constant has no detail, so only the final 2 x 2 approximation is
  // non-zero; the split blocks show the boundaries rows 6, 3, 2 and columns
  // 7, 4, 2.
  mat m = mat_new_set(1.0, 11, 13);
  mat d = qel_dwt2D(m, qel_wavelet_lifting_53, 3);
  for (int i = 0; i < 11; i++)
    for (int j = 0; j < 13; j++) EXPECT_EQ(d[i][j] != 0.0, i < 2 && j < 2) << i << "," << j;
  mat* bands = qel_wavelet2D_split(d, 3);
  struct Shape {
    int h, w;
  } expected[10] = {{2, 2}, {2, 2}, {1, 2}, {1, 2}, {3, 3}, {3, 4}, {3, 3}, {6, 6}, {5, 7}, {5, 6}};
  for (int k = 0; k < 10; k++) {
    EXPECT_EQ(mat_height(bands[k]), expected[k].h) << k;
    EXPECT_EQ(mat_width(bands[k]), expected[k].w) << k;
  }
  mat merged = qel_wavelet2D_merge(bands, 3);
  EXPECT_TRUE(mat_eq(merged, d));
  for (int k = 0; k < 10; k++) mat_delete(bands[k]);
  free(bands);
  mat_delete(merged);
  mat_delete(m);
  mat_delete(d);
}

TEST(Wavelet2DTest, SplitAndMergeRoundTrip) {
  for (int levels : {0, 1, 4}) {
    mat m = test_matrix(19, 10);
    mat* bands = qel_wavelet2D_split(m, levels);
    EXPECT_EQ(mat_height(bands[0]), ceil_div_pow2(19, levels));
    mat merged = qel_wavelet2D_merge(bands, levels);
    EXPECT_TRUE(mat_eq(merged, m)) << levels;
    for (int k = 0; k <= 3 * levels; k++) mat_delete(bands[k]);
    free(bands);
    mat_delete(merged);
    mat_delete(m);
  }
}

TEST(Wavelet2DTest, MergeCutsBlocksThatDoNotFit) {
  mat bands[4] = {mat_new_set(1, 1, 1), mat_new_set(2, 1, 1), mat_new_set(3, 1, 1), mat_new_set(4, 1, 2)};
  testing::internal::CaptureStderr();
  mat m = qel_wavelet2D_merge(bands, 1);  // 2 x 3: block 3 has room for one column
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  qel_wavelet2D_merge: block 3 of 1 x 2 does not fit at (1, 2)\n");
  EXPECT_EQ(values_of(m), (std::vector<double>{1, 0, 2, 3, 0, 4}));
  for (mat b : bands) mat_delete(b);
  mat_delete(m);
}

TEST(Wavelet2DTest, ObjectLifecycle) {
  void* block = malloc(sizeof(qel_wavelet2D_t));
  qel_wavelet2D_t* w = qel_wavelet2D_t_instanciate(block, 0, qel_wavelet_lifting_97, 2);
  EXPECT_EQ(static_cast<void*>(w), block);
  EXPECT_EQ(w->base.base.type, qel_wavelet2D_t_tag);
  EXPECT_EQ(w->magic, qel_wavelet2D_t_tag);
  EXPECT_EQ(w->base.magic, qel_transform2D_t_tag);
  EXPECT_EQ(w->parent_destructor, &free);
  EXPECT_EQ(w->lifting, qel_wavelet_lifting_97);
  EXPECT_EQ(w->levels, 2);
  EXPECT_EQ(w->width, 0);
  EXPECT_EQ(w->height, 0);
  qel_transform2D_t* t = &w->base;

  // Without a fixed size each call allocates and releases the buffer.
  mat m = test_matrix(10, 12);
  mat first = t->transform(w, m);
  EXPECT_EQ(w->width, 0);
  EXPECT_EQ(w->buffer, nullptr);
  EXPECT_EQ(w->level, 2);
  mat second = t->transform(w, m);
  EXPECT_TRUE(mat_eq(first, second));

  // A fixed size keeps a buffer of 2 PW PH doubles; other sizes still work.
  t->set_size(w, 12, 10);
  int width = 0, height = 0;
  t->get_size(w, &width, &height);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(height, 10);
  EXPECT_EQ(vec_length(w->buffer), 2 * 12 * 12);
  vec kept = w->buffer;
  mat third = t->transform(w, m);
  EXPECT_TRUE(mat_eq(first, third));
  EXPECT_EQ(w->buffer, kept);
  mat other = test_matrix(5, 7);
  mat c_other = t->transform(w, other);
  EXPECT_EQ(values_of(c_other), reference_dwt2D(other, qel_wavelet_lifting_97, 2));
  t->get_size(w, &width, &height);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(height, 10);
  mat back = t->itransform(w, third);
  EXPECT_EQ(w->level, 0);
  EXPECT_LT(max_error(back, m), 1e-10);

  width = 3, height = 4;
  t->get_output_size(w, &width, &height);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 4);

  // copy takes the size and the buffer, not the level.
  qel_wavelet2D_t* twin = qel_wavelet2D_new(qel_wavelet_lifting_97, 2);
  mat_delete(first);
  first = t->transform(w, m);
  EXPECT_EQ(twin->copy(twin, w), 0);
  EXPECT_EQ(twin->width, 12);
  EXPECT_EQ(twin->height, 10);
  EXPECT_EQ(twin->level, 0);
  EXPECT_TRUE(vec_eq(twin->buffer, w->buffer));
  EXPECT_EQ(twin->copy(twin, twin), 0);  // onto itself: nothing to do, the buffer stays
  EXPECT_TRUE(vec_eq(twin->buffer, w->buffer));
  qel_wavelet2D_t* three = qel_wavelet2D_new(qel_wavelet_lifting_97, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(three->copy(three, w), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  qel_wavelet2D: cannot copy a 2-level buffer into a 3-level object\n");
  EXPECT_EQ(three->buffer, nullptr);

  t->set_size(w, 0, 0);
  EXPECT_EQ(w->buffer, nullptr);
  for (mat x : {m, first, second, third, other, c_other, back}) mat_delete(x);
  three->base.base.destructor(three);
  twin->base.base.destructor(twin);
  w->base.base.destructor(w);
}

TEST(Wavelet2DTest, LeaksNothingWhenDeletedWithABuffer) {
  qel_wavelet2D_t* w = qel_wavelet2D_new(qel_wavelet_lifting_53, 1);
  w->base.set_size(w, 4, 4);
  bool has_buffer = w->buffer != nullptr && vec_length(w->buffer) == 2 * 4 * 4;
  w->base.base.destructor(w);  // the sanitizer build checks the buffer went too
  EXPECT_TRUE(has_buffer) << "no buffer to release: the leak check would prove nothing";
}

TEST(Wavelet2DTest, EmptyMatrix) {
  Owned<mat> m(mat_new(0, 5));
  Owned<mat> c(qel_dwt2D(m, qel_wavelet_lifting_97, 3));
  EXPECT_EQ(mat_height(c), 0);
  EXPECT_EQ(mat_width(c), 5);
}

TEST(Wavelet2DTest, RefusesABufferBeyondTheLargestVector) {
  Owned<mat> m(test_matrix(3, 3));
  testing::internal::CaptureStderr();
  Owned<mat> c(qel_dwt2D(m, qel_wavelet_lifting_97, 20));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "## QEL Warning : io:80 ##  qel_wavelet2D: no work buffer for a 3 x 3 matrix over 20 levels\n");
  EXPECT_TRUE(mat_eq(c, m));
}

}  // namespace
