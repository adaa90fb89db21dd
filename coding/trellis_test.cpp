#include "coding/trellis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coding/trellis_testing.h"
#include "containers/simd_testing.h"
#include "containers/mat_impl.h"
#include "containers/vec_testing.h"

namespace {

using qel::testing::same_matrix;
using qel::testing::take;

const double kInf = std::numeric_limits<double>::infinity();

template <class T>
T** make_mat(const std::vector<std::vector<T>>& rows, int w) {
  T** m = qel::mat_new<T>(int(rows.size()), w);
  for (size_t i = 0; i < rows.size(); i++)
    for (int j = 0; j < w; j++) m[i][j] = rows[i][j];
  return m;
}

// A decoding problem; the containers are released with it.
struct Problem {
  imat trellis = nullptr;
  mat likelihoods = nullptr, prior = nullptr;
  vec initial = nullptr, final = nullptr;
  ivec side_times = nullptr;
  mat side = nullptr;
  Problem() = default;
  Problem(const Problem&) = delete;
  ~Problem() {
    imat_delete(trellis), mat_delete(likelihoods), mat_delete(prior), vec_delete(initial), vec_delete(final);
    if (side_times) ivec_delete(side_times), mat_delete(side);
  }
  int K() const { return imat_height(trellis); }
  int S() const { return imat_width(trellis); }
  int N() const { return mat_width(likelihoods); }
  mat log_of(const mat m) const {
    mat r = mat_clone(m);
    for (int i = 0; i < mat_height(r); i++)
      for (int j = 0; j < mat_width(r); j++) r[i][j] = std::log(r[i][j]);
    return r;
  }
  vec log_of(const vec v) const {
    vec r = vec_clone(v);
    for (int i = 0; i < vec_length(r); i++) r[i] = std::log(r[i]);
    return r;
  }
  ivec logviterbi() const {
    mat ll = log_of(likelihoods), lp = log_of(prior);
    vec li = log_of(initial), lf = log_of(final);
    ivec r = ::logviterbi(ll, trellis, lp, li, lf);
    mat_delete(ll), mat_delete(lp), vec_delete(li), vec_delete(lf);
    return r;
  }
};

// Values drawn from a small set make exact ties frequent; the zeros make
// impossible branches and states.
struct Generator {
  std::mt19937 gen{2024};
  double pick(const std::vector<double>& values) { return values[gen() % values.size()]; }
  double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(gen); }

  // hole: probability of a NULL_INDEX transition; values: empty for
  // continuous likelihoods.
  // shift > 0: the regular trellis of a shift register, symbol j leading
  // from s to (shift s + j) mod S.
  void fill(Problem& p, int K, int S, int N, double hole, const std::vector<double>& values, int shift = 0) {
    p.trellis = qel::mat_new<int>(K, S);
    for (int j = 0; j < K; j++)
      for (int s = 0; s < S; s++)
        p.trellis[j][s] = shift ? (shift * s + j) % S : uniform() < hole ? NULL_INDEX : int(gen() % S);
    auto value = [&] { return values.empty() ? uniform() : pick(values); };
    p.likelihoods = qel::mat_new<double>(K, N);
    for (int j = 0; j < K; j++)
      for (int t = 0; t < N; t++) p.likelihoods[j][t] = value();
    p.prior = qel::mat_new<double>(K, S);
    for (int j = 0; j < K; j++)
      for (int s = 0; s < S; s++) p.prior[j][s] = value();
    p.initial = qel::vec_new<double>(S);
    p.final = qel::vec_new<double>(S);
    for (int s = 0; s < S; s++) p.initial[s] = value(), p.final[s] = value();
  }

  // Up to three side entries at ascending times, some outside 1..N.
  void add_side(Problem& p, const std::vector<double>& values) {
    int M = int(gen() % 4), N = p.N(), S = p.S();
    p.side_times = qel::vec_new<int>(M);
    p.side = qel::mat_new<double>(M, S);
    int time = -1;
    for (int i = 0; i < M; i++) {
      time += int(gen() % 3);
      p.side_times[i] = std::min(time, N + 1);
      for (int s = 0; s < S; s++) p.side[i][s] = values.empty() ? uniform() : pick(values);
    }
  }
};

