// Two-dimensional lifting wavelet: the qel_wavelet2D_t class, the one-call
// transforms and the subband split and merge.
#include "transforms/wavelet2D.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

#include "containers/memory_impl.h"
#include "io/diagnostics.h"
#include "transforms/lifting_impl.h"
#include "transforms/object_impl.h"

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

// Sizes and buffer offsets of the levels of a W x H matrix.
struct Geometry {
  int W, H, L;
  ptrdiff_t area;  // PW * PH
  Geometry(int width, int height, int levels)
      : W(width), H(height), L(levels), area(ptrdiff_t(padded(W, L) * padded(H, L))) {}
  int w(int s) const { return ceil_shift(W, s); }
  int h(int s) const { return ceil_shift(H, s); }
  ptrdiff_t B(int s) const { return area >> s; }
};

// Where a transform keeps the approximations entering levels 1 .. L - 1 and
// the ring of rows in which the inverse rebuilds columns.  With the working
// size fixed they are rows of the object's buffer: the approximation entering
// level s at B_s (row length W_s), the ring at B_0, which no level uses
// otherwise (its rows are W wide and there are never more than H of them).
// A matrix of any other size (a one-call transform among them) gets rows of
// its own for the call, each no larger than a row of the matrix: a block the
// size of the whole buffer would come in fresh pages on every call, every one
// of them faulting as it is first written, while rows are recycled by the
// allocator as the rows of the result matrices are.
class Workspace {
 public:
  Workspace(const Geometry& g, const qel_wavelet_lifting_t* r, double* buffer) {
    int ring = qel::lifting::inverse_ring_rows(r, g.H);
    first_.assign(size_t(std::max(g.L, 1)) + 1, 0);
    for (int s = 1; s < g.L; s++) first_[s + 1] = first_[s] + g.h(s);
    rows_.resize(size_t(first_[std::max(g.L, 1)]) + size_t(ring));
    ring_ = rows_.data() + first_[std::max(g.L, 1)];
    // Level s (s >= 1) keeps its rows in [B_s, 2 B_s) of the buffer, the ring
    // in [B_0, 2 B_0).
    for (int s = 1; s < g.L; s++) place(rows_.data() + first_[s], g.h(s), g.w(s), buffer, g.B(s));
    ring_padded_ = place(ring_, ring, g.W, buffer, g.B(0));
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Rows of the approximation entering level s, 1 <= s < L.
  double* const* approximation(int s) const { return rows_.data() + first_[s]; }
  double* const* ring() const { return ring_; }
  // Where the right half of a ring row starts when its left half holds wl
  // values: on a line boundary when the rows have room for it.
  ptrdiff_t right_half(int wl) const { return ring_padded_ ? (ptrdiff_t(wl) + kLine - 1) / kLine * kLine : wl; }

 private:
  // Rows start on a 64-byte boundary, a whole vector of the widest path, so
  // that no vector load or store of the column pass straddles two cache
  // lines; and they follow each other one cache line further than a
  // multiple of 8 doubles, so that the rows in flight do not all fall in the
  // same sets of the first-level cache.  In the buffer, a region too small
  // for the padding keeps plain rows.
  static constexpr ptrdiff_t kLine = 8;  // doubles per 64 bytes
  static double* line_start(double* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<double*>((a + 63) & ~uintptr_t(63));
  }
  static ptrdiff_t pitch(int w) { return (ptrdiff_t(w) + kLine - 1) / kLine * kLine + kLine; }

  // Places count rows of w values (and room to start a right half on a line
  // boundary); true when they are padded.
  bool place(double** rows, int count, int w, double* buffer, ptrdiff_t region) {
    if (!buffer) {
      for (int i = 0; i < count; i++) rows[i] = own(w);
      return true;
    }
    double* base = buffer + region;
    double* start = line_start(base);
    ptrdiff_t step = pitch(w);
    bool padded = (start - base) + step * count <= region;
    if (!padded) {
      start = base;
      step = w;
    }
    for (int i = 0; i < count; i++) rows[i] = start + i * step;
    return padded;
  }
  double* own(int n) {
    qel::owner<vec> row(vec_new(n + 2 * int(kLine)));
    owned_.push_back(std::move(row));
    return line_start(owned_.back().get());
  }
  qel::vector<int> first_;
  qel::vector<double*> rows_;
  double** ring_ = nullptr;
  bool ring_padded_ = false;
  qel::vector<qel::owner<vec>> owned_;
};

// ---- One level forward and back ----
//
// A level lifts the rows of its input and then the columns of the result.
// Both passes go together, row by row: a row is lifted as the column pass
// needs it, straight into the rows where the column pass lifts it further,
// and those are the rows of the coefficient matrix for the detail blocks and
// of the next level's input for the approximation.  The column pass works on
// the two halves of the rows as two lines of row vectors in lockstep: the
// row-low halves (approximation / bottom-left) and the row-high halves
// (top-right / bottom-right).  Data crosses memory once per level each way.
// The inverse reads the detail blocks straight from the coefficient matrix,
// rebuilds the columns in a ring of rows and rebuilds each row as soon as
// both its halves are final.

using qel::lifting::Line;
using qel::lifting::Loops;
using qel::lifting::make_line;
using qel::lifting::matrix_rows;

// Asks for the n values at p to be brought into the cache.
void prefetch_row(const double* p, int n) {
  for (int j = 0; j < n; j += 8) __builtin_prefetch(p + j);
}

// Level s forward: reads its rows from input (level 0) or the workspace; the
// detail blocks go to out, the approximation to the workspace or, at the last
// level, to out.  loops: the element loops of the transform's path.
void split_level(const Geometry& g, const Workspace& ws, const qel_wavelet_lifting_t* r, const Loops& loops, int s,
                 const mat input, mat out) {
  int Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), wh = Ws - wl, hl = g.h(s + 1);
  bool last = s + 1 == g.L;
  int ring = qel::lifting::inverse_ring_rows(r, Hs);
  double* const* slots = ws.ring();
  ptrdiff_t right = ws.right_half(wl);
  using qel::lifting::ring_rows;
  const Line lines[2] = {
      make_line(loops, ring_rows(slots, 0, ring, 2, 0), ring_rows(slots, 0, ring, 2, 1), Hs, wl),
      make_line(loops, ring_rows(slots, right, ring, 2, 0), ring_rows(slots, right, ring, 2, 1), Hs, wh)};
  auto row = [&](int i) -> const double* { return s == 0 ? input[i] : ws.approximation(s)[i]; };
  auto lift_row = [&](int i, double* low, double* high) {
    // Rows are separate blocks, so the hardware prefetcher loses the stream
    // at the end of each: ask for the next row while this one is lifted.
    if (i + 1 < Hs) prefetch_row(row(i + 1), Ws);
    qel::lifting::forward_line(loops, row(i), Ws, low, high, r);
  };
  auto fill = [&](int k0, int k1) {
    const Line& L = lines[0];
    for (int k = std::max(k0, 0); k < std::min(k1, L.h); k++) lift_row(2 * k, lines[0].lo(k), lines[1].lo(k));
    for (int k = std::max(k0, 0); k < std::min(k1, L.nh); k++) lift_row(2 * k + 1, lines[0].hi(k), lines[1].hi(k));
  };
  // Final rows leave the ring for their blocks: the row-low halves to the
  // next level's input (or the approximation block) and the bottom-left
  // block, the row-high halves to the top-right and bottom-right blocks.
  double* const* approximation = last ? out : ws.approximation(s + 1);
  auto store = [&](int lo0, int lo1, int hi0, int hi1) {
    for (int k = lo0; k < lo1; k++) {
      std::copy_n(lines[0].lo(k), wl, approximation[k]);
      std::copy_n(lines[1].lo(k), wh, out[k] + wl);
    }
    for (int k = hi0; k < hi1; k++) {
      std::copy_n(lines[0].hi(k), wl, out[hl + k]);
      std::copy_n(lines[1].hi(k), wh, out[hl + k] + wl);
    }
  };
  qel::lifting::forward_level(lines, r, qel::lifting::LevelOptions{}, fill, store);
}

