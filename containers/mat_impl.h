// Templates behind the matrix operations (C++ only).
//
// A matrix is a row table (a vector whose elements are row pointers) in which
// every one of the height_max slots owns a row vector.  The row-table
// machinery below (growth, insertion, deletion) works on untyped tables and
// takes the element size from row 0; the element-wise operations are written
// once as templates over the element type, and mat.cpp instantiates them for
// double, int, byte and cplx.
#ifndef QEL_CONTAINERS_MAT_IMPL_H
#define QEL_CONTAINERS_MAT_IMPL_H

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

#include "containers/mat.h"
#include "containers/memory_impl.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"

namespace qel {

// ---- Row table ----

inline void** slots(void* m) { return static_cast<void**>(m); }
inline void* const* slots(const void* m) { return static_cast<void* const*>(m); }

inline int height(const void* m) { return length(m); }
inline int width(const void* m) { return length(slots(m)[0]); }
inline int row_element_size(const void* m) { return Vec_element_size(slots(m)[0]); }

// Row and column indices that accept `end`.
inline int resolve_row(const void* m, int r) { return r == end ? height(m) - 1 : r; }
inline int resolve_col(const void* m, int c) { return c == end ? width(m) - 1 : c; }

// Every row in a spare slot carries that slot's index in its header
// (`reserved` = slot + 1), so that a removed row put back is recognised in
// constant time instead of by a search of the spare slots.  Rows in use may
// carry stale marks: a mark only counts once the slot it names is checked.
inline void mark_spare(void* row, int slot) { header(row)->reserved = slot + 1; }

// The spare slot of m that holds row, or -1 when row is not one of m's spare
// rows.
inline int spare_slot_of(const void* m, const void* row) {
  int slot = header(row)->reserved - 1;
  if (slot < height(m) || slot >= length_max(m) || slots(m)[slot] != row) return -1;
  return slot;
}

inline void mark_spares(void* m, int first, int last) {
  for (int i = first; i < last; i++) mark_spare(slots(m)[i], i);
}

// A row table being filled from slot `first` on.  Until done(), the rows
// made so far and the table itself are released together: a failed
// allocation midway leaves nothing behind.
class new_rows {
 public:
  new_rows(void* table, int first) : table_(table), first_(first), made_(first) {}
  ~new_rows() {
    if (!table_) return;
    for (int i = first_; i < made_; i++) Vec_delete(slots(table_)[i]);
    Vec_delete(table_);
  }
  new_rows(const new_rows&) = delete;
  new_rows& operator=(const new_rows&) = delete;

  void add(int element_size, int w, int w_max) {
    slots(table_)[made_] = __Vec_new_alloc(element_size, w, w_max);
    made_++;
  }
  void* table() const { return table_; }
  void* done() {
    void* t = table_;
    table_ = nullptr;
    return t;
  }

