// Shared fixtures of the wavelet unit tests (C++ only, tests only): level
// arithmetic and the lifting records every test runs over.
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

struct Record {
  const char* name;
  const qel_wavelet_lifting_t* lifting;
};
inline const Record kRecords[] = {{"9/7", &__qel_wavelet_lifting_97},
                                  {"5/3", &__qel_wavelet_lifting_53},
                                  {"3 pairs", &kThreePairs},
                                  {"34 pairs", &kThirtyFourPairs}};

}  // namespace qel::testing

#endif  // QEL_TRANSFORMS_WAVELET_TESTING_H
