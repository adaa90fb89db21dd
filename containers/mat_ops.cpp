// Matrix arithmetic: sums, extremes, norms, scalar and element-wise
// operations, products, matrix-vector products, covariance.  The loops are
// the templates of mat_ops_impl.h; this file holds the product kernels, the
// double-only routines and the one-line C entry points.
#include "containers/mat_ops.h"

#include <cmath>
#include <type_traits>

#include "containers/mat_ops_impl.h"
#include "containers/memory_impl.h"

// ---- Product kernels ----

namespace {

using qel::simd::by_level;

// acc += a * b: the product rounded, then the sum rounded, never one fused
// operation, whatever the build flags.
template <class V, class E>
QEL_ALWAYS_INLINE void add_product(V& acc, E a, const V& b) {
  V p = a * b;
  if constexpr (std::is_floating_point_v<E>) qel::simd::keep_rounded(p);
  acc = acc + p;
}

// Register tile of MR rows and NV vectors of columns.  Each accumulator lane
// is one output element: it starts at zero or at the element's running sum,
// and adds a[r][k] * b[k][j] for increasing k, a multiplication then an
// addition, exactly like the plain loop.
template <class T, class V, class E, int MR, int NV>
QEL_ALWAYS_INLINE void tile_vec(int kc, const T* ap, const T* bp, T* const* c, int j0, bool first) {
  constexpr int L = int(sizeof(V) / sizeof(E));
  constexpr int NR = NV * L;
  V acc[MR][NV];
#pragma GCC unroll 16
  for (int r = 0; r < MR; r++)
#pragma GCC unroll 4
    for (int v = 0; v < NV; v++) {
      if (first) acc[r][v] = V{};
      else std::memcpy(&acc[r][v], c[r] + j0 + v * L, sizeof(V));
    }
  for (int k = 0; k < kc; k++) {
    V b[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; v++) std::memcpy(&b[v], bp + v * L, sizeof(V));
#pragma GCC unroll 16
    for (int r = 0; r < MR; r++) {
      E a = E(ap[r]);
#pragma GCC unroll 4
      for (int v = 0; v < NV; v++) add_product(acc[r][v], a, b[v]);
    }
    ap += MR;
    bp += NR;
  }
#pragma GCC unroll 16
  for (int r = 0; r < MR; r++)
#pragma GCC unroll 4
    for (int v = 0; v < NV; v++) std::memcpy(c[r] + j0 + v * L, &acc[r][v], sizeof(V));
}

// The same tile with scalar accumulators and the element type's own
// arithmetic (complex elements).
template <class T, int MR, int NR>
void tile_scalar(int kc, const T* ap, const T* bp, T* const* c, int j0, bool first) {
  T acc[MR][NR];
  for (int r = 0; r < MR; r++)
    for (int q = 0; q < NR; q++) acc[r][q] = first ? qel::elem_traits<T>::zero() : c[r][j0 + q];
  for (int k = 0; k < kc; k++, ap += MR, bp += NR)
    for (int r = 0; r < MR; r++)
      for (int q = 0; q < NR; q++)
        acc[r][q] = qel::elem_traits<T>::add(acc[r][q], qel::elem_traits<T>::mul(ap[r], bp[q]));
  for (int r = 0; r < MR; r++)
    for (int q = 0; q < NR; q++) c[r][j0 + q] = acc[r][q];
}

// The vector-times-matrix accumulation for doubles: eight vectors of columns
// at a time, so that eight independent chains of additions are in flight,
// then the remaining columns one by one.
template <class V, int N>
QEL_ALWAYS_INLINE void accumulate_rows_vec(double* r, const double* x, const double* const* rows, int w) {
  constexpr int kVecs = 8, L = int(sizeof(V) / sizeof(double)), kCols = L * kVecs;
  int j = 0;
  for (; j + kCols <= w; j += kCols) {
    V acc[kVecs];
#pragma GCC unroll 8
    for (int c = 0; c < kVecs; c++) std::memcpy(&acc[c], r + j + L * c, sizeof(V));
#pragma GCC unroll 4
    for (int q = 0; q < N; q++) {
      double xq = x[q];
#pragma GCC unroll 8
      for (int c = 0; c < kVecs; c++) {
        V e;
        std::memcpy(&e, rows[q] + j + L * c, sizeof e);
        add_product(acc[c], xq, e);
      }
    }
#pragma GCC unroll 8
    for (int c = 0; c < kVecs; c++) std::memcpy(r + j + L * c, &acc[c], sizeof(V));
  }
  qel::accumulate_rows<N>(r, x, rows, j, w);
}

template <class V>
QEL_ALWAYS_INLINE void vec_mat_vec(double* r, const double* v, const double* const* m, int h, int w) {
  int i = 0;
  for (; i + 4 <= h; i += 4) accumulate_rows_vec<V, 4>(r, v + i, m + i, w);
  for (; i < h; i++) accumulate_rows_vec<V, 1>(r, v + i, m + i, w);
}

typedef double f64x2 __attribute__((vector_size(16)));
typedef unsigned u32x4 __attribute__((vector_size(16)));

// Portable kernels: 4 x 4 doubles and 4 x 8 ints in 16-byte vectors.
void tile_f64_portable(int kc, const double* ap, const double* bp, double* const* c, int j0, bool first) {
  tile_vec<double, f64x2, double, 4, 2>(kc, ap, bp, c, j0, first);
}
void tile_i32_portable(int kc, const int* ap, const int* bp, int* const* c, int j0, bool first) {
  tile_vec<int, u32x4, unsigned, 4, 2>(kc, ap, bp, c, j0, first);
}
void vec_mat_portable(double* r, const double* v, const double* const* m, int h, int w) {
  vec_mat_vec<f64x2>(r, v, m, h, w);
}

void mat_vec_portable(double* r, const double* const* m, const double* v, int h, int w) {
  qel::row_sums(r, m, v, h, w);
}

const qel::gemm_kernel<double> kF64Portable = {4, 4, 256, 64, 2048, tile_f64_portable};
const qel::gemm_kernel<int> kI32Portable = {4, 8, 256, 64, 2048, tile_i32_portable};
const qel::gemm_kernel<cplx> kCplxPortable = {2, 2, 128, 64, 512, tile_scalar<cplx, 2, 2>};

#if QEL_SIMD_WIDE
typedef double f64x4 __attribute__((vector_size(32)));
typedef unsigned u32x8 __attribute__((vector_size(32)));
typedef double f64x8 __attribute__((vector_size(64)));
typedef unsigned u32x16 __attribute__((vector_size(64)));

// AVX2 kernels: 6 x 8 doubles and 6 x 16 ints, twelve accumulators of the
// sixteen registers each.  Without FMA every term is a multiply and an add,
// which run in separate pipes: the 6 x 8 double tile keeps its B sliver
// (8 x kc, 16 KB) in L1 beside the A sliver, where a 3 x 16 tile's sliver
// (32 KB) crowded the cache; it measured 1.2-1.6x faster at n = 1024 on an
// AMD EPYC (8 cores, shared and loaded machine).
QEL_TARGET_AVX2 void tile_f64_avx2(int kc, const double* ap, const double* bp, double* const* c, int j0,
                                   bool first) {
  tile_vec<double, f64x4, double, 6, 2>(kc, ap, bp, c, j0, first);
}
QEL_TARGET_AVX2 void tile_i32_avx2(int kc, const int* ap, const int* bp, int* const* c, int j0, bool first) {
  tile_vec<int, u32x8, unsigned, 6, 2>(kc, ap, bp, c, j0, first);
}
QEL_TARGET_AVX2 void vec_mat_avx2(double* r, const double* v, const double* const* m, int h, int w) {
  vec_mat_vec<f64x4>(r, v, m, h, w);
}

// AVX-512 kernels: 6 x 32 doubles (twenty-four accumulators of the
// thirty-two registers, which leaves room for the four B vectors, the
// broadcast and the products) and 6 x 32 ints.
constexpr int DMR = 6, DNV = 4, IMR = 6, INV = 2;
QEL_TARGET_AVX512 void tile_f64_avx512(int kc, const double* ap, const double* bp, double* const* c, int j0,
                                       bool first) {
  tile_vec<double, f64x8, double, DMR, DNV>(kc, ap, bp, c, j0, first);
}
QEL_TARGET_AVX512 void tile_i32_avx512(int kc, const int* ap, const int* bp, int* const* c, int j0,
                                       bool first) {
  tile_vec<int, u32x16, unsigned, IMR, INV>(kc, ap, bp, c, j0, first);
}
QEL_TARGET_AVX512 void vec_mat_avx512(double* r, const double* v, const double* const* m, int h, int w) {
  vec_mat_vec<f64x8>(r, v, m, h, w);
}

// Transposes the 8 x 8 block whose rows are p[0..7]: pairs of rows
// interleaved, then pairs of columns gathered in two steps.
QEL_TARGET_AVX512 QEL_ALWAYS_INLINE void transpose_8x8(f64x8 p[8]) {
  f64x8 t[8], u[8];
  // columns 0 2 4 6, then 1 3 5 7, of rows q and q + 1
#pragma GCC unroll 4
  for (int q = 0; q < 8; q += 2) {
    t[q] = __builtin_shufflevector(p[q], p[q + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[q + 1] = __builtin_shufflevector(p[q], p[q + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
#pragma GCC unroll 2
  for (int h = 0; h < 8; h += 4)
#pragma GCC unroll 2
    for (int o = 0; o < 2; o++) {
      // columns o and o + 4, then o + 2 and o + 6, of rows h..h+3
      u[h + o] = __builtin_shufflevector(t[h + o], t[h + o + 2], 0, 1, 4, 5, 8, 9, 12, 13);
      u[h + o + 2] = __builtin_shufflevector(t[h + o], t[h + o + 2], 2, 3, 6, 7, 10, 11, 14, 15);
    }
  // u[c] and u[c + 4]: columns c and c + 4 of rows 0-3 and of rows 4-7.
#pragma GCC unroll 4
  for (int c = 0; c < 4; c++) {
    p[c] = __builtin_shufflevector(u[c], u[c + 4], 0, 1, 4, 5, 8, 9, 12, 13);
    p[c + 4] = __builtin_shufflevector(u[c], u[c + 4], 2, 3, 6, 7, 10, 11, 14, 15);
  }
}

// The row sums of 8 G rows, eight in the lanes of each of G vectors (G
// independent chains of additions): each block of eight columns is
// multiplied row by row, transposed, and its columns added in increasing j,
// so every lane adds its row's terms in row_sums' order.
template <int G>
QEL_TARGET_AVX512 QEL_ALWAYS_INLINE void row_sums_8x(double* r, const double* const* rows, const double* v,
                                                     int w) {
  f64x8 acc[G] = {};
  int j = 0;
  for (; j + 8 <= w; j += 8) {
    f64x8 x;
    std::memcpy(&x, v + j, sizeof x);
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
      f64x8 p[8];
#pragma GCC unroll 8
      for (int q = 0; q < 8; q++) {
        std::memcpy(&p[q], rows[8 * g + q] + j, sizeof p[q]);
        p[q] = p[q] * x;
        qel::simd::keep_rounded(p[q]);
      }
      transpose_8x8(p);
#pragma GCC unroll 8
      for (int c = 0; c < 8; c++) acc[g] = acc[g] + p[c];
    }
  }
  double s[8 * G];
  std::memcpy(s, acc, sizeof s);
  qel::continue_row_sums<8 * G>(s, rows, v, j, w);
  std::memcpy(r, s, sizeof s);
}

QEL_TARGET_AVX512 void mat_vec_avx512(double* r, const double* const* m, const double* v, int h, int w) {
  constexpr int G = 2;  // two chains measured best: one waits on the additions, four spill
  int i = 0;
  for (; i + 8 * G <= h; i += 8 * G) row_sums_8x<G>(r + i, m + i, v, w);
  for (; i + 8 <= h; i += 8) row_sums_8x<1>(r + i, m + i, v, w);
  qel::row_sums(r + i, m + i, v, h - i, w);
}

const qel::gemm_kernel<double> kF64Avx2 = {6, 8, 256, 72, 2048, tile_f64_avx2};
const qel::gemm_kernel<int> kI32Avx2 = {6, 16, 256, 72, 2048, tile_i32_avx2};
const qel::gemm_kernel<double> kF64Avx512 = {DMR, 8 * DNV, 256, 96, 2048, tile_f64_avx512};
const qel::gemm_kernel<int> kI32Avx512 = {IMR, 16 * INV, 256, 72, 2048, tile_i32_avx512};
#endif

}  // namespace

namespace qel {

template <>
const by_level<const gemm_kernel<double>*>& gemm_kernels<double>() {
  static const by_level<const gemm_kernel<double>*> k = {&kF64Portable, QEL_SIMD_IF_WIDE(&kF64Avx2),
                                                         QEL_SIMD_IF_WIDE(&kF64Avx512)};
  return k;
}

template <>
const by_level<const gemm_kernel<int>*>& gemm_kernels<int>() {
  static const by_level<const gemm_kernel<int>*> k = {&kI32Portable, QEL_SIMD_IF_WIDE(&kI32Avx2),
                                                      QEL_SIMD_IF_WIDE(&kI32Avx512)};
  return k;
}

template <>
const by_level<const gemm_kernel<cplx>*>& gemm_kernels<cplx>() {
  static const by_level<const gemm_kernel<cplx>*> k = {&kCplxPortable, nullptr, nullptr};
  return k;
}

const by_level<mat_vec_fn>& mat_vec_kernels() {
  static const by_level<mat_vec_fn> k = {mat_vec_portable, nullptr, QEL_SIMD_IF_WIDE(mat_vec_avx512)};
  return k;
}

const by_level<vec_mat_fn>& vec_mat_kernels() {
  static const by_level<vec_mat_fn> k = {vec_mat_portable, QEL_SIMD_IF_WIDE(vec_mat_avx2),
                                         QEL_SIMD_IF_WIDE(vec_mat_avx512)};
  return k;
}

// ---- Double-only routines ----

double norm_max_row_abs_sum(const_rows_t<double> m) {
  int h = height(m), w = width(m);
  double best = -1;
  for (int i = 0; i < h; i++) {
    double s = 0;
    for (int j = 0; j < w; j++) s = s + std::fabs(m[i][j]);
    if (s > best) best = s;
  }
  return best;
}

// Column sums run row by row (each still from row 0 down), then the columns
// compete in increasing order.
double norm_max_col_abs_sum(const_rows_t<double> m) {
  int h = height(m), w = width(m);
  qel::vector<double> s(size_t(w), 0.0);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) s[j] = s[j] + std::fabs(m[i][j]);
  double best = -1;
  for (int j = 0; j < w; j++)
    if (s[j] > best) best = s[j];
  return best;
}

double mat_variance_of(const_rows_t<double> m) {
  int h = height(m), w = width(m);
  double s = 0, q = 0;
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      s = s + m[i][j];
      q = q + m[i][j] * m[i][j];
    }
  double n = double(h) * double(w);
  return (q - s * s / n) / (n - 1);
}

void cols_normalize(rows_t<double> m, double p) {
  int h = height(m), w = width(m);
  qel::vector<double> norm(size_t(w), 0.0);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) norm[j] = norm[j] + std::pow(std::fabs(m[i][j]), p);
  for (int j = 0; j < w; j++) norm[j] = std::pow(norm[j], 1 / p);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = m[i][j] / norm[j];
}

// cov(i, j) = vec_cov(row i, row j): the sum over k of (row_i[k] - mean_i) *
// (row_j[k] - mean_j), from k = 0, times 1/N.  The deviations are formed once
// per row and the sums are the product D D^T, whose element (i, j) adds
// exactly those terms in that order, so nothing is copied per pair.
double** cov(const_rows_t<double> m) {
  int h = height(m), w = width(m);
  owner<double**> deviations(mat_new<double>(h, w));
  double** d = deviations.get();
  for (int i = 0; i < h; i++) {
    double mean = vec_mean(m[i]);
    for (int k = 0; k < w; k++) d[i][k] = m[i][k] - mean;
  }
  owner<double**> covariance(mat_new<double>(h, h));
  double** c = covariance.get();
  product<double, false, true>(c, d, d, h, h, w);
  double scale = 1.0 / w;
  for (int i = 0; i < h; i++)
    for (int j = 0; j < h; j++) c[i][j] = c[i][j] * scale;
  return covariance.release();
}

}  // namespace qel

// ---- The named forms ----

// Sums.
#define QEL_MAT_SUMS(P, V, T)                                                 \
  T P##_row_sum(const P m, int r) { return V##_sum(m[qel::resolve_row(m, r)]); } \
  T P##_col_sum(const P m, int c) { return qel::col_sum<T>(m, c); }           \
  V P##_rows_sum(const P m) { return qel::rows_sum<T>(m, V##_sum); }          \
  V P##_cols_sum(const P m) { return qel::cols_sum<T>(m); }                   \
  T P##_diag_sum(const P m) { return qel::diag_sum<T, T>(m); }
QEL_MAT_SUMS(mat, vec, double)
QEL_MAT_SUMS(imat, ivec, int)
QEL_MAT_SUMS(cmat, cvec, cplx)
int bmat_diag_sum(const bmat m) { return qel::diag_sum<int, byte>(m); }

// Extremes.
#define QEL_MAT_EXTREMES(P, T, NAME, MAX)                                                      \
  T P##_##NAME##_index_submatrix(const P m, int r0, int r1, int c0, int c1, int* row, int* col) { \
    return qel::extreme_block<T, MAX>(m, r0, r1, c0, c1, row, col);                            \
  }                                                                                            \
  T P##_##NAME(const P m) {                                                                    \
    int row, col;                                                                              \
    return qel::extreme<T, MAX>(m, &row, &col);                                                \
  }                                                                                            \
  T P##_##NAME##_index(const P m, int* row, int* col) { return qel::extreme<T, MAX>(m, row, col); } \
  T P##_##NAME##_col_index(const P m, int c, int* row) { return qel::extreme_in_col<T, MAX>(m, c, row); } \
  T P##_##NAME##_row_index(const P m, int r, int* col) { return qel::extreme_in_row<T, MAX>(m, r, col); }
