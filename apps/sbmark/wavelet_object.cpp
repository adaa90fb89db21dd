// The viewer's use of the 2D 9/7 wavelet objects, every use checked.
#include "apps/sbmark/wavelet_object.h"

#include <cstdlib>

#include "transforms/object.h"
#include "transforms/wavelet.h"
#include "transforms/wavelet2D.h"

// The name a failed checked cast gives in its fatal message.
constexpr char kUnit[] = "sbmark";

extern "C" void* sb_wavelet_new(int levels) {
  void* block = malloc(sizeof(qel_wavelet2D_t));
  return qel_wavelet2D_t_instanciate(block, 0, qel_wavelet_lifting_97, levels);
}

extern "C" mat sb_wavelet_transform(void* wavelet, mat m) {
  QEL_CAST_IN(kUnit, qel_wavelet2D_t, wavelet);
  qel_transform2D_t* t = QEL_CAST_IN(kUnit, qel_transform2D_t, wavelet);
  return t->transform(t, m);
}

extern "C" mat sb_wavelet_itransform(void* wavelet, mat coefficients) {
  QEL_CAST_IN(kUnit, qel_wavelet2D_t, wavelet);
  qel_transform2D_t* t = QEL_CAST_IN(kUnit, qel_transform2D_t, wavelet);
  return t->itransform(t, coefficients);
}

extern "C" void sb_wavelet_delete(void* wavelet) {
  QEL_CAST_IN(kUnit, qel_object_t, wavelet)->destructor(wavelet);
}

extern "C" int sb_wavelet_max_levels(int w, int h) {
  int levels = 0;
  // Level s works on ceil(w / 2^s) x ceil(h / 2^s).
  for (long long scale = 1; (w + scale - 1) / scale >= 4 && (h + scale - 1) / scale >= 3;
       scale *= 2)
    levels++;
  return levels;
}

extern "C" long long sb_working_set_bytes(int w, int h, int levels) {
  if (w <= 0 || h <= 0) return 0;
  const int l = levels > 0 ? levels : 0;
  const long long scale = 1LL << l;
  const long long pw = (w + scale - 1) / scale * scale, ph = (h + scale - 1) / scale * scale;
  const long long matrices = 8LL * w * h, buffer = 2 * pw * ph;
  return (long long)sizeof(double) * (matrices + buffer);
}
