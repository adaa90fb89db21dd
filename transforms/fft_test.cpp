#include "transforms/fft.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "containers/simd_testing.h"
#include "containers/threads_testing.h"
#include "containers/vec_testing.h"
#include "transforms/fft_impl.h"
#include "transforms/fft_testing.h"
#include "transforms/filter.h"
#include "transforms/filter_impl.h"

namespace {

namespace plain = qel::testing::plain;
using qel::testing::random_cvec;
using qel::testing::same_vector;

cplx C(double r, double i) { return qel_cplx_make(r, i); }

cvec make(const std::vector<cplx>& values) {
  cvec v = cvec_new(int(values.size()));
  for (size_t i = 0; i < values.size(); i++) v[i] = values[i];
  return v;
}


// The defining sum in long double, with the roots e^(-+2 pi i m / N) indexed
// by n k mod N.
std::vector<std::complex<long double>> defining_sum(const cplx* x, bool inverse) {
  int N = cvec_length(x);
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<std::complex<long double>> roots(N), y(N);
  for (int m = 0; m < N; m++) {
    long double a = 2 * pi * m / N;
    roots[m] = {std::cos(a), inverse ? std::sin(a) : -std::sin(a)};
  }
  for (int k = 0; k < N; k++) {
    std::complex<long double> acc = 0;
    for (int n = 0; n < N; n++) acc += std::complex<long double>(x[n].r, x[n].i) * roots[size_t(n) * k % N];
    y[k] = inverse ? acc / (long double)N : acc;
  }
  return y;
}

// sqrt(sum |got - want|^2 / sum |want|^2).
double relative_error(const cplx* got, const std::vector<std::complex<long double>>& want) {
  long double err = 0, norm = 0;
  for (size_t k = 0; k < want.size(); k++) {
    err += std::norm(std::complex<long double>(got[k].r, got[k].i) - want[k]);
    norm += std::norm(want[k]);
  }
  return double(std::sqrt(err / norm));
}

double max_abs_difference(const cplx* a, const cplx* b) {
  double d = 0;
  for (int i = 0; i < cvec_length(a); i++) d = std::max(d, cnorm(csub(a[i], b[i])));
  return d;
}

// ---- Tables ----

TEST(FftTables, BuiltOnceWithTheRootsThePermutationAndTheSmallRoots) {
  fft_init();
  using namespace qel::fft;
  ASSERT_EQ(fft_init_done, 1);
  EXPECT_EQ(cache_size, 131072);
  ASSERT_EQ(fft_log2size, 12);
  const int S = 4096;
  ASSERT_EQ(cvec_length(fft_roots), S + 1);
  EXPECT_TRUE(ceq(fft_roots[S], cplx_1));
  cvec roots = cvec_new_unit_roots(S);
  EXPECT_EQ(std::memcmp(roots, fft_roots, sizeof(cplx) * S), 0);
  cvec_delete(roots);
  ASSERT_EQ(ivec_length(fft_perm), S);
  for (int i = 0; i < S; i++) {
    int r = 0;
    for (int bit = 0; bit < 12; bit++) r |= ((i >> bit) & 1) << (11 - bit);
    ASSERT_EQ(fft_perm[i], r) << i;
  }
  for (int n = 2; n <= 15; n++) {
    ASSERT_EQ(cvec_length(dft_roots[n]), n);
    cvec r = cvec_new_unit_roots(n);
    EXPECT_TRUE(same_vector(r, dft_roots[n])) << n;
    cvec_delete(r);
  }
  cvec before = fft_roots;
  fft_init();
  EXPECT_EQ(fft_roots, before);
}

TEST(FftTables, Intlog2) {
  const int cases[][2] = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {4095, 11}, {4096, 12}, {INT_MAX, 30}};
  for (auto& c : cases) EXPECT_EQ(intlog2(c[0]), c[1]) << c[0];
}

TEST(FftTables, BitReversePermutation) {
  cvec v = cvec_new(16);
  for (int i = 0; i < 16; i++) v[i] = C(i, -i);
  cplx_array_bitrev_permute(v, 16);
  const int want[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; i++) EXPECT_TRUE(ceq(v[i], C(want[i], -want[i]))) << i;
  cplx_array_bitrev_permute(v, 2);
  EXPECT_TRUE(ceq(v[1], C(8, -8)));
  cvec_delete(v);
}

