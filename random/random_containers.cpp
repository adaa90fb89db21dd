// Random vectors and matrices, permutations and sampling on the library's
// generator.
#include "random/random_containers.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "containers/mat_impl.h"
#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"
#include "random/mt19937.h"

namespace {

// Fills a vector from index 0 upward, one draw per element.
template <double (*draw)()>
vec fill(vec v) {
  int n = qel::length(v);
  for (int i = 0; i < n; i++) v[i] = draw();
  return v;
}

// Fills a matrix row by row.
template <double (*draw)()>
mat fill(mat m) {
  int h = qel::height(m);
  for (int i = 0; i < h; i++) fill<draw>(m[i]);
  return m;
}

}  // namespace

void vec_rand(vec v) { fill<qel_rand>(v); }
void vec_randn(vec v) { fill<qel_randn>(v); }
vec vec_new_rand(int n) { return fill<qel_rand>(qel::vec_new<double>(n)); }
vec vec_new_randn(int n) { return fill<qel_randn>(qel::vec_new<double>(n)); }

void mat_rand(mat m) { fill<qel_rand>(m); }
void mat_randn(mat m) { fill<qel_randn>(m); }
mat mat_new_rand(int h, int w) { return fill<qel_rand>(qel::mat_new<double>(h, w)); }
mat mat_new_randn(int h, int w) { return fill<qel_randn>(qel::mat_new<double>(h, w)); }

ivec ivec_new_perm(unsigned n) {
  ivec perm = ivec_new_arithm(0, 1, int(n));
  for (unsigned i = 0; i < n; i++) {
    // qel_rand is y / 2^32 for the next word y, so floor(qel_rand (n - i)) is
    // exactly (y (n - i)) >> 32; a double product could round up past an
    // integer once n - i exceeds 2^21.
    unsigned j = i + unsigned((uint64_t(mt19937_rand_int32()) * (n - i)) >> 32);
    std::swap(perm[i], perm[j]);
  }
  return perm;
}

double qel_randpdf(double a, double b, qel_real_function f, void* f_arg) {
  double c = f(0, f_arg);
  for (int attempt = 0; attempt < QEL_RANDPDF_MAX_ATTEMPTS; attempt++) {
    double x = a + qel_rand() * (b - a);
    double u = qel_rand() * c;
    if (f(x, f_arg) > u) return x;
  }
  qel_warning("qel_randpdf: no sample accepted in %d attempts on [%g, %g]", int(QEL_RANDPDF_MAX_ATTEMPTS), a, b);
  return NAN;
}

int qel_rand_memoryless(const double* p) {
  int n = qel::length(p);
  vec c = _vec_ins(vec_cum_sum(p), 0, 0.0);
  double u = qel_rand();
  int lo = 0, hi = n;
  while (lo + 1 < hi) {
    int mid = (lo + hi) / 2;
    if (c[mid] > u)
      hi = mid;
    else
      lo = mid;
  }
  int result = c[hi] > u ? lo : hi;
  vec_delete(c);
  return result;
}
