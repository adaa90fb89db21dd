// Colour-plane conversions of the viewer.
#include "apps/sbmark/colour.h"

extern "C" void sb_planes_from_pixels(const unsigned char* pixels, int pitch,
                                      int bytes_per_pixel, mat y, mat cr, mat cb) {
  // The plane size is read from y alone; cr and cb must be at least as large, and the buffer must
  // hold h rows of pitch bytes.
  const int h = mat_height(y), w = mat_width(y);
  for (int i = 0; i < h; i++) {
    // The cast makes i * pitch a long product rather than an int one.
    const unsigned char* row = pixels + static_cast<long>(i) * pitch;
    for (int j = 0; j < w; j++) {
      const unsigned char* p = row + bytes_per_pixel * j;
      // Only bytes 0 to 2 of each pixel are read, so the fourth byte of a 4-byte pixel is ignored.
      const double r = p[2], g = p[1], b = p[0];
      y[i][j] = 0.257 * r + 0.504 * g + 0.098 * b + 16;
      cr[i][j] = 0.439 * r - 0.368 * g - 0.071 * b + 128;
      cb[i][j] = -0.148 * r - 0.291 * g + 0.439 * b + 128;
    }
  }
}

namespace {

int clamp_component(double v) {
  // The negated test is also true for NaN, which is thus turned into 0 before any int conversion.
  if (!(v >= 0)) return 0;  // NaN too: a coefficient blown up by the observer
  if (v > 255) return 255;
  return static_cast<int>(v);
}

}  // namespace

extern "C" void sb_pixel_from_planes(double y, double cr, double cb, int clamp, int rgb[3]) {
  const double yy = 1.164 * (y - 16);
  const double c[3] = {yy + 1.596 * (cr - 128), yy - 0.813 * (cr - 128) - 0.391 * (cb - 128),
                       yy + 2.018 * (cb - 128)};
  for (int k = 0; k < 3; k++)
    rgb[k] = clamp ? clamp_component(c[k]) : static_cast<int>(c[k]) & 0xff;
}

extern "C" void sb_render_planes(const mat y, const mat cr, const mat cb, int clamp,
                                 sb_pixel_sink sink, void* context) {
  const int h = mat_height(y), w = mat_width(y);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      int rgb[3];
      sb_pixel_from_planes(y[i][j], cr[i][j], cb[i][j], clamp, rgb);
      // The sink gets x as the column j and y as the row i.
      sink(context, j, i, rgb[0], rgb[1], rgb[2]);
    }
}
