/*
 * Checks the library's Mersenne Twister and ziggurat normal deviates against an independent
 * implementation written inside this test. ReferenceMT repeats seeding by one word or by a key
 * array, and the block regeneration. MatchesReference then draws from it in step with the
 * library's process-wide generator, so each test seeds both sides alike before comparing. Because
 * that state is shared, every test reseeds it first, and the unseeded case runs in a child
 * process. The ziggurat tests rebuild the strip tables from their rule, replay the sampling steps
 * on reference words, and check the moments of ten million deviates.
 */
#include "random/mt19937.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "random/mt19937_impl.h"

namespace {

// A plain transcription of the original MT19937 (index-driven, mag01 table),
// independent of the library's lazily regenerated form.
class ReferenceMT {
 public:
  explicit ReferenceMT(uint32_t s) { init(s); }
  // Seeding by key array. The state is first filled from a fixed seed, then mixed with the key
  // over max(624, key_length) steps, then mixed again over 623 steps. The index i runs 1 .. 623
  // and wraps back to 1 after copying word 623 into word 0, while j cycles through the key.
  ReferenceMT(const uint32_t* key, int key_length) {
    init(19650218u);
    int i = 1, j = 0;
    for (int k = (624 > key_length ? 624 : key_length); k; k--) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + uint32_t(j);
      i++, j++;
      if (i >= 624) mt[0] = mt[623], i = 1;
      if (j >= key_length) j = 0;
    }
    for (int k = 623; k; k--) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
      i++;
      if (i >= 624) mt[0] = mt[623], i = 1;
    }
    // Word 0 keeps only its top bit, so the state can never be all zero, whatever the key.
    mt[0] = 0x80000000u;
  }

  // Regenerates all 624 words once the index reaches 624. The work is split in three because word
  // kk + 397 runs past the end. The first loop reads ahead in old words, the second reads words
  // already regenerated at kk - 227, and the last word pairs with the new word 0.
  uint32_t int32() {
    static const uint32_t mag01[2] = {0u, 0x9908b0dfu};
    uint32_t y;
    if (mti >= 624) {
      int kk;
      for (kk = 0; kk < 624 - 397; kk++) {
        y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
        mt[kk] = mt[kk + 397] ^ (y >> 1) ^ mag01[y & 1u];
      }
      for (; kk < 623; kk++) {
        y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
        mt[kk] = mt[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 1u];
      }
      y = (mt[623] & 0x80000000u) | (mt[0] & 0x7fffffffu);
      mt[623] = mt[396] ^ (y >> 1) ^ mag01[y & 1u];
      mti = 0;
    }
    y = mt[mti++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
  }
  // The next int32 then regenerates at once and discards the unread words, like an explicit
  // mt19937_next_state.
  void force_regeneration() { mti = 624; }
  double real2() { return int32() * (1.0 / 4294967296.0); }
  double real3() { return (double(int32()) + 0.5) * (1.0 / 4294967296.0); }

 private:
  // The one-word seeding recurrence ends with mti at 624, so the first int32 call regenerates the
  // block before any word is handed out.
  void init(uint32_t s) {
    mt[0] = s;
    for (mti = 1; mti < 624; mti++) mt[mti] = 1812433253u * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + uint32_t(mti);
  }
  uint32_t mt[624];
  int mti = 625;
};

// Shared by the key-seeding comparison and the fixed keyed outputs below.
const uint32_t kKey[] = {0x123, 0x234, 0x345, 0x456};

// 2000 words of int32, then 2000 real2 doubles, against the reference.
::testing::AssertionResult MatchesReference(ReferenceMT& ref) {
  // 2000 words cross the regenerations at words 624, 1248 and 1872, so the lazy regeneration is
  // exercised several times. It returns at the first mismatch with its index.
  for (int k = 0; k < 2000; k++) {
    uint32_t want = ref.int32(), got = mt19937_rand_int32();
    if (got != want) return ::testing::AssertionFailure() << "int32 output " << k << ": " << got << " != " << want;
  }
  // These doubles continue the same stream from word 2000, so the conversion is also checked after
  // several blocks.
  for (int k = 0; k < 2000; k++) {
    double want = ref.real2(), got = mt19937_rand_real2();
    if (got != want) return ::testing::AssertionFailure() << "real2 output " << k << ": " << got << " != " << want;
  }
  return ::testing::AssertionSuccess();
}