// ---- Values ----

TEST(Fft, SmallExamples) {
  cvec x = make({C(1, 0), C(0, 0), C(0, 0), C(0, 0)});
  cvec X = qel_dft(x);
  for (int k = 0; k < 4; k++) EXPECT_TRUE(ceq(X[k], C(1, 0))) << k;
  cvec y = make({C(4, 0), C(0, 0), C(0, 0), C(0, 0)});
  cvec Y = qel_idft(y);
  for (int k = 0; k < 4; k++) EXPECT_TRUE(ceq(Y[k], C(1, 0))) << k;

  vec r = vec_new(2);
  r[0] = 1, r[1] = 2;
  cvec R = qel_dft_real(r);
  ASSERT_EQ(cvec_length(R), 2);
  EXPECT_TRUE(ceq(R[0], C(3, 0)) && R[1].r == -1 && R[1].i == 0);
  vec back = qel_idft_real(R);
  ASSERT_EQ(vec_length(back), 2);
  EXPECT_DOUBLE_EQ(back[0], 1);
  EXPECT_DOUBLE_EQ(back[1], 2);
  for (cvec v : {x, X, y, Y, R}) cvec_delete(v);
  vec_delete(r);
  vec_delete(back);
}

TEST(Fft, EmptyAndSingleValues) {
  cvec empty = cvec_new(0);
  cvec one = make({C(2.5, -1)});
  using fn = cvec (*)(const cplx*);
  for (fn f : {qel_dft, qel_idft, qel_fft, qel_ifft}) {
    cvec e = f(empty);
    EXPECT_EQ(cvec_length(e), 0);
    EXPECT_NE(e, empty);
    cvec_delete(e);
    cvec o = f(one);
    EXPECT_TRUE(same_vector(o, one));
    EXPECT_NE(o, one);
    cvec_delete(o);
  }
  cvec z = qel_fzt(empty, C(2, 0));
  EXPECT_EQ(cvec_length(z), 0);
  cvec_delete(z);
  z = qel_fzt(one, C(2, 0));
  ASSERT_EQ(cvec_length(z), 1);
  EXPECT_NEAR(cnorm(csub(z[0], one[0])), 0, 1e-15);
  cvec_delete(z);
  vec re = vec_new(0);
  cvec R = qel_dft_real(re);
  vec back = qel_idft_real(R);
  EXPECT_EQ(cvec_length(R), 0);
  EXPECT_EQ(vec_length(back), 0);
  cvec_delete(R);
  vec_delete(back);
  vec_delete(re);
  cvec_delete(empty);
  cvec_delete(one);
}

// Every method of the dispatch: direct, chirp, radix-2 in one block and
// through the decomposition.
TEST(Fft, AgreesWithTheDefiningSumAndComesBack) {
  for (int N : {2, 3, 5, 12, 15, 17, 20, 33, 8, 64, 1000, 4096, 4097, 8192}) {
    SCOPED_TRACE(N);
    cvec x = random_cvec(N, unsigned(N));
    cvec x0 = cvec_clone(x);
    cvec X = qel_dft(x);
    ASSERT_EQ(cvec_length(X), N);
    EXPECT_LT(relative_error(X, defining_sum(x, false)), 1e-15 * std::log2(N) + 1e-16);
    cvec Y = qel_idft(x);
    EXPECT_LT(relative_error(Y, defining_sum(x, true)), 1e-15 * std::log2(N) + 1e-16);
    cvec back = qel_idft(X);
    EXPECT_LT(max_abs_difference(back, x), 1e-15 * std::log2(N) + 1e-16);
    EXPECT_TRUE(same_vector(x, x0));
    for (cvec v : {x, x0, X, Y, back}) cvec_delete(v);
  }
}

