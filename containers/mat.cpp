// Matrix core: the row table with its owned rows, growth and row moves,
// filling, copying, conversions, transposition, submatrices, sums.
#include "containers/mat.h"

#include <cstring>

#include "containers/mat_impl.h"

// ---- Generic machinery ----

void* __Mat_new_alloc(int element_size, int h, int w, int h_max, int w_max) {
  // Raising h_max to 1 keeps a row 0, whose length is the width, so a matrix of height 0 still has
  // a width.
  if (h_max < 1) h_max = 1;
  // The table is a pointer vector of length h and capacity h_max. The guard starts at slot 0, so
  // if a row allocation fails, the rows made so far and the table are released together.
  qel::new_rows m(__Vec_new_alloc(int(sizeof(void*)), h, h_max), 0);
  // Every slot gets a row of length w and capacity w_max, including the spares above h, so raising
  // the height later reuses rows already present.
  for (int i = 0; i < h_max; i++) m.add(element_size, w, w_max);
  // Slots h to h_max - 1 receive their spare marks, which ins_row reads to recognise a row that is
  // put back.
  qel::mark_spares(m.table(), h, h_max);
  // From here the caller owns the table and all of its rows.
  return m.done();
}

// Capacities are exact: the table has no spare rows and the rows have no room to widen.
void* __Mat_new(int element_size, int h, int w) { return __Mat_new_alloc(element_size, h, w, h, w); }

void __Mat_delete(void* m) {
  // The loop runs to length_max rather than the height, because the spare rows are owned too.
  int n = qel::length_max(m);
  for (int i = 0; i < n; i++) Vec_delete(qel::slots(m)[i]);
  Vec_delete(m);
}

void* __Mat_copy(void* dst, const void* src) {
  int h = qel::height(src);
  // Only height(src) rows are visited, and the height of dst is not changed; dst needs at least
  // that many rows.
  for (int i = 0; i < h; i++) __Vec_copy(qel::slots(dst)[i], qel::slots(src)[i]);
  return dst;
}

// The clone has m's height and width with exact capacities. m's spare rows and extra capacity are
// not carried over, and the element size comes from row 0.
void* Mat_clone(const void* m) {
  int h = qel::height(m), w = qel::width(m);
  int element_size = qel::row_element_size(m);
  void* c = __Mat_new(element_size, h, w);
  // size_t arithmetic keeps w * element_size from overflowing int. With width 0 no copy is
  // attempted.
  size_t bytes = size_t(w) * size_t(element_size);
  for (int i = 0; i < h; i++)
    if (bytes > 0) std::memcpy(qel::slots(c)[i], qel::slots(m)[i], bytes);
  return c;
}

// Rows are compared byte by byte up to their own lengths. For doubles, 0.0 and -0.0 therefore
// differ, while two NaNs with identical bits compare equal. Two matrices of height 0 are equal
// whatever their widths.
int Mat_eq(const void* a, const void* b) {
  int h = qel::height(a);
  if (h != qel::height(b)) return 0;
  for (int i = 0; i < h; i++) {
    const void* x = qel::slots(a)[i];
    const void* y = qel::slots(b)[i];
    int n = qel::length(x);
    if (n != qel::length(y)) return 0;
    // The element size is read from a's row only.
    size_t bytes = size_t(n) * size_t(Vec_element_size(x));
    if (bytes > 0 && std::memcmp(x, y, bytes) != 0) return 0;
  }
  return 1;
}

void Mat_set_col(void* m, int c, const void* buffer) {
  // c == end becomes width - 1. With width 4 that is column 3, so row i's element sits 3 * size
  // bytes into the row.
  c = qel::resolve_col(m, c);
  int h = qel::height(m);
  size_t size = size_t(qel::row_element_size(m));
  const char* src = static_cast<const char*>(buffer);
  // buffer is read as height consecutive elements, one per row, with the element size of row 0.
  for (int i = 0; i < h; i++)
    std::memcpy(static_cast<char*>(qel::slots(m)[i]) + size_t(c) * size, src + size_t(i) * size, size);
}

