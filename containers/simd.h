/* Which vector instructions the library's kernels use.
 *
 * The tuned kernels (the matrix products, the wavelet lifting loops, the FFT
 * butterflies, the FIR filter rows and the trellis decoders' step) exist in
 * a portable form and in forms for wider vector units.  The library picks one at run time: the
 * widest that both the processor and the operating system support (AVX-512
 * needs AVX-512F and the opmask and ZMM register state enabled by the
 * system; AVX2 needs AVX2 and the YMM state).  Every form gives the same
 * bits: they differ in speed only, so the choice never shows in a result.
 *
 * The environment variable QEL_SIMD caps the choice.  It is read once, the
 * first time a kernel is chosen, and takes one of
 *
 *   portable   plain 16-byte vectors (SSE2 on x86-64) or scalars
 *   avx2       at most AVX2
 *   avx512     at most AVX-512 (the same as leaving it unset)
 *
 * A cap above what the machine supports gives what the machine supports.
 * Unset or empty means no cap; any other value gives a warning and is
 * ignored.
 */
#ifndef QEL_CONTAINERS_SIMD_H
#define QEL_CONTAINERS_SIMD_H

#ifdef __cplusplus
extern "C" {
#endif

/* The instruction sets, narrowest first. */
typedef enum qel_simd {
  QEL_SIMD_PORTABLE = 0,
  QEL_SIMD_AVX2 = 1,
  QEL_SIMD_AVX512 = 2
} qel_simd_t;

/* The instruction set the kernels use: the machine's best, capped by
 * QEL_SIMD. */
qel_simd_t qel_simd_level(void);

/* "portable", "avx2" or "avx512"; "unknown" for any other value. */
const char* qel_simd_name(qel_simd_t level);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_SIMD_H */
