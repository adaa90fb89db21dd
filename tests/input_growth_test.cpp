// Inputs of a few megabytes built from repeated tokens and rows: what the
// readers write and the memory they take grow at most linearly with the
// input, and so does their work.
//
// Every run is a child process: its peak resident size comes from wait4's
// resource usage, its standard error goes into a pipe that the parent counts
// (and cuts off once it passes a linear bound), and a CPU-time limit far above
// a linear run's needs stops quadratic work with SIGXCPU.  Nothing is timed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "qel.h"

namespace {

// CPU seconds a run may take: a linear run needs a few, even in the
// sanitizer build; a quadratic one needs minutes.
constexpr rlim_t kCpuSeconds = 60;

struct Usage {
  bool finished = false;        // exited with status 0
  long long stderr_bytes = 0;   // as far as counted
  long long peak_rss_kib = 0;
};

Usage run_child(const std::function<void()>& work, long long stderr_cap) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    rlimit cpu = {kCpuSeconds, kCpuSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
    work();
    _exit(0);
  }
  close(fds[1]);
  Usage u;
  char buffer[1 << 16];
  for (ssize_t r; (r = read(fds[0], buffer, sizeof buffer)) > 0;) {
    u.stderr_bytes += r;
    if (u.stderr_bytes > stderr_cap) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return {};
  u.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  u.peak_rss_kib = ru.ru_maxrss;
  return u;
}

std::string repeated(const std::string& open, const std::string& unit, const std::string& last, int n,
                     const std::string& close) {
  std::string s = open;
  s.reserve(open.size() + unit.size() * size_t(n) + close.size());
  for (int i = 0; i + 1 < n; i++) s += unit;
  return s + last + close;
}

struct Case {
  const char* name;
  // The input for a size n, and what reading it does (in the child).
  std::function<std::string(int)> input;
  std::function<void(const std::string&, int)> read;
  // Standard error allowed per input byte (a warning per token is fine,
  // the rest of the text in every warning is not).
  long long stderr_per_byte;
};

void exit_unless(bool ok) {
  if (!ok) _exit(2);
}

TEST(InputGrowth, OutputMemoryAndWorkAreLinear) {
  const Case cases[] = {
      {"a column of one million rows, [1;1;...;1]",
       [](int n) { return repeated("[", "1;", "1", n, "]"); },
       [](const std::string& text, int n) {
         mat m = mat_new_string(text.c_str());
         exit_unless(mat_height(m) == n && mat_width(m) == 1);
         mat_delete(m);
       },
       0},
      {"a row of one million numbers",
       [](int n) { return repeated("[", "1.5 ", "1.5", n, "]"); },
       [](const std::string& text, int n) {
         vec v = vec_new_string(text.c_str());
         exit_unless(vec_length(v) == n);
         vec_delete(v);
       },
       0},
      {"bad complex tokens, [iii...i]",
       [](int n) { return repeated("[", "i", "i", n, "]"); },
       [](const std::string& text, int n) {
         cvec v = cvec_new_string(text.c_str());
         exit_unless(cvec_length(v) == n);
         cvec_delete(v);
       },
       // One warning per character, each quoting at most 35 characters.
       160},
      {"rows pushed into a table of as many spare rows",
       [](int) { return std::string(); },
       [](const std::string&, int n) {
         bmat m = bmat_new_alloc(0, 1, n, 1);
         for (int i = 0; i < n; i++) m = __bmat_push_row(m, bvec_new_set(byte(i), 1));
         exit_unless(bmat_height(m) == n && m[n - 1][0] == byte(n - 1));
         bmat_delete(m);
       },
       0},
  };
  const int small = 250000, large = 4 * small;
  const Usage base = run_child([] {}, 0);
  ASSERT_TRUE(base.finished);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Usage u[2];
    bool finished = true;
    for (int k = 0; k < 2 && finished; k++) {
      const int n = k == 0 ? small : large;
      const std::string text = c.input(n);
      const long long bytes = (long long)text.size() + n;  // rows without text count too
      u[k] = run_child([&] { c.read(text, n); }, c.stderr_per_byte * bytes);
      finished = u[k].finished;
      EXPECT_TRUE(finished) << "n = " << n << ": killed (CPU limit or too much output) or wrong result; "
                            << u[k].stderr_bytes << " bytes on standard error";
    }
    if (!finished) continue;
    // Four times the input: at most four times the output and the memory
    // above the empty run's, with a little room for allocator slack.
    EXPECT_LE(u[1].stderr_bytes, 4 * u[0].stderr_bytes + 4096);
    const long long grown = u[1].peak_rss_kib - base.peak_rss_kib, first = u[0].peak_rss_kib - base.peak_rss_kib;
    EXPECT_LE(grown, 5 * first + 16 * 1024) << "peak RSS " << u[0].peak_rss_kib << " KiB, then "
                                            << u[1].peak_rss_kib << " KiB (empty run " << base.peak_rss_kib
                                            << " KiB)";
  }
}

}  // namespace