// ---- An independent search over every path ----

struct Path {
  int start;
  std::vector<int> symbols, states;  // states[t] is the state at time t
};

void for_each_path(const Problem& p, const std::function<void(const Path&)>& visit) {
  Path path;
  std::function<void(int)> extend = [&](int t) {
    if (t == p.N()) return visit(path);
    for (int j = 0; j < p.K(); j++) {
      int next = p.trellis[j][path.states[t]];
      if (next == NULL_INDEX) continue;
      path.symbols.push_back(j), path.states.push_back(next);
      extend(t + 1);
      path.symbols.pop_back(), path.states.pop_back();
    }
  };
  for (int s = 0; s < p.S(); s++) {
    path.start = s;
    path.states.assign(1, s);
    extend(0);
  }
}

// The Viterbi metric of a path: the logarithms added in time order.
double path_metric(const Problem& p, const Path& path, bool with_final) {
  double m = std::log(p.initial[path.start]);
  for (int t = 0; t < p.N(); t++) {
    int j = path.symbols[t], s = path.states[t];
    m = m + std::log(p.prior[j][s] * p.likelihoods[j][t]);
  }
  return with_final ? m + std::log(p.final[path.states.back()]) : m;
}

// The best path that a decoded symbol sequence can be, over the start
// states it can have come from; false when it is no path of finite metric.
bool follow(const Problem& p, const std::vector<int>& symbols, Path* out) {
  bool found = false;
  for (int s0 = 0; s0 < p.S(); s0++) {
    Path path{s0, symbols, {s0}};
    bool ok = true;
    for (int t = 0; t < p.N() && ok; t++) {
      ok = symbols[t] >= 0 && p.trellis[symbols[t]][path.states[t]] != NULL_INDEX;
      if (ok) path.states.push_back(p.trellis[symbols[t]][path.states[t]]);
    }
    if (!ok || !(path_metric(p, path, true) > -kInf)) continue;
    if (!found || path_metric(p, path, true) > path_metric(p, *out, true)) *out = path;
    found = true;
  }
  return found;
}

// ---- The cases described for the decoders ----

TEST(Viterbi, TwoStatesPickTheLargerLikelihoodLowerSymbolOnTies) {
  Problem p;
  p.trellis = make_mat<int>({{0, 0}, {1, 1}}, 2);
  p.likelihoods = make_mat<double>({{0.9, 0.2, 0.5, 0.1}, {0.1, 0.8, 0.5, 0.3}}, 4);
  p.prior = make_mat<double>({{0.5, 0.5}, {0.5, 0.5}}, 2);
  p.initial = qel::testing::V({1, 0});
  p.final = qel::testing::V({0.5, 0.5});
  std::vector<int> want = {0, 1, 0, 1};
  EXPECT_EQ(take(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final)), want);
  EXPECT_EQ(take(p.logviterbi()), want);
}

TEST(Viterbi, SymbolImpossibleFromTheStartStateIsNeverFirst) {
  Problem p;
  p.trellis = make_mat<int>({{0, NULL_INDEX}, {1, 0}}, 2);
  p.likelihoods = make_mat<double>({{0.99, 0.5}, {0.01, 0.5}}, 2);
  p.prior = make_mat<double>({{1, 1}, {1, 1}}, 2);
  p.initial = qel::testing::V({0, 1});
  p.final = qel::testing::V({1, 1});
  EXPECT_EQ(take(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final))[0], 1);
  EXPECT_EQ(take(p.logviterbi())[0], 1);
}

