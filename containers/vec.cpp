// Vector core: allocation with the hidden header, sizing, filling, copying,
// conversions, insertion and deletion, comparison and bit packing.
#include "containers/vec.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "containers/memory_impl.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"

extern "C" {
// Exported with C linkage as the complex constants 0, 1 and i, built as {real, imaginary} pairs.
const cplx cplx_0 = {0.0, 0.0};
const cplx cplx_1 = {1.0, 0.0};
const cplx cplx_I = {0.0, 1.0};
}

namespace {

// Space reserved in front of the elements: the header, rounded so that the
// elements start 16-byte aligned whatever alignment malloc gives.
constexpr size_t kHeadRoom = 48;
// The elements start at (block + 47) rounded down to a multiple of 16, which is at least 32 bytes
// into the block; this check keeps the header within the room that rounding leaves in front of the
// elements.
static_assert(sizeof(qel_vec_header) <= kHeadRoom - 15, "header must fit before aligned elements");

// A static empty vector: a header with no block, directly before a 16-byte
// aligned element address.
struct alignas(16) StaticEmpty {
  // Pads the header so it ends exactly at byte 32, the end of the struct; with alignas(16) the
  // address just past the struct is 16-byte aligned, and qel_vec_header_of() on it lands back on
  // head.
  char pad[32 - sizeof(qel_vec_header)];
  qel_vec_header head;
  void* elements() { return reinterpret_cast<char*>(this) + sizeof(StaticEmpty); }
};
// A different size would move elements() away from the byte right after head.
static_assert(sizeof(StaticEmpty) == 32, "static empty vector layout");

// Fields in header order: length 0, capacity 0, no block, then the element size of the type (8, 4,
// 1, 16), so Vec_element_size answers for an empty vector as for a heap one.
StaticEmpty empty_vec = {{}, {0, 0, nullptr, 8, 0}};
StaticEmpty empty_ivec = {{}, {0, 0, nullptr, 4, 0}};
StaticEmpty empty_bvec = {{}, {0, 0, nullptr, 1, 0}};
StaticEmpty empty_cvec = {{}, {0, 0, nullptr, 16, 0}};

// Allocations left before the one a test makes fail; negative: none fails.
std::atomic<long> allocations_before_failure{-1};

}  // namespace

// ---- Allocation ----

void* qel::try_allocate(size_t bytes) {
  // The counter is only decremented while non-negative; the call that takes it from 0 to -1 gets
  // null and later calls allocate normally. E.g. after fail_allocation_after(2): the first two
  // calls succeed (2 to 1, 1 to 0), the third returns null.
  if (allocations_before_failure.load(std::memory_order_relaxed) >= 0 &&
      allocations_before_failure.fetch_sub(1) == 0)
    return nullptr;
  return std::malloc(bytes);
}

void qel::out_of_memory() { qel_error("Out of memory"); }

// Every negative n is stored as -1, which switches failure off.
void qel::fail_allocation_after(long n) { allocations_before_failure.store(n < 0 ? -1 : n); }

extern "C" {
// Each null vector is the address just past its static header, so it reads like any vector of
// length 0; its block is null.
vec vec_null = static_cast<vec>(empty_vec.elements());
ivec ivec_null = static_cast<ivec>(empty_ivec.elements());
bvec bvec_null = static_cast<bvec>(empty_bvec.elements());
cvec cvec_null = static_cast<cvec>(empty_cvec.elements());
}

// ---- Generic machinery ----

