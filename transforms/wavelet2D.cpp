// Two-dimensional lifting wavelet: the qel_wavelet2D_t class, the one-call
// transforms and the subband split and merge.
#include "transforms/wavelet2D.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

#include "io/io.h"
#include "transforms/object_impl.h"
#include "transforms/wavelet_impl.h"

namespace {

using qel::lifting::ceil_shift;

qel_wavelet2D_t* self_of(void* object) { return static_cast<qel_wavelet2D_t*>(object); }

int levels_of(const qel_wavelet2D_t* w) { return std::max(w->levels, 0); }

// n rounded up to a multiple of 2^L.
int64_t padded(int n, int L) { return ((int64_t(n) + (int64_t(1) << L) - 1) >> L) << L; }

// 2 * PW * PH, or -1 when the buffer would not fit in a vector.
int64_t buffer_length(int W, int H, int L) {
  if (W < 0 || H < 0 || L > 30) return -1;
  int64_t pw = padded(W, L), ph = padded(H, L);
  if (pw > INT_MAX || ph > INT_MAX || pw * ph > INT_MAX / 2) return -1;
  return 2 * pw * ph;
}

// Sizes and buffer offsets of the levels of the working size.
struct Geometry {
  int W, H;
  ptrdiff_t area;  // PW * PH
  explicit Geometry(const qel_wavelet2D_t* w)
      : W(w->width), H(w->height), area(ptrdiff_t(padded(W, levels_of(w)) * padded(H, levels_of(w)))) {}
  int w(int s) const { return ceil_shift(W, s); }
  int h(int s) const { return ceil_shift(H, s); }
  ptrdiff_t B(int s) const { return area >> s; }
};

// Block of rows x cols stored row by row at src, copied into m at (r0, c0),
// and back.
void block_to_mat(const double* src, int rows, int cols, mat m, int r0, int c0) {
  for (int i = 0; i < rows; i++) std::copy_n(src + ptrdiff_t(i) * cols, cols, m[r0 + i] + c0);
}

void mat_to_block(const mat m, int r0, int c0, int rows, int cols, double* dst) {
  for (int i = 0; i < rows; i++) std::copy_n(m[r0 + i] + c0, cols, dst + ptrdiff_t(i) * cols);
}

// ---- One level forward and back ----

// Level-0 rows are read straight from input when it is given.
int __wavelet2D_split(qel_wavelet2D_t* w, const mat input) {
  if (w->level >= w->levels) return -1;
  Geometry g(w);
  int s = w->level, Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), wh = Ws - wl;
  ptrdiff_t B = g.B(s);
  double* buf = w->buffer;
  const qel_wavelet_lifting_t* r = w->lifting;

  // Rows: low halves at 0, high halves at B/2.
  for (int i = 0; i < Hs; i++) {
    const double* src = (s == 0 && input) ? input[i] : buf + B + ptrdiff_t(i) * Ws;
    double* lo = buf + ptrdiff_t(i) * wl;
    double* hi = buf + B / 2 + ptrdiff_t(i) * wh;
    qel::lifting::deinterleave(src, Ws, lo, hi);
    qel::lifting::forward(qel::lifting::make_line(lo, 1, hi, 1, Ws, 1), r);
  }
  // Columns of the high half first: the low half's low rows land on it.
  qel::lifting::forward_rows([&](int k) { return buf + B / 2 + ptrdiff_t(k) * wh; }, Hs, wh, buf + B,
                             buf + 5 * B / 4, r);
  qel::lifting::forward_rows([&](int k) { return buf + ptrdiff_t(k) * wl; }, Hs, wl, buf + B / 2,
                             buf + 3 * B / 4, r);
  w->level = s + 1;
  return 0;
}

