// One-dimensional lifting wavelet: the lifting records, the qel_wavelet_t
// class, the one-call transforms and the subband split and merge.
#include "transforms/wavelet.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <utility>

#include "containers/vec_impl.h"
#include "io/io.h"
#include "transforms/object_impl.h"
#include "transforms/wavelet_impl.h"

using qel::lifting::ceil_shift;

// ---- Element loops of the lifting ----
//
// Written on runs of four doubles (a GCC/Clang vector extension: lane-wise
// IEEE operations, so every element gets exactly the scalar expression of the
// tail loops).  On x86-64 GCC also builds an AVX2 copy of each and picks it at
// load time where the processor has it; fused multiply-add is never used.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QEL_LIFTING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QEL_LIFTING_CLONES
#endif

namespace qel::lifting {

typedef double quad __attribute__((vector_size(32), aligned(8), may_alias));

#define QEL_QUAD(p) (*reinterpret_cast<quad*>(p))
#define QEL_CQUAD(p) (*reinterpret_cast<const quad*>(p))

QEL_LIFTING_CLONES
void step2(double* __restrict d, const double* a, const double* b, double c, ptrdiff_t count) {
  const quad cc = {c, c, c, c};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) QEL_QUAD(d + i) = QEL_CQUAD(d + i) + cc * (QEL_CQUAD(a + i) + QEL_CQUAD(b + i));
  for (; i < count; i++) d[i] = d[i] + c * (a[i] + b[i]);
}

QEL_LIFTING_CLONES
void step2_pair(double* __restrict h, double* __restrict l, const double* __restrict l1, const double* __restrict hp,
                double a, double b, ptrdiff_t count) {
  const quad aa = {a, a, a, a}, bb = {b, b, b, b};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    quad x = QEL_CQUAD(l + i), y = QEL_CQUAD(h + i) + aa * (x + QEL_CQUAD(l1 + i));
    QEL_QUAD(h + i) = y;
    QEL_QUAD(l + i) = x + bb * (QEL_CQUAD(hp + i) + y);
  }
  for (; i < count; i++) {
    double y = h[i] + a * (l[i] + l1[i]);
    h[i] = y;
    l[i] = l[i] + b * (hp[i] + y);
  }
}

QEL_LIFTING_CLONES
void step2_pair_scale(double* __restrict h, double* __restrict l, const double* __restrict l1, double* __restrict hp,
                      double a, double b, double k, ptrdiff_t count) {
  const quad aa = {a, a, a, a}, bb = {b, b, b, b}, kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    quad x = QEL_CQUAD(l + i), p = QEL_CQUAD(hp + i), y = QEL_CQUAD(h + i) + aa * (x + QEL_CQUAD(l1 + i));
    QEL_QUAD(h + i) = y;
    QEL_QUAD(l + i) = kk * (x + bb * (p + y));
    QEL_QUAD(hp + i) = p / kk;
  }
  for (; i < count; i++) {
    double y = h[i] + a * (l[i] + l1[i]);
    h[i] = y;
    l[i] = k * (l[i] + b * (hp[i] + y));
    hp[i] = hp[i] / k;
  }
}

QEL_LIFTING_CLONES
void load_step2(double* __restrict d, const double* s, const double* a, const double* b, double c, double k,
                ptrdiff_t count) {
  const quad cc = {c, c, c, c}, kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4)
    QEL_QUAD(d + i) = QEL_CQUAD(s + i) / kk + cc * (QEL_CQUAD(a + i) + QEL_CQUAD(b + i));
  for (; i < count; i++) d[i] = s[i] / k + c * (a[i] + b[i]);
}

QEL_LIFTING_CLONES
void load_step1(double* __restrict d, const double* s, const double* a, double c2, double k, ptrdiff_t count) {
  const quad cc = {c2, c2, c2, c2}, kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) QEL_QUAD(d + i) = QEL_CQUAD(s + i) / kk + cc * QEL_CQUAD(a + i);
  for (; i < count; i++) d[i] = s[i] / k + c2 * a[i];
}

