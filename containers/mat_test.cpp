/*
 * Tests the matrix containers for double, int, byte and complex elements: allocation and
 * capacities, changing the height, ownership of rows as they move between used and spare slots,
 * transposition, submatrices, row and column access, filling, copying, conversion, comparison,
 * sums and applying functions. The helpers build matrices from nested lists and read back only the
 * used rows and columns, so each check sees the visible contents and not the spare rows or
 * capacity. The row tests delete every matrix at the end, so AddressSanitizer can catch a row
 * released twice or never.
 */
#include "containers/mat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A matrix of doubles from nested lists.
mat make_mat(std::vector<std::vector<double>> rows) {
  // The width comes from row 0, so every row must be at least as long as the first; an empty list
  // gives a 0 x 0 matrix.
  int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = rows[i][j];
  return m;
}

// Same as make_mat for int elements, with the same rule on row lengths.
imat make_imat(std::vector<std::vector<int>> rows) {
  int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
  imat m = imat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = rows[i][j];
  return m;
}

// Copies mat_width(m) values from each of the mat_height(m) used rows; spare rows and unused width
// are left out.
std::vector<std::vector<double>> rows_of(const mat m) {
  std::vector<std::vector<double>> r(mat_height(m));
  for (int i = 0; i < mat_height(m); i++) r[i].assign(m[i], m[i] + mat_width(m));
  return r;
}

// Int counterpart of rows_of; the overload is chosen by the matrix type.
std::vector<std::vector<int>> rows_of(const imat m) {
  std::vector<std::vector<int>> r(imat_height(m));
  for (int i = 0; i < imat_height(m); i++) r[i].assign(m[i], m[i] + imat_width(m));
  return r;
}

// Prefix of every warning the submatrix functions write to stderr; it is compared, with the
// message and a newline, against the captured output.
const char kWarningHead[] = "## QEL Warning : io:80 ##  ";

// ---- Allocation and sizes ----

TEST(MatAlloc, SizesAndEverySlotOwnsARow) {
  // expect_h_max is the height capacity after adjustment: a capacity below 1 becomes 1.
  struct Case {
    int h, w, h_max, w_max;
    int expect_h_max;
  } cases[] = {
      {0, 0, 0, 0, 1},    // mat_new(0, 0): one slot, width 0
      {2, 3, 5, 4, 5},    // spare rows above the height
      {0, 4, -3, 6, 1},   // a non-positive capacity is raised to 1
      {3, 2, 3, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << "x" << c.w << " in " << c.h_max << "x" << c.w_max);
    mat m = mat_new_alloc(c.h, c.w, c.h_max, c.w_max);
    EXPECT_EQ(mat_height(m), c.h);
    EXPECT_EQ(mat_height_max(m), c.expect_h_max);
    EXPECT_EQ(mat_width(m), c.w);
    EXPECT_EQ(mat_width_max(m), c.w_max);
    // The table holds row pointers, while each row holds 8-byte doubles.
    EXPECT_EQ(Vec_element_size(m), int(sizeof(void*)));
    // Every slot up to the capacity, spares included, holds a row with the used width and the
    // width capacity.
    for (int i = 0; i < c.expect_h_max; i++) {
      EXPECT_EQ(vec_length(m[i]), c.w);
      EXPECT_EQ(vec_length_max(m[i]), c.w_max);
      EXPECT_EQ(Vec_element_size(m[i]), 8);
    }
    // A matrix is void when either dimension is zero, even if it has rows.
    EXPECT_EQ(mat_is_void(m), c.h == 0 || c.w == 0);
    mat_delete(m);  // releases every slot: ASan reports any leak
  }
}

