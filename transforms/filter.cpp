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
// then V at a time, then one at a time, from the same body.
template <int W, int V, class Body>
inline void for_columns(int first, int last, Body&& body) {
  int i = first;
  for (; i + W <= last; i += W) body.template operator()<W>(i);
  if constexpr (V > 1 && V < W)
    for (; i + V <= last; i += V) body.template operator()<V>(i);
  for (; i < last; i++) body.template operator()<1>(i);
}

// R output rows (one or two).  Columns whose neighbours all lie inside the
// row read them at i + k directly, NV vectors of VN columns at a time (NV
// independent chains of additions per output row), one accumulator lane per
// column; the border columns look each neighbour up.  Two output rows share
// every load: for each filter column, image row r feeds the first output row
// with tap r and the second with tap r - 1, so each accumulator still adds
// its filter rows in order.  Every output element is the same sum, in the
// same order, on every path and for either R.
template <int VN, int NV, int R>
inline void fir_rows(double* const* out, const FirRow& f) {
  // i + k stays in 0 .. W - 1 for every offset k = -cx .. fw - cx - 1.
  int inner_first = int(std::clamp<int64_t>(f.cx, 0, f.W));
  int inner_last = int(std::clamp<int64_t>(int64_t(f.W) - f.fw + f.cx + 1, inner_first, f.W));
  // The border columns, left then right, counted b = 0 .. borders - 1, C at
  // a time: C independent chains of additions (one chain alone would wait on
  // each addition).
  const int left = inner_first, borders = inner_first + (f.W - inner_last);
  for (int q = 0; q < R; q++) {
    const double* const* rows = f.rows + q;
    for_columns<4, 4>(0, borders, [&]<int C>(int b) {
      int col[C], x[C];
#pragma GCC unroll 4
      for (int c = 0; c < C; c++) col[c] = b + c < left ? b + c : inner_last + (b + c - left);
      double acc[C] = {};
      for (int kk = 0; kk < f.fw; kk++) {
#pragma GCC unroll 4
        for (int c = 0; c < C; c++) x[c] = neighbour(col[c], int64_t(kk) - f.cx, f.W);
        const double* t = f.taps + size_t(kk) * size_t(f.fh);
        for (int l = 0; l < f.fh; l++)
#pragma GCC unroll 4
          for (int c = 0; c < C; c++) acc[c] = acc[c] + t[l] * rows[l][x[c]];
      }
#pragma GCC unroll 4
      for (int c = 0; c < C; c++) out[q][col[c]] = acc[c];
    });
  }
  for_columns<VN * NV, VN>(inner_first, inner_last, [&]<int L>(int i) {
    constexpr int vn = L == 1 ? 1 : VN, nv = L / vn;
    // One column is a plain double: a product must sit in a register to be
    // kept rounded, which a one-lane vector type cannot.
    typedef std::conditional_t<vn == 1, double, typename doubles<vn>::v> V;
    V acc[R][nv];
#pragma GCC unroll 8
    for (int q = 0; q < R; q++)
#pragma GCC unroll 8
      for (int v = 0; v < nv; v++) acc[q][v] = V{};
    for (int kk = 0; kk < f.fw; kk++) {
      const int x = i + kk - f.cx;
      const double* t = f.taps + size_t(kk) * size_t(f.fh);
      V e[nv];
      auto load = [&](int r) {
        const double* m = f.rows[r] + x;
#pragma GCC unroll 8
        for (int v = 0; v < nv; v++) std::memcpy(&e[v], m + v * vn, sizeof(V));
      };
      auto add = [&](int q, double tap) {
#pragma GCC unroll 8
        for (int v = 0; v < nv; v++) {
          V p = tap * e[v];
          qel::simd::keep_rounded(p);  // never fused with the sum (AVX-512 has FMA)
          acc[q][v] = acc[q][v] + p;
        }
      };
      load(0);
      add(0, t[0]);
      for (int r = 1; r < f.fh; r++) {
        load(r);
        add(0, t[r]);
        if constexpr (R == 2) add(1, t[r - 1]);
      }
      if constexpr (R == 2) {
        load(f.fh);
        add(1, t[f.fh - 1]);
      }
    }
#pragma GCC unroll 8
    for (int q = 0; q < R; q++)
#pragma GCC unroll 8
      for (int v = 0; v < nv; v++) std::memcpy(out[q] + i + v * vn, &acc[q][v], sizeof(V));
  });
}

template <int VN, int NV>
inline void fir_row(double* out, double* next, const FirRow& f) {
  double* rows[2] = {out, next};
  if (next)
    fir_rows<VN, NV, 2>(rows, f);
  else
    fir_rows<VN, NV, 1>(rows, f);
}

void fir_row_base(double* out, double* next, const FirRow& f) { fir_row<2, 4>(out, next, f); }

