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

/* The memory, in bytes, that marking a w x h image over `levels` levels
 * works in at its peak: eight w x h matrices of doubles (the Y, Cr and Cb
 * planes, the image's and the noise's coefficients, the marked coefficients,
 * the rebuilt luminance, and one passing matrix: the copy transformed, the
 * noise field or a rebuilt result) and the wavelet's work buffer of
 * 2 x PW x PH doubles, where PW and PH are w and h rounded up to multiples of
 * 2^levels (no rounding for fewer than 1 level).  0 for an empty image.
 * REQUIRES: levels <= SB_MAX_LEVELS. */
long long sb_working_set_bytes(int w, int h, int levels);

/* Images whose working set exceeds this are refused before the run starts:
 * an image may have at most 26843545 pixels when its sides are multiples of
 * 2^levels (5120 x 5120 fits, 6000 x 6000 does not). */
enum { SB_MAX_WORKING_SET_MIB = 2048 };

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_WAVELET_OBJECT_H */
