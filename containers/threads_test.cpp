#include "containers/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "containers/mat_ops.h"
#include "containers/threads_impl.h"
#include "io/diagnostics.h"
#include "transforms/wavelet2D.h"

namespace {

// Restores the count a test changed.
class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = qel_threads(); }
  void TearDown() override { qel_set_threads(saved_); }
 private:
  int saved_ = 1;
};

std::vector<std::string> g_warnings;
void keep_warning(const char* message) { g_warnings.push_back(message); }

// The number of threads of this process.
int process_threads() {
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

TEST_F(ThreadsTest, CountsSetAndRefused) {
  const bool threads = qel::threads::supported();
  const int cores = threads ? qel::threads::available_cores() : 1;
  qel_warning_handler_t previous = qel_set_warning_handler(keep_warning);
  g_warnings.clear();
  struct Case {
    int set, want;  // want: the count after the call, -1 for "unchanged"
  };
  const Case cases[] = {{1, 1}, {3, 3}, {0, cores}, {8, 8}, {1024, 1024}, {-1, -1}, {1025, -1}, {2, 2}};
  int expected_warnings = 0;
  for (const Case& c : cases) {
    int before = qel_threads();
    qel_set_threads(c.set);
    int want = c.want < 0 ? before : (threads ? c.want : 1);
    EXPECT_EQ(qel_threads(), want) << c.set;
    if (c.want < 0) {
      ASSERT_EQ(int(g_warnings.size()), ++expected_warnings);
      EXPECT_EQ(g_warnings.back(),
                "qel_set_threads(" + std::to_string(c.set) + "): the count must be from 0 to 1024; ignored");
    }
  }
  EXPECT_EQ(int(g_warnings.size()), expected_warnings);
  qel_set_warning_handler(previous);
}

// Escapes a text for an exact match in a death-test regular expression.
std::string exactly(const std::string& text) {
  std::string re = "^";
  for (char ch : text) {
    if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) re += '\\';
    re += ch;
  }
  return re + "$";
}

// QEL_THREADS is read once, at the first use, so each case runs in a fresh
// process of this program: the child sets the variable, reports the count,
// changes the variable (too late), reports again, then sets the count itself.
TEST(ThreadsEnvironment, GivesTheFirstCountAndWarnsOnOtherValues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool threads = qel::threads::supported();
  const int cores = threads ? qel::threads::available_cores() : 1;
  struct Case {
    const char* value;  // nullptr: unset
    int count;          // -1: not a count
  };
  const Case cases[] = {{nullptr, 1}, {"", 1},     {"1", 1},   {"3", 3},    {"0", cores},   {"1024", 1024},
                        {"1025", -1}, {"-2", -1}, {"x", -1}, {"4 ", -1}, {" 4", -1}, {"99999999999", -1}};
  for (const Case& c : cases) {
    int first = c.count < 0 ? 1 : (threads ? c.count : 1);
    std::string want = "count " + std::to_string(first) + "\ncount " + std::to_string(first) + "\ncount " +
                       std::to_string(threads ? 2 : 1) + "\n";
    if (c.count < 0)
      want = "## QEL Warning : io:80 ##  QEL_THREADS=\"" + std::string(c.value) +
             "\" is not a thread count from 0 to 1024; ignored\n" + want;
    EXPECT_EXIT(
        {
          if (c.value) setenv("QEL_THREADS", c.value, 1);
          else unsetenv("QEL_THREADS");
          std::fprintf(stderr, "count %d\n", qel_threads());
          setenv("QEL_THREADS", "5", 1);
          std::fprintf(stderr, "count %d\n", qel_threads());
          qel_set_threads(2);
          std::fprintf(stderr, "count %d\n", qel_threads());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), exactly(want))
        << (c.value ? c.value : "(unset)");
  }
}

// A product large enough to be shared, then the number of threads it left
// behind as the exit status.  (A sanitizer's runtime may have a thread of
// its own from the start.)
[[noreturn]] void product_then_exit_with_new_threads() {
  int before = process_threads();
  mat a = mat_new_ones(300, 300), b = mat_new_ones(300, 300), c = mat_new(300, 300);
  mat_mul(c, a, b);
  int ok = c[299][299] == 300.0;
  mat_delete(a), mat_delete(b), mat_delete(c);
  std::exit(ok ? process_threads() - before : 100);
}

TEST(ThreadsByDefault, NoThreadIsCreatedUnlessAskedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("QEL_THREADS");
        product_then_exit_with_new_threads();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("QEL_THREADS", "1", 1);
        product_then_exit_with_new_threads();
      },
      ::testing::ExitedWithCode(0), "");
  // Asked for four, a team has its helpers while it runs (the count above
  // would see them).
  if (qel::threads::supported()) {
    EXPECT_EXIT(
        {
          qel_set_threads(4);
          int before = process_threads();
          int seen = 0;
          qel::threads::run(4, [&](qel::threads::Team& team) {
            if (team.index() == 0) seen = process_threads();
            team.for_each(4, [](int) {});
          });
          std::exit(seen - before);
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) >= 3; }, "");  // its three helpers
  }
}