TEST(Fft, ChirpZ) {
  const double pi = 3.141592653589793;
  for (int N : {1, 5, 16, 33}) {
    SCOPED_TRACE(N);
    cvec x = random_cvec(N, 7);
    cvec x0 = cvec_clone(x);
    cvec y = qel_fzt(x, C(std::cos(-2 * pi / N), std::sin(-2 * pi / N)));
    cvec X = qel_dft(x);
    // z^(a^2 / 2) carries the rounding of |z| and arg z times a^2 / 2.
    EXPECT_LT(max_abs_difference(y, X), 1e-14 + 1e-16 * N * N);
    cvec ones = qel_fzt(x, cplx_1);
    cplx sum = cplx_0;
    for (int n = 0; n < N; n++) sum = cadd(sum, x[n]);
    for (int k = 0; k < N; k++) EXPECT_LT(cnorm(csub(ones[k], sum)), 1e-14) << k;
    EXPECT_TRUE(same_vector(x, x0));
    for (cvec v : {x, x0, y, X, ones}) cvec_delete(v);
  }
  // Off the unit circle: y[k] = sum of x[n] z^(n k) directly.
  cvec x = random_cvec(6, 9);
  cplx z = C(0.9, 0.3);
  cvec y = qel_fzt(x, z);
  for (int k = 0; k < 6; k++) {
    std::complex<double> acc = 0, zk = std::pow(std::complex<double>(z.r, z.i), k), p = 1;
    for (int n = 0; n < 6; n++, p *= zk) acc += std::complex<double>(x[n].r, x[n].i) * p;
    EXPECT_LT(std::abs(acc - std::complex<double>(y[k].r, y[k].i)), 1e-13) << k;
  }
  cvec_delete(x);
  cvec_delete(y);
}

TEST(Fft, NotAPowerOfTwoWarnsAndTransformsByDft) {
  cvec x = random_cvec(12, 3);
  ::testing::internal::CaptureStderr();
  cvec f = qel_fft(x);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "## QEL Warning : io:80 ##  qel_fft: length 12 is not a power of two, transformed by qel_dft\n");
  cvec d = qel_dft(x);
  EXPECT_TRUE(same_vector(f, d));
  ::testing::internal::CaptureStderr();
  cvec fi = qel_ifft(x);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "## QEL Warning : io:80 ##  qel_ifft: length 12 is not a power of two, transformed by qel_idft\n");
  cvec di = qel_idft(x);
  EXPECT_TRUE(same_vector(fi, di));
  for (cvec v : {x, f, d, fi, di}) cvec_delete(v);
}

// A padded length beyond 2^30 would overflow the int lengths: refused before
// anything is read or allocated (the vector below only claims the length).
TEST(FftDeathTest, PaddedLengthBeyondTheIntRangeIsRefused) {
  cvec x = cvec_new_zeros(4);
  qel_vec_header_of(x)->length = (1 << 29) + 1;
  EXPECT_EXIT(qel_dft(x), ::testing::ExitedWithCode(1),
              "qel_fdft: 536870913 values need a padded transform longer than 2\\^30");
  qel_vec_header_of(x)->length = 4;
  cvec_delete(x);
}

// ---- The same bits as the plain procedures ----

// Once per instruction-set path of the kernels.
class FftExact : public qel::testing::SimdPathTest {};

TEST_P(FftExact, EveryLengthGivesThePlainProceduresBits) {
  fft_init();
  std::vector<int> lengths = {2,    3,    4,    7,    8,    15,   16,      17,      31,      32,      64,     100,
                              128,  256,  1000, 1024, 2048, 4096, 4097,    8192,    1 << 14, 1 << 15, 1 << 16, 1 << 17, 1 << 18, 100003};
  for (int N : lengths) {
    SCOPED_TRACE(N);
    cvec x = random_cvec(N, unsigned(N) * 3);
    for (bool inverse : {false, true}) {
      cvec got = inverse ? qel_idft(x) : qel_dft(x);
      cvec want = plain::dft(x, inverse);
      EXPECT_TRUE(same_vector(got, want)) << (inverse ? "inverse" : "forward");
      cvec_delete(got);
      cvec_delete(want);
    }
    cvec_delete(x);
  }
}