// ---- The named forms, one line per element type ----

#define QEL_FOR_EACH_MAT(X) X(mat, vec, double) X(imat, ivec, int) X(bmat, bvec, byte) X(cmat, cvec, cplx)

// Each expansion defines the named forms of one element type by forwarding to the templates. P is
// the matrix type, V its row type and T the element. Names with one leading underscore return the
// possibly moved table. push_row inserts at the current height, and pop_row takes out row height -
// 1, which becomes the first spare.
#define QEL_MAT_CORE(P, V, T)                                                                 \
  P P##_new_alloc(int h, int w, int h_max, int w_max) {                                      \
    return qel::mat_new_alloc<T>(h, w, h_max, w_max);                                        \
  }                                                                                          \
  P P##_new(int h, int w) { return qel::mat_new<T>(h, w); }                                  \
  P P##_new_void(void) { return qel::mat_new<T>(0, 0); }                                     \
  void P##_delete(P m) { __Mat_delete(m); }                                                  \
  int P##_is_void(const P m) { return qel::width(m) == 0 || qel::height(m) == 0; }           \
  P _##P##_set_height(P m, int n) { return qel::mat_set_height(m, n); }                      \
  P _##P##_set_height_max(P m, int n) { return qel::mat_set_height_max(m, n); }              \
  P P##_void(P m) { return qel::mat_set_height(m, 0); }                                      \
  P _##P##_init(P m, const void* buffer, int w, int h) { return qel::mat_init(m, buffer, w, h); } \
  P P##_set(P m, T value) { return qel::mat_set(m, value); }                                 \
  P P##_set_between(P m, int r0, int c0, int r1, int c1, T value) {                          \
    return qel::mat_set_between(m, r0, c0, r1, c1, value);                                   \
  }                                                                                          \
  P P##_zeros(P m) { return qel::mat_set(m, qel::elem_traits<T>::zero()); }                  \
  P P##_ones(P m) { return qel::mat_set(m, qel::elem_traits<T>::one()); }                    \
  void P##_eye(P m) { qel::mat_eye(m); }                                                     \
  void P##_diag(P m, const T* v) { qel::mat_diag(m, v); }                                    \
  void P##_set_diag(P m, const T* v) { qel::mat_set_diag(m, v); }                            \
  P P##_new_set(T value, int h, int w) { return qel::mat_new_set(value, h, w); }             \
  P P##_new_zeros(int h, int w) { return qel::mat_new_set(qel::elem_traits<T>::zero(), h, w); } \
  P P##_new_ones(int h, int w) { return qel::mat_new_set(qel::elem_traits<T>::one(), h, w); } \
  P P##_new_eye(int n) { return qel::mat_new_eye<T>(n); }                                    \
  P P##_new_diag(const T* v) { return qel::mat_new_diag(v); }                                \
  void P##_copy(P dst, const P src) { qel::mat_copy(dst, src); }                             \
  P P##_clone(const P m) { return qel::mat_clone(m); }                                       \
  V P##_to_##V(const P m) { return qel::mat_to_vec(m); }                                     \
  P V##_to_##P(const T* v, int w) { return qel::vec_to_mat(v, w); }                          \
  int P##_eq(const P a, const P b) { return qel::mat_eq(a, b); }                             \
  P __##P##_ins_row(P m, int pos, V row) { return qel::mat_ins_row(m, pos, row); }           \
  P __##P##_push_row(P m, V row) { return qel::mat_ins_row(m, qel::height(m), row); }        \
  P __##P##_del_row(P m, int pos) { return qel::mat_del_row(m, pos); }                       \
  P __##P##_pop_row(P m) { return qel::mat_del_row(m, qel::height(m) - 1); }                 \
  void P##_swap_rows(P m, int i, int j) { qel::mat_swap_rows(m, i, j); }                     \
  void P##_swap_cols(P m, int i, int j) { qel::mat_swap_cols(m, i, j); }                     \
  V P##_copy_row(V v, const P m, int r) { return qel::mat_copy_row(v, m, r); }               \
  void P##_copy_col(T* buffer, const P m, int c) { qel::mat_copy_col(buffer, m, c); }        \
  V P##_get_row(const P m, int r) { return qel::mat_get_row(m, r); }                         \
  V P##_get_col(const P m, int c) { return qel::mat_get_col(m, c); }                         \
  void P##_set_col(P m, int c, const T* buffer) { Mat_set_col(m, c, buffer); }              \
  V P##_get_diag(const P m) { return qel::mat_get_diag(m); }

