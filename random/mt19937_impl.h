// Ziggurat tables of qel_randn (C++ only; for the tests and for code that
// needs the same strips).
//
// Strip i of 256 (0 is the base strip with the tail, 1 the top strip, 255 the
// strip just above the base) has right edge x_i.  zkn[i] is the fast-accept
// bound compared with the raw 32-bit draw, zfn[i] = exp(-x_i^2 / 2) (1 for
// i = 0), zwn[i] turns a draw into an abscissa: x_i / 2^32, and q / 2^32 for
// the base strip of equivalent width q.
#ifndef QEL_RANDOM_MT19937_IMPL_H
#define QEL_RANDOM_MT19937_IMPL_H

#include <cstdint>

namespace qel::ziggurat {

// Abscissa where the tail begins, and its inverse, as the tail test uses them.
constexpr double r = 3.6554204190269;
constexpr double r_inv = 0.2735663440503;

extern const uint32_t zkn[256];
extern const double zfn[256];
extern const double zwn[256];

}  // namespace qel::ziggurat

#endif  // QEL_RANDOM_MT19937_IMPL_H
