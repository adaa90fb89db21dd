// Helpers for the unit tests (C++ only, tests and benchmarks only): building
// vectors from literals, reading them back as std::vector, owners that
// delete a container at the end of a scope, random containers, and the
// bit-for-bit comparisons behind the exactness tests.
//
// Every test helper of the tree lives in namespace qel::testing; the plain
// reference loops that a fast path must match bit for bit (the *_testing.h
// headers beside the units) live in qel::testing::plain.
#ifndef QEL_CONTAINERS_VEC_TESTING_H
#define QEL_CONTAINERS_VEC_TESTING_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <type_traits>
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

// ---- Bit-for-bit comparison ----
//
// The library promises the bits of its plain documented loops, so results
// are compared by their bytes: -0 differs from 0, and a NaN equals a NaN of
// the same bits.

template <class T>
::testing::AssertionResult same_vector(const T* got, const T* want);
template <class T>
::testing::AssertionResult same_matrix(T* const* got, T* const* want);

// Two values (double, int, byte, cplx), two vectors of the library (the
// same length and every element) or two matrices (the same sizes and every
// element).  same_vector and same_matrix say where they differ.
template <class T>
bool same_bits(const T& a, const T& b) {
  if constexpr (std::is_pointer_v<T> && std::is_pointer_v<std::remove_pointer_t<T>>) {
    return bool(same_matrix<std::remove_cv_t<std::remove_pointer_t<std::remove_pointer_t<T>>>>(a, b));
  } else if constexpr (std::is_pointer_v<T>) {
    return bool(same_vector<std::remove_cv_t<std::remove_pointer_t<T>>>(a, b));
  } else {
    static_assert(std::is_trivially_copyable_v<T>, "same_bits compares values, vectors or matrices");
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }
}

// Two vectors of the library: the same length and every element's bits.
template <class T>
::testing::AssertionResult same_vector(const T* got, const T* want) {
  if (length(got) != length(want))
    return ::testing::AssertionFailure() << "lengths " << length(got) << " and " << length(want);
  for (int i = 0; i < length(got); i++)
    if (!same_bits(got[i], want[i])) {
      auto failure = ::testing::AssertionFailure() << "element " << i << " differs";
      if constexpr (std::is_same_v<T, cplx>)
        failure << ": (" << got[i].r << ", " << got[i].i << ") and (" << want[i].r << ", " << want[i].i << ")";
      else
        failure << ": " << +got[i] << " and " << +want[i];
      return failure;
    }
  return ::testing::AssertionSuccess();
}

// Two matrices of the library: the same sizes and every element's bits.
template <class T>
::testing::AssertionResult same_matrix(T* const* got, T* const* want) {
  if (Mat_height(got) != Mat_height(want) || Mat_width(got) != Mat_width(want))
    return ::testing::AssertionFailure() << "sizes " << Mat_height(got) << " x " << Mat_width(got) << " and "
                                         << Mat_height(want) << " x " << Mat_width(want);
  for (int i = 0; i < Mat_height(got); i++) {
    ::testing::AssertionResult row = same_vector<T>(got[i], want[i]);
    if (!row) return ::testing::AssertionFailure() << "row " << i << ": " << row.message();
  }
  return ::testing::AssertionSuccess();
}

// ---- Messages ----

// A regular expression that matches exactly `text`, for death tests.
inline std::string exactly(const std::string& text) {
  std::string re = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re + "$";
}

// ---- Random containers ----

// n complex values with both parts uniform in [-1, 1), the same for a seed.
inline cvec random_cvec(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  cvec v = ::cvec_new(n);
  for (int i = 0; i < n; i++) v[i] = qel_cplx_make(u(gen), u(gen));
  return v;
}

// An h x w matrix whose magnitudes spread over twenty binades (2^-10 to
// 2^10), so that a sum taken in another order shows in the last bits; the
// same for a seed.
inline mat random_mat(int h, int w, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  mat m = ::mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = std::ldexp(u(gen), int(gen() % 20) - 10);
  return m;
}

}  // namespace qel::testing

#endif  // QEL_CONTAINERS_VEC_TESTING_H
