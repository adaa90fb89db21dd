// Templates behind searching, sorting and the set operations (C++ only).
//
// Each operation is written once over the element type; vec_search.cpp
// instantiates them for the named C functions.  Sought values arrive already
// converted to the element type (a byte form's int keeps its low 8 bits), and
// equality is elem_traits<T>::eq.
#ifndef QEL_CONTAINERS_VEC_SEARCH_IMPL_H
#define QEL_CONTAINERS_VEC_SEARCH_IMPL_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "containers/memory_impl.h"
#include "containers/vec_impl.h"
#include "containers/vec_search.h"

namespace qel {

// ---- Comparison functions for Vec_sort and Vec_sort_index ----

// 1 when *a > *b, 0 when equal, -1 otherwise: NaN compares as smaller than
// everything and everything as smaller than NaN.
template <class T>
int leq(const void* a, const void* b) {
  T x = *static_cast<const T*>(a), y = *static_cast<const T*>(b);
  return x > y ? 1 : x == y ? 0 : -1;
}

// The same on the elements that two element references point to.
template <class T>
int leq_index(const void* a, const void* b) {
  return leq<T>(*static_cast<const T* const*>(a), *static_cast<const T* const*>(b));
}

inline int double_leq(const void* a, const void* b) { return leq<double>(a, b); }
inline int int_leq(const void* a, const void* b) { return leq<int>(a, b); }
inline int byte_leq(const void* a, const void* b) { return leq<byte>(a, b); }
inline int double_leq_index(const void* a, const void* b) { return leq_index<double>(a, b); }
inline int int_leq_index(const void* a, const void* b) { return leq_index<int>(a, b); }
inline int byte_leq_index(const void* a, const void* b) { return leq_index<byte>(a, b); }

// The order behind vec_sort: ascending, with NaN after everything so that it
// is a strict weak order (the sort algorithms need one; with NaN the result
// order is unspecified anyway).
template <class T>
struct sort_order {
  bool operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) return a < b || (b != b && a == a);
    else return a < b;
  }
};

// ---- Reversal ----

template <class T>
void reverse(T* v) {
  int n = length(v);
  for (int i = 0; i < n / 2; i++) std::swap(v[i], v[n - 1 - i]);
}

template <class T>
T* new_reverse(const T* v) {
  T* r = vec_clone(v);
  reverse(r);
  return r;
}

// ---- Searching and counting ----

template <class T>
int find_first(const T* v, T value) {
  int n = length(v);
  for (int i = 0; i < n; i++)
    if (elem_traits<T>::eq(v[i], value)) return i;
  return NULL_INDEX;
}

template <class T>
int count(const T* v, T value) {
  int n = length(v), c = 0;
  for (int i = 0; i < n; i++) c += elem_traits<T>::eq(v[i], value);
  return c;
}

template <class T>
int* find(const T* v, T value) {
  int* r = vec_new<int>(count(v, value));
  int n = length(v), t = 0;
  for (int i = 0; i < n; i++)
    if (elem_traits<T>::eq(v[i], value)) r[t++] = i;
  return r;
}

template <class T>
int find_sorted(const T* v, T value) {
  int n = length(v);
  if (n == 0) return 0;
  if (value > v[n - 1]) return n;
  int lo = 0, hi = n - 1;
  while (lo < hi - 1) {
    int mid = lo + (hi - lo) / 2;
    if (v[mid] > value) hi = mid;
    else lo = mid;
  }
  return v[lo] >= value ? lo : hi;
}

template <class T>
int* replace(T* v, T value, T new_value) {
  int* r = find(v, value);
  int n = length(r);
  for (int k = 0; k < n; k++) v[r[k]] = new_value;
  return r;
}

// ---- New vectors from others ----

template <class T>
T* new_concat(const T* a, const T* b) {
  int na = length(a), nb = length(b);
  T* r = vec_new<T>(na + nb);
  vec_init(r, a, na);
  vec_init(r + na, b, nb);
  return r;
}

template <class T>
T* index_by(const T* v, const int* p) {
  int n = length(p);
  T* r = vec_new<T>(n);
  for (int k = 0; k < n; k++) r[k] = v[p[k]];
  return r;
}

// ---- Sorting ----

// Occurrences of every byte value.
struct byte_counts {
  int n[256] = {};
  void add(const byte* v) {
    int len = length(v);
    for (int i = 0; i < len; i++) n[v[i]]++;
  }
};

// An unsigned key whose order is the ascending order of the values.  0 and
// -0 share a key, so a stable sort keeps them in their original order.  NaN
// gets some key (its place is unspecified).
inline uint64_t sort_key(double x) {
  if (x == 0) x = 0.0;
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  uint64_t flip = (uint64_t(0) - (b >> 63)) | (uint64_t(1) << 63);
  return b ^ flip;  // negatives: all bits flipped; others: the sign bit set
}
inline uint32_t sort_key(int x) { return uint32_t(x) ^ 0x80000000u; }

