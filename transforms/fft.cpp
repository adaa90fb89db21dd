// Fourier transforms: the shared tables, the long transforms by
// decomposition, the reorderings, the direct and chirp transforms and the
// public dispatch.  The vector kernels of the radix-2 blocks are in
// fft_kernels.cpp.
//
// GCC's vectoriser turns the complex products of scalar loops into fused
// multiply-add/subtract instructions wherever the target has them, even with
// -ffp-contract=off, which would make the bits depend on -march, so it is
// kept off here too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif
#include "transforms/fft.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include "containers/memory_impl.h"
#include "containers/threads_impl.h"
#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"
#include "transforms/fft_impl.h"

namespace qel::fft {

int cache_size = 131072;
int fft_init_done = 0;
int fft_log2size = 0;
cvec fft_roots = nullptr;
ivec fft_perm = nullptr;
cvec dft_roots[16] = {};

}  // namespace qel::fft

using namespace qel::fft;

namespace {

const double kPi = 3.141592653589793;

// The reversed-bit counter over n values: the next value after r.
inline int next_reversed(int r, int n) {
  int t = n;
  do {
    t >>= 1;
    r ^= t;
  } while (!(r & t));
  return r;
}

// Transforms of fewer values run on the caller's thread alone: below this a
// team costs more than it saves (bench/threads_bench.cpp, the
// qel_dft_threshold entries: on an AMD EPYC, 8 cores, shared and loaded, two
// threads break even at 2^18 values and lose below, four gain 1.7x there).
// Re-measured with every team limit at 0, load 14-17: two threads against
// one 1.07 / 0.91 ms at 2^17, 2.54 / 2.53 ms at 2^18, 4.38 / 5.69 ms at 2^19.
// Each step of a long transform (the column batches, the row passes, the
// fused row tiles) asks for its team on its own; the padded length counts
// for the chirp method and the convolutions.
constexpr long long kParallelValues = 1 << 18;

// Values of the rows a member takes at a time in the row passes.
constexpr ptrdiff_t kRowTaskValues = 1 << 14;

// The kernels of the path in use, chosen once per transform step.
const BlockKernels& block_kernels() { return *qel::fft::block_kernels_by_path().pick(); }

// ---- Tables kept between calls ----
//
// A few tables depend on the length (and the direction or chirp) of a
// transform rather than on the block size alone.  Computing them costs cos
// and sin per element, more than the butterflies, so the last few are kept,
// shared by the threads that use them and freed when pushed out and no longer
// in use.  They hold exactly the values the transform would compute each time.
//
// What stays, at most (b = 12):
//   the twiddles of the decomposition, a table per length and direction up
//     to 2^21 values (32 MB a table); the last four, and since a length has
//     only two directions, at most two of 2^21 values: 96 MB in all;
//   the chirp plans (chirp values and transformed filter, 16 bytes per point
//     and 16 per padded value): the last four up to a padded length of 2^18
//     (6 MB each at most), and the last two from 2^19 to 2^21 (48 MB each at
//     10^6 points: a forward and an inverse transform of one length).
// 2^21 is the padded length of the chirp method and of the convolutions for
// 10^6 values, the largest work area kept as well (fft_impl.h): a program
// that transforms such lengths over and over pays for their tables once, as
// it does for its work areas.  Longer transforms compute their tables on each
// call (sharing the work with the call's team): a table of 2^22 values would
// be 64 MB held for a single call's sake.

// An array of n values left uninitialised (every value is then computed,
// by whichever thread takes its part), freed with its owner.
struct FreeArray {
  void operator()(cplx* p) const { std::free(p); }
};
typedef std::unique_ptr<cplx[], FreeArray> Array;

Array new_array(size_t n) {
  if (n > size_t(-1) / sizeof(cplx)) qel::out_of_memory();
  void* p = qel::try_allocate(n ? n * sizeof(cplx) : 1);
  if (!p) qel::out_of_memory();
  return Array(static_cast<cplx*>(p));
}

// Values of a table a team member computes at a time, and the size below
// which the caller computes a table alone: a cosine and a sine cost about as
// much as twenty butterflies, so a team pays for itself on much shorter
// tables than transforms (bench/threads_bench.cpp, the
// qel_dft_fresh_tables_threshold entries, on an AMD EPYC, 8 cores, shared and
// loaded: 4097 points, tables of 2^14 values, 0.81 ms on one thread, 0.60 on
// four; 8193 points, 1.6 ms on one, 1.2 on four).
constexpr ptrdiff_t kTableTaskValues = 1 << 12;
constexpr long long kParallelTableValues = 1 << 14;

// fill(begin, end) for consecutive parts of 0 .. n - 1, shared by a team.
template <class Fill>
void fill_table(ptrdiff_t n, Fill fill) {
  int tasks = int((n + kTableTaskValues - 1) / kTableTaskValues);
  int threads = qel::threads::team_for(n, kParallelTableValues, tasks);
  qel::threads::parallel_for(tasks, threads, [&](int t) {
    ptrdiff_t begin = ptrdiff_t(t) * kTableTaskValues;
    fill(begin, std::min(n, begin + kTableTaskValues));
  });
}
template <class Key, class Value, int Slots>
class RecentTables {
 public:
  template <class Build>
  std::shared_ptr<const Value> get(const Key& key, Build build) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int i = 0; i < Slots; i++)
        if (values_[i] && keys_[i] == key) return values_[i];
    }
    std::shared_ptr<const Value> value = std::allocate_shared<const Value>(qel::allocator<Value>(), build());
    std::lock_guard<std::mutex> hold(lock_);
    keys_[next_] = key;
    values_[next_] = value;
    next_ = (next_ + 1) % Slots;
    return value;
  }

  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& v : values_) v.reset();
  }

 private:
  std::mutex lock_;
  Key keys_[Slots] = {};
  std::shared_ptr<const Value> values_[Slots];
  int next_ = 0;
};