// Transforms long enough to be shared among threads: the column batches, the
// row passes and the fused row tiles give the one-thread bits at every count,
// and so do the tables of twiddles and chirp plans, computed anew at each
// count.  Powers of two (the public and the scrambled forms), lengths through
// the chirp method (4097 stays below the thresholds, 40000 has its tables
// computed by the team and is transformed alone) and the convolutions.  The
// deeper decompositions are in fft_small_block_test.cpp.
TEST_P(FftExact, EveryThreadCountGivesTheOneThreadBits) {
  fft_init();
  const std::vector<int> lengths = {4097, 40000, 1 << 18, 1 << 19, 100003};
  auto results = [&](std::vector<cvec>& out) {
    qel::fft::forget_kept_tables();
    for (int N : lengths) {
      cvec x = random_cvec(N, unsigned(N) + 11);
      out.push_back(qel_dft(x));
      out.push_back(qel_idft(x));
      if (N == (N & -N)) {
        cvec p = cvec_clone(x);
        _fft(p, qel::testing::plain::log2_of(N));
        out.push_back(cvec_clone(p));
        _ifft(p, qel::testing::plain::log2_of(N));
        out.push_back(p);
      }
      cvec_delete(x);
    }
    cvec a = random_cvec(150001, 5), b = random_cvec(40000, 6);
    out.push_back(cvec_fft_conv(a, b));
    out.push_back(cvec_fft_corr(a, b));
    out.push_back(cvec_fft_autocorr(a));
    cvec_delete(a);
    cvec_delete(b);
  };
  std::vector<cvec> one;
  {
    qel::testing::ThreadCount scope(1);
    results(one);
  }
  for (int threads : qel::testing::kThreadCounts) {
    qel::testing::ThreadCount scope(threads);
    std::vector<cvec> got;
    results(got);
    ASSERT_EQ(got.size(), one.size());
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_TRUE(same_vector(got[i], one[i])) << threads << " threads, result " << i;
    for (cvec v : got) cvec_delete(v);
  }
  for (cvec v : one) cvec_delete(v);
}

TEST_P(FftExact, ScrambledOrderAndItsConversions) {
  fft_init();
  for (int n : {1, 2, 5, 12, 13, 15}) {
    SCOPED_TRACE(n);
    cvec x = random_cvec(1 << n, unsigned(n));
    cvec a = cvec_clone(x), b = cvec_clone(x);
    _fft(a, n);
    plain::fft(b, n);
    EXPECT_TRUE(same_vector(a, b));
    cvec scrambled = cvec_clone(a);
    _fft_demangle(a, n);
    plain::demangle(b, n);
    EXPECT_TRUE(same_vector(a, b));
    _ifft_mangle(a, n);
    EXPECT_TRUE(same_vector(a, scrambled));
    _ifft(a, n);
    plain::ifft(scrambled, n);
    EXPECT_TRUE(same_vector(a, scrambled));
    for (cvec v : {x, a, b, scrambled}) cvec_delete(v);
  }
}

TEST_P(FftExact, BlocksMatchThePlainButterflies) {
  fft_init();
  for (int m = 0; m <= 12; m++) {
    SCOPED_TRACE(m);
    cvec x = random_cvec(1 << m, unsigned(m) + 100);
    // Zeros of both signs and infinities go through every butterfly too.
    if (m >= 2) x[1] = C(-0.0, 0.0), x[2] = C(0.0, -0.0);
    if (m >= 3) x[3] = C(INFINITY, 1);
    cvec a = cvec_clone(x), b = cvec_clone(x);
    // The forward block with its results written in natural order.
    cvec natural = cvec_new(1 << m), scratch = cvec_clone(x);
    qel::fft::block_kernels_by_path().pick()->dif_natural(natural, scratch, m);
    __fft_dif(a, m);
    plain::fft_dif(b, m);
    EXPECT_TRUE(same_vector(a, b));
    cvec b_natural = cvec_clone(b);
    plain::bitrev_permute(b_natural, 1 << m);
    EXPECT_TRUE(same_vector(natural, b_natural));
    // The inverse block from natural order, scaled by its last pass.
    cvec back = cvec_new(1 << m), back_want = cvec_clone(b_natural);
    qel::fft::block_kernels_by_path().pick()->dit_natural(back, b_natural, m, 1.0 / 3);
    plain::bitrev_permute(back_want, 1 << m);
    plain::ifft_dit(back_want, m);
    for (int k = 0; k < (1 << m); k++) back_want[k] = cscale(back_want[k], 1.0 / 3);
    EXPECT_TRUE(same_vector(back, back_want));
    for (cvec v : {natural, scratch, b_natural, back, back_want}) cvec_delete(v);
    __ifft_dit(a, m);
    plain::ifft_dit(b, m);
    EXPECT_TRUE(same_vector(a, b));
    for (cvec v : {x, a, b}) cvec_delete(v);
  }
}