// Stable least-significant-digit radix sort of n items by key_of(item), an
// unsigned K, using tmp (n items) as scratch.  All digit counts are taken in
// one pass; a digit that every key shares is skipped.
template <class K, class Item, class KeyOf>
void radix_sort(Item* items, Item* tmp, size_t n, KeyOf key_of) {
  constexpr int kBits = 8;
  constexpr size_t kBuckets = size_t(1) << kBits;
  constexpr int kPasses = int(sizeof(K) * 8 + kBits - 1) / kBits;
  auto digit = [](K key, int pass) { return size_t(key >> (pass * kBits)) & (kBuckets - 1); };
  qel::vector<size_t> count(kPasses * kBuckets);
  for (size_t i = 0; i < n; i++) {
    K key = key_of(items[i]);
    for (int p = 0; p < kPasses; p++) count[p * kBuckets + digit(key, p)]++;
  }
  Item* src = items;
  Item* dst = tmp;
  for (int p = 0; p < kPasses; p++) {
    size_t* c = &count[p * kBuckets];
    if (c[digit(key_of(src[0]), p)] == n) continue;
    size_t offset = 0;
    for (size_t b = 0; b < kBuckets; b++) {
      size_t here = c[b];
      c[b] = offset;
      offset += here;
    }
    for (size_t i = 0; i < n; i++) dst[c[digit(key_of(src[i]), p)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != items) std::copy(src, src + n, items);
}

// Below this length the comparison sorts win.
constexpr int kRadixMin = 512;

// Ascending, in place.  Doubles sort stably (equal values such as 0 and -0
// keep their order, as qsort's merge sort leaves them); ints need no
// stability; bytes are rebuilt from their counts.
template <class T>
void sort_values(T* v) {
  int n = length(v);
  if constexpr (std::is_same_v<T, byte>) {
    byte_counts c;
    c.add(v);
    int t = 0;
    for (int b = 0; b < 256; b++)
      for (int k = 0; k < c.n[b]; k++) v[t++] = byte(b);
  } else if (n >= kRadixMin) {
    using K = decltype(sort_key(T()));
    qel::vector<T> tmp(static_cast<size_t>(n));
    radix_sort<K>(v, tmp.data(), size_t(n), [](T x) { return sort_key(x); });
  } else {
    std::stable_sort(v, v + n, sort_order<T>());
  }
}

// Indices in ascending order of value, ties in increasing index.
template <class T>
int* sort_index(const T* v) {
  int n = length(v);
  owner<int*> owned(vec_new<int>(n));
  int* p = owned.get();
  if constexpr (std::is_same_v<T, byte>) {
    byte_counts c;
    c.add(v);
    int start[256];
    for (int b = 0, s = 0; b < 256; b++) {
      start[b] = s;
      s += c.n[b];
    }
    for (int i = 0; i < n; i++) p[start[v[i]]++] = i;
  } else if (n >= kRadixMin) {
    using K = decltype(sort_key(T()));
    struct Keyed {
      K key;
      int index;
    };
    qel::vector<Keyed> items(static_cast<size_t>(n)), tmp(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) items[size_t(i)] = Keyed{sort_key(v[i]), i};
    radix_sort<K>(items.data(), tmp.data(), size_t(n), [](const Keyed& x) { return x.key; });
    for (int i = 0; i < n; i++) p[i] = items[size_t(i)].index;
  } else {
    for (int i = 0; i < n; i++) p[i] = i;
    sort_order<T> order;
    std::stable_sort(p, p + n, [v, order](int a, int b) { return order(v[a], v[b]); });
  }
  return owned.release();
}

// ---- Set operations ----

// Distinct values, ascending: a sorted copy with repeats dropped.
template <class T>
T* new_unique(const T* v) {
  int n = length(v);
  owner<T*> sorted(vec_clone(v));
  const T* s = sorted.get();
  sort_values(sorted.get());
  T* r = vec_new_alloc<T>(0, n);
  int t = 0;
  for (int i = 0; i < n; i++)
    if (i == 0 || s[i] != s[i - 1]) r[t++] = s[i];
  header(r)->length = t;
  return r;
}

// Union (is_union) or intersection of the distinct values of a and b: one
// ascending walk over both, a value present on both sides taken once.
template <class T>
T* new_set_merge(const T* a, const T* b, bool is_union) {
  owner<T*> unique_a(new_unique(a)), unique_b(new_unique(b));
  const T* u = unique_a.get();
  const T* w = unique_b.get();
  int nu = length(u), nw = length(w);
  T* r = vec_new_alloc<T>(0, is_union ? nu + nw : std::min(nu, nw));
  int i = 0, j = 0, t = 0;
  while (i < nu && j < nw) {
    if (u[i] < w[j]) {
      if (is_union) r[t++] = u[i];
      i++;
    } else if (w[j] < u[i]) {
      if (is_union) r[t++] = w[j];
      j++;
    } else {
      if (is_union || u[i] == w[j]) r[t++] = u[i];
      i++;
      j++;
    }
  }
  if (is_union) {
    while (i < nu) r[t++] = u[i++];
    while (j < nw) r[t++] = w[j++];
  }
  header(r)->length = t;
  return r;
}

// The byte forms count occurrences instead of sorting: the values counted in
// c (and, when also is given, counted there too), ascending.
inline byte* bytes_present(const byte_counts& c, const byte_counts* also) {
  auto keep = [&](int b) { return c.n[b] > 0 && (!also || also->n[b] > 0); };
  int distinct = 0;
  for (int b = 0; b < 256; b++) distinct += keep(b);
  byte* r = vec_new<byte>(distinct);
  int t = 0;
  for (int b = 0; b < 256; b++)
    if (keep(b)) r[t++] = byte(b);
  return r;
}

}  // namespace qel

#endif  // QEL_CONTAINERS_VEC_SEARCH_IMPL_H
