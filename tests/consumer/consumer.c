/* A C program built outside libqel against its installed headers and library. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "io/io.h"
#include <qel/qel.h>

#ifndef CONSUMER_OWN_IO
#error "the consumer's own io/io.h was not the one included"
#endif

int main(void) {
  if (strcmp(qel_version(), QEL_VERSION_STRING) != 0) {
    fprintf(stderr, "headers %s, library %s\n", QEL_VERSION_STRING, qel_version());
    return 1;
  }
  vec v = vec_new_arithm(0.0, 0.5, 5);
  v = _vec_push(v, 4.0);
  cvec z = cvec_new_set(cplx_I, 2);
  int ok = vec_length(v) == 6 && vec_sum(v) == 9.0 && ceq(cmul(z[0], z[1]), qel_cplx_make(-1, 0));
  qel_printf("v = $.1f, sum %g\n", v, vec_sum(v));
  vec_delete(v);
  cvec_delete(z);
  if (!ok) return 1;

  /* A product shared among threads (the thread runtime is linked). */
  qel_set_threads(2);
  mat a = mat_new_ones(100, 100), b = mat_new_ones(100, 100), c = mat_new(100, 100);
  mat_mul(c, a, b);
  ok = c[99][99] == 100.0 && qel_threads() >= 1;
  mat_delete(a), mat_delete(b), mat_delete(c);
  if (!ok) return 1;
  printf("C consumer ok, libqel %s\n", qel_version());
  return 0;
}