TEST(MatAlloc, VoidMatricesAndElementSizes) {
  mat m = mat_new_void();
  EXPECT_EQ(mat_height(m), 0);
  EXPECT_EQ(mat_height_max(m), 1);
  EXPECT_EQ(mat_width(m), 0);
  EXPECT_EQ(mat_is_void(m), 1);
  mat_delete(m);

  // A 1 x 0 int matrix has a row but no columns, so it counts as void.
  imat i = imat_new(1, 0);
  bmat b = bmat_new(2, 2);
  cmat c = cmat_new(1, 1);
  EXPECT_EQ(imat_is_void(i), 1);
  EXPECT_EQ(bmat_is_void(b), 0);
  EXPECT_EQ(Vec_element_size(i[0]), 4);
  EXPECT_EQ(Vec_element_size(b[1]), 1);
  EXPECT_EQ(Vec_element_size(c[0]), 16);
  imat_delete(i);
  bmat_delete(b);
  cmat_delete(c);

  // The arguments are element size, height and width: 2-byte elements in 3 rows of 5, read back
  // through the generic accessors.
  void* g = __Mat_new(2, 3, 5);
  EXPECT_EQ(Mat_height(g), 3);
  EXPECT_EQ(Mat_width(g), 5);
  EXPECT_EQ(Vec_element_size(*static_cast<void**>(g)), 2);
  __Mat_delete(g);
}

// ---- Number of rows ----

TEST(MatHeight, GrowingWithinCapacityKeepsTableAndRows) {
  mat m = mat_new_alloc(2, 3, 5, 3);
  // Snapshot of all five slot pointers, so the test can tell whether any row is replaced.
  std::vector<vec> before(m, m + 5);
  m[3][1] = 42.0;  // a spare row keeps what it holds when it comes into use
  // Growing within the capacity returns the same table and the same rows.
  mat same = _mat_set_height(m, 4);
  EXPECT_EQ(same, m);
  EXPECT_EQ(mat_height(m), 4);
  EXPECT_EQ(mat_height_max(m), 5);
  EXPECT_EQ(std::vector<vec>(m, m + 5), before);
  EXPECT_EQ(m[3][1], 42.0);

  // mat_void lowers only the height; the rows and the width stay.
  EXPECT_EQ(mat_void(m), m);
  EXPECT_EQ(mat_height(m), 0);
  EXPECT_EQ(std::vector<vec>(m, m + 5), before);
  EXPECT_EQ(mat_width(m), 3);

  // set_height_max never lowers the capacity.
  EXPECT_EQ(_mat_set_height_max(m, 2), m);
  EXPECT_EQ(_mat_set_height_max(m, -4), m);
  EXPECT_EQ(mat_height_max(m), 5);
  mat_delete(m);
}

// A height of 7 over a capacity of 5 sets the capacity to exactly 7, and new rows are sized from
// row 0 (width 3), not from the width capacity of 8.
TEST(MatHeight, GrowthIsExactAndNewSlotsGetRowsOfRowZerosWidth) {
  mat m = mat_new_alloc(2, 3, 5, 8);
  std::vector<vec> before(m, m + 5);
  // The result must be reassigned because the table can move when it grows.
  m = _mat_set_height(m, 7);
  EXPECT_EQ(mat_height(m), 7);
  EXPECT_EQ(mat_height_max(m), 7);
  EXPECT_EQ(std::vector<vec>(m, m + 5), before);
  for (int i = 5; i < 7; i++) {
    EXPECT_EQ(vec_length(m[i]), 3);
    EXPECT_EQ(vec_length_max(m[i]), 3);
    EXPECT_EQ(Vec_element_size(m[i]), 8);
  }

  m = _mat_set_height_max(m, 10);
  EXPECT_EQ(mat_height(m), 7);
  EXPECT_EQ(mat_height_max(m), 10);

  // Even with height 0, slot 0 holds a row of width 2, so the new rows in slots 1 and 2 get width
  // 2.
  cmat c = cmat_new(0, 2);
  c = _cmat_set_height(c, 3);
  EXPECT_EQ(cmat_height_max(c), 3);
  EXPECT_EQ(Vec_element_size(c[2]), 16);
  EXPECT_EQ(cvec_length(c[2]), 2);
  mat_delete(m);
  cmat_delete(c);
}

