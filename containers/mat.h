/* Matrices of double, int, byte and complex elements.
 *
 * A matrix is a vector of row pointers (its length is the height, its
 * capacity height_max >= 1), and every one of the height_max slots owns a row
 * vector of the element type, including the spare slots above the height.
 * Element (i, j) is m[i][j]; the width is the length of row 0, so it can be
 * read even when the height is 0.  Row exchange, insertion and deletion move
 * pointers only, and rows never move while they belong to the matrix.
 *
 * Memory: every row is a vector of its own, so a matrix costs its elements
 * plus about 72 bytes per row (the row's header and allocation, and its slot
 * in the table).  A tall matrix of narrow rows thus takes many times its
 * elements' size: 67 million rows of one byte take about 4.9 GB.  The
 * readers of outside input count this cost and refuse what would take more
 * than 16 times their input plus 64 MiB (see each reader).
 *
 * Operations whose names begin with a single underscore may move the row
 * table and return the matrix: the caller continues with the returned pointer.
 * Nothing here checks indices or sizes; the two submatrix order errors are
 * reported with qel_warning.
 */
#ifndef QEL_CONTAINERS_MAT_H
#define QEL_CONTAINERS_MAT_H

#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef vec* mat;
typedef ivec* imat;
typedef bvec* bmat;
typedef cvec* cmat;

/* ---- Generic machinery, shared by the four element types ---- */

/* h_max is raised to 1 when smaller; each of the h_max slots gets a row of
 * length w and capacity w_max; elements uninitialised. */
void* __Mat_new_alloc(int element_size, int h, int w, int h_max, int w_max);
void* __Mat_new(int element_size, int h, int w);
/* Releases all height_max rows, then the row table. */
void __Mat_delete(void* m);
/* For each row i below height(src), copies length(dst[i]) elements of src[i]
 * into dst[i]; returns dst. */
void* __Mat_copy(void* dst, const void* src);
void* Mat_clone(const void* m);
/* Byte-wise equality of heights, row lengths and row contents. */
int Mat_eq(const void* a, const void* b);
/* m(i, c) = buffer[i] for every row, element size taken from row 0; c may be
 * `end`. */
void Mat_set_col(void* m, int c, const void* buffer);

static inline int Mat_height(const void* m) { return Vec_length(m); }
static inline int Mat_height_max(const void* m) { return Vec_length_max(m); }
static inline int Mat_width(const void* m) { return Vec_length(*(void* const*)m); }
static inline int Mat_width_max(const void* m) { return Vec_length_max(*(void* const*)m); }

/* ---- Allocation, release, sizes ---- */

mat mat_new_alloc(int h, int w, int h_max, int w_max);
imat imat_new_alloc(int h, int w, int h_max, int w_max);
bmat bmat_new_alloc(int h, int w, int h_max, int w_max);
cmat cmat_new_alloc(int h, int w, int h_max, int w_max);

mat mat_new(int h, int w);
imat imat_new(int h, int w);
bmat bmat_new(int h, int w);
cmat cmat_new(int h, int w);

/* Height 0, one slot holding a row of width 0. */
mat mat_new_void(void);
imat imat_new_void(void);
bmat bmat_new_void(void);
cmat cmat_new_void(void);

void mat_delete(mat m);
void imat_delete(imat m);
void bmat_delete(bmat m);
void cmat_delete(cmat m);

static inline int mat_height(const mat m) { return Mat_height(m); }
static inline int imat_height(const imat m) { return Mat_height(m); }
static inline int bmat_height(const bmat m) { return Mat_height(m); }
static inline int cmat_height(const cmat m) { return Mat_height(m); }
static inline int mat_height_max(const mat m) { return Mat_height_max(m); }
static inline int imat_height_max(const imat m) { return Mat_height_max(m); }
static inline int bmat_height_max(const bmat m) { return Mat_height_max(m); }
static inline int cmat_height_max(const cmat m) { return Mat_height_max(m); }
static inline int mat_width(const mat m) { return Mat_width(m); }
static inline int imat_width(const imat m) { return Mat_width(m); }
static inline int bmat_width(const bmat m) { return Mat_width(m); }
static inline int cmat_width(const cmat m) { return Mat_width(m); }
static inline int mat_width_max(const mat m) { return Mat_width_max(m); }
static inline int imat_width_max(const imat m) { return Mat_width_max(m); }
static inline int bmat_width_max(const bmat m) { return Mat_width_max(m); }
static inline int cmat_width_max(const cmat m) { return Mat_width_max(m); }

/* 1 if the width or the height is 0. */
int mat_is_void(const mat m);
int imat_is_void(const imat m);
int bmat_is_void(const bmat m);
int cmat_is_void(const cmat m);

/* ---- Number of rows ---- */

/* Makes room for n rows (exact capacity, new slots get rows of the width of
 * row 0), then height = n; rows coming into use keep what they hold. */
mat _mat_set_height(mat m, int n);
imat _imat_set_height(imat m, int n);
bmat _bmat_set_height(bmat m, int n);
cmat _cmat_set_height(cmat m, int n);

