/*
 * Tests the vector basics behind vec.h: the header placed in front of aligned elements, element
 * sizes, and empty and static empty vectors. It also checks capacity growth by 4n/3 + 1 up to
 * INT_MAX, fills and progressions, subvectors with end, and conversion rules. Insertion and
 * deletion, equality, bit packing, function application and unit roots are covered as well. Death
 * tests check the exact error text and exit code 1 for impossible sizes and failed allocation.
 */
#include "containers/vec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "containers/vec_impl.h"

namespace {

// Elements start on a 16-byte boundary. The header lies just before them, and the block pointer is
// at or before the header.
TEST(VecAlloc, HeaderInFrontOfAlignedElements) {
  vec v = vec_new_alloc(3, 7);
  qel_vec_header* h = qel_vec_header_of(v);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
  EXPECT_EQ(h->length, 3);
  EXPECT_EQ(h->length_max, 7);
  EXPECT_EQ(h->element_size, 8);
  // The recorded block must not lie after the header.
  EXPECT_LE(static_cast<char*>(h->block), reinterpret_cast<char*>(h));
  vec_delete(v);
}

TEST(VecAlloc, ElementSizes) {
  ivec i = ivec_new(1);
  bvec b = bvec_new(1);
  cvec c = cvec_new(1);
  EXPECT_EQ(Vec_element_size(i), 4);
  EXPECT_EQ(Vec_element_size(b), 1);
  EXPECT_EQ(Vec_element_size(c), 16);
  ivec_delete(i);
  bvec_delete(b);
  cvec_delete(c);
}

// vec_new_void allocates a block even with zero capacity. The static vec_null has no block but
// still reports its element size, 16 for cvec_null.
TEST(VecAlloc, EmptyVectorsOwnTheirBlock) {
  vec v = vec_new_void();
  EXPECT_EQ(vec_length(v), 0);
  EXPECT_EQ(vec_length_max(v), 0);
  EXPECT_NE(qel_vec_header_of(v)->block, nullptr);
  vec_delete(v);
  EXPECT_EQ(qel_vec_header_of(vec_null)->block, nullptr);
  EXPECT_EQ(Vec_element_size(cvec_null), 16);
}

// Each growth moves the vector, so the result of _vec_push must be reassigned. From capacity 0 the
// formula gives 1, 2, 3 (8/3 + 1), 5, 7 (20/3 + 1) and 10 (28/3 + 1).
TEST(VecGrowth, PushPassesThroughDocumentedCapacities) {
  vec v = vec_new(0);
  std::vector<int> capacities;
  for (int k = 0; k < 10; k++) {
    vec before = v;
    int cap = vec_length_max(v);
    v = _vec_push(v, k * 1.5);
    if (vec_length_max(v) != cap) {
      EXPECT_NE(v, before);
      capacities.push_back(vec_length_max(v));
    }
  }
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 5, 7, 10}));
  for (int k = 0; k < 10; k++) EXPECT_EQ(v[k], k * 1.5);
  vec_delete(v);
}

// 4 * 2^29 / 3 is 715827882 rounded down, plus 1 gives 715827883. 1610612735 gives exactly
// 2147483647.
TEST(VecGrowth, CapacityArithmeticHoldsForLargeTables) {
  // 4n/3 + 1 from a full table of n, capped at the largest int length.
  struct Case {
    int n, capacity;
  } cases[] = {
      {0, 1}, {3, 5}, {1 << 29, 715827883}, {1610612735, INT_MAX}, {INT_MAX - 1, INT_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(qel::grown_capacity(c.n), c.capacity) << c.n;
}

// Growing past 2^29 elements must keep both the first and the last element.
TEST(VecGrowth, PushOntoAHalfGigabyteVector) {
  // One real push past 2^29 bytes; the pages never written cost nothing.
  const int n = 1 << 29;
  bvec v = bvec_new(n);
  v[0] = 1;
  v[n - 1] = 2;
  v = _bvec_push(v, 3);
  EXPECT_EQ(bvec_length(v), n + 1);
  EXPECT_EQ(bvec_length_max(v), 715827883);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[n - 1], 2);
  EXPECT_EQ(v[n], 3);
  bvec_delete(v);
}

// Pushing onto vec_null returns a fresh one-element vector and leaves vec_null at length 0.
TEST(VecGrowth, PushOntoStaticEmptyAllocates) {
  vec v = _vec_push(vec_null, 2.5);
  EXPECT_NE(v, vec_null);
  EXPECT_EQ(vec_length(v), 1);
  EXPECT_EQ(vec_length_max(v), 1);
  EXPECT_EQ(vec_length(vec_null), 0);
  vec_delete(v);
  vec_delete(vec_null);  // releases nothing
}

// Within capacity the length changes in place. Past capacity the new capacity is exactly the
// requested length, 5, not the growth formula, and existing elements are kept.
TEST(VecGrowth, ExplicitSizingIsExact) {
  vec v = vec_new_alloc(2, 10);
  vec same = _vec_set_length(v, 5);
  EXPECT_EQ(same, v);
  EXPECT_EQ(vec_length_max(v), 10);
  EXPECT_EQ(vec_length(v), 5);

  vec w = vec_new_alloc(2, 3);
  w[0] = 1;
  w[1] = 2;
  w = _vec_set_length(w, 5);
  EXPECT_EQ(vec_length_max(w), 5);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], 2);

  vec_void(v);
  v = _vec_set_length(v, 2);
  // Lowering capacity from 10 to 4 moves the vector. A request below the current length of 2 then
  // leaves the pointer and capacity unchanged.
  vec lowered = _vec_set_length_max(v, 4);
  EXPECT_NE(lowered, v);
  EXPECT_EQ(vec_length_max(lowered), 4);
  EXPECT_EQ(_vec_set_length_max(lowered, 1), lowered);
  EXPECT_EQ(vec_length_max(lowered), 4);
  vec_delete(lowered);
  vec_delete(w);
}