TEST(MatHeight, InitFromRowMajorBuffer) {
  const int buffer[] = {1, 2, 3, 4, 5, 6};
  imat m = imat_new_alloc(1, 2, 1, 2);
  // The arguments after the buffer are width then height: 2 x 3 values read row by row, so the
  // height grows to 3 and the capacity is exactly 3.
  m = _imat_init(m, buffer, 2, 3);
  EXPECT_EQ(imat_height(m), 3);
  EXPECT_EQ(imat_height_max(m), 3);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5, 6}}));

  // Rows longer than w keep their tail.
  imat wide = imat_new_set(9, 2, 3);
  wide = _imat_init(wide, buffer, 2, 2);
  EXPECT_EQ(rows_of(wide), (std::vector<std::vector<int>>{{1, 2, 9}, {3, 4, 9}}));
  imat_delete(m);
  imat_delete(wide);
}

// ---- Rows ----

TEST(MatRows, PushPassesThroughDocumentedCapacities) {
  mat m = mat_new(0, 3);
  // Records each distinct height capacity as rows are pushed one at a time.
  std::vector<int> capacities{mat_height_max(m)};
  for (int k = 0; k < 6; k++) {
    vec row = vec_new_set(k, 3);
    m = __mat_push_row(m, row);  // the matrix owns the row from now on
    EXPECT_EQ(m[k], row);
    if (mat_height_max(m) != capacities.back()) capacities.push_back(mat_height_max(m));
  }
  // Growth over six pushes: 1, 2, 3, 5 and then 7, so after the sixth push one spare slot is left.
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 5, 7}));
  EXPECT_EQ(mat_height(m), 6);
  for (int k = 0; k < 6; k++) EXPECT_EQ(m[k][2], k);
  // Slot 6 is a spare that push created, with the matrix width of 3.
  for (int i = 6; i < 7; i++) EXPECT_EQ(vec_length(m[i]), 3);  // fresh spare rows
  mat_delete(m);
}

TEST(MatRows, InsertShiftsUpAndDeleteKeepsTheRowAsSpare) {
  imat m = make_imat({{0, 0}, {1, 1}, {2, 2}});
  ivec r0 = m[0], r1 = m[1], r2 = m[2];

  // Deleting row 0 shifts the rows up and leaves r0 in slot 2, the first slot past the new height.
  m = __imat_del_row(m, 0);
  EXPECT_EQ(imat_height(m), 2);
  EXPECT_EQ(m[0], r1);
  EXPECT_EQ(m[1], r2);
  EXPECT_EQ(m[2], r0);  // the first spare row

  ivec extra = ivec_new_set(7, 2);
  // The capacity stays 3: the inserted row fills the table without growing it, and r0 is no longer
  // in any slot.
  m = __imat_ins_row(m, 1, extra);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<int>>{{1, 1}, {7, 7}, {2, 2}}));
  EXPECT_EQ(imat_height_max(m), 3);

  // Pop returns the same table, lowers the height and leaves r2 in slot 2 as a spare.
  EXPECT_EQ(__imat_pop_row(m), m);
  EXPECT_EQ(imat_height(m), 2);
  EXPECT_EQ(m[2], r2);
  imat_delete(m);  // each row exactly once: ASan reports double frees and leaks
}

TEST(MatRows, RowTakenOutAndPushedBackStaysAlive) {
  // Moving a row to the bottom: delete it (it becomes the spare in slot h)
  // and push the same vector back.  The displaced spare is that very row.
  mat m = make_mat({{1}, {2}, {3}});
  vec first = m[0];
  m = __mat_del_row(m, 0);
  // After the delete, first is the spare in slot 2, and the push puts it back into that same slot.
  // The spare it displaces is the row being pushed, so it must not be released.
  m = __mat_push_row(m, first);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{2}, {3}, {1}}));
  EXPECT_EQ(m[2], first);
  mat_delete(m);
}

