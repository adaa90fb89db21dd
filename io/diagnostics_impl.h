// Diagnostics internals shared by the io unit and the C++ error scope.
#ifndef QEL_IO_DIAGNOSTICS_IMPL_H
#define QEL_IO_DIAGNOSTICS_IMPL_H

namespace qel {

// What qel_error does without a handler, for a message already formatted:
// the fixed head, the message and a newline on standard error, then exit
// status 1.
[[noreturn]] void default_error(const char* message);

}  // namespace qel

#endif  // QEL_IO_DIAGNOSTICS_IMPL_H
