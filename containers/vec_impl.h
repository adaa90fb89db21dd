// Templates behind the vector operations (C++ only).
//
// Every vector operation is written once here over the element type; the
// named C functions in vec.cpp are one-line instantiations.  Per-type
// differences (conversions, complex equality and stepping, byte wrapping)
// live in elem_traits, never in copies of a loop.
#ifndef QEL_CONTAINERS_VEC_IMPL_H
#define QEL_CONTAINERS_VEC_IMPL_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "containers/vec.h"
#include "io/diagnostics.h"

namespace qel {

// ---- Element traits ----

template <class T>
struct elem_traits {
  // double, int, byte: ordinary arithmetic, with int and byte wrapping.
  static T zero() { return T(0); }
  static T one() { return T(1); }
  static T add(T a, T b) {
    if constexpr (std::is_same_v<T, double>) return a + b;
    else return T(unsigned(a) + unsigned(b));
  }
  static T mul(T a, T b) {
    if constexpr (std::is_same_v<T, double>) return a * b;
    else return T(unsigned(a) * unsigned(b));
  }
  static bool eq(T a, T b) { return a == b; }
};

template <>
struct elem_traits<cplx> {
  static cplx zero() { return cplx_0; }
  static cplx one() { return cplx_1; }
  static cplx add(cplx a, cplx b) { return cadd(a, b); }
  static cplx mul(cplx a, cplx b) { return cmul(a, b); }
  static bool eq(cplx a, cplx b) { return ceq(a, b) != 0; }
};

// ---- Conversions between element types ----

// Truncation toward zero, saturated at the int range (NaN gives 0) so that an
// out-of-range double never reaches an undefined conversion.
inline int double_to_int(double x) {
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  if (x != x) return 0;
  return int(x);
}

// Truncation toward zero to an integer, keeping its low 8 bits: -1.5 -> 255,
// 300.7 -> 44.  Works for any magnitude (fmod is exact).
inline byte double_to_byte(double x) {
  if (std::fabs(x) < 2147483648.0) return byte(unsigned(int(x)));
  if (x != x || std::isinf(x)) return 0;
  double r = std::fmod(std::trunc(x), 256.0);
  if (r < 0) r += 256.0;
  return byte(r);
}

template <class To, class From>
inline To convert(From x) {
  if constexpr (std::is_same_v<To, From>) {
    return x;
  } else if constexpr (std::is_same_v<From, cplx>) {
    return convert<To>(x.r);
  } else if constexpr (std::is_same_v<To, cplx>) {
    return qel_cplx_make(double(x), 0.0);
  } else if constexpr (std::is_same_v<From, double> && std::is_same_v<To, int>) {
    return double_to_int(x);
  } else if constexpr (std::is_same_v<From, double> && std::is_same_v<To, byte>) {
    return double_to_byte(x);
  } else {
    return To(x);  // int -> double, byte -> double, byte -> int, int -> byte (low bits)
  }
}

// ---- Header and allocation ----

inline qel_vec_header* header(const void* v) { return qel_vec_header_of(v); }
inline int length(const void* v) { return header(v)->length; }
inline int length_max(const void* v) { return header(v)->length_max; }

inline int resolve_end(const void* v, int i) { return i == end ? length(v) - 1 : i; }

template <class T>
T* vec_new_alloc(int n, int n_max) {
  return static_cast<T*>(__Vec_new_alloc(int(sizeof(T)), n, n_max));
}

template <class T>
T* vec_new(int n) {
  return vec_new_alloc<T>(n, n);
}

template <class T>
T* vec_realloc(T* v, int n, int n_max) {
  return static_cast<T*>(__Vec_new_realloc(v, int(sizeof(T)), n, n_max));
}

// ---- Length and capacity ----

template <class T>
T* vec_set_length_max(T* v, int n) {
  if (n <= length(v)) return v;
  return vec_realloc(v, length(v), n);
}

template <class T>
T* vec_set_length(T* v, int n) {
  if (n > length_max(v)) v = vec_realloc(v, length(v), n);
  header(v)->length = n;
  return v;
}

// ---- Filling ----

template <class T>
T* vec_set(T* v, T value) {
  std::fill_n(v, length(v), value);
  return v;
}

template <class T>
T* vec_set_between(T* v, int i0, int i1, T value) {
  i1 = resolve_end(v, i1);
  for (int i = i0; i <= i1; i++) v[i] = value;
  return v;
}

template <class T>
void vec_range_from(T* v, int first) {
  int n = length(v);
  for (int i = 0; i < n; i++) v[i] = convert<T>(i + first);
}

template <class T>
void vec_arithm(T* v, T start, T step) {
  int n = length(v);
  if (n == 0) return;
  v[0] = start;
  for (int i = 1; i < n; i++) v[i] = elem_traits<T>::add(v[i - 1], step);
}

template <class T>
void vec_geom(T* v, T start, T ratio) {
  int n = length(v);
  if (n == 0) return;
  v[0] = start;
  for (int i = 1; i < n; i++) v[i] = elem_traits<T>::mul(v[i - 1], ratio);
}

template <class T>
T* vec_new_set(T value, int n) {
  return vec_set(vec_new<T>(n), value);
}

// ---- Copying ----

template <class T>
void vec_init(T* v, const void* buffer, int n) {
  if (n > 0) std::memcpy(v, buffer, size_t(n) * sizeof(T));
}

template <class T>
T* vec_copy(T* dst, const T* src) {
  return static_cast<T*>(__Vec_copy(dst, src));
}

template <class T>
T* vec_clone(const T* v) {
  return static_cast<T*>(Vec_clone(v));
}

template <class T>
T* vec_get_subvector(const T* v, int i0, int i1) {
  i0 = resolve_end(v, i0);
  i1 = resolve_end(v, i1);
  int n = i1 - i0 + 1;
  T* s = vec_new<T>(n);
  vec_init(s, v + i0, n);
  return s;
}

template <class T>
void vec_set_subvector(T* v, const T* s, int pos) {
  pos = resolve_end(v, pos);
  vec_init(v + pos, s, length(s));
}

template <class To, class From>
void vec_copy_from(To* dst, const From* src) {
  int n = length(dst);
  for (int i = 0; i < n; i++) dst[i] = convert<To>(src[i]);
}

template <class To, class From>
To* vec_to(const From* src) {
  To* dst = vec_new<To>(length(src));
  vec_copy_from(dst, src);
  return dst;
}

// ---- Insertion and deletion ----

// The capacity after growth by insertion from a full table of n elements:
// 4n/3 + 1, computed in 64 bits so that large vectors do not overflow, and
// capped at the largest length an int header can hold.  A full table of that
// length has no room left for one more element.
inline int grown_capacity(int n) {
  if (n == INT_MAX) qel_error("Vector too long: no room for an element beyond %d", n);
  long long grown = (4LL * n) / 3 + 1;
  return grown > INT_MAX ? INT_MAX : int(grown);
}

template <class T>
T* vec_ins(T* v, int pos, T value) {
  int n = length(v);
  if (n >= length_max(v)) v = vec_realloc(v, n, grown_capacity(n));
  for (int i = n; i > pos; i--) v[i] = v[i - 1];
  v[pos] = value;
  header(v)->length = n + 1;
  return v;
}

template <class T>
T* vec_del(T* v, int pos) {
  int n = length(v);
  for (int i = pos; i + 1 < n; i++) v[i] = v[i + 1];
  header(v)->length = n - 1;
  return v;
}

// ---- Comparison and function application ----

template <class T>
int vec_eq(const T* a, const T* b) {
  int n = length(a);
  if (n != length(b)) return 0;
  for (int i = 0; i < n; i++)
    if (!elem_traits<T>::eq(a[i], b[i])) return 0;
  return 1;
}

template <class T, class F>
void vec_apply(T* dst, const T* src, F f, void* arg) {
  int n = length(src);
  for (int i = 0; i < n; i++) dst[i] = f(src[i], arg);
}

}  // namespace qel

#endif  // QEL_CONTAINERS_VEC_IMPL_H