// The row tiles of the spectral products: the forward passes of each block,
// the combination (made as the last forward passes leave each group of four
// values) and the inverse passes give the bits of the three steps one after
// the other, for every count of fused passes and every combination, over
// several blocks.
TEST_P(FftExact, RoundTripBlocksMatchThePlainSteps) {
  fft_init();
  const qel::fft::BlockKernels& k = *qel::fft::block_kernels_by_path().pick();
  using qel::fft::Combine;
  for (int m = 0; m <= 12; m++)
    for (Combine combine : {Combine::mul, Combine::conj_mul, Combine::abssqr}) {
      SCOPED_TRACE(::testing::Message() << "m = " << m << ", combine " << int(combine));
      int M = 1 << m, n = 3 * M;
      cvec u = random_cvec(n, unsigned(m) + 200), v = random_cvec(n, unsigned(m) + 300);
      if (n >= 4) u[1] = C(-0.0, 0.0), u[2] = C(0.0, -0.0), v[3] = C(-0.0, INFINITY);
      cvec want = cvec_clone(u);
      k.round_trip(u, v, m, n, combine);
      for (int b = 0; b < n; b += M) plain::fft_dif(want + b, m);
      for (int i = 0; i < n; i++) {
        cplx a = want[i];
        want[i] = combine == Combine::mul        ? cmul(a, v[i])
                  : combine == Combine::conj_mul ? cmul(a, cconj(v[i]))
                                                 : C(a.r * a.r + a.i * a.i, 0.0);
      }
      for (int b = 0; b < n; b += M) plain::ifft_dit(want + b, m);
      EXPECT_TRUE(same_vector(u, want));
      for (cvec x : {u, v, want}) cvec_delete(x);
    }
}

