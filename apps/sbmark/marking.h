/* Subband marking: the numeric heart of the experiment.
 *
 * The luminance of an image is transformed with the 2D 9/7 wavelet, one
 * subband of the coefficient matrix is disturbed by a noise field (itself a
 * transformed field of standard normal samples) with a strength the observer
 * tunes through two coefficients a and b, and the image is rebuilt.
 *
 * Subband rectangles.  With nearest() rounding halves to even, a level L
 * (1 = finest) and an H x W matrix: r1 = nearest(H / 2^L),
 * r0 = nearest(H / 2^(L-1)), c1 = nearest(W / 2^L), c0 = nearest(W / 2^(L-1)).
 *
 *   type 1 upper right  rows [0, r1)   columns [c1, c0)
 *   type 2 lower right  rows [r1, r0)  columns [c1, c0)
 *   type 3 lower left   rows [r1, r0)  columns [0, c1)
 *   type 4 upper left   rows [0, r1)   columns [0, c1)
 *
 * Any other type selects nothing.  Bounds never reach beyond the matrix (a
 * level below 1 would put them there).
 *
 * Strength curves f(x): 1 abs(x), 2 x * x, 3 abs(x)^0.5; any other curve
 * leaves the coefficients unchanged.
 *
 * Nothing here allocates; the caller provides every matrix.
 */
#ifndef QEL_APPS_SBMARK_MARKING_H
#define QEL_APPS_SBMARK_MARKING_H

#include "containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* m(i, j) = qel_randn() for rows i < h and columns j < w, row by row.
 * REQUIRES: m at least h x w. */
void create_noise(mat m, int w, int h);

/* out = in, then inside the rectangle of (level, type):
 *   out(i, j) = x + (f(x) * a + b) * noise(i, j)  with x = in(i, j).
 * REQUIRES: out, noise and in of the same size. */
void add_dwt_sb_smooth(mat out, mat noise, mat in, int level, int type, double a, double b,
                       int curve);

/* Prints "stdev: %lf\n" and "SB range: [%lf, %lf]\n" for a square region
 * sized from the width only: s = nearest(W / 2^L), t = nearest(W / 2^(L-1)),
 *   type 1 rows [0, s) columns [s, t), divisor s * s
 *   type 2 rows [s, t) columns [s, t), divisor (t - s)^2
 *   type 3 rows [s, t) columns [0, s), divisor (t - s)^2
 *   type 4 rows [0, s) columns [0, s), divisor s * s
 * scanned only where it lies inside the matrix.  The minimum starts at 1000.0
 * and the maximum at 0.0.  Other types print only the stdev line, 0. */
void getRange(mat m, int level, int type);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_MARKING_H */