void* __Vec_new_alloc(int element_size, int length, int length_max) {
  // Checked before the size arithmetic, so a negative count never reaches the allocator.
  if (length < 0 || length_max < 0 || element_size <= 0)
    qel_error("Invalid vector size: %d elements of %d bytes (capacity %d)", length, element_size,
              length_max);
  // Computed in size_t so the product of element size and capacity is not held to the int range;
  // kHeadRoom pays for the header and the alignment gap together.
  size_t bytes = size_t(element_size) * size_t(length_max) + kHeadRoom;
  void* block = qel::try_allocate(bytes);
  if (!block) qel_error("Out of memory: cannot allocate a vector of %d elements of %d bytes", length_max, element_size);
  // Block at address 8: (8 + 47) & ~15 = 48, leaving 40 bytes for the header, and the elements end
  // before block + bytes because start is at most block + 47.
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHeadRoom - 1) & ~uintptr_t(15);
  void* v = reinterpret_cast<void*>(start);
  // The header fields go into the bytes just before v, where every accessor looks for them.
  qel_vec_header* h = qel_vec_header_of(v);
  h->length = length;
  h->length_max = length_max;
  // The block pointer is kept because v is not the address malloc returned, and freeing must use
  // the original.
  h->block = block;
  h->element_size = element_size;
  h->reserved = 0;
  return v;
}

// Length and capacity are both n.
void* __Vec_new(int element_size, int n) { return __Vec_new_alloc(element_size, n, n); }

// Resizes by a fresh allocation and a copy, never in place; the new vector takes the given length,
// not the old one.
void* __Vec_new_realloc(void* v, int element_size, int length, int length_max) {
  void* w = __Vec_new_alloc(element_size, length, length_max);
  if (v) {
    // Copies min(old length, new capacity) elements, so lowering the capacity below the length
    // truncates: length 10 into capacity 6 keeps elements 0 to 5.
    int n = Vec_length(v) < length_max ? Vec_length(v) : length_max;
    if (n > 0) std::memcpy(w, v, size_t(n) * size_t(element_size));
    // For a static empty vector block is null and free(nullptr) does nothing, which is why growing
    // one leaves it untouched.
    std::free(qel_vec_header_of(v)->block);
  }
  return w;
}

void* __Vec_copy(void* dst, const void* src) {
  // The byte count comes from dst alone (its length times its element size); src is read that far.
  size_t n = size_t(Vec_length(dst)) * size_t(Vec_element_size(dst));
  // memmove rather than memcpy, so overlapping ranges copy correctly.
  if (n > 0) std::memmove(dst, src, n);
  return dst;
}

// The clone gets capacity equal to the source's length, not its capacity.
void* Vec_clone(const void* v) {
  int n = Vec_length(v);
  int size = Vec_element_size(v);
  void* c = __Vec_new(size, n);
  if (n > 0) std::memcpy(c, v, size_t(n) * size_t(size));
  return c;
}

// Frees through the stored block pointer; on a static empty vector that pointer is null and
// nothing is freed.
void Vec_delete(void* v) { std::free(qel_vec_header_of(v)->block); }

// ---- The named forms, one line per element type ----

#define QEL_FOR_EACH_VEC(X) X(vec, double) X(ivec, int) X(bvec, byte) X(cvec, cplx)