// Instantiates the core once for each of mat, imat, bmat and cmat.
QEL_FOR_EACH_MAT(QEL_MAT_CORE)

// ---- Transposition and submatrices (no complex members) ----

namespace {

// Each text takes two ints: the resolved first and last bounds of the pair that is out of order.
const qel::submatrix_texts kMatTexts = {
    "Upper row number %d is greater than bottom row %d. Returning an empty matrix.",
    "Left column %d greater than right column %d. Returning an empty matrix."};
// imat and bmat share these texts, while mat uses kMatTexts.
const qel::submatrix_texts kIntegerMatTexts = {
    "Upper row number %d is greater than bottom row %d . Return void matrix",
    "Left column %d greater than right row %d . Return void matrix"};

}  // namespace

// Only the three real types get transposition and submatrices. The in-place _transpose swaps
// across the diagonal of the width-sized square, so the height must equal the width.
#define QEL_MAT_REAL(P, TEXTS)                                                             \
  P _##P##_transpose(P m) { return qel::mat_transpose(m); }                                  \
  P P##_new_transpose(const P m) { return qel::mat_new_transpose(m); }                       \
  P P##_get_submatrix(const P m, int r0, int c0, int r1, int c1) {                           \
    return qel::mat_get_submatrix(m, r0, c0, r1, c1, TEXTS);                                 \
  }                                                                                          \
  P P##_set_submatrix(P m, const P s, int r, int c) { return qel::mat_set_submatrix(m, s, r, c); }

// The double form gets its own warning texts.
QEL_MAT_REAL(mat, kMatTexts)
QEL_MAT_REAL(imat, kIntegerMatTexts)
QEL_MAT_REAL(bmat, kIntegerMatTexts)

// ---- Conversions between element types ----

#define QEL_MAT_TO(FROM, TO, TO_T) \
  TO FROM##_to_##TO(const FROM m) { return qel::mat_to<TO_T>(m); }

QEL_MAT_TO(imat, mat, double)
QEL_MAT_TO(bmat, mat, double)
QEL_MAT_TO(bmat, imat, int)
QEL_MAT_TO(mat, imat, int)

// ---- Sum and mean (no byte members) ----

#define QEL_MAT_SUM(P, T, MEAN_T)                                   \
  T P##_sum(const P m) { return qel::mat_sum(m); }                 \
  MEAN_T P##_mean(const P m) { return qel::mat_mean(m); }

QEL_MAT_SUM(mat, double, double)
QEL_MAT_SUM(imat, int, double)
QEL_MAT_SUM(cmat, cplx, cplx)

// ---- Function application (double and int only) ----

#define QEL_MAT_APPLY(P, F)                                                                  \
  void P##_apply_function(P m, F f, void* arg) { qel::mat_apply_function(m, f, arg); }      \
  P P##_new_apply_function(const P m, F f, void* arg) {                                     \
    return qel::mat_new_apply_function(m, f, arg);                                         \
  }

QEL_MAT_APPLY(mat, qel_real_function)
QEL_MAT_APPLY(imat, qel_int_function)
