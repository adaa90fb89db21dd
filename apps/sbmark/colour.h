/* Colour-plane conversions of the viewer.
 *
 * Images are split into a luminance plane Y and two chrominance planes Cr
 * and Cb (studio-range coefficients, as below), the luminance is marked, and
 * the pixels are rebuilt from the three planes:
 *
 *   Y  =  0.257 R + 0.504 G + 0.098 B + 16
 *   Cr =  0.439 R - 0.368 G - 0.071 B + 128
 *   Cb = -0.148 R - 0.291 G + 0.439 B + 128
 *
 *   Y' = 1.164 (Y - 16)
 *   R  = Y' + 1.596 (Cr - 128)
 *   G  = Y' - 0.813 (Cr - 128) - 0.391 (Cb - 128)
 *   B  = Y' + 2.018 (Cb - 128)
 *
 * Each sum is evaluated left to right as written.
 */
#ifndef QEL_APPS_SBMARK_COLOUR_H
#define QEL_APPS_SBMARK_COLOUR_H

#include "containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the H x W planes from packed pixels: row y starts at
 * pixels + y * pitch, pixel x at bytes_per_pixel * x within it, and its bytes
 * 2, 1, 0 are R, G, B.
 * REQUIRES: bytes_per_pixel is 3 or 4; the planes are H x W. */
void sb_planes_from_pixels(const unsigned char* pixels, int pitch, int bytes_per_pixel,
                           mat y, mat cr, mat cb);

/* One pixel from its plane values.  Without clamping each component is
 * truncated toward zero and keeps its low 8 bits (the unmarked first
 * display); with clamping, components below 0 (and NaN) give 0, above 255
 * give 255, the rest are truncated. */
void sb_pixel_from_planes(double y, double cr, double cb, int clamp, int rgb[3]);

/* Receives the pixels of sb_render_planes. */
typedef void (*sb_pixel_sink)(void* context, int x, int y, int r, int g, int b);

/* Rebuilds every pixel of the H x W planes and hands it to `sink`, row by
 * row. */
void sb_render_planes(const mat y, const mat cr, const mat cb, int clamp, sb_pixel_sink sink,
                      void* context);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_COLOUR_H */
