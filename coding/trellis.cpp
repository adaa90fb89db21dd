// Trellis decoders.
//
// Each decoder first lists the defined transitions of the trellis in the
// order its sums and comparisons must run, so the step loops visit defined
// transitions only, read each likelihood column once per step, keep their
// working rows contiguous and never allocate.  Every sum and every
// comparison sees its terms in the same order as the plain loops over
// (symbol, state) or (state, symbol), so the results are theirs to the bit.
#include "coding/trellis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "io/io.h"

#define QEL_TRELLIS_ASSERT(cond, message) __qel_assert((cond) ? 1 : 0, "trellis", __LINE__, message)

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// A working table of count elements in one block, released on scope exit.
// Counted in size_t: N x S may be beyond the int lengths of the vectors.
template <class T>
class Table {
 public:
  Table(size_t count, const char* what) {
    if (count > SIZE_MAX / sizeof(T)) qel_error("Out of memory: cannot allocate %s", what);
    data_ = static_cast<T*>(std::malloc(count ? count * sizeof(T) : 1));
    if (!data_) qel_error("Out of memory: cannot allocate %s", what);
  }
  ~Table() { std::free(data_); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  T* row(size_t r, int width) const { return data_ + r * size_t(width); }

 private:
  T* data_;
};

// ---- Sizes ----

template <class T>
bool covers(T* const* m, int h, int w) {
  if (Mat_height(m) < h) return false;
  for (int i = 0; i < h; i++)
    if (Vec_length(m[i]) < w) return false;
  return true;
}

struct Sizes {
  int K, S, N;
};

// The sizes of a decoding problem, after the checks that keep every read
// inside the arguments.
Sizes sizes_of(const mat likelihoods, const imat trellis, const mat prior, const vec initial) {
  Sizes z{imat_height(trellis), imat_width(trellis), mat_width(likelihoods)};
  QEL_TRELLIS_ASSERT(covers(trellis, z.K, z.S), "trellis rows shorter than the trellis width");
  for (int j = 0; j < z.K; j++)
    for (int s = 0; s < z.S; s++) {
      int next = trellis[j][s];
      QEL_TRELLIS_ASSERT(next == NULL_INDEX || (next >= 0 && next < z.S), "trellis entry is not a state");
    }
  QEL_TRELLIS_ASSERT(covers(likelihoods, z.K, z.N), "likelihoods smaller than symbols x steps");
  QEL_TRELLIS_ASSERT(covers(prior, z.K, z.S), "prior smaller than the trellis");
  QEL_TRELLIS_ASSERT(vec_length(initial) >= z.S, "initial distribution shorter than the states");
  return z;
}

void check_side(const Sizes& z, const ivec side_times, const mat side_probabilities) {
  QEL_TRELLIS_ASSERT(covers(side_probabilities, ivec_length(side_times), z.S),
                     "side probabilities smaller than side times x states");
}

// ---- Transition lists ----

// Transitions as parallel arrays; weight is the prior (or log-prior) of the
// symbol out of the previous state.
struct Transitions {
  std::vector<int> from, to, symbol;
  std::vector<double> weight;
  void add(int j, int s, int next, const mat prior) {
    from.push_back(s);
    to.push_back(next);
    symbol.push_back(j);
    weight.push_back(prior[j][s]);
  }
};

// Symbol by symbol, state by state: the order of the forward-backward sums.
Transitions departures(const imat trellis, const mat prior, const Sizes& z) {
  Transitions d;
  for (int j = 0; j < z.K; j++)
    for (int s = 0; s < z.S; s++)
      if (trellis[j][s] != NULL_INDEX) d.add(j, s, trellis[j][s], prior);
  return d;
}

// Grouped by the state reached (group r is first[r] .. first[r + 1] - 1),
// each group by previous state, then symbol: the order in which the Viterbi
// candidates of one state are compared.
struct Arrivals : Transitions {
  std::vector<int> first;
};

Arrivals arrivals(const imat trellis, const mat prior, const Sizes& z) {
  Arrivals a;
  a.first.assign(size_t(z.S) + 1, 0);
  for (int j = 0; j < z.K; j++)
    for (int s = 0; s < z.S; s++)
      if (trellis[j][s] != NULL_INDEX) a.first[size_t(trellis[j][s]) + 1]++;
  for (int r = 0; r < z.S; r++) a.first[r + 1] += a.first[r];
  size_t count = size_t(a.first[z.S]);
  a.from.resize(count), a.to.resize(count), a.symbol.resize(count), a.weight.resize(count);
  std::vector<int> fill(a.first.begin(), a.first.end() - 1);
  for (int s = 0; s < z.S; s++)
    for (int j = 0; j < z.K; j++) {
      int next = trellis[j][s];
      if (next == NULL_INDEX) continue;
      int p = fill[next]++;
      a.from[p] = s, a.to[p] = next, a.symbol[p] = j, a.weight[p] = prior[j][s];
    }
  return a;
}

// ---- Viterbi ----

// Branch metrics: the log-domain decoder adds the log-prior and the
// log-likelihood; the probability decoder takes the logarithm of their
// product.
struct LogBranch {
  double operator()(double log_prior, double log_likelihood) const { return log_prior + log_likelihood; }
};
struct ProbabilityBranch {
  double operator()(double prior, double likelihood) const { return std::log(prior * likelihood); }
};

// The survivor of one state for one step is the index of the winning
// transition in the arrival list, which names both the previous state and
// the symbol: one int per state and step.
template <class Branch, class AfterStep, class EndMetric>
ivec viterbi_search(const char* name, const mat likelihoods, const imat trellis, const mat prior, const Sizes& z,
                    std::vector<double> m, AfterStep after_step, EndMetric end_metric) {
  const Branch branch;
  const Arrivals a = arrivals(trellis, prior, z);
  const int S = z.S;
  std::vector<double> next(S), column(z.K);
  Table<int> survivors(size_t(z.N) * size_t(S), "the Viterbi survivor table");
  const int *first = a.first.data(), *from = a.from.data(), *symbol = a.symbol.data();
  const double* weight = a.weight.data();

  for (int t = 1; t <= z.N; t++) {
    for (int j = 0; j < z.K; j++) column[j] = likelihoods[j][t - 1];
    int* pick_row = survivors.row(size_t(t) - 1, S);
    for (int r = 0; r < S; r++) {
      double best = kMinusInf;
      int pick = NULL_INDEX;
      for (int p = first[r]; p < first[r + 1]; p++) {
        double c = m[from[p]] + branch(weight[p], column[symbol[p]]);
        bool wins = c > best;  // strictly: ties keep the earlier candidate, NaN never wins
        best = wins ? c : best;
        pick = wins ? p : pick;
      }
      next[r] = best;
      pick_row[r] = pick;
    }
    after_step(t, next.data());
    m.swap(next);
  }

  int b = -1;
  double best = kMinusInf;
  for (int s = 0; s < S; s++) {
    double e = end_metric(s, m[s]);
    if (e > best) b = s, best = e;
  }
  ivec result = ivec_new(z.N);
  if (b < 0) {
    qel_warning("%s: no path has a probability above zero; every decoded symbol is NULL_INDEX", name);
    return ivec_set(result, NULL_INDEX);
  }
  // A state whose metric is above -infinity was reached by a transition from
  // a state whose metric was too, so the traceback never meets NULL_INDEX.
  for (int t = z.N - 1; t >= 0; t--) {
    int p = survivors.row(size_t(t), S)[b];
    result[t] = symbol[p];
    b = from[p];
  }
  return result;
}

std::vector<double> logs_of(const vec v, int n) {
  std::vector<double> m(n);
  for (int s = 0; s < n; s++) m[s] = std::log(v[s]);
  return m;
}

void no_side(int, double*) {}

// ---- Forward-backward ----

// vec_normalize(row, 1.0) on a bare row: divided by its plain sum, left as
// it is when the sum is 0.
void normalise(double* row, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += row[i];
  if (sum == 0) return;
  for (int i = 0; i < n; i++) row[i] = row[i] / sum;
}

// Multiplies the forward and backward rows by the side likelihoods of their
// time.  The forward cursor runs up from the first entry, the backward one
// down from the last; entries outside 1..N are passed over by both.
class SideFactors {
 public:
  SideFactors(const ivec times, const mat probabilities, int N)
      : times_(times), probabilities_(probabilities), n_(N), up_(0), down_(ivec_length(times) - 1) {}
  void forward(int t, double* row, int S) {
    for (; up_ < ivec_length(times_); up_++) {
      if (in_range(up_) && times_[up_] != t) break;
      if (in_range(up_)) multiply(row, up_, S);
    }
  }
  void backward(int t, double* row, int S) {
    for (; down_ >= 0; down_--) {
      if (in_range(down_) && times_[down_] != t) break;
      if (in_range(down_)) multiply(row, down_, S);
    }
  }