/* Makes room for max(n, 1) rows; never lowers the capacity. */
mat _mat_set_height_max(mat m, int n);
imat _imat_set_height_max(imat m, int n);
bmat _bmat_set_height_max(bmat m, int n);
cmat _cmat_set_height_max(cmat m, int n);

/* Height 0; every row stays allocated as a spare. */
mat mat_void(mat m);
imat imat_void(imat m);
bmat bmat_void(bmat m);
cmat cmat_void(cmat m);

/* Height h, then row i receives buffer[i*w .. i*w + w - 1] of a row-major raw
 * buffer.  REQUIRES: every row already holds at least w elements. */
mat _mat_init(mat m, const void* buffer, int w, int h);
imat _imat_init(imat m, const void* buffer, int w, int h);
bmat _bmat_init(bmat m, const void* buffer, int w, int h);
cmat _cmat_init(cmat m, const void* buffer, int w, int h);

/* ---- Filling and standard matrices ---- */

mat mat_set(mat m, double value);
imat imat_set(imat m, int value);
bmat bmat_set(bmat m, byte value);
cmat cmat_set(cmat m, cplx value);

/* Rows r0..r1 and columns c0..c1 inclusive; r1 and c1 may be `end`. */
mat mat_set_between(mat m, int r0, int c0, int r1, int c1, double value);
imat imat_set_between(imat m, int r0, int c0, int r1, int c1, int value);
bmat bmat_set_between(bmat m, int r0, int c0, int r1, int c1, byte value);
cmat cmat_set_between(cmat m, int r0, int c0, int r1, int c1, cplx value);

mat mat_zeros(mat m);
imat imat_zeros(imat m);
bmat bmat_zeros(bmat m);
cmat cmat_zeros(cmat m);
mat mat_ones(mat m);
imat imat_ones(imat m);
bmat bmat_ones(bmat m);
cmat cmat_ones(cmat m);

void mat_eye(mat m);
void imat_eye(imat m);
void bmat_eye(bmat m);
void cmat_eye(cmat m);

/* Zeros, then v on the diagonal. */
void mat_diag(mat m, const double* v);
void imat_diag(imat m, const int* v);
void bmat_diag(bmat m, const byte* v);
void cmat_diag(cmat m, const cplx* v);

/* v on the diagonal, the rest untouched. */
void mat_set_diag(mat m, const double* v);
void imat_set_diag(imat m, const int* v);
void bmat_set_diag(bmat m, const byte* v);
void cmat_set_diag(cmat m, const cplx* v);

mat mat_new_set(double value, int h, int w);
imat imat_new_set(int value, int h, int w);
bmat bmat_new_set(byte value, int h, int w);
cmat cmat_new_set(cplx value, int h, int w);

mat mat_new_zeros(int h, int w);
imat imat_new_zeros(int h, int w);
bmat bmat_new_zeros(int h, int w);
cmat cmat_new_zeros(int h, int w);
mat mat_new_ones(int h, int w);
imat imat_new_ones(int h, int w);
bmat bmat_new_ones(int h, int w);
cmat cmat_new_ones(int h, int w);

mat mat_new_eye(int n);
imat imat_new_eye(int n);
bmat bmat_new_eye(int n);
cmat cmat_new_eye(int n);

mat mat_new_diag(const double* v);
imat imat_new_diag(const int* v);
bmat bmat_new_diag(const byte* v);
cmat cmat_new_diag(const cplx* v);

/* ---- Copying, cloning, converting, comparing ---- */

/* dst(i, j) = src(i, j) over the height and width of src.
 * REQUIRES: dst at least that large. */
void mat_copy(mat dst, const mat src);
void imat_copy(imat dst, const imat src);
void bmat_copy(bmat dst, const bmat src);
void cmat_copy(cmat dst, const cmat src);

mat mat_clone(const mat m);
imat imat_clone(const imat m);
bmat bmat_clone(const bmat m);
cmat cmat_clone(const cmat m);

/* Row-major flattening, and back (the last length mod w elements dropped). */
vec mat_to_vec(const mat m);
ivec imat_to_ivec(const imat m);
bvec bmat_to_bvec(const bmat m);
cvec cmat_to_cvec(const cmat m);
mat vec_to_mat(const double* v, int w);
imat ivec_to_imat(const int* v, int w);
bmat bvec_to_bmat(const byte* v, int w);
cmat cvec_to_cmat(const cplx* v, int w);

/* Element conversions as for vectors (double -> int truncates). */
mat imat_to_mat(const imat m);
mat bmat_to_mat(const bmat m);
imat bmat_to_imat(const bmat m);
imat mat_to_imat(const mat m);

/* 1 if the heights are equal and every pair of rows is equal by vec_eq. */
int mat_eq(const mat a, const mat b);
int imat_eq(const imat a, const imat b);
int bmat_eq(const bmat a, const bmat b);
int cmat_eq(const cmat a, const cmat b);

/* ---- Rows ---- */

