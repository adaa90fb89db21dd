/* A separable 2D transform built on any 1D transform.
 *
 * qel_separable2D_t is a qel_transform2D_t (transforms/object.h) that applies
 * a qel_transform_t to every row of a matrix and then to every column of the
 * result.  With a one-level wavelet inside it gives the one-level 2D wavelet
 * decomposition; with more levels, the full 1D decomposition of each row and
 * then of each column (not the pyramid of transforms/wavelet2D.h).
 *
 * The object does not own the 1D transform: deleting it releases its own
 * block only, and the 1D transform is deleted by its owner once the separable
 * object is no longer used.  Every call fixes the working length of the inner
 * transform (the width for the rows, then the height for the columns), so
 * its work storage is reused across rows and columns; the inner transform
 * keeps the height as its working length after the call.  The inner transform
 * is used by the separable object during each call and must not be used
 * elsewhere meanwhile.
 *
 * REQUIRES: the matrices hold doubles; the inner transform returns vectors as
 * long as its input.
 */
#ifndef QEL_TRANSFORMS_SEPARABLE2D_H
#define QEL_TRANSFORMS_SEPARABLE2D_H

#include "../transforms/object.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_separable2D_t {
  qel_transform2D_t base;
  uint32_t magic;               /* qel_separable2D_t_tag */
  qel_transform_t* transform1D; /* not owned */
} qel_separable2D_t;

/* Constructs a separable transform in a caller's block of
 * sizeof(qel_separable2D_t) bytes and returns it.  Variadic: (block, 0,
 * qel_transform_t* transform1D); the second argument is not read.  There is
 * no _new function: allocate the block with malloc; the destructor slot frees
 * it. */
qel_separable2D_t* qel_separable2D_t_instanciate(void* block, int ignored, ...);

#ifdef __cplusplus
}
#endif

#endif /* QEL_TRANSFORMS_SEPARABLE2D_H */