 private:
  bool in_range(int i) const { return times_[i] >= 1 && times_[i] <= n_; }
  void multiply(double* row, int i, int S) const {
    for (int s = 0; s < S; s++) row[s] = row[s] * probabilities_[i][s];
  }
  const ivec times_;
  const mat probabilities_;
  int n_, up_, down_;
};

struct NoSideFactors {
  void forward(int, double*, int) {}
  void backward(int, double*, int) {}
};

// The backward pass computes each posterior column as soon as the backward
// row it needs is complete, so only two backward rows are kept.  beta holds
// the backward row of time N on entry.
template <class Side>
mat forward_backward(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const Sizes& z,
                     std::vector<double> beta, Side side) {
  const int S = z.S, K = z.K, N = z.N;
  const Transitions d = departures(trellis, prior, z);
  const size_t E = d.from.size();
  const int *from = d.from.data(), *to = d.to.data(), *symbol = d.symbol.data();
  const double* weight = d.weight.data();
  std::vector<double> column(K), post(K), previous(S);
  Table<double> alpha((size_t(N) + 1) * size_t(S), "the forward table");

  std::copy(initial, initial + S, alpha.row(0, S));
  for (int t = 1; t <= N; t++) {
    const double* a0 = alpha.row(size_t(t) - 1, S);
    double* a = alpha.row(size_t(t), S);
    std::fill(a, a + S, 0.0);
    for (int j = 0; j < K; j++) column[j] = likelihoods[j][t - 1];
    for (size_t e = 0; e < E; e++) a[to[e]] += a0[from[e]] * (column[symbol[e]] * weight[e]);
    side.forward(t, a, S);
    normalise(a, S);
  }

  mat posterior = mat_new(K, N);
  side.backward(N, beta.data(), S);
  for (int c = N - 1; c >= 0; c--) {
    const double* a = alpha.row(size_t(c), S);
    std::fill(previous.begin(), previous.end(), 0.0);
    std::fill(post.begin(), post.end(), 0.0);
    for (int j = 0; j < K; j++) column[j] = likelihoods[j][c];
    for (size_t e = 0; e < E; e++) {
      double gamma = column[symbol[e]] * weight[e], b = beta[to[e]];
      previous[from[e]] += b * gamma;
      post[symbol[e]] += (a[from[e]] * b) * gamma;
    }
    // The column divided by its sum, as mat_cols_sum and mat_col_div_by do.
    double sum = 0.0;
    for (int j = 0; j < K; j++) sum += post[j];
    for (int j = 0; j < K; j++) posterior[j][c] = post[j] / sum;
    // previous is the backward row of time c (that of time 0 is not used).
    side.backward(c, previous.data(), S);
    normalise(previous.data(), S);
    beta.swap(previous);
  }
  return posterior;
}

}  // namespace

