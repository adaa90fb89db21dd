/*
 * Tests the separable 2D transform against a reference that runs one-call 1D transforms over rows
 * and then columns, and at one level against the 2D wavelet. Further tests check how sizes pass to
 * and from the inner transform, that deleting the separable object leaves the inner one usable,
 * and that sharing rows among threads gives the one-thread bits on every SIMD path. A wavelet with
 * a replaced slot is shown to stay on one thread.
 */
#include "transforms/separable2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "containers/simd_testing.h"
#include "containers/threads_testing.h"
#include "transforms/object_impl.h"
#include "transforms/wavelet.h"
#include "transforms/wavelet2D.h"

namespace {

mat test_matrix(int h, int w) {
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = std::cos(0.41 * i * j + 0.3 * i) * 20 + j;
  return m;
}

qel_separable2D_t* new_separable(qel_transform_t* inner) {
  // The 0 is the unread argument; the inner transform is taken from the variadic list.
  return qel_separable2D_t_instanciate(malloc(sizeof(qel_separable2D_t)), 0, inner);
}

// Each row through the full 1D transform, then each column.
mat reference(const mat m, const qel_wavelet_lifting_t* r, int levels) {
  int h = mat_height(m), w = mat_width(m);
  mat out = mat_clone(m);
  for (int i = 0; i < h; i++) {
    vec c = qel_dwt(out[i], r, levels);
    // The coefficients have the row's length, so they are copied back over the row in place.
    vec_copy(out[i], c);
    vec_delete(c);
  }
  for (int j = 0; j < w; j++) {
    vec col = mat_get_col(out, j);
    vec c = qel_dwt(col, r, levels);
    mat_set_col(out, j, c);
    vec_delete(col);
    vec_delete(c);
  }
  return out;
}

TEST(Separable2DTest, ConstructsAnInterfaceObject) {
  qel_wavelet_t* inner = qel_wavelet_new(qel_wavelet_lifting_97, 1);
  qel_separable2D_t* s = new_separable(&inner->base);
  EXPECT_EQ(s->base.base.type, qel_separable2D_t_tag);
  EXPECT_EQ(s->magic, qel_separable2D_t_tag);
  EXPECT_EQ(s->base.magic, qel_transform2D_t_tag);
  EXPECT_EQ(s->base.base.magic, qel_object_t_tag);
  // The separable object keeps the root's free as destructor and releases its block only.
  EXPECT_EQ(s->base.base.destructor, &free);
  EXPECT_EQ(s->transform1D, &inner->base);
  s->base.base.destructor(s);
  inner->base.base.destructor(inner);
}

TEST(Separable2DTest, OneLevelWaveletMatchesThe2DWavelet) {
  const double K = 1.41421, c = 3.0;
  qel_wavelet_t* inner = qel_wavelet_new(qel_wavelet_lifting_53, 1);
  qel_separable2D_t* s = new_separable(&inner->base);
  // With a constant input the 5/3 prediction gives zero details and the update adds nothing, so
  // each pass only scales by K: the top-left 4 x 4 holds K * (K * 3.0) exactly, the rest 0.
  mat m = mat_new_set(c, 8, 8);
  mat d = s->base.transform(s, m);
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) EXPECT_EQ(d[i][j], i < 4 && j < 4 ? K * (K * c) : 0.0) << i << "," << j;
  mat t = test_matrix(8, 8);
  mat ds = s->base.transform(s, t), dw = qel_dwt2D(t, qel_wavelet_lifting_53, 1);
  EXPECT_TRUE(mat_eq(ds, dw));
  for (mat x : {m, d, t, ds, dw}) mat_delete(x);
  s->base.base.destructor(s);
  inner->base.base.destructor(inner);
}

TEST(Separable2DTest, NonSquareMatrixRowsThenColumns) {
  qel_wavelet_t* inner = qel_wavelet_new(qel_wavelet_lifting_97, 2);
  qel_separable2D_t* s = new_separable(&inner->base);
  mat m = test_matrix(6, 10);
  mat d = s->base.transform(s, m);
  EXPECT_EQ(mat_height(d), 6);
  EXPECT_EQ(mat_width(d), 10);
  mat expected = reference(m, qel_wavelet_lifting_97, 2);
  EXPECT_TRUE(mat_eq(d, expected));

  int length = 0, width = 0, height = 0;
  // The column pass runs last and fixes the inner length to the height, 6.
  inner->base.get_size(inner, &length);
  EXPECT_EQ(length, 6);
  // Both values come from the inner transform's single length, so width and height both read 6.
  s->base.get_size(s, &width, &height);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(height, 6);

  mat back = s->base.itransform(s, d);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 10; j++) EXPECT_NEAR(back[i][j], m[i][j], 1e-11);

  // The width is set and then the height replaces it, leaving the inner length at 4.
  s->base.set_size(s, 10, 4);
  inner->base.get_size(inner, &length);
  EXPECT_EQ(length, 4);
  width = 7, height = 5;
  // The wavelet's get_output_size changes nothing, so 7 and 5 stay as set.
  s->base.get_output_size(s, &width, &height);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
  for (mat x : {m, d, expected, back}) mat_delete(x);
  s->base.base.destructor(s);
  inner->base.base.destructor(inner);
}

