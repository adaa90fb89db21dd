/* Trellis decoders: forward-backward (BCJR) and Viterbi.
 *
 * A trellis describes a finite-state machine (a convolutional encoder, for
 * one) with S states and K branch symbols:
 *
 *   trellis   imat K x S   trellis[j][s] = the state reached from s by symbol
 *                          j, or NULL_INDEX when j cannot leave s
 *   likelihoods mat K x N  likelihoods[j][t] = probability of what was seen at
 *                          step t (0-based) if symbol j was sent; N, the number
 *                          of steps, is the width of this matrix
 *   prior     mat K x S    probability of taking symbol j out of state s
 *   initial   vec S        state distribution before the first step (time 0)
 *   final     vec S        state distribution after the last step (time N)
 *
 * Time t (0..N) is the moment after t symbols: the symbol of step t - 1
 * leads from time t - 1 to time t, with branch weight
 * likelihoods[j][t - 1] * prior[j][s].  logviterbi takes natural logarithms
 * of likelihoods, prior, initial and final (-infinity for impossible) and
 * adds where the others multiply.
 *
 * Side information: side_times (ascending, 1..N) are times at which more is
 * known about the state; row i of side_probabilities is the likelihood of
 * each state at time side_times[i].  Entries whose time lies outside 1..N:
 * viterbi_side applies after step t every pending entry whose time is at
 * most t, so an entry at time 0 (or before) counts at time 1; bcjr_side
 * skips it.  Both skip an entry after N.
 *
 * Results are new containers owned by the caller; the arguments are only
 * read; nothing is kept between calls.  Every decoder takes O(N K S) time.
 * The forward-backward decoders keep (N + 1) x S doubles; the Viterbi
 * decoders N x S survivors of one bit each when no state can be reached by
 * more than two transitions, one byte when by at most 256, an int beyond.
 *
 * Viterbi ties: among equal best metrics into a state the lowest previous
 * state wins, then the lowest symbol; among equal final metrics the lowest
 * state.  A branch of probability 0 (metric -infinity) and a NaN metric never
 * win.  When no path has a metric above -infinity at the end, the decoder
 * warns and returns N entries of NULL_INDEX.
 *
 * Forward-backward: the forward and backward rows are normalised to sum 1 at
 * every step (a row summing to 0 is left as it is), and every column of the
 * posterior is divided by its sum, so a column whose paths all have
 * probability 0 is 0/0.
 *
 * REQUIRES (checked by assertion): trellis entries NULL_INDEX or 0..S-1;
 * likelihoods, prior, initial, final and side_probabilities at least as
 * large as above; side_times and side_probabilities of the same length.
 */
#ifndef QEL_CODING_TRELLIS_H
#define QEL_CODING_TRELLIS_H

#include "../containers/mat.h"
#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Forward-backward ---- */

/* K x N: element [j][t] = a posteriori probability of symbol j at step t. */
mat bcjr(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const vec final);
/* bcjr with side information and a uniform final state. */
mat bcjr_side(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const ivec side_times,
              const mat side_probabilities);

/* ---- Maximum-likelihood sequence ----
 * The N symbols (trellis rows) of the most likely path, in time order. */

ivec viterbi(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const vec final);
ivec logviterbi(const mat log_likelihoods, const imat trellis, const mat log_prior, const vec log_initial,
                const vec log_final);
/* viterbi with side information and no final distribution: the path ends in
 * the first state of largest metric. */
ivec viterbi_side(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const ivec side_times,
                  const mat side_probabilities);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CODING_TRELLIS_H */
