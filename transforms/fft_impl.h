// Internals of the Fourier transforms, shared with the filtering unit and the
// tests (C++ only, not installed).
//
// Tables, built once by fft_init (b = fft_log2size, S = 2^b = cache_size / 32):
//   fft_roots  S + 1 values: e^(+2 pi i k / S) for k < S, then exactly 1
//   fft_perm   S values: i with its b bits reversed
//   dft_roots  [n] for n = 2 .. 15: the n unit roots e^(+2 pi i k / n)
// cache_size is read once, by the first fft_init.
//
// Scrambled order: _fft leaves its result in an order that _ifft takes back
// (plain bit-reversed order up to S values).  Code that only multiplies two
// spectra element by element transforms both with _fft, multiplies and
// applies _ifft, never paying for the reordering; _fft_demangle and
// _ifft_mangle convert between scrambled and natural order.
//
// Every butterfly is u + v and (u - v) w forward, u + v w and u - v w
// inverse, with w taken from fft_roots and the complex product of cmul
// (containers/cplx.h); the vector kernels compute exactly these operations,
// so every path gives the same bits.
#ifndef QEL_TRANSFORMS_FFT_IMPL_H
#define QEL_TRANSFORMS_FFT_IMPL_H

#include <cstddef>
#include <cstdint>

#include "containers/simd_impl.h"
#include "containers/vec.h"
#include "transforms/fft.h"

namespace qel::fft {

// Kept in a namespace: plain global names like these would collide with a
// program's own symbols in a static library.
extern int cache_size;
extern int fft_init_done;
extern int fft_log2size;
extern cvec fft_roots;
extern ivec fft_perm;
extern cvec dft_roots[16];

}  // namespace qel::fft

extern "C" {

// floor(log2 x) for x >= 1, -1 for 0.
int intlog2(int x);

void __cplx_swap(cplx* a, cplx* b);
// Bit-reversal permutation of the n values of p (n a power of two).
void cplx_array_bitrev_permute(cplx* p, int n);

// One block of 2^m <= S values, in place.  __fft_dif: natural order in,
// bit-reversed out; __ifft_dit: bit-reversed in, natural out, unscaled.
void __fft_dif(cplx* p, int m);
void __ifft_dit(cplx* p, int m);

// 2^n values in place: forward to scrambled order, and inverse (unscaled)
// from scrambled order.  Longer than S: four-step decomposition into
// transforms of S values and of the remaining factor, recursively.
void _fft(cplx* p, int n);
void _ifft(cplx* p, int n);
void _fft_demangle(cplx* p, int n);
void _ifft_mangle(cplx* p, int n);

// Direct sums for 2 <= length <= 15 (qel_sidft includes 1/N).
cvec qel_sdft(const cplx* x);
cvec qel_sidft(const cplx* x);
// Chirp method, any length >= 1; inverse != 0 gives the inverse with 1/N.
cvec qel_fdft(const cplx* x, int inverse);

}  // extern "C"

namespace qel::fft {

// Tables that depend on the length of a transform are kept up to
// 2^kMaxKeptLog2 values, work areas up to 2^kMaxKeptWorkLog2 values (the
// padded length of a convolution or a chirp transform of 10^6 values; what
// that keeps is listed in fft.cpp, "Tables kept between calls").
constexpr int kMaxKeptLog2 = 21;
constexpr int kMaxKeptWorkLog2 = 21;

// Values per cache line (64 bytes), and the first value of p that starts
// one: an array of n + kLineValues values has n of them from there.
constexpr int kLineValues = 64 / sizeof(cplx);
inline cplx* line_start(cplx* p) {
  return p + (kLineValues - reinterpret_cast<uintptr_t>(p) / sizeof(cplx) % kLineValues) % kLineValues;
}

// A work area: a cvec of n values.  Up to 2^kMaxKeptWorkLog2 values it is kept
// by each thread and reused, so that a transform allocates only its result:
// fresh large blocks come from the system zero-filled page by page, which
// costs as much as a pass of the transform.  Each use has its own Tag, so
// nested uses never share an area.  data() starts on a cache line (64
// bytes): vectors of the kernels that the passes load and store there never
// straddle two lines (a vector's elements only start 16-byte aligned).
enum { kWorkTransform, kWorkReorder, kWorkColumns, kWorkFirstOperand, kWorkSecondOperand };

template <int Tag>
class WorkArea {
 public:
  explicit WorkArea(int n) {
    cvec v;
    if (n <= (1 << kMaxKeptWorkLog2)) {
      static thread_local Owned kept;
      if (!kept.v) kept.v = cvec_new_alloc(0, n + kLineValues);
      kept.v = _cvec_set_length(kept.v, n + kLineValues);
      v = kept.v;
    } else {
      own_.v = cvec_new(n + kLineValues);
      v = own_.v;
    }
    data_ = line_start(v);
  }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  cvec data() const { return data_; }