TEST(Bcjr, UniformCaseGivesTheSymbolPriorInEveryColumn) {
  Problem p;
  p.trellis = make_mat<int>({{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}, 3);
  p.likelihoods = qel::mat_new_set<double>(0.3, 3, 5);
  p.prior = make_mat<double>({{0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}, {0.5, 0.5, 0.5}}, 3);
  p.initial = qel::testing::V({0.2, 0.5, 0.3});
  p.final = qel::testing::V({1, 1, 1});
  mat P = bcjr(p.likelihoods, p.trellis, p.prior, p.initial, p.final);
  for (int t = 0; t < 5; t++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(P[j][t], p.prior[j][0], 1e-15);
  mat_delete(P);
}

TEST(ViterbiSide, ForcesThePathThroughTheOneStateLeft) {
  Problem p;
  p.trellis = make_mat<int>({{0, 0}, {1, 1}}, 2);
  p.likelihoods = make_mat<double>({{0.9, 0.9, 0.9}, {0.1, 0.1, 0.1}}, 3);
  p.prior = make_mat<double>({{0.5, 0.5}, {0.5, 0.5}}, 2);
  p.initial = qel::testing::V({1, 0});
  p.final = qel::testing::V({1, 1});
  p.side_times = qel::testing::I({2});
  p.side = make_mat<double>({{0, 1}}, 2);
  // State 1 at time 2 means symbol 1 at step 1, against the likelihoods.
  EXPECT_EQ(take(viterbi_side(p.likelihoods, p.trellis, p.prior, p.initial, p.side_times, p.side)),
            (std::vector<int>{0, 1, 0}));
  mat P = bcjr_side(p.likelihoods, p.trellis, p.prior, p.initial, p.side_times, p.side);
  EXPECT_EQ(P[1][1], 1.0);
  EXPECT_EQ(P[0][1], 0.0);
  mat_delete(P);
}

TEST(Trellis, NoSideEntriesMatchTheDecodersWithAFlatFinal) {
  Generator g;
  Problem p;
  g.fill(p, 3, 4, 7, 0.3, {});
  ivec none = ivec_new(0);
  mat no_rows = mat_new(0, 4);
  vec ones = vec_new_set(1.0, 4), uniform = vec_new_set(0.25, 4);
  EXPECT_EQ(take(viterbi_side(p.likelihoods, p.trellis, p.prior, p.initial, none, no_rows)),
            take(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, ones)));
  mat with_side = bcjr_side(p.likelihoods, p.trellis, p.prior, p.initial, none, no_rows);
  mat plain = bcjr(p.likelihoods, p.trellis, p.prior, p.initial, uniform);
  EXPECT_TRUE(same_matrix(with_side, plain));
  mat_delete(with_side), mat_delete(plain), ivec_delete(none), mat_delete(no_rows), vec_delete(ones),
      vec_delete(uniform);
}

TEST(Trellis, NoStepsGiveEmptyResults) {
  Generator g;
  Problem p;
  g.fill(p, 3, 4, 0, 0.2, {});
  EXPECT_EQ(take(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final)).size(), 0u);
  EXPECT_EQ(take(p.logviterbi()).size(), 0u);
  mat P = bcjr(p.likelihoods, p.trellis, p.prior, p.initial, p.final);
  EXPECT_EQ(mat_height(P), 3);
  EXPECT_EQ(mat_width(P), 0);
  mat_delete(P);
}

// ---- Against every path, and against the plain loops ----

struct Shape {
  int K, S, N;
  double hole;
  std::vector<double> values;  // empty: continuous
  int shift = 0;               // > 0: a regular trellis
};
const Shape kShapes[] = {
    {2, 2, 6, 0.0, {}},           {3, 4, 5, 0.3, {}},       {2, 3, 7, 0.2, {0.25, 0.5}},
    {3, 3, 5, 0.1, {0, 0.5, 1}},  {4, 2, 4, 0.4, {0.5}},    {2, 4, 6, 0.25, {0, 0.125, 0.5}},
};

TEST(Viterbi, FindsTheBestPathOfAnExhaustiveSearch) {
  Generator g;
  for (const Shape& shape : kShapes)
    for (int trial = 0; trial < 30; trial++) {
      Problem p;
      g.fill(p, shape.K, shape.S, shape.N, shape.hole, shape.values);
      double best = -kInf;
      int count_best = 0;
      std::vector<int> unique;
      for_each_path(p, [&](const Path& path) {
        double m = path_metric(p, path, true);
        if (m > best) best = m, count_best = 0, unique = path.symbols;
        if (m == best) count_best++;
      });
      for (bool log_domain : {false, true}) {
        ::testing::internal::CaptureStderr();  // no-path warnings
        std::vector<int> got = take(log_domain ? p.logviterbi()
                                               : viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final));
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(int(got.size()), p.N());
        if (best == -kInf) continue;  // no surviving path: covered below
        Path path;
        ASSERT_TRUE(follow(p, got, &path)) << "the decoded symbols are not a path of the trellis";
        if (log_domain) continue;  // other roundings: near ties may go either way
        EXPECT_EQ(path_metric(p, path, true), best);
        if (count_best == 1) {
          EXPECT_EQ(got, unique);
        }
      }
    }
}

