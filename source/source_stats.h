/* Statistics of discrete sources.
 *
 * Entropy of a probability vector and of a binary source, mean and variance
 * of a source given by its probabilities and symbol values, the stationary
 * distribution and entropy rate of a Markov source, histograms of symbol
 * sequences (counts, frequencies, transition counts), and tolerance tests for
 * probability vectors and transition matrices.  Stateless free functions.
 *
 * Conventions:
 *  - A probability vector (pdf) holds the probabilities of the symbols
 *    0..n-1.  A symbol sequence is an ivec of symbols, n being the alphabet
 *    size passed alongside.
 *  - A Markov transition matrix is square and column-stochastic: P[j][i] is
 *    the probability of going to state j from state i, so each column sums
 *    to 1.  Transition counts come in the same orientation (row = current
 *    symbol, column = previous symbol).
 *  - Entropies are in bits.  Sums run from index 0 in double, in the order
 *    written here, so results are reproducible bit for bit.
 *  - Nothing checks vector lengths; the only report is the error of a
 *    non-square transition matrix.
 */
#ifndef QEL_SOURCE_SOURCE_STATS_H
#define QEL_SOURCE_SOURCE_STATS_H

#include "../containers/mat.h"
#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Entropies ---- */

/* -sum of p ln p over the elements p > 0 (zero, negative and NaN elements
 * contribute nothing), divided by ln 2. */
double entropy(const double* pdf);
/* -p log2 p - (1 - p) log2 (1 - p); 0 when p <= 0 or p >= 1 (NaN stays NaN). */
double entropy_bin(double p);

/* ---- Moments ----
 * REQUIRES: pdf and values of equal length. */

/* sum of pdf[i] * values[i] (vec_inner_product): symmetric in its arguments. */
double source_expectation(const double* pdf, const double* values);
/* sum of pdf[i] * (values[i] - mu) * (values[i] - mu), mu the expectation;
 * pdf weights the squares, there is no divisor. */
double source_variance(const double* pdf, const double* values);

/* ---- Markov sources ----
 * A non-square P is reported with qel_error ("Numbers of columns and rows
 * don't match, return void vector"), which ends the process with status 1. */

/* New vector: the stationary distribution of the chain, as the normalised
 * row sums of P^128 (seven squarings, no convergence test).  Meaningful for
 * an ergodic chain, whose every column of P^128 is that distribution. */
vec markov_marg_pdf(const mat P);
/* Entropy rate in bits: -sum over columns i and rows j with P[j][i] > 0 of
 * pi[i] P[j][i] log2 P[j][i], pi = markov_marg_pdf(P). */
double entropy_markov(const mat P);

/* ---- Histograms ----
 * Symbols outside 0..n-1 are skipped. */

/* New ivec of length n: the count of each symbol. */
ivec histogram(int n, const int* data);
/* New vec of length n: each symbol in range adds 1 / length(data) to its
 * element, one addition per occurrence (skipped symbols still count in
 * length(data), so the result then sums to less than 1).  Empty data gives
 * n zeros. */
vec histogram_normalized(int n, const int* data);
/* New n x n imat: counts[data[i]][data[i-1]] for i = 1..length(data)-1 (row =
 * current symbol, column = previous symbol).  A transition with either
 * symbol outside 0..n-1 is skipped. */
imat histogram_cond(int n, const int* data);

/* ---- Tolerance tests (strict: tolerance 0 accepts nothing) ---- */

/* 1 when |1 - vec_sum(pdf)| < tolerance; the signs of the elements are not
 * examined. */
int is_valid_pdf(const double* pdf, double tolerance);
/* 1 when every column sum s has |1 - s| < tolerance (a matrix without
 * columns is valid); squareness and signs are not examined. */
int is_valid_markov_matrix(const mat P, double tolerance);

#ifdef __cplusplus
}
#endif

#endif /* QEL_SOURCE_SOURCE_STATS_H */
