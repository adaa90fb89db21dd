// Running a test at several thread counts (C++ only, tests only).
//
//   for (int n : qel::testing::kThreadCounts) {
//     qel::testing::ThreadCount scope(n);
//     ...every result must have the one-thread bits...
//   }
#ifndef QEL_CONTAINERS_THREADS_TESTING_H
#define QEL_CONTAINERS_THREADS_TESTING_H

#include "containers/threads.h"

namespace qel::testing {

// One thread, a few (one odd), more than the tiles of a small input, and one
// per core (0).
inline constexpr int kThreadCounts[] = {1, 2, 3, 8, 0};

// Sets the thread count for its lifetime, then restores the previous one.
class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(qel_threads()) { qel_set_threads(n); }
  ~ThreadCount() { qel_set_threads(saved_); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  int saved_;
};

}  // namespace qel::testing

#endif  // QEL_CONTAINERS_THREADS_TESTING_H
