/* Arithmetic on matrices: sums along rows, columns and the diagonal, extremes
 * and their positions, induced norms, variance, normalisation, scalar and
 * element-by-element operations, products, matrix-vector products and the
 * covariance of rows.
 *
 * Contract common to every operation here:
 *  - In-place operations change their first matrix and never its size.
 *  - Operations named _new_, the row and column sum vectors, the
 *    matrix-vector products and mat_cov return a new container owned by the
 *    caller (released with the delete operation of its type).
 *  - Products write into a caller's output matrix that already has the
 *    result's size; it is cleared first, then accumulated into.  Element
 *    (i, j) of every product is the sum of its terms in increasing k starting
 *    from zero, exactly as the plain triple loop rounds it, whatever blocking
 *    the implementation uses.
 *  - Element-by-element operations visit the height and width of the first
 *    matrix.  Row and column arguments may be `end` where said.
 *  - double arithmetic rounds at every store; int arithmetic wraps modulo
 *    2^32 and divides truncating toward zero; cplx arithmetic goes through
 *    cadd, csub, cmul, cdiv and cscale.
 *
 * Sizes are the caller's duty (REQUIRES below).  Integer division by zero and
 * product operands of the wrong size stop the process with an assertion
 * rather than corrupt memory.
 */
#ifndef QEL_CONTAINERS_MAT_OPS_H
#define QEL_CONTAINERS_MAT_OPS_H

#include "../containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sums along rows, columns and the diagonal ----
 * Row sums are the vector sums of the row (the int form therefore warns on
 * overflow as ivec_sum does); column and diagonal sums add from row 0,
 * starting at zero, and wrap silently for int.  r and c may be `end`. */

double mat_row_sum(const mat m, int r);
int imat_row_sum(const imat m, int r);
cplx cmat_row_sum(const cmat m, int r);

double mat_col_sum(const mat m, int c);
int imat_col_sum(const imat m, int c);
cplx cmat_col_sum(const cmat m, int c);

/* New vector of length height: element i is the sum of row i. */
vec mat_rows_sum(const mat m);
ivec imat_rows_sum(const imat m);
cvec cmat_rows_sum(const cmat m);

/* New vector of length width: element j is the sum of column j. */
vec mat_cols_sum(const mat m);
ivec imat_cols_sum(const imat m);
cvec cmat_cols_sum(const cmat m);

/* Sum of m[i][i] for i below min(height, width). */
double mat_diag_sum(const mat m);
int imat_diag_sum(const imat m);
int bmat_diag_sum(const bmat m);
cplx cmat_diag_sum(const cmat m);

/* ---- Extremes and their positions ----
 * The block search scans rows r0..r1-1 of columns c0..c1-1 column by column
 * (lowest column first, then lowest row), starting from -infinity
 * (+infinity) for double and INT_MIN (INT_MAX) for int.  Only a strictly
 * better element replaces the running extreme, and the position outputs are
 * written at that moment: ties keep the first element in column-major
 * order, NaN never wins, and when nothing replaces the initial value it is
 * returned with the outputs untouched.  No index here may be `end`. */

double mat_max_index_submatrix(const mat m, int r0, int r1, int c0, int c1, int* row, int* col);
double mat_min_index_submatrix(const mat m, int r0, int r1, int c0, int c1, int* row, int* col);
int imat_max_index_submatrix(const imat m, int r0, int r1, int c0, int c1, int* row, int* col);
int imat_min_index_submatrix(const imat m, int r0, int r1, int c0, int c1, int* row, int* col);

/* Whole matrix, position discarded. */
double mat_max(const mat m);
double mat_min(const mat m);
int imat_max(const imat m);
int imat_min(const imat m);

/* Whole matrix, with its position. */
double mat_max_index(const mat m, int* row, int* col);
double mat_min_index(const mat m, int* row, int* col);
int imat_max_index(const imat m, int* row, int* col);
int imat_min_index(const imat m, int* row, int* col);

