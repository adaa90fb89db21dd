// The SDL layer on software surfaces: no display needed.
#include "apps/sbmark/display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "apps/sbmark/colour.h"

namespace {

// Owns one software surface; zero masks give SDL's defaults, a palette at 8 bits.
struct Surface {
  SDL_Surface* s;
  Surface(int w, int h, int bpp, Uint32 r = 0, Uint32 g = 0, Uint32 b = 0)
      : s(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, r, g, b, 0)) {}
  ~Surface() { SDL_FreeSurface(s); }
};

// Address of the first byte of pixel (x, y), following pitch and the pixel size.
Uint8* byte_at(SDL_Surface* s, int x, int y) {
  return static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
}

// Rebuilds the pixel value from its bytes, least significant first, which is the order of the
// 3-byte branch of DrawPixel and of its memcpy on a little-endian host.
Uint32 raw_at(SDL_Surface* s, int x, int y) {
  Uint32 v = 0;
  const Uint8* p = byte_at(s, x, y);
  for (int k = 0; k < s->format->BytesPerPixel; k++) v |= static_cast<Uint32>(p[k]) << (8 * k);
  return v;
}

// Decodes the raw value through the surface's own format, whatever its masks.
void rgb_at(SDL_Surface* s, int x, int y, Uint8 rgb[3]) {
  SDL_GetRGB(raw_at(s, x, y), s->format, &rgb[0], &rgb[1], &rgb[2]);
}

TEST(DrawPixel, EveryPixelSize) {
  const struct {
    int bpp;
    Uint32 r, g, b;
  } formats[] = {
      {8, 0, 0, 0},  // palette: the index of the nearest colour
      {16, 0xf800, 0x07e0, 0x001f},
      {24, 0xff0000, 0x00ff00, 0x0000ff},
      {24, 0x0000ff, 0x00ff00, 0xff0000},
      {32, 0x00ff0000, 0x0000ff00, 0x000000ff},
      {32, 0x000000ff, 0x0000ff00, 0x00ff0000},
  };
  // The components are multiples of 8 (green of 4), so they fit a 5-6-5 pixel without losing bits.
  const Uint8 colours[][3] = {{248, 0, 8}, {0, 252, 0}, {16, 32, 248}, {128, 128, 128}};
  for (const auto& f : formats) {
    Surface surf(5, 3, f.bpp, f.r, f.g, f.b);  // odd width: rows are padded
    ASSERT_NE(surf.s, nullptr);
    // Clearing to 0 lets the untouched pixels be checked for 0.
    SDL_FillRect(surf.s, nullptr, 0);
    for (int k = 0; k < 4; k++)
      DrawPixel(surf.s, 1 + k % 4, k % 3, colours[k][0], colours[k][1], colours[k][2]);
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(raw_at(surf.s, 1 + k % 4, k % 3),
                SDL_MapRGB(surf.s->format, colours[k][0], colours[k][1], colours[k][2]))
          << f.bpp << " bpp, colour " << k;
    // (0, 0) and (4, 2) are never drawn, and on each side of drawn pixels.
    EXPECT_EQ(raw_at(surf.s, 0, 0), 0u);  // neighbours untouched
    EXPECT_EQ(raw_at(surf.s, 4, 2), 0u);
  }
}

TEST(DrawPixel, ThreeBytesInValueOrder) {
  Surface surf(4, 2, 24, 0xff0000, 0x00ff00, 0x0000ff);
  DrawPixel(surf.s, 2, 1, 0x12, 0x34, 0x56);
  const Uint8* p = byte_at(surf.s, 2, 1);
  // The mapped value is 0x123456 here, stored least significant byte first.
  EXPECT_EQ(p[0], 0x56);  // bits 0-7 of the mapped value: blue here
  EXPECT_EQ(p[1], 0x34);
  EXPECT_EQ(p[2], 0x12);
}

