// Library errors as C++ exceptions (C++ only; qel.h does not include it).
//
// By default a library error writes its message to standard error and ends
// the process with status 1 (io/diagnostics.h).  A C++ host that must survive
// bad input opens a qel::throwing_errors scope around its calls: inside it,
// every error of the library, "Out of memory" included, throws qel::error
// carrying the message, and the failing call releases what it had allocated
// and closes the files it had opened before the exception leaves it.
//
//   #include <qel/qel.h>
//   #include <qel/io/error.hpp>
//
//   try {
//     qel::throwing_errors scope;
//     mat m = mat_new_string(text);  // a malformed text throws here
//     ...
//   } catch (const qel::error& e) {
//     std::cerr << "rejected: " << e.what() << '\n';
//   }
//
// The error handler is one per process (qel_set_error_handler); the scope
// shares it fairly between threads:
//   - scopes nest, on one thread or on several at once, in any order: the
//     throwing handler stays installed while any scope is open, and the last
//     one to close puts back the handler that was there before the first one
//     opened;
//   - an error throws only on a thread that has a scope open; on any other
//     thread it goes to that earlier handler, or to the default message and
//     exit status 1 when there was none.
// A scope closes on the thread that opened it (a local variable does).  Do
// not set another error handler while a scope is open.  Warnings are not
// affected (qel_set_warning_handler).  Assertions (__qel_assert) still end the
// process: they mark programming errors, not bad input.
#ifndef QEL_IO_ERROR_HPP
#define QEL_IO_ERROR_HPP

#ifndef __cplusplus
#error "io/error.hpp is a C++ header"
#endif

#include <stdexcept>
#include <string>

#include "../io/diagnostics.h"

namespace qel {

// A library error: what() is the message the default handler would have
// printed after its fixed head (without the trailing newline it adds).
class error : public std::runtime_error {
 public:
  explicit error(const char* message) : std::runtime_error(message) {}
  explicit error(const std::string& message) : std::runtime_error(message) {}
};

// While an object of this class lives, library errors raised on its thread
// throw qel::error.  Not copyable, not movable: it is a scope, declared as a
// local variable.
class throwing_errors {
 public:
  throwing_errors();
  ~throwing_errors();
  throwing_errors(const throwing_errors&) = delete;
  throwing_errors& operator=(const throwing_errors&) = delete;
};

}  // namespace qel

#endif  // QEL_IO_ERROR_HPP