// Level-0 rows are written straight into output when it is given.
int __wavelet2D_merge(qel_wavelet2D_t* w, mat output) {
  if (w->level <= 0) return -1;
  Geometry g(w);
  int s = --w->level, Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), wh = Ws - wl;
  ptrdiff_t B = g.B(s);
  double* buf = w->buffer;
  const qel_wavelet_lifting_t* r = w->lifting;

  // Columns of the low half first: the high half is rebuilt over its low rows.
  qel::lifting::inverse_rows([&](int k) { return buf + B / 2 + ptrdiff_t(k) * wl; },
                             [&](int k) { return buf + 3 * B / 4 + ptrdiff_t(k) * wl; }, Hs, wl, buf, r);
  qel::lifting::inverse_rows([&](int k) { return buf + B + ptrdiff_t(k) * wh; },
                             [&](int k) { return buf + 5 * B / 4 + ptrdiff_t(k) * wh; }, Hs, wh, buf + B / 2, r);
  for (int i = 0; i < Hs; i++) {
    double* lo = buf + ptrdiff_t(i) * wl;
    double* hi = buf + B / 2 + ptrdiff_t(i) * wh;
    qel::lifting::inverse(qel::lifting::make_line(lo, 1, hi, 1, Ws, 1), r);
    double* dst = (s == 0 && output) ? output[i] : buf + B + ptrdiff_t(i) * Ws;
    qel::lifting::interleave(lo, hi, Ws, dst);
  }
  return 0;
}

// ---- Between the buffer and a coefficient matrix ----

int __wavelet_flatten(qel_wavelet2D_t* w, mat m) {
  if (mat_width(m) != w->width || mat_height(m) != w->height) return -1;
  Geometry g(w);
  int L = levels_of(w);
  for (int s = 0; s < L; s++) {
    int Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), hl = g.h(s + 1);
    ptrdiff_t B = g.B(s);
    block_to_mat(w->buffer + B, hl, Ws - wl, m, 0, wl);
    block_to_mat(w->buffer + 3 * B / 4, Hs - hl, wl, m, hl, 0);
    block_to_mat(w->buffer + 5 * B / 4, Hs - hl, Ws - wl, m, hl, wl);
  }
  block_to_mat(w->buffer + g.B(L), g.h(L), g.w(L), m, 0, 0);
  return 0;
}

int __wavelet_unflatten(qel_wavelet2D_t* w, const mat m) {
  if (mat_width(m) != w->width || mat_height(m) != w->height) return -1;
  Geometry g(w);
  int L = levels_of(w);
  for (int s = 0; s < L; s++) {
    int Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), hl = g.h(s + 1);
    ptrdiff_t B = g.B(s);
    mat_to_block(m, 0, wl, hl, Ws - wl, w->buffer + B);
    mat_to_block(m, hl, 0, Hs - hl, wl, w->buffer + 3 * B / 4);
    mat_to_block(m, hl, wl, Hs - hl, Ws - wl, w->buffer + 5 * B / 4);
  }
  mat_to_block(m, 0, 0, g.h(L), g.w(L), w->buffer + g.B(L));
  w->level = w->levels;
  return 0;
}

// ---- Method slots ----

void __wavelet2D_set_size(void* object, int width, int height) {
  qel_wavelet2D_t* w = self_of(object);
  if (w->width != 0 && w->height != 0) {
    vec_delete(w->buffer);
    w->buffer = nullptr;
  }
  if (width != 0 && height != 0) {
    int64_t n = buffer_length(width, height, levels_of(w));
    if (n < 0) {
      qel_warning("qel_wavelet2D: no work buffer for a %d x %d matrix over %d levels", height, width, w->levels);
      width = height = 0;
    } else {
      w->buffer = vec_new(int(n));
    }
  }
  w->width = width;
  w->height = height;
}

void __wavelet2D_get_size(void* object, int* width, int* height) {
  *width = self_of(object)->width;
  *height = self_of(object)->height;
}

void __wavelet2D_get_output_size(void*, int*, int*) {}