 private:
  void* table_;
  int first_, made_;
};

// Reallocates the row table to exactly `capacity` slots (> height_max),
// keeping every existing slot, spare rows included, and gives each new slot a
// fresh row of the width of row 0 (capacity = that width).  m is released
// only once the new table is complete, so a failure leaves m as it was.
inline void* grow_row_table(void* m, int capacity) {
  int old_max = length_max(m);
  int element_size = row_element_size(m);
  int w = width(m);
  new_rows t(__Vec_new_alloc(int(sizeof(void*)), height(m), capacity), old_max);
  for (int i = old_max; i < capacity; i++) t.add(element_size, w, w);
  std::memcpy(t.table(), m, size_t(old_max) * sizeof(void*));
  Vec_delete(m);
  mark_spares(t.table(), old_max, capacity);
  return t.done();
}

// Makes room for max(n, 1) rows with an exact capacity; never shrinks.
inline void* reserve_rows(void* m, int n) {
  int capacity = std::max(n, 1);
  return capacity > length_max(m) ? grow_row_table(m, capacity) : m;
}

// Rows leaving use when the height drops become spares and get their marks.
inline void* set_height(void* m, int n) {
  m = reserve_rows(m, n);
  if (n < height(m)) mark_spares(m, n, height(m));
  header(m)->length = n;
  return m;
}

// Inserts the caller's row at pos, taking ownership.  A full table grows to
// 4h/3 + 1 slots; the spare row displaced from slot h is released.  A row
// taken out with del_row or pop_row and put back still sits in one of the
// spare slots, not necessarily slot h: it first trades places with the spare
// in slot h, so that nothing is released and no row ends up in two slots.
// The spare marks find that slot in constant time, so appending N rows costs
// O(N) in all.
inline void* ins_row(void* m, int pos, void* row) {
  int h = height(m);
  if (h >= length_max(m)) m = grow_row_table(m, std::max(grown_capacity(h), 1));
  void** s = slots(m);
  int own = spare_slot_of(m, row);
  if (own >= 0) {
    std::swap(s[own], s[h]);
    mark_spare(s[own], own);
  } else {
    Vec_delete(s[h]);
  }
  for (int i = h; i > pos; i--) s[i] = s[i - 1];
  s[pos] = row;
  header(m)->length = h + 1;
  return m;
}

// Takes row pos out of use; it becomes the first spare row.
inline void* del_row(void* m, int pos) {
  int h = height(m);
  void** s = slots(m);
  void* removed = s[pos];
  for (int i = pos; i + 1 < h; i++) s[i] = s[i + 1];
  s[h - 1] = removed;
  mark_spare(removed, h - 1);
  header(m)->length = h - 1;
  return m;
}

// ---- Memory of a matrix ----

// What a row costs besides its elements: the allocation's room for the
// header and alignment (48 bytes), the allocator's own overhead and rounding
// (up to 16) and the row's slot in the table (8).
constexpr long long kRowBytes = 72;

// The memory of an h x w matrix of elements of `element_size` bytes, rows
// counted; saturates instead of overflowing.
inline long long matrix_bytes(long long h, long long w, long long element_size) {
  const long long limit = LLONG_MAX / 4;
  long long row = w > (limit - kRowBytes) / element_size ? limit : kRowBytes + w * element_size;
  return h > 0 && row > limit / h ? limit : h * row;
}

// Readers of outside input build a matrix only when its memory stays within
// this bound of the input's size in bytes: small multiples of the input, and
// a fixed allowance so that small inputs of any shape are read.
constexpr long long kInputFactor = 16;
constexpr long long kInputAllowance = 64LL << 20;

inline bool fits_input(long long bytes, long long input_bytes) {
  if (input_bytes > (LLONG_MAX - kInputAllowance) / kInputFactor) return true;  // any matrix_bytes fits
  return bytes <= kInputFactor * input_bytes + kInputAllowance;
}

// ---- Typed access ----

template <class T>
T** mat_new_alloc(int h, int w, int h_max, int w_max) {
  return static_cast<T**>(__Mat_new_alloc(int(sizeof(T)), h, w, h_max, w_max));
}

template <class T>
T** mat_new(int h, int w) {
  return mat_new_alloc<T>(h, w, h, w);
}

template <class T>
T** mat_set_height(T** m, int n) {
  return static_cast<T**>(set_height(m, n));
}

template <class T>
T** mat_set_height_max(T** m, int n) {
  return static_cast<T**>(reserve_rows(m, n));
}

template <class T>
T** mat_init(T** m, const void* buffer, int w, int h) {
  m = mat_set_height(m, h);
  const T* src = static_cast<const T*>(buffer);
  for (int i = 0; i < h; i++) vec_init(m[i], src + size_t(i) * size_t(w), w);
  return m;
}

template <class T>
T** mat_ins_row(T** m, int pos, T* row) {
  return static_cast<T**>(ins_row(m, pos, row));
}

template <class T>
T** mat_del_row(T** m, int pos) {
  return static_cast<T**>(del_row(m, pos));
}

// ---- Filling and standard matrices ----

template <class T>
T** mat_set_between(T** m, int r0, int c0, int r1, int c1, T value) {
  r1 = resolve_row(m, r1);
  c1 = resolve_col(m, c1);
  for (int i = r0; i <= r1; i++)
    for (int j = c0; j <= c1; j++) m[i][j] = value;
  return m;
}

template <class T>
T** mat_set(T** m, T value) {
  int h = height(m), w = width(m);
  for (int i = 0; i < h; i++) std::fill_n(m[i], w, value);
  return m;
}

template <class T>
void mat_set_diag(T** m, const T* v) {
  int n = std::min(height(m), width(m));
  for (int i = 0; i < n; i++) m[i][i] = v[i];
}

template <class T>
void mat_diag(T** m, const T* v) {
  mat_set(m, elem_traits<T>::zero());
  mat_set_diag(m, v);
}

template <class T>
void mat_eye(T** m) {
  mat_set(m, elem_traits<T>::zero());
  int n = std::min(height(m), width(m));
  for (int i = 0; i < n; i++) m[i][i] = elem_traits<T>::one();
}

template <class T>
T** mat_new_set(T value, int h, int w) {
  return mat_set(mat_new<T>(h, w), value);
}

template <class T>
T** mat_new_eye(int n) {
  T** m = mat_new<T>(n, n);
  mat_eye(m);
  return m;
}

template <class T>
T** mat_new_diag(const T* v) {
  int n = length(v);
  T** m = mat_new<T>(n, n);
  mat_diag(m, v);
  return m;
}

// ---- Copying, converting, comparing ----

template <class T>
void mat_copy(T** dst, const T* const* src) {
  int h = height(src), w = width(src);
  for (int i = 0; i < h; i++) vec_init(dst[i], src[i], w);
}

template <class T>
T** mat_clone(const T* const* m) {
  return static_cast<T**>(Mat_clone(m));
}

template <class T>
T* mat_to_vec(const T* const* m) {
  int h = height(m), w = width(m);
  T* v = vec_new<T>(h * w);
  for (int i = 0; i < h; i++) vec_init(v + size_t(i) * size_t(w), m[i], w);
  return v;
}

template <class T>
T** vec_to_mat(const T* v, int w) {
  int h = length(v) / w;
  T** m = mat_new<T>(h, w);
  for (int i = 0; i < h; i++) vec_init(m[i], v + size_t(i) * size_t(w), w);
  return m;
}

template <class To, class From>
To** mat_to(const From* const* m) {
  int h = height(m);
  To** r = mat_new<To>(h, width(m));
  for (int i = 0; i < h; i++) vec_copy_from(r[i], m[i]);
  return r;
}

template <class T>
int mat_eq(const T* const* a, const T* const* b) {
  int h = height(a);
  if (h != height(b)) return 0;
  for (int i = 0; i < h; i++)
    if (!vec_eq(a[i], b[i])) return 0;
  return 1;
}

// ---- Rows and columns ----

// A row swapped into a spare slot takes that slot's mark.
template <class T>
void mat_swap_rows(T** m, int i, int j) {
  std::swap(m[i], m[j]);
  for (int k : {i, j})
    if (k >= height(m)) mark_spare(m[k], k);
}

template <class T>
void mat_swap_cols(T** m, int i, int j) {
  int h = height(m);
  for (int r = 0; r < h; r++) std::swap(m[r][i], m[r][j]);
}

template <class T>
T* mat_copy_row(T* v, const T* const* m, int r) {
  return vec_copy(v, m[resolve_row(m, r)]);
}

template <class T>
void mat_copy_col(T* buffer, const T* const* m, int c) {
  c = resolve_col(m, c);
  int h = height(m);
  for (int i = 0; i < h; i++) buffer[i] = m[i][c];
}

template <class T>
T* mat_get_row(const T* const* m, int r) {
  int w = width(m);
  T* v = vec_new<T>(w);
  vec_init(v, m[r], w);
  return v;
}

template <class T>
T* mat_get_col(const T* const* m, int c) {
  T* v = vec_new<T>(height(m));
  mat_copy_col(v, m, c);
  return v;
}

template <class T>
T* mat_get_diag(const T* const* m) {
  int n = std::min(height(m), width(m));
  T* v = vec_new<T>(n);
  for (int i = 0; i < n; i++) v[i] = m[i][i];
  return v;
}

// ---- Transposition ----

template <class T>
T** mat_transpose(T** m) {
  int n = width(m);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) std::swap(m[i][j], m[j][i]);
  return m;
}