QEL_MAT_EXTREMES(mat, double, max, true)
QEL_MAT_EXTREMES(mat, double, min, false)
QEL_MAT_EXTREMES(imat, int, max, true)
QEL_MAT_EXTREMES(imat, int, min, false)

// Norms, variance, normalisation.
double mat_norm_1(const mat m) { return qel::norm_max_row_abs_sum(m); }
double mat_norm_inf(const mat m) { return qel::norm_max_col_abs_sum(m); }
double mat_variance(const mat m) { return qel::mat_variance_of(m); }
void mat_normalize(mat m) { qel::scalar_op(m, mat_sum(m), qel::Div{}); }
void mat_cols_normalize(mat m, double p) { qel::cols_normalize(m, p); }
void mat_rows_normalize(mat m, double p) { qel::each_row(m, [p](double* row) { vec_normalize(row, p); }); }

// Scalar operations on the whole matrix (true divisions).
#define QEL_MAT_SCALAR(P, T)                                                  \
  void P##_incr(P m, T x) { qel::scalar_op(m, x, qel::Add{}); }               \
  void P##_decr(P m, T x) { qel::scalar_op(m, x, qel::Sub{}); }               \
  void P##_mul_by(P m, T x) { qel::scalar_op(m, x, qel::Mul{}); }             \
  void P##_div_by(P m, T x) { qel::scalar_op(m, x, qel::CheckedDiv{}); }