/* Column c only; the row of the extreme is stored through row. */
double mat_max_col_index(const mat m, int c, int* row);
double mat_min_col_index(const mat m, int c, int* row);
int imat_max_col_index(const imat m, int c, int* row);
int imat_min_col_index(const imat m, int c, int* row);

/* Row r only; the column of the extreme is stored through col. */
double mat_max_row_index(const mat m, int r, int* col);
double mat_min_row_index(const mat m, int r, int* col);
int imat_max_row_index(const imat m, int r, int* col);
int imat_min_row_index(const imat m, int r, int* col);

/* ---- Norms, variance, normalisation ---- */

/* The largest absolute ROW sum (-1 for a matrix without rows). */
double mat_norm_1(const mat m);
/* The largest absolute COLUMN sum (-1 for a matrix without columns). */
double mat_norm_inf(const mat m);

/* Unbiased variance of all elements, one pass: with s the sum, q the sum of
 * squares and n = height * width, (q - s*s/n) / (n - 1). */
double mat_variance(const mat m);

/* Every element divided by mat_sum(m); a zero sum gives inf or NaN. */
void mat_normalize(mat m);
/* Each column divided by its p-norm (sum of |e|^p)^(1/p), p = 1 included; a
 * zero column becomes NaN. */
void mat_cols_normalize(mat m, double p);
/* vec_normalize(row, p) on every row: p = 1 divides by the signed row sum,
 * and a row whose divisor is 0 is left unchanged. */
void mat_rows_normalize(mat m, double p);

/* ---- Scalar operations on the whole matrix ----
 * div_by is a true division per element (truncated for int). */

void mat_incr(mat m, double x);
void mat_decr(mat m, double x);
void mat_mul_by(mat m, double x);
void mat_div_by(mat m, double x);
void imat_incr(imat m, int x);
void imat_decr(imat m, int x);
void imat_mul_by(imat m, int x);
/* REQUIRES: x != 0. */
void imat_div_by(imat m, int x);
void cmat_incr(cmat m, cplx z);
void cmat_decr(cmat m, cplx z);
void cmat_mul_by(cmat m, cplx z);
void cmat_div_by(cmat m, cplx z);

/* ---- Scalar operations on one column (c may be `end`) ----
 * div_by is a true division per element (truncated for int). */

void mat_col_set(mat m, int c, double x);
void mat_col_incr(mat m, int c, double x);
void mat_col_decr(mat m, int c, double x);
void mat_col_mul_by(mat m, int c, double x);
void mat_col_div_by(mat m, int c, double x);
void imat_col_set(imat m, int c, int x);
void imat_col_incr(imat m, int c, int x);
void imat_col_decr(imat m, int c, int x);
void imat_col_mul_by(imat m, int c, int x);
/* REQUIRES: x != 0. */
void imat_col_div_by(imat m, int c, int x);

/* ---- Scalar operations on one row (r may be `end`) ----
 * These are the vector operations on the row: mat_row_div_by multiplies by
 * the reciprocal 1/x rounded once, unlike the column and whole-matrix
 * divisions; imat_row_div_by truncates. */

void mat_row_incr(mat m, int r, double x);
void mat_row_decr(mat m, int r, double x);
void mat_row_mul_by(mat m, int r, double x);
void mat_row_div_by(mat m, int r, double x);
void imat_row_incr(imat m, int r, int x);
void imat_row_decr(imat m, int r, int x);
void imat_row_mul_by(imat m, int r, int x);
/* REQUIRES: x != 0. */
void imat_row_div_by(imat m, int r, int x);

/* ---- Element-by-element operations ----
 * m1[i][j] = m1[i][j] op m2[i][j] over the size of m1.
 * REQUIRES: m2 at least as high and as wide as m1; no zero divisor in
 * imat_elem_div.  The add and sub forms are the elem_add and elem_sub ones. */