template <class T>
T** mat_new_transpose(const T* const* m) {
  int h = height(m), w = width(m);
  T** t = mat_new<T>(w, h);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) t[j][i] = m[i][j];
  return t;
}

// ---- Submatrices ----

// The two order warnings differ between the members of the family, so each
// caller hands in its own texts (each with two %d).
struct submatrix_texts {
  const char* rows_out_of_order;
  const char* cols_out_of_order;
};

template <class T>
T** mat_get_submatrix(const T* const* m, int r0, int c0, int r1, int c1,
                      const submatrix_texts& texts) {
  r0 = resolve_row(m, r0);
  r1 = resolve_row(m, r1);
  c0 = resolve_col(m, c0);
  c1 = resolve_col(m, c1);
  if (r1 < r0) {
    qel_warning(texts.rows_out_of_order, r0, r1);
    return mat_new_set<T>(elem_traits<T>::zero(), 0, 0);
  }
  if (c1 < c0) {
    qel_warning(texts.cols_out_of_order, c0, c1);
    return mat_new_set<T>(elem_traits<T>::zero(), 0, 0);
  }
  int h = r1 - r0 + 1, w = c1 - c0 + 1;
  T** s = mat_new<T>(h, w);
  for (int i = 0; i < h; i++) vec_init(s[i], m[r0 + i] + c0, w);
  return s;
}

template <class T>
T** mat_set_submatrix(T** m, const T* const* s, int r, int c) {
  r = resolve_row(m, r);
  c = resolve_col(m, c);
  int h = height(s), w = width(s);
  for (int i = 0; i < h; i++) vec_init(m[r + i] + c, s[i], w);
  return m;
}

// ---- Sum, mean, function application ----

// Row by row, left to right, from zero, with the element type's addition
// (int wraps, complex adds with cadd).
template <class T>
T mat_sum(const T* const* m) {
  int h = height(m), w = width(m);
  T sum = elem_traits<T>::zero();
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) sum = elem_traits<T>::add(sum, m[i][j]);
  return sum;
}

// The sum divided by width * height (an int); an empty matrix gives 0/0.
template <class T>
auto mat_mean(const T* const* m) {
  T sum = mat_sum(m);
  int n = width(m) * height(m);
  if constexpr (std::is_same_v<T, cplx>) return qel_cplx_make(sum.r / n, sum.i / n);
  else return double(sum) / n;
}

template <class T, class F>
void mat_apply_function(T** m, F f, void* arg) {
  int h = height(m);
  for (int i = 0; i < h; i++) vec_apply(m[i], m[i], f, arg);
}

template <class T, class F>
T** mat_new_apply_function(const T* const* m, F f, void* arg) {
  owner<T**> r(mat_clone(m));  // the caller's function may fail through qel_error
  mat_apply_function(r.get(), f, arg);
  return r.release();
}

}  // namespace qel

#endif  // QEL_CONTAINERS_MAT_IMPL_H