// Defines every named operation for one pair of vector name and element type; most delegate to
// templates in qel, and the underscore forms return the vector because it may move.
#define QEL_VEC_CORE(P, T)                                                                   \
  P P##_new_alloc(int n, int n_max) { return qel::vec_new_alloc<T>(n, n_max); }            \
  P P##_new(int n) { return qel::vec_new<T>(n); }                                           \
  P P##_new_void(void) { return qel::vec_new<T>(0); }                                       \
  void P##_delete(P v) { Vec_delete(v); }                                                   \
  P _##P##_set_length_max(P v, int n) { return qel::vec_set_length_max(v, n); }             \
  P _##P##_set_length(P v, int n) { return qel::vec_set_length(v, n); }                     \
  void P##_void(P v) { qel::header(v)->length = 0; }                                        \
  P P##_set(P v, T value) { return qel::vec_set(v, value); }                                \
  P P##_set_between(P v, int i0, int i1, T value) {                                         \
    return qel::vec_set_between(v, i0, i1, value);                                          \
  }                                                                                         \
  void P##_zeros(P v) { qel::vec_set(v, qel::elem_traits<T>::zero()); }                     \
  P P##_ones(P v) { return qel::vec_set(v, qel::elem_traits<T>::one()); }                   \
  void P##_range(P v) { qel::vec_range_from(v, 0); }                                        \
  void P##_1N(P v) { qel::vec_range_from(v, 1); }                                           \
  void P##_arithm(P v, T start, T step) { qel::vec_arithm(v, start, step); }                \
  void P##_geom(P v, T start, T ratio) { qel::vec_geom(v, start, ratio); }                  \
  P P##_new_set(T value, int n) { return qel::vec_new_set(value, n); }                      \
  P P##_new_zeros(int n) { return qel::vec_new_set(qel::elem_traits<T>::zero(), n); }       \
  P P##_new_ones(int n) { return qel::vec_new_set(qel::elem_traits<T>::one(), n); }         \
  P P##_new_range(int n) {                                                                  \
    P v = qel::vec_new<T>(n);                                                               \
    qel::vec_range_from(v, 0);                                                              \
    return v;                                                                               \
  }                                                                                         \
  P P##_new_1N(int n) {                                                                     \
    P v = qel::vec_new<T>(n);                                                               \
    qel::vec_range_from(v, 1);                                                              \
    return v;                                                                               \
  }                                                                                         \
  P P##_new_arithm(T start, T step, int n) {                                                \
    P v = qel::vec_new<T>(n);                                                               \
    qel::vec_arithm(v, start, step);                                                        \
    return v;                                                                               \
  }                                                                                         \
  P P##_new_geom(T start, T ratio, int n) {                                                 \
    P v = qel::vec_new<T>(n);                                                               \
    qel::vec_geom(v, start, ratio);                                                         \
    return v;                                                                               \
  }                                                                                         \
  void P##_init(P v, const void* buffer, int n) { qel::vec_init(v, buffer, n); }            \
  void P##_copy_mem(void* buffer, const T* v) {                                             \
    if (qel::length(v) > 0) std::memcpy(buffer, v, size_t(qel::length(v)) * sizeof(T));     \
  }                                                                                         \
  P P##_copy(P dst, const T* src) { return qel::vec_copy(dst, src); }                       \
  P P##_clone(const T* v) { return qel::vec_clone(v); }                                     \
  P P##_get_subvector(const T* v, int i0, int i1) { return qel::vec_get_subvector(v, i0, i1); } \
  void P##_set_subvector(P v, const T* s, int pos) { qel::vec_set_subvector(v, s, pos); }   \
  P _##P##_ins(P v, int pos, T value) { return qel::vec_ins(v, pos, value); }               \
  P _##P##_push(P v, T value) { return qel::vec_ins(v, qel::length(v), value); }            \
  P P##_del(P v, int pos) { return qel::vec_del(v, pos); }                                  \
  P P##_pop(P v) {                                                                          \
    qel::header(v)->length--;                                                               \
    return v;                                                                               \
  }                                                                                         \
  T P##_head(const T* v) { return v[qel::length(v) - 1]; }                                  \
  int P##_eq(const T* a, const T* b) { return qel::vec_eq(a, b); }

// Expands the core operations for vec/double, ivec/int, bvec/byte and cvec/cplx.
QEL_FOR_EACH_VEC(QEL_VEC_CORE)

#define QEL_VEC_CONVERT(TO, TO_T, FROM, FROM_T)                                             \
  void TO##_copy_from_##FROM(TO dst, const FROM_T* src) { qel::vec_copy_from(dst, src); }

QEL_VEC_CONVERT(vec, double, ivec, int)
QEL_VEC_CONVERT(vec, double, bvec, byte)
QEL_VEC_CONVERT(vec, double, cvec, cplx)
QEL_VEC_CONVERT(ivec, int, vec, double)
QEL_VEC_CONVERT(ivec, int, bvec, byte)
QEL_VEC_CONVERT(ivec, int, cvec, cplx)
QEL_VEC_CONVERT(bvec, byte, vec, double)
QEL_VEC_CONVERT(bvec, byte, ivec, int)
QEL_VEC_CONVERT(bvec, byte, cvec, cplx)
QEL_VEC_CONVERT(cvec, cplx, vec, double)
QEL_VEC_CONVERT(cvec, cplx, ivec, int)
QEL_VEC_CONVERT(cvec, cplx, bvec, byte)

