/* Diagnostics and formatted printing.
 *
 * qel_warning and qel_error are the library's only way of reporting: a fixed
 * head, the message and a newline on standard error; qel_error then exits
 * with status 1.  Messages go through the library's format interpreter, so a
 * message may show whole containers.
 *
 * The interpreter copies plain text and understands three introducers, each
 * conversion running up to the first letter of its set:
 *
 *   %  scalars:  d c x (int; x writes "0x" first), s (text), p (pointer),
 *                f g (double), z (cplx by value), P (a vec of polynomial
 *                coefficients, element i for X^i)
 *   $  vectors:  f g v (vec), d i x (ivec), b (bvec), z (cvec),
 *                P (a vector of references to polynomials)
 *   #  matrices: f g m (mat), d i x (imat), b (bmat), z (cmat), P
 *
 * "%%", "$$" and "##" write one character.  Between the introducer and the
 * letter only flags, a width, a precision and length letters may appear;
 * length letters are ignored (each letter reads the argument type above).
 * "$v" and "#m" use the default formats below instead of their own text.
 * A vector whose element size does not fit the letter draws a warning and
 * ends the call: nothing more of the format is written, not even "[".
 * An unknown letter, a malformed or over-long (more than 99 characters)
 * conversion, or a default format that does not fit the elements it prints,
 * writes "## qel_vfprintf : unrecognized type ## " to standard error and ends
 * the process with status 1.
 */
#ifndef QEL_IO_IO_H
#define QEL_IO_IO_H

#include <stdarg.h>
#include <stdio.h>

#include "../containers/vec.h"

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

/* ---- Formatted printing ----
 * REQUIRES: the arguments follow the format in order, one per conversion, of
 * the types listed above. */

void qel_printf(const char* format, ...);
void qel_vprintf(const char* format, va_list args);
void qel_fprintf(FILE* stream, const char* format, ...);
void qel_vfprintf(FILE* stream, const char* format, va_list args);

/* ---- Default container formats ----
 * Element format of "$v" (initially "%.3lf") and row format of "#m"
 * (initially "$9.3lf"); process-wide, at most 20 characters each.  A setter
 * given a longer text warns and keeps the current default. */
extern char qel_printf_vec_default_fmt[21];
extern char qel_printf_mat_default_fmt[21];

void qel_set_vec_default_fmt(const char* format);
void qel_set_mat_default_fmt(const char* format);

#ifdef __cplusplus
}
#endif

#endif /* QEL_IO_IO_H */