TEST(MatRows, AnyRemovedRowPutBackKeepsEverySlotDistinct) {
  // Two rows taken out leave two spares; whichever is put back, at whatever
  // position, nothing may be released and no row may sit in two slots.
  struct Case {
    // Index into taken[]: which of the two deleted rows is inserted again.
    int removed;  // 0: the first row taken out, 1: the second
    int pos;
    std::vector<std::vector<double>> rows;
  } cases[] = {
      {0, 1, {{3, 3}, {1, 1}}},
      {0, 0, {{1, 1}, {3, 3}}},
      {1, 1, {{3, 3}, {2, 2}}},
      {1, 0, {{2, 2}, {3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "removed " << c.removed << " at " << c.pos);
    mat m = make_mat({{1, 1}, {2, 2}, {3, 3}});
    vec taken[2] = {m[0], m[1]};
    m = __mat_del_row(m, 0);
    m = __mat_del_row(m, 0);
    m = __mat_ins_row(m, c.pos, taken[c.removed]);
    EXPECT_EQ(rows_of(m), c.rows);
    EXPECT_EQ(m[c.pos], taken[c.removed]);
    // Inserting a former spare never grows the table.
    EXPECT_EQ(mat_height_max(m), 3);
    for (int i = 0; i < 3; i++)
      for (int j = i + 1; j < 3; j++) EXPECT_NE(m[i], m[j]) << "slots " << i << ", " << j;
    // Deleting only when the slots are distinct keeps a failed check from also causing a double
    // free.
    if (m[0] != m[1] && m[0] != m[2] && m[1] != m[2]) mat_delete(m);  // each row once
  }
}

TEST(MatRows, RowsLeavingUseAnyWayArePutBackOnce) {
  // Rows become spares by del_row, by a lower height, by mat_void and by a
  // swap into a spare slot; each is recognised when pushed back, in any
  // order, so no row is released or left in two slots.
  mat m = make_mat({{1}, {2}, {3}, {4}});
  vec r[4] = {m[0], m[1], m[2], m[3]};
  // All four rows become spares; the pushes in the order 2, 0, 3, 1 must each reuse the matching
  // spare.
  m = mat_void(m);
  for (int i : {2, 0, 3, 1}) m = __mat_push_row(m, r[i]);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{3}, {1}, {4}, {2}}));

  m = _mat_set_height(m, 2);  // {3}, {1} stay; {4}, {2} are spares
  // Swapping exchanges slot pointers: {1} moves to spare slot 3 and {2} comes into use as row 1,
  // so the used rows are {3}, {2}.
  mat_swap_rows(m, 1, 3);     // {1} into spare slot 3, {2} into use
  // Inserting {1} at the top gives {1}, {3}, {2}, and pushing {4} fills slot 3 without growing the
  // table.
  m = __mat_ins_row(m, 0, r[0]);
  m = __mat_push_row(m, r[3]);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{1}, {3}, {2}, {4}}));
  EXPECT_EQ(mat_height_max(m), 4);
  std::vector<vec> slots(m, m + 4);
  // Sorted pointers with no equal neighbours mean that no row sits in two slots.
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end());
  mat_delete(m);  // each row exactly once: ASan reports double frees and leaks
}

TEST(MatRows, SwapRowsAndColumns) {
  mat m = make_mat({{1, 2, 3}, {4, 5, 6}});
  vec top = m[0];
  // Row swap exchanges pointers, as m[1] == top shows; column swap moves elements inside each row.
  mat_swap_rows(m, 0, 1);
  EXPECT_EQ(m[1], top);
  mat_swap_cols(m, 0, 2);
  // After the swaps {{4,5,6},{1,2,3}} becomes {{6,5,4},{3,2,1}}.
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{6, 5, 4}, {3, 2, 1}}));
  mat_delete(m);
}

// ---- Transposition ----