// ---- Twiddles of the decomposition ----
//
// Column i of a transform of N = A S values is multiplied, at row j, by
// cos(theta j) + i sin(theta j) with theta = -2 pi i / N (+ for the inverse).
// Kept for lengths up to 2^kMaxKeptLog2.

inline double column_angle(int i, int n, bool inverse) {
  double N = std::ldexp(1.0, n);
  return (inverse ? 2.0 : -2.0) * kPi * i / N;
}

inline cplx twiddle(double theta, int j) {
  double a = theta * j;
  return qel_cplx_make(std::cos(a), std::sin(a));
}

struct DecompositionKey {
  int n, inverse;
  bool operator==(const DecompositionKey&) const = default;
};

// Columns in each batch of the column step.
inline int batch_columns(int A) { return A < qel::fft::kBatchColumns ? A : qel::fft::kBatchColumns; }

// Laid out batch by batch as the column step reads it: the twiddle of column
// i = k C + c (batch k of C columns), row j, at (k S + j) C + c, so that a
// batch reads its twiddles in one run.
// Its values start on a cache line (the array has room for the shift).
struct DecompositionTable {
  Array values;
  cplx* data() const { return qel::fft::line_start(values.get()); }
};

RecentTables<DecompositionKey, DecompositionTable, 4> kept_decompositions;

std::shared_ptr<const DecompositionTable> decomposition_table(int n, bool inverse) {
  if (n > kMaxKeptLog2) return nullptr;
  return kept_decompositions.get({n, inverse}, [n, inverse] {
    int b = fft_log2size, S = 1 << b, A = 1 << (n - b), C = batch_columns(A);
    DecompositionTable t{new_array((size_t(1) << n) + qel::fft::kLineValues)};
    cplx* w = t.data();
    // In the order of the table: batch by batch, row by row.
    fill_table(ptrdiff_t(1) << n, [&](ptrdiff_t begin, ptrdiff_t end) {
      for (ptrdiff_t e = begin; e < end; e++) {
        int c = int(e % C), j = int(e / C % S), i = int(e / (ptrdiff_t(C) * S)) * C + c;
        w[e] = twiddle(column_angle(i, n, inverse), j);
      }
    });
    return t;
  });
}

}  // namespace

// ---- Tables ----

// The position of the highest set bit, from 0; -1 for 0.
extern "C" int intlog2(int x) { return int(std::bit_width(unsigned(x))) - 1; }

extern "C" void __cplx_swap(cplx* a, cplx* b) {
  cplx t = *a;
  *a = *b;
  *b = t;
}

extern "C" void fft_init(void) {
  if (__atomic_load_n(&fft_init_done, __ATOMIC_ACQUIRE)) return;
  // One thread builds; the others wait for the tables.  A build that fails
  // (out of memory) is taken up again by the next call.
  static std::mutex building;
  std::lock_guard<std::mutex> hold(building);
  if (__atomic_load_n(&fft_init_done, __ATOMIC_ACQUIRE)) return;
  // At least two values per block, so the decomposition always shrinks.
  int b = intlog2(cache_size >> 5);
  if (b < 1) b = 1;
  int S = 1 << b;
  fft_log2size = b;
  qel::fft::set_table(fft_roots, cvec_new_unit_roots(S));
  fft_roots = _cvec_push(fft_roots, cplx_1);
  qel::fft::set_table(fft_perm, ivec_new(S));
  fft_perm[0] = 0;
  fft_perm[S - 1] = S - 1;
  for (int i = 1, r = 0; i <= S - 2; i++) fft_perm[i] = r = next_reversed(r, S);
  for (int n = 2; n <= 15; n++) qel::fft::set_table(dft_roots[n], cvec_new_unit_roots(n));
  build_pass_twiddles(S);
  // Published last: a reader that sees the flag sees complete tables.
  __atomic_store_n(&fft_init_done, 1, __ATOMIC_RELEASE);
}

