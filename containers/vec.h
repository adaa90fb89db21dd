/* Vectors of double, int, byte and complex elements.
 *
 * A vector is a plain pointer to its first element, so it indexes like an
 * array and fits in a pointer-sized slot.  Its bookkeeping lives in a header
 * just in front of the elements:
 *
 *   length, length_max (capacity), start of the allocated block, element size
 *
 * Header and elements share one allocation; elements are 16-byte aligned.
 * Operations whose names begin with a single underscore may move the vector
 * and return it: the caller continues with the returned pointer.  Operations
 * with "new" in their names return a vector owned by the caller, released with
 * the type's _delete.  Nothing here checks indices or lengths.
 */
#ifndef QEL_CONTAINERS_VEC_H
#define QEL_CONTAINERS_VEC_H

#include <limits.h>
#include <stddef.h>

#include "../containers/cplx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char byte;

typedef double* vec;
typedef int* ivec;
typedef byte* bvec;
typedef cplx* cvec;

/* `end` stands for the last element where an index argument accepts it;
 * NULL_INDEX marks an entry that points nowhere. */
enum { end = INT_MIN, NULL_INDEX = INT_MIN + 1 };

/* The header in front of every vector's elements (24 bytes on LP64). */
typedef struct qel_vec_header {
  int length;       /* elements in use */
  int length_max;   /* capacity */
  void* block;      /* what the allocator returned; null for the static empties */
  int element_size; /* 8, 4, 1, 16, or the size of a pointer for row tables */
  int reserved;     /* 0 when allocated; a matrix's spare row: its slot + 1 (rows in use may keep an old mark) */
} qel_vec_header;

static inline qel_vec_header* qel_vec_header_of(const void* v) {
  return (qel_vec_header*)((char*)(v) - sizeof(qel_vec_header));
}

/* Function forms taken by the apply_function operations: an element and an
 * opaque argument word in, the new element out. */
typedef double (*qel_real_function)(double x, void* arg);
typedef int (*qel_int_function)(int x, void* arg);

/* Static empty vectors returned after an error has been reported.  Never
 * freed or grown in place: growing one allocates a new vector. */
extern vec vec_null;
extern ivec ivec_null;
extern bvec bvec_null;
extern cvec cvec_null;

/* ---- Generic machinery, shared by the four element types ---- */

/* A new vector with that header; elements uninitialised.  Stops the process
 * with a clear error if the allocator fails. */
void* __Vec_new_alloc(int element_size, int length, int length_max);
void* __Vec_new(int element_size, int n);
/* A new vector holding the first length(v) elements of v; v's block is
 * released.  v may be null. */
void* __Vec_new_realloc(void* v, int element_size, int length, int length_max);
/* Copies length(dst) elements of src into dst; returns dst. */
void* __Vec_copy(void* dst, const void* src);
void* Vec_clone(const void* v);
void Vec_delete(void* v);

static inline int Vec_length(const void* v) { return qel_vec_header_of(v)->length; }
static inline int Vec_length_max(const void* v) { return qel_vec_header_of(v)->length_max; }
static inline int Vec_element_size(const void* v) { return qel_vec_header_of(v)->element_size; }

/* ---- Sizes ---- */

static inline int vec_length(const double* v) { return Vec_length(v); }
static inline int ivec_length(const int* v) { return Vec_length(v); }
static inline int bvec_length(const byte* v) { return Vec_length(v); }
static inline int cvec_length(const cplx* v) { return Vec_length(v); }
static inline int vec_length_max(const double* v) { return Vec_length_max(v); }
static inline int ivec_length_max(const int* v) { return Vec_length_max(v); }
static inline int bvec_length_max(const byte* v) { return Vec_length_max(v); }
static inline int cvec_length_max(const cplx* v) { return Vec_length_max(v); }

/* ---- Allocation and release ---- */

vec vec_new_alloc(int length, int length_max);
ivec ivec_new_alloc(int length, int length_max);
bvec bvec_new_alloc(int length, int length_max);
cvec cvec_new_alloc(int length, int length_max);

/* length = capacity = n, elements uninitialised. */
vec vec_new(int n);
ivec ivec_new(int n);
bvec bvec_new(int n);
cvec cvec_new(int n);

/* An empty heap vector of capacity 0. */
vec vec_new_void(void);
ivec ivec_new_void(void);
bvec bvec_new_void(void);
cvec cvec_new_void(void);

void vec_delete(vec v);
void ivec_delete(ivec v);
void bvec_delete(bvec v);
void cvec_delete(cvec v);

/* ---- Length and capacity ---- */

/* Capacity becomes exactly n when n > length(v) (this can lower it);
 * otherwise nothing happens.  May move the vector. */
vec _vec_set_length_max(vec v, int n);
ivec _ivec_set_length_max(ivec v, int n);
bvec _bvec_set_length_max(bvec v, int n);
cvec _cvec_set_length_max(cvec v, int n);

