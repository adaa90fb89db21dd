// Internals of the filtering unit shared with its tests (C++ only, not
// installed).
//
// The 2D FIR filter computes each output row with one kernel, which exists
// for each instruction-set path of the run-time choice (containers/simd.h):
// the portable one, and AVX2 and AVX-512 ones where QEL_SIMD_WIDE is set.
// Every path adds the same products in the same order, so all give the same
// bits.
#ifndef QEL_TRANSFORMS_FILTER_IMPL_H
#define QEL_TRANSFORMS_FILTER_IMPL_H

#include "containers/simd_impl.h"

namespace qel::filter {

// One output row of mat_filter_fir: its W values from the fh image rows
// around it (already mirrored at the image's top and bottom) and the taps.
struct FirRow {
  const double* const* rows;  // fh image rows, mirrored for this output row
  const double* const* taps;  // the filter's rows
  int fh, fw, cx, W;
};

using fir_row_fn = void (*)(double* out, const FirRow& f);
const simd::by_level<fir_row_fn>& fir_row_kernels();

}  // namespace qel::filter

#endif  // QEL_TRANSFORMS_FILTER_IMPL_H
