// Sharing an operation's work among threads (C++ only).
//
// An operation that splits its outputs into independent tasks asks how many
// threads its size deserves, then runs its tasks on a team:
//
//   int n = qel::threads::team_for(work, kSerialBelow, tasks);
//   qel::threads::parallel_for(tasks, n, [&](int t) { ...outputs of task t... });
//
// A task must write only its own outputs and compute each of them exactly as
// the one-thread loop does; then the result never depends on the team.  An
// operation with phases (pack a shared panel, then use it) runs one body on
// every member and calls Team::for_each once per phase: each for_each returns
// on every member only when all of its tasks are done.
//
// Nothing here allocates inside the team; an operation sizes its per-member
// buffers from the requested count before it starts (a team may come out
// smaller, never larger).  An exception thrown by a task is carried to the
// caller's thread and rethrown there once the team has finished.
#ifndef QEL_CONTAINERS_THREADS_IMPL_H
#define QEL_CONTAINERS_THREADS_IMPL_H

#include <memory>
#include <type_traits>
#include <utility>

#include "containers/threads.h"

namespace qel::threads {

// A reference to a callable, for calls through the team runner without a
// copy or an allocation.  The callable must outlive the reference.
template <class Sig>
class function_ref;

template <class R, class... A>
class function_ref<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, function_ref>>>
  function_ref(F&& f)  // NOLINT: implicit, like std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...); }) {}
  R operator()(A... a) const { return call_(object_, std::forward<A>(a)...); }

 private:
  void* object_;
  R (*call_)(void*, A...);
};

struct TeamState;

// One member's view of the team it belongs to.
class Team {
 public:
  Team(TeamState* state, int index, int size) : state_(state), index_(index), size_(size) {}
  int index() const { return index_; }  // 0 is the caller's thread
  int size() const { return size_; }

  // Runs body(t) for t = 0 .. tasks - 1, each task once, on whichever
  // member is free; returns when every task is done.  Every member of the
  // team calls it, with the same tasks, in the same order of phases.
  void for_each(int tasks, function_ref<void(int)> body);

 private:
  TeamState* state_;  // null for a team of one
  int index_, size_;
};

// The count set by qel_set_threads (or QEL_THREADS), 1 without thread support.
int count();

// The team size for `tasks` independent tasks of `work` units in all: 1
// below serial_below units (starting threads would cost more than they save),
// otherwise the thread count, at most one member per task.
int team_for(long long work, long long serial_below, int tasks);

// Runs body on a team of at most `threads` members, the caller's thread
// being member 0, and returns when every member has returned.  The helpers
// come from a process-wide budget of count() - 1, so concurrent callers share
// them; a caller already inside a team (or an OpenMP parallel region) runs
// alone.
void run(int threads, function_ref<void(Team&)> body);

// The calling thread's index in the team running it (Team::index()), 0
// outside a team: a task picks its member's buffers with it.
int member_index();

// for_each of `tasks` tasks on a team of at most `threads`.
template <class F>
void parallel_for(int tasks, int threads, F&& body) {
  run(threads, [&](Team& team) { team.for_each(tasks, body); });
}

// The number of cores this process may run on (its affinity mask), at least 1.
int available_cores();

// Whether this build can run a team of more than one member.
bool supported();

}  // namespace qel::threads

#endif  // QEL_CONTAINERS_THREADS_IMPL_H
