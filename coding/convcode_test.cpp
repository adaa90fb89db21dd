/*
 * Tests the convolutional code unit from its own side: a Code wrapper builds a code from generator
 * rows and a feedback mask, and encodes bit or symbol vectors through the object's function slots.
 * bsc_log_likelihoods turns coded bits into the label-by-step log-likelihood matrix that the
 * Viterbi decoders read, and random_bits supplies seeded inputs. The tests check the encoder's
 * outputs and trellis tables, noiseless and one-error decoding, the warning given when no path
 * survives, the object's type checks, and the refusal of codes that are too large.
 */
#include "coding/convcode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coding/convcode_impl.h"
#include "containers/mat_impl.h"
#include "containers/vec_testing.h"

namespace {

using qel::testing::take;
const double kInf = std::numeric_limits<double>::infinity();

// A code in its own heap block, deleted through its destructor slot.
class Code {
 public:
  // Row i of the initializer becomes generator row i; the matrix width comes from the first row,
  // so every row must be as long as the first.
  Code(std::initializer_list<std::initializer_list<int>> rows, int feedback) {
    imat g = qel::mat_new<int>(int(rows.size()), int(rows.begin()->size()));
    int i = 0;
    for (auto& row : rows) {
      int j = 0;
      for (int x : row) g[i][j++] = x;
      i++;
    }
    code_ = qel_convolutional_code_t_instanciate(std::malloc(sizeof(qel_convolutional_code_t)), 0, g, feedback);
    imat_delete(g);  // the object keeps its own copy
  }
  // A generator pair becomes one row with no feedback, which gives a rate-1/2 feedforward code.
  explicit Code(const int* pair) : Code({{pair[0], pair[1]}}, 0) {}
  Code(const Code&) = delete;
  ~Code() { code_->base.destructor(code_); }
  qel_convolutional_code_t* operator->() const { return code_; }
  qel_convolutional_code_t* get() const { return code_; }

  std::vector<byte> encode(const std::vector<byte>& bits) const {
    bvec b = qel::testing::make(bits);
    std::vector<byte> r = take(code_->encode(code_, b));
    bvec_delete(b);
    return r;
  }
  std::vector<int> encode_symbolic(const std::vector<int>& symbols) const {
    ivec s = qel::testing::make(symbols);
    std::vector<int> r = take(code_->encode_symbolic(code_, s));
    ivec_delete(s);
    return r;
  }

