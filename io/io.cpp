// Diagnostics and formatted printing (interim: plain stdio formatting).
#include "io/io.h"

#include <cstdlib>
#include <cstring>

char qel_printf_vec_default_fmt[21] = "%.3lf";
char qel_printf_mat_default_fmt[21] = "$9.3lf";

void qel_vfprintf(FILE* stream, const char* format, va_list args) { vfprintf(stream, format, args); }

void qel_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "## QEL Warning : %s:%d ##  ", "io", 80);
  qel_vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}

void qel_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "## QEL Error : %s:%d ##  ", "io", 96);
  qel_vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  exit(1);
}