// Level s back: the detail blocks come from in, the approximation from the
// workspace or, at the last level, from in; the rows go to the workspace or,
// at level 0, to out.
void merge_level(const Geometry& g, const Workspace& ws, const qel_wavelet_lifting_t* r, const Loops& loops, int s,
                 const mat in, mat out) {
  int Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), wh = Ws - wl, hl = g.h(s + 1);
  bool last = s + 1 == g.L;
  int ring = qel::lifting::inverse_ring_rows(r, Hs);
  double* const* slots = ws.ring();
  ptrdiff_t right = ws.right_half(wl);
  using qel::lifting::ring_rows;
  const Line lines[2] = {
      make_line(loops, ring_rows(slots, 0, ring, 2, 0), ring_rows(slots, 0, ring, 2, 1), Hs, wl),
      make_line(loops, ring_rows(slots, right, ring, 2, 0), ring_rows(slots, right, ring, 2, 1), Hs, wh)};
  auto lo_row = [&](int j, int k) -> const double* {
    if (j == 1) return in[k] + wl;
    return last ? in[k] : ws.approximation(s + 1)[k];
  };
  auto hi_row = [&](int j, int k) -> const double* { return in[hl + k] + (j == 1 ? wl : 0); };
  // The sources of the next sample are asked for as each one is read (see
  // split_level).
  auto lo_src = [&](int j, int k) {
    if (k + 1 < hl) prefetch_row(lo_row(j, k + 1), j == 1 ? wh : wl);
    return lo_row(j, k);
  };
  auto hi_src = [&](int j, int k) {
    if (k + 1 < Hs - hl) prefetch_row(hi_row(j, k + 1), j == 1 ? wh : wl);
    return hi_row(j, k);
  };
  qel::lifting::inverse_columns(lines, lo_src, hi_src, r, [&](int k0, int k1) {
    for (int i = 2 * k0; i < std::min(2 * k1, Hs); i++) {
      double* dst = s == 0 ? out[i] : ws.approximation(s)[i];
      double* slot = slots[i % ring];
      qel::lifting::inverse_line(loops, slot, slot + right, Ws, dst, r);
    }
  });
}

