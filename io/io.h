/* Diagnostics and formatted printing.
 *
 * The diagnostics (qel_warning, qel_error, __qel_assert) are declared in
 * io/diagnostics.h, included here; their messages go through the format
 * interpreter below, so a message may show whole containers.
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
 * ends the call: nothing more of the format is written, not even "[".  A
 * matrix row must fit its row format the same way, and must also be of the
 * type the matrix letter names ("#m" rows are doubles, so a "$P" default row
 * format draws the warning on every row); the brackets are still written.
 * An unknown letter, a malformed or over-long (more than 99 characters)
 * conversion, a width or a precision above 4096 (the most characters or
 * digits one value may ask of the C library), or a default format that does
 * not fit the elements it prints, writes
 * "## qel_vfprintf : unrecognized type ## " to standard error and ends the
 * process with status 1.
 */
#ifndef QEL_IO_IO_H
#define QEL_IO_IO_H

#include <stdarg.h>
#include <stdio.h>

#include "../io/diagnostics.h"

#ifdef __cplusplus
extern "C" {
#endif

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
