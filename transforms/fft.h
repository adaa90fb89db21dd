/* Discrete Fourier transforms of complex vectors of any length.
 *
 * For x of length N:
 *   forward  X[k] = sum over n of x[n] e^(-2 pi i n k / N), not scaled;
 *   inverse  x[n] = (1/N) sum over k of X[k] e^(+2 pi i n k / N).
 * Every function returns a new vector owned by the caller and leaves its
 * argument unchanged.
 *
 * qel_dft and qel_idft pick the method by length: a copy for 0 and 1 values,
 * the radix-2 fast transform for powers of two, a direct sum for 3 to 15
 * values, and the chirp (Bluestein) method through a power-of-two transform
 * of at least 2N - 1 values for every other length.  Power-of-two transforms
 * of more than 4096 values are split into transforms of 4096 values and of
 * the remaining factor, so every radix-2 pass works inside a 64 KB block.
 *
 * The transforms share tables of unit roots built once, by the first
 * transform or by fft_init, and kept for the life of the process.  Building
 * them is not locked: make the first transform (or call fft_init) before
 * several threads transform at once.  After that any number of threads may
 * transform distinct vectors.
 *
 * Tables that depend on the length (the twiddles of transforms longer than
 * 4096 values, the chirp values and filter of the chirp method) are kept for
 * the last few lengths whose padded transform has at most 2^21 values (the
 * padded length for 10^6 points), so a length transformed again does not
 * compute them again: at most 96 MB of twiddles and about 120 MB of chirp
 * plans (48 MB for one of 10^6 points; the last two of such lengths are
 * kept, a forward and an inverse one).  Longer transforms compute them on
 * every call, on the library's threads (qel_set_threads) when it has some.
 */
#ifndef QEL_TRANSFORMS_FFT_H
#define QEL_TRANSFORMS_FFT_H

#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the shared tables if they do not exist yet; every transform calls
 * it first. */
void fft_init(void);

/* ---- Power-of-two lengths, natural order in and out ----
 * A length that is not a power of two is transformed by qel_dft / qel_idft
 * after a warning. */
cvec qel_fft(const cplx* x);
/* Includes the factor 1/N. */
cvec qel_ifft(const cplx* X);

/* ---- Any length ---- */
cvec qel_dft(const cplx* x);
cvec qel_idft(const cplx* X);

/* qel_dft of a real vector. */
cvec qel_dft_real(const double* x);
/* The real parts of qel_idft(X); the imaginary parts are dropped. */
vec qel_idft_real(const cplx* X);

/* ---- Chirp-z transform ----
 * y[k] = sum over n of x[n] z^(n k), k = 0 .. N - 1, with
 * z^(a^2 / 2) = |z|^(a^2 / 2) e^(i arg(z) a^2 / 2).  z = e^(-2 pi i / N) gives
 * the forward DFT.
 *
 * Precision: the chirp angle arg(z) a^2 / 2 grows as N^2, and so does the
 * error.  On the unit circle (z = e^(-0.3 i), x uniform in [-1, 1)) the
 * largest error relative to the largest |y[k]| was measured at 2e-13 for
 * N = 64, 6e-11 for N = 1025, 8e-10 for N = 4097 and 2e-7 for N = 65537;
 * qel_dft (exact angles from a^2 mod 2N) stays within 4e-15 there.  Off the
 * unit circle the factors |z|^(+-a^2 / 2) also span a range of magnitudes:
 * precision is lost once |z|^(N^2 / 2) is far from 1 (|z| = 0.9999: 5e-13 at
 * N = 257, no correct digit at N = 1025), and the result overflows or
 * underflows to inf or NaN once it leaves the range of a double (|z| =
 * 1.001, N = 1025). */
cvec qel_fzt(const cplx* x, cplx z);

#ifdef __cplusplus
}
#endif

#endif /* QEL_TRANSFORMS_FFT_H */