#if QEL_SIMD_WIDE
// Sixteen columns in four 256-bit accumulators per output row: four
// independent chains of additions.  Compiled for AVX2 without FMA.
QEL_TARGET_AVX2 __attribute__((flatten)) void fir_row_avx2(double* out, double* next, const FirRow& f) {
  fir_row<4, 4>(out, next, f);
}
// Thirty-two columns in four 512-bit accumulators per output row.
QEL_TARGET_AVX512 __attribute__((flatten)) void fir_row_avx512(double* out, double* next, const FirRow& f) {
  fir_row<8, 4>(out, next, f);
}
#endif

}  // namespace

const qel::simd::by_level<qel::filter::fir_row_fn>& qel::filter::fir_row_kernels() {
  static const simd::by_level<fir_row_fn> kernels = {fir_row_base, QEL_SIMD_IF_WIDE(fir_row_avx2),
                                                     QEL_SIMD_IF_WIDE(fir_row_avx512)};
  return kernels;
}

// Filters of fewer multiply-adds in all stay on the caller's thread: below
// this a team costs more than it saves.  Measured with bench/threads_bench.cpp
// (mat_filter_fir_threshold, 7 x 7 filter, this limit set to 0) on an AMD
// EPYC, 8 cores, AVX-512, shared with other builds (load 7-13): two threads
// against one took 53 / 55 us at 128 x 128 (0.8M multiply-adds), 63 / 64 us
// at 144 x 144 (1.0M), 70 / 79 us at 160 x 160 and 82 / 106 us at 181 x 181.
// Eight threads could not be timed fairly there: a member waiting for a busy
// core costs the team a scheduler slice (the README's note on busy machines).
constexpr long long kParallelFir = 1LL << 20;
// A team's member takes about this many blocks of output rows: fewer, longer
// blocks read fewer image rows twice; more balance the members better.
constexpr int kFirBlocksPerMember = 8;

extern "C" mat mat_filter_fir(const mat M, const mat F, int cx, int cy) {
  int H = mat_height(M), W = mat_width(M), fh = mat_height(F), fw = mat_width(F);
  if (H == 0 || W == 0 || fh == 0 || fw == 0) return mat_new_zeros(H, W);
  // Every element is written, each sum starting from 0.
  qel::owner<mat> R(mat_new(H, W));
  qel::filter::fir_row_fn kernel = qel::filter::fir_row_kernels().pick();
  qel::vector<double> taps(size_t(fh) * size_t(fw));
  for (int k = 0; k < fw; k++)
    for (int l = 0; l < fh; l++) taps[size_t(k) * size_t(fh) + size_t(l)] = F[l][k];
  // Output rows are independent: a team shares them in blocks of
  // consecutive rows, so that a member finds most image rows of its next
  // output rows in its own cache; each member has its own tables of mirrored
  // image rows.
  const int threads = qel::threads::team_for((long long)H * W * fh * fw, kParallelFir, (H + 1) / 2);
  const int block = threads == 1 ? H : std::max(2, (H / (threads * kFirBlocksPerMember) + 1) & ~1);
  const int blocks = (H - 1) / block + 1;
  // Each member's tables start a cache line of their own: the kernel reads
  // them all the time, and a line shared with a member that rewrites its
  // tables would move between their caches.
  constexpr size_t kLine = 64 / sizeof(const double*);
  const size_t table = (2 * size_t(fh) + 1 + kLine - 1) / kLine * kLine;
  qel::vector<const double*> rows(table * size_t(threads) + kLine);
  const double** tables = rows.data() + (kLine - reinterpret_cast<uintptr_t>(rows.data()) / sizeof(const double*) % kLine);
  mat out = R.get();
  const double* filter = taps.data();
  qel::threads::run(threads, [&](qel::threads::Team& team) {
    // Two tables: the rows under output row j, then those under row j + 1.
    const double** here = tables + table * size_t(team.index());
    const double** below = here + fh + 1;
    team.for_each(blocks, [&](int b) {
      const int last = int(std::min<long long>(H, (long long)(b + 1) * block));
      for (int j = b * block; j < last; j += 2) {
        for (int l = 0; l < fh; l++) here[l] = M[neighbour(j, int64_t(l) - cy, H)];
        if (j + 1 == last) {
          kernel(out[j], nullptr, {here, filter, fh, fw, cx, W});
          break;
        }
        // Away from the top and bottom, row j + 1 reads the rows of row j
        // moved down by one, and one kernel call computes both.
        bool moved = true;
        for (int l = 0; l < fh; l++) {
          below[l] = M[neighbour(j + 1, int64_t(l) - cy, H)];
          if (l + 1 < fh) moved = moved && below[l] == here[l + 1];
        }
        if (moved) {
          here[fh] = below[fh - 1];
          kernel(out[j], out[j + 1], {here, filter, fh, fw, cx, W});
        } else {
          kernel(out[j], nullptr, {here, filter, fh, fw, cx, W});
          kernel(out[j + 1], nullptr, {below, filter, fh, fw, cx, W});
        }
      }
    });
  });
  return R.release();
}
