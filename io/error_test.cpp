#include "io/error.hpp"

#include <gtest/gtest.h>

#include <semaphore>
#include <string>
#include <thread>

#include "io/io.h"

namespace {

// The message of the qel::error that `call` throws, or "" if it throws none.
template <class F>
std::string thrown(F call) {
  try {
    call();
  } catch (const qel::error& e) {
    return e.what();
  }
  return "";
}

// The error handler in place, read without changing it.
qel_error_handler_t current_handler() {
  qel_error_handler_t handler = qel_set_error_handler(nullptr);
  qel_set_error_handler(handler);
  return handler;
}

void exit_with_seven(const char*) { std::exit(7); }

TEST(ThrowingErrors, ErrorThrowsTheFormattedMessageInsideTheScope) {
  {
    qel::throwing_errors scope;
    EXPECT_EQ(thrown([] { qel_error("bad %d %s\n", 7, "input"); }), "bad 7 input\n");
    // qel::error is a std::runtime_error, so a generic handler catches it.
    EXPECT_THROW(qel_error("again"), std::runtime_error);
  }
  EXPECT_EQ(current_handler(), nullptr);
}

// Scopes nest; the handler before the outermost one comes back at the end.
TEST(ThrowingErrors, NestedScopesRestoreTheOuterHandler) {
  qel_set_error_handler(exit_with_seven);
  {
    qel::throwing_errors outer;
    {
      qel::throwing_errors inner;
      EXPECT_EQ(thrown([] { qel_error("inner"); }), "inner");
    }
    EXPECT_EQ(thrown([] { qel_error("outer"); }), "outer");
  }
  EXPECT_EQ(qel_set_error_handler(nullptr), &exit_with_seven);
}

// Scopes on two threads close out of order: the one still open keeps
// throwing, and the last to close restores the default.
TEST(ThrowingErrors, ScopesOnSeveralThreadsCloseInAnyOrder) {
  std::binary_semaphore second_open(0), first_closed(0);
  std::string caught;
  std::thread other;
  {
    qel::throwing_errors first;
    other = std::thread([&] {
      qel::throwing_errors second;
      second_open.release();
      first_closed.acquire();
      caught = thrown([] { qel_error("second"); });
    });
    second_open.acquire();
  }
  first_closed.release();
  other.join();
  EXPECT_EQ(caught, "second");
  EXPECT_EQ(current_handler(), nullptr);
}

// A thread without a scope keeps the behaviour it had: the default message
// and status 1, or the handler the scopes displaced.
TEST(ThrowingErrorsDeath, ThreadWithoutScopeKeepsItsBehaviour) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qel::throwing_errors scope;
        std::thread([] { qel_error("plain %d", 1); }).join();
      },
      testing::ExitedWithCode(1), "^## QEL Error : io:96 ##  plain 1\n$");
  EXPECT_EXIT(
      {
        qel_set_error_handler(exit_with_seven);
        qel::throwing_errors scope;
        std::thread([] { qel_error("plain"); }).join();
      },
      testing::ExitedWithCode(7), "^$");
}

}  // namespace
