// Helpers for the unit tests (C++ only, tests and benchmarks only): building
// vectors from literals, reading them back as std::vector, and owners that
// delete a container at the end of a scope.  Every test helper of the tree
// lives in namespace qel::testing.
#ifndef QEL_CONTAINERS_VEC_TESTING_H
#define QEL_CONTAINERS_VEC_TESTING_H

#include <initializer_list>
#include <utility>
#include <vector>

#include "containers/mat.h"
#include "containers/vec_impl.h"

namespace qel::testing {

template <class T>
T* make(const std::vector<T>& values) {
  T* v = vec_new<T>(int(values.size()));
  std::copy(values.begin(), values.end(), v);
  return v;
}
template <class T>
T* make(std::initializer_list<T> values) {
  return make(std::vector<T>(values));
}
inline vec V(std::initializer_list<double> x) { return make<double>(x); }
inline ivec I(std::initializer_list<int> x) { return make<int>(x); }
inline bvec B(std::initializer_list<byte> x) { return make<byte>(x); }

template <class T>
std::vector<T> items(const T* v) {
  return std::vector<T>(v, v + length(v));
}

// Takes ownership of a returned vector and gives its elements.
template <class T>
std::vector<T> take(T* v) {
  std::vector<T> r = items(v);
  Vec_delete(v);
  return r;
}

// ---- Owners ----

template <class T>
struct Deleter;
template <>
struct Deleter<vec> {
  static void run(vec v) { vec_delete(v); }
};
template <>
struct Deleter<ivec> {
  static void run(ivec v) { ivec_delete(v); }
};
template <>
struct Deleter<bvec> {
  static void run(bvec v) { bvec_delete(v); }
};
template <>
struct Deleter<cvec> {
  static void run(cvec v) { cvec_delete(v); }
};
template <>
struct Deleter<mat> {
  static void run(mat m) { mat_delete(m); }
};

// Owns a vector or matrix of the library and deletes it when it goes out of
// scope, so that a failing assertion leaks nothing:
//   Owned<mat> m(mat_new(3, 4));
//   m[0][1] = 2;  mat_width(m);
template <class T>
class Owned {
 public:
  explicit Owned(T p = nullptr) : p_(p) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T get() const { return p_; }
  operator T() const { return p_; }
  auto& operator[](ptrdiff_t i) const { return p_[i]; }
  void reset(T p = nullptr) {
    if (p_) Deleter<T>::run(p_);
    p_ = p;
  }

 private:
  T p_;
};

}  // namespace qel::testing

#endif  // QEL_CONTAINERS_VEC_TESTING_H
