// The viewer's thin SDL 1.2 layer.
#include "apps/sbmark/display.h"

#include <cstring>

extern "C" void DrawPixel(SDL_Surface* s, int x, int y, Uint8 r, Uint8 g, Uint8 b) {
  // For a palette surface the mapped value is the index of the nearest palette colour.
  const Uint32 v = SDL_MapRGB(s->format, r, g, b);
  // Rows start pitch bytes apart, which can exceed the width times the pixel size.
  Uint8* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
  switch (s->format->BytesPerPixel) {
    case 1:
      row[x] = static_cast<Uint8>(v);
      break;
    case 2: {
      const Uint16 u = static_cast<Uint16>(v);
      // memcpy stores the value in host byte order without needing an aligned address.
      memcpy(row + 2 * x, &u, 2);
      break;
    }
    case 3:
      // The three bytes go out least significant first: with R mask 0xff0000, colour (0x12, 0x34,
      // 0x56) maps to 0x123456 and is stored as 0x56, 0x34, 0x12.
      row[3 * x] = static_cast<Uint8>(v);
      row[3 * x + 1] = static_cast<Uint8>(v >> 8);
      row[3 * x + 2] = static_cast<Uint8>(v >> 16);
      break;
    case 4:
      memcpy(row + 4 * x, &v, 4);
      break;
    default:
      break;
  }
}

// Surfaces that need no lock return 0 without any call into SDL.
extern "C" int sb_lock(SDL_Surface* s) { return SDL_MUSTLOCK(s) ? SDL_LockSurface(s) : 0; }

extern "C" void sb_unlock(SDL_Surface* s) {
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

namespace {

// R, G, B in bytes 2, 1, 0 of each pixel, on this little-endian platform.
constexpr Uint32 kRmask = 0xff0000, kGmask = 0x00ff00, kBmask = 0x0000ff;

}  // namespace

extern "C" SDL_Surface* sb_rgb_surface(SDL_Surface* loaded) {
  const SDL_PixelFormat* f = loaded->format;
  // When the result is `loaded` itself, the caller must free only one of the two pointers.
  if ((f->BytesPerPixel == 3 || f->BytesPerPixel == 4) && f->Rmask == kRmask &&
      f->Gmask == kGmask && f->Bmask == kBmask)
    return loaded;
  // The 1 x 1 surface only supplies the target pixel format and is freed right after the
  // conversion.
  SDL_Surface* model = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 24, kRmask, kGmask, kBmask, 0);
  if (!model) return nullptr;
  SDL_Surface* copy = SDL_ConvertSurface(loaded, model->format, SDL_SWSURFACE);
  SDL_FreeSurface(model);
  return copy;
}

extern "C" SDL_Surface* sb_display_surface(int w, int h) {
  // Zero masks leave the channel layout to SDL's defaults.
  return SDL_CreateRGBSurface(SDL_SRCALPHA, w, h, 24, 0, 0, 0, 0);
}

namespace {

SDL_Rect centred(const SDL_Surface* screen, const SDL_Surface* image) {
  SDL_Rect r;
  // Half-differences centre the image: a 640-wide screen and a 101-wide image give 320 - 50 = 270,
  // and an image larger than the screen gives a negative offset.
  r.x = static_cast<Sint16>(screen->w / 2 - image->w / 2);
  r.y = static_cast<Sint16>(screen->h / 2 - image->h / 2);
  r.w = static_cast<Uint16>(image->w);
  r.h = static_cast<Uint16>(image->h);
  return r;
}

}  // namespace

extern "C" void sb_show_centred(SDL_Surface* screen, SDL_Surface* image) {
  SDL_Rect r = centred(screen, image);
  SDL_UpperBlit(image, nullptr, screen, &r);
  SDL_Flip(screen);
}

extern "C" void sb_fade_to_grey(SDL_Surface* screen, SDL_Surface* image) {
  SDL_SetAlpha(image, SDL_SRCALPHA, 255);
  // n takes the values 205, 155, 105, 55, 5 and -45; the last becomes 211 after & 0xff.
  for (int n = 205; n > -50; n -= 50) {
    const Uint8 alpha = static_cast<Uint8>(n & 0xff);
    SDL_FillRect(image, nullptr, SDL_MapRGBA(screen->format, 128, 128, 128, alpha));
    sb_show_centred(screen, image);
  }
}

extern "C" void sb_clear_to_grey(SDL_Surface* screen, SDL_Surface* image) {
  SDL_FillRect(image, nullptr, SDL_MapRGB(image->format, 128, 128, 128));
  sb_show_centred(screen, image);
}

extern "C" int sb_save_bmp(SDL_Surface* surface, const char* path) {
  SDL_RWops* out = SDL_RWFromFile(path, "wb");
  if (!out) return -1;
  // The last argument 1 makes SDL close the file when it is done.
  return SDL_SaveBMP_RW(surface, out, 1);
}
