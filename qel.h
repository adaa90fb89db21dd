/* libqel: numeric, signal-processing and information-theory library.
 *
 * The umbrella header: includes every public header of the library.  It
 * compiles as C11 and as C++20.
 */
#ifndef QEL_H
#define QEL_H

#include "qel_version.h"
#include "containers/cplx.h"
#include "containers/vec.h"
#include "containers/mat.h"
#include "containers/vec_search.h"
#include "containers/vec_arith.h"
#include "containers/mat_ops.h"
#include "io/diagnostics.h"
#include "containers/simd.h"
#include "containers/threads.h"
#include "io/io.h"
#include "random/mt19937.h"
#include "math/special.h"
#include "math/functions.h"
#include "random/random_containers.h"
#include "io/pnm.h"
#include "io/wav.h"
#include "io/parse.h"
#include "io/binfile.h"
#include "transforms/object.h"
#include "transforms/wavelet.h"
#include "transforms/wavelet2D.h"
#include "transforms/separable2D.h"
#include "source/source_stats.h"
#include "source/gengauss.h"
#include "coding/trellis.h"
#include "coding/convcode.h"
#include "transforms/fft.h"
#include "transforms/filter.h"

#endif /* QEL_H */
