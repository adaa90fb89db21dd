// Templates behind the matrix operations (C++ only).
//
// Every matrix operation is written once here over the element type; the
// named C functions in mat_ops.cpp are one-line instantiations.  Element
// arithmetic is that of the vectors: elem_traits (vec_impl.h), arith and the
// Add, Sub, Mul, Div operations (vec_arith_impl.h); row operations are the
// vector operations themselves.
//
// The products are the one place tuned for speed.  Their contract is the
// rounding of the plain triple loop: out[i][j] starts at zero and adds the
// terms a*b for k = 0, 1, ... one at a time.  The tuned engine reorders the
// loops around that (packing, cache blocks over j and k, register tiles over
// i and j, vectors across j) but never the additions into one element, so it
// gives the same bits.  product_plain is that loop, kept as the reference.
#ifndef QEL_CONTAINERS_MAT_OPS_IMPL_H
#define QEL_CONTAINERS_MAT_OPS_IMPL_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>

#include "containers/mat.h"
#include "containers/mat_impl.h"
#include "containers/simd_impl.h"
#include "containers/threads_impl.h"
#include "containers/vec_arith_impl.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"

#define QEL_MAT_ASSERT(cond, message) __qel_assert((cond) ? 1 : 0, "mat_ops", __LINE__, message)

