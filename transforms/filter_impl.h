// Internals of the filtering unit shared with its tests (C++ only, not
// installed).
//
// The 2D FIR filter computes its output rows with one kernel, which exists
// for each instruction-set path of the run-time choice (containers/simd.h):
// the portable one, and AVX2 and AVX-512 ones where QEL_SIMD_WIDE is set.
// Every path adds the same products in the same order, so all give the same
// bits.
#ifndef QEL_TRANSFORMS_FILTER_IMPL_H
#define QEL_TRANSFORMS_FILTER_IMPL_H

#include "containers/simd_impl.h"

namespace qel::filter {

// One output row of mat_filter_fir, or two consecutive ones: their W values
// from the image rows around them (already mirrored at the image's top and
// bottom) and the taps.
struct FirRow {
  // The first output row reads rows[0 .. fh - 1]; the second, when there is
  // one, rows[1 .. fh] (away from the top and bottom the rows under the next
  // output row are those of this one moved down by one).
  const double* const* rows;
  const double* taps;  // the filter by columns: taps[k * fh + l] = F[l][k]
  int fh, fw, cx, W;
};

// Writes the output row `out` and, when `next` is not null, the one below it.
// Both rows together read each image row once per filter column.
using fir_row_fn = void (*)(double* out, double* next, const FirRow& f);
const simd::by_level<fir_row_fn>& fir_row_kernels();

}  // namespace qel::filter

#endif  // QEL_TRANSFORMS_FILTER_IMPL_H
