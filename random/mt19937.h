/* The process-wide pseudo-random source: MT19937 and its deviates.
 *
 * One Mersenne Twister state (the 2002 reference form: seeding by one word or
 * by a key array, the whole 624-word block regenerated lazily when used up)
 * serves every random routine of the library, so a single qel_seed fixes every
 * random value of a run.  A program that never seeds gets the sequence of seed
 * 5489.  Every seeding discards what is left of the current block.
 *
 * Every output routine consumes exactly one 32-bit word, except
 * mt19937_rand_res53 (two words) and qel_randn (one or more; see below).
 * The state is unguarded: one thread only.
 */
#ifndef QEL_RANDOM_MT19937_H
#define QEL_RANDOM_MT19937_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Seeding ---- */

void mt19937_srand(uint32_t seed);
/* Seeds from key[0 .. key_length - 1].  REQUIRES: key_length >= 1. */
void mt19937_srand_by_array(const uint32_t* key, unsigned key_length);
/* Regenerates the 624 words of the block (seeding with 5489 first if the
 * generator was never seeded).  Called by the output routines. */
void mt19937_next_state(void);

/* ---- Raw outputs ---- */

/* Uniform on [0, 2^32 - 1]. */
uint32_t mt19937_rand_int32(void);
/* The next word shifted right by one: uniform on [0, 2^31 - 1]. */
int32_t mt19937_rand_int31(void);
/* y / (2^32 - 1): uniform on [0, 1], both ends included. */
double mt19937_rand_real1(void);
/* y / 2^32: uniform on [0, 1). */
double mt19937_rand_real2(void);
/* (y + 0.5) / 2^32: uniform on (0, 1), never 0 nor 1. */
double mt19937_rand_real3(void);
/* (a * 2^26 + b) / 2^53 with a = y1 >> 5, b = y2 >> 6: uniform on [0, 1)
 * with 53-bit resolution; consumes two words. */
double mt19937_rand_res53(void);
/* The same as mt19937_rand_real2. */
double mt19937_rand(void);

/* ---- Library generators ---- */

/* Exactly mt19937_srand. */
void qel_seed(uint32_t seed);
/* Seeds with the microseconds field (0 .. 999999) of the wall clock; the
 * seconds are not used. */
void qel_randomize(void);
/* Uniform on [0, 1): exactly mt19937_rand. */
double qel_rand(void);
/* Standard normal deviate by a 256-strip ziggurat on full 32-bit draws.
 * Always finite. */
double qel_randn(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_RANDOM_MT19937_H */
