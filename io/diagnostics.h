/* Diagnostics: the library's only way of reporting a failure.
 *
 * qel_warning and qel_error write a fixed head, the message and a newline to
 * standard error; qel_error then exits with status 1.  A message goes through
 * the library's format interpreter (io/io.h), so it may show whole containers
 * with the '$' and '#' conversions.  __qel_assert stops the process.
 *
 * This header is separate from the printing family so that the containers,
 * which report through these three calls, need nothing else of the printing
 * unit.  The functions are defined in the io unit.
 */
#ifndef QEL_IO_DIAGNOSTICS_H
#define QEL_IO_DIAGNOSTICS_H

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* QEL_IO_DIAGNOSTICS_H */