QEL_LIFTING_CLONES
void step1(double* __restrict d, const double* __restrict a, double c2, ptrdiff_t count) {
  const quad cc = {c2, c2, c2, c2};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) QEL_QUAD(d + i) = QEL_CQUAD(d + i) + cc * QEL_CQUAD(a + i);
  for (; i < count; i++) d[i] = d[i] + c2 * a[i];
}

// Each a[i] is loaded before it is overwritten, and b[i] = a[i + m] for some
// m > 0 when they overlap, so every read sees the value before the step.
QEL_LIFTING_CLONES
void step2_scale(double* __restrict d, double* a, const double* b, double c, double k, ptrdiff_t count) {
  const quad cc = {c, c, c, c}, kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    quad x = QEL_CQUAD(a + i), y = QEL_CQUAD(b + i);
    QEL_QUAD(d + i) = kk * (QEL_CQUAD(d + i) + cc * (x + y));
    QEL_QUAD(a + i) = x / kk;
  }
  for (; i < count; i++) {
    double x = a[i];
    d[i] = k * (d[i] + c * (x + b[i]));
    a[i] = x / k;
  }
}

QEL_LIFTING_CLONES
void step1_scale(double* __restrict d, const double* __restrict a, double c2, double k, ptrdiff_t count) {
  const quad cc = {c2, c2, c2, c2}, kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) QEL_QUAD(d + i) = kk * (QEL_CQUAD(d + i) + cc * QEL_CQUAD(a + i));
  for (; i < count; i++) d[i] = k * (d[i] + c2 * a[i]);
}

QEL_LIFTING_CLONES
void step2_unscale(double* __restrict d, double* a, const double* b, double c, double k, ptrdiff_t count) {
  const quad cc = {c, c, c, c}, kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) {
    quad x = kk * QEL_CQUAD(a + i);
    QEL_QUAD(d + i) = QEL_CQUAD(d + i) / kk + cc * (x + kk * QEL_CQUAD(b + i));
    QEL_QUAD(a + i) = x;
  }
  for (; i < count; i++) {
    double x = k * a[i];
    d[i] = d[i] / k + c * (x + k * b[i]);
    a[i] = x;
  }
}

QEL_LIFTING_CLONES
void step1_unscale(double* __restrict d, const double* __restrict a, double c2, double k, ptrdiff_t count) {
  const quad cc = {c2, c2, c2, c2}, kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) QEL_QUAD(d + i) = QEL_CQUAD(d + i) / kk + cc * (kk * QEL_CQUAD(a + i));
  for (; i < count; i++) d[i] = d[i] / k + c2 * (k * a[i]);
}

QEL_LIFTING_CLONES
void multiply(double* d, const double* s, double k, ptrdiff_t count) {
  const quad kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) QEL_QUAD(d + i) = kk * QEL_CQUAD(s + i);
  for (; i < count; i++) d[i] = k * s[i];
}

QEL_LIFTING_CLONES
void divide(double* d, const double* s, double k, ptrdiff_t count) {
  const quad kk = {k, k, k, k};
  ptrdiff_t i = 0;
  for (; i + 4 <= count; i += 4) QEL_QUAD(d + i) = QEL_CQUAD(s + i) / kk;
  for (; i < count; i++) d[i] = s[i] / k;
}

