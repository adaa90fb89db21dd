// Allocation and ownership inside the library (C++ only).
//
// Two duties meet here.  An allocation that fails is a library error, "Out of
// memory" through qel_error, never a std::bad_alloc: no C++ exception of the
// library's own may cross the C interface.  And since qel_error may throw
// (the error handler of a C++ host, io/error.hpp), whatever a call allocates
// before a point where it can fail is held by an owner until it is handed to
// the caller, so a failed call releases everything it took.
//
//   vector<T>       std::vector whose allocation failures are library errors;
//                   the library's working arrays use it instead of std::vector
//   owner<P>        owns a vector or matrix (or, with a release function, any
//                   handle) until release() hands it over
#ifndef QEL_CONTAINERS_MEMORY_IMPL_H
#define QEL_CONTAINERS_MEMORY_IMPL_H

#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "containers/mat.h"

namespace qel {

// malloc, or null on failure.  Every allocation of the library's containers
// and working arrays comes here.
void* try_allocate(size_t bytes);

// Reports "Out of memory" through qel_error.
[[noreturn]] void out_of_memory();

// An allocator whose failures are library errors.  Elements are at most
// malloc-aligned.
template <class T>
struct allocator {
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned element");
  using value_type = T;
  allocator() = default;
  template <class U>
  allocator(const allocator<U>&) {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) out_of_memory();
    void* p = try_allocate(n ? n * sizeof(T) : 1);  // malloc(0) may give null
    if (!p) out_of_memory();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  bool operator==(const allocator<U>&) const { return true; }
};

template <class T>
using vector = std::vector<T, allocator<T>>;

// The release function of a container type: vectors and matrices of the four
// element types.
template <class P>
void release_container(P p) {
  using E = std::remove_pointer_t<P>;
  if constexpr (std::is_pointer_v<E>) __Mat_delete(p);
  else Vec_delete(p);
}

// Owns a container (or a handle with its own release function) until
// release() hands it over.  An operation that may move its container is
// applied through ref(): o.ref() = _vec_push(o.ref(), x); the old pointer
// stays owned when the operation fails.
template <class P, void (*Release)(P) = release_container<P>>
class owner {
 public:
  owner() = default;
  explicit owner(P p) : p_(p) {}
  ~owner() {
    if (p_) Release(p_);
  }
  owner(owner&& other) noexcept : p_(other.release()) {}
  owner(const owner&) = delete;
  owner& operator=(const owner&) = delete;

  P get() const { return p_; }
  P& ref() { return p_; }
  P release() {
    P p = p_;
    p_ = nullptr;
    return p;
  }
  // Takes p, releasing the one held before.
  void reset(P p) {
    if (p_) Release(p_);
    p_ = p;
  }

 private:
  P p_ = nullptr;
};

// For the tests of failure paths: the allocation after the next n ones fails
// (n = 0: the next one), as if the memory were exhausted; n < 0 turns the
// failures off again.
void fail_allocation_after(long n);

}  // namespace qel

#endif  // QEL_CONTAINERS_MEMORY_IMPL_H
