// The library's thread count and the team runner.
//
// Three builds of the runner, chosen by the configuration:
//   QEL_THREADS_OPENMP  OpenMP teams (GCC's libgomp): the library's build
//                       with thread support;
//   QEL_THREADS_STD     teams of std::jthread with a std::barrier: the
//                       ThreadSanitizer build, because libgomp is not
//                       instrumented and its synchronisation is invisible to
//                       the sanitizer;
//   neither             every team has one member, the caller.
// All three split the same tasks the same way, and a task's result does not
// depend on which member runs it.
#include "containers/threads.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "containers/threads_impl.h"
#include "io/diagnostics.h"
#include "io/diagnostics_impl.h"

#if defined(QEL_THREADS_OPENMP)
#include <omp.h>
#elif defined(QEL_THREADS_STD)
#include <barrier>
#include <vector>
#endif

#ifdef __linux__
#include <sched.h>
#endif
#if defined(__unix__)
#include <pthread.h>
#endif

namespace {

constexpr int kMaxThreads = 1024;

std::atomic<int> g_count{-1};  // -1 until QEL_THREADS is read or a count is set
std::atomic<int> g_busy_helpers{0};

// A child process made by fork() after a team ran cannot use the OpenMP
// runtime (the parent's helper threads do not exist in the child, and GCC's
// libgomp waits for them forever), so the library runs there on the caller's
// thread alone.
std::atomic<bool> g_forked_after_teams{false};

void mark_teams_used() {
#if defined(__unix__)
  static std::once_flag registered;
  std::call_once(registered, [] {
    pthread_atfork(nullptr, nullptr, [] { g_forked_after_teams.store(true, std::memory_order_relaxed); });
  });
#endif
}

thread_local bool t_in_team = false;
thread_local int t_member = 0;

int resolve(int n) { return n == 0 ? qel::threads::available_cores() : n; }

// A whole number from 0 to kMaxThreads, digits only.
bool parse_count(const char* text, int* n) {
  long value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    if (value > kMaxThreads) return false;
  }
  if (p == text || *p != '\0') return false;
  *n = int(value);
  return true;
}

// The count QEL_THREADS asks for; 1 when it is unset or empty.  A value that
// is not a count must not silently pick one, so it is reported and ignored.
int count_from_environment() {
  const char* value = std::getenv("QEL_THREADS");
  if (value == nullptr || *value == '\0') return 1;
  int n;
  if (parse_count(value, &n)) return resolve(n);
  qel_warning("QEL_THREADS=\"%s\" is not a thread count from 0 to 1024; ignored", value);
  return 1;
}

// Takes up to `wanted` helpers from the process-wide budget of count() - 1;
// returns how many it got.
int reserve_helpers(int wanted) {
  const int budget = qel::threads::count() - 1;
  int busy = g_busy_helpers.load(std::memory_order_relaxed);
  for (;;) {
    int got = std::min(wanted, budget - busy);
    if (got <= 0) return 0;
    if (g_busy_helpers.compare_exchange_weak(busy, busy + got, std::memory_order_acq_rel)) return got;
  }
}

class HelperReservation {
 public:
  explicit HelperReservation(int wanted) : got_(reserve_helpers(wanted)) {}
  ~HelperReservation() {
    if (got_ > 0) g_busy_helpers.fetch_sub(got_, std::memory_order_acq_rel);
  }
  HelperReservation(const HelperReservation&) = delete;
  HelperReservation& operator=(const HelperReservation&) = delete;
  int helpers() const { return got_; }

 private:
  int got_;
};

[[maybe_unused]] bool inside_a_team() {
#if defined(QEL_THREADS_OPENMP)
  if (omp_in_parallel()) return true;
#endif
  return t_in_team;
}

// Marks the running thread as member `index` of a team (of several
// members, or alone) for its lifetime in the team.
// A member's state for the time it works in a team: its index, and the
// caller's way of raising errors (error_scopes: the caller's count of open
// throwing_errors scopes), so that an error in a helper's share of the work
// throws, as it would on the caller's thread, and is carried back to it.
class MemberScope {
 public:
  MemberScope(int index, bool shared, int error_scopes)
      : outer_in_team_(t_in_team), outer_member_(t_member), outer_error_scopes_(qel::thread_error_scopes()) {
    t_in_team = t_in_team || shared;
    t_member = index;
    qel::thread_error_scopes() = error_scopes;
  }
  ~MemberScope() {
    t_in_team = outer_in_team_;
    t_member = outer_member_;
    qel::thread_error_scopes() = outer_error_scopes_;
  }
  MemberScope(const MemberScope&) = delete;
  MemberScope& operator=(const MemberScope&) = delete;

