/*
 * Checks the convolution, correlation and FIR functions of filter.h against sums written out here
 * and against the plain procedures of fft_testing.h. The FFT forms are held to a rounding
 * tolerance against direct sums in std::complex, and to identical bits against plain::spectral on
 * every instruction-set path. The direct convolutions are checked bit for bit in their summation
 * order and for int wrapping. The FIR filter is checked against plain_fir across paths, thread
 * counts and filters larger than the image. Each test frees every container it makes, and several
 * also check that the inputs are left unchanged.
 */
#include "transforms/filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "containers/mat.h"
#include "containers/simd_testing.h"
#include "containers/threads_testing.h"
#include "containers/vec_testing.h"
#include "transforms/fft.h"
#include "transforms/fft_testing.h"

namespace {

namespace plain = qel::testing::plain;
using qel::testing::random_cvec;
using qel::testing::random_mat;
using qel::testing::same_bits;
using qel::testing::same_matrix;
using qel::testing::same_vector;

cplx C(double r, double i) { return qel_cplx_make(r, i); }

// Copies the list into a new cvec in order, so make({C(1, 0), C(2, 0)}) has length 2.
cvec make(std::initializer_list<cplx> values) {
  cvec v = cvec_new(int(values.size()));
  int i = 0;
  for (cplx c : values) v[i++] = c;
  return v;
}


// Largest modulus of the differences over want's indices only, so got must hold at least
// want.size() values; an empty want gives 0.
double max_error(const cplx* got, const std::vector<std::complex<double>>& want) {
  double d = 0;
  for (size_t i = 0; i < want.size(); i++) d = std::max(d, std::abs(std::complex<double>(got[i].r, got[i].i) - want[i]));
  return d;
}

std::complex<double> Z(cplx c) { return {c.r, c.i}; }

// The sums as defined, over the indices that exist.
std::vector<std::complex<double>> direct_conv(const cplx* a, const cplx* b) {
  int m = cvec_length(a), n = cvec_length(b);
  // With one empty operand this still gives m + n - 1 zeros (3 and 0 give 2), matching the length
  // the header promises; two empty operands give 0.
  std::vector<std::complex<double>> c(size_t(std::max(m + n - 1, 0)));
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) c[size_t(i + j)] += Z(a[i]) * Z(b[j]);
  return c;
}
std::vector<std::complex<double>> direct_corr(const cplx* a, const cplx* b) {
  int m = cvec_length(a), n = cvec_length(b);
  std::vector<std::complex<double>> r(size_t(std::max(m, n)));
  // A lag k pairs a[j + k] with b[j] only while both exist: with m = 3 and n = 7, lags 3 to 6 have
  // no terms and stay zero.
  for (int k = 0; k < int(r.size()); k++)
    for (int j = 0; j + k < m && j < n; j++) r[size_t(k)] += Z(a[j + k]) * std::conj(Z(b[j]));
  return r;
}

// ---- Through the FFT ----

TEST(FftConv, SmallExample) {
  cvec a = make({C(1, 0), C(2, 0)}), b = make({C(1, 0), C(1, 0), C(1, 0)});
  cvec c = cvec_fft_conv(a, b);
  // a = (1, 2) and b = (1, 1, 1) give 1, 1 + 2, 2 + 1, 2 = (1, 3, 3, 2); the FFT form only
  // approaches it to rounding.
  EXPECT_LT(max_error(c, {1, 3, 3, 2}), 4e-15);
  EXPECT_EQ(cvec_length(c), 4);
  vec ra = vec_new(2), rb = vec_new_ones(3);
  ra[0] = 1, ra[1] = 2;
  vec rc = vec_conv(ra, rb);
  ASSERT_EQ(vec_length(rc), 4);
  // The direct forms add small integers, so their results must be exact.
  EXPECT_TRUE(rc[0] == 1 && rc[1] == 3 && rc[2] == 3 && rc[3] == 2);
  ivec ia = ivec_new(2), ib = ivec_new_ones(3);
  ia[0] = 1, ia[1] = 2;
  ivec ic = ivec_conv(ia, ib);
  ASSERT_EQ(ivec_length(ic), 4);
  EXPECT_TRUE(ic[0] == 1 && ic[1] == 3 && ic[2] == 3 && ic[3] == 2);
  for (cvec v : {a, b, c}) cvec_delete(v);
  for (vec v : {ra, rb, rc}) vec_delete(v);
  for (ivec v : {ia, ib, ic}) ivec_delete(v);
}