QEL_MAT_SCALAR(mat, double)
QEL_MAT_SCALAR(imat, int)
QEL_MAT_SCALAR(cmat, cplx)

// Scalar operations on one column (true divisions), and on one row: the
// vector operations on that row.
#define QEL_MAT_COL_ROW(P, V, T)                                                   \
  void P##_col_set(P m, int c, T x) { qel::col_op(m, c, x, qel::Set{}); }          \
  void P##_col_incr(P m, int c, T x) { qel::col_op(m, c, x, qel::Add{}); }         \
  void P##_col_decr(P m, int c, T x) { qel::col_op(m, c, x, qel::Sub{}); }         \
  void P##_col_mul_by(P m, int c, T x) { qel::col_op(m, c, x, qel::Mul{}); }       \
  void P##_col_div_by(P m, int c, T x) { qel::col_op(m, c, x, qel::CheckedDiv{}); } \
  void P##_row_incr(P m, int r, T x) { V##_incr(m[qel::resolve_row(m, r)], x); }   \
  void P##_row_decr(P m, int r, T x) { V##_decr(m[qel::resolve_row(m, r)], x); }   \
  void P##_row_mul_by(P m, int r, T x) { V##_mul_by(m[qel::resolve_row(m, r)], x); }
QEL_MAT_COL_ROW(mat, vec, double)
QEL_MAT_COL_ROW(imat, ivec, int)
void mat_row_div_by(mat m, int r, double x) { vec_div_by(m[qel::resolve_row(m, r)], x); }
void imat_row_div_by(imat m, int r, int x) {
  qel::CheckedDiv::check_divisor(x);
  ivec_div_by(m[qel::resolve_row(m, r)], x);
}

