// One-dimensional lifting wavelet: the lifting records, the qel_wavelet_t
// class, the one-call transforms and the subband split and merge.
#include "transforms/wavelet.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <utility>

#include "containers/memory_impl.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"
#include "transforms/object_impl.h"
#include "transforms/lifting_impl.h"

using qel::lifting::ceil_shift;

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

// Level 0 reads the transform's input directly when it is given.  loops:
// the element loops of the path the transform runs on.
int __wavelet_split(qel_wavelet_t* w, const double* input, const qel::lifting::Loops& loops) {
  if (w->level >= w->levels) return -1;
  int s = w->level, e = ceil_shift(w->size, s);
  int h = (e + 1) / 2;
  const double* x = (s == 0 && input) ? input : w->current;
  qel::lifting::forward_line(loops, x, e, w->other, w->other + h, w->lifting, extra_sample(w, s, w->current));
  std::swap(w->current, w->other);
  w->level = s + 1;
  return 0;
}

int __wavelet_merge(qel_wavelet_t* w, const qel::lifting::Loops& loops) {
  if (w->level <= 0) return -1;
  int s = --w->level, e = ceil_shift(w->size, s);
  int h = (e + 1) / 2;
  qel::lifting::inverse_line(loops, w->current, w->current + h, e, w->other, w->lifting,
                             extra_sample(w, s, w->other));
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
  // The new vectors first: if they cannot be made, the object keeps its old ones.
  qel::owner<vec> current(n != 0 ? vec_new(n) : nullptr);
  qel::owner<vec> other(n != 0 ? vec_new(n) : nullptr);
  if (w->size != 0) {
    vec_delete(w->current);
    vec_delete(w->other);
  }
  w->current = current.release();
  w->other = other.release();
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
    qel::owner<vec> result(vec_new(w->size));
    if (w->size == 0) return result.release();
    if (levels_of(w) == 0) vec_copy(w->current, input);
    const qel::lifting::Loops& loops = qel::lifting::chosen_loops();
    while (__wavelet_split(w, input, loops) == 0) {
    }
    __wavelet_pack(w, result.get());
    return result.release();
  });
}

vec __wavelet_itransform(void* object, vec coefficients) {
  qel_wavelet_t* w = self_of(object);
  return with_length(w, vec_length(coefficients), [&] {
    w->level = levels_of(w);
    if (w->size == 0) return vec_new(0);
    __wavelet_unpack(w, coefficients);
    const qel::lifting::Loops& loops = qel::lifting::chosen_loops();
    while (__wavelet_merge(w, loops) == 0) {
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
  qel::new_subbands<vec> bands(L + 1);
  bands.add(qel::vec_get_subvector<double>(coefficients, 0, ceil_shift(n, L) - 1));
  for (int k = 1; k <= L; k++)
    bands.add(qel::vec_get_subvector<double>(coefficients, ceil_shift(n, L - k + 1), ceil_shift(n, L - k) - 1));
  return bands.done();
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
