/* Two-dimensional discrete wavelet transform by lifting.
 *
 * qel_wavelet2D_t is a qel_transform2D_t (transforms/object.h).  Each level
 * lifts every row of the current approximation with the one-dimensional rule
 * of transforms/wavelet.h, then every column, and recurses on the block that
 * is low-pass both ways.  With W_s = ceil(W / 2^s) and H_s = ceil(H / 2^s),
 * level s divides the H_s x W_s approximation at row H_{s+1} and column
 * W_{s+1}; the coefficient matrix keeps the input's size and holds, inside
 * the top-left H_s x W_s block of each level:
 *
 *   rows 0 .. H_{s+1}-1,     columns W_{s+1} .. W_s-1   high along rows, low along columns
 *   rows H_{s+1} .. H_s-1,   columns 0 .. W_{s+1}-1     low along rows, high along columns
 *   rows H_{s+1} .. H_s-1,   columns W_{s+1} .. W_s-1   high both ways
 *
 * and the final H_L x W_L approximation in the top-left corner.
 *
 * All levels work in one buffer of 2 * PW * PH doubles, where PW and PH are W
 * and H rounded up to multiples of 2^L, allocated once per working size;
 * nothing is allocated per level.  With B_s = PW * PH / 2^s, the
 * approximation entering level s > 0 lies at offset B_s (the first level
 * reads the input matrix itself).  A level lifts each row of its input as the
 * column pass needs it, straight into the place where the column pass lifts
 * it further (whole rows at a time): the detail rows are the rows of the
 * coefficient matrix, the approximation rows those at B_{s+1}.  The inverse
 * reads the detail blocks from the coefficient matrix, rebuilds a few rows at
 * a time in the upper half of the buffer and writes the level's output at
 * B_s, or into the result for the first level.  Fixing the working size with
 * set_size keeps the buffer between calls.  A matrix of any other size (the
 * one-call transforms among them) is transformed in rows of its own, no
 * larger than its own rows, and the working size is left as it was.
 *
 * Every size is computed: a line of one sample is only normalised.  The
 * inverse rebuilds the input to rounding.  A level count whose buffer would
 * exceed the largest vector is refused with a warning, and the transforms
 * then return a copy of their input.  One thread at a time per object.
 *
 * With more than one thread (qel_set_threads), a transform of 3 * 2^17
 * pixels or more shares each level of 2^16 pixels or more among them by
 * bands of output rows, each thread lifting the columns of its bands in a
 * few rows of its own (in the upper half of the buffer when they fit
 * there); the results are the bits of one thread.
 */
#ifndef QEL_TRANSFORMS_WAVELET2D_H
#define QEL_TRANSFORMS_WAVELET2D_H

#include "../containers/mat.h"
#include "../transforms/object.h"
#include "../transforms/wavelet.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_wavelet2D_t {
  qel_transform2D_t base;
  uint32_t magic;                       /* qel_wavelet2D_t_tag */
  const qel_wavelet_lifting_t* lifting; /* not owned */
  int level;                            /* levels currently applied in the buffer */
  int levels;                           /* L */
  int width;                            /* working width W; 0: none */
  int height;                           /* working height H; 0: none */
  vec buffer;                           /* exists when width and height are both non-zero */
  void (*parent_destructor)(void* self);
  /* Takes the working size and buffer contents of another qel_wavelet2D_t
   * with the same levels (not its level).  Returns 0; -1, copying nothing,
   * when the levels differ. */
  int (*copy)(void* self, void* source);
} qel_wavelet2D_t;

/* Constructs a 2D wavelet in a caller's block of sizeof(qel_wavelet2D_t)
 * bytes and returns it.  Variadic: (block, 0, const qel_wavelet_lifting_t*
 * lifting, int levels); the second argument is not read. */
qel_wavelet2D_t* qel_wavelet2D_t_instanciate(void* block, int ignored, ...);

/* A new 2D wavelet in its own heap block; delete it through its destructor
 * slot. */
qel_wavelet2D_t* qel_wavelet2D_new(const qel_wavelet_lifting_t* lifting, int levels);

/* ---- One-call transforms ---- */

/* The coefficient matrix of m (a new matrix of m's size). */
mat qel_dwt2D(mat m, const qel_wavelet_lifting_t* lifting, int levels);
/* The matrix rebuilt from its coefficients (a new matrix). */
mat qel_idwt2D(mat coefficients, const qel_wavelet_lifting_t* lifting, int levels);

/* ---- Subbands ---- */

/* A new array (from malloc) of 3 * levels + 1 new matrices: element 0 is the
 * final approximation; for k = 1 .. levels, elements 3k-2, 3k-1 and 3k are
 * the top-right, bottom-left and bottom-right blocks of level levels - k, so
 * the last three are the finest.  The caller deletes each matrix and frees
 * the array. */
mat* qel_wavelet2D_split(mat coefficients, int levels);
/* A new coefficient matrix joining 3 * levels + 1 blocks as split returns
 * them; the inputs are not freed.  Blocks that do not fit the layout are cut
 * to it with a warning. */
mat qel_wavelet2D_merge(mat* subbands, int levels);

#ifdef __cplusplus
}
#endif

#endif /* QEL_TRANSFORMS_WAVELET2D_H */
