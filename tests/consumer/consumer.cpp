// A C++ program built outside libqel against its installed headers and library.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/io.h"
#include <qel/io/error.hpp>
#include <qel/qel.h>

#ifndef CONSUMER_OWN_IO
#error "the consumer's own io/io.h was not the one included"
#endif

int main() {
  if (std::strcmp(qel_version(), QEL_VERSION_STRING) != 0) {
    std::fprintf(stderr, "headers %s, library %s\n", QEL_VERSION_STRING, qel_version());
    return 1;
  }
  // A fixed seed makes the random image the same on every run.
  qel_seed(7);
  mat image = mat_new_randn(16, 16);
  qel_wavelet2D_t* w = qel_wavelet2D_new(qel_wavelet_lifting_97, 2);
  qel_transform2D_t* t = QEL_CAST(qel_transform2D_t, w);
  mat coefficients = t->transform(t, image);
  mat back = t->itransform(t, coefficients);
  double worst = 0;
  // worst becomes the largest absolute difference between the image and its round trip.
  for (int i = 0; i < mat_height(image); i++)
    for (int j = 0; j < mat_width(image); j++) worst = std::fmax(worst, std::fabs(back[i][j] - image[i][j]));
  QEL_CAST(qel_object_t, w)->destructor(w);
  mat_delete(image);
  mat_delete(coefficients);
  mat_delete(back);
  // Written as a negation so that a NaN in worst also fails.
  if (!(worst < 1e-9)) {
    std::fprintf(stderr, "wavelet round trip off by %g\n", worst);
    return 1;
  }
  // A library error inside a throwing scope is an exception the program survives.
  try {
    // The second row "3x" is malformed, so mat_new_string must throw before mat_delete runs;
    // reaching the next line means the text was accepted.
    qel::throwing_errors scope;
    mat_delete(mat_new_string("[1 2; 3x]"));
    std::fprintf(stderr, "a malformed matrix text was accepted\n");
    return 1;
  } catch (const qel::error&) {
  }
  std::printf("C++ consumer ok, libqel %s\n", qel_version());
  return 0;
}
