#include "apps/sbmark/wavelet_object.h"

#include <gtest/gtest.h>

#include <cmath>

#include "transforms/wavelet.h"

namespace {

TEST(WaveletObject, RoundTrip) {
  mat image = mat_new(24, 40);
  for (int i = 0; i < 24; i++)
    for (int j = 0; j < 40; j++) image[i][j] = std::sin(0.3 * i) * 80 + j;
  void* w = sb_wavelet_new(3);
  mat coefficients = sb_wavelet_transform(w, image);
  sb_wavelet_delete(w);
  w = sb_wavelet_new(3);
  mat back = sb_wavelet_itransform(w, coefficients);
  sb_wavelet_delete(w);
  double worst = 0;
  for (int i = 0; i < 24; i++)
    for (int j = 0; j < 40; j++) worst = std::max(worst, std::fabs(back[i][j] - image[i][j]));
  EXPECT_LT(worst, 1e-9);
  EXPECT_GT(std::fabs(coefficients[23][39] - image[23][39]), 0.0);
  for (mat m : {image, coefficients, back}) mat_delete(m);
}

TEST(WaveletObject, MostLevelsAnImageSupports) {
  const struct {
    int w, h, levels;
  } cases[] = {
      {3, 100, 0},  {4, 3, 1},    {4, 2, 0},    {7, 5, 2},   {8, 6, 2},   {13, 11, 3},
      {64, 64, 5},  {96, 64, 5},  {460, 300, 8}, {512, 512, 8}, {512, 4, 1}, {1 << 30, 1 << 30, 29},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sb_wavelet_max_levels(c.w, c.h), c.levels) << c.w << "x" << c.h;
}

TEST(WaveletObject, WorkingSetOfMarkingAnImage) {
  // Eight w x h matrices of doubles and one work buffer of 2 x PW x PH
  // doubles, PW and PH rounded up to multiples of 2^levels.
  const struct {
    int w, h, levels;
    long long bytes;
  } cases[] = {
      {5, 3, 1, 8 * (8 * 15 + 2 * 6 * 4)},
      {100, 100, -2, 8 * (8 * 10000 + 2 * 10000)},  // fewer than 1 level: no rounding
      {5120, 5120, 10, 80LL * 5120 * 5120},          // sides multiples of 2^10: no rounding
      {8000, 8000, 1, 80LL * 8000 * 8000},
      {8000, 8000, 7, 8 * (8LL * 8000 * 8000 + 2LL * 8064 * 8064)},
      {0, 0, 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sb_working_set_bytes(c.w, c.h, c.levels), c.bytes) << c.w << "x" << c.h << "/" << c.levels;
  // 26843545 pixels (80 bytes each) fit in the largest working set.
  const long long most = (long long)SB_MAX_WORKING_SET_MIB << 20;
  EXPECT_LE(sb_working_set_bytes(26843545, 1, 0), most);
  EXPECT_GT(sb_working_set_bytes(26843546, 1, 0), most);
  EXPECT_LE(sb_working_set_bytes(5181, 5181, 0), most);
  EXPECT_GT(sb_working_set_bytes(5182, 5182, 0), most);
}

TEST(WaveletObjectDeathTest, OtherObjectsStopTheProgram) {
  // A 1D wavelet is not a 2D one: every use is refused with the program's
  // own unit name in the message.
  qel_wavelet_t* one_d = qel_wavelet_new(qel_wavelet_lifting_97, 2);
  mat m = mat_new_zeros(8, 8);
  const char* pattern =
      "\\*\\*\\* fatal error \\*\\*\\*:sbmark:[0-9]+: object 0x[0-9a-f]+ is not of type "
      "qel_wavelet2D_t\n";
  EXPECT_DEATH(sb_wavelet_transform(one_d, m), pattern);
  EXPECT_DEATH(sb_wavelet_itransform(one_d, m), pattern);
  QEL_CAST(qel_object_t, one_d)->destructor(one_d);
  mat_delete(m);
}

}  // namespace