TEST(MatTranspose, InPlaceAndNew) {
  mat m = make_mat({{1, 2}, {3, 4}});
  // The in-place transpose of a square matrix returns the same pointer.
  EXPECT_EQ(_mat_transpose(m), m);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{1, 3}, {2, 4}}));

  imat s = make_imat({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  _imat_transpose(s);
  EXPECT_EQ(rows_of(s), (std::vector<std::vector<int>>{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}));

  imat r = make_imat({{1, 2, 3}, {4, 5, 6}});
  // The new transpose of a 2 x 3 matrix is 3 x 2, and r is left untouched.
  imat t = imat_new_transpose(r);
  EXPECT_EQ(rows_of(t), (std::vector<std::vector<int>>{{1, 4}, {2, 5}, {3, 6}}));

  bmat b = bmat_new_zeros(1, 3);
  b[0][2] = 9;
  bmat bt = bmat_new_transpose(b);
  EXPECT_EQ(bmat_height(bt), 3);
  EXPECT_EQ(bmat_width(bt), 1);
  EXPECT_EQ(bt[2][0], 9);
  mat_delete(m);
  imat_delete(s);
  imat_delete(r);
  imat_delete(t);
  bmat_delete(b);
  bmat_delete(bt);
}

// ---- Submatrices ----

TEST(MatSubmatrix, RangesWithEnd) {
  mat m = make_mat({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // Bounds are inclusive row, column, row, column, and end stands for the last index; the copy's
  // height capacity is its height.
  mat all = mat_get_submatrix(m, 0, 0, end, end);
  EXPECT_TRUE(mat_eq(all, m));
  EXPECT_EQ(mat_height_max(all), 3);

  // Rows 1 to 2 of column 2 only, giving {6}, {9}.
  mat corner = mat_get_submatrix(m, 1, end, end, end);
  EXPECT_EQ(rows_of(corner), (std::vector<std::vector<double>>{{6}, {9}}));

  imat im = make_imat({{1, 2, 3}, {4, 5, 6}});
  imat mid = imat_get_submatrix(im, 0, 1, 1, 1);
  EXPECT_EQ(rows_of(mid), (std::vector<std::vector<int>>{{2}, {5}}));

  // set_submatrix writes all of s with its top-left element at (r, c).
  mat one = mat_new_zeros(1, 1);
  // Writes the 2 x 1 corner down column 0 from (0, 0), so rows 0 and 1 start with 6 and 9.
  EXPECT_EQ(mat_set_submatrix(m, corner, 0, 0), m);
  // end places the 1 x 1 zero at (2, 2).
  mat_set_submatrix(m, one, end, end);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{6, 2, 3}, {9, 5, 6}, {7, 8, 0}}));
  mat_delete(one);
  mat_delete(m);
  mat_delete(all);
  mat_delete(corner);
  imat_delete(im);
  imat_delete(mid);
}

TEST(MatSubmatrix, OutOfOrderBoundsWarnAndGiveAnEmptyMatrix) {
  mat m = mat_new_zeros(3, 3);
  imat im = imat_new_zeros(3, 3);
  bmat bm = bmat_new_zeros(3, 3);
  struct Case {
    const char* type;
    int r0, c0, r1, c1;
    std::string message;
  } cases[] = {
      {"mat", 2, 0, 1, 0,
       "Upper row number 2 is greater than bottom row 1. Returning an empty matrix."},
      {"mat", 0, 2, end, 1,
       "Left column 2 greater than right column 1. Returning an empty matrix."},
      {"mat", 5, 0, end, 0,  // end is resolved before the test
       "Upper row number 5 is greater than bottom row 2. Returning an empty matrix."},
      {"imat", 1, 0, 0, 5,  // rows are tested first
       "Upper row number 1 is greater than bottom row 0 . Return void matrix"},
      {"imat", 0, 2, 0, 0, "Left column 2 greater than right row 0 . Return void matrix"},
      {"bmat", 0, end, 0, 1, "Left column 2 greater than right row 1 . Return void matrix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Captures stderr so the exact warning text can be compared.
    testing::internal::CaptureStderr();
    void* s;
    if (std::string(c.type) == "mat") s = mat_get_submatrix(m, c.r0, c.c0, c.r1, c.c1);
    else if (std::string(c.type) == "imat") s = imat_get_submatrix(im, c.r0, c.c0, c.r1, c.c1);
    else s = bmat_get_submatrix(bm, c.r0, c.c0, c.r1, c.c1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kWarningHead + c.message + "\n");
    // Each bad call returns a 0 x 0 matrix with one slot, read through the generic accessors
    // because s is untyped.
    EXPECT_EQ(Mat_height(s), 0);
    EXPECT_EQ(Mat_height_max(s), 1);
    EXPECT_EQ(Mat_width(s), 0);
    __Mat_delete(s);
  }
  mat_delete(m);
  imat_delete(im);
  bmat_delete(bm);
}

// ---- Rows, columns, diagonal ----

TEST(MatAccess, RowsColumnsAndEnd) {
  mat m = make_mat({{1, 2, 3}, {4, 5, 6}});
  vec v = vec_new(2);
  // Copies length(v) elements, here 2, from the last row: 4 and 5.
  EXPECT_EQ(mat_copy_row(v, m, end), v);  // length(v) elements
  EXPECT_EQ(v[0], 4.0);
  EXPECT_EQ(v[1], 5.0);

  double col[2];
  // Writes one value per row into a plain array, from the last column.
  mat_copy_col(col, m, end);
  EXPECT_EQ(col[0], 3.0);
  EXPECT_EQ(col[1], 6.0);

  // Both calls return new vectors that the caller deletes.
  vec row = mat_get_row(m, 0);
  vec c1 = mat_get_col(m, 1);
  EXPECT_EQ(std::vector<double>(row, row + vec_length(row)), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(c1, c1 + vec_length(c1)), (std::vector<double>{2, 5}));

  const double fresh[] = {-1, -2};
  // end is column 2, so columns 0 and 2 both receive -1, -2.
  mat_set_col(m, end, fresh);
  mat_set_col(m, 0, fresh);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{-1, 2, -1}, {-2, 5, -2}}));

  // The diagonal of a 2 x 3 matrix has min(2, 3) = 2 elements: m[0][0] and m[1][1].
  vec d = mat_get_diag(m);
  EXPECT_EQ(std::vector<double>(d, d + vec_length(d)), (std::vector<double>{-1, 5}));
  mat_delete(m);
  vec_delete(v);
  vec_delete(row);
  vec_delete(c1);
  vec_delete(d);
}