// The column step of the decomposition on batches of C interleaved columns
// of 2^m values: every column gets the butterflies of the plain block, the
// bit reversal and the products by its twiddles, for every count of fused
// passes (m = 0 .. 12: leaves of one to three passes, blocks split for the
// cache from 2^7 values on), every batch width and a stride beyond it.  The
// ways in and out: the forward step with and without a cut after which the
// input reads as zeros, with and without input factors (from index 0, 1 or
// a later row on); the inverse step in place, or into another vector cut
// short, scaled, or with output factors (scaled or not) and the scale before
// their first index.
TEST_P(FftExact, ColumnBatchesMatchThePlainButterflies) {
  fft_init();
  const qel::fft::ColumnKernels& k = *qel::fft::column_kernels_by_path().pick();
  struct Way {
    bool in_factors;
    int in_first;  // in rows of `stride` plus one value
    bool separate, scaled, out_factors;
    int out_first;
  };
  const Way ways[] = {{false, 0, false, false, false, 0},
                      {true, 2, true, true, false, 0},
                      {true, 1, true, true, true, 1},
                      {true, -1, true, false, true, 2}};
  for (int m = 0; m <= 12; m++)
    for (int C : {1, 2, 4, 8})
      for (const Way& way : ways) {
        SCOPED_TRACE(::testing::Message() << "m = " << m << ", C = " << C << ", way " << (&way - ways));
        int rows = 1 << m, stride = C + 3, shift = qel::fft::fft_log2size - m, n = rows * stride;
        unsigned seed = unsigned(m * 16 + C);
        cvec x = random_cvec(n, seed), f = random_cvec(rows * C, seed + 7);
        cvec g = random_cvec(n, seed + 8), h = random_cvec(n, seed + 9);
        cvec got = cvec_new_zeros(n), want = cvec_new_zeros(n), t = cvec_new(rows * C);
        cvec back = cvec_clone(x), out = cvec_new_set(qel_cplx_make(7, 7), n), out_want = cvec_new_set(qel_cplx_make(7, 7), n);
        ptrdiff_t avail = m % 2 ? n : n * 2 / 3 + 1;
        qel::fft::ColumnInput in{x, avail, way.in_factors ? g : nullptr, way.in_first < 0 ? -3 : way.in_first == 0 ? 0 : (way.in_first - 1) * stride + 1};
        qel::fft::ColumnOutput to{way.separate ? out : back, way.separate ? n - n / 5 : n, way.out_factors ? h : nullptr,
                                  (way.out_first - 1) * stride + 1, 1.0 / 3, way.scaled};
        if (!way.separate) to.avail = n;
        k.forward(got, in, stride, t, m, C, f + C, C);
        k.inverse(back, stride, t, m, C, f + C, C, to);
        auto input = [&](ptrdiff_t i) {
          if (i >= avail) return cplx_0;
          return in.factors && i >= in.first ? cmul(x[i], g[i]) : x[i];
        };
        std::vector<cplx> column(static_cast<size_t>(rows));
        cvec result = way.separate ? out_want : cvec_clone(x);
        for (int c = 0; c < C; c++) {
          for (int j = 0; j < rows; j++) column[j] = input(j * stride + c);
          plain::fft_dif(column.data(), m);
          for (int j = 0; j < rows; j++) {
            cplx v = column[qel::fft::fft_perm[j] >> shift];
            want[j * stride + c] = j ? cmul(v, f[j * C + c]) : v;
          }
          for (int j = 0; j < rows; j++) {
            cplx v = x[j * stride + c];
            column[qel::fft::fft_perm[j] >> shift] = j ? cmul(v, f[j * C + c]) : v;
          }
          plain::ifft_dit(column.data(), m);
          for (int j = 0; j < rows; j++) {
            ptrdiff_t i = j * stride + c;
            if (i >= to.avail) continue;
            cplx v = column[j];
            if (to.factors && i >= to.first) result[i] = cmul(v, to.scaled ? cscale(h[i], to.scale) : h[i]);
            else result[i] = to.scaled ? cscale(v, to.scale) : v;
          }
        }
        EXPECT_TRUE(same_vector(got, want));
        EXPECT_TRUE(same_vector(way.separate ? out : back, result));
        if (!way.separate) cvec_delete(result);
        for (cvec v : {x, f, g, h, got, want, t, back, out, out_want}) cvec_delete(v);
      }
}

TEST(FftKernels, EveryPathTheMachineRunsHasItsOwnKernels) {
  // Otherwise a wider path's tests would silently rerun a narrower kernel.
  if (!QEL_SIMD_WIDE) GTEST_SKIP() << "this build has the portable kernels only";
  for (int l = QEL_SIMD_AVX2; l <= qel::simd::supported(); l++) {
    qel_simd_t level = qel_simd_t(l), below = qel_simd_t(l - 1);
    const qel::fft::BlockKernels* mine = qel::fft::block_kernels_by_path().pick(level);
    const qel::fft::BlockKernels* narrower = qel::fft::block_kernels_by_path().pick(below);
    EXPECT_NE(mine->dif, narrower->dif) << qel_simd_name(level);
    EXPECT_NE(mine->dit, narrower->dit) << qel_simd_name(level);
    EXPECT_NE(mine->multiply_rows, narrower->multiply_rows) << qel_simd_name(level);
    EXPECT_NE(mine->round_trip, narrower->round_trip) << qel_simd_name(level);
    EXPECT_NE(mine->multiply_scaled, narrower->multiply_scaled) << qel_simd_name(level);
    EXPECT_NE(mine->dif_natural, narrower->dif_natural) << qel_simd_name(level);
    EXPECT_NE(mine->dit_natural, narrower->dit_natural) << qel_simd_name(level);
    const qel::fft::ColumnKernels* columns = qel::fft::column_kernels_by_path().pick(level);
    const qel::fft::ColumnKernels* narrower_columns = qel::fft::column_kernels_by_path().pick(below);
    EXPECT_NE(columns->forward, narrower_columns->forward) << qel_simd_name(level);
    EXPECT_NE(columns->inverse, narrower_columns->inverse) << qel_simd_name(level);
    EXPECT_NE(qel::filter::fir_row_kernels().pick(level), qel::filter::fir_row_kernels().pick(below))
        << qel_simd_name(level);
  }
}