// A child made by fork() after teams ran keeps working, on one thread (the
// OpenMP runtime's helpers do not exist there).  A hang would be killed by
// the alarm and fail the test.
TEST_F(ThreadsTest, AChildProcessAfterForkStillComputes) {
  qel_set_threads(4);
  mat a = mat_new_ones(300, 300), b = mat_new_ones(300, 300), c = mat_new(300, 300);
  mat_mul(c, a, b);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(60);
    mat_mul(c, a, b);
    _exit(c[299][299] == 300.0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  mat_mul(c, a, b);  // the parent keeps its team
  EXPECT_EQ(c[0][0], 300.0);
  mat_delete(a), mat_delete(b), mat_delete(c);
}

TEST_F(ThreadsTest, EveryTaskRunsOnceWhateverTheTeam) {
  for (int threads : {1, 2, 3, 8, 0}) {
    qel_set_threads(threads);
    for (int tasks : {0, 1, 5, 64}) {
      std::vector<int> runs(size_t(tasks), 0);
      qel::threads::parallel_for(tasks, qel_threads(), [&](int t) { runs[size_t(t)]++; });
      EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), tasks) << threads << " threads, " << tasks << " tasks";
    }
  }
}

TEST_F(ThreadsTest, PhasesOfOneTeamFollowEachOther) {
  qel_set_threads(4);
  const int n = 100;
  std::vector<int> first(n, 0), second(n, 0);
  qel::threads::run(4, [&](qel::threads::Team& team) {
    team.for_each(n, [&](int t) { first[size_t(t)] = t + 1; });
    // Every task of the first phase is done: any of them may be read.
    team.for_each(n, [&](int t) { second[size_t(t)] = first[size_t(n - 1 - t)]; });
  });
  for (int t = 0; t < n; t++) EXPECT_EQ(second[size_t(t)], n - t);
}

TEST_F(ThreadsTest, ATaskExceptionReachesTheCaller) {
  qel_set_threads(3);
  std::atomic<int> done{0};
  auto failing = [&](int t) {
    if (t == 7) throw std::runtime_error("task 7");
    done++;
  };
  EXPECT_THROW(qel::threads::parallel_for(20, 3, failing), std::runtime_error);
  EXPECT_EQ(done.load(), 19);  // the other tasks still ran
}

TEST_F(ThreadsTest, CallersShareOneBudgetOfHelpers) {
  if (!qel::threads::supported()) GTEST_SKIP() << "built without thread support";
  qel_set_threads(3);
  std::atomic<int> helpers{0}, most{0}, nested_calls{0}, nested_shared{0};
  auto caller = [&] {
    for (int round = 0; round < 20; round++) {
      qel::threads::run(3, [&](qel::threads::Team& team) {
        if (team.index() > 0) {
          int now = ++helpers;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
        }
        team.for_each(8, [&](int) {
          // A call from inside a team of several runs on its member alone.
          qel::threads::run(3, [&](qel::threads::Team& inner) {
            if (inner.index() > 0) return;
            nested_calls++;
            if (team.size() > 1 && inner.size() > 1) nested_shared++;
          });
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
        if (team.index() > 0) helpers--;
      });
    }
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; i++) callers.emplace_back(caller);
  for (auto& t : callers) t.join();
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(nested_calls.load(), 6 * 20 * 8);
  EXPECT_EQ(nested_shared.load(), 0);
}

// Callers of their own, each with a 2D wavelet large enough for a team (each
// band lifted in the ring of the member running it), all at once while the
// helpers are too few for all of them: every caller gets the one-thread bits.
TEST_F(ThreadsTest, ConcurrentWaveletCallersGetTheOneThreadBits) {
  const int h = 701, w = 613, levels = 3;
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = double((i * 131 + j * 71) % 257) - 128.5;
  qel_set_threads(1);
  mat want = qel_dwt2D(m, qel_wavelet_lifting_97, levels);
  mat want_back = qel_idwt2D(want, qel_wavelet_lifting_97, levels);
  qel_set_threads(4);
  std::atomic<int> wrong{0};
  auto caller = [&](bool sized) {
    qel_wavelet2D_t* t = qel_wavelet2D_new(qel_wavelet_lifting_97, levels);
    if (sized) t->base.set_size(t, w, h);
    for (int round = 0; round < 3; round++) {
      mat c = t->base.transform(t, m), back = t->base.itransform(t, c);
      for (int i = 0; i < h; i++)
        if (std::memcmp(c[i], want[i], sizeof(double) * w) != 0 ||
            std::memcmp(back[i], want_back[i], sizeof(double) * w) != 0)
          wrong++;
      mat_delete(c), mat_delete(back);
    }
    t->base.base.destructor(t);
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; i++) callers.emplace_back(caller, i % 2 == 0);
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  mat_delete(m), mat_delete(want), mat_delete(want_back);
}

TEST_F(ThreadsTest, CountChangesWhileOtherThreadsCompute) {
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop.load(); i++) {
      qel_set_threads(i % 9);
      (void)qel_threads();
    }
  });
  std::vector<std::thread> users;
  std::atomic<int> wrong{0};
  for (int u = 0; u < 3; u++)
    users.emplace_back([&] {
      for (int round = 0; round < 50; round++) {
        std::vector<int> out(37, 0);
        qel::threads::parallel_for(37, qel_threads(), [&](int t) { out[size_t(t)] = t * t; });
        for (int t = 0; t < 37; t++)
          if (out[size_t(t)] != t * t) wrong++;
      }
    });
  for (auto& t : users) t.join();
  stop = true;
  changer.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
