// Private helpers of the convolutional code unit (C++ only): the one step of
// the encoder where the code's arithmetic lives, and the trellis look-ups.
#ifndef QEL_CODING_CONVCODE_IMPL_H
#define QEL_CODING_CONVCODE_IMPL_H

#include <bit>

#include "coding/convcode.h"

namespace qel {

// Position of the highest set bit counting from 1 at the least significant
// bit; 0 for 0.
inline int highest_set_bit(unsigned x) { return int(std::bit_width(x)); }

// m_i: the register length of input i (-1 when the row and the feedback
// have no set bit).
int input_memory(const imat generators, int i, int n, int feedback);

// One encoder step from *state with input symbol `input`: returns the label
// and replaces *state by the next state.  code is not read.
// REQUIRES: every m_i in 0..24, *state in 0..2^m - 1.
int encode_conv(const void* code, int* state, int input, const imat generators, int feedback, int k, int n);

// The label that input leaves state with, and the state it leads to.
int qel_convolutional_code_trellis_label(const qel_convolutional_code_t* code, int state, int input);
int qel_convolutional_code_trellis_next(const qel_convolutional_code_t* code, int state, int input);

}  // namespace qel

#endif  // QEL_CODING_CONVCODE_IMPL_H