TEST(Bcjr, MatchesTheExhaustivePosterior) {
  Generator g;
  for (const Shape& shape : kShapes)
    for (int trial = 0; trial < 20; trial++) {
      Problem p;
      g.fill(p, shape.K, shape.S, shape.N, shape.hole, shape.values);
      std::vector<std::vector<double>> want(p.K(), std::vector<double>(p.N(), 0.0));
      double total = 0;
      for_each_path(p, [&](const Path& path) {
        double w = p.initial[path.start] * p.final[path.states.back()];
        for (int t = 0; t < p.N(); t++) w *= p.likelihoods[path.symbols[t]][t] * p.prior[path.symbols[t]][path.states[t]];
        for (int t = 0; t < p.N(); t++) want[path.symbols[t]][t] += w;
        total += w;
      });
      if (total == 0) continue;
      mat P = bcjr(p.likelihoods, p.trellis, p.prior, p.initial, p.final);
      for (int j = 0; j < p.K(); j++)
        for (int t = 0; t < p.N(); t++) EXPECT_NEAR(P[j][t], want[j][t] / total, 1e-12);
      mat_delete(P);
    }
}

// The decoders against the plain loops, to the bit: small trellises with
// holes and ties, side entries inside and outside 1..N, continuous values
// and value sets with zeros; regular trellises of one to four arrivals per
// state (state counts that are and are not multiples of four), and one
// with more arrivals per state than a byte counts.
// Every instruction-set path the machine runs gives the plain loops' bits.
class TrellisOnEveryPath : public qel::testing::SimdPathTest {};
QEL_INSTANTIATE_SIMD_PATHS(TrellisOnEveryPath);

TEST_P(TrellisOnEveryPath, DecodersMatchThePlainLoopsBitForBit) {
  Generator g;
  const Shape more[] = {{4, 16, 50, 0.5, {}},         {2, 8, 40, 0.1, {0, 0.5}},    {8, 5, 30, 0.6, {0.25, 1}},
                        {2, 8, 40, 0, {0.5, 1}, 2},   {2, 6, 40, 0, {}, 2},         {4, 16, 30, 0, {0.25, 0.5}, 4},
                        {3, 9, 30, 0, {0, 0.5, 1}, 3}, {1, 5, 20, 0, {0.5}, 1},     {300, 2, 6, 0, {0.5, 1}, 2}};
  std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.insert(shapes.end(), std::begin(more), std::end(more));
  for (const Shape& shape : shapes)
    for (int trial = 0; trial < 20; trial++) {
      Problem p;
      g.fill(p, shape.K, shape.S, shape.N, shape.hole, shape.values, shape.shift);
      g.add_side(p, shape.values);
      ::testing::internal::CaptureStderr();  // no-path warnings
      EXPECT_EQ(take(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final)),
                take(qel::testing::plain::viterbi({p.likelihoods, p.trellis, p.prior, p.initial, p.final, false})));
      EXPECT_EQ(take(viterbi_side(p.likelihoods, p.trellis, p.prior, p.initial, p.side_times, p.side)),
                take(qel::testing::plain::viterbi(
                    {p.likelihoods, p.trellis, p.prior, p.initial, nullptr, false, p.side_times, p.side})));
      {
        mat ll = p.log_of(p.likelihoods), lp = p.log_of(p.prior);
        vec li = p.log_of(p.initial), lf = p.log_of(p.final);
        EXPECT_EQ(take(logviterbi(ll, p.trellis, lp, li, lf)),
                  take(qel::testing::plain::viterbi({ll, p.trellis, lp, li, lf, true})));
        mat_delete(ll), mat_delete(lp), vec_delete(li), vec_delete(lf);
      }
      ::testing::internal::GetCapturedStderr();
      mat got = bcjr(p.likelihoods, p.trellis, p.prior, p.initial, p.final);
      mat want = qel::testing::plain::bcjr({p.likelihoods, p.trellis, p.prior, p.initial, p.final});
      EXPECT_TRUE(same_matrix(got, want));
      mat_delete(got), mat_delete(want);
      got = bcjr_side(p.likelihoods, p.trellis, p.prior, p.initial, p.side_times, p.side);
      want = qel::testing::plain::bcjr({p.likelihoods, p.trellis, p.prior, p.initial, nullptr, p.side_times, p.side});
      EXPECT_TRUE(same_matrix(got, want));
      mat_delete(got), mat_delete(want);
    }
}

