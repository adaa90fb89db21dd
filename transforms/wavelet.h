/* One-dimensional discrete wavelet transform by lifting.
 *
 * qel_wavelet_t is a qel_transform_t (transforms/object.h) computing an
 * L-level biorthogonal wavelet decomposition of a double vector.  Each level
 * splits the current approximation of e samples into ceil(e/2) low-pass and
 * floor(e/2) high-pass values by the predict/update pairs of a lifting record,
 * with symmetric extension at both ends, then multiplies the low-pass values
 * by the record's scale K and divides the high-pass values by K.  Any length
 * works, not only powers of two.
 *
 * Coefficient layout of a length-N vector after L levels, with
 * c(s) = ceil(N / 2^s):
 *   positions 0 .. c(L) - 1            the approximation
 *   positions c(s+1) .. c(s) - 1       the detail of level s (s = 0 is the
 *                                      first split, the finest detail, at the end)
 * so the coarsest detail follows the approximation.
 *
 * The inverse rebuilds the input to rounding for 0 <= L <= ceil(log2 N) + 1.
 * When a level receives a single sample that follows a two-sample level, its
 * update steps read the detail value that level left next to it, which keeps
 * the pair invertible.  Any other single sample (a one-sample signal, or more
 * levels than that) is only normalised.
 *
 * An object keeps two work vectors of its working length.  Fixing the length
 * with set_size keeps them between calls; otherwise each call allocates and
 * releases them.  One thread at a time per object.
 */
#ifndef QEL_TRANSFORMS_WAVELET_H
#define QEL_TRANSFORMS_WAVELET_H

#include "../containers/vec.h"
#include "../transforms/object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lifting records ---- */

/* num_steps / 2 (predict, update) pairs; steps holds predict 0, update 0,
 * predict 1, update 1, ...; scale is K. */
typedef struct qel_wavelet_lifting_t {
  int num_steps;
  double scale;
  const double* steps;
} qel_wavelet_lifting_t;

/* The biorthogonal 9/7 wavelet (two pairs, K = 1.149604398) and the 5/3
 * wavelet (one pair, K = the decimal 1.41421).  Constants of the library,
 * shared freely. */
extern const double __qel_wavelet_lifting_97_steps[4];
extern const double __qel_wavelet_lifting_53_steps[2];
extern const qel_wavelet_lifting_t __qel_wavelet_lifting_97;
extern const qel_wavelet_lifting_t __qel_wavelet_lifting_53;
extern const qel_wavelet_lifting_t* const qel_wavelet_lifting_97;
extern const qel_wavelet_lifting_t* const qel_wavelet_lifting_53;

/* ---- The class ---- */

typedef struct qel_wavelet_t {
  qel_transform_t base;
  uint32_t magic;                        /* qel_wavelet_t_tag */
  void (*parent_destructor)(void* self); /* the destructor inherited at construction */
  const qel_wavelet_lifting_t* lifting;  /* not owned */
  int size;                              /* working length N; 0: none, no work vectors */
  int level;                             /* levels currently applied in the work vectors */
  int levels;                            /* L */
  vec current;                           /* work vectors of length size */
  vec other;
} qel_wavelet_t;

/* Constructs a wavelet in a caller's block of sizeof(qel_wavelet_t) bytes
 * and returns it.  Variadic: (block, 0, const qel_wavelet_lifting_t* lifting,
 * int levels); the second argument is not read. */
qel_wavelet_t* qel_wavelet_t_instanciate(void* block, int ignored, ...);

/* A new wavelet in its own heap block; delete it through its destructor slot. */
qel_wavelet_t* qel_wavelet_new(const qel_wavelet_lifting_t* lifting, int levels);

/* ---- One-call transforms ---- */

/* The coefficient vector of v (a new vector, same length). */
vec qel_dwt(vec v, const qel_wavelet_lifting_t* lifting, int levels);
/* The vector rebuilt from its coefficients (a new vector, same length). */
vec qel_idwt(vec coefficients, const qel_wavelet_lifting_t* lifting, int levels);

/* ---- Subbands ---- */

/* A new array (from malloc) of levels + 1 new vectors: element 0 is the
 * approximation, element k (1 <= k <= levels) the detail of level levels - k,
 * so element levels is the finest.  The caller deletes each vector and frees
 * the array. */
vec* qel_wavelet_split(vec coefficients, int levels);
/* A new coefficient vector joining levels + 1 subbands as split returns
 * them; the inputs are not freed.  Subbands that do not fit the layout of the
 * total length are cut to it with a warning. */
vec qel_wavelet_merge(vec* subbands, int levels);

#ifdef __cplusplus
}
#endif

#endif /* QEL_TRANSFORMS_WAVELET_H */
