// Shared fixtures of the wavelet tests and benchmark (C++ only): level
// arithmetic, the lifting records every test runs over, and the plain
// documented lifting loops, forward and back, that the fast engine must match
// bit for bit.
#ifndef QEL_TRANSFORMS_WAVELET_TESTING_H
#define QEL_TRANSFORMS_WAVELET_TESTING_H

#include "transforms/wavelet.h"

namespace qel::testing {

// Samples left after s halvings of n: ceil(n / 2^s).
inline int ceil_div_pow2(int n, int s) { return (n + (1 << s) - 1) >> s; }

// ceil(log2 n) + 1: the largest level count the tests ask for.
inline int max_supported_levels(int n) {
  int l = 0;
  while ((1 << l) < n) l++;
  return l + 1;
}

// Three predict/update pairs: a record longer than the built-in ones.
inline const double kSixSteps[6] = {-0.75, 0.3, 0.5, -0.2, -0.1, 0.05};
inline const qel_wavelet_lifting_t kThreePairs = {6, 1.3, kSixSteps};

// More pairs than the one-pass schedule holds: lifted step after step.
struct ManySteps {
  double steps[68];
  ManySteps() {
    for (int i = 0; i < 68; i++) steps[i] = (i % 2 ? 0.02 : -0.03) * (1 + i % 5);
  }
};
inline const ManySteps kManySteps;
inline const qel_wavelet_lifting_t kThirtyFourPairs = {68, 1.1, kManySteps.steps};

// No pairs at all: a level only splits and normalises.
inline const qel_wavelet_lifting_t kNoPairs = {0, 1.2, nullptr};

namespace plain {

// One level of the documented lifting, as plain loops, on the e values at x
// (interleaved: even samples low, odd samples high): the predict/update pairs
// in place with symmetric extension at both ends, then the split with the
// normalisation into out, K times the even samples first, then the odd ones
// divided by K.
inline void lifting_level(double* x, int e, const qel_wavelet_lifting_t* r, double* out) {
  for (int i = 0; i < r->num_steps / 2; i++) {
    double a = r->steps[2 * i], b = r->steps[2 * i + 1];
    for (int j = 1; j < e - 1; j += 2) x[j] = x[j] + a * (x[j - 1] + x[j + 1]);
    if (e % 2 == 0) x[e - 1] = x[e - 1] + 2 * a * x[e - 2];
    x[0] = x[0] + 2 * b * x[1];
    for (int j = 2; j < e - 1; j += 2) x[j] = x[j] + b * (x[j - 1] + x[j + 1]);
    if (e % 2 == 1 && e > 2) x[e - 1] = x[e - 1] + 2 * b * x[e - 2];
  }
  int h = (e + 1) / 2;
  for (int k = 0; k < h; k++) out[k] = r->scale * x[2 * k];
  for (int k = 0; k < e / 2; k++) out[h + k] = x[2 * k + 1] / r->scale;
}

// Its inverse as plain loops: the e values at in (low half, then high half)
// interleaved into x with the normalisation undone, then the pairs from the
// last to the first, the update undone before the predict.  (For e = 1 the
// update reads x[1], which the caller provides.)
inline void inverse_lifting_level(const double* in, int e, const qel_wavelet_lifting_t* r, double* x) {
  int h = (e + 1) / 2;
  for (int k = 0; k < h; k++) x[2 * k] = in[k] / r->scale;
  for (int k = 0; k < e / 2; k++) x[2 * k + 1] = r->scale * in[h + k];
  for (int i = r->num_steps / 2 - 1; i >= 0; i--) {
    double a = r->steps[2 * i], b = r->steps[2 * i + 1];
    x[0] = x[0] - 2 * b * x[1];
    for (int j = 2; j < e - 1; j += 2) x[j] = x[j] - b * (x[j - 1] + x[j + 1]);
    if (e % 2 == 1 && e > 2) x[e - 1] = x[e - 1] - 2 * b * x[e - 2];
    for (int j = 1; j < e - 1; j += 2) x[j] = x[j] - a * (x[j - 1] + x[j + 1]);
    if (e % 2 == 0) x[e - 1] = x[e - 1] - 2 * a * x[e - 2];
  }
}

}  // namespace plain

struct Record {
  const char* name;
  const qel_wavelet_lifting_t* lifting;
};
inline const Record kRecords[] = {{"9/7", &__qel_wavelet_lifting_97},
                                  {"5/3", &__qel_wavelet_lifting_53},
                                  {"3 pairs", &kThreePairs},
                                  {"34 pairs", &kThirtyFourPairs},
                                  {"no pairs", &kNoPairs}};

}  // namespace qel::testing

#endif  // QEL_TRANSFORMS_WAVELET_TESTING_H