TEST(RgbSurface, ConvertsWhatThePlanesCannotRead) {
  // One red pixel in surfaces of several layouts: the surface the planes
  // read always has red in byte 2 and 3 or 4 bytes per pixel.
  const struct {
    int bpp;
    Uint32 r, g, b;
    bool same;
  } cases[] = {
      {24, 0xff0000, 0x00ff00, 0x0000ff, true},
      {32, 0xff0000, 0x00ff00, 0x0000ff, true},
      {24, 0x0000ff, 0x00ff00, 0xff0000, false},  // PNG-style byte order
      {32, 0x000000ff, 0x0000ff00, 0x00ff0000, false},
      {16, 0xf800, 0x07e0, 0x001f, false},
      {8, 0, 0, 0, false},  // palette
  };
  for (const auto& c : cases) {
    Surface surf(3, 2, c.bpp, c.r, c.g, c.b);
    ASSERT_NE(surf.s, nullptr);
    // Palette entry 1 is the red used below, so the fill maps to it exactly and the converted copy
    // holds (248, 0, 0).
    if (c.bpp == 8) {
      SDL_Color palette[2] = {{0, 0, 0, 0}, {248, 0, 0, 0}};
      SDL_SetColors(surf.s, palette, 0, 2);
    }
    // 248 fits a 5-bit red field without loss, so every layout yields the same red and the same
    // plane values.
    SDL_FillRect(surf.s, nullptr, SDL_MapRGB(surf.s->format, 248, 0, 0));
    SDL_Surface* rgb = sb_rgb_surface(surf.s);
    ASSERT_NE(rgb, nullptr);
    // Only the layouts with red in byte 2 and 3 or 4 bytes per pixel come back unconverted.
    EXPECT_EQ(rgb == surf.s, c.same) << c.bpp;
    ASSERT_GE(rgb->format->BytesPerPixel, 3);
    mat y = mat_new(2, 3), cr = mat_new(2, 3), cb = mat_new(2, 3);
    sb_planes_from_pixels(static_cast<unsigned char*>(rgb->pixels), rgb->pitch,
                          rgb->format->BytesPerPixel, y, cr, cb);
    EXPECT_EQ(y[1][2], 0.257 * 248 + 0.504 * 0 + 0.098 * 0 + 16) << c.bpp;
    EXPECT_EQ(cr[1][2], 0.439 * 248 - 0.368 * 0 - 0.071 * 0 + 128) << c.bpp;
    mat_delete(y);
    mat_delete(cr);
    mat_delete(cb);
    // A converted copy belongs to the caller; the original is freed by Surface.
    if (rgb != surf.s) SDL_FreeSurface(rgb);
  }
}

TEST(DisplaySurface, TwentyFourBits) {
  SDL_Surface* s = sb_display_surface(7, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 7);
  EXPECT_EQ(s->h, 5);
  EXPECT_EQ(s->format->BitsPerPixel, 24);
  SDL_FreeSurface(s);
}

TEST(SaveBmp, WritesAReadableBmp) {
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory.
  char dir[] = "/tmp/sbmark_bmpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  SDL_Surface* s = sb_display_surface(5, 3);
  ASSERT_NE(s, nullptr);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 10, 20, 30));
  DrawPixel(s, 4, 2, 200, 100, 50);
  // Any extension: the content is BMP.
  const std::string path = std::string(dir) + "/marked_sb.1.2_x.png";
  ASSERT_EQ(sb_save_bmp(s, path.c_str()), 0);
  SDL_Surface* back = SDL_LoadBMP(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, 5);
  EXPECT_EQ(back->h, 3);
  Uint8 rgb[3];
  rgb_at(back, 4, 2, rgb);
  EXPECT_EQ(rgb[0], 200);
  EXPECT_EQ(rgb[1], 100);
  EXPECT_EQ(rgb[2], 50);
  rgb_at(back, 0, 0, rgb);
  // Only the blue channel of the background (10, 20, 30) is checked.
  EXPECT_EQ(rgb[2], 30);
  SDL_FreeSurface(back);
  // A path in a directory that does not exist makes the file open fail, hence -1.
  EXPECT_EQ(sb_save_bmp(s, (std::string(dir) + "/no/such/dir.bmp").c_str()), -1);
  SDL_FreeSurface(s);
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
