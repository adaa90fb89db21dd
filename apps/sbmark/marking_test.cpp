#include "apps/sbmark/marking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "random/mt19937.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct Mats {
  mat out, noise, in;
  Mats(int h, int w)
      : out(mat_new_zeros(h, w)), noise(mat_new_ones(h, w)), in(mat_new_zeros(h, w)) {}
  ~Mats() {
    mat_delete(out);
    mat_delete(noise);
    mat_delete(in);
  }
};

// With zero coefficients and unit noise, b alone lands on the marked
// elements: out = 0 + (f(0) * a + b) * 1 = b.
TEST(Marking, Rectangles) {
  const struct {
    int h, w, level, type;
    int r0, r1, c0, c1;  // expected rows [r0, r1), columns [c0, c1)
  } cases[] = {
      {512, 512, 1, 1, 0, 256, 256, 512},
      {512, 512, 3, 4, 0, 64, 0, 64},
      {256, 512, 1, 2, 128, 256, 256, 512},
      {256, 512, 2, 3, 64, 128, 0, 128},
      {11, 13, 1, 2, 6, 11, 6, 13},  // 5.5 -> 6 and 6.5 -> 6: halves to even
      {9, 5, 1, 4, 0, 4, 0, 2},      // 4.5 -> 4, 2.5 -> 2
      {9, 7, 1, 1, 0, 4, 4, 7},      // 3.5 -> 4
      {16, 16, 2, 0, 0, 0, 0, 0},    // type 0 marks nothing
      {16, 16, 2, 5, 0, 0, 0, 0},
      // A level below 1 would reach beyond the matrix: clipped to it.
      {8, 8, 0, 2, 8, 8, 8, 8},
      {8, 8, 0, 4, 0, 8, 0, 8},
      {8, 8, -5, 1, 0, 8, 8, 8},
      {8, 8, 40, 4, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Mats m(c.h, c.w);
    add_dwt_sb_smooth(m.out, m.noise, m.in, c.level, c.type, 0.0, 1.0, 1);
    int wrong = 0;
    for (int i = 0; i < c.h; i++)
      for (int j = 0; j < c.w; j++) {
        const bool inside = i >= c.r0 && i < c.r1 && j >= c.c0 && j < c.c1;
        wrong += m.out[i][j] != (inside ? 1.0 : 0.0);
      }
    EXPECT_EQ(wrong, 0) << c.h << "x" << c.w << " level " << c.level << " type " << c.type;
  }
}

TEST(Marking, Curves) {
  const struct {
    int curve;
    double x, a, b, n, expected;
  } cases[] = {
      {3, -4.0, 1.0, 0.0, 0.5, -3.0},             // -4 + sqrt(4) * 0.5
      {1, -4.0, 0.5, 1.0, 2.0, -4.0 + 3.0 * 2.0}, // (4 * 0.5 + 1) * 2
      {2, -3.0, 2.0, 0.5, -1.0, -3.0 - 18.5},     // (9 * 2 + 0.5) * -1
      {0, 5.0, 1.0, 1.0, 1.0, 5.0},               // other curves leave it alone
      {4, 5.0, 1.0, 1.0, 1.0, 5.0},
      {1, 7.0, 0.0, 0.0, 0.3, 7.0},               // a = b = 0: exactly the input
  };
  for (const auto& c : cases) {
    Mats m(4, 4);
    m.in[0][3] = c.x;
    m.noise[0][3] = c.n;
    add_dwt_sb_smooth(m.out, m.noise, m.in, 1, 1, c.a, c.b, c.curve);
    EXPECT_EQ(m.out[0][3], c.expected) << "curve " << c.curve;
  }
}

TEST(Marking, StartsFromTheInputEveryTime) {
  Mats m(8, 8);
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) {
      m.in[i][j] = i - 2.5 * j;
      m.noise[i][j] = 0.1 * (i + j) - 0.4;
    }
  add_dwt_sb_smooth(m.out, m.noise, m.in, 1, 2, 0.3, 0.2, 2);
  mat first = mat_clone(m.out);
  add_dwt_sb_smooth(m.out, m.noise, m.in, 1, 2, 0.3, 0.2, 2);
  EXPECT_TRUE(mat_eq(first, m.out));
  add_dwt_sb_smooth(m.out, m.noise, m.in, 1, 2, 0.0, 0.0, 2);
  EXPECT_TRUE(mat_eq(m.in, m.out));
  mat_delete(first);
}

std::string range_of(mat m, int level, int type) {
  CaptureStdout();
  getRange(m, level, type);
  return GetCapturedStdout();
}

TEST(Marking, SubbandStatistics) {
  mat m = mat_new_zeros(4, 4);
  m[0][0] = 1;
  m[0][1] = 2;
  m[1][0] = 3;
  m[1][1] = 4;
  m[3][3] = -2;
  // Mean 2.5, variance 1.25.
  EXPECT_EQ(range_of(m, 1, 4), "stdev: 1.118034\nSB range: [1.000000, 4.000000]\n");
  // Rows 2-3, columns 2-3: {0, 0, 0, -2}, mean -0.5, variance 0.75; the
  // maximum starts at 0.
  EXPECT_EQ(range_of(m, 1, 2), "stdev: 0.866025\nSB range: [-2.000000, 0.000000]\n");
  EXPECT_EQ(range_of(m, 1, 0), "stdev: 0.000000\n");
  EXPECT_EQ(range_of(m, 1, 7), "stdev: 0.000000\n");
  // Values above 1000: the minimum never starts above 1000.
  mat_set(m, 5000.0);
  EXPECT_EQ(range_of(m, 2, 4), "stdev: 0.000000\nSB range: [1000.000000, 5000.000000]\n");
  // A level below 1 stays inside the matrix.
  const std::string degenerate = range_of(m, 0, 2);
  EXPECT_EQ(degenerate.substr(degenerate.find('\n') + 1), "SB range: [1000.000000, 0.000000]\n");
  mat_delete(m);
}

TEST(Marking, StatisticsRegionIsSizedFromTheWidth) {
  // 512 wide, 256 high: the type 2 region is rows 256-511, beyond the height.
  mat m = mat_new_set(3.0, 256, 512);
  EXPECT_EQ(range_of(m, 1, 2), "stdev: 0.000000\nSB range: [1000.000000, 0.000000]\n");
  mat_delete(m);
}

TEST(Noise, RowMajorNormalDeviates) {
  mat a = mat_new_set(-99.0, 3, 5);
  mat b = mat_new_set(-99.0, 3, 5);
  qel_seed(42);
  create_noise(a, 4, 2);  // only 2 rows of 4
  qel_seed(42);
  create_noise(b, 4, 2);
  EXPECT_TRUE(mat_eq(a, b));
  qel_seed(42);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(a[i][j], qel_randn()) << i << "," << j;
  EXPECT_EQ(a[0][4], -99.0);
  EXPECT_EQ(a[2][0], -99.0);
  mat_delete(a);
  mat_delete(b);
}

}  // namespace
