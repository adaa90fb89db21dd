/* Convolution, correlation and FIR filtering.
 *
 * Linear convolution, cross-correlation and autocorrelation of complex
 * vectors through the Fourier transforms of transforms/fft.h, direct linear
 * convolution of double and int vectors, and two-dimensional FIR filtering of
 * a double matrix with mirrored borders.  Every function returns a new
 * container owned by the caller and leaves its arguments unchanged.
 *
 * The FFT forms pad both operands with zeros to a power of two P of at least
 * twice the longer one, so the circular product never wraps onto the kept
 * values; their results carry the rounding of the transforms (exact integer
 * data comes back only to rounding).
 */
#ifndef QEL_TRANSFORMS_FILTER_H
#define QEL_TRANSFORMS_FILTER_H

#include "../containers/mat.h"
#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Through the FFT ----
 * a has m values, b has n.  Two empty operands give an empty result; with
 * exactly one empty operand the convolution is m + n - 1 zeros (the other
 * length less one) and the correlation max(m, n) zeros (the other length). */

/* c[k] = sum over i of a[i] b[k - i], over the indices that exist;
 * m + n - 1 values. */
cvec cvec_fft_conv(const cplx* a, const cplx* b);
/* r[k] = sum over j of a[j + k] conj(b[j]) for the lags k = 0 .. max(m, n) - 1,
 * over the indices that exist. */
cvec cvec_fft_corr(const cplx* a, const cplx* b);
/* r[k] = sum over j of a[j + k] conj(a[j]), k = 0 .. m - 1. */
cvec cvec_fft_autocorr(const cplx* a);

/* ---- Direct ----
 * m + n - 1 values (none when both are empty), each summed over i = 0 .. m - 1
 * in increasing order from 0: result[i + j] += a[i] b[j].  int arithmetic
 * wraps modulo 2^32. */
vec vec_conv(const double* a, const double* b);
ivec ivec_conv(const int* a, const int* b);

/* ---- 2D FIR filtering ----
 * R, H x W like M, with offsets k = -cx .. fw - cx - 1 over the filter's
 * columns and l = -cy .. fh - cy - 1 over its rows:
 *   R[j][i] = sum over k, then over l, of F[l + cy][k + cx] M[j + l][i + k]
 * summed from 0 in that order.  The filter is not flipped (a correlation);
 * its element (cy, cx) lies over the output element.  A neighbour outside the
 * image is replaced by its mirror through the output element (i - k instead
 * of i + k, j - l instead of j + l); should that fall outside too, which
 * happens only when the filter reaches further than half the image, the
 * nearest border column or row is used.  The image is never read outside its
 * bounds. */
mat mat_filter_fir(const mat M, const mat F, int cx, int cy);

#ifdef __cplusplus
}
#endif

#endif /* QEL_TRANSFORMS_FILTER_H */