 private:
  struct Owned {
    cvec v = nullptr;
    ~Owned() {
      if (v) cvec_delete(v);
    }
  };
  Owned own_;
  cvec data_ = nullptr;
};

// The vector kernels of the transforms (transforms/fft_kernels.cpp) exist
// for each instruction-set path of the library's run-time choice
// (containers/simd.h, capped by QEL_SIMD): one complex value per vector
// (portable), two (AVX2) and four (AVX-512, both where QEL_SIMD_WIDE is set);
// every path gives the same bits.
//
// The radix-2 blocks: the passes of the blocks of 2^m values that make up
// `total` values, forward (dif) and inverse (dit), and the twiddle products
// dst[j ds + c] = src[j ss + c] w[j ws + c] for j < rows, c < cols.
//
// round_trip: dif on the blocks of u, u combined with v element by element
// (v already transformed; unused for the squared modulus), dit on the blocks
// of u: the operations of those three steps, the combination made as the
// last forward passes leave each group of four values.
enum class Combine { mul, conj_mul, abssqr };
struct BlockKernels {
  void (*dif)(cplx* p, int m, ptrdiff_t total);
  void (*dit)(cplx* p, int m, ptrdiff_t total);
  void (*multiply_rows)(cplx* dst, ptrdiff_t ds, const cplx* src, ptrdiff_t ss, const cplx* w, ptrdiff_t ws,
                        int rows, int cols);
  void (*round_trip)(cplx* u, const cplx* v, int m, ptrdiff_t total, Combine combine);
  // dst[k] = cmul(a[k], cscale(f[k], s)) for k < n (dst may be a).
  void (*multiply_scaled)(cplx* dst, const cplx* a, const cplx* f, double s, ptrdiff_t n);
  // __fft_dif of the 2^m values of src (m <= b) with its results in
  // natural order in dst, each written to its place by the last passes; p,
  // of 2^m values (not src), is scratch.
  void (*dif_natural)(cplx* dst, const cplx* src, cplx* p, int m);
  // __ifft_dit of the 2^m values of src (m <= b) taken from natural order,
  // into dst, every value then times `scale` (cscale): the reordering made
  // by the first passes, the scaling by the last.
  void (*dit_natural)(cplx* dst, const cplx* src, int m, double scale);
  // __fft_dif of `count` rows of 2^m values (2 <= m <= b, count even; row j
  // at rows + j 2^m, left as scratch), the value at position r of row j
  // written to y[j + S rev(r)], rev over m bits, by the last passes: the
  // rows of a decomposition of S rows to natural order.
  void (*dif_rows_natural)(cplx* y, ptrdiff_t S, cplx* rows, int m, int count);
};
const simd::by_level<const BlockKernels*>& block_kernels_by_path();

// The column step of the decomposition of long transforms, a batch of
// adjacent columns at a time.
//
// A transform of N = A S values (S = 2^b, A = 2^(n - b)) starts (forward) or
// ends (inverse) with transforms of S values on its A columns of stride A.
// Here C adjacent columns are handled together in a batch: row j of the batch
// (element j of each of the C columns) is C consecutive values, the rows one
// after the other, so that the values of a row move as one vector and each
// butterfly of a column runs beside the same butterfly, with the same twiddle,
// of the others.  Every column goes through exactly the butterflies of
// __fft_dif and __ifft_dit; only the order of independent butterflies
// changes.  The passes go depth first: the first (or last) three spans over
// the batch, then everything below them on each eighth while it sits in the
// level-1 cache.
//
// The batches of a transform are independent of one another: a caller may
// hand them to different threads (each with its own batch area).

// Columns in a batch (at most; fewer when A is smaller).
constexpr int kBatchColumns = 8;

// What a forward column step reads, and where an inverse one writes, given
// relative to the first column of the batch (index j stride + c for row j,
// column c):
//   ColumnInput  src[k] for k < avail, zeros from there on (the zeros of a
//                padded operand, never stored); times factors[k] (the product
//                of cmul) from k = first on when factors is given, as read
//                before it.
//   ColumnOutput dst[k] = the value of index k, for k < avail only (dst
//                may be the transformed array itself); when factors is
//                given, from k = first on, times factors[k] (cmul), the
//                factor first times `scale` (cscale) when scaled; every other
//                value times `scale` (cscale) when scaled, as is otherwise.
// The factors and the scale are those of the chirp method and the 1/N of the
// inverse transforms, applied as the values pass instead of in a pass of
// their own; each value gets exactly the product it would get there.
struct ColumnInput {
  const cplx* src = nullptr;
  ptrdiff_t avail = 0;
  const cplx* factors = nullptr;
  ptrdiff_t first = 0;
};
struct ColumnOutput {
  cplx* dst = nullptr;
  ptrdiff_t avail = 0;
  const cplx* factors = nullptr;
  ptrdiff_t first = 0;
  double scale = 1;
  bool scaled = false;
};

// The same read or write seen from `offset` values further on (the batch
// that starts at column offset).
inline ColumnInput advanced(const ColumnInput& in, ptrdiff_t offset) {
  return {in.src + offset, in.avail - offset, in.factors ? in.factors + offset : nullptr, in.first - offset};
}
inline ColumnOutput advanced(const ColumnOutput& out, ptrdiff_t offset) {
  return {out.dst + offset, out.avail - offset, out.factors ? out.factors + offset : nullptr, out.first - offset,
          out.scale, out.scaled};
}

// Columns of 2^m values (m <= b), C of them in a batch area t of C 2^m
// values, perm(j) = fft_perm[j] >> (b - m): the bit reversal over m bits.
struct ColumnKernels {
  // Forward: t[j C + c] = the input value of index j stride + c for
  // j < 2^m, c < C; the passes of __fft_dif on each column; then
  // dst[j stride + c] = t[perm(j) C + c], multiplied for j >= 1 by
  // f[(j - 1) fs + c] (the product of cmul).
  void (*forward)(cplx* dst, const ColumnInput& in, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f,
                  ptrdiff_t fs);
  // Inverse: t[perm(j) C + c] = p[j stride + c], times f[(j - 1) fs + c] for
  // j >= 1; the passes of __ifft_dit on each column; the value of index
  // j stride + c is t[j C + c], written as `out` says.
  void (*inverse)(const cplx* p, ptrdiff_t stride, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs,
                  const ColumnOutput& out);
  // The whole forward transform of N = C 2^m values (m = b, 2 <= C <=
  // kBatchColumns: the C columns are one batch) into natural order: the
  // passes of each column read from x (batch layout: row j at x + j C), the
  // twiddle products as forward writes them (f, fs), then the __fft_dif
  // passes of each row of C values and dst[j + 2^m rev(r)] = the value at
  // position r of row j (rev over log2 C bits); t, of N values, is scratch.
  void (*forward_natural)(cplx* dst, const cplx* x, cplx* t, int m, int C, const cplx* f, ptrdiff_t fs);
  // Its inverse, into dst (also the batch area): row j of C values takes
  // position r from X[j + 2^m rev(r)], goes through the __ifft_dit passes
  // and, times f as inverse reads it, is stored as row perm(j); then the
  // passes of each column, and every value times `scale` (cscale).
  void (*inverse_natural)(cplx* dst, const cplx* X, int m, int C, const cplx* f, ptrdiff_t fs, double scale);
};
const simd::by_level<const ColumnKernels*>& column_kernels_by_path();

// Fills the twiddles the block kernels read, for blocks of up to S values
// (from fft_roots; called once, by fft_init).
void build_pass_twiddles(int S);

// Stores a new table of fft_init in its global slot, releasing what an
// earlier build that failed midway (out of memory) left there.
template <class P>
void set_table(P& slot, P table) {
  if (slot) Vec_delete(slot);
  slot = table;
}

// dst[k] = cmul(a[k], w[k]) for k < n, by the vector kernels (dst may be a).
void multiply(cplx* dst, const cplx* a, const cplx* w, int n);

// The spectral products of the chirp method and the fast convolutions, on
// 2^h values: u = the values of `a` read as ColumnInput says, followed by
// zeros to 2^h (a.src may be u), v likewise from the len_b values of b unless
// v_transformed (v then holds a spectrum already) or v is null; _fft of u and
// v, u combined with v element by element (cmul, cmul by cconj of v, or the
// squared modulus of u with imaginary part 0), then _ifft of u, whose values
// are written as `out` says (out.dst may be u); v is left transformed.  Each
// value goes through exactly those operations; beyond one block the padding
// zeros are never stored, the input products are made as the columns read
// their values and the output ones as they write them, and the rows of the
// decomposition are transformed, combined and transformed back in one visit.
void spectral_round_trip(cplx* u, const ColumnInput& a, cplx* v, const cplx* b, int len_b, bool v_transformed,
                         int h, Combine combine, const ColumnOutput& out);

// Releases the tables kept between calls (fft.cpp, "Tables kept between
// calls"): the next transforms compute them again.  For tests, which build
// them at each thread count.
void forget_kept_tables();

// h such that 2^h = 2^(ceil(log2 n) + 1) >= 2n - 1, for 1 <= n <= 2^29: the
// padded length of the chirp method and of the fast convolutions.  Longer
// inputs stop the process with an error (the padded length would not fit an
// int vector).
int padded_log2(int n, const char* who);

}  // namespace qel::fft

#endif  // QEL_TRANSFORMS_FFT_IMPL_H