#define QEL_VEC_TO(FROM, FROM_T, TO, TO_T) \
  TO FROM##_to_##TO(const FROM_T* v) { return qel::vec_to<TO_T>(v); }

QEL_VEC_TO(vec, double, ivec, int)
QEL_VEC_TO(vec, double, bvec, byte)
QEL_VEC_TO(vec, double, cvec, cplx)
QEL_VEC_TO(ivec, int, vec, double)
QEL_VEC_TO(ivec, int, bvec, byte)
QEL_VEC_TO(ivec, int, cvec, cplx)
QEL_VEC_TO(bvec, byte, vec, double)
QEL_VEC_TO(bvec, byte, ivec, int)
QEL_VEC_TO(bvec, byte, cvec, cplx)

cvec cvec_new_unit_roots(int n) {
  const double pi = 3.141592653589793;
  cvec v = qel::vec_new<cplx>(n);
  for (int k = 0; k < n; k++) {
    // Angle 2 pi k / n; for n = 4, k = 1 gives pi/2 and element (0, 1). With n <= 0 the loop does
    // not run, so there is no division by zero.
    double angle = double(2 * k) * pi / n;
    v[k] = qel_cplx_make(std::cos(angle), std::sin(angle));
  }
  return v;
}

// ---- Function application (double and int only) ----

void vec_apply_function(vec v, qel_real_function f, void* arg) { qel::vec_apply(v, v, f, arg); }

// The caller's function may fail through qel_error (a throwing handler):
// the new vectors are owned until it has run.
vec vec_new_apply_function(const double* v, qel_real_function f, void* arg) {
  // The result is held by owner until f has run over every element.
  qel::owner<vec> r(qel::vec_new<double>(qel::length(v)));
  qel::vec_apply(r.get(), v, f, arg);
  // release() is reached only when vec_apply returned normally; ownership then passes to the
  // caller.
  return r.release();
}

// Applies f in place and returns the same pointer, whereas the double form returns nothing.
ivec ivec_apply_function(ivec v, qel_int_function f, void* arg) {
  qel::vec_apply(v, v, f, arg);
  return v;
}

ivec ivec_new_apply_function(const int* v, qel_int_function f, void* arg) {
  qel::owner<ivec> r(qel::vec_new<int>(qel::length(v)));
  qel::vec_apply(r.get(), v, f, arg);
  return r.release();
}

// ---- Bit packing ----

void bvec_pack(byte* bytes, const byte* bits) {
  int n = qel::length(bits);
  // One output byte per group of 8 elements, (n + 7) / 8 in all; n = 0 writes nothing.
  for (int g = 0; 8 * g < n; g++) {
    unsigned acc = 0;
    for (int j = 0; j < 8; j++) {
      int i = 8 * g + j;
      // Element j of the group goes to bit 7 - j, so the first element is the most significant;
      // e.g. bits 1, 0, 1 give 1 << 7 | 1 << 5 = 160, with bits 4 to 0 left zero as padding.
      if (i < n) acc |= unsigned(bits[i]) << (7 - j);
    }
    bytes[g] = byte(acc);
  }
}

void bvec_unpack(bvec bits, const byte* bytes) {
  int n = qel::length(bits);
  // Element i comes from byte i / 8, bit 7 - i % 8 (i = 10 reads bit 5 of byte 1), the inverse of
  // bvec_pack; length(bits) decides how many bytes are read.
  for (int i = 0; i < n; i++) bits[i] = byte((bytes[i / 8] >> (7 - i % 8)) & 1);
}