TEST(FftConv, AgreesWithTheDirectSums) {
  // Both orders of unequal lengths are included, and single values against long vectors.
  const int sizes[][2] = {{1, 1}, {1, 9}, {3, 7}, {7, 3}, {16, 16}, {100, 37}, {1000, 1}, {513, 2000}};
  for (auto& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s[0] << " x " << s[1]);
    cvec a = random_cvec(s[0], 1), b = random_cvec(s[1], 2);
    cvec a0 = cvec_clone(a), b0 = cvec_clone(b);
    cvec c = cvec_fft_conv(a, b), r = cvec_fft_corr(a, b);
    ASSERT_EQ(cvec_length(c), s[0] + s[1] - 1);
    ASSERT_EQ(cvec_length(r), std::max(s[0], s[1]));
    // Rounding of the transforms, growing with the length and the log length.
    double tolerance = 1e-16 * (s[0] + s[1]) * std::log2(4.0 * (s[0] + s[1]));
    EXPECT_LT(max_error(c, direct_conv(a, b)), tolerance);
    EXPECT_LT(max_error(r, direct_corr(a, b)), tolerance);
    EXPECT_TRUE(same_vector(a, a0) && same_vector(b, b0));
    for (cvec v : {a, b, a0, b0, c, r}) cvec_delete(v);
  }
}

TEST(FftConv, CorrelationLagsAndAutocorrelation) {
  cvec a = random_cvec(3, 5), b = random_cvec(7, 6);
  cvec r = cvec_fft_corr(a, b);
  ASSERT_EQ(cvec_length(r), 7);
  // With m = 3 no j satisfies j + k < 3 once k >= 3, so only rounding is left.
  for (int k = 3; k < 7; k++) EXPECT_LT(cnorm(r[k]), 1e-15) << k;  // no index pair at these lags
  cvec_delete(r);

  cvec self = cvec_fft_corr(b, b), autoc = cvec_fft_autocorr(b);
  ASSERT_EQ(cvec_length(autoc), 7);
  double norm2 = 0;
  for (int j = 0; j < 7; j++) norm2 += b[j].r * b[j].r + b[j].i * b[j].i;
  // Lag 0 of an autocorrelation is the sum of |b[j]|^2, real.
  EXPECT_NEAR(autoc[0].r, norm2, 1e-14);
  EXPECT_NEAR(autoc[0].i, 0, 1e-15);
  // The correlation of b with itself and the autocorrelation reach the same values by different
  // routes, so they are compared within a tolerance, not by bits.
  for (int k = 0; k < 7; k++) EXPECT_LT(cnorm(csub(self[k], autoc[k])), 1e-14) << k;

  cvec one = make({C(3, -4)});
  cvec c1 = cvec_fft_conv(one, one), a1 = cvec_fft_autocorr(one);
  // (3 - 4i)^2 = 9 - 24i - 16 = -7 - 24i, while the autocorrelation gives |3 - 4i|^2 = 25.
  EXPECT_LT(cnorm(csub(c1[0], C(-7, -24))), 1e-14);
  EXPECT_LT(cnorm(csub(a1[0], C(25, 0))), 1e-14);
  for (cvec v : {a, b, self, autoc, one, c1, a1}) cvec_delete(v);
}

