// Two-dimensional lifting wavelet: the qel_wavelet2D_t class, the one-call
// transforms and the subband split and merge.
#include "transforms/wavelet2D.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

#include "containers/memory_impl.h"
#include "containers/threads_impl.h"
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

// How a transform shares its levels among a team.  Every output row of a
// level depends only on the rows near it: after P predict/update pairs a
// coefficient has read P samples of each half on either side of it, no more.
// So a level's column line of h = ceil(H_s / 2) samples (row pairs) is cut
// into bands of consecutive samples, and each band is computed on its own,
// by one member, as a line of its own: its samples plus P samples on each
// side (the halo), the rows of the level lifted as that line needs them.
// Where the band's line stops inside the level, its end steps take the
// symmetric extension's formula, which the full line does not: the values
// that formula reaches are all in the halo, whose results are discarded (and
// computed again, correctly, by the neighbouring band).  Every kept value
// thus gets exactly the operations of the one-thread transform, whose single
// band is the whole line; the results do not depend on the team.
//
// Transforms of fewer pixels than kParallelPixels (about 627 x 627) run on
// the caller's thread: below it starting a team costs more than it saves.
// (9/7 round trips of five levels with a team at every size,
// bench/threads_bench.cpp, on an AMD EPYC with 8 cores, AVX-512 and AVX2,
// load average 2: two threads were slower than one up to 512 x 512 (922
// against 812 us) and faster at 724 x 724 (1632 against 1977 us); four and
// eight threads were faster from 512 x 512 (640 and 510 us), on a machine
// shared with other builds.)  Within a team, a level of fewer pixels than
// kParallelLevelPixels is left to one member: a barrier costs a few
// microseconds, a level of 2^16 pixels about a hundred.
constexpr long long kParallelPixels = 3LL << 17;
constexpr long long kParallelLevelPixels = 1LL << 16;
// A band finishes at least this many samples of each half (and at least four
// halos), so that the rows lifted twice stay a small part of the work.
constexpr int kBandSamples = 16;

// Samples [k0, k1) of both halves of a level's column line, computed in the
// line of `rows` rows that starts at sample `first` (row 2 * first).
struct Band {
  int k0, k1, first, rows;
};

class Split {
 public:
  Split(const Geometry& g, const qel_wavelet_lifting_t* r)
      : g_(g), halo_(qel::lifting::pairs(r)), min_samples_(std::max(kBandSamples, 4 * halo_)) {
    members_ = qel::threads::team_for(int64_t(g.W) * g.H, kParallelPixels, bands(0, INT_MAX));
  }
  // The team size to ask for; a team may come out smaller.
  int members() const { return members_; }
  // Bands of level s.
  int bands(int s) const { return bands(s, members_); }
  Band band(int s, int b) const {
    int Hs = g_.h(s), h = g_.h(s + 1), n = bands(s);
    Band x;
    x.k0 = int(int64_t(h) * b / n);
    x.k1 = int(int64_t(h) * (b + 1) / n);
    x.first = std::max(x.k0 - halo_, 0);
    x.rows = std::min(2 * std::min(x.k1 + halo_, h), Hs) - 2 * x.first;
    return x;
  }
  // Rows of the ring in which a member lifts the columns of any band.
  int ring_rows(const qel_wavelet_lifting_t* r) const {
    int most = 0;
    for (int s = 0; s < g_.L; s++)
      for (int b = 0; b < bands(s); b++) most = std::max(most, qel::lifting::inverse_ring_rows(r, band(s, b).rows));
    return most;
  }

 private:
  int bands(int s, int most) const {
    if (int64_t(g_.w(s)) * g_.h(s) < kParallelLevelPixels) return 1;
    return std::clamp(g_.h(s + 1) / min_samples_, 1, most);
  }
  const Geometry& g_;
  int halo_, min_samples_, members_ = 1;
};