// Thousands of steps of likelihoods around 1e-3: the products of a path
// underflow long before the end, the normalised and logarithmic recursions
// do not.
TEST(Trellis, LongRunsDoNotUnderflow) {
  Generator g;
  Problem p;
  const int K = 3, S = 5, N = 4000;
  g.fill(p, K, S, N, 0.0, {});
  for (int s = 0; s < S; s++) p.initial[s] = s == 0, p.final[s] = 1;
  mat_set(p.prior, 1.0);
  std::vector<int> sent(N);
  int state = 0;
  for (int t = 0; t < N; t++) {
    sent[t] = int(g.gen() % K);
    for (int j = 0; j < K; j++) p.likelihoods[j][t] = j == sent[t] ? 2e-3 : 1e-3;
    state = p.trellis[sent[t]][state];
  }
  EXPECT_EQ(take(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final)), sent);
  mat P = bcjr(p.likelihoods, p.trellis, p.prior, p.initial, p.final);
  mat want = qel::testing::plain::bcjr({p.likelihoods, p.trellis, p.prior, p.initial, p.final});
  EXPECT_TRUE(same_matrix(P, want));
  for (int t = 0; t < N; t++) {
    double sum = 0;
    for (int j = 0; j < K; j++) sum += P[j][t];
    ASSERT_NEAR(sum, 1.0, 1e-12) << "column " << t;
  }
  mat_delete(P), mat_delete(want);
}

// ---- Answers where the plain loops go wrong ----

// Every state impossible at step 2: no path survives, and the decoders warn
// and return NULL_INDEX everywhere instead of tracing back from state -1.
TEST(Viterbi, NoSurvivingPathWarnsAndReturnsNullIndex) {
  Problem p;
  p.trellis = make_mat<int>({{0, 1}, {1, NULL_INDEX}}, 2);
  p.likelihoods = make_mat<double>({{0.5, 0.5, 0.0, 0.5}, {0.5, 0.5, 0.0, 0.5}}, 4);
  p.prior = make_mat<double>({{1, 1}, {1, 1}}, 2);
  p.initial = qel::testing::V({1, 0});
  p.final = qel::testing::V({1, 1});
  const std::string head = "## QEL Warning : io:80 ##  ";
  const std::string tail = ": no path has a probability above zero; every decoded symbol is NULL_INDEX\n";
  const std::vector<int> none(4, NULL_INDEX);
  ivec no_side = ivec_new(0);
  mat no_rows = mat_new(0, 2);
  struct Case {
    const char* name;
    std::function<ivec()> run;
  } cases[] = {
      {"viterbi", [&] { return viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final); }},
      {"logviterbi", [&] { return p.logviterbi(); }},
      {"viterbi_side",
       [&] { return viterbi_side(p.likelihoods, p.trellis, p.prior, p.initial, no_side, no_rows); }},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(take(c.run()), none) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), head + c.name + tail);
  }
  // A final distribution that excludes every reachable state does the same.
  p.likelihoods[0][2] = p.likelihoods[1][2] = 0.5;
  p.final[0] = p.final[1] = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(take(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final)), none);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), head + "viterbi" + tail);
  ivec_delete(no_side), mat_delete(no_rows);
}