// Empty operands: the result lengths m + n - 1 and max(m, n) would be -1 or
// describe sums with no terms.
TEST(FftConv, EmptyOperands) {
  cvec e = cvec_new(0), b = random_cvec(3, 1);
  struct Case {
    cvec result;
    int length;
  } cases[] = {{cvec_fft_conv(e, e), 0}, {cvec_fft_corr(e, e), 0}, {cvec_fft_autocorr(e), 0},
               {cvec_fft_conv(e, b), 2}, {cvec_fft_conv(b, e), 2}, {cvec_fft_corr(e, b), 3},
               {cvec_fft_corr(b, e), 3}};
  for (auto& c : cases) {
    EXPECT_EQ(cvec_length(c.result), c.length);
    // The padding and product of zeros must give exactly zero, not merely a small value.
    for (int i = 0; i < c.length; i++) EXPECT_EQ(cnorm(c.result[i]), 0);
    cvec_delete(c.result);
  }
  vec ve = vec_new(0), vb = vec_new_ones(3);
  vec r0 = vec_conv(ve, ve), r1 = vec_conv(ve, vb);
  EXPECT_EQ(vec_length(r0), 0);
  ASSERT_EQ(vec_length(r1), 2);
  EXPECT_TRUE(r1[0] == 0 && r1[1] == 0);
  ivec ie = ivec_new(0);
  ivec i0 = ivec_conv(ie, ie);
  EXPECT_EQ(ivec_length(i0), 0);
  for (vec v : {ve, vb, r0, r1}) vec_delete(v);
  ivec_delete(ie);
  ivec_delete(i0);
  cvec_delete(e);
  cvec_delete(b);
}

// Once per instruction-set path of the kernels.
class FftConvOnPath : public qel::testing::SimdPathTest {};

TEST_P(FftConvOnPath, SameBitsAsThePlainProcedure) {
  // The plain procedures read the library's tables, which must exist before plain::spectral runs.
  fft_init();
  // Padded lengths of one block and of 2^13, 2^14 and 2^16 values (rows of
  // 2, 4 and 16 values beyond the blocks of 4096).
  const int sizes[][2] = {{1, 1}, {5, 3}, {64, 64}, {1000, 37}, {4096, 100}, {5000, 300}, {300, 20000}};
  for (auto& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s[0] << " x " << s[1]);
    cvec a = random_cvec(s[0], 3), b = random_cvec(s[1], 4);
    cvec c = cvec_fft_conv(a, b), want_c = plain::spectral(a, b, false, s[0] + s[1] - 1);
    cvec r = cvec_fft_corr(a, b), want_r = plain::spectral(a, b, true, std::max(s[0], s[1]));
    EXPECT_TRUE(same_vector(c, want_c));
    EXPECT_TRUE(same_vector(r, want_r));
    cvec self = cvec_fft_autocorr(b), want_self = plain::autocorr(b);
    EXPECT_TRUE(same_vector(self, want_self));
    for (cvec v : {a, b, c, want_c, r, want_r, self, want_self}) cvec_delete(v);
  }
}

TEST(Conv, DirectSumsInOrderAndIntWrapping) {
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  vec a = vec_new(37), b = vec_new(11);
  // Magnitudes spread over about 2^-20 to 2^20 make the rounding depend on the order of the
  // additions, so the reference must add in increasing i from 0 exactly as vec_conv does.
  for (int i = 0; i < 37; i++) a[i] = u(gen) * std::ldexp(1.0, int(gen() % 40) - 20);
  for (int i = 0; i < 11; i++) b[i] = u(gen);
  vec c = vec_conv(a, b);
  for (int k = 0; k < 47; k++) {
    double acc = 0;
    for (int i = 0; i < 37; i++)
      if (k - i >= 0 && k - i < 11) acc = acc + a[i] * b[k - i];
    EXPECT_TRUE(same_bits(acc, c[k])) << k;
  }
  ivec ia = ivec_new(2), ib = ivec_new(2);
  ia[0] = INT_MAX, ia[1] = INT_MIN;
  ib[0] = 3, ib[1] = INT_MAX;
  ivec ic = ivec_conv(ia, ib);
  // Products are formed in unsigned arithmetic and cut to 32 bits: INT_MAX * 3 = 6442450941 wraps
  // to 2147483645.
  auto wrap = [](unsigned long long x) { return int(unsigned(x)); };
  EXPECT_EQ(ic[0], wrap(unsigned(INT_MAX) * 3ull));
  EXPECT_EQ(ic[1], wrap(unsigned(INT_MAX) * unsigned(INT_MAX) + unsigned(INT_MIN) * 3u));
  EXPECT_EQ(ic[2], wrap(unsigned(INT_MIN) * unsigned(INT_MAX)));
  for (vec v : {a, b, c}) vec_delete(v);
  for (ivec v : {ia, ib, ic}) ivec_delete(v);
}