namespace qel {

// ---- Row tables ----

template <class T>
using rows_t = T* const*;
template <class T>
using const_rows_t = const T* const*;

// ---- Element operations ----

// Assignment, for the column form of set.
struct Set {
  template <class T>
  T operator()(T, T b) const { return b; }
};

// Division with the divisor checked: an int division by zero stops with an
// assertion instead of a hardware trap.  INT_MIN / -1 wraps (arith::div).
struct CheckedDiv {
  template <class T>
  T operator()(T a, T b) const {
    if constexpr (arith<T>::is_int) check_divisor(b);
    return arith<T>::div(a, b);
  }
  static void check_divisor(int b) { QEL_MAT_ASSERT(b != 0, "integer division by zero"); }
};

// One term of a mixed-type product, left operand first: double products of
// the converted operands, wrapping int products, cscale for a complex times a
// real, cmul for two complex numbers.
template <class R, class A, class B>
R term(A a, B b) {
  if constexpr (std::is_same_v<R, cplx> && std::is_same_v<B, double>) return cscale(a, b);
  else if constexpr (std::is_same_v<R, cplx>) return cmul(a, b);
  else return elem_traits<R>::mul(convert<R>(a), convert<R>(b));
}

// ---- Sums along rows ----

// r[i] = the vector sum of row i (the int sum warns on overflow).
template <class T>
T* rows_sum(const_rows_t<T> m, T (*sum)(const T*)) {
  int h = height(m);
  T* s = vec_new<T>(h);
  for (int i = 0; i < h; i++) s[i] = sum(m[i]);
  return s;
}

// ---- Sums along columns and the diagonal ----

template <class T>
T col_sum(const_rows_t<T> m, int c) {
  c = resolve_col(m, c);
  int h = height(m);
  T s = elem_traits<T>::zero();
  for (int i = 0; i < h; i++) s = elem_traits<T>::add(s, m[i][c]);
  return s;
}

// Column sums accumulated row by row into the result: every element still
// adds its rows from row 0 up, and the matrix is read contiguously.
template <class T>
T* cols_sum(const_rows_t<T> m) {
  int h = height(m), w = width(m);
  T* s = vec_new_set(elem_traits<T>::zero(), w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) s[j] = elem_traits<T>::add(s[j], m[i][j]);
  return s;
}

template <class R, class T>
R diag_sum(const_rows_t<T> m) {
  int n = std::min(height(m), width(m));
  R s = elem_traits<R>::zero();
  for (int i = 0; i < n; i++) s = elem_traits<R>::add(s, convert<R>(m[i][i]));
  return s;
}

// ---- Extremes ----

// Column-major scan of the half-open block; only strictly better elements
// move the extreme and write the position.
template <class T, bool Max>
T extreme_block(const_rows_t<T> m, int r0, int r1, int c0, int c1, int* row, int* col) {
  T best = Max ? bounds<T>::lowest() : bounds<T>::highest();
  for (int c = c0; c < c1; c++) {
    for (int i = r0; i < r1; i++) {
      T e = m[i][c];
      if (Max ? e > best : e < best) {
        best = e;
        *row = i;
        *col = c;
      }
    }
  }
  return best;
}

template <class T, bool Max>
T extreme(const_rows_t<T> m, int* row, int* col) {
  return extreme_block<T, Max>(m, 0, height(m), 0, width(m), row, col);
}

template <class T, bool Max>
T extreme_in_col(const_rows_t<T> m, int c, int* row) {
  int unused;
  return extreme_block<T, Max>(m, 0, height(m), c, c + 1, row, &unused);
}

template <class T, bool Max>
T extreme_in_row(const_rows_t<T> m, int r, int* col) {
  int unused;
  return extreme_block<T, Max>(m, r, r + 1, 0, width(m), &unused, col);
}

// ---- Norms, variance, normalisation (double) ----

double norm_max_row_abs_sum(const_rows_t<double> m);
double norm_max_col_abs_sum(const_rows_t<double> m);
double mat_variance_of(const_rows_t<double> m);
void cols_normalize(rows_t<double> m, double p);

// ---- Element-wise maps ----

// f(row) for every row below the height.
template <class T, class F>
void each_row(rows_t<T> m, F f) {
  int h = height(m);
  for (int i = 0; i < h; i++) f(m[i]);
}

// m[i][j] = f(m[i][j]) over the height and width of m.
template <class T, class F>
void mat_map(rows_t<T> m, F f) {
  int h = height(m), w = width(m);
  for (int i = 0; i < h; i++) {
    T* row = m[i];
    for (int j = 0; j < w; j++) row[j] = f(row[j]);
  }
}

template <class T, class Op>
void scalar_op(rows_t<T> m, T x, Op op) {
  mat_map(m, [x, op](T e) { return op(e, x); });
}

template <class T, class Op>
void col_op(rows_t<T> m, int c, T x, Op op) {
  c = resolve_col(m, c);
  int h = height(m);
  for (int i = 0; i < h; i++) m[i][c] = op(m[i][c], x);
}

// m1 = m1 op m2 over the size of m1.
template <class T, class Op>
void elem_op(rows_t<T> m1, const_rows_t<T> m2, Op op) {
  int h = height(m1), w = width(m1);
  QEL_MAT_ASSERT(height(m2) >= h && width(m2) >= w, "second matrix smaller than the first");
  for (int i = 0; i < h; i++) {
    T* a = m1[i];
    const T* b = m2[i];
    for (int j = 0; j < w; j++) a[j] = op(a[j], b[j]);
  }
}

template <class T, class Op>
T** new_elem_op(const_rows_t<T> m1, const_rows_t<T> m2, Op op) {
  T** c = mat_clone(m1);
  elem_op(c, m2, op);
  return c;
}

// ---- Products ----

// Element (i, k) of the left operand and (k, j) of the right one, reading
// the stored matrix transposed or not.
template <bool Trans, class T>
QEL_ALWAYS_INLINE T at(const_rows_t<T> m, int r, int c) {
  return Trans ? m[c][r] : m[r][c];
}

// The documented loop: i, then j, then k, each term added in place.
template <class T, bool TA, bool TB>
void product_plain(rows_t<T> c, const_rows_t<T> a, const_rows_t<T> b, int M, int N, int K) {
  for (int i = 0; i < M; i++)
    for (int j = 0; j < N; j++) c[i][j] = elem_traits<T>::zero();
  for (int i = 0; i < M; i++)
    for (int j = 0; j < N; j++)
      for (int k = 0; k < K; k++)
        c[i][j] = elem_traits<T>::add(c[i][j], elem_traits<T>::mul(at<TA>(a, i, k), at<TB>(b, k, j)));
}

// A register-tile kernel: it computes an mr x nr block of the output from an
// A sliver packed k-major (mr values per k) and a B sliver packed k-major (nr
// values per k), over kc values of k.  With first set the block starts at
// zero, otherwise it continues the sums already in c.  c points at the first
// row pointer of the block, j0 is its first column.
template <class T>
using tile_fn = void (*)(int kc, const T* ap, const T* bp, T* const* c, int j0, bool first);

template <class T>
struct gemm_kernel {
  int mr, nr;      // register tile
  int kc, mc, nc;  // cache blocks: k per pass, rows of A kept packed, columns of B kept packed
  tile_fn<T> tile;
};

// The kernels of each instruction set for this element type (mat_ops.cpp);
// complex elements have the portable one only.
template <class T>
const simd::by_level<const gemm_kernel<T>*>& gemm_kernels();
template <>
const simd::by_level<const gemm_kernel<double>*>& gemm_kernels<double>();
template <>
const simd::by_level<const gemm_kernel<int>*>& gemm_kernels<int>();
template <>
const simd::by_level<const gemm_kernel<cplx>*>& gemm_kernels<cplx>();

// The kernel for the active level.
template <class T>
const gemm_kernel<T>& kernel_for() {
  return *gemm_kernels<T>().pick();
}

// Below this many multiply-adds the packing does not pay for itself and the
// i, k, j loop (the output row accumulated in place) is used.
constexpr long long kSmallProduct = 8 * 8 * 8 * 8;

// A full sliver of MR stored rows of A, from column k0 on: the row pointers
// are looked up once and each k gathers one value from each row.
template <int MR, class T>
QEL_ALWAYS_INLINE void pack_a_sliver(T* dst, const T* const* rows, int k0, int kc) {
  const T* src[MR];
  for (int r = 0; r < MR; r++) src[r] = rows[r] + k0;
  for (int k = 0; k < kc; k++, dst += MR)
#pragma GCC unroll 8
    for (int r = 0; r < MR; r++) dst[r] = src[r][k];
}

// Packs rows i0..i0+m-1 (of op(A)) and k0..k0+kc-1 into slivers of mr rows,
// each k-major, padding the last sliver with zeros.
template <class T, bool TA>
void pack_a(T* ap, const_rows_t<T> a, int i0, int m, int k0, int kc, int mr) {
  for (int s = 0; s < m; s += mr, ap += mr * kc) {
    int rows = std::min(mr, m - s);
    if (!TA && rows == mr) {
      switch (mr) {  // the heights of the register tiles
        case 6:
          pack_a_sliver<6>(ap, a + i0 + s, k0, kc);
          continue;
        case 4:
          pack_a_sliver<4>(ap, a + i0 + s, k0, kc);
          continue;
        case 2:
          pack_a_sliver<2>(ap, a + i0 + s, k0, kc);
          continue;
      }
    }
    for (int k = 0; k < kc; k++) {
      T* dst = ap + k * mr;
      if (TA) {
        const T* src = a[k0 + k] + i0 + s;
        for (int r = 0; r < rows; r++) dst[r] = src[r];
      } else {
        for (int r = 0; r < rows; r++) dst[r] = a[i0 + s + r][k0 + k];
      }
      for (int r = rows; r < mr; r++) dst[r] = elem_traits<T>::zero();
    }
  }
}

// Packs k0..k0+kc-1 and columns j0..j0+n-1 (of op(B)) into slivers of nr
// columns, each k-major, padding the last sliver with zeros.  A stored row of
// B is read once along its length and dealt out to the slivers; a stored
// transposed B is read along its rows, one sliver's rows side by side.
template <class T, bool TB>
void pack_b(T* bp, const_rows_t<T> b, int k0, int kc, int j0, int n, int nr) {
  if (!TB) {
    const size_t stride = size_t(nr) * kc;
    const int full = n / nr * nr;
    for (int k = 0; k < kc; k++) {
      const T* src = b[k0 + k] + j0;
      T* dst = bp + size_t(k) * nr;
      for (int s = 0; s < full; s += nr, dst += stride)
        for (int q = 0; q < nr; q++) dst[q] = src[s + q];
      if (full < n) {
        for (int q = 0; q < n - full; q++) dst[q] = src[full + q];
        for (int q = n - full; q < nr; q++) dst[q] = elem_traits<T>::zero();
      }
    }
    return;
  }
  for (int s = 0; s < n; s += nr, bp += nr * kc) {
    int cols = std::min(nr, n - s);
    for (int k = 0; k < kc; k++) {
      T* dst = bp + k * nr;
      for (int q = 0; q < cols; q++) dst[q] = b[j0 + s + q][k0 + k];
      for (int q = cols; q < nr; q++) dst[q] = elem_traits<T>::zero();
    }
  }
}

// The calling thread's packing area, aligned for the vector loads of the
// kernels: kept between products and grown when a product needs more, so
// that a product neither searches the heap for megabytes nor takes fresh
// pages from the system on every call (the first touch of each page costs a
// fault and its zero fill).  Its size is bounded by the kernels' blocks (two
// panels of B and a block of A: about 8 MB for doubles) and it is freed when
// the thread ends.  Only the products use it, one at a time on a thread.
inline void* packing_area(size_t bytes) {
  struct kept_area {
    void* p = nullptr;
    size_t size = 0;
    ~kept_area() { ::operator delete(p, std::align_val_t(64)); }
  };
  static thread_local kept_area kept;
  if (kept.size < bytes) {
    ::operator delete(kept.p, std::align_val_t(64));
    kept.p = nullptr;
    kept.size = 0;
    kept.p = ::operator new(bytes, std::align_val_t(64));
    kept.size = bytes;
  }
  return kept.p;
}

// Runs the kernel on one mr x nr tile of the output at rows crow[0..],
// columns j..; an edge tile (rows < mr or cols < nr) runs on a scratch tile
// and copies the valid part in and out.
template <class T>
QEL_ALWAYS_INLINE void run_tile(const gemm_kernel<T>& g, int kc, const T* as, const T* bs, T* const* crow, int j,
                                int rows, int cols, bool first) {
  if (rows == g.mr && cols == g.nr) {
    g.tile(kc, as, bs, crow, j, first);
    return;
  }
  constexpr int kMaxRows = 16, kMaxCols = 64;
  alignas(64) T scratch[kMaxRows * kMaxCols];
  T* scratch_rows[kMaxRows];
  for (int r = 0; r < g.mr; r++) scratch_rows[r] = scratch + r * g.nr;
  if (!first)
    for (int r = 0; r < rows; r++)
      for (int q = 0; q < cols; q++) scratch[r * g.nr + q] = crow[r][j + q];
  g.tile(kc, as, bs, scratch_rows, 0, first);
  for (int r = 0; r < rows; r++)
    for (int q = 0; q < cols; q++) crow[r][j + q] = scratch[r * g.nr + q];
}

// Products of fewer multiply-adds stay on the caller's thread: below this a
// team costs more than it saves.  Measured with bench/threads_bench.cpp
// (mat_mul_threshold, square products, medians of 5) on an AMD EPYC, 8 cores,
// at a load average of 2: two threads against one took 29.2 / 22.8 us at
// n = 96, 43.5 / 40.3 at 112, 49.5 / 51.7 at 128, 59.9 / 101 at 160 (four
// and eight threads were already faster from 96).  Above it, a team has a
// member for every kMemberProduct multiply-adds of a step (one panel of B by
// one block of k) at most, so that a product just past the limit wakes a few
// helpers, not every core, and one with little work per step (a thin sum
// over k across very many columns) does not spend its time meeting at each
// step.
constexpr long long kParallelProduct = 128LL * 128 * 128;
constexpr long long kMemberProduct = 96LL * 96 * 96 / 3;

// The start of part `part` of `count` items cut into `parts` parts that
// differ by at most one item (computed in 64 bits).
inline int part_start(int count, int part, int parts) { return int((long long)count * part / parts); }

// How a product is cut into steps and tasks (see product below).
struct product_plan {
  int panel_slivers;  // slivers of nr columns in a full panel of B
  int panels;         // panels across the output's columns
  int ksteps;         // blocks of kc values of k
  int row_slivers;    // slivers of mr rows in the output
  int chunks;         // row chunks per step, each at most mc rows
  int groups;         // column groups per chunk
  int packers;        // parts of a panel of B packed as separate tasks
};

// The cuts for M x N x K on `threads` members.  One thread: chunks of at
// most mc rows, one column group, the panel packed in one piece.  A team
// wants every member busy to the end of a step: of the cuts into c chunks
// (at least enough for mc rows each) by g column groups, with c g a
// multiple of the team where the rows allow it, it takes the one whose
// largest task, times the tasks each member runs, is least; on a tie the
// fewest groups.  (Each group packs its rows of A again.)  Large products
// get one group and a multiple of the team in chunks; products with few rows
// get column groups.
inline product_plan plan_product(int M, int N, int K, int mr, int nr, int kc, int mc, int nc, int threads) {
  product_plan p;
  const int slivers = int(((long long)N + nr - 1) / nr);
  p.panel_slivers = std::min(slivers, std::max(1, nc / nr));
  p.panels = (slivers + p.panel_slivers - 1) / p.panel_slivers;
  p.ksteps = (K + kc - 1) / kc;
  p.row_slivers = (M + mr - 1) / mr;
  const int block_slivers = std::max(1, mc / mr);
  const int min_chunks = (p.row_slivers + block_slivers - 1) / block_slivers;
  p.chunks = min_chunks;
  p.groups = 1;
  p.packers = 1;
  if (threads > 1) {
    auto ceil_div = [](long long x, long long y) { return (x + y - 1) / y; };
    // A task's cost in tiles: its slivers of rows times its slivers of
    // columns, plus the packing of its rows of A, which costs about as much
    // as two tiles per sliver of rows.
    constexpr int kPackTiles = 2;
    long long best = -1;
    for (int g = 1; g <= std::min(threads, p.panel_slivers); g++) {
      // The fewest chunks, from min_chunks, that make c g a multiple of the team.
      const int step = threads / std::gcd(threads, g);
      const int c = int(std::min<long long>(ceil_div(min_chunks, step) * step, p.row_slivers));
      const long long span = ceil_div((long long)c * g, threads) * ceil_div(p.row_slivers, c) *
                             (ceil_div(p.panel_slivers, g) + kPackTiles);
      if (best < 0 || span < best) best = span, p.chunks = c, p.groups = g;
    }
    p.packers = std::min(p.panel_slivers, threads);
  }
  return p;
}

// Waits until `counter` reaches `value` (counters only grow): a short spin,
// for the usual case of a task about to finish, then asleep until the
// counter's next change is notified, so that a waiting member leaves its
// core to the one it waits for when the machine has fewer free cores than
// members.
inline void wait_for(const std::atomic<int>& counter, int value) {
  for (int spins = 0; spins < 512; spins++) {
    if (counter.load(std::memory_order_acquire) >= value) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (int seen; (seen = counter.load(std::memory_order_acquire)) < value;)
    counter.wait(seen, std::memory_order_acquire);
}

// Adds one to a counter and wakes the members waiting on it.
inline void count_up(std::atomic<int>& counter) {
  counter.fetch_add(1, std::memory_order_release);
  counter.notify_all();
}

// Counters by which the members of a product's team see each other's work.
class product_progress {
 public:
  product_progress(int steps, int tasks)
      : packed_(new std::atomic<int>[size_t(steps)]()),
        tiled_(new std::atomic<int>[size_t(steps)]()),
        task_steps_(new std::atomic<int>[size_t(tasks)]()) {}
  // Parts of step s's panel packed; tasks of step s done; steps task t has done.
  std::atomic<int>& packed(int s) { return packed_[s]; }
  std::atomic<int>& tiled(int s) { return tiled_[s]; }
  std::atomic<int>& task_steps(int t) { return task_steps_[t]; }

 private:
  std::unique_ptr<std::atomic<int>[]> packed_, tiled_, task_steps_;
};

// out = op(A) op(B), M x N, K terms per element, with the given kernel, on
// a team of the size's own choice or, where `members` is above 0, of that
// many members at most (one per register tile).
//
// The schedule is the classic one of blocked products.  The output's
// columns are cut into panels of at most nc (whole slivers of nr), the sum
// over k into blocks of kc; a step is one (panel, k block) pair, the steps
// running panel by panel, each panel's k blocks in increasing order.  A step
// packs its kc x nc block of B once, then runs its tasks: each packs its
// chunk of rows of A (at most mc, kept in L2) and runs the register tiles
// over its columns, every sliver of B passing through L1 for all the
// chunk's rows.  Each output element resumes its sum where the previous k
// block left it, so its terms are added in increasing k, as in the plain loop.
//
// A team shares every step.  The work is one sequence of tasks, handed out
// in order to whichever member is free: the parts of the packing of step 0,
// then for each step s the packing of step s + 1 (into the next of three
// panel buffers) followed by the tasks of step s.  A task waits only for
// what it reads: tiles of step s for their panel and for the same task of
// step s - 1 (the same output elements), a part of the packing of step s + 1
// for every task of step s - 2 (the last readers of its buffer).  All of
// those come a step or more earlier in the sequence, so a member almost
// always finds them done: the members never wait for each other at a step,
// and one held up (by another process on its core) holds the others up only
// once they reach the tasks that read its work.  Every element is summed by
// one member at a
// time, each k block after the previous one: any team gives the one-thread
// bits.  (No task can fail: there is no allocation and no error inside.)
template <class T, bool TA, bool TB>
void product(rows_t<T> c, const_rows_t<T> a, const_rows_t<T> b, int M, int N, int K,
             const gemm_kernel<T>& g, int members = 0) {
  if (M <= 0 || N <= 0) return;
  if (K <= 0 || (long long)M * N * K < kSmallProduct) {
    // i, k, j: row i of the output is cleared, then each k adds its terms to
    // the whole row; every element still sums in increasing k.
    for (int i = 0; i < M; i++) {
      T* ci = c[i];
      for (int j = 0; j < N; j++) ci[j] = elem_traits<T>::zero();
      for (int k = 0; k < K; k++) {
        T aik = at<TA>(a, i, k);
        for (int j = 0; j < N; j++) ci[j] = elem_traits<T>::add(ci[j], elem_traits<T>::mul(aik, at<TB>(b, k, j)));
      }
    }
    return;
  }

  const int mr = g.mr, nr = g.nr;
  QEL_MAT_ASSERT(mr <= 16 && nr <= 64, "register tile larger than the scratch tile");
  const int kc_max = std::min(g.kc, K);
  const int row_slivers = (M + mr - 1) / mr;
  const long long work = (long long)M * N * K, step_work = (long long)M * std::min(N, g.nc) * kc_max;
  const long long tiles = (long long)row_slivers * ((N + nr - 1) / nr);
  const int threads =
      members > 0 ? int(std::max(1LL, std::min<long long>(members, tiles)))
                  : threads::team_for(work, kParallelProduct,
                                      int(std::min({tiles, step_work / kMemberProduct, (long long)INT_MAX})));
  const product_plan p = plan_product(M, N, K, mr, nr, kc_max, g.mc, g.nc, threads);
  const int steps = p.panels * p.ksteps;
  const int tasks = p.chunks * p.groups;
  const int mc_max = (row_slivers + p.chunks - 1) / p.chunks * mr;  // rows of the largest chunk

  // One panel of B, or three on a team, then the caller's block of A, in the
  // caller's packing area; each helper packs A in its own.
  constexpr int kTeamPanels = 3;
  const size_t a_size = size_t(mc_max) * kc_max, b_size = size_t(p.panel_slivers) * nr * kc_max;
  const size_t b_total = b_size * (threads > 1 ? kTeamPanels : 1);
  T* const bbuf = static_cast<T*>(packing_area(sizeof(T) * (b_total + a_size)));
  product_progress progress(threads > 1 ? steps : 0, threads > 1 ? tasks : 0);  // a team's only
  std::atomic<long long> next{0};

  // Step s: columns [j0, j0 + n) of panel s / ksteps, k block s % ksteps.
  struct step_t {
    int j0, n, pc, kc;
  };
  auto step_at = [&](int s) {
    const int panel = s / p.ksteps, pc = s % p.ksteps * kc_max;
    const int j0 = int(std::min<long long>((long long)panel * p.panel_slivers * nr, N));
    return step_t{j0, int(std::min<long long>((long long)j0 + (long long)p.panel_slivers * nr, N)) - j0, pc,
                  std::min(kc_max, K - pc)};
  };

  threads::run(threads, [&](threads::Team& team) {
    const bool shared = team.size() > 1;
    // (A helper gets its area before it takes a task, so that a failure
    // there leaves every task to the others.)
    T* const ap = team.index() == 0 ? bbuf + b_total : static_cast<T*>(packing_area(sizeof(T) * a_size));
    auto panel = [&](int s) { return bbuf + (shared ? b_size * size_t(s % kTeamPanels) : 0); };

    // Piece `part` of the packing of step s's panel.
    auto pack = [&](int s, int part) {
      if (shared && s >= kTeamPanels) wait_for(progress.tiled(s - kTeamPanels), tasks);
      const step_t st = step_at(s);
      const int slivers = (st.n + nr - 1) / nr;
      const int s0 = part_start(slivers, part, p.packers), s1 = part_start(slivers, part + 1, p.packers);
      if (s0 < s1) {
        const int n = std::min(s1 * nr, st.n) - s0 * nr;
        pack_b<T, TB>(panel(s) + size_t(s0) * nr * st.kc, b, st.pc, st.kc, st.j0 + s0 * nr, n, nr);
      }
      if (shared) count_up(progress.packed(s));
    };

    // Task t of step s: its chunk of rows by its group of the panel's slivers.
    auto tiles = [&](int s, int t) {
      if (shared) {
        wait_for(progress.packed(s), p.packers);
        wait_for(progress.task_steps(t), s);
      }
      const step_t st = step_at(s);
      const int chunk = t / p.groups, group = t % p.groups;
      const int i0 = part_start(p.row_slivers, chunk, p.chunks) * mr;
      const int i1 = std::min(part_start(p.row_slivers, chunk + 1, p.chunks) * mr, M);
      const int slivers = (st.n + nr - 1) / nr;
      const int s0 = part_start(slivers, group, p.groups), s1 = part_start(slivers, group + 1, p.groups);
      if (i0 < i1 && s0 < s1) {
        const int m = i1 - i0;
        const bool first = st.pc == 0;
        const T* bp = panel(s);
        pack_a<T, TA>(ap, a, i0, m, st.pc, st.kc, mr);
        for (int q = s0; q < s1; q++) {
          const int jr = q * nr, cols = std::min(nr, st.n - jr);
          const T* bs = bp + size_t(jr) * st.kc;
          for (int ir = 0; ir < m; ir += mr)
            run_tile(g, st.kc, ap + size_t(ir) * st.kc, bs, c + i0 + ir, st.j0 + jr, std::min(mr, m - ir), cols,
                     first);
        }
      }
      if (shared) {
        count_up(progress.task_steps(t));
        count_up(progress.tiled(s));
      }
    };

    // The sequence: the packing of step 0, then for each step s the packing
    // of step s + 1 and the tasks of step s; alone, in its order, the tasks
    // first, so that one buffer is enough (and nothing ever waits).  The
    // packing of step s + 1 comes after the first `half` tasks of step s.
    const int half = shared ? 0 : tasks;
    const long long group = tasks + p.packers;
    const long long total = p.packers + (long long)steps * tasks + (long long)(steps - 1) * p.packers;
    for (long long i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total;) {
      if (i < p.packers) {
        pack(0, int(i));
        continue;
      }
      const int s = int(std::min<long long>((i - p.packers) / group, steps - 1));
      const int at = int(i - p.packers - s * group);
      if (at < half) tiles(s, at);
      else if (s + 1 < steps && at < half + p.packers) pack(s + 1, at - half);
      else tiles(s, s + 1 < steps ? at - p.packers : at);
    }
  });
}

template <class T, bool TA, bool TB>
void product(rows_t<T> c, const_rows_t<T> a, const_rows_t<T> b, int M, int N, int K) {
  product<T, TA, TB>(c, a, b, M, N, K, kernel_for<T>());
}

// Checks the operand sizes (no read or write outside the matrices) and runs
// the product with the output size of the form.
template <class T, bool TA, bool TB>
void product_checked(rows_t<T> out, const_rows_t<T> a, const_rows_t<T> b) {
  int M = TA ? width(a) : height(a);
  int K = TA ? height(a) : width(a);
  int N = TB ? height(b) : width(b);
  int Kb = TB ? width(b) : height(b);
  QEL_MAT_ASSERT(Kb >= K, "product operands of mismatched sizes");
  QEL_MAT_ASSERT(height(out) >= M && width(out) >= N, "product output smaller than the result");
  QEL_MAT_ASSERT((const void*)out != (const void*)a && (const void*)out != (const void*)b,
                 "product output is one of its operands");
  product<T, TA, TB>(out, a, b, M, N, K);
}

template <class T>
T** new_product(const_rows_t<T> a, const_rows_t<T> b) {
  T** out = mat_new<T>(height(a), width(b));
  product_checked<T, false, false>(out, a, b);
  return out;
}

// ---- Matrix-vector products ----

// s[q] += term(m[q][j], v[j]) for the N rows m[0..N-1] and the columns
// j0 <= j < w, in increasing j: N independent sums in flight instead of one
// chain of dependent additions.
template <int N, class R, class M, class V>
void continue_row_sums(R* s, const M* const* m, const V* v, int j0, int w) {
  for (int j = j0; j < w; j++) {
    V x = v[j];
#pragma GCC unroll 8
    for (int q = 0; q < N; q++) s[q] = elem_traits<R>::add(s[q], term<R>(m[q][j], x));
  }
}

// r[i] = sum over j of term(m[i][j], v[j]) for the h rows of m: eight rows
// side by side, then the rest one by one; each sum adds its terms in
// increasing j from zero.
template <class R, class M, class V>
void row_sums(R* r, const M* const* m, const V* v, int h, int w) {
  constexpr int kRows = 8;
  int i = 0;
  for (; i + kRows <= h; i += kRows) {
    R s[kRows];
    for (int q = 0; q < kRows; q++) s[q] = elem_traits<R>::zero();
    continue_row_sums<kRows>(s, m + i, v, 0, w);
    for (int q = 0; q < kRows; q++) r[i + q] = s[q];
  }
  for (; i < h; i++) {
    R s = elem_traits<R>::zero();
    continue_row_sums<1>(&s, m + i, v, 0, w);
    r[i] = s;
  }
}

// Where every type is double, the row sums run in the kernels of
// mat_ops.cpp, which give row_sums' bits.
using mat_vec_fn = void (*)(double* r, const double* const* m, const double* v, int h, int w);
const simd::by_level<mat_vec_fn>& mat_vec_kernels();

template <class R, class M, class V>
R* mat_vec(const_rows_t<M> m, const V* v) {
  int h = height(m), w = width(m);
  QEL_MAT_ASSERT(length(v) >= w, "vector shorter than the matrix width");
  R* r = vec_new<R>(h);
  if constexpr (std::is_same_v<R, double> && std::is_same_v<V, double> && std::is_same_v<M, double>)
    mat_vec_kernels().pick()(r, m, v, h, w);
  else
    row_sums(r, m, v, h, w);
  return r;
}

// r[j] += term(x[q], rows[q][j]) for q = 0..N-1 in that order, for the
// columns j0 <= j < w: N matrix rows pass through each result element while
// it sits in a register.
template <int N, class R, class V, class M>
void accumulate_rows(R* r, const V* x, const M* const* rows, int j0, int w) {
  for (int j = j0; j < w; j++) {
    R acc = r[j];
    for (int q = 0; q < N; q++) acc = elem_traits<R>::add(acc, term<R>(x[q], rows[q][j]));
    r[j] = acc;
  }
}

// Where every type is double, the accumulation runs in the vector kernels of
// mat_ops.cpp: r, zeroed, accumulates rows 0..h-1 of m weighted by v, the
// same terms in the same order, many columns at a time.
using vec_mat_fn = void (*)(double* r, const double* v, const double* const* m, int h, int w);
const simd::by_level<vec_mat_fn>& vec_mat_kernels();

// r[j] = sum over i of term(v[i], m[i][j]): the result row accumulates the
// matrix rows in increasing i, four at a time, which is the summation order
// itself.
template <class R, class V, class M>
R* vec_mat(const V* v, const_rows_t<M> m) {
  int h = height(m), w = width(m);
  QEL_MAT_ASSERT(length(v) >= h, "vector shorter than the matrix height");
  R* r = vec_new_set(elem_traits<R>::zero(), w);
  if constexpr (std::is_same_v<R, double> && std::is_same_v<V, double> && std::is_same_v<M, double>) {
    vec_mat_kernels().pick()(r, v, m, h, w);
  } else {
    int i = 0;
    for (; i + 4 <= h; i += 4) accumulate_rows<4>(r, v + i, m + i, 0, w);
    for (; i < h; i++) accumulate_rows<1>(r, v + i, m + i, 0, w);
  }
  return r;
}

// ---- Covariance of rows ----

double** cov(const_rows_t<double> m);

}  // namespace qel

#endif  // QEL_CONTAINERS_MAT_OPS_IMPL_H
