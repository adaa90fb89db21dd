// Trellis decoding: the library's decoders, the plain loops they must match,
// and IT++'s soft Viterbi decoder of the same code on the same data.
//
// Viterbi: the 64-state (133, 171) code over 10^5 steps whose last six
// inputs are zeros (the tail IT++ expects), BPSK through a Gaussian channel
// at Eb/N0 = 3 dB.  The library decodes the 4 x N label log-likelihoods,
// IT++ the 2N received values.  BCJR: the 16-state (23, 33) code, the same
// channel, label likelihoods.
#ifdef QEL_HAVE_ITPP
#include <itpp/comm/convcode.h>
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "coding/trellis_testing.h"
#include "qel.h"

namespace {

constexpr int kSteps = 100000;
constexpr int kTail = 6;

struct Channel {
  qel_convolutional_code_t* code;
  std::vector<byte> bits;       // kSteps inputs, the last kTail zeros
  std::vector<double> received; // 2 kSteps noisy BPSK values (0 -> +1)
  double sigma;
  mat log_likelihoods;          // 4 x kSteps

  // Row L, column t: log-likelihood of label L given the two received values
  // of step t (the constant term dropped).
  static mat label_log_likelihoods(const std::vector<double>& received, double sigma) {
    const int N = int(received.size()) / 2;
    mat ll = mat_new(4, N);
    for (int L = 0; L < 4; L++)
      for (int t = 0; t < N; t++) {
        double sum = 0;
        for (int j = 0; j < 2; j++) {
          double d = received[2 * t + j] - (((L >> (1 - j)) & 1) ? -1.0 : 1.0);
          sum += -(d * d) / (2 * sigma * sigma);
        }
        ll[L][t] = sum;
      }
    return ll;
  }

