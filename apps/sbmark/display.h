/* The viewer's thin SDL 1.2 layer: pixels, surfaces, blits and fades.
 *
 * Everything here works on SDL surfaces; only sb_show_centred and
 * sb_fade_to_grey need an open video mode.
 */
#ifndef QEL_APPS_SBMARK_DISPLAY_H
#define QEL_APPS_SBMARK_DISPLAY_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Maps (r, g, b) into the surface's format and stores it at (x, y), for
 * surfaces of 1 to 4 bytes per pixel (others are left alone).
 * REQUIRES: (x, y) inside the surface; the surface locked when
 * SDL_MUSTLOCK says so. */
void DrawPixel(SDL_Surface* surface, int x, int y, Uint8 r, Uint8 g, Uint8 b);

/* Lock and unlock, only when SDL requires it for pixel access.  sb_lock
 * returns SDL_LockSurface's result (0 when no lock is needed). */
int sb_lock(SDL_Surface* surface);
void sb_unlock(SDL_Surface* surface);

/* A surface whose pixels are 3 or 4 bytes with R, G, B in bytes 2, 1, 0:
 * `loaded` itself when it already is one, otherwise a new 24-bit copy that
 * the caller frees (null, with SDL_GetError set, when the copy fails). */
SDL_Surface* sb_rgb_surface(SDL_Surface* loaded);

/* The display surface of a screen: w x h, 24 bits per pixel, per-surface
 * alpha flag, default masks.  Null on failure. */
SDL_Surface* sb_display_surface(int w, int h);

/* Blits `image` to the centre of the screen (negative offsets crop) and
 * flips. */
void sb_show_centred(SDL_Surface* screen, SDL_Surface* image);

/* Turns the image area mid-grey in six fills of (128, 128, 128) with
 * alpha 205, 155, 105, 55, 5, -45 modulo 256, each blitted and flipped. */
void sb_fade_to_grey(SDL_Surface* screen, SDL_Surface* image);

/* Fills the image with mid-grey (128, 128, 128), blits it centred and
 * flips: the image area disappears into the background at once. */
void sb_clear_to_grey(SDL_Surface* screen, SDL_Surface* image);

/* Writes the surface as a BMP file.  Returns 0 or -1 (SDL_GetError set). */
int sb_save_bmp(SDL_Surface* surface, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_DISPLAY_H */