/* Reallocates to capacity exactly n when n > capacity, then length = n.
 * New elements are uninitialised.  May move the vector. */
vec _vec_set_length(vec v, int n);
ivec _ivec_set_length(ivec v, int n);
bvec _bvec_set_length(bvec v, int n);
cvec _cvec_set_length(cvec v, int n);

/* length = 0, storage kept. */
void vec_void(vec v);
void ivec_void(ivec v);
void bvec_void(bvec v);
void cvec_void(cvec v);

/* ---- Filling in place ---- */

vec vec_set(vec v, double value);
ivec ivec_set(ivec v, int value);
bvec bvec_set(bvec v, byte value);
cvec cvec_set(cvec v, cplx value);

/* Elements i0..i1 inclusive; i1 may be `end`. */
vec vec_set_between(vec v, int i0, int i1, double value);
ivec ivec_set_between(ivec v, int i0, int i1, int value);
bvec bvec_set_between(bvec v, int i0, int i1, byte value);
cvec cvec_set_between(cvec v, int i0, int i1, cplx value);

void vec_zeros(vec v);
void ivec_zeros(ivec v);
void bvec_zeros(bvec v);
void cvec_zeros(cvec v);

vec vec_ones(vec v);
ivec ivec_ones(ivec v);
bvec bvec_ones(bvec v);
cvec cvec_ones(cvec v);

/* Element i = i, and element i = i + 1. */
void vec_range(vec v);
void ivec_range(ivec v);
void bvec_range(bvec v);
void cvec_range(cvec v);
void vec_1N(vec v);
void ivec_1N(ivec v);
void bvec_1N(bvec v);
void cvec_1N(cvec v);

/* Progressions by successive additions and successive multiplications:
 * element i is the result of i steps, not start + i * step.  Byte forms wrap
 * modulo 256; complex forms step with cadd and cmul. */
void vec_arithm(vec v, double start, double step);
void ivec_arithm(ivec v, int start, int step);
void bvec_arithm(bvec v, byte start, byte step);
void cvec_arithm(cvec v, cplx start, cplx step);
void vec_geom(vec v, double start, double ratio);
void ivec_geom(ivec v, int start, int ratio);
void bvec_geom(bvec v, byte start, byte ratio);
void cvec_geom(cvec v, cplx start, cplx ratio);

/* ---- New filled vectors (length = capacity = n; the value comes first) ---- */

vec vec_new_set(double value, int n);
ivec ivec_new_set(int value, int n);
bvec bvec_new_set(byte value, int n);
cvec cvec_new_set(cplx value, int n);

vec vec_new_zeros(int n);
ivec ivec_new_zeros(int n);
bvec bvec_new_zeros(int n);
cvec cvec_new_zeros(int n);
vec vec_new_ones(int n);
ivec ivec_new_ones(int n);
bvec bvec_new_ones(int n);
cvec cvec_new_ones(int n);

vec vec_new_range(int n);
ivec ivec_new_range(int n);
bvec bvec_new_range(int n);
cvec cvec_new_range(int n);
vec vec_new_1N(int n);
ivec ivec_new_1N(int n);
bvec bvec_new_1N(int n);
cvec cvec_new_1N(int n);

vec vec_new_arithm(double start, double step, int n);
ivec ivec_new_arithm(int start, int step, int n);
bvec bvec_new_arithm(byte start, byte step, int n);
cvec cvec_new_arithm(cplx start, cplx step, int n);
vec vec_new_geom(double start, double ratio, int n);
ivec ivec_new_geom(int start, int ratio, int n);
bvec bvec_new_geom(byte start, byte ratio, int n);
cvec cvec_new_geom(cplx start, cplx ratio, int n);

/* Element k = cos(2 pi k / n) + i sin(2 pi k / n). */
cvec cvec_new_unit_roots(int n);

/* ---- Copying ---- */

/* Copies n elements from a raw buffer to the start of v; length unchanged. */
void vec_init(vec v, const void* buffer, int n);
void ivec_init(ivec v, const void* buffer, int n);
void bvec_init(bvec v, const void* buffer, int n);
void cvec_init(cvec v, const void* buffer, int n);

/* Copies all length(v) elements to a raw buffer. */
void vec_copy_mem(void* buffer, const double* v);
void ivec_copy_mem(void* buffer, const int* v);
void bvec_copy_mem(void* buffer, const byte* v);
void cvec_copy_mem(void* buffer, const cplx* v);

/* Copies length(dst) elements of src into dst; returns dst.
 * REQUIRES: length(src) >= length(dst). */
vec vec_copy(vec dst, const double* src);
ivec ivec_copy(ivec dst, const int* src);
bvec bvec_copy(bvec dst, const byte* src);
cvec cvec_copy(cvec dst, const cplx* src);

vec vec_clone(const double* v);
ivec ivec_clone(const int* v);
bvec bvec_clone(const byte* v);
cvec cvec_clone(const cplx* v);

