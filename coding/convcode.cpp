// Binary convolutional codes: the class, its tables, the encoders and the
// Viterbi decoders.
#include "coding/convcode.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <limits>

#include "coding/convcode_impl.h"
#include "containers/mat_impl.h"
#include "coding/trellis.h"
#include "io/diagnostics.h"
#include "transforms/object_impl.h"

#define QEL_CONVCODE_ASSERT(cond, message) __qel_assert((cond) ? 1 : 0, "convcode", __LINE__, message)

const int qel_cc_generators_conv_code_1[2] = {02, 03};
const int qel_cc_generators_conv_code_2[2] = {05, 07};
const int qel_cc_generators_conv_code_3[2] = {015, 017};
const int qel_cc_generators_conv_code_4[2] = {023, 033};
const int qel_cc_generators_conv_code_6[2] = {0133, 0171};

namespace qel {

int input_memory(const imat generators, int i, int n, int feedback) {
  unsigned taps = unsigned(feedback);
  for (int j = 0; j < n; j++) taps |= unsigned(generators[i][j]);
  return highest_set_bit(taps) - 1;
}

int encode_conv(const void*, int* state, int input, const imat generators, int feedback, int k, int n) {
  const unsigned f = unsigned(feedback);
  unsigned label = 0, next = 0, r = unsigned(*state);
  int offset = 0;
  for (int i = 0; i < k; i++) {
    const int m = input_memory(generators, i, n, feedback);
    unsigned b = (unsigned(input) >> i) & 1u;
    for (int l = 0; l < m; l++) b ^= (f >> l) & (r >> l) & 1u;
    for (int j = 0; j < n; j++) {
      const unsigned g = unsigned(generators[i][j]);
      unsigned out = (g >> m) & b;
      for (int l = 0; l < m; l++) out ^= (g >> l) & (r >> l) & 1u;
      label ^= (out & 1u) << j;
    }
    // The oldest bit drops out; the new bit enters at the top.
    next |= ((r & ((1u << m) - 1)) >> 1) << offset;
    if (m > 0) next |= b << (offset + m - 1);
    r >>= m;
    offset += m;
  }
  *state = int(next);
  return int(label);
}

int qel_convolutional_code_trellis_label(const qel_convolutional_code_t* code, int state, int input) {
  return code->label_by_input[input][state];
}

int qel_convolutional_code_trellis_next(const qel_convolutional_code_t* code, int state, int input) {
  return code->next_by_input[input][state];
}

}  // namespace qel

namespace {

// Tables of at most 2^24 entries (64 MiB of ints, 128 MiB of log-priors)
// per code; the states also stay far inside the int range.
constexpr int kMaxTableBits = 24;

// The memory all the tables of a code may take, each of their rows counted
// with its bookkeeping: the largest codes of few rows (k = n = 1, m = 23)
// take 512 MiB; a code of many short rows (k = 1, n = 24: 2^24 rows of one
// state) would take 3.7 GB and is refused.
constexpr long long kMaxTableBytes = 640LL << 20;

// What the tables of a code with k inputs, n outputs and m bits of memory
// take: four int tables of 2^n or 2^k rows of 2^m states, the log-prior
// table of 2^n rows, the two vectors of 2^m log-probabilities.
long long table_bytes(int k, int n, int m) {
  const long long S = 1LL << m, I = 1LL << k, L = 1LL << n;
  return 2 * qel::matrix_bytes(L, S, sizeof(int)) + 2 * qel::matrix_bytes(I, S, sizeof(int)) +
         qel::matrix_bytes(L, S, sizeof(double)) + 2 * S * (long long)sizeof(double);
}

const qel_convolutional_code_t* self_of(const void* object) {
  return static_cast<const qel_convolutional_code_t*>(object);
}

// a * b, or the process stops with a clear error when it leaves the int
// range of the library's vector lengths.
int checked_length(int a, int b, const char* what) {
  if (b != 0 && a > INT_MAX / b) qel_error("%s: %d x %d elements are more than a vector holds", what, a, b);
  return a * b;
}

bvec convolutional_code_encode(void* object, bvec bits) {
  const qel_convolutional_code_t* code = self_of(object);
  const int k = code->k, n = code->n, steps = bvec_length(bits) / k;
  bvec out = bvec_new(checked_length(steps, n, "convolutional_code_encode"));
  int state = 0;
  for (int i = 0; i < steps; i++) {
    int u = 0;
    for (int j = 0; j < k; j++) u |= int(bits[i * k + j] != 0) << (k - 1 - j);
    int label = qel::qel_convolutional_code_trellis_label(code, state, u);
    state = qel::qel_convolutional_code_trellis_next(code, state, u);
    for (int j = 0; j < n; j++) out[i * n + j] = byte((label >> (n - 1 - j)) & 1);
  }
  return out;
}

ivec convolutional_code_encode_symbolic(void* object, ivec symbols) {
  const qel_convolutional_code_t* code = self_of(object);
  ivec labels = ivec_new(ivec_length(symbols));
  int state = 0;
  for (int i = 0; i < ivec_length(symbols); i++) {
    int u = symbols[i];
    QEL_CONVCODE_ASSERT(u >= 0 && u < code->num_inputs, "input symbol outside 0 .. 2^k - 1");
    labels[i] = qel::qel_convolutional_code_trellis_label(code, state, u);
    state = qel::qel_convolutional_code_trellis_next(code, state, u);
  }
  return labels;
}

// A table of a code, if it was made (a construction that failed midway
// leaves the others null).
template <class P>
void delete_table(P table) {
  if (table) qel::release_container(table);
}

void convolutional_code_destructor(void* object) {
  auto* code = static_cast<qel_convolutional_code_t*>(object);
  delete_table(code->generators);
  delete_table(code->log_initial);
  delete_table(code->log_final);
  delete_table(code->log_prior);
  delete_table(code->next_by_label);
  delete_table(code->input_by_label);
  delete_table(code->label_by_input);
  delete_table(code->next_by_input);
  code->parent_destructor(object);
}

// The total memory of a code, after refusing the codes whose states or
// tables would not fit.
int checked_memory(const imat generators, int feedback) {
  const int k = imat_height(generators), n = imat_width(generators);
  if (k < 1 || n < 1)
    qel_error("qel_convolutional_code_t: a %d x %d generator matrix has no input or no output", k, n);
  int m = 0;  // at most kMaxTableBits before each addition: no overflow
  for (int i = 0; i < k; i++) {
    int mi = qel::input_memory(generators, i, n, feedback);
    if (mi < 0) qel_error("qel_convolutional_code_t: generator row %d and the feedback have no set bit", i);
    m += mi;
    if (m + (k > n ? k : n) > kMaxTableBits)
      qel_error("qel_convolutional_code_t: %d inputs, %d outputs and a memory of at least %d bits need "
                "tables of more than 2^%d entries",
                k, n, m, kMaxTableBits);
  }
  const long long bytes = table_bytes(k, n, m);
  if (bytes > kMaxTableBytes)
    qel_error("qel_convolutional_code_t: %d inputs, %d outputs and a memory of %d bits need %lld MiB of "
              "tables, more than %lld MiB",
              k, n, m, (bytes + (1 << 20) - 1) >> 20, kMaxTableBytes >> 20);
  return int(m);
}

}  // namespace

