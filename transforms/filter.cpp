// Convolution and correlation through the FFT, direct convolution and 2D FIR
// filtering.
#include "transforms/filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "containers/mat.h"
#include "containers/memory_impl.h"
#include "containers/threads_impl.h"
#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "transforms/fft_impl.h"
#include "transforms/filter_impl.h"

namespace {

using qel::fft::WorkArea;

// The first n values of the result, scaled by 1/P (cvec_div_by_real: times
// the reciprocal) as the last passes of the inverse transform write them.
qel::fft::ColumnOutput scaled_result(cvec r, int n, int P) { return {r, n, nullptr, 0, 1.0 / double(P), true}; }

enum class Product { conv, corr };

// Both operands padded to P = 2^h >= 2 max(m, n), transformed to scrambled
// order, multiplied (times the conjugate of b for the correlation), brought
// back and scaled by 1/P; the first `keep` values.
cvec spectral_product(const cplx* a, const cplx* b, Product product, int keep, const char* who) {
  int L = std::max(qel::length(a), qel::length(b));
  if (L == 0) return cvec_new(0);
  int h = qel::fft::padded_log2(L, who), P = 1 << h;
  WorkArea<qel::fft::kWorkFirstOperand> first{P};
  WorkArea<qel::fft::kWorkSecondOperand> second{P};
  cvec u = first.data(), v = second.data();
  qel::owner<cvec> r(cvec_new(keep));
  fft_init();
  qel::fft::spectral_round_trip(u, {a, qel::length(a)}, v, b, qel::length(b), false, h,
                                product == Product::conv ? qel::fft::Combine::mul : qel::fft::Combine::conj_mul,
                                scaled_result(r.get(), keep, P));
  return r.release();
}

}  // namespace

extern "C" cvec cvec_fft_conv(const cplx* a, const cplx* b) {
  int keep = std::max(qel::length(a) + qel::length(b) - 1, 0);
  return spectral_product(a, b, Product::conv, keep, "cvec_fft_conv");
}

extern "C" cvec cvec_fft_corr(const cplx* a, const cplx* b) {
  int keep = std::max(qel::length(a), qel::length(b));
  return spectral_product(a, b, Product::corr, keep, "cvec_fft_corr");
}

extern "C" cvec cvec_fft_autocorr(const cplx* a) {
  int m = qel::length(a);
  if (m == 0) return cvec_new(0);
  int h = qel::fft::padded_log2(m, "cvec_fft_autocorr"), P = 1 << h;
  WorkArea<qel::fft::kWorkFirstOperand> first{P};
  cvec u = first.data();
  qel::owner<cvec> r(cvec_new(m));
  fft_init();
  qel::fft::spectral_round_trip(u, {a, m}, nullptr, nullptr, 0, false, h, qel::fft::Combine::abssqr,
                                scaled_result(r.get(), m, P));
  return r.release();
}

// ---- Direct convolution ----

namespace qel {

template <class T>
T* conv(const T* a, const T* b) {
  int m = length(a), n = length(b);
  T* r = vec_new_set(elem_traits<T>::zero(), std::max(m + n - 1, 0));
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) r[i + j] = elem_traits<T>::add(r[i + j], elem_traits<T>::mul(a[i], b[j]));
  return r;
}

}  // namespace qel

extern "C" vec vec_conv(const double* a, const double* b) { return qel::conv(a, b); }
extern "C" ivec ivec_conv(const int* a, const int* b) { return qel::conv(a, b); }

// ---- 2D FIR filtering ----