/* Elements i0..i1 inclusive as a new vector; either index may be `end`. */
vec vec_get_subvector(const double* v, int i0, int i1);
ivec ivec_get_subvector(const int* v, int i0, int i1);
bvec bvec_get_subvector(const byte* v, int i0, int i1);
cvec cvec_get_subvector(const cplx* v, int i0, int i1);

/* Writes all of s into v from index pos (which may be `end`). */
void vec_set_subvector(vec v, const double* s, int pos);
void ivec_set_subvector(ivec v, const int* s, int pos);
void bvec_set_subvector(bvec v, const byte* s, int pos);
void cvec_set_subvector(cvec v, const cplx* s, int pos);

/* ---- Conversions between element types ----
 * double -> int truncates toward zero; double -> byte truncates to a 16-bit
 * integer and keeps its low 8 bits; int -> byte keeps the low 8 bits; a
 * complex source gives its real part; a complex target gets imaginary 0.
 * The copy_from forms convert length(dst) elements. */
void vec_copy_from_ivec(vec dst, const int* src);
void vec_copy_from_bvec(vec dst, const byte* src);
void vec_copy_from_cvec(vec dst, const cplx* src);
void ivec_copy_from_vec(ivec dst, const double* src);
void ivec_copy_from_bvec(ivec dst, const byte* src);
void ivec_copy_from_cvec(ivec dst, const cplx* src);
void bvec_copy_from_vec(bvec dst, const double* src);
void bvec_copy_from_ivec(bvec dst, const int* src);
void bvec_copy_from_cvec(bvec dst, const cplx* src);
void cvec_copy_from_vec(cvec dst, const double* src);
void cvec_copy_from_ivec(cvec dst, const int* src);
void cvec_copy_from_bvec(cvec dst, const byte* src);

ivec vec_to_ivec(const double* v);
bvec vec_to_bvec(const double* v);
cvec vec_to_cvec(const double* v);
vec ivec_to_vec(const int* v);
bvec ivec_to_bvec(const int* v);
cvec ivec_to_cvec(const int* v);
vec bvec_to_vec(const byte* v);
ivec bvec_to_ivec(const byte* v);
cvec bvec_to_cvec(const byte* v);

/* ---- Insertion, deletion, stack use ---- */

/* Inserts value at pos (0..length), growing the capacity to 4 * length / 3 + 1
 * when full.  May move the vector. */
vec _vec_ins(vec v, int pos, double value);
ivec _ivec_ins(ivec v, int pos, int value);
bvec _bvec_ins(bvec v, int pos, byte value);
cvec _cvec_ins(cvec v, int pos, cplx value);
vec _vec_push(vec v, double value);
ivec _ivec_push(ivec v, int value);
bvec _bvec_push(bvec v, byte value);
cvec _cvec_push(cvec v, cplx value);

/* Removes element pos; the storage is kept. */
vec vec_del(vec v, int pos);
ivec ivec_del(ivec v, int pos);
bvec bvec_del(bvec v, int pos);
cvec cvec_del(cvec v, int pos);

/* Drops the last element (REQUIRES: not empty). */
vec vec_pop(vec v);
ivec ivec_pop(ivec v);
bvec bvec_pop(bvec v);
cvec cvec_pop(cvec v);

/* The last element (REQUIRES: not empty). */
double vec_head(const double* v);
int ivec_head(const int* v);
byte bvec_head(const byte* v);
cplx cvec_head(const cplx* v);

/* ---- Access and comparison ---- */

/* Address of element i, or of the last element when i is `end`. */
static inline double* __vec(vec v, int i) { return v + (i == end ? vec_length(v) - 1 : i); }
static inline int* __ivec(ivec v, int i) { return v + (i == end ? ivec_length(v) - 1 : i); }
static inline byte* __bvec(bvec v, int i) { return v + (i == end ? bvec_length(v) - 1 : i); }
static inline cplx* __cvec(cvec v, int i) { return v + (i == end ? cvec_length(v) - 1 : i); }

/* 1 when the lengths match and every pair of elements is equal (IEEE
 * equality; ceq for complex), else 0. */
int vec_eq(const double* a, const double* b);
int ivec_eq(const int* a, const int* b);
int bvec_eq(const byte* a, const byte* b);
int cvec_eq(const cplx* a, const cplx* b);

/* ---- Function application ---- */

void vec_apply_function(vec v, qel_real_function f, void* arg);
vec vec_new_apply_function(const double* v, qel_real_function f, void* arg);
ivec ivec_apply_function(ivec v, qel_int_function f, void* arg);
ivec ivec_new_apply_function(const int* v, qel_int_function f, void* arg);

/* ---- Bit packing ---- */

/* Packs the 0/1 elements of bits into (length + 7) / 8 bytes, first element
 * in the most significant bit; a final partial byte is padded with zeros. */
void bvec_pack(byte* bytes, const byte* bits);
/* Fills every element of bits from the packed bytes. */
void bvec_unpack(bvec bits, const byte* bytes);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_VEC_H */