TEST(Mt19937, UnseededProgramGivesTheSequenceOfSeed5489) {
  // A fresh process, so that nothing has seeded the generator yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe death-test style runs the body in a freshly started process, so no earlier
  // test's seeding reaches it. The child exits with 0 only when every output matched.
  EXPECT_EXIT(
      {
        ReferenceMT ref(5489u);
        std::exit(MatchesReference(ref) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Mt19937, MatchesTheReferenceForSeedsAndKeyArray) {
  for (uint32_t s : {5489u, 0u, 1u, 19650218u, 0xffffffffu}) {
    SCOPED_TRACE(s);
    ReferenceMT ref(s);
    mt19937_srand(s);
    EXPECT_TRUE(MatchesReference(ref));
  }
  ReferenceMT ref(kKey, 4);
  mt19937_srand_by_array(kKey, 4);
  EXPECT_TRUE(MatchesReference(ref));
  // A key longer than the state takes the other branch of the mixing loop.
  std::vector<uint32_t> long_key(700);
  // 700 words are more than the 624-word state, so the first mixing loop runs 700 times instead of
  // 624.
  for (size_t k = 0; k < long_key.size(); k++) long_key[k] = uint32_t(k * 2654435761u);
  ReferenceMT ref_long(long_key.data(), int(long_key.size()));
  mt19937_srand_by_array(long_key.data(), unsigned(long_key.size()));
  EXPECT_TRUE(MatchesReference(ref_long));
}

TEST(Mt19937, PublishedOutputs) {
  // Fixed output words, independent of ReferenceMT, so an error shared by both implementations
  // would still show.
  qel_seed(5489u);
  const uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
  for (uint32_t want : first) EXPECT_EQ(mt19937_rand_int32(), want);
  // Words 0 .. 4 were read above and this skips to index 9999, the ten-thousandth word after
  // seeding.
  for (int k = 5; k < 9999; k++) mt19937_rand_int32();
  EXPECT_EQ(mt19937_rand_int32(), 4123659995u);

  mt19937_srand_by_array(kKey, 4);
  const uint32_t keyed[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
  for (uint32_t want : keyed) EXPECT_EQ(mt19937_rand_int32(), want);
}

TEST(Mt19937, OutputFormsOfOneWord) {
  struct Form {
    const char* name;
    double (*routine)(void);
    double (*from_word)(uint32_t);
  };
  // Each form pairs a routine with the value it must give for one raw reference word.
  const Form forms[] = {
      {"real1", mt19937_rand_real1, [](uint32_t y) { return double(y) * 2.3283064370807974e-10; }},
      {"real2", mt19937_rand_real2, [](uint32_t y) { return double(y) * 2.3283064365386963e-10; }},
      {"real3", mt19937_rand_real3, [](uint32_t y) { return (double(y) + 0.5) / 4294967296.0; }},
      {"rand", mt19937_rand, [](uint32_t y) { return double(y) / 4294967296.0; }},
      {"qel_rand", qel_rand, [](uint32_t y) { return double(y) / 4294967296.0; }},
      {"int31", [] { return double(mt19937_rand_int31()); }, [](uint32_t y) { return double(y >> 1); }},
  };
  // Both sides reseed with 77 for each form, so every routine starts from the same words. 1500
  // draws cross two block regenerations.
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    ReferenceMT ref(77u);
    qel_seed(77u);
    for (int k = 0; k < 1500; k++) ASSERT_EQ(form.routine(), form.from_word(ref.int32())) << k;
  }
  ReferenceMT ref(77u);
  qel_seed(77u);
  // Each res53 output consumes two reference words: the first keeps its top 27 bits, the second
  // its top 26.
  for (int k = 0; k < 1500; k++) {
    uint32_t a = ref.int32() >> 5, b = ref.int32() >> 6;
    ASSERT_EQ(mt19937_rand_res53(), (a * 67108864.0 + b) / 9007199254740992.0) << k;
  }
  // The extreme words: real1 reaches 1, real2 stays below it, real3 never
  // touches either end.
  EXPECT_EQ(double(0xffffffffu) * 2.3283064370807974e-10, 1.0);
  EXPECT_LT(double(0xffffffffu) * 2.3283064365386963e-10, 1.0);
  EXPECT_LT((double(0xffffffffu) + 0.5) / 4294967296.0, 1.0);
  EXPECT_GT((0.0 + 0.5) / 4294967296.0, 0.0);
}

TEST(Mt19937, SeedingDiscardsTheRestOfTheBlock) {
  qel_seed(42u);
  std::vector<uint32_t> first(10);
  for (auto& w : first) w = mt19937_rand_int32();
  // Reseeding must restore the first ten words after any number of extra draws: none, part of a
  // block, exactly one block (624), one past it, and several blocks.
  for (int skip : {0, 1, 5, 623, 624, 625, 3000}) {
    SCOPED_TRACE(skip);
    for (int k = 0; k < skip; k++) mt19937_rand_int32();
    qel_seed(42u);
    for (uint32_t w : first) EXPECT_EQ(mt19937_rand_int32(), w);
  }
  // An explicit regeneration starts a new block, of which the draws see the
  // first 623 words before the next regeneration (the word counter is left
  // as if a word had been handed out).
  ReferenceMT ref(42u);
  // The reference hands out word 0 and is then forced to regenerate, matching the library's one
  // draw followed by mt19937_next_state.
  ref.int32();
  ref.force_regeneration();
  qel_seed(42u);
  mt19937_rand_int32();
  mt19937_next_state();
  for (int k = 0; k < 1300; k++) {
    // At k = 623 the library regenerates, while the reference still holds word 623 of its block.
    // Reading and dropping that word makes both regenerate together, and regeneration depends only
    // on the state words.
    if (k == 623) ref.int32();
    ASSERT_EQ(mt19937_rand_int32(), ref.int32()) << k;
  }
}

TEST(Mt19937, RandomizeSeedsWithTheMicroseconds) {
  timeval before, after;
  gettimeofday(&before, nullptr);
  // The seed comes from the microseconds read between the two clock reads, so one value in that
  // window must reproduce the first word.
  qel_randomize();
  uint32_t got = mt19937_rand_int32();
  gettimeofday(&after, nullptr);
  bool found = false;
  // Walks the microsecond values from before to after, wrapping from 999999 to 0 if a second
  // boundary falls between the reads. It stops at after even when nothing matched.
  for (long us = before.tv_usec; !found; us = (us + 1) % 1000000) {
    ReferenceMT ref{uint32_t(us)};
    found = ref.int32() == got;
    if (us == after.tv_usec) break;
  }
  EXPECT_TRUE(found) << "no microsecond value between " << before.tv_usec << " and " << after.tv_usec;
}

// ---- Ziggurat ----

using namespace qel::ziggurat;

double f(double x) { return std::exp(-x * x / 2); }

TEST(Ziggurat, TablesFollowTheStripRule) {
  // The rule, in plain double arithmetic: right edges down from the tail
  // start, equal strip areas v, base strip of equivalent width q.
  const double m = 4294967296.0;
  // q, the base strip's equivalent width, is recovered from zwn[0]; v = q f(r) is then the common
  // area of every strip.
  const double q = zwn[0] * m;
  const double x255 = 3.655420419026942432;
  const double v = q * f(x255);
  double x[256];
  x[255] = x255;
  // Solves f(x_i) = v / x_{i+1} + f(x_{i+1}) for x_i. Each strip's rectangle, as wide as its own
  // right edge and rising to the next edge's height, then has area v, and the edges shrink going
  // up towards strip 1.
  for (int i = 254; i >= 1; i--) x[i] = std::sqrt(-2 * std::log(v / x[i + 1] + f(x[i + 1])));
  // A base-strip draw below zkn[0] maps to an abscissa below r. zkn[1] = 0 means the top strip
  // never takes the fast path.
  EXPECT_EQ(zkn[0], uint32_t(x255 / q * m));
  EXPECT_EQ(zkn[1], 0u);
  EXPECT_EQ(zfn[0], 1.0);
  for (int i = 1; i < 256; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(zfn[i], f(x[i]), 1e-12 * zfn[i]);
    EXPECT_NEAR(zwn[i], x[i] / m, 1e-12 * zwn[i]);
    if (i >= 2) {
      // A strip's fast bound is the ratio of the narrower edge above to its own edge, times 2^32.
      // The truncated table value may differ from this double recomputation by one count.
      EXPECT_NEAR(double(zkn[i]), std::floor(x[i - 1] / x[i] * m), 1.0);
    }
  }
  EXPECT_NEAR(x[255], r, 1e-13);
  EXPECT_NEAR(r * r_inv, 1.0, 1e-13);
}

TEST(Ziggurat, TablesHoldTheQuotedValues) {
  // Values known to 14 significant digits.
  const struct {
    const char* name;
    double got, want;
  } values[] = {
      {"zfn[1]", zfn[1], 0.97710143059782},       {"zfn[255]", zfn[255], 0.0012544610762767},
      {"zwn[0]", zwn[0], 9.1478851695481e-10},    {"zwn[1]", zwn[1], 5.0115208832011e-11},
      {"zwn[255]", zwn[255], 8.5109388898754e-10},
  };
  // The tolerance is half a unit in the 14th significant digit, relative to each value.
  for (const auto& value : values) EXPECT_NEAR(value.got, value.want, 0.5e-13 * value.want) << value.name;
  EXPECT_EQ(zkn[0], 3995918566u);
  EXPECT_EQ(zkn[2], 3230394625u);
  EXPECT_EQ(zkn[255], 4053578179u);
}

// The ziggurat step by step on the reference generator; counts the paths.
struct Paths {
  long fast = 0, tail = 0, wedge = 0, rejected = 0, beyond_r = 0;
};

double ReferenceRandn(ReferenceMT& ref, Paths& paths) {
  for (;;) {
    uint32_t u = ref.int32();
    // One word supplies three things: its low 8 bits choose the strip, bit 0x800 gives the sign,
    // and the whole word times zwn[i] gives the abscissa.
    int i = int(u & 255);
    double x = u * zwn[i];
    double s = (u & 0x800) ? 1 : -1;
    // Below zkn[i] the abscissa lies within the narrower strip above, where the density is surely
    // higher, so it is accepted without computing the exponential.
    if (u < zkn[i]) {
      paths.fast++;
      return s * x;
    }
    // A base-strip draw outside the rectangle gives a tail sample r + a. Here a is exponential
    // with rate r and is kept when a^2 <= 2b for an exponential b. real3 keeps both logarithms
    // finite.
    if (i == 0) {
      double a, b;
      do {
        a = -0.2735663440503 * std::log(ref.real3());
        b = -std::log(ref.real3());
      } while (!(a * a <= 2 * b));
      paths.tail++;
      return s * (3.6554204190269 + a);
    }
    // A wedge point is accepted when the density at x lies above a uniform point between the
    // strip's two heights. A rejection starts over with a fresh word.
    double U = ref.real3();
    if (std::exp(-0.5 * x * x) - zfn[i] > U * (zfn[i - 1] - zfn[i])) {
      paths.wedge++;
      if (std::fabs(x) > 3.6554204190269) paths.beyond_r++;
      return s * x;
    }
    paths.rejected++;
  }
}

TEST(Ziggurat, RandnFollowsTheStepsExactly) {
  for (uint32_t s : {5489u, 2024u}) {
    SCOPED_TRACE(s);
    ReferenceMT ref(s);
    Paths paths;
    qel_seed(s);
    for (int k = 0; k < 1000000; k++) {
      double want = ReferenceRandn(ref, paths);
      ASSERT_EQ(qel_randn(), want) << k;
    }
    // Same number of words consumed.
    EXPECT_EQ(mt19937_rand_int32(), ref.int32());
    // These lower bounds ensure that the rare tail, wedge and rejection paths actually ran.
    EXPECT_GT(paths.tail, 50);
    EXPECT_GT(paths.wedge, 1000);
    EXPECT_GT(paths.rejected, 100);
    // Beyond r only through the tail.
    EXPECT_EQ(paths.beyond_r, 0);
  }
}

TEST(Ziggurat, SeedRestartsTheNormalSequence) {
  qel_seed(9u);
  std::vector<double> first(2000);
  for (auto& x : first) x = qel_randn();
  // One extra word is drawn before reseeding, so a reseed that failed to restart the sequence
  // would shift every later deviate.
  mt19937_rand_real3();
  qel_seed(9u);
  for (double x : first) ASSERT_EQ(qel_randn(), x);
}

TEST(Ziggurat, RandnStatistics) {
  const int n = 10000000;
  qel_seed(12345u);
  double sum = 0, sum2 = 0, sum4 = 0;
  long beyond_r = 0;
  bool finite = true;
  for (int k = 0; k < n; k++) {
    double x = qel_randn();
    finite = finite && std::isfinite(x);
    sum += x;
    sum2 += x * x;
    sum4 += x * x * x * x;
    if (std::fabs(x) > r) beyond_r++;
  }
  EXPECT_TRUE(finite);
  double mean = sum / n;
  double var = sum2 / n - mean * mean;
  // For n normal samples the standard errors of the mean, variance and kurtosis (3 for a normal)
  // are 1/sqrt(n), sqrt(2/n) and sqrt(24/n).
  double kurtosis = sum4 / n / (var * var);
  // Five standard errors each.
  EXPECT_NEAR(mean, 0.0, 5 / std::sqrt(double(n)));
  EXPECT_NEAR(var, 1.0, 5 * std::sqrt(2.0 / n));
  EXPECT_NEAR(kurtosis, 3.0, 5 * std::sqrt(24.0 / n));
  double p_tail = std::erfc(r / std::sqrt(2.0));  // two-sided, about 2.6e-4
  double expected = p_tail * n;
  // About 2600 of the ten million deviates should lie beyond r. The tolerance is five Poisson
  // standard deviations, about 250.
  EXPECT_NEAR(double(beyond_r), expected, 5 * std::sqrt(expected));
}

}  // namespace
