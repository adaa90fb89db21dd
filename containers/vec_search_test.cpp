/*
 * Tests the search, reversal, replacement, set and sort operations through their C entry points.
 * Sorting is checked against Vec_sort and Vec_sort_index with the qel comparison functions,
 * comparing bytes as well as values. The test sizes fall on both sides of kRadixMin, so both the
 * stable comparison path and the radix path run. A separate test covers NaN, where only the
 * non-NaN order and the permutation are checked.
 */
#include "containers/vec_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "containers/vec_search_impl.h"
#include "containers/vec_testing.h"

namespace {

using qel::testing::B;
using qel::testing::I;
using qel::testing::items;
using qel::testing::make;
using qel::testing::take;
using qel::testing::V;

// Covers an odd length, where the middle element stays put, an even length, and an empty vector,
// where reversal does nothing.
TEST(VecReverse, InPlaceAndNew) {
  ivec odd = I({1, 2, 3}), even = I({1, 2, 3, 4}), none = ivec_new_void();
  ivec_reverse(odd);
  ivec_reverse(even);
  ivec_reverse(none);
  EXPECT_EQ(items(odd), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(items(even), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(ivec_length(none), 0);
  EXPECT_EQ(take(ivec_new_reverse(odd)), (std::vector<int>{1, 2, 3}));
  cvec c = make<cplx>({cplx_0, cplx_I});
  cvec r = cvec_new_reverse(c);
  EXPECT_TRUE(ceq(r[0], cplx_I) && ceq(r[1], cplx_0));
  for (ivec x : {odd, even, none}) ivec_delete(x);
  cvec_delete(c);
  cvec_delete(r);
}

// NaN sits at index 1. Matching uses ==, so searching for NaN never succeeds, and the NaN element
// never counts as a match for 2.
TEST(VecFind, EqualityPerElementType) {
  vec v = V({2, std::nan(""), 1, 2});
  EXPECT_EQ(vec_find_first(v, 2), 0);
  EXPECT_EQ(vec_find_first(v, std::nan("")), NULL_INDEX);  // NaN is never found
  EXPECT_EQ(vec_find_first(v, 5), NULL_INDEX);
  EXPECT_EQ(take(vec_find(v, 2)), (std::vector<int>{0, 3}));
  EXPECT_EQ(take(vec_find(v, 5)), (std::vector<int>{}));
  EXPECT_EQ(vec_count(v, 2), 2);
  EXPECT_EQ(vec_count(v, 5), 0);
  vec_delete(v);

  bvec b = B({1, 2, 2});
  // 258 has low 8 bits 2, first at index 1. In two's complement 2 - 256 also reduces to 2, and 513
  // reduces to 1.
  EXPECT_EQ(bvec_find_first(b, 258), 1);  // low 8 bits of the value
  EXPECT_EQ(bvec_count(b, 2 - 256), 2);
  EXPECT_EQ(take(bvec_find(b, 513)), (std::vector<int>{0}));
  bvec_delete(b);

  cvec c = make<cplx>({qel_cplx_make(1, 2), qel_cplx_make(1, -2), qel_cplx_make(1, 2)});
  EXPECT_EQ(cvec_find_first(c, qel_cplx_make(1, -2)), 1);
  EXPECT_EQ(cvec_count(c, qel_cplx_make(1, 2)), 2);
  // The value shares the real part with every element but no element has imaginary part 0.
  EXPECT_EQ(cvec_find_first(c, qel_cplx_make(1, 0)), NULL_INDEX);
  cvec_delete(c);
}

TEST(VecReplace, SetsEveryMatchAndReturnsIndices) {
  vec v = V({2, 1, 2});
  EXPECT_EQ(take(vec_replace(v, 2, 7)), (std::vector<int>{0, 2}));
  EXPECT_EQ(items(v), (std::vector<double>{7, 1, 7}));
  vec_delete(v);
  bvec b = B({4, 5});
  // 260 reduces to 4, which matches index 0, and 300 is stored as its low 8 bits, 44.
  EXPECT_EQ(take(bvec_replace(b, 260, 300)), (std::vector<int>{0}));
  EXPECT_EQ(items(b), (std::vector<byte>{44, 5}));
  bvec_delete(b);
}

// Row {1,2,2,2,3} with value 2 traces as lo=0, hi=4. At mid=2, v[2]=2 is not > 2, so lo=2. At
// mid=3, lo=3. The loop then stops and v[3] >= 2 returns 3.
TEST(VecFindSorted, BisectionResults) {
  struct Case {
    std::vector<int> v;
    int value, expected;
  } cases[] = {
      {{10, 20, 30}, 5, 0},  {{10, 20, 30}, 10, 0}, {{10, 20, 30}, 15, 1}, {{10, 20, 30}, 20, 1},
      {{10, 20, 30}, 30, 2}, {{10, 20, 30}, 35, 3}, {{1, 2, 2, 2, 3}, 2, 3}, {{7}, 7, 0},
      {{7}, 3, 0},           {{7}, 8, 1},           {{}, 4, 0},
  };
  for (const Case& c : cases) {
    ivec v = make(c.v);
    EXPECT_EQ(ivec_find_sorted(v, c.value), c.expected) << c.value;
    vec d = ivec_to_vec(v);
    // value + 0.5 is never present among the doubles, so the double search returns an insertion
    // point. For these rows it must equal the integer search for value + 1.
    EXPECT_EQ(vec_find_sorted(d, c.value + 0.5), ivec_find_sorted(v, c.value + 1)) << c.value;
    ivec_delete(v);
    vec_delete(d);
  }
  bvec b = B({1, 3, 250});
  EXPECT_EQ(bvec_find_sorted(b, 2), 1);
  // 256 + 3 reduces to 3, found at index 1. 251 is above the last byte 250, so the early exit
  // returns the length, 3.
  EXPECT_EQ(bvec_find_sorted(b, 256 + 3), 1);
  EXPECT_EQ(bvec_find_sorted(b, 251), 3);
  bvec_delete(b);
}

// Repeated indices in p copy the same element again, and an empty p gives an empty result.
TEST(VecConcatIndexBy, NewVectors) {
  vec a = V({1, 2}), b = V({3}), e = vec_new_void();
  EXPECT_EQ(take(vec_new_concat(a, b)), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(take(vec_new_concat(e, e)), (std::vector<double>{}));
  vec_delete(a);
  vec_delete(b);
  vec v = V({1, 2, 3});
  ivec p = I({2, 2, 0}), none = ivec_new_void();
  EXPECT_EQ(take(vec_index_by(v, p)), (std::vector<double>{3, 3, 1}));
  EXPECT_EQ(take(vec_index_by(v, none)), (std::vector<double>{}));
  bvec bytes = B({9, 8, 7});
  EXPECT_EQ(take(bvec_index_by(bytes, p)), (std::vector<byte>{7, 7, 9}));
  vec_delete(v);
  vec_delete(e);
  ivec_delete(p);
  ivec_delete(none);
  bvec_delete(bytes);
}

TEST(VecSets, UniqueUnionIntersection) {
  vec v = V({3, 1, 3, 2}), e = vec_new_void();
  EXPECT_EQ(take(vec_new_unique(v)), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(take(vec_new_unique(e)), (std::vector<double>{}));
  EXPECT_EQ(take(vec_new_union(v, e)), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(take(vec_new_intersection(e, v)), (std::vector<double>{}));
  vec_delete(v);
  vec_delete(e);

  ivec a = I({3, 1, 3}), b = I({5, 3}), c = I({3, 1, 3, 5}), d = I({5, 3, 7});
  EXPECT_EQ(take(ivec_new_union(a, b)), (std::vector<int>{1, 3, 5}));
  // The duplicated 3 in c appears once. 1 and 7 are each on one side only and are dropped.
  EXPECT_EQ(take(ivec_new_intersection(c, d)), (std::vector<int>{3, 5}));
  EXPECT_EQ(take(ivec_new_intersection(a, b)), (std::vector<int>{3}));
  for (ivec x : {a, b, c, d}) ivec_delete(x);

  // 200 sorts after 7 and 9 because bytes are compared as unsigned values.
  bvec x = B({200, 7}), y = B({7, 9}), z = B({9, 9, 0, 200}), none = bvec_new_void();
  EXPECT_EQ(take(bvec_new_union(x, y)), (std::vector<byte>{7, 9, 200}));
  EXPECT_EQ(take(bvec_new_unique(z)), (std::vector<byte>{0, 9, 200}));
  EXPECT_EQ(take(bvec_new_intersection(z, x)), (std::vector<byte>{200}));
  EXPECT_EQ(take(bvec_new_intersection(x, none)), (std::vector<byte>{}));
  EXPECT_EQ(take(bvec_new_union(none, y)), (std::vector<byte>{7, 9}));
  for (bvec w : {x, y, z, none}) bvec_delete(w);
}

TEST(VecSortIndex, PermutationLeavesVectorUnchanged) {
  vec v = V({0.5, -1, 2});
  EXPECT_EQ(take(vec_sort_index(v)), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(items(v), (std::vector<double>{0.5, -1, 2}));
  vec_sort(v);
  EXPECT_EQ(items(v), (std::vector<double>{-1, 0.5, 2}));
  vec_delete(v);
}

// vec_sort and vec_sort_index must give what qsort gives with the comparison
// functions; with qsort's stable merge sort that fixes ties (and the order of
// 0 and -0) too.
template <class T>
void expect_same_as_qsort(const T* v, int (*leq)(const void*, const void*),
                          int (*leq_index)(const void*, const void*), void (*sort)(T*),
                          ivec (*sort_index)(const T*)) {
  T* fast = qel::vec_clone(v);
  T* reference = qel::vec_clone(v);
  sort(fast);
  Vec_sort(reference, leq);
  int n = qel::length(v);
  // memcmp compares bits, so 0 and -0 must land at the same positions in both results, not merely
  // compare equal.
  ASSERT_EQ(std::memcmp(fast, reference, sizeof(T) * size_t(n)), 0);
  ivec p = sort_index(v), q = Vec_sort_index(v, leq_index);
  ASSERT_EQ(items(p), items(q));
  ivec_delete(p);
  ivec_delete(q);
  Vec_delete(fast);
  Vec_delete(reference);
}

TEST(VecSort, SameAsQsortWithTheComparisonFunctions) {
  std::mt19937 gen(3);
  // Sizes run from empty through the stable_sort path below kRadixMin (512) to 3000, which takes
  // the radix path.
  for (int n : {0, 1, 2, 5, 31, 200, 3000}) {
    vec v = qel::vec_new<double>(n);
    ivec w = qel::vec_new<int>(n);
    bvec b = qel::vec_new<byte>(n);
    for (int i = 0; i < n; i++) {
      w[i] = int(gen() % 50) - 25;
      // Values are quarter steps from -6.25 to 6 with many ties, and a zero becomes -0.0 about
      // half the time, so ties between 0 and -0 are exercised.
      v[i] = w[i] == 0 && gen() % 2 ? -0.0 : w[i] / 4.0;
      // Bytes are drawn from 200 to 239, all above 127.
      b[i] = byte(gen() % 40 + 200);
    }
    expect_same_as_qsort<double>(v, qel::double_leq, qel::double_leq_index, vec_sort, vec_sort_index);
    expect_same_as_qsort<int>(w, qel::int_leq, qel::int_leq_index, ivec_sort, ivec_sort_index);
    expect_same_as_qsort<byte>(b, qel::byte_leq, qel::byte_leq_index, bvec_sort, bvec_sort_index);
    vec_delete(v);
    ivec_delete(w);
    bvec_delete(b);
  }
}

// Both 6 (comparison path) and 2000 (radix path) elements are tried.
TEST(VecSort, NaNDoesNotBreakTheSort) {
  std::mt19937 gen(5);
  for (int n : {6, 2000}) {
    vec v = qel::vec_new<double>(n);
    std::vector<double> numbers;
    for (int i = 0; i < n; i++) {
      // Every third element is NaN, alternating between a NaN and its negation.
      v[i] = i % 3 ? double(int(gen() % 100) - 50) : (i % 2 ? std::nan("") : -std::nan(""));
      if (!std::isnan(v[i])) numbers.push_back(v[i]);
    }
    std::sort(numbers.begin(), numbers.end());
    ivec p = vec_sort_index(v);
    vec_sort(v);
    std::vector<double> sorted_numbers;
    for (int i = 0; i < n; i++)
      if (!std::isnan(v[i])) sorted_numbers.push_back(v[i]);
    EXPECT_EQ(sorted_numbers, numbers);
    std::vector<int> seen = take(p);
    std::sort(seen.begin(), seen.end());
    // After sorting, the indices must read 0 .. n-1, so p is a permutation.
    for (int i = 0; i < n; i++) ASSERT_EQ(seen[size_t(i)], i);
    vec_delete(v);
  }
}

// cplx elements are 16 bytes, and both comparisons order by the real part only.
TEST(VecSort, GenericSortOnAnyElementSize) {
  cvec c = make<cplx>({qel_cplx_make(3, 0), qel_cplx_make(-1, 9), qel_cplx_make(2, 1)});
  auto by_real = [](const void* a, const void* b) {
    double x = static_cast<const cplx*>(a)->r, y = static_cast<const cplx*>(b)->r;
    return x > y ? 1 : x == y ? 0 : -1;
  };
  // The index form receives the address of an element address, hence the extra dereference.
  auto by_real_ref = [](const void* a, const void* b) {
    double x = (*static_cast<const cplx* const*>(a))->r, y = (*static_cast<const cplx* const*>(b))->r;
    return x > y ? 1 : x == y ? 0 : -1;
  };
  EXPECT_EQ(take(Vec_sort_index(c, by_real_ref)), (std::vector<int>{1, 2, 0}));
  Vec_sort(c, by_real);
  EXPECT_TRUE(ceq(c[0], qel_cplx_make(-1, 9)) && ceq(c[2], qel_cplx_make(3, 0)));
  cvec_delete(c);
}

}  // namespace