QEL_LIFTING_CLONES
void split_predict(const double* __restrict x, int m, double* __restrict lo, double* __restrict hi, double c) {
  const quad cc = {c, c, c, c};
  int k = 0;
  for (; k + 4 <= m; k += 4) {
    quad a = QEL_CQUAD(x + 2 * k), b = QEL_CQUAD(x + 2 * k + 4);
    // x[2k + 2], x[2k + 4], x[2k + 6], x[2k + 8], reading no further
    quad right = __builtin_shufflevector(QEL_CQUAD(x + 2 * k + 2), QEL_CQUAD(x + 2 * k + 5), 0, 2, 5, 7);
    quad even = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    QEL_QUAD(lo + k) = even;
    QEL_QUAD(hi + k) = __builtin_shufflevector(a, b, 1, 3, 5, 7) + cc * (even + right);
  }
  for (; k < m; k++) {
    lo[k] = x[2 * k];
    hi[k] = x[2 * k + 1] + c * (x[2 * k] + x[2 * k + 2]);
  }
}

QEL_LIFTING_CLONES
void deinterleave(const double* __restrict x, int e, double* __restrict lo, double* __restrict hi) {
  int nh = e / 2, k = 0;
  for (; k + 4 <= nh; k += 4) {
    quad a = QEL_CQUAD(x + 2 * k), b = QEL_CQUAD(x + 2 * k + 4);
    QEL_QUAD(lo + k) = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    QEL_QUAD(hi + k) = __builtin_shufflevector(a, b, 1, 3, 5, 7);
  }
  for (; k < nh; k++) {
    lo[k] = x[2 * k];
    hi[k] = x[2 * k + 1];
  }
  if (e & 1) lo[nh] = x[e - 1];
}

QEL_LIFTING_CLONES
void interleave(const double* __restrict lo, const double* __restrict hi, int e, double* __restrict x) {
  int nh = e / 2, k = 0;
  for (; k + 4 <= nh; k += 4) {
    quad a = QEL_CQUAD(lo + k), b = QEL_CQUAD(hi + k);
    QEL_QUAD(x + 2 * k) = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    QEL_QUAD(x + 2 * k + 4) = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  }
  for (; k < nh; k++) {
    x[2 * k] = lo[k];
    x[2 * k + 1] = hi[k];
  }
  if (e & 1) x[e - 1] = lo[nh];
}

QEL_LIFTING_CLONES
void predict_join(const double* __restrict lo, const double* __restrict hi, int m, double c, double* __restrict x) {
  const quad cc = {c, c, c, c};
  int k = 0;
  for (; k + 4 <= m; k += 4) {
    quad a = QEL_CQUAD(lo + k), b = QEL_CQUAD(hi + k) + cc * (a + QEL_CQUAD(lo + k + 1));
    QEL_QUAD(x + 2 * k) = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    QEL_QUAD(x + 2 * k + 4) = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  }
  for (; k < m; k++) {
    x[2 * k] = lo[k];
    x[2 * k + 1] = hi[k] + c * (lo[k] + lo[k + 1]);
  }
}

#undef QEL_QUAD
#undef QEL_CQUAD

}  // namespace qel::lifting

// ---- Lifting records ----

extern "C" {
const double __qel_wavelet_lifting_97_steps[4] = {-1.586134342, -0.052980118, 0.882911075, 0.443506852};
const double __qel_wavelet_lifting_53_steps[2] = {-0.5, 0.25};
const qel_wavelet_lifting_t __qel_wavelet_lifting_97 = {4, 1.149604398, __qel_wavelet_lifting_97_steps};
// 1.41421 as written, not sqrt(2): coefficients depend on it in their sixth digit.
const qel_wavelet_lifting_t __qel_wavelet_lifting_53 = {2, 1.41421, __qel_wavelet_lifting_53_steps};
const qel_wavelet_lifting_t* const qel_wavelet_lifting_97 = &__qel_wavelet_lifting_97;
const qel_wavelet_lifting_t* const qel_wavelet_lifting_53 = &__qel_wavelet_lifting_53;
}