// ---- Reordering ----
//
// The scrambled order of 2^n values: up to S values, bit-reversed order.
// Longer, N = A S with k = j + S m (j < S, m < A): the value of natural index
// k sits in the block of A values that starts at A j, at the scrambled
// position of m within that block (the rows are transformed last, in place).
// The conversions below move every value once to its place through that
// rule; it is the same arrangement as bit-reversing each block, the whole
// array and each block of S values in turn, without three passes of scattered
// swaps.

extern "C" void cplx_array_bitrev_permute(cplx* p, int n) {
  if (n <= 2) return;
  for (int i = 1, r = 0; i <= n - 2; i++) {
    r = next_reversed(r, n);
    if (i < r) __cplx_swap(p + i, p + r);
  }
}

namespace {

constexpr int kReorderTile = 16;

// out[k * stride] = the value of natural index k, from the scrambled src.
void gather_natural(cplx* out, ptrdiff_t stride, const cplx* src, int n) {
  int b = fft_log2size;
  if (n <= b) {
    int shift = b - n;
    for (int k = 0; k < (1 << n); k++) out[k * stride] = src[fft_perm[k] >> shift];
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
  if (n - b > b) {
    for (int j = 0; j < S; j++) gather_natural(out + j * stride, stride * S, src + size_t(A) * j, n - b);
    return;
  }
  // Blocks j .. j + kReorderTile - 1 at a time: every output row m is
  // written in runs, and the blocks being read stay in cache.
  int shift = 2 * b - n, tile = S < kReorderTile ? S : kReorderTile;
  for (int j0 = 0; j0 < S; j0 += tile)
    for (int m = 0; m < A; m++) {
      const cplx* from = src + (fft_perm[m] >> shift);
      cplx* to = out + (ptrdiff_t(S) * m) * stride;
      for (int j = j0; j < j0 + tile; j++) to[j * stride] = from[size_t(A) * j];
    }
}

// The reverse: dst in scrambled order from in[k * stride], natural order.
void scatter_scrambled(cplx* dst, const cplx* in, ptrdiff_t stride, int n) {
  int b = fft_log2size;
  if (n <= b) {
    int shift = b - n;
    for (int k = 0; k < (1 << n); k++) dst[fft_perm[k] >> shift] = in[k * stride];
    return;
  }
  int A = 1 << (n - b), S = 1 << b;
  if (n - b > b) {
    for (int j = 0; j < S; j++) scatter_scrambled(dst + size_t(A) * j, in + j * stride, stride * S, n - b);
    return;
  }
  int shift = 2 * b - n, tile = S < kReorderTile ? S : kReorderTile;
  for (int j0 = 0; j0 < S; j0 += tile)
    for (int m = 0; m < A; m++) {
      cplx* to = dst + (fft_perm[m] >> shift);
      const cplx* from = in + (ptrdiff_t(S) * m) * stride;
      for (int j = j0; j < j0 + tile; j++) to[size_t(A) * j] = from[j * stride];
    }
}

}  // namespace

extern "C" void _fft_demangle(cplx* p, int n) {
  WorkArea<kWorkReorder> scrambled(1 << n);
  std::memcpy(scrambled.data(), p, sizeof(cplx) << n);
  gather_natural(p, 1, scrambled.data(), n);
}

extern "C" void _ifft_mangle(cplx* p, int n) {
  WorkArea<kWorkReorder> natural(1 << n);
  std::memcpy(natural.data(), p, sizeof(cplx) << n);
  scatter_scrambled(p, natural.data(), 1, n);
}

// ---- Blocks and long transforms ----

extern "C" void __fft_dif(cplx* p, int m) { block_kernels().dif(p, m, ptrdiff_t(1) << m); }
extern "C" void __ifft_dit(cplx* p, int m) { block_kernels().dit(p, m, ptrdiff_t(1) << m); }

namespace {

// The column passes of the decomposition of 2^n values (n > b): a batch of
// adjacent columns (stride A) at a time, transformed and multiplied by their
// twiddles: batch(i0, t, factors) for the batch of columns i0 .. i0 + C - 1,
// with its batch area t and its twiddles.
template <class Batch>
void column_batches(int n, bool inverse, Batch batch) {
  int b = fft_log2size, S = 1 << b, A = 1 << (n - b);
  int C = batch_columns(A);
  std::shared_ptr<const DecompositionTable> kept = decomposition_table(n, inverse);
  // The batches write disjoint columns: a team shares them, each member with
  // its own batch area.
  int batches = A / C;
  int threads = qel::threads::team_for(ptrdiff_t(1) << n, kParallelValues, batches);
  qel::threads::run(threads, [&](qel::threads::Team& team) {
    // The batch in t; the twiddles of lengths beyond the kept tables,
    // computed for the batch, in w.
    WorkArea<kWorkColumns> scratch{2 * C * S};
    cplx *t = scratch.data(), *w = t + size_t(C) * S;
    team.for_each(batches, [&](int k) {
      int i0 = k * C;
      const cplx* factors = w + C;
      if (kept) {
        factors = kept->data() + size_t(i0) * S + C;
      } else {
        for (int c = 0; c < C; c++) {
          double theta = column_angle(i0 + c, n, inverse);
          for (int j = 1; j < S; j++) w[size_t(j) * C + c] = twiddle(theta, j);
        }
      }
      batch(i0, t, factors);
    });
  });
}

// Forward: the values read as `in` says (p itself when in.src is null), the
// results written to p; a second operand (p2 read as in2), if given, is
// transformed beside the first, batch by batch, sharing the twiddles.
void decompose_forward(cplx* p, int n, ColumnInput in, cplx* p2 = nullptr, const ColumnInput& in2 = {}) {
  const qel::fft::ColumnKernels& k = *qel::fft::column_kernels_by_path().pick();
  int b = fft_log2size, A = 1 << (n - b), C = batch_columns(A);
  if (!in.src) in = {p, ptrdiff_t(1) << n};
  column_batches(n, false, [&](int i0, cplx* t, const cplx* factors) {
    k.forward(p + i0, qel::fft::advanced(in, i0), A, t, b, C, factors, C);
    if (p2) k.forward(p2 + i0, qel::fft::advanced(in2, i0), A, t, b, C, factors, C);
  });
}

// Inverse: the results written as `out` says (back to p when out.dst is
// null).
void decompose_inverse(cplx* p, int n, ColumnOutput out) {
  const qel::fft::ColumnKernels& k = *qel::fft::column_kernels_by_path().pick();
  int b = fft_log2size, A = 1 << (n - b), C = batch_columns(A);
  if (!out.dst) out.dst = p, out.avail = ptrdiff_t(1) << n;
  column_batches(n, true, [&](int i0, cplx* t, const cplx* factors) {
    k.inverse(p + i0, A, t, b, C, factors, C, qel::fft::advanced(out, i0));
  });
}

// The row passes of the decomposition of 2^n values, S rows of A = 2^(n - b)
// values: rows of up to S values are blocks (the passes of `rows` of them,
// forward or inverse, in one run), longer rows are decomposed again.  Rows are
// independent: a team shares them in runs of whole rows.
void row_passes(cplx* p, int n, bool inverse) {
  int b = fft_log2size, m = n - b, S = 1 << b;
  ptrdiff_t A = ptrdiff_t(1) << m;
  const BlockKernels& k = block_kernels();
  // Rows in a task: at least kRowTaskValues values.
  int per_task = int(std::max<ptrdiff_t>(1, std::min<ptrdiff_t>(S, kRowTaskValues / A)));
  int tasks = (S + per_task - 1) / per_task;
  int threads = qel::threads::team_for(ptrdiff_t(1) << n, kParallelValues, tasks);
  qel::threads::parallel_for(tasks, threads, [&](int task) {
    int j0 = task * per_task, j1 = std::min(S, j0 + per_task);
    if (m <= b) {
      if (inverse) k.dit(p + A * j0, m, A * (j1 - j0));
      else k.dif(p + A * j0, m, A * (j1 - j0));
    } else {
      for (int j = j0; j < j1; j++) (inverse ? _ifft : _fft)(p + A * j, m);
    }
  });
}

}  // namespace

extern "C" void _fft(cplx* p, int n) {
  int b = fft_log2size;
  if (n <= b) {
    __fft_dif(p, n);
    return;
  }
  decompose_forward(p, n, {});
  row_passes(p, n, false);
}

extern "C" void _ifft(cplx* p, int n) {
  int b = fft_log2size;
  if (n <= b) {
    __ifft_dit(p, n);
    return;
  }
  row_passes(p, n, true);
  decompose_inverse(p, n, {});
}

// ---- Spectral products ----

namespace {

// u[k] = combine(u[k], v[k]) for k < n, the product of cmul (or cmul by the
// conjugate, or the squared modulus) element by element.
void combine_spectra(cplx* u, const cplx* v, ptrdiff_t n, qel::fft::Combine combine) {
  switch (combine) {
    case qel::fft::Combine::mul:
      block_kernels().multiply_rows(u, 0, u, 0, v, 0, 1, int(n));
      break;
    case qel::fft::Combine::conj_mul:
      for (ptrdiff_t k = 0; k < n; k++) u[k] = cmul(u[k], cconj(v[k]));
      break;
    case qel::fft::Combine::abssqr:
      for (ptrdiff_t k = 0; k < n; k++) u[k] = qel_cplx_make(u[k].r * u[k].r + u[k].i * u[k].i, 0.0);
      break;
  }
}

// Values of the rows handled together by the fused row passes (as many as a
// task of the row passes): the rows of both operands stay in the level-2
// cache from their forward passes to their inverse ones.  (On an AMD EPYC,
// 8 cores, one core of a loaded machine, the chirp method at 100003 points
// took 1.16-1.24 times two transforms of 2^18 values with these, 1.25-1.30
// with tiles of 1024 values, whether or not the next tile was prefetched.)
constexpr ptrdiff_t kRowTile = 16384;

// u[k] = the value of index k of `in`, for k < n.
void read_operand(cplx* u, const ColumnInput& in, ptrdiff_t n) {
  ptrdiff_t len = std::min(in.avail, n);
  ptrdiff_t first = in.factors ? std::clamp<ptrdiff_t>(in.first, 0, len) : len;
  if (u != in.src) std::copy(in.src, in.src + first, u);
  if (first < len) qel::fft::multiply(u + first, in.src + first, in.factors + first, int(len - first));
  std::fill(u + len, u + n, cplx_0);
}

// The values u[k] written as `out` says, for k < out.avail.
void write_result(const ColumnOutput& out, const cplx* u) {
  ptrdiff_t first = out.factors ? std::clamp<ptrdiff_t>(out.first, 0, out.avail) : out.avail;
  if (out.scaled) {
    for (ptrdiff_t k = 0; k < first; k++) out.dst[k] = cscale(u[k], out.scale);
    if (first < out.avail)
      block_kernels().multiply_scaled(out.dst + first, u + first, out.factors + first, out.scale,
                                      out.avail - first);
    return;
  }
  if (out.dst != u) std::copy(u, u + first, out.dst);
  if (first < out.avail)
    qel::fft::multiply(out.dst + first, u + first, out.factors + first, int(out.avail - first));
}

}  // namespace

void qel::fft::spectral_round_trip(cplx* u, const ColumnInput& a, cplx* v, const cplx* b, int len_b,
                                   bool v_transformed, int h, Combine combine, const ColumnOutput& out) {
  int b_log2 = fft_log2size;
  ptrdiff_t N = ptrdiff_t(1) << h;
  bool transform_v = v && !v_transformed;
  if (h <= b_log2 || h - b_log2 > b_log2) {
    read_operand(u, a, N);
    if (transform_v) {
      read_operand(v, {b, len_b}, N);
      _fft(v, h);
    }
    if (h <= b_log2) {
      // One block: its passes and the combination in one kernel.
      block_kernels().round_trip(u, v, h, N, combine);
    } else {
      _fft(u, h);
      combine_spectra(u, v, N, combine);
      _ifft(u, h);
    }
    write_result(out, u);
    return;
  }
  // The columns read the operands where they are, the padding zeros implied.
  // The rows are the last passes forward and the first inverse: each row is
  // transformed, combined and transformed back in one visit.  The tiles of
  // rows, like the batches of columns, are independent of one another.
  if (transform_v) decompose_forward(u, h, a, v, {b, len_b});
  else decompose_forward(u, h, a);
  const BlockKernels& k = block_kernels();
  int m = h - b_log2;
  ptrdiff_t A = ptrdiff_t(1) << m;
  ptrdiff_t tile = std::min(std::max(A, kRowTile), N);
  int tiles = int(N / tile);
  int threads = qel::threads::team_for(N, kParallelValues, tiles);
  qel::threads::parallel_for(tiles, threads, [&](int i) {
    ptrdiff_t r = ptrdiff_t(i) * tile;
    if (transform_v) k.dif(v + r, m, tile);
    k.round_trip(u + r, v ? v + r : nullptr, m, tile, combine);
  });
  decompose_inverse(u, h, out);
}

// ---- Direct and chirp transforms ----

namespace {

// y[k] = sum over n of x[n] R[a_n], a_0 = 0, a_(n+1) = a_n + step(k) mod N,
// accumulated from 0 in increasing n.
cvec direct_dft(const cplx* x, bool inverse) {
  fft_init();
  int N = qel::length(x);
  const cplx* R = dft_roots[N];
  cvec y = cvec_new(N);
  for (int k = 0; k < N; k++) {
    cplx acc = cplx_0;
    int a = 0;
    for (int n = 0; n < N; n++) {
      acc = cadd(acc, cmul(x[n], R[a]));
      a = inverse ? (k + a) % N : (N + a - k) % N;
    }
    y[k] = acc;
  }
  if (inverse) cvec_div_by_real(y, N);
  return y;
}

// The chirp scheme shared by qel_fdft and qel_fzt: with q_a the chirp of
// index a (q_0 = 1), y[k] = o * q_k * sum over n of (x[n] q_n) / q_(k-n),
// the sum taken as a circular convolution of P >= 2N - 1 values through
// the radix-2 transforms.  What depends only on the length and the chirp is
// a plan: the chirp values and the filter v (v_0 = 1, v_a = v_(P-a) =
// 1 / q_a, zeros elsewhere) already transformed.  The output factor of index
// a >= 1 is c_a = q_a o (cscale), computed as the result is written.
struct ChirpPlan {
  int h = 0;
  double o = 0;
  Array q, V;
};

struct ChirpKey {
  int N = 0, kind = 0;  // kind: 0 forward, 1 inverse, 2 chirp-z
  double zr = 0, zi = 0;
  bool operator==(const ChirpKey& k) const {
    return N == k.N && kind == k.kind && std::memcmp(&zr, &k.zr, sizeof zr) == 0 &&
           std::memcmp(&zi, &k.zi, sizeof zi) == 0;
  }
};

// chirp(a, q, q_inv) gives q_a and 1 / q_a.  The values are computed by the
// caller's team, if it has one; so is the transform of the filter.
template <class Chirp>
ChirpPlan make_chirp_plan(int N, int h, double o, Chirp chirp) {
  ptrdiff_t P = ptrdiff_t(1) << h;
  ChirpPlan plan;
  plan.h = h;
  plan.o = o;
  plan.q = new_array(size_t(N));
  plan.V = new_array(size_t(P));
  cplx *q = plan.q.get(), *V = plan.V.get();
  q[0] = V[0] = cplx_1;
  fill_table(N - 1, [&](ptrdiff_t begin, ptrdiff_t end) {
    for (ptrdiff_t a = begin + 1; a <= end; a++) {
      cplx q_inv;
      chirp(int(a), q[a], q_inv);
      V[a] = V[P - a] = q_inv;
    }
  });
  // The zeros between, V[N] .. V[P - N].
  fill_table(P - 2 * N + 1, [&](ptrdiff_t begin, ptrdiff_t end) { std::fill(V + N + begin, V + N + end, cplx_0); });
  fft_init();
  _fft(V, h);
  return plan;
}

// Plans of padded transforms up to 2^18 values are kept, the last four; from
// 2^19 to 2^kMaxKeptLog2, the last two ("Tables kept between calls").
constexpr int kMaxKeptChirpLog2 = 18;
RecentTables<ChirpKey, ChirpPlan, 4> kept_chirp_plans;
RecentTables<ChirpKey, ChirpPlan, 2> kept_long_chirp_plans;

template <class Chirp>
std::shared_ptr<const ChirpPlan> chirp_plan(const ChirpKey& key, int h, double o, Chirp chirp) {
  auto build = [&] { return make_chirp_plan(key.N, h, o, chirp); };
  if (h <= kMaxKeptChirpLog2) return kept_chirp_plans.get(key, build);
  if (h <= kMaxKeptLog2) return kept_long_chirp_plans.get(key, build);
  return std::allocate_shared<const ChirpPlan>(qel::allocator<ChirpPlan>(), build());
}

// The chirp products of the input and of the result are made as the
// transform's first passes read the values and as its last ones write them.
cvec chirp_transform(const cplx* x, const ChirpPlan& plan) {
  int N = qel::length(x), h = plan.h, P = 1 << h;
  WorkArea<kWorkTransform> work{P};
  cplx* u = work.data();
  qel::owner<cvec> y(cvec_new(N));
  fft_init();
  ColumnInput in{x, N, plan.q.get(), 1};
  ColumnOutput out{y.get(), N, plan.q.get(), 1, plan.o, true};
  qel::fft::spectral_round_trip(u, in, plan.V.get(), nullptr, P, true, h, qel::fft::Combine::mul, out);
  return y.release();
}

// a^2 mod 2N, exactly.  e^(-i pi a^2 / N) repeats when a^2 grows by 2N;
// taking the angle from the reduced index keeps it below 2 pi, so its rounding
// error stays near machine precision instead of growing with a^2 / N (about
// 1e-11 of the result at N = 10^5 otherwise).
inline long long chirp_index(int a, int N) { return (long long)a * a % (2LL * N); }

}  // namespace

namespace qel::fft {

void forget_kept_tables() {
  kept_decompositions.clear();
  kept_chirp_plans.clear();
  kept_long_chirp_plans.clear();
}

int padded_log2(int n, const char* who) {
  if (n > (1 << 29)) qel_error("%s: %d values need a padded transform longer than 2^30", who, n);
  return intlog2(n) + ((n & (n - 1)) ? 1 : 0) + 1;
}

}  // namespace qel::fft

extern "C" cvec qel_sdft(const cplx* x) { return direct_dft(x, false); }
extern "C" cvec qel_sidft(const cplx* x) { return direct_dft(x, true); }

extern "C" cvec qel_fdft(const cplx* x, int inverse) {
  int N = qel::length(x);
  if (N == 0) return cvec_new(0);
  int h = padded_log2(N, "qel_fdft");
  double o = inverse ? 1.0 / (std::ldexp(1.0, h) * N) : 1.0 / std::ldexp(1.0, h);
  ChirpKey key;
  key.N = N;
  key.kind = inverse ? 1 : 0;
  auto plan = chirp_plan(key, h, o, [N, inverse](int a, cplx& q, cplx& q_inv) {
    double phi = kPi * double(chirp_index(a, N)) / N;
    double c = std::cos(phi), s = std::sin(phi);
    q = qel_cplx_make(c, inverse ? s : -s);
    q_inv = cconj(q);
  });
  return chirp_transform(x, *plan);
}

extern "C" cvec qel_fzt(const cplx* x, cplx z) {
  int N = qel::length(x);
  if (N == 0) return cvec_new(0);
  int h = padded_log2(N, "qel_fzt");
  double r = cnorm(z), angle = cang(z);
  ChirpKey key;
  key.N = N;
  key.kind = 2;
  key.zr = z.r;
  key.zi = z.i;
  auto plan = chirp_plan(key, h, 1.0 / std::ldexp(1.0, h), [r, angle](int a, cplx& q, cplx& q_inv) {
    double e = double(a) * a / 2;
    double magnitude = std::pow(r, e), phi = angle * e;
    q = qel_cplx_make(magnitude * std::cos(phi), magnitude * std::sin(phi));
    q_inv = cinv(q);
  });
  return chirp_transform(x, *plan);
}

// ---- Public transforms ----

namespace {

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

namespace {

// The twiddles of a decomposition whose columns are all in one batch (A <=
// kBatchColumns), as the column kernels read them (row j >= 1 of the batch
// at factors() + (j - 1) A).
class OneBatchTwiddles {
 public:
  OneBatchTwiddles(int n, bool inverse) : kept_(decomposition_table(n, inverse)), a_(1 << (n - fft_log2size)) {
    if (kept_) {
      w_ = kept_->data();
      return;
    }
    // Beyond the kept tables (only with blocks of more than 2^18 values):
    // the same twiddles, computed for this call.
    int S = 1 << fft_log2size;
    computed_ = new_array(size_t(a_) * S);
    for (int j = 0; j < S; j++)
      for (int c = 0; c < a_; c++) computed_[size_t(j) * a_ + c] = twiddle(column_angle(c, n, inverse), j);
    w_ = computed_.get();
  }
  const cplx* factors() const { return w_ + a_; }