namespace {

// The index of the neighbour at offset k of i in 0 .. n - 1: i + k, else the
// mirror i - k, else the nearest end.  The offset is 64 bits wide: a centre
// near either end of int puts it beyond the range of int.
inline int neighbour(int i, int64_t k, int n) {
  int64_t x = int64_t(i) + k;
  if (x < 0 || x >= n) x = int64_t(i) - k;
  return int(std::clamp<int64_t>(x, 0, n - 1));
}

using qel::filter::FirRow;

// N doubles in one vector (GCC/Clang vector extension, lane-wise IEEE
// operations).
template <int N>
struct doubles {
  typedef double v __attribute__((vector_size(8 * N)));
};

// body.template operator()<L>(i) for columns i in [first, last): W at a time,
// then one at a time, from the same body.
template <int W, class Body>
inline void for_columns(int first, int last, Body&& body) {
  int i = first;
  for (; i + W <= last; i += W) body.template operator()<W>(i);
  for (; i < last; i++) body.template operator()<1>(i);
}

// One output row.  Columns whose neighbours all lie inside the row read them
// at i + k directly, NV vectors of VN columns at a time (NV independent
// chains of additions), one accumulator lane per column; the border columns
// look each neighbour up.  Every output element is the same sum, in the same
// order, on both paths.
template <int VN, int NV>
inline void fir_row(double* out, const FirRow& f) {
  // i + k stays in 0 .. W - 1 for every offset k = -cx .. fw - cx - 1.
  int inner_first = int(std::clamp<int64_t>(f.cx, 0, f.W));
  int inner_last = int(std::clamp<int64_t>(int64_t(f.W) - f.fw + f.cx + 1, inner_first, f.W));
  auto border = [&](int i) {
    double acc = 0;
    for (int kk = 0; kk < f.fw; kk++) {
      int x = neighbour(i, int64_t(kk) - f.cx, f.W);
      for (int l = 0; l < f.fh; l++) acc = acc + f.taps[l][kk] * f.rows[l][x];
    }
    out[i] = acc;
  };
  for (int i = 0; i < inner_first; i++) border(i);
  for_columns<VN * NV>(inner_first, inner_last, [&]<int L>(int i) {
    constexpr int vn = L == 1 ? 1 : VN, nv = L / vn;
    // One column is a plain double: a product must sit in a register to be
    // kept rounded, which a one-lane vector type cannot.
    typedef std::conditional_t<vn == 1, double, typename doubles<vn>::v> V;
    V acc[nv];
#pragma GCC unroll 8
    for (int v = 0; v < nv; v++) acc[v] = V{};
    for (int kk = 0; kk < f.fw; kk++) {
      int x = i + kk - f.cx;
      for (int l = 0; l < f.fh; l++) {
        double tap = f.taps[l][kk];
        const double* m = f.rows[l] + x;
#pragma GCC unroll 8
        for (int v = 0; v < nv; v++) {
          V e;
          std::memcpy(&e, m + v * vn, sizeof e);
          V p = tap * e;
          qel::simd::keep_rounded(p);  // never fused with the sum (AVX-512 has FMA)
          acc[v] = acc[v] + p;
        }
      }
    }
#pragma GCC unroll 8
    for (int v = 0; v < nv; v++) std::memcpy(out + i + v * vn, &acc[v], sizeof(V));
  });
  for (int i = inner_last; i < f.W; i++) border(i);
}

void fir_row_base(double* out, const FirRow& f) { fir_row<2, 4>(out, f); }

#if QEL_SIMD_WIDE
// Sixteen columns in four 256-bit accumulators: four independent chains of
// additions.  Compiled for AVX2 without FMA.
QEL_TARGET_AVX2 __attribute__((flatten)) void fir_row_avx2(double* out, const FirRow& f) { fir_row<4, 4>(out, f); }
// Thirty-two columns in four 512-bit accumulators.
QEL_TARGET_AVX512 __attribute__((flatten)) void fir_row_avx512(double* out, const FirRow& f) {
  fir_row<8, 4>(out, f);
}
#endif

}  // namespace

const qel::simd::by_level<qel::filter::fir_row_fn>& qel::filter::fir_row_kernels() {
  static const simd::by_level<fir_row_fn> kernels = {fir_row_base, QEL_SIMD_IF_WIDE(fir_row_avx2),
                                                     QEL_SIMD_IF_WIDE(fir_row_avx512)};
  return kernels;
}

// Filters of fewer multiply-adds in all stay on the caller's thread: below
// this a team costs more than it saves (measured on the filter benchmark).
constexpr long long kParallelFir = 1LL << 20;

extern "C" mat mat_filter_fir(const mat M, const mat F, int cx, int cy) {
  int H = mat_height(M), W = mat_width(M), fh = mat_height(F), fw = mat_width(F);
  if (H == 0 || W == 0 || fh == 0 || fw == 0) return mat_new_zeros(H, W);
  // Every element is written, each sum starting from 0.
  qel::owner<mat> R(mat_new(H, W));
  qel::filter::fir_row_fn kernel = qel::filter::fir_row_kernels().pick();
  // Output rows are independent: a team shares them, each member with its
  // own table of mirrored input rows.
  const int threads = qel::threads::team_for((long long)H * W * fh * fw, kParallelFir, H);
  qel::vector<const double*> rows(size_t(fh) * size_t(threads));
  mat out = R.get();
  qel::threads::run(threads, [&](qel::threads::Team& team) {
    const double** mine = rows.data() + size_t(fh) * size_t(team.index());
    FirRow f = {mine, F, fh, fw, cx, W};
    team.for_each(H, [&](int j) {
      for (int l = 0; l < fh; l++) mine[l] = M[neighbour(j, int64_t(l) - cy, H)];
      kernel(out[j], f);
    });
  });
  return R.release();
}
