// Small helpers for the vector unit tests (C++ only, tests only): building
// vectors from literals and reading them back as std::vector.
#ifndef QEL_CONTAINERS_VEC_TESTING_H
#define QEL_CONTAINERS_VEC_TESTING_H

#include <initializer_list>
#include <vector>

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

}  // namespace qel::testing

#endif  // QEL_CONTAINERS_VEC_TESTING_H