namespace {

qel_wavelet_t* self_of(void* object) { return static_cast<qel_wavelet_t*>(object); }

int levels_of(const qel_wavelet_t* w) { return std::max(w->levels, 0); }

// The sample that the left-boundary update of a one-sample level s reads:
// index 1 of the vector on the interleaved side, which holds the detail of
// level s - 1 exactly when that level had two samples.  Otherwise null, and
// the single sample is only normalised.
const double* extra_sample(const qel_wavelet_t* w, int s, const double* interleaved) {
  if (ceil_shift(w->size, s) != 1 || s == 0 || ceil_shift(w->size, s - 1) != 2) return nullptr;
  return interleaved + 1;
}

// ---- One level forward and back ----

// Level 0 reads the transform's input directly when it is given.
int __wavelet_split(qel_wavelet_t* w, const double* input) {
  if (w->level >= w->levels) return -1;
  int s = w->level, e = ceil_shift(w->size, s);
  int h = (e + 1) / 2;
  const double* x = (s == 0 && input) ? input : w->current;
  qel::lifting::forward_line(x, e, w->other, w->other + h, w->lifting, extra_sample(w, s, w->current));
  std::swap(w->current, w->other);
  w->level = s + 1;
  return 0;
}

int __wavelet_merge(qel_wavelet_t* w) {
  if (w->level <= 0) return -1;
  int s = --w->level, e = ceil_shift(w->size, s);
  int h = (e + 1) / 2;
  qel::lifting::inverse_line(w->current, w->current + h, e, w->other, w->lifting, extra_sample(w, s, w->other));
  std::swap(w->current, w->other);
  return 0;
}

// The detail of level s lies in the vector that became `current` after its
// split; the vectors exchange roles once per later level.
double* detail_holder(qel_wavelet_t* w, int s) {
  return (levels_of(w) - 1 - s) % 2 == 0 ? w->current : w->other;
}

void __wavelet_pack(qel_wavelet_t* w, vec out) {
  int n = w->size, L = levels_of(w);
  int a = ceil_shift(n, L);
  std::copy_n(w->current, a, out);
  for (int s = 0; s < L; s++) {
    int i0 = ceil_shift(n, s + 1), i1 = ceil_shift(n, s);
    std::copy(detail_holder(w, s) + i0, detail_holder(w, s) + i1, out + i0);
  }
}

void __wavelet_unpack(qel_wavelet_t* w, const double* in) {
  int n = w->size, L = levels_of(w);
  std::copy_n(in, ceil_shift(n, L), w->current);
  for (int s = 0; s < L; s++) {
    int i0 = ceil_shift(n, s + 1), i1 = ceil_shift(n, s);
    std::copy(in + i0, in + i1, detail_holder(w, s) + i0);
  }
}

// ---- Method slots ----

void __wavelet_set_size(void* object, int n) {
  qel_wavelet_t* w = self_of(object);
  if (w->size != 0) {
    vec_delete(w->current);
    vec_delete(w->other);
    w->current = w->other = nullptr;
  }
  if (n != 0) {
    w->current = vec_new(n);
    w->other = vec_new(n);
  }
  w->size = n;
}

void __wavelet_get_size(void* object, int* n) { *n = self_of(object)->size; }

void __wavelet_get_output_size(void*, int*) {}

// Runs body with the working length equal to n.  A length fixed by the caller
// is kept when it matches; any other (none, or a different one, which would
// read or write past the vector) is replaced for the call and restored after.
template <class Body>
vec with_length(qel_wavelet_t* w, int n, Body body) {
  int kept = w->size;
  if (kept != n) __qel_transform_set_size(w, n);
  vec result = body();
  if (kept != n) __qel_transform_set_size(w, kept);
  return result;
}

vec __wavelet_transform(void* object, vec input) {
  qel_wavelet_t* w = self_of(object);
  return with_length(w, vec_length(input), [&] {
    w->level = 0;
    vec result = vec_new(w->size);
    if (w->size == 0) return result;
    if (levels_of(w) == 0) vec_copy(w->current, input);
    while (__wavelet_split(w, input) == 0) {
    }
    __wavelet_pack(w, result);
    return result;
  });
}

vec __wavelet_itransform(void* object, vec coefficients) {
  qel_wavelet_t* w = self_of(object);
  return with_length(w, vec_length(coefficients), [&] {
    w->level = levels_of(w);
    if (w->size == 0) return vec_new(0);
    __wavelet_unpack(w, coefficients);
    while (__wavelet_merge(w) == 0) {
    }
    return vec_clone(w->current);
  });
}

void __wavelet_destructor(void* object) {
  qel_wavelet_t* w = self_of(object);
  if (w->size != 0) {
    vec_delete(w->current);
    vec_delete(w->other);
  }
  w->parent_destructor(object);
}

}  // namespace