TEST(Separable2DTest, DeletingLeavesTheInnerTransformUsable) {
  qel_wavelet_t* inner = qel_wavelet_new(qel_wavelet_lifting_53, 1);
  qel_separable2D_t* s = new_separable(&inner->base);
  mat m = test_matrix(4, 4);
  mat d = s->base.transform(s, m);
  s->base.base.destructor(s);
  vec v = vec_new_set(1.0, 4);
  vec c = inner->base.transform(inner, v);
  // One level of 5/3 on four ones gives zero details and approximations of K * 1, exactly 1.41421.
  EXPECT_EQ(c[0], 1.41421);
  vec_delete(v);
  vec_delete(c);
  mat_delete(m);
  mat_delete(d);
  inner->base.base.destructor(inner);
}

// Rows shared among threads: every count gives the one-thread bits, both
// ways, on sizes that are not multiples of the rows of a task; the inner
// transform keeps the height as its working length, as on one thread.
class Separable2DOnPath : public qel::testing::SimdPathTest {};

TEST_P(Separable2DOnPath, EveryThreadCountGivesTheOneThreadBits) {
  // Both above the size from which a team is used.
  const int sizes[][2] = {{1031, 1023}, {521, 2029}};
  for (auto& size : sizes) {
    mat m = test_matrix(size[0], size[1]);
    qel_wavelet_t* inner = qel_wavelet_new(qel_wavelet_lifting_97, 3);
    qel_separable2D_t* s = new_separable(&inner->base);
    // The reference results are computed before any ThreadCount scope sets a team size.
    mat want = s->base.transform(s, m), want_back = s->base.itransform(s, want);
    for (int threads : qel::testing::kThreadCounts) {
      qel::testing::ThreadCount scope(threads);
      mat got = s->base.transform(s, m), back = s->base.itransform(s, got);
      for (int i = 0; i < size[0]; i++) {
        EXPECT_EQ(0, std::memcmp(got[i], want[i], sizeof(double) * size_t(size[1]))) << threads << " threads";
        EXPECT_EQ(0, std::memcmp(back[i], want_back[i], sizeof(double) * size_t(size[1]))) << threads << " threads";
      }
      int length = 0;
      inner->base.get_size(inner, &length);
      // The second pass works rows of the transposed matrix, of the original height, which the
      // inner transform keeps.
      EXPECT_EQ(length, size[0]);
      mat_delete(got), mat_delete(back);
    }
    mat_delete(m), mat_delete(want), mat_delete(want_back);
    s->base.base.destructor(s);
    inner->base.base.destructor(inner);
  }
}

// A wavelet whose transform slot was replaced is not copied: its rows stay on
// the caller's thread, through the replacement.
int g_calls = 0;
vec counting_transform(void*, vec v) {
  g_calls++;
  // A clone makes each row pass the identity, so the result equals the input after both
  // transposes.
  return vec_clone(v);
}

TEST(Separable2DTest, AReplacedSlotKeepsOneThread) {
  qel::testing::ThreadCount scope(4);
  qel_wavelet_t* inner = qel_wavelet_new(qel_wavelet_lifting_53, 1);
  inner->base.transform = counting_transform;  // not safe to share: counts without a lock
  qel_separable2D_t* s = new_separable(&inner->base);
  // 1025 x 1024 is 1049600 samples, over 1 << 20; the changed transform slot makes the wavelet
  // differ from a fresh one, so no copies are made.
  mat m = test_matrix(1025, 1024);  // large enough for a team
  g_calls = 0;
  mat got = s->base.transform(s, m);
  // One call per row of each pass: 1025 rows of the input, then 1024 rows of its transpose.
  EXPECT_EQ(g_calls, 1025 + 1024);
  for (int i = 0; i < 1025; i++) EXPECT_EQ(0, std::memcmp(got[i], m[i], sizeof(double) * 1024));
  mat_delete(m), mat_delete(got);
  s->base.base.destructor(s);
  inner->base.base.destructor(inner);
}

// Runs the parameterised test once on each SIMD path.
QEL_INSTANTIATE_SIMD_PATHS(Separable2DOnPath);

}  // namespace