  Channel(const int* pair, unsigned seed) {
    imat g = imat_new(1, 2);
    g[0][0] = pair[0], g[0][1] = pair[1];
    code = qel_convolutional_code_t_instanciate(std::malloc(sizeof(qel_convolutional_code_t)), 0, g, 0);
    imat_delete(g);
    std::mt19937 gen(seed);
    bits.assign(kSteps, 0);
    for (int i = 0; i < kSteps - kTail; i++) bits[i] = byte(gen() & 1);
    bvec in = bvec_new(kSteps);
    std::copy(bits.begin(), bits.end(), in);
    bvec coded = code->encode(code, in);
    sigma = std::sqrt(1.0 / (2 * 0.5 * std::pow(10.0, 0.3)));  // rate 1/2, Eb/N0 3 dB
    std::normal_distribution<double> noise(0.0, sigma);
    received.resize(2 * kSteps);
    for (int i = 0; i < 2 * kSteps; i++) received[i] = (coded[i] ? -1.0 : 1.0) + noise(gen);
    log_likelihoods = label_log_likelihoods(received, sigma);
    bvec_delete(in), bvec_delete(coded);
  }
};

Channel& viterbi_channel() {
  static Channel c(qel_cc_generators_conv_code_6, 1);
  return c;
}

// ---- Viterbi ----

void BM_ViterbiDecode(benchmark::State& state) {
  Channel& c = viterbi_channel();
  for (auto _ : state) {
    bvec bits = qel_viterbi_decode(c.code, c.log_likelihoods);
    benchmark::DoNotOptimize(bits);
    bvec_delete(bits);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

// From the received values, as IT++ is timed: the label log-likelihoods
// built, then decoded.
void BM_ViterbiDecodeFromReceived(benchmark::State& state) {
  Channel& c = viterbi_channel();
  for (auto _ : state) {
    mat ll = Channel::label_log_likelihoods(c.received, c.sigma);
    bvec bits = qel_viterbi_decode(c.code, ll);
    benchmark::DoNotOptimize(bits);
    bvec_delete(bits);
    mat_delete(ll);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

// logviterbi as plain loops on the same tables, and the same conversion of
// labels to bits.
bvec plain_viterbi_decode(const qel_convolutional_code_t* code, const mat ll) {
  ivec labels = qel::testing::plain::viterbi(
      {ll, code->next_by_label, code->log_prior, code->log_initial, code->log_final, true});
  bvec bits = bvec_new(ivec_length(labels));
  int s = 0;
  for (int t = 0; t < ivec_length(labels); t++) {
    bits[t] = byte(code->input_by_label[labels[t]][s]);
    s = code->next_by_label[labels[t]][s];
  }
  ivec_delete(labels);
  return bits;
}

void BM_ViterbiDecodePlain(benchmark::State& state) {
  Channel& c = viterbi_channel();
  for (auto _ : state) {
    bvec bits = plain_viterbi_decode(c.code, c.log_likelihoods);
    benchmark::DoNotOptimize(bits);
    bvec_delete(bits);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

// Checked once before timing: the fast decoder and the plain loops agree on
// every bit; the counters report the decoded errors.
int count_errors(const bvec decoded, const std::vector<byte>& bits, int n) {
  int errors = 0;
  for (int i = 0; i < n; i++) errors += decoded[i] != bits[i];
  return errors;
}

void BM_ViterbiDecodeAgreement(benchmark::State& state) {
  Channel& c = viterbi_channel();
  bvec fast = qel_viterbi_decode(c.code, c.log_likelihoods);
  bvec plain = plain_viterbi_decode(c.code, c.log_likelihoods);
  if (!bvec_eq(fast, plain)) state.SkipWithError("the decoder and the plain loops disagree");
  for (auto _ : state) benchmark::DoNotOptimize(fast);
  state.counters["bit_errors"] = count_errors(fast, c.bits, kSteps);
  bvec_delete(fast), bvec_delete(plain);
}

#ifdef QEL_HAVE_ITPP
// IT++ with the generators in the order that gives our coded bits.
struct ItppCode {
  itpp::Convolutional_Code cc;
  itpp::vec received;
  bool matches = false;
  ItppCode() {
    Channel& c = viterbi_channel();
    itpp::bvec info(kSteps - kTail);
    for (int i = 0; i < kSteps - kTail; i++) info[i] = c.bits[i];
    bvec in = bvec_new(kSteps);
    std::copy(c.bits.begin(), c.bits.end(), in);
    bvec ours = c.code->encode(c.code, in);
    for (auto order : {std::vector<int>{0171, 0133}, std::vector<int>{0133, 0171}}) {
      itpp::ivec gen(2);
      gen[0] = order[0], gen[1] = order[1];
      cc.set_generator_polynomials(gen, 7);
      itpp::bvec theirs = cc.encode_tail(info);
      matches = theirs.size() == 2 * kSteps;
      for (int i = 0; matches && i < 2 * kSteps; i++) matches = int(theirs[i]) == ours[i];
      if (matches) break;
    }
    received.set_size(2 * kSteps);
    for (int i = 0; i < 2 * kSteps; i++) received[i] = c.received[i];
    bvec_delete(in), bvec_delete(ours);
  }
};

void BM_ViterbiDecodeItpp(benchmark::State& state) {
  static ItppCode it;
  if (!it.matches) return state.SkipWithError("no generator order of IT++ gives the same coded bits");
  for (auto _ : state) {
    itpp::bvec bits = it.cc.decode_tail(it.received);
    benchmark::DoNotOptimize(bits);
  }
  itpp::bvec bits = it.cc.decode_tail(it.received);
  int errors = 0;
  for (int i = 0; i < kSteps - kTail; i++) errors += int(bits[i]) != viterbi_channel().bits[i];
  state.counters["bit_errors"] = errors;
  state.SetItemsProcessed(state.iterations() * kSteps);
}
#endif

// ---- Forward-backward ----

struct BcjrInputs {
  Channel channel{qel_cc_generators_conv_code_4, 2};
  mat likelihoods = mat_clone(channel.log_likelihoods);
  mat prior = mat_new_set(1.0, 4, 16);
  vec initial = vec_new_zeros(16);
  vec final = vec_new_set(1.0 / 16, 16);
  BcjrInputs() {
    mat_elem_exp(likelihoods);
    initial[0] = 1.0;
  }
};

BcjrInputs& bcjr_inputs() {
  static BcjrInputs b;
  return b;
}

void BM_Bcjr(benchmark::State& state) {
  BcjrInputs& b = bcjr_inputs();
  for (auto _ : state) {
    mat P = bcjr(b.likelihoods, b.channel.code->next_by_label, b.prior, b.initial, b.final);
    benchmark::DoNotOptimize(P);
    mat_delete(P);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_BcjrPlain(benchmark::State& state) {
  BcjrInputs& b = bcjr_inputs();
  for (auto _ : state) {
    mat P = qel::testing::plain::bcjr({b.likelihoods, b.channel.code->next_by_label, b.prior, b.initial, b.final});
    benchmark::DoNotOptimize(P);
    mat_delete(P);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_BcjrAgreement(benchmark::State& state) {
  BcjrInputs& b = bcjr_inputs();
  mat fast = bcjr(b.likelihoods, b.channel.code->next_by_label, b.prior, b.initial, b.final);
  mat plain = qel::testing::plain::bcjr({b.likelihoods, b.channel.code->next_by_label, b.prior, b.initial, b.final});
  if (!mat_eq(fast, plain)) state.SkipWithError("the decoder and the plain loops disagree");
  for (auto _ : state) benchmark::DoNotOptimize(fast);
  mat_delete(fast), mat_delete(plain);
}

}  // namespace

BENCHMARK(BM_ViterbiDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViterbiDecodeFromReceived)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViterbiDecodePlain)->Unit(benchmark::kMillisecond);
#ifdef QEL_HAVE_ITPP
BENCHMARK(BM_ViterbiDecodeItpp)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ViterbiDecodeAgreement)->Iterations(1);
BENCHMARK(BM_Bcjr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BcjrPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BcjrAgreement)->Iterations(1);