 private:
  qel_convolutional_code_t* code_;
};

// Log-likelihoods of the labels for coded bits seen through a binary
// symmetric channel of crossover p; p = 0 gives 0 for the sent label and
// -infinity for the others.
mat bsc_log_likelihoods(const Code& code, const std::vector<byte>& coded, double p) {
  // N counts whole steps only: a trailing partial group of fewer than n bits gets no column.
  const int n = code->n, N = int(coded.size()) / n;
  mat ll = qel::mat_new<double>(code->num_labels, N);
  for (int L = 0; L < code->num_labels; L++)
    for (int t = 0; t < N; t++) {
      double sum = 0;
      // Bit j of label L is read from the high end, so for n = 2, label 2 means bits 1 then 0;
      // with p = 0 a mismatch adds log(0) = -infinity and a match adds log(1) = 0.
      for (int j = 0; j < n; j++) sum += coded[t * n + j] == ((L >> (n - 1 - j)) & 1) ? std::log(1 - p) : std::log(p);
      ll[L][t] = sum;
    }
  return ll;
}

std::vector<byte> random_bits(int count, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<byte> bits(count);
  // Only the low bit of each generator output is kept, so a fixed seed always yields the same bit
  // sequence.
  for (byte& b : bits) b = byte(gen() & 1);
  return bits;
}

// ---- Encoding ----

TEST(ConvCode, FiveSevenCodeEncodesAsWorkedOut) {
  Code code(qel_cc_generators_conv_code_2);
  EXPECT_EQ(code->k, 1);
  EXPECT_EQ(code->n, 2);
  EXPECT_EQ(code->memory, 2);
  EXPECT_EQ(code->num_states, 4);
  EXPECT_EQ(code->num_inputs, 2);
  EXPECT_EQ(code->num_labels, 4);
  // Each step's n coded bits are packed with the first bit highest, so the pairs 11, 10, 11 are
  // the labels 3, 2, 3.
  EXPECT_EQ(code.encode({1, 0, 0}), (std::vector<byte>{1, 1, 1, 0, 1, 1}));
  EXPECT_EQ(code.encode_symbolic({1, 0, 0}), (std::vector<int>{3, 2, 3}));
  // From state 0, label 0 stays and label 3 goes to state 2; 1 and 2 cannot leave it.
  EXPECT_EQ(code->next_by_label[0][0], 0);
  EXPECT_EQ(code->next_by_label[3][0], 2);
  // NULL_INDEX marks a label that has no transition out of the state.
  EXPECT_EQ(code->next_by_label[1][0], NULL_INDEX);
  EXPECT_EQ(code->next_by_label[2][0], NULL_INDEX);
  EXPECT_EQ(code->input_by_label[3][0], 1);
  EXPECT_EQ(qel::qel_convolutional_code_trellis_label(code.get(), 2, 0), 2);
  EXPECT_EQ(qel::qel_convolutional_code_trellis_next(code.get(), 2, 0), 1);
  EXPECT_EQ(code->log_initial[0], 0.0);
  EXPECT_EQ(code->log_initial[3], -kInf);
  EXPECT_EQ(code->log_final[3], 0.0);
  EXPECT_EQ(code->log_prior[2][1], 0.0);
}

TEST(ConvCode, IncompleteLastGroupIsIgnoredAndNonZeroBytesAreOnes) {
  Code code({{7, 5, 3}, {2, 1, 3}}, 0);
  EXPECT_EQ(code->k, 2);
  EXPECT_EQ(code->memory, 3);
  std::vector<byte> seven = {1, 0, 1, 1, 0, 1, 1};
  std::vector<byte> six(seven.begin(), seven.end() - 1);
  // With k = 2 the seven bits make three whole symbols; three steps of n = 3 give 9 coded bits,
  // and the seventh bit is dropped.
  EXPECT_EQ(code.encode(seven).size(), 9u);
  EXPECT_EQ(code.encode(seven), code.encode(six));
  // The first bit of a group is the high bit of the symbol.
  std::vector<byte> symbols_bits;
  std::vector<int> labels = code.encode_symbolic({2, 3, 1});
  for (int L : labels)
    for (int j = 0; j < 3; j++) symbols_bits.push_back(byte((L >> (2 - j)) & 1));
  EXPECT_EQ(code.encode(six), symbols_bits);
  // Each nonzero byte counts as a one, so 2, 0, 7, 1, 0, 255 reads as 1, 0, 1, 1, 0, 1, the same
  // as `six`.
  EXPECT_EQ(code.encode({2, 0, 7, 1, 0, 255}), symbols_bits);
}

TEST(ConvCode, RecursiveCodeFollowsTheFeedbackParity) {
  Code code({{7, 5}}, 7);
  EXPECT_EQ(code->memory, 2);
  // The impulse response does not die out: states 2, 3, 1, 2, ...
  EXPECT_EQ(code.encode_symbolic({1, 0, 0, 0}), (std::vector<int>{3, 2, 2, 0}));
  EXPECT_EQ(qel::qel_convolutional_code_trellis_next(code.get(), 2, 0), 3);
  EXPECT_EQ(qel::qel_convolutional_code_trellis_next(code.get(), 3, 0), 1);
}

// Every rate-1/2 code with the current bit in both generators: each state
// has two labels out, and the decoder's trellis two defined rows per column.
TEST(ConvCode, PredefinedPairsHaveTheirMemoryAndTwoBranchesPerState) {
  const struct {
    const int* pair;
    int memory;
  } cases[] = {{qel_cc_generators_conv_code_1, 1},
               {qel_cc_generators_conv_code_2, 2},
               {qel_cc_generators_conv_code_3, 3},
               {qel_cc_generators_conv_code_4, 4},
               {qel_cc_generators_conv_code_6, 6}};
  for (const auto& c : cases) {
    Code code(c.pair);
    EXPECT_EQ(code->memory, c.memory);
    EXPECT_EQ(code->num_states, 1 << c.memory);
    ASSERT_EQ(imat_height(code->next_by_label), 4);
    ASSERT_EQ(imat_width(code->next_by_label), 1 << c.memory);
    for (int s = 0; s < code->num_states; s++) {
      int defined = 0;
      // Each state must have exactly two labels with a defined next state; two inputs sharing a
      // label would leave only one.
      for (int L = 0; L < 4; L++) defined += code->next_by_label[L][s] != NULL_INDEX;
      EXPECT_EQ(defined, 2) << "state " << s;
    }
  }
  EXPECT_EQ(qel_cc_generators_conv_code_6[0], 91);
  EXPECT_EQ(qel_cc_generators_conv_code_6[1], 121);
}

TEST(ConvCode, HighestSetBit) {
  const struct {
    unsigned x;
    int want;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {0x5b, 7}, {0x80000000u, 32}, {0xffffffffu, 32}};
  for (const auto& c : cases) EXPECT_EQ(qel::highest_set_bit(c.x), c.want) << c.x;
}

// Generator 1 with feedback 2: the label is the state whatever the input,
// so next_by_label keeps only input 1's move.  The encoder still sends each
// input to its own next state.
TEST(ConvCode, InputsSharingALabelKeepTheirOwnNextStates) {
  Code code({{1}}, 2);
  EXPECT_EQ(code->label_by_input[0][1], code->label_by_input[1][1]);
  EXPECT_EQ(code->next_by_label[1][1], 1);
  EXPECT_EQ(code.encode_symbolic({1, 0, 1, 1}), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(code.encode({1, 0, 1, 1}), (std::vector<byte>{0, 1, 0, 1}));
}

// ---- Decoding ----

TEST(ConvCode, NoiselessDecodingReturnsTheInput) {
  const struct {
    std::initializer_list<std::initializer_list<int>> generators;
    int feedback;
  } cases[] = {{{{2, 3}}, 0},          {{{5, 7}}, 0},  {{{13, 15}}, 0}, {{{19, 27}}, 0},
               {{{91, 121}}, 0},       {{{7, 5}}, 7},  {{{7, 5, 3}, {2, 1, 3}}, 0}, {{{15, 13}}, 11}};
  // The seed goes up per case, so each code is tested on different bits.
  unsigned seed = 1;
  for (const auto& c : cases) {
    Code code(c.generators, c.feedback);
    std::vector<byte> bits = random_bits(code->k * 120, seed++);
    std::vector<byte> coded = code.encode(bits);
    mat ll = bsc_log_likelihoods(code, coded, 0.0);
    // With p = 0 only the labels actually sent have finite likelihood, so the only finite-metric
    // path is the encoded one and decoding must be exact.
    EXPECT_EQ(take(qel_viterbi_decode(code.get(), ll)), bits);
    std::vector<int> symbols(120);
    for (int i = 0; i < 120; i++)
      for (int j = 0; j < code->k; j++) symbols[i] = symbols[i] << 1 | bits[i * code->k + j];
    EXPECT_EQ(take(qel_viterbi_decode_symbolic(code.get(), ll)), symbols);
    mat_delete(ll);
  }
}

TEST(ConvCode, OneFlippedBitOfABinarySymmetricChannelIsCorrected) {
  Code code(qel_cc_generators_conv_code_2);
  std::vector<byte> bits = random_bits(100, 77);
  std::vector<byte> coded = code.encode(bits);
  // Index 101 is the second bit of step 50 for n = 2; at p = 0.01 that single error costs less
  // than any other path.
  coded[101] ^= 1;
  mat ll = bsc_log_likelihoods(code, coded, 0.01);
  EXPECT_EQ(take(qel_viterbi_decode(code.get(), ll)), bits);
  mat_delete(ll);
}

// Step 3 impossible for every label: no path survives.  The decoders warn
// and answer NULL_INDEX symbols and 0 bits, of the right lengths.
TEST(ConvCode, NoSurvivingPathGivesNullSymbolsAndZeroBits) {
  Code code({{7, 5, 3}, {2, 1, 3}}, 0);
  std::vector<byte> bits = random_bits(2 * 6, 5);
  mat ll = bsc_log_likelihoods(code, code.encode(bits), 0.0);
  // Setting column 3 to -infinity for every label makes every path impossible there, whatever the
  // other columns hold.
  for (int L = 0; L < code->num_labels; L++) ll[L][3] = -kInf;
  // The captured stderr must equal this exact text, prefix and newline included.
  const std::string warning =
      "## QEL Warning : io:80 ##  logviterbi: no path has a probability above zero; every decoded symbol is "
      "NULL_INDEX\n";
  ::testing::internal::CaptureStderr();
  // Six steps give six symbols; the bit decoder gives k = 2 zero bits per step, hence 12.
  EXPECT_EQ(take(qel_viterbi_decode_symbolic(code.get(), ll)), std::vector<int>(6, NULL_INDEX));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), warning);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(take(qel_viterbi_decode(code.get(), ll)), std::vector<byte>(12, 0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), warning);
  mat_delete(ll);
}