TEST(MatAccess, GenericSetColumnUsesRowZerosElementSize) {
  cmat c = cmat_new_zeros(2, 3);
  const cplx values[] = {{1, 2}, {3, 4}};
  // The generic setter copies row 0's element size, 16 bytes for complex values, so the
  // neighbouring columns stay zero.
  Mat_set_col(c, 1, values);
  EXPECT_TRUE(ceq(c[0][1], values[0]));
  EXPECT_TRUE(ceq(c[1][1], values[1]));
  EXPECT_TRUE(ceq(c[1][0], cplx_0));
  EXPECT_TRUE(ceq(c[1][2], cplx_0));
  cmat_delete(c);

  bmat b = bmat_new_zeros(3, 2);
  const byte bytes[] = {7, 8, 9};
  // end in a 3 x 2 byte matrix is column 1.
  bmat_set_col(b, end, bytes);
  EXPECT_EQ(b[2][1], 9);
  EXPECT_EQ(b[2][0], 0);
  bmat_delete(b);
}

// ---- Filling and standard matrices ----

TEST(MatFill, StandardMatricesAndRanges) {
  mat m = mat_new_ones(2, 4);
  // Fills rows 0 to 1 and columns 1 to 3, inclusive.
  mat_set_between(m, 0, 1, end, end, 5.0);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{1, 5, 5, 5}, {1, 5, 5, 5}}));
  // On a 2 x 4 matrix, eye puts ones at (0,0) and (1,1) and zeros everywhere else.
  mat_eye(m);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{1, 0, 0, 0}, {0, 1, 0, 0}}));
  const double diag[] = {7, 8};
  mat_set(m, 3.0);
  // set_diag writes only the diagonal, while mat_diag also zeroes the rest.
  mat_set_diag(m, diag);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{7, 3, 3, 3}, {3, 8, 3, 3}}));
  mat_diag(m, diag);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{7, 0, 0, 0}, {0, 8, 0, 0}}));

  ivec v = ivec_new_1N(3);
  // ivec_new_1N(3) is 1, 2, 3, and these values become the diagonal of a 3 x 3 matrix.
  imat d = imat_new_diag(v);
  EXPECT_EQ(rows_of(d), (std::vector<std::vector<int>>{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}));
  imat e = imat_new_eye(2);
  EXPECT_EQ(rows_of(e), (std::vector<std::vector<int>>{{1, 0}, {0, 1}}));

  cmat c = cmat_new_set(cplx_I, 1, 2);
  cmat_ones(c);
  EXPECT_TRUE(ceq(c[0][1], cplx_1));
  mat_delete(m);
  ivec_delete(v);
  imat_delete(d);
  imat_delete(e);
  cmat_delete(c);
}