 private:
  bool outer_in_team_;
  int outer_member_;
  int outer_error_scopes_;
};

}  // namespace

namespace qel::threads {

struct TeamState {
  std::mutex mutex;
  std::exception_ptr error;  // the first exception a member caught

  void fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!error) error = e;
  }

#if defined(QEL_THREADS_STD)
  struct ResetNext {
    std::atomic<int>* next;
    void operator()() noexcept { next->store(0, std::memory_order_relaxed); }
  };
  std::atomic<int> next{0};  // the next task of the current for_each
  std::barrier<ResetNext> barrier;
  explicit TeamState(int members) : barrier(members, ResetNext{&next}) {}
#else
  explicit TeamState(int) {}
#endif
};

int available_cores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return std::min(n, kMaxThreads);
  }
#endif
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(std::min<unsigned>(n, kMaxThreads));
}

bool supported() {
#if defined(QEL_THREADS_OPENMP) || defined(QEL_THREADS_STD)
  return true;
#else
  return false;
#endif
}

int count() {
  int c = g_count.load(std::memory_order_relaxed);
  if (c > 0) return c;
  static const int initial = count_from_environment();
  int unset = -1;
  g_count.compare_exchange_strong(unset, initial, std::memory_order_relaxed);
  return g_count.load(std::memory_order_relaxed);
}

int team_for(long long work, long long serial_below, int tasks) {
  if (work < serial_below || tasks <= 1) return 1;
  return std::min(qel_threads(), tasks);
}

void Team::for_each(int tasks, function_ref<void(int)> body) {
  if (state_ == nullptr) {
    // Like a team: every task runs, the first exception is rethrown at the end.
    std::exception_ptr error;
    for (int t = 0; t < tasks; t++) {
      try {
        body(t);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    return;
  }
#if defined(QEL_THREADS_OPENMP)
#pragma omp for schedule(dynamic, 1)
  for (int t = 0; t < tasks; t++) {
    try {
      body(t);
    } catch (...) {
      state_->fail(std::current_exception());
    }
  }
#elif defined(QEL_THREADS_STD)
  for (int t; (t = state_->next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
    try {
      body(t);
    } catch (...) {
      state_->fail(std::current_exception());
    }
  }
  state_->barrier.arrive_and_wait();
#endif
}

void run(int threads, function_ref<void(Team&)> body) {
#if defined(QEL_THREADS_OPENMP) || defined(QEL_THREADS_STD)
  if (threads > 1 && !inside_a_team() && !g_forked_after_teams.load(std::memory_order_relaxed)) {
    mark_teams_used();
    HelperReservation reservation(threads - 1);
    const int members = reservation.helpers() + 1;
    if (members > 1) {
      TeamState state(members);
      const int error_scopes = qel::thread_error_scopes();
#if defined(QEL_THREADS_OPENMP)
#pragma omp parallel num_threads(members)
      {
        MemberScope scope(omp_get_thread_num(), true, error_scopes);
        Team team(&state, omp_get_thread_num(), omp_get_num_threads());
        try {
          body(team);
        } catch (...) {
          state.fail(std::current_exception());
        }
      }
#else
      auto member = [&](int index) {
        MemberScope scope(index, true, error_scopes);
        Team team(&state, index, members);
        try {
          body(team);
        } catch (...) {
          state.fail(std::current_exception());
        }
      };
      {
        std::vector<std::jthread> helpers;
        helpers.reserve(size_t(members - 1));
        for (int i = 1; i < members; i++) helpers.emplace_back(member, i);
        member(0);
      }  // joined here
#endif
      if (state.error) std::rethrow_exception(state.error);
      return;
    }
  }
#else
  (void)threads;
#endif
  MemberScope scope(0, false, qel::thread_error_scopes());
  Team solo(nullptr, 0, 1);
  body(solo);
}

int member_index() { return t_member; }

}  // namespace qel::threads

extern "C" void qel_set_threads(int n) {
  if (n < 0 || n > kMaxThreads) {
    qel_warning("qel_set_threads(%d): the count must be from 0 to 1024; ignored", n);
    return;
  }
  g_count.store(resolve(n), std::memory_order_relaxed);
}

extern "C" int qel_threads(void) {
  int n = qel::threads::count();  // QEL_THREADS is checked in every build
  return qel::threads::supported() ? n : 1;
}
