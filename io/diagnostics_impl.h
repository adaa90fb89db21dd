// Diagnostics internals shared by the io unit and the C++ error scope.
#ifndef QEL_IO_DIAGNOSTICS_IMPL_H
#define QEL_IO_DIAGNOSTICS_IMPL_H

namespace qel {

// What qel_error does without a handler, for a message already formatted:
// the fixed head, the message and a newline on standard error, then exit
// status 1.
[[noreturn]] void default_error(const char* message);

// How many qel::throwing_errors scopes are open for the calling thread: an
// error raised on a thread with one throws qel::error.  A thread that works
// for another one (a member of an operation's team) takes that thread's
// count for the time of the work, so an error in its share of the work
// reaches the caller the way the caller's own errors do.
int& thread_error_scopes();

}  // namespace qel

#endif  // QEL_IO_DIAGNOSTICS_IMPL_H