// ---- Copying, converting, comparing ----

TEST(MatCopy, CopyCloneAndGenericCopy) {
  mat src = make_mat({{1, 2}, {3, 4}});
  mat dst = mat_new_zeros(3, 3);
  // Copies the 2 x 2 source into the top-left corner of the 3 x 3 destination and leaves the rest
  // at zero.
  mat_copy(dst, src);
  EXPECT_EQ(rows_of(dst), (std::vector<std::vector<double>>{{1, 2, 0}, {3, 4, 0}, {0, 0, 0}}));

  // The generic copy takes each destination row's length.
  mat narrow = mat_new_zeros(2, 1);
  EXPECT_EQ(__Mat_copy(narrow, src), narrow);
  EXPECT_EQ(rows_of(narrow), (std::vector<std::vector<double>>{{1}, {3}}));

  mat spare = mat_new_alloc(1, 2, 4, 6);
  spare[0][0] = 1.5;
  spare[0][1] = 2.5;
  // The clone's capacities are trimmed to the used 1 x 2, not the 4 x 6 of the source.
  mat c = mat_clone(spare);
  EXPECT_EQ(mat_height_max(c), 1);
  EXPECT_EQ(mat_width_max(c), 2);
  EXPECT_TRUE(Mat_eq(c, spare));

  mat empty = mat_new(0, 5);
  // Cloning a 0 x 5 matrix keeps its width of 5.
  mat ec = mat_clone(empty);
  EXPECT_EQ(mat_height(ec), 0);
  EXPECT_EQ(mat_width(ec), 5);
  for (mat x : {src, dst, narrow, spare, c, empty, ec}) mat_delete(x);
}

TEST(MatConvert, FlatteningDropsTheRemainder) {
  vec v = vec_new_1N(7);
  // Seven values in rows of 3 give 7 / 3 = 2 rows, and the 7 is dropped.
  mat m = vec_to_mat(v, 3);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}}));
  vec flat = mat_to_vec(m);
  EXPECT_EQ(std::vector<double>(flat, flat + vec_length(flat)),
            (std::vector<double>{1, 2, 3, 4, 5, 6}));

  cvec z = cvec_new_range(4);
  // Four values in rows of 2 fit exactly, so flattening gives back the same vector.
  cmat zm = cvec_to_cmat(z, 2);
  cvec zf = cmat_to_cvec(zm);
  EXPECT_TRUE(cvec_eq(zf, z));
  vec_delete(v);
  mat_delete(m);
  vec_delete(flat);
  cvec_delete(z);
  cmat_delete(zm);
  cvec_delete(zf);
}

TEST(MatConvert, ElementConversions) {
  mat m = make_mat({{-2.7, 2.7}, {1e300, 255.0}});
  imat i = mat_to_imat(m);
  // Conversion truncates toward zero (-2.7 becomes -2), and 1e300 becomes INT_MAX.
  EXPECT_EQ(rows_of(i), (std::vector<std::vector<int>>{{-2, 2}, {INT_MAX, 255}}));
  mat back = imat_to_mat(i);
  EXPECT_EQ(back[0][0], -2.0);

  // Value 200 in 1 row of 2; it fits in a byte and converts unchanged.
  bmat b = bmat_new_set(200, 1, 2);
  imat bi = bmat_to_imat(b);
  mat bd = bmat_to_mat(b);
  EXPECT_EQ(bi[0][1], 200);
  EXPECT_EQ(bd[0][1], 200.0);
  mat_delete(m);
  imat_delete(i);
  mat_delete(back);
  bmat_delete(b);
  imat_delete(bi);
  mat_delete(bd);
}