// ---- 2D FIR filtering ----

// The loops as written: columns, rows, filter columns, filter rows, with the
// mirror through the output element; the clamp covers filters reaching
// further than half the image.
mat plain_fir(mat M, mat F, int cx, int cy) {
  int H = mat_height(M), W = mat_width(M), fh = mat_height(F), fw = mat_width(F);
  mat R = mat_new_zeros(H, W);
  // The same rule as the filter's neighbour lookup: i + k, else i - k, else clamped; at(0, -1, 3)
  // gives the mirror 1. long long keeps centres near the ends of int from overflowing.
  auto at = [](long long i, long long k, int n) {
    long long x = i + k;
    if (x < 0 || x >= n) x = i - k;
    return int(std::min<long long>(std::max<long long>(x, 0), n - 1));
  };
  // R starts at zero, and each output element adds over k outer and l inner, the order in which
  // the header defines the sum.
  for (int i = 0; i < W; i++)
    for (int j = 0; j < H; j++)
      for (long long k = -(long long)cx; k <= fw - 1LL - cx; k++)
        for (long long l = -(long long)cy; l <= fh - 1LL - cy; l++)
          R[j][i] += F[l + cy][k + cx] * M[at(j, l, H)][at(i, k, W)];
  return R;
}

TEST(FirFilter, SmallExamples) {
  mat img = random_mat(5, 6, 1), one = mat_new_ones(1, 1);
  // A single tap of 1 at (0, 0) copies each element exactly, since 0 + 1 * x is x.
  mat copy = mat_filter_fir(img, one, 0, 0);
  EXPECT_TRUE(same_matrix(copy, img));
  mat row = mat_new(1, 3), taps = mat_new_ones(1, 3);
  row[0][0] = 1, row[0][1] = 2, row[0][2] = 4;
  // With the centre at column 1, r[0] reads mirror 2 (for column -1), then 1 and 2, giving 5; r[1]
  // = 1 + 2 + 4 = 7; r[2] reads 2, 4 and the mirror 2, giving 8.
  mat r = mat_filter_fir(row, taps, 1, 0);
  EXPECT_TRUE(r[0][0] == 5 && r[0][1] == 7 && r[0][2] == 8);
  for (mat m : {img, one, copy, row, taps, r}) mat_delete(m);
}

struct FirCase {
  // cx and cy give the filter element that lies over the output element, and may fall outside the
  // filter.
  int H, W, fh, fw, cx, cy;
};

// Once per instruction-set path of the kernels.
class FirFilterOnPath : public qel::testing::SimdPathTest {};

TEST_P(FirFilterOnPath, SameBitsAsThePlainLoops) {
  // Cases place the centre at the filter's last column or row, and include one-row and one-column
  // images.
  const FirCase cases[] = {
      {64, 100, 7, 7, 3, 3}, {33, 47, 5, 3, 0, 4}, {20, 19, 3, 9, 8, 1}, {17, 64, 1, 5, 2, 0},
      {9, 5, 3, 3, 1, 1},    {1, 40, 1, 7, 3, 0},  {40, 1, 7, 1, 0, 3},  {12, 130, 4, 6, 1, 2},
  };
  for (const FirCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.H << "x" << c.W << " filter " << c.fh << "x" << c.fw << " at " << c.cy
                                      << "," << c.cx);
    mat M = random_mat(c.H, c.W, 2), F = random_mat(c.fh, c.fw, 3);
    mat M0 = mat_clone(M);
    mat got = mat_filter_fir(M, F, c.cx, c.cy), want = plain_fir(M, F, c.cx, c.cy);
    EXPECT_TRUE(same_matrix(got, want));
    // The filter must not write into its input image.
    EXPECT_TRUE(same_matrix(M, M0));
    for (mat m : {M, F, M0, got, want}) mat_delete(m);
  }
}

