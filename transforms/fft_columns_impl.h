// The column step of the decomposition of long transforms, several columns
// at a time (C++ only, not installed).
//
// A transform of N = A S values (S = 2^b, A = 2^(n - b)) starts (forward) or
// ends (inverse) with transforms of S values on its A columns of stride A.
// Here C adjacent columns are handled together in a batch: row j of the batch
// (element j of each of the C columns) is C consecutive values, the rows one
// after the other, so that the values of a row move as one vector and each
// butterfly of a column runs beside the same butterfly, with the same twiddle,
// of the others.  Every column goes through exactly the butterflies of
// __fft_dif and __ifft_dit; only the order of independent butterflies
// changes.  The passes go depth first: the first (or last) three spans over
// the batch, then everything below them on each eighth while it sits in the
// level-1 cache.
//
// The batches of a transform are independent of one another: a caller may
// hand them to different threads (each with its own batch area).
#ifndef QEL_TRANSFORMS_FFT_COLUMNS_IMPL_H
#define QEL_TRANSFORMS_FFT_COLUMNS_IMPL_H

#include <cstddef>

#include "containers/simd_impl.h"
#include "transforms/fft_impl.h"

namespace qel::fft {

// Columns in a batch (at most; fewer when A is smaller).
constexpr int kBatchColumns = 8;

// Columns of 2^m values (m <= b), C of them in a batch area t of C 2^m
// values, perm(j) = fft_perm[j] >> (b - m): the bit reversal over m bits.
struct ColumnKernels {
  // Forward: t[j C + c] = src[j stride + c] for j < 2^m, c < C (0 from
  // index `avail` of src on: the zeros of a padded operand, never stored);
  // the passes of __fft_dif on each column; then dst[j stride + c] =
  // t[perm(j) C + c], multiplied for j >= 1 by f[(j - 1) fs + c] (the
  // product of cmul).
  void (*forward)(cplx* dst, const cplx* src, ptrdiff_t avail, ptrdiff_t stride, cplx* t, int m, int C,
                  const cplx* f, ptrdiff_t fs);
  // Inverse: t[perm(j) C + c] = p[j stride + c], times f[(j - 1) fs + c] for
  // j >= 1; the passes of __ifft_dit on each column; p[j stride + c] =
  // t[j C + c].
  void (*inverse)(cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs);
};
const simd::by_level<const ColumnKernels*>& column_kernels_by_path();

}  // namespace qel::fft

#endif  // QEL_TRANSFORMS_FFT_COLUMNS_IMPL_H