TEST(MatEq, ValueAndByteWiseComparison) {
  struct Case {
    double a, b;
    int value_eq, byte_eq;
  } cases[] = {
      {1.0, 1.0, 1, 1},
      {0.0, -0.0, 1, 0},
      {NAN, NAN, 0, 1},
      {1.0, 2.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    mat a = mat_new_set(c.a, 2, 2);
    mat b = mat_new_set(c.b, 2, 2);
    EXPECT_EQ(mat_eq(a, b), c.value_eq);
    EXPECT_EQ(Mat_eq(a, b), c.byte_eq);
    mat_delete(a);
    mat_delete(b);
  }
  mat a = mat_new_zeros(2, 2), taller = mat_new_zeros(3, 2), wider = mat_new_zeros(2, 3);
  // A different height or width makes both comparisons unequal.
  EXPECT_EQ(mat_eq(a, taller), 0);
  EXPECT_EQ(Mat_eq(a, taller), 0);
  EXPECT_EQ(mat_eq(a, wider), 0);
  EXPECT_EQ(Mat_eq(a, wider), 0);
  mat_delete(a);
  mat_delete(taller);
  mat_delete(wider);
}

// ---- Sum, mean, function application ----

TEST(MatSum, RowByRowFromZero) {
  // Values whose sum depends on the order: compare with the plain loop.
  mat m = make_mat({{1e16, 1.0, -1e16}, {0.5, 3.25, 1e-3}});
  // Row by row from 0.0: 1e16 + 1.0 rounds back to 1e16, so the 1.0 is lost, and another order of
  // adding would keep it.
  double expected = 0.0;
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) expected += m[i][j];
  EXPECT_EQ(mat_sum(m), expected);
  EXPECT_EQ(mat_mean(m), expected / 6);

  mat ones = mat_new_ones(2, 3);
  EXPECT_EQ(mat_mean(ones), 1.0);

  imat big = imat_new_set(INT_MAX, 1, 2);
  // INT_MAX + INT_MAX wraps to -2 in int, and the mean is that wrapped sum divided by 2.
  EXPECT_EQ(imat_sum(big), -2);  // wraps
  EXPECT_EQ(imat_mean(big), -1.0);

  cmat c = cmat_new_set(qel_cplx_make(1, -2), 2, 2);
  // Four elements of (1, -2) sum to (4, -8).
  EXPECT_TRUE(ceq(cmat_sum(c), qel_cplx_make(4, -8)));
  EXPECT_TRUE(ceq(cmat_mean(c), qel_cplx_make(1, -2)));
  mat_delete(m);
  mat_delete(ones);
  imat_delete(big);
  cmat_delete(c);
}

TEST(MatSum, EmptyMatricesSumToZeroAndAverageToNaN) {
  mat m = mat_new(0, 3);
  imat i = imat_new(2, 0);
  cmat c = cmat_new(0, 0);
  // With no elements, the sum is zero and the mean is 0 / 0, which is NaN.
  EXPECT_EQ(mat_sum(m), 0.0);
  EXPECT_TRUE(std::isnan(mat_mean(m)));
  EXPECT_EQ(imat_sum(i), 0);
  EXPECT_TRUE(std::isnan(imat_mean(i)));
  EXPECT_TRUE(ceq(cmat_sum(c), cplx_0));
  // An empty complex mean is NaN in both its real and imaginary parts.
  EXPECT_TRUE(std::isnan(cmat_mean(c).r));
  EXPECT_TRUE(std::isnan(cmat_mean(c).i));
  mat_delete(m);
  imat_delete(i);
  cmat_delete(c);
}

// The callback's extra argument points to the factor.
double scale(double x, void* arg) { return x * *static_cast<double*>(arg); }
int negate(int x, void*) { return -x; }

TEST(MatApply, InPlaceAndNew) {
  double two = 2;
  mat m = make_mat({{1, 2}, {3, 4}});
  // The new_ form leaves m unchanged; the in-place form must then give the same values.
  mat n = mat_new_apply_function(m, scale, &two);
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
  mat_apply_function(m, scale, &two);
  EXPECT_TRUE(mat_eq(m, n));
  EXPECT_EQ(m[1][1], 8.0);

  imat i = make_imat({{1, -2}});
  // negate ignores its argument, so a null pointer is passed.
  imat j = imat_new_apply_function(i, negate, nullptr);
  imat_apply_function(i, negate, nullptr);
  EXPECT_EQ(rows_of(i), (std::vector<std::vector<int>>{{-1, 2}}));
  EXPECT_TRUE(imat_eq(i, j));
  mat_delete(m);
  mat_delete(n);
  imat_delete(i);
  imat_delete(j);
}

}  // namespace