// Runs body with the working size equal to the matrix's.  A size fixed by the
// caller is kept when it matches; any other is replaced for the call (a
// mismatched buffer would be read and written out of place) and restored.
template <class Body>
mat with_size(qel_wavelet2D_t* w, int W, int H, Body body) {
  int kept_w = w->width, kept_h = w->height;
  bool change = kept_w != W || kept_h != H;
  if (change) __qel_transform2D_set_size(w, W, H);
  mat result = body();
  if (change) __qel_transform2D_set_size(w, kept_w, kept_h);
  return result;
}

mat __qel_wavelet2D_transform(void* object, mat m) {
  qel_wavelet2D_t* w = self_of(object);
  int W = mat_width(m), H = mat_height(m);
  return with_size(w, W, H, [&] {
    mat result = mat_new(H, W);
    if (w->width == 0 || w->height == 0) {  // an empty matrix, or a refused size
      mat_copy(result, m);
      return result;
    }
    w->level = 0;
    if (levels_of(w) == 0) mat_to_block(m, 0, 0, H, W, w->buffer + Geometry(w).B(0));
    while (__wavelet2D_split(w, m) == 0) {
    }
    __wavelet_flatten(w, result);
    return result;
  });
}

mat __qel_wavelet2D_itransform(void* object, mat m) {
  qel_wavelet2D_t* w = self_of(object);
  int W = mat_width(m), H = mat_height(m);
  return with_size(w, W, H, [&] {
    mat result = mat_new(H, W);
    if (w->width == 0 || w->height == 0) {
      mat_copy(result, m);
      return result;
    }
    __wavelet_unflatten(w, m);
    if (levels_of(w) == 0) block_to_mat(w->buffer + Geometry(w).B(0), H, W, result, 0, 0);
    while (__wavelet2D_merge(w, result) == 0) {
    }
    return result;
  });
}

int __qel_wavelet2D_copy(void* object, void* source) {
  qel_wavelet2D_t* w = self_of(object);
  qel_wavelet2D_t* src = self_of(source);
  if (w == src) return 0;
  if (w->levels != src->levels) {
    qel_warning("qel_wavelet2D: cannot copy a %d-level buffer into a %d-level object", src->levels, w->levels);
    return -1;
  }
  if (src->width != 0 && src->height != 0) {
    __qel_transform2D_set_size(w, src->width, src->height);
    vec_copy(w->buffer, src->buffer);
  }
  return 0;
}

void __wavelet2D_destructor(void* object) {
  qel_wavelet2D_t* w = self_of(object);
  if (w->width != 0 && w->height != 0) vec_delete(w->buffer);
  w->parent_destructor(object);
}

// ---- Subbands ----

// Rows x cols of m from (r0, c0) as a new matrix (an empty block gives an
// empty matrix of that shape).
mat get_block(const mat m, int r0, int c0, int rows, int cols) {
  if (rows <= 0 || cols <= 0) return mat_new(std::max(rows, 0), std::max(cols, 0));
  return mat_get_submatrix(m, r0, c0, r0 + rows - 1, c0 + cols - 1);
}

// Writes block k of a merge at (r0, c0), cut to what fits in m.
void put_block(mat m, const mat block, int k, int r0, int c0) {
  int rows = mat_height(block), cols = mat_width(block);
  int fit_rows = std::clamp(mat_height(m) - r0, 0, rows), fit_cols = std::clamp(mat_width(m) - c0, 0, cols);
  if (fit_rows < rows || fit_cols < cols)
    qel_warning("qel_wavelet2D_merge: block %d of %d x %d does not fit at (%d, %d)", k, rows, cols, r0, c0);
  for (int i = 0; i < fit_rows; i++) std::copy_n(block[i], fit_cols, m[r0 + i] + c0);
}

}  // namespace

// ---- Construction ----

