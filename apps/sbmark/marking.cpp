// Subband marking: noise field, marking, subband statistics.
#include "apps/sbmark/marking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "random/mt19937.h"

namespace {

// nearest(size / 2^e), halves to even, never beyond [0, size].
int bound(int size, long long e) {
  e = std::clamp(e, -64LL, 4096LL);
  const double q = std::min(std::ldexp(static_cast<double>(size), static_cast<int>(-e)),
                            static_cast<double>(size));
  return static_cast<int>(std::nearbyint(q));
}

// Rows [r0, r1) and columns [c0, c1).
struct Rect {
  int r0, r1, c0, c1;
};

// The rectangle of a subband; empty for types outside 1..4.  `rows` and
// `cols` are the two sides the bounds come from.
Rect subband(int rows, int cols, int level, int type) {
  const int r1 = bound(rows, level), r0 = bound(rows, level - 1LL);
  const int c1 = bound(cols, level), c0 = bound(cols, level - 1LL);
  switch (type) {
    case 1: return {0, r1, c1, c0};
    case 2: return {r1, r0, c1, c0};
    case 3: return {r1, r0, 0, c1};
    case 4: return {0, r1, 0, c1};
    default: return {0, 0, 0, 0};
  }
}

double strength(int curve, double x) {
  switch (curve) {
    case 1: return std::fabs(x);
    case 2: return x * x;
    default: return std::pow(std::fabs(x), 0.5);
  }
}

}  // namespace

extern "C" void create_noise(mat m, int w, int h) {
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = qel_randn();
}

extern "C" void add_dwt_sb_smooth(mat out, mat noise, mat in, int level, int type, double a,
                                  double b, int curve) {
  mat_copy(out, in);
  if (curve < 1 || curve > 3) return;
  const Rect r = subband(mat_height(in), mat_width(in), level, type);
  for (int i = r.r0; i < r.r1; i++)
    for (int j = r.c0; j < r.c1; j++) {
      const double x = in[i][j];
      out[i][j] = x + (strength(curve, x) * a + b) * noise[i][j];
    }
}

extern "C" void getRange(mat m, int level, int type) {
  const int h = mat_height(m), w = mat_width(m);
  // A square region sized from the width; the height only bounds the scan.
  const int s = bound(w, level), t = bound(w, level - 1LL);
  Rect r = subband(w, w, level, type);
  const double n = (type == 1 || type == 4) ? static_cast<double>(s) * s
                                            : static_cast<double>(t - s) * (t - s);
  r.r1 = std::min(r.r1, h);
  r.c1 = std::min(r.c1, w);

  double sum = 0.0, lo = 1000.0, hi = 0.0;
  for (int i = r.r0; i < r.r1; i++)
    for (int j = r.c0; j < r.c1; j++) {
      const double x = m[i][j];
      sum += x;
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
  if (type < 1 || type > 4) {
    printf("stdev: %lf\n", 0.0);
    return;
  }
  const double mean = sum / n;
  double dev = 0.0;
  for (int i = r.r0; i < r.r1; i++)
    for (int j = r.c0; j < r.c1; j++) dev += (m[i][j] - mean) * (m[i][j] - mean);
  printf("stdev: %lf\n", std::sqrt(dev / n));
  printf("SB range: [%lf, %lf]\n", lo, hi);
}