// Terms come from repeated addition or multiplication, so v[10] equals 0.1 added ten times, which
// is not 1.0. Byte terms wrap: 250 + 6 gives 0.
TEST(VecFill, ProgressionsBySuccessiveSteps) {
  vec v = vec_new_arithm(0.0, 0.1, 11);
  double expected = 0.0;
  for (int i = 0; i < 11; i++) {
    EXPECT_EQ(v[i], expected);
    expected += 0.1;
  }
  EXPECT_NE(v[10], 1.0);
  vec g = vec_new_geom(1.0, 1.1, 5);
  double p = 1.0;
  for (int i = 0; i < 5; i++, p *= 1.1) EXPECT_EQ(g[i], p);
  bvec b = bvec_new_arithm(250, 3, 4);
  EXPECT_EQ(b[1], 253);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 3);
  cvec c = cvec_new_geom(cplx_1, cplx_I, 3);
  EXPECT_TRUE(ceq(c[2], qel_cplx_make(-1, 0)));
  vec_delete(v);
  vec_delete(g);
  bvec_delete(b);
  cvec_delete(c);
}

TEST(VecFill, SetBetweenRangeAndEnd) {
  ivec v = ivec_new_range(5);
  // end stands for the last index, so elements 2 to 4 become 9, giving 27.
  ivec_set_between(v, 2, end, 9);
  EXPECT_EQ(v[0] + v[1], 1);
  EXPECT_EQ(v[2] + v[3] + v[4], 27);
  ivec_1N(v);
  EXPECT_EQ(v[4], 5);
  ivec_delete(v);
}

// (end, end) gives a one-element subvector holding 4, and a start past the stop gives an empty
// one.
TEST(VecCopy, SubvectorsWithEnd) {
  vec v = vec_new_1N(4);
  vec last = vec_get_subvector(v, end, end);
  ASSERT_EQ(vec_length(last), 1);
  EXPECT_EQ(last[0], 4.0);
  vec all = vec_get_subvector(v, 0, end);
  EXPECT_TRUE(vec_eq(all, v));
  vec_set_subvector(v, last, 0);
  EXPECT_EQ(v[0], 4.0);
  vec empty = vec_get_subvector(v, 2, 1);
  EXPECT_EQ(vec_length(empty), 0);
  vec_delete(v);
  vec_delete(last);
  vec_delete(all);
  vec_delete(empty);
}

// Doubles truncate toward zero before conversion. -1.5 becomes -1, whose low 8 bits are 255, and
// 300.7 becomes 300, which reduces to 44.
TEST(VecConvert, DocumentedRules) {
  vec v = vec_new(3);
  v[0] = -1.5;
  v[1] = 300.7;
  v[2] = 255.9;
  bvec b = vec_to_bvec(v);
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[1], 44);
  EXPECT_EQ(b[2], 255);
  v[0] = -2.7;
  v[1] = 2.7;
  v[2] = 1e300;  // out of the int range: saturated, never undefined
  ivec i = vec_to_ivec(v);
  EXPECT_EQ(i[0], -2);
  EXPECT_EQ(i[1], 2);
  EXPECT_EQ(i[2], INT_MAX);
  cvec c = vec_to_cvec(v);
  EXPECT_EQ(c[1].r, 2.7);
  EXPECT_EQ(c[1].i, 0.0);
  ivec back = ivec_new(3);
  ivec_copy_from_cvec(back, c);
  EXPECT_EQ(back[0], -2);
  bvec_copy_from_ivec(b, i);
  EXPECT_EQ(b[0], 254);
  ivec bi = bvec_to_ivec(b);
  EXPECT_EQ(bi[0], 254);
  vec_delete(v);
  bvec_delete(b);
  ivec_delete(i);
  cvec_delete(c);
  ivec_delete(back);
  ivec_delete(bi);
}