// Where a transform keeps the approximations entering levels 1 .. L - 1 and
// the rings of rows in which its levels lift the columns, one ring per member
// of its team.  With the working size fixed they are rows of the object's
// buffer: the approximation entering level s at B_s (row length W_s), the
// rings at B_0, which no level uses otherwise (its rows are W wide and there
// are never more than H of them), as long as all the rings fit there.  A
// matrix of any other size (a one-call transform among them) gets rows of its
// own for the call, each no larger than a row of the matrix: a block the size
// of the whole buffer would come in fresh pages on every call, every one of
// them faulting as it is first written, while rows are recycled by the
// allocator as the rows of the result matrices are.
class Workspace {
 public:
  Workspace(const Geometry& g, double* buffer, int members, int ring) : ring_rows_(ring) {
    first_.assign(size_t(std::max(g.L, 1)) + 1, 0);
    for (int s = 1; s < g.L; s++) first_[s + 1] = first_[s] + g.h(s);
    size_t approximations = size_t(first_[std::max(g.L, 1)]);
    rows_.resize(approximations + size_t(members) * size_t(ring));
    rings_ = rows_.data() + approximations;
    // Level s (s >= 1) keeps its rows in [B_s, 2 B_s) of the buffer, the
    // rings in [B_0, 2 B_0).
    for (int s = 1; s < g.L; s++) place(rows_.data() + first_[s], g.h(s), g.w(s), buffer, g.B(s));
    ring_padded_ = place(rings_, members * ring, g.W, buffer, g.B(0));
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Rows of the approximation entering level s, 1 <= s < L.
  double* const* approximation(int s) const { return rows_.data() + first_[s]; }
  // The ring of team member m.
  double* const* ring(int m) const { return rings_ + ptrdiff_t(m) * ring_rows_; }
  // Where the right half of a ring row starts when its left half holds wl
  // values: on a line boundary when the rows have room for it.
  ptrdiff_t right_half(int wl) const { return ring_padded_ ? (ptrdiff_t(wl) + kLine - 1) / kLine * kLine : wl; }

 private:
  // Rows start on a 64-byte boundary, a whole vector of the widest path, so
  // that no vector load or store of the column pass straddles two cache
  // lines; and they follow each other one cache line further than a
  // multiple of 8 doubles, so that the rows in flight do not all fall in the
  // same sets of the first-level cache.  In the buffer, a region too small
  // for the padding keeps plain rows, and one too small for plain rows
  // leaves them to rows of their own.
  static constexpr ptrdiff_t kLine = 8;  // doubles per 64 bytes
  static double* line_start(double* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<double*>((a + 63) & ~uintptr_t(63));
  }
  static ptrdiff_t pitch(int w) { return (ptrdiff_t(w) + kLine - 1) / kLine * kLine + kLine; }

  // Places count rows of w values (and room to start a right half on a line
  // boundary); true when they are padded.
  bool place(double** rows, int count, int w, double* buffer, ptrdiff_t region) {
    if (buffer) {
      double* base = buffer + region;
      double* start = line_start(base);
      ptrdiff_t step = pitch(w);
      bool padded = (start - base) + step * count <= region;
      if (!padded) {
        start = base;
        step = w;
      }
      if (step * count <= region) {
        for (int i = 0; i < count; i++) rows[i] = start + i * step;
        return padded;
      }
    }
    for (int i = 0; i < count; i++) rows[i] = own(w);
    return true;
  }
  double* own(int n) {
    qel::owner<vec> row(vec_new(n + 2 * int(kLine)));
    owned_.push_back(std::move(row));
    return line_start(owned_.back().get());
  }
  qel::vector<int> first_;
  qel::vector<double*> rows_;
  double** rings_ = nullptr;
  int ring_rows_;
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

// Whether a forward transform writes the final rows of its levels with
// non-temporal stores: from kStreamedPixels on, its results are too large to
// be read again from the cache soon (the next level reads a quarter of a
// level's, the caller the rest), and writing them around the caches saves
// reading each line before it is written and keeps the ring and the source
// rows in the cache.  (9/7, five levels, one thread, AMD EPYC, 8 cores,
// AVX-512, median of 6 rounds alternating the builds: streaming every level
// made the forward transform 10% faster at 1024 x 1024 than streaming level 0
// alone, which was itself 15-20% faster than plain stores at 1024 x 1024 and
// 4096 x 4096; at 512 x 512, whose results stay in the cache, the round trip
// was no faster with it, and up to 5% slower in some runs, hence the bound.)
constexpr long long kStreamedPixels = 1LL << 19;
bool streaming(const Geometry& g) { return int64_t(g.W) * g.H >= kStreamedPixels; }

// A band of e samples lifted in its member's ring of rows, as two lines in
// lockstep: the row-low halves (wl values) at the start of each ring row and
// the row-high halves (wh values) from `right`.
struct BandRing {
  int ring;         // rows in the ring
  ptrdiff_t right;  // where a ring row's right half starts
  Line lines[2];
  BandRing(const Workspace& ws, double* const* slots, int e, const qel_wavelet_lifting_t* r, const Loops& loops,
           int wl, int wh)
      : ring(qel::lifting::inverse_ring_rows(r, e)), right(ws.right_half(wl)) {
    using qel::lifting::ring_rows;
    lines[0] = make_line(loops, ring_rows(slots, 0, ring, 2, 0), ring_rows(slots, 0, ring, 2, 1), e, wl);
    lines[1] = make_line(loops, ring_rows(slots, right, ring, 2, 0), ring_rows(slots, right, ring, 2, 1), e, wh);
  }
};

// One band of level s forward: reads its rows from input (level 0) or the
// workspace; the detail rows of the band go to out, its approximation rows
// to the workspace or, at the last level, to out.  slots: the ring of the
// member running it; loops: the element loops of the transform's path.
void split_level(const Geometry& g, const Workspace& ws, double* const* slots, const Band& band,
                 const qel_wavelet_lifting_t* r, const Loops& loops, int s, const mat input, mat out) {
  int Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), wh = Ws - wl, hl = g.h(s + 1);
  bool last = s + 1 == g.L;
  int first = band.first;  // the band's line: row i is row 2 first + i of the level
  const BandRing b(ws, slots, band.rows, r, loops, wl, wh);
  // The last step stores the band's final rows in their blocks (those of the
  // halo stay in the ring and are dropped): the row-low halves to the next
  // level's input (or the approximation block) and the bottom-left block,
  // the row-high halves to the top-right and bottom-right blocks.
  double* const* approximation = last ? out : ws.approximation(s + 1);
  int own0 = band.k0 - first, own1 = band.k1 - first;
  using qel::lifting::with_destination;
  Line lines[2] = {
      with_destination(b.lines[0], matrix_rows(approximation, first, 0), matrix_rows(out, hl + first, 0), own0, own1),
      with_destination(b.lines[1], matrix_rows(out, first, wl), matrix_rows(out, hl + first, wl), own0, own1)};
  bool stream = streaming(g);
  for (Line& line : lines) line.stream = stream;
  auto row = [&](int i) -> const double* { return s == 0 ? input[i] : ws.approximation(s)[i]; };
  auto lift_row = [&](int i, double* low, double* high) {
    // Rows are separate blocks, so the hardware prefetcher loses the stream
    // at the end of each: the row kernel asks for the next row as it reads
    // this one.
    qel::lifting::forward_line(loops, row(i), Ws, low, high, r, nullptr, i + 1 < Hs ? row(i + 1) : nullptr);
  };
  auto fill = [&](int k0, int k1) {
    const Line& L = lines[0];
    for (int k = std::max(k0, 0); k < std::min(k1, L.h); k++)
      lift_row(2 * (first + k), lines[0].lo(k), lines[1].lo(k));
    for (int k = std::max(k0, 0); k < std::min(k1, L.nh); k++)
      lift_row(2 * (first + k) + 1, lines[0].hi(k), lines[1].hi(k));
  };
  qel::lifting::forward_columns(lines, r, fill);
  if (stream) qel::lifting::fence_streamed_stores();
}

// One band of level s back: the detail blocks come from in, the
// approximation from the workspace or, at the last level, from in; the rows
// of the band go to the workspace or, at level 0, to out.
void merge_level(const Geometry& g, const Workspace& ws, double* const* slots, const Band& band,
                 const qel_wavelet_lifting_t* r, const Loops& loops, int s, const mat in, mat out) {
  int Ws = g.w(s), Hs = g.h(s), wl = g.w(s + 1), wh = Ws - wl, hl = g.h(s + 1);
  bool last = s + 1 == g.L;
  int first = band.first;  // as in split_level
  const BandRing b(ws, slots, band.rows, r, loops, wl, wh);
  const Line (&lines)[2] = b.lines;
  const int ring = b.ring;
  const ptrdiff_t right = b.right;
  auto lo_row = [&](int j, int k) -> const double* {
    if (j == 1) return in[k] + wl;
    return last ? in[k] : ws.approximation(s + 1)[k];
  };
  auto hi_row = [&](int j, int k) -> const double* { return in[hl + k] + (j == 1 ? wl : 0); };
  auto lo_src = [&](int j, int k) { return lo_row(j, first + k); };
  auto hi_src = [&](int j, int k) { return hi_row(j, first + k); };
  // Only the rows of the band are rebuilt along their length.
  int own0 = 2 * (band.k0 - first), own1 = std::min(2 * band.k1, Hs) - 2 * first;
  // The rebuilt rows are written along their length; the row kernel asks
  // for the band's next row (for writing) as it writes one.
  auto dst = [&](int i) { return s == 0 ? out[2 * first + i] : ws.approximation(s)[2 * first + i]; };
  qel::lifting::inverse_columns(lines, lo_src, hi_src, r, [&](int k0, int k1) {
    for (int i = std::max(2 * k0, own0); i < std::min(2 * k1, own1); i++) {
      double* slot = slots[i % ring];
      qel::lifting::inverse_line(loops, slot, slot + right, Ws, dst(i), r, nullptr, i + 1 < own1 ? dst(i + 1) : nullptr);
    }
  });
}

// One band of level s forward and back; -1, doing nothing, for a level the
// transform does not have.
int __wavelet2D_split(const qel_wavelet2D_t* w, const Geometry& g, const Workspace& ws, double* const* slots,
                      const Band& band, const Loops& loops, int s, const mat input, mat out) {
  if (s < 0 || s >= g.L) return -1;
  split_level(g, ws, slots, band, w->lifting, loops, s, input, out);
  return 0;
}

int __wavelet2D_merge(const qel_wavelet2D_t* w, const Geometry& g, const Workspace& ws, double* const* slots,
                      const Band& band, const Loops& loops, int s, const mat in, mat out) {
  if (s < 0 || s >= g.L) return -1;
  merge_level(g, ws, slots, band, w->lifting, loops, s, in, out);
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
  Split split(g, w->lifting);
  Workspace ws(g, fixed ? w->buffer : nullptr, split.members(), split.ring_rows(w->lifting));
  qel::owner<mat> result(mat_new(H, W));
  const Loops& loops = qel::lifting::chosen_loops();
  // The levels in the order they run, on a team (of one below the size that
  // pays for threads, or with a count of 1): the bands of a level go to the
  // members free first, each in its member's ring, and the level ends when
  // all of them are done.  A run of levels with one band each (the small
  // ones) goes as one task, on one member.
  int step = forward ? 1 : -1, end = forward ? L : -1;
  auto level = [&](int s, int b, double* const* slots) {
    Band band = split.band(s, b);
    forward ? __wavelet2D_split(w, g, ws, slots, band, loops, s, m, result.get())
            : __wavelet2D_merge(w, g, ws, slots, band, loops, s, m, result.get());
  };
  qel::threads::run(split.members(), [&](qel::threads::Team& team) {
    double* const* slots = ws.ring(team.index());
    for (int s = forward ? 0 : L - 1; s != end;) {
      if (split.bands(s) > 1) {
        team.for_each(split.bands(s), [&](int b) { level(s, b, slots); });
        s += step;
        continue;
      }
      int t = s;
      while (t != end && split.bands(t) == 1) t += step;
      team.for_each(1, [&](int) {
        for (int u = s; u != t; u += step) level(u, 0, slots);
      });
      s = t;
    }
  });
  w->level = forward ? w->levels : 0;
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
