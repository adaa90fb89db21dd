// Searching, sorting and set operations: the named forms of the templates in
// vec_search_impl.h, one line per element type.
#include "containers/vec_search.h"

#include <cstdint>
#include <cstdlib>

#include "containers/memory_impl.h"
#include "containers/vec_search_impl.h"

// Sought values arrive as double, int (ivec and bvec) or cplx; a byte form
// keeps the int's low 8 bits.
#define QEL_SEARCH_ALL(P, T, V)                                                               \
  void P##_reverse(P v) { qel::reverse(v); }                                                  \
  P P##_new_reverse(const T* v) { return qel::new_reverse(v); }                               \
  int P##_find_first(const T* v, V value) { return qel::find_first(v, qel::convert<T>(value)); } \
  ivec P##_find(const T* v, V value) { return qel::find(v, qel::convert<T>(value)); }         \
  ivec P##_replace(P v, V value, V new_value) {                                               \
    return qel::replace(v, qel::convert<T>(value), qel::convert<T>(new_value));               \
  }                                                                                           \
  int P##_count(const T* v, V value) { return qel::count(v, qel::convert<T>(value)); }        \
  P P##_new_concat(const T* a, const T* b) { return qel::new_concat(a, b); }                  \
  P P##_index_by(const T* v, const int* p) { return qel::index_by(v, p); }

// Instantiated below for vec, ivec and bvec only, so there is no cvec form of bisection, sorting,
// sort_index or the set operations.
#define QEL_SEARCH_ORDERED(P, T, V)                                                           \
  int P##_find_sorted(const T* v, V value) { return qel::find_sorted(v, qel::convert<T>(value)); } \
  void P##_sort(P v) { qel::sort_values(v); }                                                 \
  ivec P##_sort_index(const T* v) { return qel::sort_index(v); }

// Each line expands to eight C functions. For bvec the sought value arrives as an int and
// qel::convert<byte> keeps its low 8 bits, so bvec_find_first(b, 258) looks for 2.
QEL_SEARCH_ALL(vec, double, double)
QEL_SEARCH_ALL(ivec, int, int)
QEL_SEARCH_ALL(bvec, byte, int)
QEL_SEARCH_ALL(cvec, cplx, cplx)
QEL_SEARCH_ORDERED(vec, double, double)
QEL_SEARCH_ORDERED(ivec, int, int)
QEL_SEARCH_ORDERED(bvec, byte, int)

vec vec_new_unique(const double* v) { return qel::new_unique(v); }
ivec ivec_new_unique(const int* v) { return qel::new_unique(v); }
// The flag picks union (true) or intersection (false). new_set_merge first reduces each side to
// distinct sorted values, so a value repeated in either input appears at most once in the result.
vec vec_new_union(const double* a, const double* b) { return qel::new_set_merge(a, b, true); }
ivec ivec_new_union(const int* a, const int* b) { return qel::new_set_merge(a, b, true); }
vec vec_new_intersection(const double* a, const double* b) { return qel::new_set_merge(a, b, false); }
ivec ivec_new_intersection(const int* a, const int* b) { return qel::new_set_merge(a, b, false); }

// Bytes are counted into 256 bins instead of sorted. bytes_present walks the bins from 0 to 255,
// so the result is ascending: {9, 9, 0, 200} gives {0, 9, 200}.
bvec bvec_new_unique(const byte* v) {
  qel::byte_counts c;
  c.add(v);
  return qel::bytes_present(c, nullptr);
}

// Counting both inputs into one table marks every byte seen on either side, which is the union.
bvec bvec_new_union(const byte* a, const byte* b) {
  qel::byte_counts c;
  c.add(a);
  c.add(b);
  return qel::bytes_present(c, nullptr);
}

// Two separate tables are needed because bytes_present keeps a byte only when it is counted in
// both.
bvec bvec_new_intersection(const byte* a, const byte* b) {
  qel::byte_counts in_a, in_b;
  in_a.add(a);
  in_b.add(b);
  return qel::bytes_present(in_a, &in_b);
}

// ---- Generic sorts through qsort ----

void Vec_sort(void* v, int (*compare)(const void*, const void*)) {
  // The count and element size come from the vector's header. Empty and one-element vectors skip
  // qsort.
  int n = Vec_length(v);
  if (n > 1) std::qsort(v, size_t(n), size_t(Vec_element_size(v)), compare);
}

// qsort sorts an array of element addresses, so compare receives pointers to those addresses.
ivec Vec_sort_index(const void* v, int (*compare)(const void*, const void*)) {
  int n = Vec_length(v);
  size_t size = size_t(Vec_element_size(v));
  const char* base = static_cast<const char*>(v);
  qel::vector<const char*> refs(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) refs[size_t(i)] = base + size_t(i) * size;
  if (n > 1) std::qsort(refs.data(), size_t(n), sizeof(const char*), compare);
  ivec p = qel::vec_new<int>(n);
  // Each sorted address becomes an index by its byte offset from base divided by the element size.
  // With 16-byte elements, base + 32 gives index 2.
  for (int i = 0; i < n; i++) p[i] = int(size_t(refs[size_t(i)] - base) / size);
  return p;
}