// Element-by-element operations.
#define QEL_MAT_ELEM(P, T)                                                                      \
  void P##_elem_add(P m1, const P m2) { qel::elem_op<T>(m1, m2, qel::Add{}); }                  \
  void P##_elem_sub(P m1, const P m2) { qel::elem_op<T>(m1, m2, qel::Sub{}); }                  \
  void P##_elem_mul(P m1, const P m2) { qel::elem_op<T>(m1, m2, qel::Mul{}); }                  \
  void P##_elem_div(P m1, const P m2) { qel::elem_op<T>(m1, m2, qel::CheckedDiv{}); }           \
  void P##_add(P m1, const P m2) { qel::elem_op<T>(m1, m2, qel::Add{}); }                       \
  void P##_sub(P m1, const P m2) { qel::elem_op<T>(m1, m2, qel::Sub{}); }                       \
  P P##_new_add(const P m1, const P m2) { return qel::new_elem_op<T>(m1, m2, qel::Add{}); }     \
  P P##_new_sub(const P m1, const P m2) { return qel::new_elem_op<T>(m1, m2, qel::Sub{}); }
QEL_MAT_ELEM(mat, double)
QEL_MAT_ELEM(imat, int)
QEL_MAT_ELEM(cmat, cplx)

// Element-wise functions.
void mat_elem_abs(mat m) { qel::mat_map(m, [](double e) { return std::fabs(e); }); }
void mat_elem_exp(mat m) { qel::mat_map(m, [](double e) { return std::exp(e); }); }
void mat_elem_sqrt(mat m) { qel::mat_map(m, [](double e) { return std::sqrt(e); }); }
void mat_elem_sqr(mat m) { qel::mat_map(m, [](double e) { return e * e; }); }
void imat_elem_sqr(imat m) { qel::mat_map(m, [](int e) { return qel::arith<int>::mul(e, e); }); }
void mat_elem_pow(mat m, double p) { qel::mat_map(m, [p](double e) { return std::pow(e, p); }); }
// Products.
void mat_mul(mat out, const mat a, const mat b) { qel::product_checked<double, false, false>(out, a, b); }
void imat_mul(imat out, const imat a, const imat b) { qel::product_checked<int, false, false>(out, a, b); }
void mat_mul_transpose_left(mat out, const mat a, const mat b) {
  qel::product_checked<double, true, false>(out, a, b);
}
void mat_mul_transpose_right(mat out, const mat a, const mat b) {
  qel::product_checked<double, false, true>(out, a, b);
}
void mat_mul_transpose_leftright(mat out, const mat a, const mat b) {
  qel::product_checked<double, true, true>(out, a, b);
}
mat mat_new_mul(const mat a, const mat b) { return qel::new_product<double>(a, b); }
imat imat_new_mul(const imat a, const imat b) { return qel::new_product<int>(a, b); }
cmat cmat_new_mul(const cmat a, const cmat b) { return qel::new_product<cplx>(a, b); }

// Matrix-vector products.
vec mat_vec_mul(const mat m, const double* v) { return qel::mat_vec<double, double, double>(m, v); }
vec imat_vec_mul(const imat m, const double* v) { return qel::mat_vec<double, int, double>(m, v); }
vec mat_ivec_mul(const mat m, const int* v) { return qel::mat_vec<double, double, int>(m, v); }
ivec imat_ivec_mul(const imat m, const int* v) { return qel::mat_vec<int, int, int>(m, v); }
ivec imat_bvec_mul(const imat m, const byte* v) { return qel::mat_vec<int, int, byte>(m, v); }
cvec cmat_vec_mul(const cmat m, const double* v) { return qel::mat_vec<cplx, cplx, double>(m, v); }
cvec cmat_cvec_mul(const cmat m, const cplx* v) { return qel::mat_vec<cplx, cplx, cplx>(m, v); }
vec vec_mat_mul(const double* v, const mat m) { return qel::vec_mat<double, double, double>(v, m); }
ivec ivec_imat_mul(const int* v, const imat m) { return qel::vec_mat<int, int, int>(v, m); }

// Covariance of rows.
mat mat_cov(const mat m) { return qel::cov(m); }