void mat_elem_add(mat m1, const mat m2);
void mat_elem_sub(mat m1, const mat m2);
void mat_elem_mul(mat m1, const mat m2);
void mat_elem_div(mat m1, const mat m2);
void imat_elem_add(imat m1, const imat m2);
void imat_elem_sub(imat m1, const imat m2);
void imat_elem_mul(imat m1, const imat m2);
void imat_elem_div(imat m1, const imat m2);
void cmat_elem_add(cmat m1, const cmat m2);
void cmat_elem_sub(cmat m1, const cmat m2);
void cmat_elem_mul(cmat m1, const cmat m2);
void cmat_elem_div(cmat m1, const cmat m2);

void mat_add(mat m1, const mat m2);
void mat_sub(mat m1, const mat m2);
void imat_add(imat m1, const imat m2);
void imat_sub(imat m1, const imat m2);
void cmat_add(cmat m1, const cmat m2);
void cmat_sub(cmat m1, const cmat m2);

/* A clone of m1 with m2 added or subtracted. */
mat mat_new_add(const mat m1, const mat m2);
mat mat_new_sub(const mat m1, const mat m2);
imat imat_new_add(const imat m1, const imat m2);
imat imat_new_sub(const imat m1, const imat m2);
cmat cmat_new_add(const cmat m1, const cmat m2);
cmat cmat_new_sub(const cmat m1, const cmat m2);

/* ---- Element-wise functions (in place) ---- */

/* Clears the sign bit: -0 becomes +0. */
void mat_elem_abs(mat m);
void mat_elem_exp(mat m);
/* A negative element gives NaN. */
void mat_elem_sqrt(mat m);
void mat_elem_sqr(mat m);
void imat_elem_sqr(imat m);
void mat_elem_pow(mat m, double p);

/* ---- Products ----
 * out must already have the result's size and must not be an operand; it is
 * cleared, then out[i][j] accumulates its terms for k = 0, 1, ...
 *   mat_mul:                     a[i][k] * b[k][j]   (h(a) x w(b), w(a) = h(b))
 *   mat_mul_transpose_left:      a[k][i] * b[k][j]   (w(a) x w(b), h(a) = h(b))
 *   mat_mul_transpose_right:     a[i][k] * b[j][k]   (h(a) x h(b), w(a) = w(b))
 *   mat_mul_transpose_leftright: a[k][i] * b[j][k]   (w(a) x h(b), h(a) = w(b))
 * REQUIRES: operand and output sizes as listed. */

void mat_mul(mat out, const mat a, const mat b);
void imat_mul(imat out, const imat a, const imat b);
void mat_mul_transpose_left(mat out, const mat a, const mat b);
void mat_mul_transpose_right(mat out, const mat a, const mat b);
void mat_mul_transpose_leftright(mat out, const mat a, const mat b);

/* A new zero matrix of height(a) x width(b), then the product into it. */
mat mat_new_mul(const mat a, const mat b);
imat imat_new_mul(const imat a, const imat b);
cmat cmat_new_mul(const cmat a, const cmat b);

/* ---- Matrix-vector products (new vectors) ----
 * m * v: element i = sum over j of m[i][j] * v[j]; REQUIRES length(v) >=
 * width(m).  v * m: element j = sum over i of v[i] * m[i][j]; REQUIRES
 * length(v) >= height(m).  Terms are added in increasing j (i) from zero. */

vec mat_vec_mul(const mat m, const double* v);
vec imat_vec_mul(const imat m, const double* v);
vec mat_ivec_mul(const mat m, const int* v);
ivec imat_ivec_mul(const imat m, const int* v);
ivec imat_bvec_mul(const imat m, const byte* v);
cvec cmat_vec_mul(const cmat m, const double* v);
cvec cmat_cvec_mul(const cmat m, const cplx* v);
vec vec_mat_mul(const double* v, const mat m);
ivec ivec_imat_mul(const int* v, const imat m);

/* ---- Covariance of rows ----
 * A new height x height matrix: element (i, j) = vec_cov(row i, row j), each
 * row the samples of one variable, normalised by the width. */
mat mat_cov(const mat m);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_MAT_OPS_H */
