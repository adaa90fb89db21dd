/*
 * Tests the colour-plane conversions: the byte order of packed pixels, planes that do not depend
 * on pitch or pixel size, a round trip through the planes that stays within 2 levels, the clamping
 * and wrapping of single pixels including non-finite values, and a render that hands each pixel to
 * the sink exactly once. Planes owns the three matrices of one image and frees them together. pack
 * builds the packed buffers, with its padding filled so that any read of padding would show up in
 * the planes.
 */
#include "apps/sbmark/colour.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Owns three h x w matrices and deletes them when it goes out of scope.
struct Planes {
  mat y, cr, cb;
  Planes(int h, int w) : y(mat_new(h, w)), cr(mat_new(h, w)), cb(mat_new(h, w)) {}
  ~Planes() {
    mat_delete(y);
    mat_delete(cr);
    mat_delete(cb);
  }
};

// Colours written as (R, G, B) into a packed buffer, bytes 2, 1, 0 of each
// pixel, rows `pitch` bytes apart; padding bytes hold 0xee.
std::vector<unsigned char> pack(const std::vector<std::array<int, 3>>& rgb, int w, int bpp,
                                int pitch) {
  // The row count is the colour count over the width: the 12 colours of kColours at w = 4 give 3
  // rows.
  const int h = static_cast<int>(rgb.size()) / w;
  // Padding and the unused fourth byte at 4 bytes per pixel hold 0xee, so a conversion that read
  // them would give planes different from those of the tight buffer.
  std::vector<unsigned char> px(static_cast<size_t>(pitch) * h, 0xee);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      unsigned char* p = &px[static_cast<size_t>(i) * pitch + bpp * j];
      p[2] = static_cast<unsigned char>(rgb[i * w + j][0]);
      p[1] = static_cast<unsigned char>(rgb[i * w + j][1]);
      p[0] = static_cast<unsigned char>(rgb[i * w + j][2]);
    }
  return px;
}

const std::vector<std::array<int, 3>> kColours = {
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},    {0, 0, 255},   {128, 128, 128},
    {17, 200, 90}, {250, 128, 3},   {60, 60, 200}, {200, 180, 40}, {1, 2, 3},     {99, 0, 255}};

TEST(ColourPlanes, ReadsRedFromByteTwo) {
  Planes p(1, 3);
  // Each 3-byte pixel is stored B, G, R, so the bytes {0, 0, 255} are red.
  const unsigned char px[9] = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // red, green, blue
  sb_planes_from_pixels(px, 9, 3, p.y, p.cr, p.cb);
  // The expectations are written as the same left-to-right sums as the conversion, so the doubles
  // can be compared exactly.
  EXPECT_EQ(p.y[0][0], 0.257 * 255 + 0.504 * 0 + 0.098 * 0 + 16);
  EXPECT_EQ(p.cr[0][0], 0.439 * 255 - 0.368 * 0 - 0.071 * 0 + 128);
  EXPECT_EQ(p.y[0][1], 0.257 * 0 + 0.504 * 255 + 0.098 * 0 + 16);
  EXPECT_EQ(p.cb[0][2], -0.148 * 0 - 0.291 * 0 + 0.439 * 255 + 128);
}

TEST(ColourPlanes, PitchAndPixelSizeDoNotChangeThePlanes) {
  const int w = 4, h = 3;
  Planes tight(h, w), padded(h, w), wide(h, w);
  // Rows of 12 bytes, 17 bytes (5 of padding), and 24 bytes (4 bytes per pixel plus 8 of padding).
  auto a = pack(kColours, w, 3, 3 * w);
  auto b = pack(kColours, w, 3, 3 * w + 5);
  auto c = pack(kColours, w, 4, 4 * w + 8);
  sb_planes_from_pixels(a.data(), 3 * w, 3, tight.y, tight.cr, tight.cb);
  sb_planes_from_pixels(b.data(), 3 * w + 5, 3, padded.y, padded.cr, padded.cb);
  sb_planes_from_pixels(c.data(), 4 * w + 8, 4, wide.y, wide.cr, wide.cb);
  for (mat m : {padded.y, wide.y}) EXPECT_TRUE(mat_eq(m, tight.y));
  for (mat m : {padded.cr, wide.cr}) EXPECT_TRUE(mat_eq(m, tight.cr));
  for (mat m : {padded.cb, wide.cb}) EXPECT_TRUE(mat_eq(m, tight.cb));
}