qel_wavelet2D_t* qel_wavelet2D_t_instanciate(void* block, int ignored, ...) {
  qel_wavelet2D_t* w = self_of(qel_transform2D_t_instanciate(block));
  w->magic = qel_wavelet2D_t_tag;
  w->base.base.type = qel_wavelet2D_t_tag;
  w->parent_destructor = w->base.base.destructor;
  w->base.base.destructor = __wavelet2D_destructor;
  w->base.transform = __qel_wavelet2D_transform;
  w->base.itransform = __qel_wavelet2D_itransform;
  w->base.get_output_size = __wavelet2D_get_output_size;
  w->base.set_size = __wavelet2D_set_size;
  w->base.get_size = __wavelet2D_get_size;
  w->copy = __qel_wavelet2D_copy;
  va_list args;
  va_start(args, ignored);
  w->level = 0;
  w->lifting = va_arg(args, const qel_wavelet_lifting_t*);
  w->levels = va_arg(args, int);
  va_end(args);
  w->width = w->height = 0;
  w->buffer = nullptr;
  return w;
}

qel_wavelet2D_t* qel_wavelet2D_new(const qel_wavelet_lifting_t* lifting, int levels) {
  void* block = std::malloc(sizeof(qel_wavelet2D_t));
  if (!block) qel_error("Out of memory: cannot allocate a 2D wavelet object");
  return qel_wavelet2D_t_instanciate(block, 0, lifting, levels);
}

// ---- One-call transforms ----

mat qel_dwt2D(mat m, const qel_wavelet_lifting_t* lifting, int levels) {
  qel_wavelet2D_t* w = qel_wavelet2D_new(lifting, levels);
  mat result = __qel_transform2D(w, m);
  __qel_object_delete(w);
  return result;
}

mat qel_idwt2D(mat coefficients, const qel_wavelet_lifting_t* lifting, int levels) {
  qel_wavelet2D_t* w = qel_wavelet2D_new(lifting, levels);
  mat result = __qel_itransform2D(w, coefficients);
  __qel_object_delete(w);
  return result;
}

// ---- Subbands ----

mat* qel_wavelet2D_split(mat m, int levels) {
  int L = std::max(levels, 0), W = mat_width(m), H = mat_height(m);
  mat* bands = static_cast<mat*>(std::malloc(sizeof(mat) * size_t(3 * L + 1)));
  if (!bands) qel_error("Out of memory: cannot allocate %d subbands", 3 * L + 1);
  bands[0] = get_block(m, 0, 0, ceil_shift(H, L), ceil_shift(W, L));
  for (int k = 1; k <= L; k++) {
    int s = L - k;
    int Ws = ceil_shift(W, s), Hs = ceil_shift(H, s), wl = ceil_shift(W, s + 1), hl = ceil_shift(H, s + 1);
    bands[3 * k - 2] = get_block(m, 0, wl, hl, Ws - wl);
    bands[3 * k - 1] = get_block(m, hl, 0, Hs - hl, wl);
    bands[3 * k] = get_block(m, hl, wl, Hs - hl, Ws - wl);
  }
  return bands;
}

mat qel_wavelet2D_merge(mat* bands, int levels) {
  int L = std::max(levels, 0);
  if (L == 0) return mat_clone(bands[0]);
  int rows = mat_height(bands[3 * L]) + mat_height(bands[3 * L - 2]);
  int cols = mat_width(bands[3 * L]) + mat_width(bands[3 * L - 1]);
  mat m = mat_new_zeros(rows, cols);
  int a = ceil_shift(rows, 1), b = ceil_shift(cols, 1);
  for (int k = L; k >= 1; k--) {
    put_block(m, bands[3 * k - 2], 3 * k - 2, 0, b);
    put_block(m, bands[3 * k - 1], 3 * k - 1, a, 0);
    put_block(m, bands[3 * k], 3 * k, a, b);
    a = ceil_shift(a, 1);
    b = ceil_shift(b, 1);
  }
  put_block(m, bands[0], 0, 0, 0);
  return m;
}
