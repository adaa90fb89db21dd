/* Binary convolutional codes, encoded by table look-up and decoded by the
 * log-domain Viterbi search of coding/trellis.h.
 *
 * A code is a k x n matrix of generator polynomials (k input bits and n
 * output bits per step) and one feedback polynomial (0 for a feed-forward
 * code).  generators[i][j] taps input i into output j: for an input of
 * memory m_i, bit m_i is the current bit and bit l < m_i the register bit l
 * (bit m_i - 1 the newest stored bit, bit 0 the oldest), so in the usual
 * octal notation the most significant bit is the current input.  The
 * feedback taps the register bits l < m_i of every input the same way.
 *
 *   m_i = (position of the highest set bit of feedback | generators[i][*]) - 1
 *   memory m = m_0 + ... + m_{k-1};  states 0 .. 2^m - 1
 *
 * A state packs the registers side by side, register 0 in the low bits.  An
 * input symbol is a k-bit number whose bit i feeds input i; a label (code
 * word) is an n-bit number whose bit j is output j.
 *
 * Bits on the wire: a group of k input bits is one symbol, most significant
 * bit first; the n coded bits of a step are the label's bits n - 1 down to
 * 0.  Encoding starts in state 0 and appends no tail.  Decoding assumes the
 * encoder started in state 0 and lets it end anywhere; its input is a
 * 2^n x N matrix of natural-log likelihoods, row L column t = log of the
 * probability of what was received at step t if label L was sent
 * (-infinity for impossible).
 *
 * The object is read-only after construction: encoders and decoders may run
 * on it from several threads at once.
 */
#ifndef QEL_CODING_CONVCODE_H
#define QEL_CODING_CONVCODE_H

#include "../containers/mat.h"
#include "../containers/vec.h"
#include "../transforms/object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The class ---- */

typedef struct qel_convolutional_code_t {
  qel_object_t base;
  uint32_t magic;                        /* qel_convolutional_code_t_tag */
  void (*parent_destructor)(void* self); /* the destructor inherited at construction */
  /* A new bvec of (length(bits) / k) x n coded bits; bits after the last
   * full group of k are ignored and any non-zero byte counts as a 1. */
  bvec (*encode)(void* self, bvec bits);
  /* A new ivec with the label of each input symbol.
   * REQUIRES (checked by assertion): symbols in 0 .. 2^k - 1. */
  ivec (*encode_symbolic)(void* self, ivec symbols);
  int k;          /* input bits per step */
  int n;          /* output bits per step */
  int memory;     /* m */
  int num_labels; /* 2^n */
  int num_states; /* 2^m */
  int num_inputs; /* 2^k */
  vec log_initial;      /* 2^m: 0 for state 0, -infinity elsewhere */
  vec log_final;        /* 2^m zeros: any end state */
  mat log_prior;        /* 2^n x 2^m zeros */
  imat next_by_label;   /* [label][state]: next state or NULL_INDEX (the decoder's trellis) */
  imat label_by_input;  /* [input][state]: label emitted */
  imat input_by_label;  /* [label][state]: input that emits it, or NULL_INDEX */
  int feedback;
  imat generators;      /* the object's own copy, k x n */
  /* [input][state]: next state.  When two inputs of a state emit the same
   * label, next_by_label keeps only the later one; the encoder follows this
   * table so that each input goes to its own next state. */
  imat next_by_input;
} qel_convolutional_code_t;

/* Constructs a code in a caller's block of sizeof(qel_convolutional_code_t)
 * bytes and returns it.  Variadic: (block, 0, imat generators, int feedback);
 * the second argument is not read and the generator matrix is copied.
 * Ends the process with qel_error when the generator matrix is empty, when a
 * generator row and the feedback have no set bit, when a table would
 * exceed 2^24 entries (memory + max(k, n) > 24), or when the tables, each
 * row counted with its 72 bytes of bookkeeping (see containers/mat.h), would
 * take more than 640 MiB: codes of many short rows, such as k = 1 and
 * n = 24 (2^24 rows of one state, 3.7 GB), are refused.  When the error
 * handler throws instead (io/error.hpp), the block is released with whatever
 * was built in it.  Delete the object through its destructor slot. */
qel_convolutional_code_t* qel_convolutional_code_t_instanciate(void* block, int ignored, ...);

/* ---- Decoding ----
 * When no path is possible (a warning says so), the decoded symbols are
 * NULL_INDEX and the decoded bits 0. */

/* A new ivec of the N most likely input symbols.
 * REQUIRES (checked by assertion): log_likelihoods has at least 2^n rows. */
ivec qel_viterbi_decode_symbolic(const qel_convolutional_code_t* code, const mat log_likelihoods);
/* A new bvec of N x k bits, each symbol most significant bit first. */
bvec qel_viterbi_decode(const qel_convolutional_code_t* code, const mat log_likelihoods);

/* ---- Common rate-1/2 codes: {generator of output 0, of output 1} ----
 * The number in the name is the memory: 2, 4, 8, 16 and 64 states. */

extern const int qel_cc_generators_conv_code_1[2]; /* octal 2, 3 */
extern const int qel_cc_generators_conv_code_2[2]; /* octal 5, 7 */
extern const int qel_cc_generators_conv_code_3[2]; /* octal 15, 17 */
extern const int qel_cc_generators_conv_code_4[2]; /* octal 23, 33 */
extern const int qel_cc_generators_conv_code_6[2]; /* octal 133, 171 */

#ifdef __cplusplus
}
#endif

#endif /* QEL_CODING_CONVCODE_H */
