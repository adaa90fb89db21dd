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
  printf("C consumer ok, libqel %s\n", qel_version());
  return 0;
}
