/* Searching, counting, replacing, reversing, concatenating, selecting,
 * sorting and set operations on vectors.
 *
 * Every operation exists for the element types listed with it, with the same
 * meaning.  A sought value is passed as a double (vec), an int (ivec and
 * bvec: a byte matches the low 8 bits of the int) or a cplx (cvec).  Doubles
 * match with ==, so NaN is never found; complex values match when both parts
 * are equal.
 *
 * Operations whose names contain "new", and every operation returning
 * positions (a new ivec of indices), return a vector owned by the caller;
 * the others change their argument in place.
 *
 * Sorting is ascending and not guaranteed stable: equal elements, and ties in
 * the index sorts, come back in no promised order.  Vectors holding NaN come
 * back in an unspecified order.
 */
#ifndef QEL_CONTAINERS_VEC_SEARCH_H
#define QEL_CONTAINERS_VEC_SEARCH_H

#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Reversal ---- */

/* Swaps element i with element n-1-i for i < n/2. */
void vec_reverse(vec v);
void ivec_reverse(ivec v);
void bvec_reverse(bvec v);
void cvec_reverse(cvec v);
vec vec_new_reverse(const double* v);
ivec ivec_new_reverse(const int* v);
bvec bvec_new_reverse(const byte* v);
cvec cvec_new_reverse(const cplx* v);

/* ---- Searching and counting ---- */

/* Index of the first equal element, or NULL_INDEX. */
int vec_find_first(const double* v, double value);
int ivec_find_first(const int* v, int value);
int bvec_find_first(const byte* v, int value);
int cvec_find_first(const cplx* v, cplx value);

/* Indices of all equal elements, ascending (possibly empty). */
ivec vec_find(const double* v, double value);
ivec ivec_find(const int* v, int value);
ivec bvec_find(const byte* v, int value);
ivec cvec_find(const cplx* v, cplx value);

/* Bisection in a vector sorted ascending: the index of an element equal to
 * value when there is one (with repeated values, the one the bisection stops
 * on: in 1 2 2 2 3 the value 2 gives 3), otherwise the index at which value
 * would be inserted to keep the order.  0 for an empty vector.
 * REQUIRES: v sorted ascending. */
int vec_find_sorted(const double* v, double value);
int ivec_find_sorted(const int* v, int value);
int bvec_find_sorted(const byte* v, int value);

/* Sets every equal element to new_value (its low 8 bits for bvec) and returns
 * the indices replaced, ascending. */
ivec vec_replace(vec v, double value, double new_value);
ivec ivec_replace(ivec v, int value, int new_value);
ivec bvec_replace(bvec v, int value, int new_value);
ivec cvec_replace(cvec v, cplx value, cplx new_value);

int vec_count(const double* v, double value);
int ivec_count(const int* v, int value);
int bvec_count(const byte* v, int value);
int cvec_count(const cplx* v, cplx value);

/* ---- New vectors from others ---- */

/* The elements of a followed by those of b. */
vec vec_new_concat(const double* a, const double* b);
ivec ivec_new_concat(const int* a, const int* b);
bvec bvec_new_concat(const byte* a, const byte* b);
cvec cvec_new_concat(const cplx* a, const cplx* b);

/* w of length(p) with w[k] = v[p[k]].
 * REQUIRES: every p[k] in 0 .. length(v) - 1. */
vec vec_index_by(const double* v, const int* p);
ivec ivec_index_by(const int* v, const int* p);
bvec bvec_index_by(const byte* v, const int* p);
cvec cvec_index_by(const cplx* v, const int* p);

/* ---- Set operations: distinct values, ascending ---- */

vec vec_new_unique(const double* v);
ivec ivec_new_unique(const int* v);
bvec bvec_new_unique(const byte* v);
vec vec_new_union(const double* a, const double* b);
ivec ivec_new_union(const int* a, const int* b);
bvec bvec_new_union(const byte* a, const byte* b);
vec vec_new_intersection(const double* a, const double* b);
ivec ivec_new_intersection(const int* a, const int* b);
bvec bvec_new_intersection(const byte* a, const byte* b);

/* ---- Sorting ---- */

/* Sorts v ascending in place. */
void vec_sort(vec v);
void ivec_sort(ivec v);
void bvec_sort(bvec v);

/* A permutation p of 0 .. n-1 with v[p[0]] <= v[p[1]] <= ...; v unchanged. */
ivec vec_sort_index(const double* v);
ivec ivec_sort_index(const int* v);
ivec bvec_sort_index(const byte* v);

/* Any vector, with a qsort comparison (1 when the first element is greater,
 * 0 when equal, -1 otherwise): sorts the elements in place with qsort, taking
 * the count and the element size from the vector. */
void Vec_sort(void* v, int (*compare)(const void* a, const void* b));
/* The indices of v's elements in sorted order.  compare receives the
 * addresses of two element addresses (const T* const*). */
ivec Vec_sort_index(const void* v, int (*compare)(const void* a, const void* b));

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_VEC_SEARCH_H */
