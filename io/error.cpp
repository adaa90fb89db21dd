// The throwing error scope of io/error.hpp.
//
// One handler, throw_on_scope_threads, is installed while any scope is open
// anywhere in the process.  Each thread counts its own open scopes: an error
// on a thread with a scope throws; on any other thread it goes where it would
// have gone without the scopes (the handler they displaced, or the default).
#include "io/error.hpp"

#include <cstdlib>
#include <mutex>

#include "io/diagnostics_impl.h"

namespace {

std::mutex scopes_mutex;
int open_scopes = 0;                      // in the whole process, guarded by scopes_mutex
qel_error_handler_t displaced = nullptr;  // the handler before the first scope opened
thread_local int thread_scopes = 0;       // open on this thread (or lent by its team's caller)

[[noreturn]] void throw_on_scope_threads(const char* message) {
  if (thread_scopes > 0) throw qel::error(message);
  qel_error_handler_t outer;
  {
    std::lock_guard<std::mutex> lock(scopes_mutex);
    outer = displaced;
  }
  if (!outer) qel::default_error(message);
  outer(message);
  std::exit(1);  // as qel_error does when a handler returns
}

}  // namespace

namespace qel {

int& thread_error_scopes() { return thread_scopes; }

throwing_errors::throwing_errors() {
  std::lock_guard<std::mutex> lock(scopes_mutex);
  qel_error_handler_t previous = qel_set_error_handler(throw_on_scope_threads);
  if (open_scopes++ == 0) displaced = previous;
  thread_scopes++;
}

throwing_errors::~throwing_errors() {
  std::lock_guard<std::mutex> lock(scopes_mutex);
  thread_scopes--;
  if (--open_scopes == 0) qel_set_error_handler(displaced);
}

}  // namespace qel