// Images large enough to be shared among threads, by blocks of output rows
// computed two at a time: every count gives the plain loops' bits, the
// borders included, with odd heights (a last row alone), one filter row, and
// a filter nearly as wide as the image (few inner columns).
TEST_P(FirFilterOnPath, EveryThreadCountGivesTheOneThreadBits) {
  const FirCase cases[] = {{161, 203, 7, 7, 3, 3}, {330, 167, 5, 4, 1, 4}, {1025, 341, 1, 4, 3, 0},
                           {517, 45, 3, 35, 17, 1}};
  for (const FirCase& c : cases) {
    mat M = random_mat(c.H, c.W, 7), F = random_mat(c.fh, c.fw, 8);
    // The reference is computed once; every thread count must reproduce its bits.
    mat want = plain_fir(M, F, c.cx, c.cy);
    for (int threads : qel::testing::kThreadCounts) {
      qel::testing::ThreadCount scope(threads);
      mat got = mat_filter_fir(M, F, c.cx, c.cy);
      EXPECT_TRUE(same_matrix(got, want)) << c.H << "x" << c.W << ", " << threads << " threads";
      mat_delete(got);
    }
    for (mat m : {M, F, want}) mat_delete(m);
  }
}

// Filters reaching further than half the image, and centres outside the
// filter: every neighbour is read inside the image (the sanitizer build
// checks the reads), the nearest border standing in when the mirror falls
// outside too.
TEST_P(FirFilterOnPath, FiltersLargerThanTheImageStayInside) {
  const FirCase cases[] = {{1, 1, 3, 3, 1, 1}, {2, 3, 5, 5, 2, 2}, {4, 4, 1, 9, 0, 0},
                           {3, 6, 2, 2, -3, 5}, {5, 2, 9, 1, 0, 8},
                           // Centres at the ends of int: the offsets need 64 bits.
                           {3, 4, 2, 3, INT_MIN, INT_MIN}, {4, 3, 3, 2, INT_MAX, INT_MIN + 1},
                           {2, 5, 1, 4, INT_MIN + 2, INT_MAX}};
  for (const FirCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.H << "x" << c.W << " filter " << c.fh << "x" << c.fw);
    mat M = random_mat(c.H, c.W, 4), F = random_mat(c.fh, c.fw, 5);
    mat got = mat_filter_fir(M, F, c.cx, c.cy), want = plain_fir(M, F, c.cx, c.cy);
    EXPECT_TRUE(same_matrix(got, want));
    for (mat m : {M, F, got, want}) mat_delete(m);
  }
  // A 1 x 1 image under a 3 x 3 filter: every tap reads the one pixel.
  mat M = mat_new_set(2.0, 1, 1), F = mat_new_ones(3, 3);
  mat r = mat_filter_fir(M, F, 1, 1);
  // All nine neighbours clamp to the one pixel, so the sum is 9 * 1 * 2 = 18.
  EXPECT_EQ(r[0][0], 18.0);
  for (mat m : {M, F, r}) mat_delete(m);
}

TEST(FirFilter, EmptyImageOrFilter) {
  // A 2 x 0 filter has no columns, which still gives an image-sized result of zeros.
  mat empty = mat_new_void(), img = random_mat(3, 4, 6), none = mat_new(2, 0);
  mat a = mat_filter_fir(empty, img, 0, 0);
  EXPECT_EQ(mat_height(a), 0);
  mat b = mat_filter_fir(img, none, 0, 0);
  ASSERT_EQ(mat_height(b), 3);
  ASSERT_EQ(mat_width(b), 4);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(b[i][j], 0.0);
  for (mat m : {empty, img, none, a, b}) mat_delete(m);
}

// Runs each parameterised test once per instruction-set path.
QEL_INSTANTIATE_SIMD_PATHS(FftConvOnPath);
QEL_INSTANTIATE_SIMD_PATHS(FirFilterOnPath);

}  // namespace