 private:
  std::shared_ptr<const DecompositionTable> kept_;
  int a_;
  Array computed_;
  const cplx* w_ = nullptr;
};

}  // namespace

extern "C" cvec qel_fft(const cplx* x) {
  int N = qel::length(x);
  if (!is_power_of_two(N)) {
    if (N > 1) qel_warning("qel_fft: length %d is not a power of two, transformed by qel_dft", N);
    return qel_dft(x);
  }
  int n = intlog2(N);
  fft_init();
  WorkArea<kWorkTransform> work{N};
  // Held until it is handed over: a team may report an error (out of memory
  // for a helper's work area) through a handler that throws.
  qel::owner<cvec> result(cvec_new(N));
  cvec y = result.get();
  int b = fft_log2size;
  if (n > b && (1 << (n - b)) <= qel::fft::kBatchColumns) {
    // One batch holds every column (run by this thread, as the column step
    // runs a single batch), and each of its rows after the twiddle products
    // is a whole row of the decomposition: transformed and written to
    // natural order there, with no pass of its own.
    int A = 1 << (n - b);
    OneBatchTwiddles w(n, false);
    qel::fft::column_kernels_by_path().pick()->forward_natural(y, x, work.data(), b, A, w.factors(), A);
    return result.release();
  }
  if (n > b && n - b <= b) {
    // The columns read straight from x; the rows, a few at a time, written
    // to natural order by their last passes (N = A S, natural index
    // k = j + S m: row j, scrambled position of m in the row).
    cplx* p = work.data();
    decompose_forward(p, n, {x, N});
    int m = n - b, A = 1 << m, S = 1 << b, tile = std::min(S, kReorderTile);
    const BlockKernels& k = block_kernels();
    int threads = qel::threads::team_for(N, kParallelValues, S / tile);
    qel::threads::parallel_for(S / tile, threads, [&](int i) {
      int j0 = i * tile;
      k.dif_rows_natural(y + j0, S, p + size_t(A) * j0, m, tile);
    });
    return result.release();
  }
  if (n <= b) {
    block_kernels().dif_natural(y, x, work.data(), n);
    return result.release();
  }
  std::memcpy(work.data(), x, sizeof(cplx) * size_t(N));
  _fft(work.data(), n);
  gather_natural(y, 1, work.data(), n);
  return result.release();
}

extern "C" cvec qel_ifft(const cplx* X) {
  int N = qel::length(X);
  if (!is_power_of_two(N)) {
    if (N > 1) qel_warning("qel_ifft: length %d is not a power of two, transformed by qel_idft", N);
    return qel_idft(X);
  }
  int n = intlog2(N);
  fft_init();
  qel::owner<cvec> result(cvec_new(N));
  cvec y = result.get();
  int b = fft_log2size;
  if (n > b && (1 << (n - b)) <= qel::fft::kBatchColumns) {
    // One batch, the mirror image of qel_fft's: each row taken from natural
    // order and transformed in registers, then the column passes in y, the
    // factor 1/N (cvec_div_by_real: times the reciprocal) applied after.
    OneBatchTwiddles w(n, true);
    qel::fft::column_kernels_by_path().pick()->inverse_natural(y, X, b, 1 << (n - b), w.factors(), 1 << (n - b),
                                                               1.0 / double(N));
  } else if (n > b && n - b <= b) {
    // The rows, a few at a time, taken from natural order and transformed
    // while they are cached; then the columns.
    int m = n - b, A = 1 << m, S = 1 << b, shift = 2 * b - n, tile = std::min(S, kReorderTile);
    const BlockKernels& k = block_kernels();
    int threads = qel::threads::team_for(N, kParallelValues, S / tile);
    qel::threads::parallel_for(S / tile, threads, [&](int i) {
      int j0 = i * tile;
      cplx* rows = y + size_t(A) * j0;
      for (int r = 0; r < A; r++) {
        cplx* to = rows + (fft_perm[r] >> shift);
        const cplx* from = X + size_t(S) * r + j0;
        for (int j = 0; j < tile; j++) to[size_t(A) * j] = from[j];
      }
      k.dit(rows, m, ptrdiff_t(tile) * A);
    });
    // The factor 1/N (cvec_div_by_real: times the reciprocal) as the
    // columns write their values.
    decompose_inverse(y, n, {y, N, nullptr, 0, 1.0 / double(N), true});
  } else if (n <= b) {
    block_kernels().dit_natural(y, X, n, 1.0 / double(N));
  } else {
    scatter_scrambled(y, X, 1, n);
    _ifft(y, n);
    cvec_div_by_real(y, N);
  }
  return result.release();
}

extern "C" cvec qel_dft(const cplx* x) {
  int N = qel::length(x);
  if (N <= 1) return cvec_clone(x);
  if (is_power_of_two(N)) return qel_fft(x);
  if (N <= 15) return qel_sdft(x);
  return qel_fdft(x, 0);
}

extern "C" cvec qel_idft(const cplx* X) {
  int N = qel::length(X);
  if (N <= 1) return cvec_clone(X);
  if (is_power_of_two(N)) return qel_ifft(X);
  if (N <= 15) return qel_sidft(X);
  return qel_fdft(X, 1);
}

extern "C" cvec qel_dft_real(const double* x) {
  qel::owner<cvec> c(vec_to_cvec(x));
  return qel_dft(c.get());
}

extern "C" vec qel_idft_real(const cplx* X) {
  qel::owner<cvec> y(qel_idft(X));
  vec r = vec_new(cvec_length(y.get()));
  vec_copy_from_cvec(r, y.get());
  return r;
}