TEST_P(FftExact, ChirpZMatchesThePlainProcedure) {
  fft_init();
  for (int N : {1, 2, 9, 40, 300}) {
    SCOPED_TRACE(N);
    cvec x = random_cvec(N, 5);
    for (cplx z : {C(0.8, 0.6), C(1.001, -0.01), C(-1, 0)}) {
      cvec got = qel_fzt(x, z), want = plain::fzt(x, z);
      EXPECT_TRUE(same_vector(got, want));
      cvec_delete(got);
      cvec_delete(want);
    }
    cvec_delete(x);
  }
}

// Bins k of the defining sum in long double, relative to sqrt(sum |x|^2), the
// typical magnitude of a bin.
double sampled_bin_error(const cplx* x, const cplx* X, std::initializer_list<int> bins) {
  int N = cvec_length(x);
  const long double pi = 3.141592653589793238462643383279502884L;
  // e^(-2 pi i m / N) as the product of two tables indexed by m / 4096 and
  // m mod 4096.
  const int low = 4096, high = (N + low - 1) / low;
  std::vector<std::complex<long double>> lo(low), hi(high);
  for (int i = 0; i < low; i++) lo[i] = std::polar(1.0L, -2 * pi * i / N);
  for (int i = 0; i < high; i++) hi[i] = std::polar(1.0L, -2 * pi * ((long double)i * low) / N);
  long double energy = 0;
  for (int i = 0; i < N; i++) energy += (long double)x[i].r * x[i].r + (long double)x[i].i * x[i].i;
  double worst = 0;
  for (int k : bins) {
    std::complex<long double> acc = 0;
    for (int i = 0; i < N; i++) {
      unsigned m = unsigned((unsigned long long)i * unsigned(k) % unsigned(N));
      acc += std::complex<long double>(x[i].r, x[i].i) * hi[m / low] * lo[m % low];
    }
    worst = std::max(worst, double(std::abs(std::complex<long double>(X[k].r, X[k].i) - acc) / std::sqrt(energy)));
  }
  return worst;
}

// The chirp angles pi a^2 / N are taken from a^2 mod 2N: otherwise their
// rounding grows with a^2 / N, to about 1e-11 of the result here.  The bound
// is not tight by design: it has to catch that 1e-11.  Natively the error is
// about 4e-15; under valgrind, which computes long double with a double's
// 53-bit mantissa, the reference sums of 100003 terms carry their own
// rounding and the measure reaches about 2e-14.  1e-13 leaves room for both
// and stays a hundred times below the fault.
TEST(Fft, ChirpStaysAccurateForLongLengths) {
  const int N = 100003;
  cvec x = random_cvec(N, 11);
  cvec X = qel_dft(x);
  EXPECT_LT(sampled_bin_error(x, X, {0, 1, 777, 50001, N - 1}), 1e-13);
  cvec back = qel_idft(X);
  EXPECT_LT(max_abs_difference(back, x), 5e-14);
  for (cvec v : {x, X, back}) cvec_delete(v);
}

// ---- Long transforms (several seconds; 1.5 GB of vectors) ----

TEST(FftSlow, Length2To25AgreesWithTheDefiningSum) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "minutes without optimisation; SmallBlock covers the recursion in this build";
#endif
  const int n = 25, N = 1 << n;
  cvec x = random_cvec(N, 25);
  cvec X = qel_dft(x);
  EXPECT_LT(sampled_bin_error(x, X, {0, 1, 4097, 1 << 20, N / 2 + 12345, N - 1}), 1e-14);
  cvec back = qel_idft(X);
  EXPECT_LT(max_abs_difference(back, x), 1e-14);
  for (cvec v : {x, X, back}) cvec_delete(v);
}

QEL_INSTANTIATE_SIMD_PATHS(FftExact);

}  // namespace
