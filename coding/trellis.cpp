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
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "containers/memory_impl.h"
#include "containers/simd_impl.h"
#include "io/diagnostics.h"

#define QEL_TRELLIS_ASSERT(cond, message) __qel_assert((cond) ? 1 : 0, "trellis", __LINE__, message)

// The AVX2 step of this file only in optimised builds without
// AddressSanitizer: elsewhere its vector helpers are not all inlined, and
// passing 32-byte vectors between an AVX2 caller and a plain callee does not
// keep to one calling convention.
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__)
#undef QEL_SIMD_WIDE
#define QEL_SIMD_WIDE 0
#endif

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// A working table of count elements in one block, released on scope exit.
// Counted in size_t: N x S may be beyond the int lengths of the vectors.
template <class T>
class Table {
 public:
  Table(size_t count, const char* what) {
    if (count > SIZE_MAX / sizeof(T)) qel_error("Out of memory: cannot allocate %s", what);
    data_ = static_cast<T*>(qel::try_allocate(count ? count * sizeof(T) : 1));
    if (!data_) qel_error("Out of memory: cannot allocate %s", what);
  }
  ~Table() { std::free(data_); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  T* row(size_t r, size_t width) const { return data_ + r * width; }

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
  QEL_TRELLIS_ASSERT(int64_t(z.K) * z.S <= INT_MAX, "more trellis entries than an int counts");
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
  qel::vector<int> from, to, symbol;
  qel::vector<double> weight;
  void resize(size_t count) { from.resize(count), to.resize(count), symbol.resize(count), weight.resize(count); }
  // Entry e is symbol j from state s to state next.
  void set(int e, int j, int s, int next, const mat prior) {
    from[e] = s, to[e] = next, symbol[e] = j, weight[e] = prior[j][s];
  }
};

// The forward-backward sums, each kept in a register: the transitions
// grouped by the state they reach (forward rows), by the state they leave
// (backward rows) or by their symbol (posterior columns); within a group,
// symbol by symbol and state by state, the order in which the plain loops
// add the terms of each sum.
enum class GroupBy { next_state, state, symbol };

struct Groups : Transitions {
  qel::vector<int> first;  // group g is first[g] .. first[g + 1] - 1
  // The sum of term(e) over group g, from 0 in list order.
  template <class Term>
  double sum(int g, Term term) const {
    double acc = 0.0;
    for (int e = first[g]; e < first[g + 1]; e++) acc += term(e);
    return acc;
  }
  // The branch weight likelihood x prior of transition e.
  double gamma(const double* column, int e) const { return column[symbol[e]] * weight[e]; }
};

Groups grouped(const imat trellis, const mat prior, const Sizes& z, GroupBy by) {
  auto key = [by](int j, int s, int next) { return by == GroupBy::next_state ? next : by == GroupBy::state ? s : j; };
  Groups g;
  const int groups = by == GroupBy::symbol ? z.K : z.S;
  g.first.assign(size_t(groups) + 1, 0);
  for (int j = 0; j < z.K; j++)
    for (int s = 0; s < z.S; s++)
      if (trellis[j][s] != NULL_INDEX) g.first[size_t(key(j, s, trellis[j][s])) + 1]++;
  for (int r = 0; r < groups; r++) g.first[r + 1] += g.first[r];
  g.resize(size_t(g.first[groups]));
  qel::vector<int> filled(g.first.begin(), g.first.end() - 1);
  for (int j = 0; j < z.K; j++)
    for (int s = 0; s < z.S; s++) {
      int next = trellis[j][s];
      if (next == NULL_INDEX) continue;
      g.set(filled[key(j, s, next)]++, j, s, next, prior);
    }
  return g;
}

// The transitions into each state, in the order in which its Viterbi
// candidates are compared: by previous state, then symbol.  Candidate d of
// state r is at index d * S + r when every state has the same number of
// arrivals (degree > 0: a regular trellis, such as every convolutional
// code's), so that neighbouring states are neighbours in every array; at
// first[r] + d otherwise (degree 0).
struct Arrivals : Transitions {
  int degree = 0;
  qel::vector<int> first;  // S + 1 group bounds when degree is 0
  int count(int r) const { return degree ? degree : first[r + 1] - first[r]; }
  int index(int r, int d, int S) const { return degree ? d * S + r : first[r] + d; }
};

Arrivals arrivals(const imat trellis, const mat prior, const Sizes& z) {
  Arrivals a;
  a.first.assign(size_t(z.S) + 1, 0);
  for (int j = 0; j < z.K; j++)
    for (int s = 0; s < z.S; s++)
      if (trellis[j][s] != NULL_INDEX) a.first[size_t(trellis[j][s]) + 1]++;
  a.degree = z.S ? a.first[1] : 0;
  for (int r = 0; r < z.S; r++) {
    if (a.first[r + 1] != a.degree) a.degree = 0;
    a.first[r + 1] += a.first[r];
  }
  a.resize(size_t(a.first[z.S]));
  qel::vector<int> filled(z.S, 0);
  for (int s = 0; s < z.S; s++)
    for (int j = 0; j < z.K; j++) {
      int next = trellis[j][s];
      if (next == NULL_INDEX) continue;
      a.set(a.index(next, filled[next]++, z.S), j, s, next, prior);
    }
  return a;
}

// ---- Viterbi ----

// Branch metrics: the log-domain decoder adds the log-prior and the
// log-likelihood; the probability decoder takes the logarithm of their
// product.  The log-domain sum is also taken on four lanes at once.
struct LogBranch {
  template <class V>
  V operator()(V log_prior, V log_likelihood) const {
    return log_prior + log_likelihood;
  }
};
struct ProbabilityBranch {
  double operator()(double prior, double likelihood) const { return std::log(prior * likelihood); }
};

// The metric of a path into a state through one transition, for one state
// or four.
template <class Branch, class V>
V candidate(V metric, V weight, V likelihood) {
  return metric + Branch{}(weight, likelihood);
}

// The candidate c of rank d replaces the best so far only when it is
// strictly greater: ties keep the earlier candidate and NaN never wins.  For
// one state (double, int) or four (lanes).
template <class V, class I>
void keep_better(V c, I d, V& best, I& pick) {
  auto wins = c > best;
  best = wins ? c : best;
  pick = wins ? d : pick;
}

// Survivors: the rank d of the winning candidate of each state at each step
// (with the state, it names the transition: previous state and symbol).  A
// state without a candidate gets rank -1, never read: the traceback only
// visits states of finite metric, and each of them was reached from one.
// The step writes the ranks of all states to a scratch row; the table keeps
// one bit per state when no state has more than two arrivals (every
// convolutional code with one input bit), one byte when none has more than
// 256, an int otherwise.
struct BitRanks {
  using Word = uint64_t;
  static size_t words(int S) { return (size_t(S) + 63) / 64; }
  // Eight ranks at a time: the low bit of each byte, gathered into one byte
  // by a multiplication (byte i lands on bit i of the top byte).
  static void store(Word* row, const uint8_t* ranks, int S) {
    for (size_t w = 0; w < words(S); w++) {
      Word bits = 0;
      for (int g = 0; g < 8 && int(64 * w) + 8 * g < S; g++) {
        uint64_t x = 0;
        std::memcpy(&x, ranks + 64 * w + 8 * g, size_t(std::min(8, S - int(64 * w) - 8 * g)));
        bits |= (((x & 0x0101010101010101u) * 0x0102040810204080u) >> 56) << (8 * g);
      }
      row[w] = bits;
    }
  }
  static int rank(const Word* row, int r) { return int(row[r >> 6] >> (r & 63) & 1); }
};

template <class Rank>
struct WholeRanks {
  using Word = Rank;
  static size_t words(int S) { return size_t(S); }
  static void store(Word* row, const Rank* ranks, int S) { std::copy(ranks, ranks + S, row); }
  static int rank(const Word* row, int r) { return row[r]; }
};

// One add-compare-select step for states r0 .. S - 1.  Degree is the
// arrival list's degree when it is known at compile time (the candidate
// loop unrolls), 0 otherwise.
template <int Degree, class Branch, class Rank>
void add_compare_select(const Arrivals& a, int S, int r0, const double* m, const double* column, double* next,
                        Rank* picks) {
  const int *from = a.from.data(), *symbol = a.symbol.data();
  const double* weight = a.weight.data();
  for (int r = r0; r < S; r++) {
    const int count = Degree ? Degree : a.count(r);
    double best = kMinusInf;
    int pick = -1;
    for (int d = 0; d < count; d++) {
      const int p = Degree ? d * S + r : a.index(r, d, S);
      keep_better(candidate<Branch>(m[from[p]], weight[p], column[symbol[p]]), d, best, pick);
    }
    next[r] = best;
    picks[r] = Rank(pick);
  }
}

// The log-domain step of a regular trellis on four states at a time (a GCC
// vector extension: lane-wise IEEE operations, so every lane computes the
// scalar expression).  Built once portable and, with GCC on x86, once more
// for AVX2; the run-time dispatch (QEL_SIMD) picks between them.  Returns the
// number of states done, a multiple of 4; the scalar step does the rest.

typedef double quad __attribute__((vector_size(32)));
// The same four doubles at any 8-byte aligned address, for loads and stores.
typedef double quad_in_memory __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long lanes __attribute__((vector_size(32)));
typedef uint8_t bytes4 __attribute__((vector_size(4), aligned(1), may_alias));

QEL_ALWAYS_INLINE int add_compare_select_lanes(const Arrivals& a, int S, const double* m, const double* column,
                                               double* next, uint8_t* picks) {
  const int *from = a.from.data(), *symbol = a.symbol.data(), D = a.degree;
  const double* weight = a.weight.data();
  int r = 0;
  for (; r + 4 <= S; r += 4) {
    quad best = {kMinusInf, kMinusInf, kMinusInf, kMinusInf};
    lanes pick = {-1, -1, -1, -1};
    for (int d = 0; d < D; d++) {
      const int p = d * S + r;
      const int *f = from + p, *y = symbol + p;
      const quad mf = {m[f[0]], m[f[1]], m[f[2]], m[f[3]]};
      const quad ly = {column[y[0]], column[y[1]], column[y[2]], column[y[3]]};
      const quad w = *reinterpret_cast<const quad_in_memory*>(weight + p);
      keep_better(candidate<LogBranch>(mf, w, ly), lanes{d, d, d, d}, best, pick);
    }
    *reinterpret_cast<quad_in_memory*>(next + r) = best;
    *reinterpret_cast<bytes4*>(picks + r) = __builtin_convertvector(pick, bytes4);
  }
  return r;
}

using lanes_step = int (*)(const Arrivals&, int, const double*, const double*, double*, uint8_t*);

int add_compare_select_lanes_portable(const Arrivals& a, int S, const double* m, const double* column, double* next,
                                      uint8_t* picks) {
  return add_compare_select_lanes(a, S, m, column, next, picks);
}

#if QEL_SIMD_WIDE  // optimised builds without AddressSanitizer only (above)
QEL_TARGET_AVX2 int add_compare_select_lanes_avx2(const Arrivals& a, int S, const double* m, const double* column,
                                                  double* next, uint8_t* picks) {
  return add_compare_select_lanes(a, S, m, column, next, picks);
}
#endif

const qel::simd::by_level<lanes_step> kAddCompareSelectLanes = {
    add_compare_select_lanes_portable, QEL_SIMD_IF_WIDE(add_compare_select_lanes_avx2), nullptr};

template <int Degree, class Branch, class Rank>
void step_states(const Arrivals& a, int S, const double* m, const double* column, double* next, Rank* picks) {
  int done = 0;
  if constexpr (std::is_same_v<Branch, LogBranch> && std::is_same_v<Rank, uint8_t>)
    if (a.degree) done = kAddCompareSelectLanes.pick()(a, S, m, column, next, picks);
  add_compare_select<Degree, Branch>(a, S, done, m, column, next, picks);
}

template <class Branch, class Rank, class Store, class AfterStep, class EndMetric>
ivec viterbi_run(const char* name, const mat likelihoods, const Arrivals& a, const Sizes& z, qel::vector<double> m,
                 AfterStep after_step, EndMetric end_metric) {
  const int S = z.S;
  const size_t words = Store::words(S);
  qel::vector<double> next(S), column(z.K);
  qel::vector<Rank> ranks(S);
  Table<typename Store::Word> survivors(size_t(z.N) * words, "the Viterbi survivor table");
  auto step = step_states<0, Branch, Rank>;
  switch (a.degree) {
    case 1: step = step_states<1, Branch, Rank>; break;
    case 2: step = step_states<2, Branch, Rank>; break;
    case 4: step = step_states<4, Branch, Rank>; break;
  }
  for (int t = 1; t <= z.N; t++) {
    for (int j = 0; j < z.K; j++) column[j] = likelihoods[j][t - 1];
    step(a, S, m.data(), column.data(), next.data(), ranks.data());
    Store::store(survivors.row(size_t(t) - 1, words), ranks.data(), S);
    after_step(t, next.data());
    m.swap(next);
  }

  int b = -1;
  double best = kMinusInf;
  for (int s = 0; s < S; s++) {
    double e = end_metric(s, m[s]);
    if (e > best) b = s, best = e;
  }
  qel::owner<ivec> result(ivec_new(z.N));
  if (b < 0) {
    qel_warning("%s: no path has a probability above zero; every decoded symbol is NULL_INDEX", name);
    return ivec_set(result.release(), NULL_INDEX);
  }
  for (int t = z.N - 1; t >= 0; t--) {
    int p = a.index(b, Store::rank(survivors.row(size_t(t), words), b), S);
    result.get()[t] = a.symbol[p];
    b = a.from[p];
  }
  return result.release();
}

template <class Branch, class AfterStep, class EndMetric>
ivec viterbi_search(const char* name, const mat likelihoods, const imat trellis, const mat prior, const Sizes& z,
                    qel::vector<double> m, AfterStep after_step, EndMetric end_metric) {
  const Arrivals a = arrivals(trellis, prior, z);
  int widest = 0;
  for (int r = 0; r < z.S; r++) widest = std::max(widest, a.count(r));
  if (widest <= 2)
    return viterbi_run<Branch, uint8_t, BitRanks>(name, likelihoods, a, z, std::move(m), after_step, end_metric);
  if (widest <= 256)
    return viterbi_run<Branch, uint8_t, WholeRanks<uint8_t>>(name, likelihoods, a, z, std::move(m), after_step,
                                                             end_metric);
  return viterbi_run<Branch, int, WholeRanks<int>>(name, likelihoods, a, z, std::move(m), after_step, end_metric);
}

qel::vector<double> logs_of(const vec v, int n) {
  qel::vector<double> m(n);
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
// the backward row of time N on entry.  A sum without terms is 0, as the
// plain loops leave an element that nothing is added to.
template <class Side>
mat forward_backward(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const Sizes& z,
                     qel::vector<double> beta, Side side) {
  const int S = z.S, K = z.K, N = z.N;
  const Groups into = grouped(trellis, prior, z, GroupBy::next_state);
  const Groups out_of = grouped(trellis, prior, z, GroupBy::state);
  const Groups by_symbol = grouped(trellis, prior, z, GroupBy::symbol);
  qel::vector<double> column(K), post(K), previous(S);
  Table<double> alpha((size_t(N) + 1) * size_t(S), "the forward table");

  std::copy(initial, initial + S, alpha.row(0, S));
  for (int t = 1; t <= N; t++) {
    const double* a0 = alpha.row(size_t(t) - 1, S);
    double* a = alpha.row(size_t(t), S);
    for (int j = 0; j < K; j++) column[j] = likelihoods[j][t - 1];
    for (int r = 0; r < S; r++)
      a[r] = into.sum(r, [&](int e) { return a0[into.from[e]] * into.gamma(column.data(), e); });
    side.forward(t, a, S);
    normalise(a, S);
  }

  mat posterior = mat_new(K, N);
  side.backward(N, beta.data(), S);
  for (int c = N - 1; c >= 0; c--) {
    const double* a = alpha.row(size_t(c), S);
    for (int j = 0; j < K; j++) column[j] = likelihoods[j][c];
    for (int j = 0; j < K; j++)
      post[j] = by_symbol.sum(j, [&](int e) {
        return (a[by_symbol.from[e]] * beta[by_symbol.to[e]]) * by_symbol.gamma(column.data(), e);
      });
    for (int s = 0; s < S; s++)
      previous[s] = out_of.sum(s, [&](int e) { return beta[out_of.to[e]] * out_of.gamma(column.data(), e); });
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
  return forward_backward(likelihoods, trellis, prior, initial, z, qel::vector<double>(final, final + z.S),
                          NoSideFactors{});
}

mat bcjr_side(const mat likelihoods, const imat trellis, const mat prior, const vec initial, const ivec side_times,
              const mat side_probabilities) {
  Sizes z = sizes_of(likelihoods, trellis, prior, initial);
  check_side(z, side_times, side_probabilities);
  return forward_backward(likelihoods, trellis, prior, initial, z, qel::vector<double>(z.S, 1.0 / z.S),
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
                                   qel::vector<double>(log_initial, log_initial + z.S), no_side,
                                   [log_final](int s, double m) { return m + log_final[s]; });
}

ivec viterbi_side(const mat likelihoods, const imat trellis, const mat prior, const vec initial,
                  const ivec side_times, const mat side_probabilities) {
  Sizes z = sizes_of(likelihoods, trellis, prior, initial);
  check_side(z, side_times, side_probabilities);
  // Every pending entry up to time t is applied after step t: an entry at
  // time 0 (or before) at step 1, one after N never.
  int i = 0, count = ivec_length(side_times), S = z.S;
  auto after_step = [&](int t, double* metrics) {
    for (; i < count && side_times[i] <= t; i++)
      for (int s = 0; s < S; s++) metrics[s] += std::log(side_probabilities[i][s]);
  };
  return viterbi_search<ProbabilityBranch>("viterbi_side", likelihoods, trellis, prior, z, logs_of(initial, z.S),
                                           after_step, [](int, double m) { return m; });
}