qel_convolutional_code_t* qel_convolutional_code_t_instanciate(void* block, int ignored, ...) {
  auto* code = static_cast<qel_convolutional_code_t*>(static_cast<void*>(qel_object_t_instanciate(block)));
  code->magic = qel_convolutional_code_t_tag;
  code->base.type = qel_convolutional_code_t_tag;
  code->parent_destructor = code->base.destructor;
  code->base.destructor = convolutional_code_destructor;
  code->encode = convolutional_code_encode;
  code->encode_symbolic = convolutional_code_encode_symbolic;
  va_list args;
  va_start(args, ignored);
  imat generators = va_arg(args, imat);
  int feedback = va_arg(args, int);
  va_end(args);
  code->generators = code->next_by_label = code->label_by_input = code->input_by_label = code->next_by_input = nullptr;
  code->log_initial = code->log_final = nullptr;
  code->log_prior = nullptr;
  // Until the code is complete, an error (the handler may throw) releases
  // the block with the tables made so far.
  qel::owner<void*, __qel_object_delete> partial(code);

  const int m = checked_memory(generators, feedback);
  code->generators = imat_clone(generators);
  code->feedback = feedback;
  const int k = code->k = imat_height(generators), n = code->n = imat_width(generators);
  code->memory = m;
  const int S = code->num_states = 1 << m, I = code->num_inputs = 1 << k, L = code->num_labels = 1 << n;

  code->next_by_label = imat_new_set(NULL_INDEX, L, S);
  code->label_by_input = imat_new(I, S);
  code->input_by_label = imat_new_set(NULL_INDEX, L, S);
  code->next_by_input = imat_new(I, S);
  code->log_initial = vec_new_set(-std::numeric_limits<double>::infinity(), S);
  code->log_initial[0] = 0.0;
  code->log_final = vec_new_zeros(S);
  code->log_prior = mat_new_zeros(L, S);
  for (int s = 0; s < S; s++)
    for (int u = 0; u < I; u++) {
      int t = s;
      int label = qel::encode_conv(code, &t, u, code->generators, feedback, k, n);
      code->next_by_label[label][s] = t;  // a later input with the same label overwrites
      code->label_by_input[u][s] = label;
      code->input_by_label[label][s] = u;
      code->next_by_input[u][s] = t;
    }
  partial.release();
  return code;
}

ivec qel_viterbi_decode_symbolic(const qel_convolutional_code_t* code, const mat log_likelihoods) {
  ivec symbols =
      logviterbi(log_likelihoods, code->next_by_label, code->log_prior, code->log_initial, code->log_final);
  // Labels to inputs along the path from state 0.  Without a path every
  // entry is NULL_INDEX and stays so.
  int state = 0;
  for (int t = 0; t < ivec_length(symbols) && symbols[t] != NULL_INDEX; t++) {
    int label = symbols[t];
    symbols[t] = code->input_by_label[label][state];
    state = code->next_by_label[label][state];
  }
  return symbols;
}

bvec qel_viterbi_decode(const qel_convolutional_code_t* code, const mat log_likelihoods) {
  qel::owner<ivec> owned(qel_viterbi_decode_symbolic(code, log_likelihoods));
  const ivec symbols = owned.get();
  const int k = code->k, N = ivec_length(symbols);
  bvec bits = bvec_new(checked_length(N, k, "qel_viterbi_decode"));
  for (int i = 0; i < N; i++) {
    int u = symbols[i] == NULL_INDEX ? 0 : symbols[i];
    for (int j = 0; j < k; j++) bits[i * k + j] = byte((u >> (k - 1 - j)) & 1);
  }
  return bits;
}
