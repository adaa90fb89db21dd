#include "containers/mat_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "containers/mat_ops_impl.h"
#include "containers/simd_testing.h"
#include "containers/threads_testing.h"
#include "containers/vec_arith.h"
#include "containers/vec_testing.h"

// The container templates report through the diagnostics alone; they must
// not drag in the printing family's header.
#ifdef QEL_IO_IO_H
#error "a container header includes io/io.h"
#endif

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
T** make(std::initializer_list<std::initializer_list<T>> rows) {
  int h = int(rows.size());
  int w = h ? int(rows.begin()->size()) : 0;
  T** m = qel::mat_new<T>(h, w);
  int i = 0;
  for (auto& row : rows) {
    int j = 0;
    for (T x : row) m[i][j++] = x;
    i++;
  }
  return m;
}

template <class T>
void release(T** m) {
  __Mat_delete(m);
}

cplx C(double r, double i) { return qel_cplx_make(r, i); }

using qel::testing::same_bits;
using qel::testing::same_matrix;
using qel::testing::same_vector;

// Values whose magnitudes spread over many binades, so that any change in
// the order of a sum shows in the last bits; ints that overflow when summed.
struct Filler {
  std::mt19937 gen{12345};
  double next_double() {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> e(-30, 30);
    return std::ldexp(u(gen), e(gen));
  }
  int next_int() { return int(gen()); }
  template <class T>
  T next() {
    if constexpr (std::is_same_v<T, double>) return next_double();
    else if constexpr (std::is_same_v<T, int>) return next_int();
    else return C(next_double(), next_double());
  }
  template <class T>
  T** matrix(int h, int w) {
    T** m = qel::mat_new<T>(h, w);
    for (int i = 0; i < h; i++)
      for (int j = 0; j < w; j++) m[i][j] = next<T>();
    return m;
  }
  template <class T>
  T* vector(int n) {
    T* v = qel::vec_new<T>(n);
    for (int i = 0; i < n; i++) v[i] = next<T>();
    return v;
  }
};

// ---- Sums ----

TEST(MatSums, RowsColumnsDiagonal) {
  mat m = make<double>({{1, -2}, {3, 4}});
  vec rows = mat_rows_sum(m), cols = mat_cols_sum(m);
  vec want_rows = vec_new(2), want_cols = vec_new(2);
  want_rows[0] = -1, want_rows[1] = 7, want_cols[0] = 4, want_cols[1] = 2;
  EXPECT_TRUE(same_vector(rows, want_rows));
  EXPECT_TRUE(same_vector(cols, want_cols));
  EXPECT_EQ(mat_diag_sum(m), 5);
  EXPECT_EQ(mat_row_sum(m, end), 7);
  EXPECT_EQ(mat_col_sum(m, end), 2);
  EXPECT_EQ(mat_col_sum(m, 0), 4);
  vec_delete(rows), vec_delete(cols), vec_delete(want_rows), vec_delete(want_cols);
  release(m);

  imat im = make<int>({{1, -2, 5}, {3, 4, 6}});
  EXPECT_EQ(imat_row_sum(im, 0), 4);
  EXPECT_EQ(imat_col_sum(im, end), 11);
  EXPECT_EQ(imat_diag_sum(im), 5);
  ivec icols = imat_cols_sum(im);
  EXPECT_EQ(ivec_length(icols), 3);
  EXPECT_EQ(icols[2], 11);
  ivec_delete(icols);
  release(im);

  // Diagonal bytes are summed as ints, not wrapped at 255.
  bmat bm = make<byte>({{200, 1}, {1, 100}, {7, 7}});
  EXPECT_EQ(bmat_diag_sum(bm), 300);
  release(bm);

  cmat cm = make<cplx>({{C(1, 1), C(5, 0)}, {C(5, 0), C(2, -3)}});
  EXPECT_TRUE(same_bits(cmat_diag_sum(cm), C(3, -2)));
  EXPECT_TRUE(same_bits(cmat_row_sum(cm, 1), C(7, -3)));
  EXPECT_TRUE(same_bits(cmat_col_sum(cm, 0), C(6, 1)));
  cvec crows = cmat_rows_sum(cm), ccols = cmat_cols_sum(cm);
  EXPECT_TRUE(same_bits(crows[0], C(6, 1)));
  EXPECT_TRUE(same_bits(ccols[1], C(7, -3)));
  cvec_delete(crows), cvec_delete(ccols);
  release(cm);
}

