// The trellis decoders as plain loops over the containers (C++ only, tests
// and benchmarks only): the reference that the decoders of coding/trellis.h
// must match bit for bit.  Full survivor tables, one row per time, the
// library's own normalisation and column operations; nothing fused.
#ifndef QEL_CODING_TRELLIS_TESTING_H
#define QEL_CODING_TRELLIS_TESTING_H

#include <cmath>
#include <limits>
#include <utility>

#include "containers/mat.h"
#include "containers/mat_ops.h"
#include "containers/vec.h"
#include "containers/vec_arith.h"

namespace qel::testing::plain {

// Viterbi inputs. likelihoods is K x N, and row j holds symbol j's value at each of the N steps.
// trellis and prior are K x S: trellis[j][s] names the state reached from s on symbol j, or is
// NULL_INDEX where j leads nowhere from s. If log_domain is false, every value is a probability
// and viterbi takes its log; if it is true, the values are used as given.
struct ViterbiInputs {
  const mat likelihoods;
  const imat trellis;
  const mat prior;
  const vec initial;  // log-initial for the log domain
  const vec final;    // log-final; null: no final term
  bool log_domain;
  const ivec side_times = nullptr;
  const mat side_probabilities = nullptr;
};

// m holds one best log metric per state. At each step t from 1 to N, row t of symbol and of
// previous records the winning symbol and source state for each target state. The path is then
// traced back from the best end state, and row 0 of both tables is never read.
inline ivec viterbi(const ViterbiInputs& in) {
  const double inf = std::numeric_limits<double>::infinity();
  int K = imat_height(in.trellis), S = imat_width(in.trellis), N = mat_width(in.likelihoods);
  int M = in.side_times ? ivec_length(in.side_times) : 0;
  vec m = vec_new(S), m2 = vec_new(S);
  // A zero initial probability gives log(0) = -inf, so that state can never win against a finite
  // one.
  for (int s = 0; s < S; s++) m[s] = in.log_domain ? in.initial[s] : std::log(in.initial[s]);
  imat symbol = imat_new_set(NULL_INDEX, N + 1, S), previous = imat_new_set(NULL_INDEX, N + 1, S);
  int i = 0;
  for (int t = 1; t <= N; t++) {
    // A state that no transition reaches at this step keeps -inf and records nothing.
    vec_set(m2, -inf);
    for (int s = 0; s < S; s++)
      for (int j = 0; j < K; j++) {
        int next = in.trellis[j][s];
        if (next == NULL_INDEX) continue;
        // In the log domain, prior and likelihood are summed before being added to the metric;
        // otherwise they are multiplied before a single log.
        double c = in.log_domain ? m[s] + (in.prior[j][s] + in.likelihoods[j][t - 1])
                                 : m[s] + std::log(in.prior[j][s] * in.likelihoods[j][t - 1]);
        // The test is strict, so among equal candidates the first one met wins: lowest s first,
        // then lowest j.
        if (c > m2[next]) m2[next] = c, symbol[t][next] = j, previous[t][next] = s;
      }
    // i carries over between steps. Every unused side entry with a time <= t is added here, after
    // the transitions, so an entry timed 0 or below lands at step 1.
    for (; i < M && in.side_times[i] <= t; i++)
      for (int s = 0; s < S; s++) m2[s] += std::log(in.side_probabilities[i][s]);
    std::swap(m, m2);
  }
  // If every end metric is -inf, b stays -1 and the result keeps NULL_INDEX at every position.
  int b = -1;
  double best = -inf;
  for (int s = 0; s < S; s++) {
    double e = !in.final ? m[s] : in.log_domain ? m[s] + in.final[s] : m[s] + std::log(in.final[s]);
    if (e > best) b = s, best = e;
  }
  ivec result = ivec_new_set(NULL_INDEX, N);
  if (b >= 0)
    for (int t = N - 1; t >= 0; t--) {
      result[t] = symbol[t + 1][b];
      b = previous[t + 1][b];
    }
  vec_delete(m), vec_delete(m2), imat_delete(symbol), imat_delete(previous);
  return result;
}

struct BcjrInputs {
  const mat likelihoods;
  const imat trellis;
  const mat prior;
  const vec initial;
  const vec final;  // null: uniform, with side information
  const ivec side_times = nullptr;
  const mat side_probabilities = nullptr;
};

// Forward-backward over plain probabilities. alpha[t] and beta[t] hold per-state weights rescaled
// at each step. P[j][t-1] sums, over transitions on symbol j at step t, alpha before times gamma
// times beta after. Each column of P is then scaled by its sum, and the caller owns P.
inline mat bcjr(const BcjrInputs& in) {
  int K = imat_height(in.trellis), S = imat_width(in.trellis), N = mat_width(in.likelihoods);
  int M = in.side_times ? ivec_length(in.side_times) : 0;
  // Side entries timed outside 1..N are stepped over by both scans and never applied.
  auto in_range = [&](int i) { return in.side_times[i] >= 1 && in.side_times[i] <= N; };
  auto apply = [&](vec row, int i) {
    for (int s = 0; s < S; s++) row[s] *= in.side_probabilities[i][s];
  };
  auto gamma = [&](int j, int s, int step) { return in.likelihoods[j][step] * in.prior[j][s]; };
  mat alpha = mat_new_zeros(N + 1, S), beta = mat_new_zeros(N + 1, S), P = mat_new_zeros(K, N);
  for (int s = 0; s < S; s++) {
    alpha[0][s] = in.initial[s];
    beta[N][s] = in.final ? in.final[s] : 1.0 / S;
  }
  int up = 0;
  for (int t = 1; t <= N; t++) {
    for (int j = 0; j < K; j++)
      for (int s = 0; s < S; s++)
        if (in.trellis[j][s] != NULL_INDEX) alpha[t][in.trellis[j][s]] += alpha[t - 1][s] * gamma(j, s, t - 1);
    // up walks forward through the side entries, multiplying alpha[t] by each in-range entry of
    // time t before the rescaling.
    for (; up < M && (!in_range(up) || in.side_times[up] == t); up++)
      if (in_range(up)) apply(alpha[t], up);
    vec_normalize(alpha[t], 1.0);
  }
  // down walks backward from the last entry. Entries of time N multiply beta[N], which is then
  // used without rescaling.
  int down = M - 1;
  for (; down >= 0 && (!in_range(down) || in.side_times[down] == N); down--)
    if (in_range(down)) apply(beta[N], down);
  // beta[0] is never formed, since P reads beta[t] only for t >= 1. P at step t uses alpha[t-1]
  // and beta[t], so a side entry of time t, applied to both rows, counts once.
  for (int t = N - 1; t >= 1; t--) {
    for (int j = 0; j < K; j++)
      for (int s = 0; s < S; s++)
        if (in.trellis[j][s] != NULL_INDEX) beta[t][s] += beta[t + 1][in.trellis[j][s]] * gamma(j, s, t);
    for (; down >= 0 && (!in_range(down) || in.side_times[down] == t); down--)
      if (in_range(down)) apply(beta[t], down);
    vec_normalize(beta[t], 1.0);
  }
  for (int t = 1; t <= N; t++)
    for (int j = 0; j < K; j++)
      for (int s = 0; s < S; s++)
        if (in.trellis[j][s] != NULL_INDEX)
          P[j][t - 1] += (alpha[t - 1][s] * beta[t][in.trellis[j][s]]) * gamma(j, s, t - 1);
  // Column t is divided by its own sum, so each column of the result sums to one wherever that sum
  // is nonzero.
  vec sums = mat_cols_sum(P);
  for (int t = 0; t < N; t++) mat_col_div_by(P, t, sums[t]);
  mat_delete(alpha), mat_delete(beta), vec_delete(sums);
  return P;
}

}  // namespace qel::testing::plain

#endif  // QEL_CODING_TRELLIS_TESTING_H