int __wavelet2D_split(qel_wavelet2D_t* w, const Geometry& g, const Workspace& ws, const Loops& loops, const mat input,
                      mat out) {
  if (w->level >= w->levels) return -1;
  split_level(g, ws, w->lifting, loops, w->level, input, out);
  w->level++;
  return 0;
}

int __wavelet2D_merge(qel_wavelet2D_t* w, const Geometry& g, const Workspace& ws, const Loops& loops, const mat in,
                      mat out) {
  if (w->level <= 0) return -1;
  merge_level(g, ws, w->lifting, loops, --w->level, in, out);
  return 0;
}

// ---- Method slots ----

void __wavelet2D_set_size(void* object, int width, int height) {
  qel_wavelet2D_t* w = self_of(object);
  // The new buffer first: if it cannot be made, the object keeps its old one.
  vec buffer = nullptr;
  if (width != 0 && height != 0) {
    int64_t n = buffer_length(width, height, levels_of(w));
    if (n < 0) {
      qel_warning("qel_wavelet2D: no work buffer for a %d x %d matrix over %d levels", height, width, w->levels);
      width = height = 0;
    } else {
      buffer = vec_new(int(n));
    }
  }
  if (w->width != 0 && w->height != 0) vec_delete(w->buffer);
  w->buffer = buffer;
  w->width = width;
  w->height = height;
}

void __wavelet2D_get_size(void* object, int* width, int* height) {
  *width = self_of(object)->width;
  *height = self_of(object)->height;
}

void __wavelet2D_get_output_size(void*, int*, int*) {}

// The forward and the inverse transform: level after level from none applied
// up to `levels`, or back.  A matrix of the fixed working size works in the
// object's buffer; any other gets a workspace of its own for the call, and
// the working size is left as it was.  The workspace is made before the
// result so that its rows, released on return, leave room below the result's
// instead of at the top of the heap, where the allocator would hand them back
// to the system.
using qel::lifting::Direction;

mat run(qel_wavelet2D_t* w, const mat m, Direction direction) {
  int W = mat_width(m), H = mat_height(m), L = levels_of(w);
  auto copy_of_input = [&] {
    mat result = mat_new(H, W);
    mat_copy(result, m);
    return result;
  };
  if (W == 0 || H == 0) return copy_of_input();
  bool fixed = w->width == W && w->height == H;
  if (!fixed && buffer_length(W, H, L) < 0) {  // the refusal set_size gives for such a size
    qel_warning("qel_wavelet2D: no work buffer for a %d x %d matrix over %d levels", H, W, w->levels);
    return copy_of_input();
  }
  bool forward = direction == Direction::forward;
  w->level = forward ? 0 : w->levels;
  if (L == 0) return copy_of_input();
  Geometry g(W, H, L);
  Workspace ws(g, w->lifting, fixed ? w->buffer : nullptr);
  qel::owner<mat> result(mat_new(H, W));
  const Loops& loops = qel::lifting::chosen_loops();
  if (forward) {
    while (__wavelet2D_split(w, g, ws, loops, m, result.get()) == 0) {
    }
  } else {
    while (__wavelet2D_merge(w, g, ws, loops, m, result.get()) == 0) {
    }
  }
  return result.release();
}

mat __qel_wavelet2D_transform(void* object, mat m) { return run(self_of(object), m, Direction::forward); }

mat __qel_wavelet2D_itransform(void* object, mat m) { return run(self_of(object), m, Direction::inverse); }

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
  void* block = qel_object_new_block(sizeof(qel_wavelet2D_t), "a 2D wavelet object");
  return qel_wavelet2D_t_instanciate(block, 0, lifting, levels);
}

// ---- One-call transforms ----

mat qel_dwt2D(mat m, const qel_wavelet_lifting_t* lifting, int levels) {
  return qel_object_run_once(qel_wavelet2D_new(lifting, levels), m, __qel_transform2D);
}

mat qel_idwt2D(mat coefficients, const qel_wavelet_lifting_t* lifting, int levels) {
  return qel_object_run_once(qel_wavelet2D_new(lifting, levels), coefficients, __qel_itransform2D);
}

// ---- Subbands ----

mat* qel_wavelet2D_split(mat m, int levels) {
  int L = std::max(levels, 0), W = mat_width(m), H = mat_height(m);
  qel::new_subbands<mat> bands(3 * L + 1);
  bands.add(get_block(m, 0, 0, ceil_shift(H, L), ceil_shift(W, L)));
  for (int k = 1; k <= L; k++) {
    int s = L - k;
    int Ws = ceil_shift(W, s), Hs = ceil_shift(H, s), wl = ceil_shift(W, s + 1), hl = ceil_shift(H, s + 1);
    bands.add(get_block(m, 0, wl, hl, Ws - wl));
    bands.add(get_block(m, hl, 0, Hs - hl, wl));
    bands.add(get_block(m, hl, wl, Hs - hl, Ws - wl));
  }
  return bands.done();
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