TEST(MatSums, IntRowSumsWarnColumnSumsWrapSilently) {
  imat rows = make<int>({{INT_MAX, 1}});
  testing::internal::CaptureStderr();
  ivec r = imat_rows_sum(rows);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "## QEL Warning : io:80 ##  overflow in ivec_sum\n");
  EXPECT_EQ(r[0], INT_MIN);

  imat cols = make<int>({{INT_MAX}, {1}});
  testing::internal::CaptureStderr();
  ivec c = imat_cols_sum(cols);
  int single = imat_col_sum(cols, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(c[0], INT_MIN);
  EXPECT_EQ(single, INT_MIN);
  ivec_delete(r), ivec_delete(c);
  release(rows), release(cols);
}

// ---- Extremes ----

TEST(MatExtremes, ColumnMajorOrderDecidesTies) {
  struct Case {
    std::initializer_list<std::initializer_list<double>> m;
    double value;
    int row, col;
  };
  const Case max_cases[] = {
      {{{5, 1}, {5, 2}}, 5, 0, 0},        // tie in one column: lowest row
      {{{1, 9}, {9, 0}}, 9, 1, 0},        // tie across columns: column 0 first
      {{{kNaN, 2}, {3, kNaN}}, 3, 1, 0},  // NaN never wins
  };
  for (const Case& c : max_cases) {
    mat m = make<double>(c.m);
    int row = -7, col = -7;
    EXPECT_EQ(mat_max_index(m, &row, &col), c.value);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(mat_max(m), c.value);
    release(m);
  }

  mat m = make<double>({{1, 9}, {9, 0}});
  int col = -7, row = -7;
  EXPECT_EQ(mat_max_row_index(m, 1, &col), 9);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(mat_min_col_index(m, 1, &row), 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(mat_min_index(m, &row, &col), 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(mat_min(m), 0);
  EXPECT_EQ(mat_max_col_index(m, 0, &row), 9);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(mat_min_row_index(m, 0, &col), 1);
  EXPECT_EQ(col, 0);
  release(m);
}

TEST(MatExtremes, NothingReplacesTheStartLeavesPositionsUntouched) {
  mat m = make<double>({{1, 2}, {3, 4}, {-kInf, -kInf}});
  int row = -7, col = -7;
  EXPECT_EQ(mat_max_index_submatrix(m, 1, 1, 0, 2, &row, &col), -kInf);  // empty row range
  EXPECT_EQ(mat_max_index_submatrix(m, 2, 3, 0, 2, &row, &col), -kInf);  // only -inf
  EXPECT_EQ(row, -7);
  EXPECT_EQ(col, -7);
  EXPECT_EQ(mat_min_index_submatrix(m, 0, 2, 1, 2, &row, &col), 2);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 1);
  release(m);

  imat im = make<int>({{INT_MIN, 4}, {INT_MAX, -4}});
  row = col = -7;
  EXPECT_EQ(imat_max_index_submatrix(im, 0, 1, 0, 1, &row, &col), INT_MIN);
  EXPECT_EQ(imat_min_index_submatrix(im, 1, 2, 0, 1, &row, &col), INT_MAX);
  EXPECT_EQ(row, -7);
  EXPECT_EQ(imat_max_index(im, &row, &col), INT_MAX);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(imat_min(im), INT_MIN);
  EXPECT_EQ(imat_max(im), INT_MAX);
  EXPECT_EQ(imat_min_index(im, &row, &col), INT_MIN);
  EXPECT_EQ(imat_max_col_index(im, 1, &row), 4);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(imat_min_col_index(im, 1, &row), -4);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(imat_max_row_index(im, 1, &col), INT_MAX);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(imat_min_row_index(im, 0, &col), INT_MIN);
  EXPECT_EQ(col, 0);
  release(im);
}

// ---- Norms, variance, normalisation ----

TEST(MatNorms, RowSumsForNorm1ColumnSumsForNormInf) {
  mat m = make<double>({{1, -2}, {3, 4}});
  EXPECT_EQ(mat_norm_1(m), 7);
  EXPECT_EQ(mat_norm_inf(m), 6);
  release(m);

  mat no_rows = qel::mat_new<double>(0, 3);
  mat no_cols = qel::mat_new<double>(2, 0);
  EXPECT_EQ(mat_norm_1(no_rows), -1);
  EXPECT_EQ(mat_norm_inf(no_rows), 0);
  EXPECT_EQ(mat_norm_1(no_cols), 0);
  EXPECT_EQ(mat_norm_inf(no_cols), -1);
  release(no_rows), release(no_cols);
}

TEST(MatNorms, Variance) {
  mat m = make<double>({{1, 2}, {3, 4}});
  EXPECT_DOUBLE_EQ(mat_variance(m), 5.0 / 3.0);
  EXPECT_EQ(mat_variance(m), (30.0 - 100.0 / 4) / 3);
  mat one = make<double>({{3}});
  EXPECT_TRUE(std::isnan(mat_variance(one)));
  release(m), release(one);
}

TEST(MatNorms, Normalisations) {
  // p = 1: rows divide by the signed sum (zero: untouched), columns by the
  // sum of absolute values.
  mat rows = make<double>({{1, -1}, {1, 3}});
  mat_rows_normalize(rows, 1.0);
  mat want_rows = make<double>({{1, -1}, {0.25, 0.75}});
  EXPECT_TRUE(same_matrix(rows, want_rows));

  mat cols = make<double>({{1, 3}, {-1, 4}});
  mat_cols_normalize(cols, 1.0);
  mat want_cols = make<double>({{0.5, 3.0 / 7}, {-0.5, 4.0 / 7}});
  EXPECT_TRUE(same_matrix(cols, want_cols));

  mat two = make<double>({{3, 0}, {4, 0}});
  mat_cols_normalize(two, 2.0);
  EXPECT_EQ(two[0][0], 0.6);
  EXPECT_EQ(two[1][0], 0.8);
  EXPECT_TRUE(std::isnan(two[0][1]));  // a zero column is 0/0
  mat r2 = make<double>({{3, 4}, {0, 0}});
  mat_rows_normalize(r2, 2.0);
  EXPECT_EQ(r2[0][1], 0.8);
  EXPECT_TRUE(same_bits(r2[1][0], 0.0));

  mat all = make<double>({{1, 2}, {3, 4}});
  mat_normalize(all);
  mat want_all = make<double>({{0.1, 0.2}, {0.3, 0.4}});
  EXPECT_TRUE(same_matrix(all, want_all));
  for (mat x : {rows, want_rows, cols, want_cols, two, r2, all, want_all}) release(x);
}

// ---- Scalar, column and row operations ----

TEST(MatScalar, ColumnAndWholeMatrixDivideRowsMultiplyByReciprocal) {
  // 1/3 rounded, times e, is not e/3 for these e.
  const double x = 3, e0 = 5, e1 = 10;
  ASSERT_NE(e0 / x, e0 * (1 / x));
  ASSERT_NE(e1 / x, e1 * (1 / x));
  mat m = make<double>({{e0, e1}, {e0, e1}});
  mat_col_div_by(m, 0, x);
  mat_row_div_by(m, end, x);
  EXPECT_TRUE(same_bits(m[0][0], e0 / x));
  EXPECT_TRUE(same_bits(m[1][1], e1 * (1 / x)));
  mat whole = make<double>({{e0}});
  mat_div_by(whole, x);
  EXPECT_TRUE(same_bits(whole[0][0], e0 / x));
  release(m), release(whole);

  mat a = make<double>({{1, 2}, {3, 4}});
  mat_incr(a, 1);       // 2 3 / 4 5
  mat_mul_by(a, 2);     // 4 6 / 8 10
  mat_decr(a, 1);       // 3 5 / 7 9
  mat_col_incr(a, end, 1);     // 3 6 / 7 10
  mat_col_decr(a, 0, 1);       // 2 6 / 6 10
  mat_col_mul_by(a, 0, 3);     // 6 6 / 18 10
  mat_col_set(a, 1, -1);       // 6 -1 / 18 -1
  mat_row_incr(a, 0, 1);       // 7 0 / 18 -1
  mat_row_decr(a, 1, 2);       // 7 0 / 16 -3
  mat_row_mul_by(a, end, 0.5); // 7 0 / 8 -1.5
  mat want = make<double>({{7, 0}, {8, -1.5}});
  EXPECT_TRUE(same_matrix(a, want));
  release(a), release(want);
}

TEST(MatScalar, IntOperationsWrapAndTruncate) {
  imat m = make<int>({{-7, 7}, {INT_MIN, INT_MAX}});
  imat_div_by(m, 2);
  imat want = make<int>({{-3, 3}, {INT_MIN / 2, INT_MAX / 2}});
  EXPECT_TRUE(same_matrix(m, want));

  imat w = make<int>({{INT_MIN, INT_MAX}, {5, -5}});
  imat_div_by(w, -1);  // INT_MIN / -1 wraps to INT_MIN instead of trapping
  EXPECT_EQ(w[0][0], INT_MIN);
  EXPECT_EQ(w[0][1], -INT_MAX);
  imat_incr(w, 1);
  EXPECT_EQ(w[0][0], INT_MIN + 1);
  imat_decr(w, 2);
  EXPECT_EQ(w[0][0], INT_MAX);  // wrapped
  imat_mul_by(w, 2);
  EXPECT_EQ(w[0][0], -2);
  imat_col_set(w, 0, 9);
  imat_col_incr(w, end, 1);
  imat_col_decr(w, 0, 2);
  imat_col_mul_by(w, 0, 2);
  imat_col_div_by(w, 0, -4);
  EXPECT_EQ(w[1][0], -3);  // (9 - 2) * 2 / -4 truncated
  imat_row_incr(w, 0, 1);
  imat_row_decr(w, 0, 2);
  imat_row_mul_by(w, end, 3);
  imat_row_div_by(w, 1, 2);
  EXPECT_EQ(w[1][0], -4);  // -3 * 3 / 2 truncated
  EXPECT_EQ(w[0][0], -4);  // -3 + 1 - 2
  release(m), release(want), release(w);
}

TEST(MatScalarDeathTest, IntDivisionByZeroIsAnAssertion) {
  imat m = make<int>({{1, 2}});
  EXPECT_DEATH(imat_div_by(m, 0), "integer division by zero");
  EXPECT_DEATH(imat_col_div_by(m, 0, 0), "integer division by zero");
  EXPECT_DEATH(imat_row_div_by(m, 0, 0), "integer division by zero");
  imat z = make<int>({{1, 0}});
  EXPECT_DEATH(imat_elem_div(m, z), "integer division by zero");
  release(m), release(z);
}

TEST(MatScalar, ComplexOperations) {
  cmat m = make<cplx>({{C(1, 2), C(-3, 0.5)}});
  cplx z = C(0.75, -2);
  cmat_incr(m, z);
  cmat_decr(m, z);
  cmat_mul_by(m, z);
  cmat_div_by(m, z);
  cplx e = C(1, 2);
  e = cdiv(cmul(csub(cadd(e, z), z), z), z);
  EXPECT_TRUE(same_bits(m[0][0], e));
  release(m);
}

// ---- Element-by-element operations and functions ----

TEST(MatElem, OperationsOverTheFirstMatrixSize) {
  mat a = make<double>({{5, 5}});
  mat b = make<double>({{1, 2}, {9, 9}});  // larger than a: only a's size is visited
  mat d = mat_new_sub(a, b);
  mat want = make<double>({{4, 3}});
  EXPECT_TRUE(same_matrix(d, want));
  EXPECT_EQ(mat_height(d), 1);
  mat s = mat_new_add(a, b);
  EXPECT_EQ(s[0][1], 7);
  mat_elem_mul(a, b);
  mat_elem_div(a, b);
  mat_add(a, b);
  mat_sub(a, b);
  mat_elem_add(a, b);
  mat_elem_sub(a, b);
  EXPECT_EQ(a[0][0], 5);
  EXPECT_EQ(a[0][1], 5);
  for (mat x : {a, b, d, want, s}) release(x);

  imat ia = make<int>({{INT_MAX, -7}});
  imat ib = make<int>({{1, 2}});
  imat isum = imat_new_add(ia, ib), idiff = imat_new_sub(ia, ib);
  EXPECT_EQ(isum[0][0], INT_MIN);
  EXPECT_EQ(idiff[0][1], -9);
  imat_elem_div(ia, ib);
  EXPECT_EQ(ia[0][1], -3);
  imat_elem_mul(ia, ib);
  imat_add(ia, ib);
  imat_sub(ia, ib);
  imat_elem_add(ia, ib);
  imat_elem_sub(ia, ib);
  EXPECT_EQ(ia[0][1], -6);
  imat_elem_sqr(ia);
  EXPECT_EQ(ia[0][1], 36);
  EXPECT_EQ(ia[0][0], 1);  // INT_MAX squared wraps to 1
  for (imat x : {ia, ib, isum, idiff}) release(x);

  cmat ca = make<cplx>({{C(1, 2)}});
  cmat cb = make<cplx>({{C(-0.5, 3)}});
  cmat csum = cmat_new_add(ca, cb), cdif = cmat_new_sub(ca, cb);
  EXPECT_TRUE(same_bits(csum[0][0], cadd(C(1, 2), C(-0.5, 3))));
  EXPECT_TRUE(same_bits(cdif[0][0], csub(C(1, 2), C(-0.5, 3))));
  cmat_elem_mul(ca, cb);
  cmat_elem_div(ca, cb);
  cmat_add(ca, cb);
  cmat_sub(ca, cb);
  cmat_elem_add(ca, cb);
  cmat_elem_sub(ca, cb);
  cplx e = csub(cadd(csub(cadd(cdiv(cmul(C(1, 2), C(-0.5, 3)), C(-0.5, 3)), C(-0.5, 3)), C(-0.5, 3)), C(-0.5, 3)),
                C(-0.5, 3));
  EXPECT_TRUE(same_bits(ca[0][0], e));
  for (cmat x : {ca, cb, csum, cdif}) release(x);
}

TEST(MatElem, Functions) {
  mat m = make<double>({{-0.0, -2, 4, 0.5}});
  mat_elem_abs(m);
  EXPECT_FALSE(std::signbit(m[0][0]));
  EXPECT_EQ(m[0][1], 2);
  mat_elem_sqr(m);
  EXPECT_EQ(m[0][2], 16);
  mat_elem_pow(m, 0.5);
  EXPECT_EQ(m[0][2], 4);
  mat_elem_exp(m);
  EXPECT_EQ(m[0][0], 1);
  EXPECT_EQ(m[0][3], std::exp(0.5));

  mat neg = make<double>({{-4, 9}});
  mat_elem_sqrt(neg);
  EXPECT_TRUE(std::isnan(neg[0][0]));
  EXPECT_EQ(neg[0][1], 3);
  release(m), release(neg);
}

// ---- Products ----

TEST(MatProducts, SmallExamples) {
  mat a = make<double>({{1, 2, 3}, {4, 5, 6}});
  mat b = make<double>({{7, 8}, {9, 10}, {11, 12}});
  mat out = make<double>({{kNaN, kNaN}, {kNaN, kNaN}});  // garbage is cleared first
  mat_mul(out, a, b);
  mat want = make<double>({{58, 64}, {139, 154}});
  EXPECT_TRUE(same_matrix(out, want));

  mat gram = qel::mat_new<double>(3, 3);
  mat_mul_transpose_left(gram, a, a);
  mat want_gram = make<double>({{17, 22, 27}, {22, 29, 36}, {27, 36, 45}});
  EXPECT_TRUE(same_matrix(gram, want_gram));
  for (mat x : {a, b, out, want, gram, want_gram}) release(x);

  // No inner terms: the output is all zeros.
  mat e1 = qel::mat_new<double>(2, 0), e2 = qel::mat_new<double>(0, 3);
  mat z = mat_new_mul(e1, e2);
  mat want_z = make<double>({{0, 0, 0}, {0, 0, 0}});
  EXPECT_TRUE(same_matrix(z, want_z));
  for (mat x : {e1, e2, z, want_z}) release(x);
}

// Sizes that leave partial register tiles on every side, several k blocks,
// several column panels and more rows than one packed block, for the tiles of
// every path (up to 6 x 32); the last two are one past every block of the
// AVX2 (6 x 8, 72 rows) and AVX-512 (6 x 32, 96 rows) kernels, k blocks of 256.
struct ProductSize {
  int m, k, n;
};
const ProductSize kSizes[] = {{1, 1, 1},    {7, 13, 5},    {67, 129, 71}, {130, 300, 19}, {100, 300, 70},
                              {3, 5, 2100}, {40, 600, 33}, {73, 257, 9},  {97, 257, 33}};

// A product form against the plain loop, bit for bit: run(out, a, b) with
// {a, b} sized for the form's transposition and garbage in the output.
template <class T, bool TA, bool TB, class Run>
void check_product(Run run, const ProductSize& s) {
  Filler f;
  T** a = TA ? f.matrix<T>(s.k, s.m) : f.matrix<T>(s.m, s.k);
  T** b = TB ? f.matrix<T>(s.n, s.k) : f.matrix<T>(s.k, s.n);
  T** got = f.matrix<T>(s.m, s.n);
  T** want = qel::mat_new<T>(s.m, s.n);
  run(got, a, b);
  qel::product_plain<T, TA, TB>(want, a, b, s.m, s.n, s.k);
  EXPECT_TRUE(same_matrix(got, want)) << s.m << " x " << s.k << " x " << s.n;
  for (T** x : {a, b, got, want}) release(x);
}

template <class T, bool TA, bool TB>
void check_product_form(void (*form)(T**, T** const, T** const), const ProductSize& s) {
  check_product<T, TA, TB>(form, s);
}

template <class T>
void check_new_product(T** (*form)(T** const, T** const), const ProductSize& s) {
  Filler f;
  T** a = f.matrix<T>(s.m, s.k);
  T** b = f.matrix<T>(s.k, s.n);
  T** got = form(a, b);
  T** want = qel::mat_new<T>(s.m, s.n);
  qel::product_plain<T, false, false>(want, a, b, s.m, s.n, s.k);
  EXPECT_EQ(qel::height(got), s.m);
  EXPECT_EQ(qel::width(got), s.n);
  EXPECT_TRUE(same_matrix(got, want)) << s.m << " x " << s.k << " x " << s.n;
  for (T** x : {a, b, got, want}) release(x);
}

// Every product form of one size against its plain loop.
void check_every_product_form(const ProductSize& s) {
  check_product_form<double, false, false>(mat_mul, s);
  check_product_form<double, true, false>(mat_mul_transpose_left, s);
  check_product_form<double, false, true>(mat_mul_transpose_right, s);
  check_product_form<double, true, true>(mat_mul_transpose_leftright, s);
  check_product_form<int, false, false>(imat_mul, s);
  check_new_product<double>(mat_new_mul, s);
  check_new_product<int>(imat_new_mul, s);
  check_new_product<cplx>(cmat_new_mul, s);
}

// Every test of this suite runs once on each instruction-set path.
class MatProductsOnPath : public qel::testing::SimdPathTest {};

TEST_P(MatProductsOnPath, EveryFormMatchesThePlainLoopBitForBit) {
  for (const ProductSize& s : kSizes) check_every_product_form(s);
}

// Products large enough to be shared among threads: several row blocks,
// column panels and k blocks, none a multiple of a tile.
const ProductSize kSharedSizes[] = {{97, 129, 171}, {130, 300, 57}, {200, 260, 70}, {50, 40, 2100}};

TEST_P(MatProductsOnPath, EveryThreadCountGivesTheOneThreadBits) {
  for (int threads : qel::testing::kThreadCounts) {
    qel::testing::ThreadCount scope(threads);
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    for (const ProductSize& s : kSharedSizes) check_every_product_form(s);
  }
}

// The team schedule with its blocks shrunk to a few tiles (k blocks of 29,
// chunks of two slivers of rows, panels of four slivers of columns), so that
// these operands run through many panels and k blocks, with row chunks and
// column groups shared among the members while others pack the next panel
// (on a team of the whole count: steps this small would get fewer members
// of their own choice): every count must still give the plain loop's bits.
template <class T, bool TA, bool TB>
void check_small_blocks(const ProductSize& s) {
  qel::gemm_kernel<T> g = qel::kernel_for<T>();
  g.kc = 29, g.mc = 2 * g.mr, g.nc = 4 * g.nr;
  check_product<T, TA, TB>(
      [&](T** out, T** a, T** b) { qel::product<T, TA, TB>(out, a, b, s.m, s.n, s.k, g, qel_threads()); }, s);
}

TEST_P(MatProductsOnPath, SmallBlocksGiveTheSameBitsAtEveryThreadCount) {
  for (int threads : qel::testing::kThreadCounts) {
    qel::testing::ThreadCount scope(threads);
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    for (const ProductSize& s : kSharedSizes) {
      check_small_blocks<double, false, false>(s);
      check_small_blocks<double, true, true>(s);
      check_small_blocks<int, false, true>(s);
      check_small_blocks<cplx, true, false>(s);
    }
  }
}

// Callers of their own computing products at once share the helpers: some
// calls get a smaller team than asked, or none, each caller packs in its own
// kept area (grown as the sizes grow); every result keeps its one-thread bits.
TEST(MatProducts, CallersAtOnceGetTheOneThreadBits) {
  Filler f;
  const ProductSize sizes[] = {{60, 70, 80}, {97, 129, 171}, {200, 260, 150}};
  std::vector<mat> as, bs, wants;
  for (const ProductSize& s : sizes) {
    as.push_back(f.matrix<double>(s.m, s.k));
    bs.push_back(f.matrix<double>(s.k, s.n));
    wants.push_back(qel::mat_new<double>(s.m, s.n));
    qel::product_plain<double, false, false>(wants.back(), as.back(), bs.back(), s.m, s.n, s.k);
  }
  qel::testing::ThreadCount scope(3);
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int u = 0; u < 4; u++)
    callers.emplace_back([&] {
      for (int round = 0; round < 10; round++)
        for (size_t i = 0; i < std::size(sizes); i++) {
          mat got = mat_new_mul(as[i], bs[i]);
          wrong += !same_matrix(got, wants[i]);
          mat_delete(got);
        }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (auto* v : {&as, &bs, &wants})
    for (mat x : *v) release(x);
}

// A very wide output: thousands of column strips of up to two million
// slivers (4 columns each on the portable path), whose bounds are worked out
// without overflow.
TEST_P(MatProductsOnPath, VeryWideOutput) {
  const int N = 8400000;
  mat a = mat_new_set(3.0, 1, 1), b = mat_new(1, N), out = mat_new(1, N);
  for (int j = 0; j < N; j++) b[0][j] = j;
  mat_mul(out, a, b);
  int wrong = 0;
  for (int j = 0; j < N; j++) wrong += out[0][j] != 3.0 * j;
  EXPECT_EQ(wrong, 0);
  release(a), release(b), release(out);
}

TEST(MatProducts, EveryPathTheMachineRunsHasItsOwnKernels) {
  // Otherwise a wider path's tests would silently rerun a narrower kernel.
  if (!QEL_SIMD_WIDE) GTEST_SKIP() << "this build has the portable kernels only";
  for (int l = QEL_SIMD_AVX2; l <= qel::simd::supported(); l++) {
    qel_simd_t level = qel_simd_t(l), below = qel_simd_t(l - 1);
    EXPECT_NE(qel::gemm_kernels<double>().pick(level), qel::gemm_kernels<double>().pick(below)) << l;
    EXPECT_NE(qel::gemm_kernels<int>().pick(level), qel::gemm_kernels<int>().pick(below)) << l;
    EXPECT_NE(qel::vec_mat_kernels().pick(level), qel::vec_mat_kernels().pick(below)) << l;
  }
  // The matrix-times-vector row sums have a portable and an AVX-512 form.
  if (qel::simd::supported() == QEL_SIMD_AVX512) {
    EXPECT_NE(qel::mat_vec_kernels().pick(QEL_SIMD_AVX512), qel::mat_vec_kernels().pick(QEL_SIMD_AVX2));
  }
}

TEST(MatProducts, TheTestDetectsAnotherSummationOrder) {
  // The same terms summed in decreasing k give different bits for these
  // values, so the comparisons above would catch a reordered sum.
  Filler f;
  mat a = f.matrix<double>(67, 129), b = f.matrix<double>(129, 71);
  mat out = qel::mat_new<double>(67, 71);
  mat_mul(out, a, b);
  int differing = 0;
  for (int i = 0; i < 67; i++)
    for (int j = 0; j < 71; j++) {
      double s = 0;
      for (int k = 128; k >= 0; k--) s = s + a[i][k] * b[k][j];
      differing += !same_bits(s, out[i][j]);
    }
  EXPECT_GT(differing, 67 * 71 / 4);
  for (mat x : {a, b, out}) release(x);
}

TEST(MatProductsDeathTest, BadOperandsAreAssertions) {
  mat a = qel::mat_new<double>(2, 3), b = qel::mat_new<double>(2, 2), out = qel::mat_new<double>(2, 2);
  mat sq = qel::mat_new<double>(2, 2);
  EXPECT_DEATH(mat_mul(out, a, b), "product operands of mismatched sizes");
  EXPECT_DEATH(mat_mul(out, b, a), "product output smaller than the result");
  EXPECT_DEATH(mat_mul(sq, sq, b), "product output is one of its operands");
  for (mat x : {a, b, out, sq}) release(x);
}

// ---- Matrix-vector products ----

TEST(MatVecProducts, Examples) {
  mat m = make<double>({{1, 2}, {3, 4}});
  vec ones = vec_new_ones(2);
  vec left = vec_mat_mul(ones, m), right = mat_vec_mul(m, ones);
  EXPECT_EQ(left[0], 4);
  EXPECT_EQ(left[1], 6);
  EXPECT_EQ(right[0], 3);
  EXPECT_EQ(right[1], 7);
  EXPECT_EQ(vec_length(left), 2);
  vec_delete(ones), vec_delete(left), vec_delete(right);
  release(m);

  imat im = make<int>({{2, -3}, {INT_MAX, 1}});
  bvec bytes = bvec_new(2);
  bytes[0] = 255, bytes[1] = 2;
  ivec r = imat_bvec_mul(im, bytes);
  EXPECT_EQ(r[0], 2 * 255 - 6);
  EXPECT_EQ(r[1], int(unsigned(INT_MAX) * 255u + 2u));
  ivec_delete(r), bvec_delete(bytes);
  release(im);
}

// The documented loops: row i then column j, each term added to its result
// element in place, from zero.
template <class R, class M, class V>
R* plain_mat_vec(M** m, const V* v) {
  int h = qel::height(m), w = qel::width(m);
  R* r = qel::vec_new_set(qel::elem_traits<R>::zero(), h);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) r[i] = qel::elem_traits<R>::add(r[i], qel::term<R>(m[i][j], v[j]));
  return r;
}

template <class R, class V, class M>
R* plain_vec_mat(const V* v, M** m) {
  int h = qel::height(m), w = qel::width(m);
  R* r = qel::vec_new_set(qel::elem_traits<R>::zero(), w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) r[j] = qel::elem_traits<R>::add(r[j], qel::term<R>(v[i], m[i][j]));
  return r;
}

template <class R, class M, class V>
void check_mat_vec(R* (*form)(M** const, const V*), int h, int w) {
  Filler f;
  M** m = f.matrix<M>(h, w);
  V* v;
  if constexpr (std::is_same_v<V, byte>) {
    v = qel::vec_new<byte>(w);
    for (int j = 0; j < w; j++) v[j] = byte(f.next_int());
  } else {
    v = f.vector<V>(w);
  }
  R* got = form(m, v);
  R* want = plain_mat_vec<R>(m, v);
  EXPECT_TRUE(same_vector(got, want)) << h << " x " << w;
  Vec_delete(got), Vec_delete(want), Vec_delete(v);
  release(m);
}

template <class R, class V, class M>
void check_vec_mat(R* (*form)(const V*, M** const), int h, int w) {
  Filler f;
  M** m = f.matrix<M>(h, w);
  V* v = f.vector<V>(h);
  R* got = form(v, m);
  R* want = plain_vec_mat<R>(v, m);
  EXPECT_TRUE(same_vector(got, want)) << h << " x " << w;
  Vec_delete(got), Vec_delete(want), Vec_delete(v);
  release(m);
}

class MatVecProductsOnPath : public qel::testing::SimdPathTest {};

TEST_P(MatVecProductsOnPath, EveryFormMatchesThePlainLoopBitForBit) {
  // Widths that leave a column tail after the vector blocks of every path
  // (8 to 64 columns); heights that leave rows after the groups of four, of
  // eight and of sixteen rows.
  const int sizes[][2] = {{1, 1}, {7, 13}, {67, 129}, {0, 5}, {5, 0}, {6, 200}, {30, 77}};
  for (auto& s : sizes) {
    check_mat_vec<double, double, double>(mat_vec_mul, s[0], s[1]);
    check_mat_vec<double, int, double>(imat_vec_mul, s[0], s[1]);
    check_mat_vec<double, double, int>(mat_ivec_mul, s[0], s[1]);
    check_mat_vec<int, int, int>(imat_ivec_mul, s[0], s[1]);
    check_mat_vec<int, int, byte>(imat_bvec_mul, s[0], s[1]);
    check_mat_vec<cplx, cplx, double>(cmat_vec_mul, s[0], s[1]);
    check_mat_vec<cplx, cplx, cplx>(cmat_cvec_mul, s[0], s[1]);
    check_vec_mat<double, double, double>(vec_mat_mul, s[0], s[1]);
    check_vec_mat<int, int, int>(ivec_imat_mul, s[0], s[1]);
  }
}

// ---- Covariance ----

class MatCovOnPath : public qel::testing::SimdPathTest {};

TEST_P(MatCovOnPath, EveryPairIsTheCovarianceOfTwoRows) {
  Filler f;
  const int sizes[][2] = {{1, 4}, {5, 17}, {9, 300}};
  for (auto& s : sizes) {
    mat m = f.matrix<double>(s[0], s[1]);
    mat c = mat_cov(m);
    ASSERT_EQ(mat_height(c), s[0]);
    ASSERT_EQ(mat_width(c), s[0]);
    for (int i = 0; i < s[0]; i++)
      for (int j = 0; j < s[0]; j++)
        EXPECT_TRUE(same_bits(c[i][j], vec_cov(m[i], m[j]))) << i << ", " << j;
    release(m), release(c);
  }
  // A covariance large enough to be shared among threads.
  mat big = f.matrix<double>(90, 301);
  mat one = mat_cov(big);
  for (int threads : qel::testing::kThreadCounts) {
    qel::testing::ThreadCount scope(threads);
    mat shared = mat_cov(big);
    EXPECT_TRUE(same_matrix(shared, one)) << threads << " threads";
    release(shared);
  }
  release(big), release(one);

  mat m = make<double>({{1, 2, 3, 4}, {2, 4, 6, 8}});
  mat c = mat_cov(m);
  EXPECT_EQ(c[0][0], 1.25);
  EXPECT_EQ(c[0][1], 2.5);
  EXPECT_EQ(c[1][0], 2.5);
  release(m), release(c);
}

QEL_INSTANTIATE_SIMD_PATHS(MatProductsOnPath);
QEL_INSTANTIATE_SIMD_PATHS(MatVecProductsOnPath);
QEL_INSTANTIATE_SIMD_PATHS(MatCovOnPath);

}  // namespace
