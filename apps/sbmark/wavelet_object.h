/* The viewer's use of the 2D 9/7 wavelet objects.
 *
 * Every object is built in a block of its own (malloc, then
 * qel_wavelet2D_t_instanciate with the 9/7 lifting record), and every use
 * goes through a checked cast: a block that is not of the expected class
 * stops the program with the library's fatal cast message naming the unit
 * sbmark.
 */
#ifndef QEL_APPS_SBMARK_WAVELET_OBJECT_H
#define QEL_APPS_SBMARK_WAVELET_OBJECT_H

#include "containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new 2D wavelet object, 9/7 record, `levels` levels. */
void* sb_wavelet_new(int levels);

/* Forward and inverse transforms: new matrices owned by the caller. */
mat sb_wavelet_transform(void* wavelet, mat m);
mat sb_wavelet_itransform(void* wavelet, mat coefficients);

/* Deletes the object through its destructor. */
void sb_wavelet_delete(void* wavelet);

/* The most levels a w x h image supports: every level s computed needs an
 * approximation of at least 4 columns and 3 rows (ceil(w / 2^s) >= 4 and
 * ceil(h / 2^s) >= 3).  The work buffer grows as 4^levels, so a playlist
 * asking for more than this is refused instead of allocating far beyond the
 * image's size.  0 for smaller images. */
int sb_wavelet_max_levels(int w, int h);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_WAVELET_OBJECT_H */
