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

// Tables that depend on the length of a transform, and work areas, are kept
// up to 2^kMaxKeptLog2 values.
constexpr int kMaxKeptLog2 = 20;

// A work area: a cvec of n values.  Up to 2^kMaxKeptLog2 values it is kept
// by each thread and reused, so that a transform allocates only its result:
// fresh large blocks come from the system zero-filled page by page, which
// costs as much as a pass of the transform.  Each use has its own Tag, so
// nested uses never share an area.
enum { kWorkTransform, kWorkReorder, kWorkColumns, kWorkFirstOperand, kWorkSecondOperand };

template <int Tag>
class WorkArea {
 public:
  explicit WorkArea(int n) {
    if (n <= (1 << kMaxKeptLog2)) {
      static thread_local Owned kept;
      if (!kept.v) kept.v = cvec_new_alloc(0, n);
      kept.v = _cvec_set_length(kept.v, n);
      data_ = kept.v;
    } else {
      own_.v = cvec_new(n);
      data_ = own_.v;
    }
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
struct BlockKernels {
  void (*dif)(cplx* p, int m, ptrdiff_t total);
  void (*dit)(cplx* p, int m, ptrdiff_t total);
  void (*multiply_rows)(cplx* dst, ptrdiff_t ds, const cplx* src, ptrdiff_t ss, const cplx* w, ptrdiff_t ws,
                        int rows, int cols);
};
const simd::by_level<const BlockKernels*>& block_kernels_by_path();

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

// h such that 2^h = 2^(ceil(log2 n) + 1) >= 2n - 1, for 1 <= n <= 2^29: the
// padded length of the chirp method and of the fast convolutions.  Longer
// inputs stop the process with an error (the padded length would not fit an
// int vector).
int padded_log2(int n, const char* who);

}  // namespace qel::fft

#endif  // QEL_TRANSFORMS_FFT_IMPL_H
