/* Diagnostics and formatted printing.
 *
 * qel_warning and qel_error are the library's only way of reporting: a fixed
 * head, the message and a newline on standard error; qel_error then exits
 * with status 1.  Messages go through the library's format interpreter, which
 * understands the ordinary printf conversions plus
 *
 *   $...  a whole vector   (letters i d x b f g v z P)
 *   #...  a whole matrix   (letters i d x b f g m z P)
 *   %z    a complex value, %P a polynomial (a vec of coefficients)
 *
 * "%%", "$$" and "##" write one character.  An unknown conversion letter ends
 * the process with status 1.
 */
#ifndef QEL_IO_IO_H
#define QEL_IO_IO_H

#include <stdarg.h>
#include <stdio.h>

#include "containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Diagnostics ---- */

/* Writes "## QEL Warning : io:80 ##  ", the message and a newline to stderr. */
void qel_warning(const char* format, ...);
/* Writes "## QEL Error : io:96 ##  ", the message and a newline to stderr,
 * then exits with status 1. */
void qel_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;
/* Does nothing when condition is non-zero; otherwise writes
 * "## QEL Assert : <unit>:<line> ##  <message>\n" to stderr and aborts. */
void __qel_assert(int condition, const char* unit, int line, const char* message);

/* ---- Formatted printing ---- */

void qel_printf(const char* format, ...);
void qel_vprintf(const char* format, va_list args);
void qel_fprintf(FILE* stream, const char* format, ...);
void qel_vfprintf(FILE* stream, const char* format, va_list args);

/* ---- Default container formats ----
 * Element format of "$v" (initially "%.3lf") and row format of "#m"
 * (initially "$9.3lf"); at most 20 characters each. */
extern char qel_printf_vec_default_fmt[21];
extern char qel_printf_mat_default_fmt[21];

void qel_set_vec_default_fmt(const char* format);
void qel_set_mat_default_fmt(const char* format);

#ifdef __cplusplus
}
#endif

#endif /* QEL_IO_IO_H */