// Inserting at 0 and at the length gives 9 0 1 2 3 8. Deleting index 2 removes the 1.
TEST(VecInsDel, StackAndShifts) {
  ivec v = ivec_new_range(4);
  v = _ivec_ins(v, 0, 9);
  v = _ivec_ins(v, ivec_length(v), 8);
  v = ivec_del(v, 2);
  int expected[] = {9, 0, 2, 3, 8};
  ASSERT_EQ(ivec_length(v), 5);
  for (int k = 0; k < 5; k++) EXPECT_EQ(v[k], expected[k]);
  // Pop keeps the same pointer, and head then reads the new last element, 3.
  ivec popped = ivec_pop(v);
  EXPECT_EQ(popped, v);
  EXPECT_EQ(ivec_length(v), 4);
  EXPECT_EQ(ivec_head(v), 3);
  ivec_delete(v);
}

// Lengths are compared first. 0 and -0 compare equal, and a NaN makes a vector unequal to itself.
TEST(VecEq, LengthsThenElements) {
  vec a = vec_new(0), b = vec_new(0);
  EXPECT_EQ(vec_eq(a, b), 1);
  vec c = vec_new_zeros(2);
  EXPECT_EQ(vec_eq(a, c), 0);
  vec d = vec_new_zeros(2);
  d[1] = -0.0;
  EXPECT_EQ(vec_eq(c, d), 1);
  d[1] = NAN;
  EXPECT_EQ(vec_eq(d, d), 0);
  cvec x = cvec_new_set(qel_cplx_make(1, 2), 2);
  cvec y = cvec_clone(x);
  EXPECT_EQ(cvec_eq(x, y), 1);
  y[1].i = 3;
  EXPECT_EQ(cvec_eq(x, y), 0);
  vec_delete(a);
  vec_delete(b);
  vec_delete(c);
  vec_delete(d);
  cvec_delete(x);
  cvec_delete(y);
}

TEST(VecBits, PackAndUnpack) {
  const byte pattern[] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1};
  bvec bits = bvec_new(10);
  bvec_init(bits, pattern, 10);
  byte packed[2] = {0xff, 0xff};
  // Bits are packed most significant first: 1,0,1,1,0,0,0,1 gives 0xB1. The trailing 1,1 gives
  // 0xC0, with the unused bits cleared despite the 0xff fill.
  bvec_pack(packed, bits);
  EXPECT_EQ(packed[0], 0xB1);
  EXPECT_EQ(packed[1], 0xC0);
  bvec back = bvec_new_zeros(10);
  bvec_unpack(back, packed);
  EXPECT_TRUE(bvec_eq(back, bits));
  bvec_delete(bits);
  bvec_delete(back);
}

// The void pointer argument carries the amount to add through to each call.
double add_arg(double x, void* arg) { return x + *static_cast<double*>(arg); }
int twice(int x, void*) { return 2 * x; }

TEST(VecApply, DoubleAndIntForms) {
  double three = 3;
  vec v = vec_new_range(3);
  vec w = vec_new_apply_function(v, add_arg, &three);
  vec_apply_function(v, add_arg, &three);
  EXPECT_TRUE(vec_eq(v, w));
  EXPECT_EQ(w[2], 5.0);
  ivec i = ivec_new_1N(3);
  // The int form works in place and returns its argument.
  EXPECT_EQ(ivec_apply_function(i, twice, nullptr), i);
  EXPECT_EQ(i[2], 6);
  vec_delete(v);
  vec_delete(w);
  ivec_delete(i);
}

// With four roots the angles are multiples of a quarter turn: 1, i, -1. The first root is exactly
// 1.
TEST(VecUnitRoots, AnglesFromDoubledIndex) {
  cvec r = cvec_new_unit_roots(4);
  EXPECT_EQ(r[0].r, 1.0);
  EXPECT_NEAR(r[1].i, 1.0, 1e-15);
  EXPECT_NEAR(r[2].r, -1.0, 1e-15);
  cvec_delete(r);
}

}  // namespace

namespace {

// Growth from INT_MAX has no larger int length available, so it stops with exit code 1.
TEST(VecAllocDeathTest, NoGrowthBeyondTheLargestLength) {
  EXPECT_EXIT(qel::grown_capacity(INT_MAX), testing::ExitedWithCode(1),
              "^## QEL Error : io:96 ##  Vector too long: no room for an element beyond 2147483647\n$");
}

TEST(VecAllocDeathTest, InvalidSizeStopsWithAClearError) {
  EXPECT_EXIT(vec_new(-1), testing::ExitedWithCode(1),
              "^## QEL Error : io:96 ##  Invalid vector size: -1 elements of 8 bytes \\(capacity -1\\)\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator reports an impossible request itself instead of
// returning null, so this only runs in the plain build.
TEST(VecAllocDeathTest, AllocatorFailureStopsWithAClearError) {
  // 2^30 elements of 2^30 bytes each is a 2^60-byte request, which the allocator refuses.
  EXPECT_EXIT(__Vec_new(1 << 30, 1 << 30), testing::ExitedWithCode(1),
              "^## QEL Error : io:96 ##  Out of memory: cannot allocate a vector of 1073741824 "
              "elements of 1073741824 bytes\n$");
}
#endif

}  // namespace