/* Inserts the caller's row at pos (0..height), taking ownership; grows the
 * row table to 4 * height / 3 + 1 slots when full and releases the spare row
 * the insertion displaces.  A row taken out of m with del_row or pop_row may
 * be put back: it is still one of m's spare rows, so nothing is released and
 * it trades slots with the displaced spare.  Spare rows are recognised in
 * constant time, so appending N rows costs O(N) in all.  May move the table.
 * REQUIRES: no matrix owns row, except m as one of its spare rows. */
mat __mat_ins_row(mat m, int pos, vec row);
imat __imat_ins_row(imat m, int pos, ivec row);
bmat __bmat_ins_row(bmat m, int pos, bvec row);
cmat __cmat_ins_row(cmat m, int pos, cvec row);
mat __mat_push_row(mat m, vec row);
imat __imat_push_row(imat m, ivec row);
bmat __bmat_push_row(bmat m, bvec row);
cmat __cmat_push_row(cmat m, cvec row);

/* Removes row pos from use; it becomes the first spare row. */
mat __mat_del_row(mat m, int pos);
imat __imat_del_row(imat m, int pos);
bmat __bmat_del_row(bmat m, int pos);
cmat __cmat_del_row(cmat m, int pos);
mat __mat_pop_row(mat m);
imat __imat_pop_row(imat m);
bmat __bmat_pop_row(bmat m);
cmat __cmat_pop_row(cmat m);

void mat_swap_rows(mat m, int i, int j);
void imat_swap_rows(imat m, int i, int j);
void bmat_swap_rows(bmat m, int i, int j);
void cmat_swap_rows(cmat m, int i, int j);
void mat_swap_cols(mat m, int i, int j);
void imat_swap_cols(imat m, int i, int j);
void bmat_swap_cols(bmat m, int i, int j);
void cmat_swap_cols(cmat m, int i, int j);

/* ---- Transposition ---- */

/* In place, for a square matrix (the width is the size). */
mat _mat_transpose(mat m);
imat _imat_transpose(imat m);
bmat _bmat_transpose(bmat m);
mat mat_new_transpose(const mat m);
imat imat_new_transpose(const imat m);
bmat bmat_new_transpose(const bmat m);

/* ---- Submatrices, rows, columns, diagonal ---- */

/* Rows r0..r1 and columns c0..c1 inclusive as a new matrix; any index may be
 * `end`.  Out-of-order bounds are reported and give a new 0 x 0 matrix. */
mat mat_get_submatrix(const mat m, int r0, int c0, int r1, int c1);
imat imat_get_submatrix(const imat m, int r0, int c0, int r1, int c1);
bmat bmat_get_submatrix(const bmat m, int r0, int c0, int r1, int c1);

/* Writes all of s into m with its top-left element at (r, c). */
mat mat_set_submatrix(mat m, const mat s, int r, int c);
imat imat_set_submatrix(imat m, const imat s, int r, int c);
bmat bmat_set_submatrix(bmat m, const bmat s, int r, int c);

/* Copies length(v) elements of row r (which may be `end`) into v. */
vec mat_copy_row(vec v, const mat m, int r);
ivec imat_copy_row(ivec v, const imat m, int r);
bvec bmat_copy_row(bvec v, const bmat m, int r);
cvec cmat_copy_row(cvec v, const cmat m, int r);

/* buffer[i] = m(i, c) for every row; c may be `end`. */
void mat_copy_col(double* buffer, const mat m, int c);
void imat_copy_col(int* buffer, const imat m, int c);
void bmat_copy_col(byte* buffer, const bmat m, int c);
void cmat_copy_col(cplx* buffer, const cmat m, int c);

vec mat_get_row(const mat m, int r);
ivec imat_get_row(const imat m, int r);
bvec bmat_get_row(const bmat m, int r);
cvec cmat_get_row(const cmat m, int r);
vec mat_get_col(const mat m, int c);
ivec imat_get_col(const imat m, int c);
bvec bmat_get_col(const bmat m, int c);
cvec cmat_get_col(const cmat m, int c);

/* m(i, c) = buffer[i] for every row; c may be `end`. */
void mat_set_col(mat m, int c, const double* buffer);
void imat_set_col(imat m, int c, const int* buffer);
void bmat_set_col(bmat m, int c, const byte* buffer);
void cmat_set_col(cmat m, int c, const cplx* buffer);

vec mat_get_diag(const mat m);
ivec imat_get_diag(const imat m);
bvec bmat_get_diag(const bmat m);
cvec cmat_get_diag(const cmat m);

/* ---- Sum, mean, function application ---- */

/* Row by row, left to right, from zero; the mean divides by width * height
 * (an empty matrix gives NaN).  imat_sum wraps on overflow. */
double mat_sum(const mat m);
int imat_sum(const imat m);
cplx cmat_sum(const cmat m);
double mat_mean(const mat m);
double imat_mean(const imat m);
cplx cmat_mean(const cmat m);

void mat_apply_function(mat m, qel_real_function f, void* arg);
mat mat_new_apply_function(const mat m, qel_real_function f, void* arg);
void imat_apply_function(imat m, qel_int_function f, void* arg);
imat imat_new_apply_function(const imat m, qel_int_function f, void* arg);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_MAT_H */