// ---- The object ----

TEST(ConvCodeDeathTest, ChecksItsClassLikeEveryObject) {
  Code code(qel_cc_generators_conv_code_1);
  EXPECT_EQ(code->base.type, qel_convolutional_code_t_tag);
  EXPECT_EQ(code->base.magic, qel_object_t_tag);
  EXPECT_EQ(QEL_CAST(qel_convolutional_code_t, code.get()), code.get());
  // The base object sits at the start of the code, so the generic cast returns the same address.
  EXPECT_EQ(static_cast<void*>(QEL_CAST(qel_object_t, code.get())), static_cast<void*>(code.get()));
  EXPECT_DEATH(QEL_CAST(qel_transform_t, code.get()), "is not of type qel_transform_t");
}

TEST(ConvCodeDeathTest, SymbolsOutsideTheInputsStopTheProcess) {
  Code code(qel_cc_generators_conv_code_2);
  // With k = 1 the valid symbols are 0 and 1, so 2 stops the process; the message is a regex,
  // hence the escaped caret.
  EXPECT_DEATH(code.encode_symbolic({0, 2}), "input symbol outside 0 .. 2\\^k - 1");
}

// Codes whose states or tables would not fit are refused before anything
// is allocated.
TEST(ConvCodeDeathTest, RefusesCodesThatDoNotFit) {
  const struct {
    std::initializer_list<std::initializer_list<int>> generators;
    int feedback;
    const char* message;
  } cases[] = {
      {{{1 << 30, 3}}, 0, "1 inputs, 2 outputs and a memory of at least 30 bits need tables of more than 2\\^24"},
      {{{-1, 3}}, 0, "memory of at least 31 bits"},
      {{{5, 7}}, 1 << 29, "memory of at least 29 bits"},
      {{{1 << 12, 1}, {1 << 12, 1}}, 0, "2 inputs, 2 outputs and a memory of at least 24 bits"},
      {{{5, 7}, {0, 0}}, 0, "generator row 1 and the feedback have no set bit"},
      // 2^24 labels of one state: 2^24 short rows in three tables.
      {{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
       0,
       "1 inputs, 24 outputs and a memory of 0 bits need 3713 MiB of tables, more than 640 MiB"},
      {{{1 << 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
       0,
       "1 inputs, 21 outputs and a memory of 3 bits need 689 MiB of tables"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(Code(c.generators, c.feedback), ::testing::ExitedWithCode(1), c.message);
}

}  // namespace