// ---- Construction ----

qel_wavelet_t* qel_wavelet_t_instanciate(void* block, int ignored, ...) {
  qel_wavelet_t* w = self_of(qel_transform_t_instanciate(block));
  w->magic = qel_wavelet_t_tag;
  w->base.base.type = qel_wavelet_t_tag;
  w->parent_destructor = w->base.base.destructor;
  w->base.base.destructor = __wavelet_destructor;
  w->base.transform = __wavelet_transform;
  w->base.itransform = __wavelet_itransform;
  w->base.get_output_size = __wavelet_get_output_size;
  w->base.set_size = __wavelet_set_size;
  w->base.get_size = __wavelet_get_size;
  va_list args;
  va_start(args, ignored);
  w->level = 0;
  w->lifting = va_arg(args, const qel_wavelet_lifting_t*);
  w->levels = va_arg(args, int);
  va_end(args);
  w->size = 0;
  w->current = w->other = nullptr;
  return w;
}

qel_wavelet_t* qel_wavelet_new(const qel_wavelet_lifting_t* lifting, int levels) {
  void* block = qel_object_new_block(sizeof(qel_wavelet_t), "a wavelet object");
  return qel_wavelet_t_instanciate(block, 0, lifting, levels);
}

// ---- One-call transforms ----

vec qel_dwt(vec v, const qel_wavelet_lifting_t* lifting, int levels) {
  return qel_object_run_once(qel_wavelet_new(lifting, levels), v, __qel_transform);
}

vec qel_idwt(vec coefficients, const qel_wavelet_lifting_t* lifting, int levels) {
  return qel_object_run_once(qel_wavelet_new(lifting, levels), coefficients, __qel_itransform);
}

// ---- Subbands ----

vec* qel_wavelet_split(vec coefficients, int levels) {
  int n = vec_length(coefficients), L = std::max(levels, 0);
  vec* bands = static_cast<vec*>(std::malloc(sizeof(vec) * size_t(L + 1)));
  if (!bands) qel_error("Out of memory: cannot allocate %d subbands", L + 1);
  bands[0] = qel::vec_get_subvector<double>(coefficients, 0, ceil_shift(n, L) - 1);
  for (int k = 1; k <= L; k++)
    bands[k] = qel::vec_get_subvector<double>(coefficients, ceil_shift(n, L - k + 1), ceil_shift(n, L - k) - 1);
  return bands;
}

vec qel_wavelet_merge(vec* subbands, int levels) {
  int L = std::max(levels, 0), total = 0;
  for (int k = 0; k <= L; k++) total += vec_length(subbands[k]);
  vec result = vec_new(total);
  std::fill_n(result, total, 0.0);
  // Subband k starts where the layout of the total length puts it; a subband
  // longer than its room (not the output of split) is cut, never written past
  // the result.
  auto place = [&](int k, int pos) {
    int n = vec_length(subbands[k]), room = total - pos;
    if (n > room) {
      qel_warning("qel_wavelet_merge: subband %d has %d values, room for %d", k, n, room);
      n = room;
    }
    std::copy_n(subbands[k], n, result + pos);
  };
  int pos = total;
  for (int k = L; k >= 1; k--) {
    pos = ceil_shift(pos, 1);
    place(k, pos);
  }
  place(0, 0);
  return result;
}
