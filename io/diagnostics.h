/* Diagnostics: the library's only way of reporting a failure.
 *
 * qel_warning and qel_error write a fixed head, the message and a newline to
 * standard error; qel_error then exits with status 1.  A message goes through
 * the library's format interpreter (io/io.h), so it may show whole containers
 * with the '$' and '#' conversions.  __qel_assert stops the process.
 *
 * A host that must survive an error installs its own handlers: the error
 * handler receives the formatted message (without the fixed head and without
 * the newline) and must not return: it exits, longjmps or throws (C++:
 * qel::throwing_errors in io/error.hpp, installed as <qel/io/error.hpp>).
 * If it returns, the process exits with status 1, as without a handler.  The warning handler receives the message the same way
 * and the call goes on when it returns.  Handlers are per process, shared by
 * every thread; setting one is atomic.  Assertions mark programming errors
 * and always end the process.
 *
 * This header is separate from the printing family so that the containers,
 * which report through these calls, need nothing else of the printing unit.
 * The functions are defined in the io unit.
 */
#ifndef QEL_IO_DIAGNOSTICS_H
#define QEL_IO_DIAGNOSTICS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A handler receives the formatted message, NUL-terminated. */
typedef void (*qel_error_handler_t)(const char* message);
typedef void (*qel_warning_handler_t)(const char* message);

/* Install a handler (NULL restores the default: the fixed head and the
 * message on standard error, then exit status 1 for errors).  Each returns the
 * handler it replaces, NULL for the default. */
qel_error_handler_t qel_set_error_handler(qel_error_handler_t handler);
qel_warning_handler_t qel_set_warning_handler(qel_warning_handler_t handler);

/* Writes "## QEL Warning : io:80 ##  ", the message and a newline to stderr
 * (or hands the message to the warning handler). */
void qel_warning(const char* format, ...);
/* Writes "## QEL Error : io:96 ##  ", the message and a newline to stderr,
 * then exits with status 1; with a handler installed, hands it the message
 * instead. */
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