// viterbi_side applies a pending entry after the first step whose time is
// not below the entry's: an entry at time 0 or before counts at time 1, one
// after N never.
TEST(ViterbiSide, EntryIsAppliedAtTheFirstStepNotBeforeItsTime) {
  struct Case {
    int time;
    std::vector<int> path;
  };
  // State 1 is forced at the step the entry is applied: symbol 1 there.
  const Case cases[] = {{-1, {1, 0, 0}}, {0, {1, 0, 0}}, {1, {1, 0, 0}},
                        {2, {0, 1, 0}},  {3, {0, 0, 1}}, {4, {0, 0, 0}}};
  for (const Case& c : cases) {
    Problem p;
    p.trellis = make_mat<int>({{0, 0}, {1, 1}}, 2);
    p.likelihoods = make_mat<double>({{0.9, 0.9, 0.9}, {0.1, 0.1, 0.1}}, 3);
    p.prior = make_mat<double>({{0.5, 0.5}, {0.5, 0.5}}, 2);
    p.initial = qel::testing::V({1, 0});
    p.final = qel::testing::V({1, 1});  // not used by viterbi_side
    p.side_times = qel::testing::I({c.time});
    p.side = make_mat<double>({{0, 1}}, 2);
    EXPECT_EQ(take(viterbi_side(p.likelihoods, p.trellis, p.prior, p.initial, p.side_times, p.side)), c.path)
        << "entry at time " << c.time;
  }
}

// bcjr_side passes over side entries at time 0 or after N (applied only at
// their own step, they would hold back the cursors), so adding them changes
// nothing; viterbi_side applies the one at time 0 at time 1 and passes over
// the one after N.
TEST(Trellis, SideEntriesOutsideTheSteps) {
  Generator g;
  Problem p;
  g.fill(p, 3, 4, 6, 0.2, {});
  for (int s = 0; s < 4; s++) p.initial[s] = 1;
  ivec times = qel::testing::I({2, 6});
  mat probabilities = make_mat<double>({{0.1, 0.9, 0.3, 0.2}, {0.7, 0.1, 0.1, 0.4}}, 4);
  ivec wide_times = qel::testing::I({0, 2, 6, 7});
  mat wide = make_mat<double>({{1, 0, 0, 0}, {0.1, 0.9, 0.3, 0.2}, {0.7, 0.1, 0.1, 0.4}, {0, 0, 0, 1}}, 4);
  mat want = bcjr_side(p.likelihoods, p.trellis, p.prior, p.initial, times, probabilities);
  mat got = bcjr_side(p.likelihoods, p.trellis, p.prior, p.initial, wide_times, wide);
  EXPECT_TRUE(same_matrix(got, want));
  ivec first_times = qel::testing::I({1, 2, 6});
  mat first = make_mat<double>({{1, 0, 0, 0}, {0.1, 0.9, 0.3, 0.2}, {0.7, 0.1, 0.1, 0.4}}, 4);
  EXPECT_EQ(take(viterbi_side(p.likelihoods, p.trellis, p.prior, p.initial, wide_times, wide)),
            take(viterbi_side(p.likelihoods, p.trellis, p.prior, p.initial, first_times, first)));
  mat_delete(want), mat_delete(got), ivec_delete(times), ivec_delete(wide_times), mat_delete(probabilities),
      mat_delete(wide), ivec_delete(first_times), mat_delete(first);
}

TEST(TrellisDeathTest, EntriesThatAreNoStateStopTheProcess) {
  Problem p;
  p.trellis = make_mat<int>({{0, 2}, {1, 1}}, 2);
  p.likelihoods = make_mat<double>({{0.5}, {0.5}}, 1);
  p.prior = make_mat<double>({{1, 1}, {1, 1}}, 2);
  p.initial = qel::testing::V({1, 0});
  p.final = qel::testing::V({1, 1});
  EXPECT_DEATH(viterbi(p.likelihoods, p.trellis, p.prior, p.initial, p.final), "trellis entry is not a state");
  EXPECT_DEATH(bcjr(p.likelihoods, p.trellis, p.prior, p.initial, p.final), "trellis entry is not a state");
}

}  // namespace