// ---- The decoders ----

mat bcjr(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const vec final) {
  Sizes z = sizes_of(likelihoods, trellis, prior, initial);
  QEL_TRELLIS_ASSERT(vec_length(final) >= z.S, "final distribution shorter than the states");
  return forward_backward(likelihoods, trellis, prior, initial, z, std::vector<double>(final, final + z.S),
                          NoSideFactors{});
}

mat bcjr_side(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const ivec side_times,
              const mat side_probabilities) {
  Sizes z = sizes_of(likelihoods, trellis, prior, initial);
  check_side(z, side_times, side_probabilities);
  return forward_backward(likelihoods, trellis, prior, initial, z, std::vector<double>(z.S, 1.0 / z.S),
                          SideFactors(side_times, side_probabilities, z.N));
}

ivec viterbi(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const vec final) {
  Sizes z = sizes_of(likelihoods, trellis, prior, initial);
  QEL_TRELLIS_ASSERT(vec_length(final) >= z.S, "final distribution shorter than the states");
  return viterbi_search<ProbabilityBranch>("viterbi", likelihoods, trellis, prior, z, logs_of(initial, z.S), no_side,
                                           [final](int s, double m) { return m + std::log(final[s]); });
}

ivec logviterbi(const mat log_likelihoods, const imat trellis, const mat log_prior, const vec log_initial,
                const vec log_final) {
  Sizes z = sizes_of(log_likelihoods, trellis, log_prior, log_initial);
  QEL_TRELLIS_ASSERT(vec_length(log_final) >= z.S, "final distribution shorter than the states");
  return viterbi_search<LogBranch>("logviterbi", log_likelihoods, trellis, log_prior, z,
                                   std::vector<double>(log_initial, log_initial + z.S), no_side,
                                   [log_final](int s, double m) { return m + log_final[s]; });
}

ivec viterbi_side(const mat likelihoods, const imat trellis, const mat prior, const vec initial,
                  const ivec side_times, const mat side_probabilities) {
  Sizes z = sizes_of(likelihoods, trellis, prior, initial);
  check_side(z, side_times, side_probabilities);
  // Every pending entry up to time t is applied after step t; entries before
  // time 1 are passed over, entries after N are never reached.
  int i = 0, count = ivec_length(side_times), S = z.S;
  auto after_step = [&](int t, double* metrics) {
    for (; i < count && side_times[i] <= t; i++)
      if (side_times[i] >= 1)
        for (int s = 0; s < S; s++) metrics[s] += std::log(side_probabilities[i][s]);
  };
  return viterbi_search<ProbabilityBranch>("viterbi_side", likelihoods, trellis, prior, z, logs_of(initial, z.S),
                                           after_step, [](int, double m) { return m; });
}