TEST(ColourPlanes, RoundTripIsCloseToTheOriginal) {
  const int w = 4, h = 3;
  Planes p(h, w);
  auto px = pack(kColours, w, 3, 3 * w);
  sb_planes_from_pixels(px.data(), 3 * w, 3, p.y, p.cr, p.cb);
  // The tolerance of 2 covers the truncation toward zero and the rounded coefficients of the two
  // conversions, in both modes.
  for (int clamp : {0, 1})
    for (int i = 0; i < h; i++)
      for (int j = 0; j < w; j++) {
        int rgb[3];
        sb_pixel_from_planes(p.y[i][j], p.cr[i][j], p.cb[i][j], clamp, rgb);
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(rgb[k], kColours[i * w + j][k], 2) << i << "," << j << " channel " << k;
      }
}

TEST(ColourPlanes, ClampingAndWrapping) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double y, cr, cb;
    int clamp;
    int rgb[3];
  } cases[] = {
      // Y' = 1.164 * 224 = 260.736 on every channel.
      {240, 128, 128, 0, {260 & 0xff, 260 & 0xff, 260 & 0xff}},
      {240, 128, 128, 1, {255, 255, 255}},
      // Y' = -11.64: truncated toward zero, then the low 8 bits.
      {6, 128, 128, 0, {(-11) & 0xff, (-11) & 0xff, (-11) & 0xff}},
      {6, 128, 128, 1, {0, 0, 0}},
      {100.5, 128, 128, 1, {98, 98, 98}},  // 1.164 * 84.5 = 98.358
      // Coefficients blown up by the observer: no undefined conversions.
      {nan, 128, 128, 1, {0, 0, 0}},
      {inf, 128, 128, 1, {255, 255, 255}},
      {-inf, 128, 128, 1, {0, 0, 0}},
  };
  // With cr = cb = 128 every chroma term is zero, so all three channels equal Y' and each case
  // checks them together.
  for (const auto& c : cases) {
    int rgb[3];
    sb_pixel_from_planes(c.y, c.cr, c.cb, c.clamp, rgb);
    for (int k = 0; k < 3; k++) EXPECT_EQ(rgb[k], c.rgb[k]) << c.y << " clamp " << c.clamp;
  }
}

// Records what the sink receives, indexed y * w + x.
struct Recorded {
  int w;
  std::vector<int> seen;  // visits per pixel
  std::vector<std::array<int, 3>> rgb;
};

void record(void* context, int x, int y, int r, int g, int b) {
  auto* rec = static_cast<Recorded*>(context);
  // Counting instead of setting lets a second visit to the same pixel show up as 2.
  rec->seen[y * rec->w + x]++;
  rec->rgb[y * rec->w + x] = {r, g, b};
}

TEST(ColourPlanes, RenderVisitsEveryPixelOnce) {
  const int w = 3, h = 2;
  Planes p(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      // Pixel k in row-major order gets Y = 16 + 30k, so Y' = 1.164 * 30k runs from 0 at k = 0 to
      // 174.6 at k = 5.
      p.y[i][j] = 16 + 30 * (i * w + j);
      p.cr[i][j] = 128;
      p.cb[i][j] = 128;
    }
  Recorded rec{w, std::vector<int>(w * h), std::vector<std::array<int, 3>>(w * h)};
  sb_render_planes(p.y, p.cr, p.cb, 1, record, &rec);
  for (int k = 0; k < w * h; k++) {
    EXPECT_EQ(rec.seen[k], 1);
    int expected[3];
    // The expectation comes from the same per-pixel function, so this loop tests only the visit
    // order and coordinates; the last check pins an absolute value.
    sb_pixel_from_planes(16 + 30 * k, 128, 128, 1, expected);
    EXPECT_EQ(rec.rgb[k][0], expected[0]);
  }
  // k = 5 has Y = 166: 1.164 * 150 = 174.6, truncated to 174.
  EXPECT_EQ(rec.rgb[5][0], 174);  // 1.164 * 150 = 174.6
}

}  // namespace
