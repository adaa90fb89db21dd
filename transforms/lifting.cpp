// The lifting engine (transforms/lifting_impl.h): its element loops, then
// the steps over ranges of samples, the schedules and whole lines built on
// them.
//
// Each loop's formula is written once, as a small functor templated on the
// value type, and for_each_lane runs it on runs of N doubles (a GCC/Clang
// vector extension: lane-wise IEEE operations) and then on the single doubles
// of the tail.  Both therefore evaluate the same expression in the same
// order, every product rounded before the sum that takes it (mul), so every
// lane width gives the bits of the plain scalar loop.
//
// The same functors and the same loop helper make the loops of each
// instruction-set path: 16-byte vectors for the portable path, 4 doubles
// compiled for AVX2, 8 doubles compiled for AVX-512.  The engine takes the
// table of one path (loops_by_path().pick()) once per transform.
#include "transforms/lifting_impl.h"

#include <type_traits>
#include <utility>
#if QEL_SIMD_WIDE || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace qel::lifting {
namespace {

// ---- Values of one lane width ----

// Two, four or eight doubles in a vector register.  (A vector size that
// depends on a template parameter would be dropped silently by GCC, so each
// width is a type of its own.)
typedef double Pair __attribute__((vector_size(16)));
#if QEL_SIMD_WIDE
typedef double Quad __attribute__((vector_size(32)));
typedef double Oct __attribute__((vector_size(64)));
#endif

template <class V>
constexpr int kLanes = sizeof(V) / sizeof(double);

template <class V>
constexpr bool kScalar = std::is_same_v<V, double>;

// Loads and stores go through memcpy: a vector type passed as a template
// argument loses its alignment and aliasing attributes, and the copy compiles
// to one unaligned move.
template <class V>
QEL_ALWAYS_INLINE V load(const double* p) {
  if constexpr (kScalar<V>) {
    return *p;
  } else {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
}

template <class V>
QEL_ALWAYS_INLINE void store(double* p, V x) {
  if constexpr (kScalar<V>) *p = x;
  else __builtin_memcpy(p, &x, sizeof x);
}

// Stores x at p with non-temporal stores: to memory, without reading the
// lines first and without taking room in the caches, for values that nothing
// reads again soon (the blocks a large 2D level fills).  In 16-byte pieces,
// the widest that the rows of a matrix (16 bytes past a cache line) align
// to; p is 16-byte aligned for a vector.  A single double goes as its 8
// bytes: a plain store into a line that non-temporal stores are filling
// would flush the part written so far to memory, and then read the line
// back.  Elsewhere than x86-64 (no 8-byte non-temporal store), plain
// stores throughout.  The stores are weakly ordered: fence_streamed_stores
// orders them before another thread may read them.
template <class V>
QEL_ALWAYS_INLINE void store_streamed(double* p, V x) {
#if defined(__SSE2__) && defined(__x86_64__)
  if constexpr (kScalar<V>) {
    long long bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    _mm_stream_si64(reinterpret_cast<long long*>(p), bits);
  } else {
    [&]<size_t... J>(std::index_sequence<J...>) {
      (_mm_stream_pd(p + 2 * J, __m128d{x[2 * J], x[2 * J + 1]}), ...);
    }(std::make_index_sequence<kLanes<V> / 2>());
  }
#else
  store<V>(p, x);
#endif
}

// A plain store, or a streamed one.
template <bool kStreamed, class V>
QEL_ALWAYS_INLINE void store_final(double* p, V x) {
  if constexpr (kStreamed) store_streamed<V>(p, x);
  else store<V>(p, x);
}

// Asks for the cache line of a row that will be read, or written, next.
// (The x86 prefetch for writing, which fetches the line ready to be
// modified, measured the same as this one on an AMD EPYC.)
QEL_ALWAYS_INLINE void prefetch_read(const double* p) { __builtin_prefetch(p, 0, 3); }
QEL_ALWAYS_INLINE void prefetch_write(double* p) { __builtin_prefetch(p, 1, 3); }

// a * b rounded on its own: never fused with the addition that takes it,
// whatever instruction set the loop is compiled for.
template <class V>
QEL_ALWAYS_INLINE V mul(V a, V b) {
  V p = a * b;
  simd::keep_rounded(p);
  return p;
}

// A shuffle of two vectors a, b of N lanes (lane i of b being lane N + i of
// the pair): lane j of the result is lane index(j, N).
template <auto index, class V, size_t... J>
QEL_ALWAYS_INLINE V shuffle(V a, V b, std::index_sequence<J...>) {
  return __builtin_shufflevector(a, b, index(int(J), kLanes<V>)...);
}
template <auto index, class V>
QEL_ALWAYS_INLINE V shuffle(V a, V b) {
  return shuffle<index>(a, b, std::make_index_sequence<kLanes<V>>());
}

constexpr int even_lane(int j, int) { return 2 * j; }
constexpr int odd_lane(int j, int) { return 2 * j + 1; }
// Even samples 2k + 2, ... from two runs, so that nothing past p[2N] is
// read: the first half from the even lanes of the run at p + 2, the second
// from the odd lanes of the run at p + N + 1.
constexpr int next_even_lane(int j, int n) { return 2 * j + (2 * j >= n ? 1 : 0); }
// The first and the second half of lo and hi interleaved.
constexpr int low_interleaved_lane(int j, int n) { return j / 2 + (j % 2) * n; }
constexpr int high_interleaved_lane(int j, int n) { return n / 2 + j / 2 + (j % 2) * n; }

// Samples 2k, 2k + 2, ... and 2k + 1, 2k + 3, ... of an interleaved run from
// p = x + 2k: one sample each for a double, N for a vector of N (reading p[0
// .. 2N - 1]).
template <class V>
QEL_ALWAYS_INLINE V even(const double* p) {
  if constexpr (kScalar<V>) return p[0];
  else return shuffle<even_lane>(load<V>(p), load<V>(p + kLanes<V>));
}
template <class V>
QEL_ALWAYS_INLINE V odd(const double* p) {
  if constexpr (kScalar<V>) return p[1];
  else return shuffle<odd_lane>(load<V>(p), load<V>(p + kLanes<V>));
}
// The even samples one further on (2k + 2, ...), reading no further than the
// last of them (p[2 .. 2N]).
template <class V>
QEL_ALWAYS_INLINE V next_even(const double* p) {
  if constexpr (kScalar<V>) return p[2];
  else return shuffle<next_even_lane>(load<V>(p + 2), load<V>(p + kLanes<V> + 1));
}
// Writes lo and hi interleaved from p: p[0] = lo, p[1] = hi, ...
template <class V>
QEL_ALWAYS_INLINE void store_interleaved(double* p, V lo, V hi) {
  if constexpr (kScalar<V>) {
    p[0] = lo;
    p[1] = hi;
  } else {
    store<V>(p, shuffle<low_interleaved_lane>(lo, hi));
    store<V>(p + kLanes<V>, shuffle<high_interleaved_lane>(lo, hi));
  }
}

constexpr int first_lane(int, int) { return 0; }

// c in every lane: c copied into lane 0 and shuffled to all, which compiles
// to one broadcast.  (GCC 12 builds a vector initialised lane by lane, in a
// helper without the wide instruction set, with one masked move per lane.)
template <class V>
QEL_ALWAYS_INLINE V splat(double c) {
  if constexpr (kScalar<V>) {
    return c;
  } else {
    V v = {};
    __builtin_memcpy(&v, &c, sizeof c);
    return shuffle<first_lane>(v, v);
  }
}

// A coefficient as a double and broadcast to the lanes of Vec, made once,
// outside the loops (a broadcast written inside them is rebuilt on every
// iteration by GCC 12).
template <class Vec>
struct Coef {
  double s;
  Vec v;
  QEL_ALWAYS_INLINE Coef(double c) : s(c), v(splat<Vec>(c)) {}
};

// The coefficient in the form of the values V of a loop body.
template <class V, class Vec>
QEL_ALWAYS_INLINE V lane(const Coef<Vec>& c) {
  if constexpr (kScalar<V>) return c.s;
  else return c.v;
}

// Runs op.template operator()<V>(i) for i = 0 .. count - 1: with the
// vector type Vec while a whole vector remains, then one double at a time.
template <class Vec, class Op>
QEL_ALWAYS_INLINE void for_each_lane(ptrdiff_t count, Op op) {
  static_assert(kLanes<Vec> > 1, "a vector type");
  ptrdiff_t i = 0;
  for (; i + kLanes<Vec> <= count; i += kLanes<Vec>) op.template operator()<Vec>(i);
  for (; i < count; i++) op.template operator()<double>(i);
}

// ---- The formulas ----
//
// Each formula is a functor over the vector type Vec of the loop that runs
// it; its coefficients are Coef<Vec>, broadcast once before the loop.

template <class Vec>
struct Step2 {  // d = d + c * (a + b)
  double* __restrict d;
  const double *a, *b;
  Coef<Vec> c;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(d + i) + mul(lane<V>(c), load<V>(a + i) + load<V>(b + i)));
  }
};

template <class Vec>
struct Step1 {  // d = d + c2 * a
  double* __restrict d;
  const double* __restrict a;
  Coef<Vec> c2;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(d + i) + mul(lane<V>(c2), load<V>(a + i)));
  }
};

template <class Vec>
struct Step2Pair {  // h = h + a * (l + l1), then l = l + b * (hp + h)
  double *__restrict h, *__restrict l;
  const double *__restrict l1, *__restrict hp;
  Coef<Vec> a, b;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    V x = load<V>(l + i), y = load<V>(h + i) + mul(lane<V>(a), x + load<V>(l1 + i));
    store<V>(h + i, y);
    store<V>(l + i, x + mul(lane<V>(b), load<V>(hp + i) + y));
  }
};

// The results of the normalising steps go to their own operands (lo, hpo,
// dto, ato), which are either the values they replace or memory that no other
// operand reaches.  Step2PairScaleStreamed writes lo and hpo (memory of their
// own, 16-byte aligned) with non-temporal stores.
template <class Vec, bool kStreamed>
struct Step2PairScaleStored {  // as Step2Pair with lo = k * (...), then hpo = hp / k
  double* __restrict h;
  const double* l;
  const double* __restrict l1;
  const double* hp;
  Coef<Vec> a, b, k;
  double *lo, *hpo;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    V x = load<V>(l + i), p = load<V>(hp + i), y = load<V>(h + i) + mul(lane<V>(a), x + load<V>(l1 + i));
    store<V>(h + i, y);
    store_final<kStreamed, V>(lo + i, mul(lane<V>(k), x + mul(lane<V>(b), p + y)));
    store_final<kStreamed, V>(hpo + i, p / lane<V>(k));
  }
};
template <class Vec>
using Step2PairScale = Step2PairScaleStored<Vec, false>;
template <class Vec>
using Step2PairScaleStreamed = Step2PairScaleStored<Vec, true>;

template <class Vec>
struct LoadStep2 {  // d = s / k + c * (a + b)
  double* __restrict d;
  const double *s, *a, *b;
  Coef<Vec> c, k;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(s + i) / lane<V>(k) + mul(lane<V>(c), load<V>(a + i) + load<V>(b + i)));
  }
};

template <class Vec>
struct LoadStep1 {  // d = s / k + c2 * a
  double* __restrict d;
  const double *s, *a;
  Coef<Vec> c2, k;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(s + i) / lane<V>(k) + mul(lane<V>(c2), load<V>(a + i)));
  }
};

// Each a[i] is loaded before it is overwritten, and b[i] = a[i + m] for some
// m > 0 when they overlap, so every read sees the value before the step.
template <class Vec>
struct Step2Scale {  // dto = k * (d + c * (a + b)), then ato = a / k
  const double *d, *a, *b;
  Coef<Vec> c, k;
  double *dto, *ato;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    V x = load<V>(a + i), y = load<V>(b + i);
    store<V>(dto + i, mul(lane<V>(k), load<V>(d + i) + mul(lane<V>(c), x + y)));
    store<V>(ato + i, x / lane<V>(k));
  }
};

template <class Vec>
struct Step1Scale {  // dto = k * (d + c2 * a)
  const double* d;
  const double* __restrict a;
  Coef<Vec> c2, k;
  double* dto;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(dto + i, mul(lane<V>(k), load<V>(d + i) + mul(lane<V>(c2), load<V>(a + i))));
  }
};

template <class Vec>
struct Step2Unscale {  // x = k * a; d = d / k + c * (x + k * b); a = x
  double* __restrict d;
  double* a;
  const double* b;
  Coef<Vec> c, k;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    V x = mul(lane<V>(k), load<V>(a + i));
    store<V>(d + i, load<V>(d + i) / lane<V>(k) + mul(lane<V>(c), x + mul(lane<V>(k), load<V>(b + i))));
    store<V>(a + i, x);
  }
};

template <class Vec>
struct Step1Unscale {  // d = d / k + c2 * (k * a)
  double* __restrict d;
  const double* __restrict a;
  Coef<Vec> c2, k;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(d + i) / lane<V>(k) + mul(lane<V>(c2), mul(lane<V>(k), load<V>(a + i))));
  }
};

template <class Vec>
struct Multiply {  // d = k * s
  double* d;
  const double* s;
  Coef<Vec> k;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, mul(lane<V>(k), load<V>(s + i)));
  }
};

template <class Vec>
struct Divide {  // d = s / k
  double* d;
  const double* s;
  Coef<Vec> k;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(s + i) / lane<V>(k));
  }
};

// F asking for the next row as it goes: the cache line of next[i] is asked
// for as element i is computed (once per 8 doubles), so that the requests for
// a row read after this one spread over this row's work.  Its operands are
// next, then those of F.
template <template <class> class F>
struct AskingAhead {
  template <class Vec>
  struct Loop : F<Vec> {
    const double* next;
    template <class... A>
    QEL_ALWAYS_INLINE explicit Loop(const double* next_, A... a) : F<Vec>{a...}, next(next_) {}
    template <class V>
    QEL_ALWAYS_INLINE void operator()(ptrdiff_t i) const {
      if (!kScalar<V> && (i & 7) < kLanes<V>) prefetch_read(next + i);
      F<Vec>::template operator()<V>(i);
    }
  };
};
template <class Vec>
using MultiplyAhead = AskingAhead<Multiply>::Loop<Vec>;
template <class Vec>
using LoadStep2Ahead = AskingAhead<LoadStep2>::Loop<Vec>;

template <class Vec>
struct SplitPredict {  // lo = x[2k], hi = x[2k + 1] + c * (x[2k] + x[2k + 2])
  const double* __restrict x;
  double *__restrict lo, *__restrict hi;
  Coef<Vec> c;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t k) const {
    const double* p = x + 2 * k;
    V e = even<V>(p);
    store<V>(lo + k, e);
    store<V>(hi + k, odd<V>(p) + mul(lane<V>(c), e + next_even<V>(p)));
  }
};

template <class Vec>
struct Deinterleave {  // lo = x[2k], hi = x[2k + 1]
  const double* __restrict x;
  double *__restrict lo, *__restrict hi;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t k) const {
    store<V>(lo + k, even<V>(x + 2 * k));
    store<V>(hi + k, odd<V>(x + 2 * k));
  }
};

template <class Vec>
struct Interleave {  // x[2k] = lo, x[2k + 1] = hi
  const double *__restrict lo, *__restrict hi;
  double* __restrict x;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t k) const {
    store_interleaved(x + 2 * k, load<V>(lo + k), load<V>(hi + k));
  }
};

template <class Vec>
struct PredictJoin {  // x[2k] = lo[k], x[2k + 1] = hi[k] + c * (lo[k] + lo[k + 1])
  const double *__restrict lo, *__restrict hi;
  Coef<Vec> c;
  double* __restrict x;
  template <class V>
  QEL_ALWAYS_INLINE void operator()(ptrdiff_t k) const {
    V a = load<V>(lo + k);
    store_interleaved(x + 2 * k, a, V(load<V>(hi + k) + mul(lane<V>(c), a + load<V>(lo + k + 1))));
  }
};

// ---- Whole lines of single values in registers ----
//
// For records of one or two pairs, a line of single values (an image row)
// goes through all its steps in one pass over memory, N samples of each half
// (one vector) at a time.  Each step works one vector behind the step whose
// results it reads, so that the neighbour it needs (the next low sample of a
// predict, the previous high one of an update) is final, and takes that
// neighbour from the vector after or before by a lane shift.  At the ends,
// where the symmetric extension gives another formula (2c times one
// neighbour), the lane is recomputed with that formula before any later step
// reads it.  Every value thus gets the expression of the step-after-step
// order; lanes past the end of a half hold values that nothing valid reads
// and that are never stored.

constexpr int next_lane(int j, int) { return j + 1; }          // [u1 .. u(N-1), v0]
constexpr int previous_lane(int j, int n) { return j + n - 1; }  // [u(N-1), v0 .. v(N-2)]

constexpr int kMaxRowPairs = 2;

// The first `count` doubles at p, the rest of a vector zero.
template <class V>
QEL_ALWAYS_INLINE V load_part(const double* p, int count) {
  double part[2 * kLanes<V>] = {};
  for (int i = 0; i < count; i++) part[i] = p[i];
  return load<V>(part);
}

template <class V>
QEL_ALWAYS_INLINE void store_part(double* p, V v, int count) {
  double part[kLanes<V>];
  store<V>(part, v);
  for (int i = 0; i < count; i++) p[i] = part[i];
}

// The last blocks a step has produced, newest first: v[0] is block c, v[1]
// block c - 1, v[2] block c - 2 (zero before the first block).
template <class V>
struct Blocks {
  V v[3] = {};
  QEL_ALWAYS_INLINE void push(V x) {
    v[2] = v[1];
    v[1] = v[0];
    v[0] = x;
  }
};

// Lane `lane` of block c of a half when the sample it holds is k (or -1).
QEL_ALWAYS_INLINE int lane_of(int k, int c, int n) { return k >= c * n && k < (c + 1) * n ? k - c * n : -1; }

// a with lane j replaced by lane j of b (a blend: setting one lane of a
// vector in place would go through memory).
template <class V, size_t... J>
QEL_ALWAYS_INLINE V with_lane(V a, V b, int j, std::index_sequence<J...>) {
  typedef long long Index __attribute__((vector_size(sizeof(V))));
  const Index lanes = {(long long)J...};
  return lanes == (long long)j ? b : a;
}
template <class V>
QEL_ALWAYS_INLINE V with_lane(V a, V b, int j) {
  return with_lane(a, b, j, std::make_index_sequence<kLanes<V>>());
}

// The coefficients of a kernel's P pairs of steps in the order it runs
// them, as doubles (the ends take 2c) and in every lane: going forward, pair
// m's predict (first) and update (second); going back, step m undoes pair
// P - 1 - m, its update (first) and then its predict (second), negated.
template <class V, int P>
QEL_ALWAYS_INLINE void pair_coefficients(const qel_wavelet_lifting_t* r, Direction direction, double (&first)[P],
                                         double (&second)[P], V (&first_v)[P], V (&second_v)[P]) {
  bool back = direction == Direction::inverse;
  for (int m = 0; m < P; m++) {
    int i = back ? P - 1 - m : m;
    first[m] = back ? -r->steps[2 * i + 1] : r->steps[2 * i];
    second[m] = back ? -r->steps[2 * i] : r->steps[2 * i + 1];
    first_v[m] = splat<V>(first[m]);
    second_v[m] = splat<V>(second[m]);
  }
}

// Which iterations of a kernel below: the first ones (blocks before the
// first are computed from zeros, never stored, and read only by lanes that
// the left end recomputes), the inner ones (no end of the line near), and
// those that meet the right end or run short of blocks (parts of vectors to
// load and store, lanes to recompute at the right end).
enum class Phase { head, inner, ends };

// The steps of a kernel below are skewed so that no step reads a block that
// another step produced in the same iteration: a step whose operand comes
// from step q works at least one iteration (one block, or two when it needs
// the block after) behind q.  An iteration's steps are then independent
// chains of a few instructions that the processor overlaps, instead of one
// chain through every step, whose latency would leave the vector units idle.
// Within an iteration the steps run from the last to the first, so that each
// reads its operands before their producers push this iteration's block;
// the loads come first.
//
// Forward level of a line of e values read from x into the halves lo and hi
// (REQUIRES: P pairs, at least two vectors of low samples).  Iteration t
// loads block t of both halves (S[0], D[0]); pair i (1-based) predicts the
// high block t - 3i + 2 into D[i] and updates the low block t - 3i + 1 into
// S[i]; block t - 3P is final.  Only the first and the last iterations meet
// an end of the line (see Phase): the others run without a test.
template <class V, int P>
struct ForwardRow {
  static constexpr int N = kLanes<V>;
  static constexpr int kFinal = 3 * P;  // lag of the stored block
  const double* x;
  int e;
  double *lo, *hi;
  const double* next;  // the line read after this one, or null
  int h, nh, blocks;
  double as[P], bs[P], K;
  V av[P], bv[P], kv;
  Blocks<V> S[P + 1], D[P + 1];  // index 0: the input; i: after pair i - 1

  QEL_ALWAYS_INLINE ForwardRow(const double* x_, int e_, double* lo_, double* hi_, const qel_wavelet_lifting_t* r,
                               const double* next_)
      : x(x_), e(e_), lo(lo_), hi(hi_), next(next_), h((e_ + 1) / 2), nh(e_ / 2), blocks((h + N - 1) / N),
        K(r->scale) {
    pair_coefficients<V, P>(r, Direction::forward, as, bs, av, bv);
    kv = splat<V>(K);
  }

  // 2c in every lane, for the ends.
  static QEL_ALWAYS_INLINE V lane2(double c) { return splat<V>(2 * c); }

  template <Phase kPhase>
  QEL_ALWAYS_INLINE void iteration(int t) {
    constexpr bool kEnds = kPhase == Phase::ends, kStart = kPhase != Phase::inner;
    int left = e - 2 * t * N;  // values of the line from block t on
    // The values of block t of the next line, a cache line at a time.
    if (next && (!kEnds || left > 0))
      for (int j = 0; j < 2 * N; j += 8) prefetch_read(next + std::min(2 * t * N + j, e - 1));
    if (!kEnds || left >= 2 * N) {
      const double* p = x + ptrdiff_t(2) * t * N;
      S[0].push(even<V>(p));
      D[0].push(odd<V>(p));
    } else {
      double part[2 * N] = {};
      for (int i = 0; i < left; i++) part[i] = x[ptrdiff_t(2) * t * N + i];
      S[0].push(even<V>(part));
      D[0].push(odd<V>(part));
    }
    // The final block: S[P] and D[P] of block t - 3P.
    if (int c = t - kFinal; !kStart || (c >= 0 && (!kEnds || c < blocks))) {
      V l = mul(kv, S[P].v[0]), g = D[P].v[1] / kv;
      int n_lo = kEnds ? std::min(N, h - c * N) : N, n_hi = kEnds ? std::min(N, nh - c * N) : N;
      if (n_lo == N) store<V>(lo + c * N, l);
      else store_part<V>(lo + c * N, l, n_lo);
      if (n_hi == N) store<V>(hi + c * N, g);
      else if (n_hi > 0) store_part<V>(hi + c * N, g, n_hi);
    }
#pragma GCC unroll 8
    for (int i = P; i >= 1; i--) {
      // Update of pair i on low block c = t - 3i + 1: its high blocks c - 1
      // and c (the newest two of D[i]) and its low block c (S[i - 1], two
      // blocks back).
      {
        int c = t - 3 * i + 1;
        const V sc = S[i - 1].v[2], d = D[i].v[0], dp = D[i].v[1];
        V s = sc + mul(bv[i - 1], shuffle<previous_lane>(dp, d) + d);
        // The ends: 2b times the one high neighbour (lane 0 of d on the
        // left, the previous lane on the right).
        if (kStart && c == 0) s = with_lane(s, V(sc + mul(lane2(bs[i - 1]), d)), 0);
        if (kEnds)
          if (int j = lane_of(nh, c, N); j >= 0 && h > nh)
            s = with_lane(s, V(sc + mul(lane2(bs[i - 1]), shuffle<previous_lane>(dp, d))), j);
        S[i].push(s);
      }
      // Predict of pair i on high block c = t - 3i + 2: low blocks c and
      // c + 1 (the newest two of S[i - 1]) and its high block c (D[i - 1]:
      // one block back for the input, two for a pair's).
      {
        int c = t - 3 * i + 2;
        const V sc = S[i - 1].v[1], sn = S[i - 1].v[0], dc = D[i - 1].v[i == 1 ? 1 : 2];
        V d = dc + mul(av[i - 1], sc + shuffle<next_lane>(sc, sn));
        if (kEnds && nh == h)
          if (int j = lane_of(h - 1, c, N); j >= 0) d = with_lane(d, V(dc + mul(lane2(as[i - 1]), sc)), j);
        D[i].push(d);
      }
    }
  }

  QEL_ALWAYS_INLINE void run() {
    // Iterations whose blocks are all inner ones: every step at a block >= 0,
    // the first predict before the block of the last low or high sample, the
    // input and the stored block whole.
    int last = std::min((h - 1) / N, nh / N);
    int t = 0, t0 = kFinal, t1 = std::min(last + 1, blocks - 1);
    for (; t < std::min(t0, t1); t++) iteration<Phase::head>(t);
    for (; t < t0 && t < blocks + kFinal; t++) iteration<Phase::ends>(t);
    for (; t < t1; t++) iteration<Phase::inner>(t);
    for (; t < blocks + kFinal; t++) iteration<Phase::ends>(t);
  }
};

// Inverse level of a line held as the halves lo and hi (read only), rebuilt
// into the e values at x (REQUIRES as ForwardRow), skewed as ForwardRow.
// Step m (from 0) undoes pair P - 1 - m, update first, with the negated
// coefficients.  Iteration t loads block t with the normalisation undone
// (S[0], D[0]); step m updates the low block t - 3m into S[m + 1] and
// predicts the high block t - 3m - 2 into D[m + 1]; both halves of block
// t - 3P are final.
template <class V, int P>
struct InverseRow {
  static constexpr int N = kLanes<V>;
  static constexpr int kFinal = 3 * P;
  const double *lo, *hi;
  int e;
  double* x;
  double* next;  // the line written after this one, or null
  int h, nh, blocks;
  double us[P], ps[P];
  V uv[P], pv[P], kv;
  Blocks<V> S[P + 1], D[P + 1];

  QEL_ALWAYS_INLINE InverseRow(const double* lo_, const double* hi_, int e_, double* x_,
                               const qel_wavelet_lifting_t* r, double* next_)
      : lo(lo_), hi(hi_), e(e_), x(x_), next(next_), h((e_ + 1) / 2), nh(e_ / 2), blocks((h + N - 1) / N) {
    pair_coefficients<V, P>(r, Direction::inverse, us, ps, uv, pv);
    kv = splat<V>(r->scale);
  }

  static QEL_ALWAYS_INLINE V lane2(double c) { return splat<V>(2 * c); }

  template <Phase kPhase>
  QEL_ALWAYS_INLINE void iteration(int t) {
    constexpr bool kEnds = kPhase == Phase::ends, kStart = kPhase != Phase::inner;
    if (!kEnds) {
      S[0].push(load<V>(lo + t * N) / kv);
      D[0].push(mul(kv, load<V>(hi + t * N)));
    } else if (t < blocks) {
      int n_lo = std::min(N, h - t * N), n_hi = std::min(N, nh - t * N);
      V l = n_lo == N ? load<V>(lo + t * N) : load_part<V>(lo + t * N, n_lo);
      V g = n_hi == N ? load<V>(hi + t * N) : load_part<V>(hi + t * N, std::max(n_hi, 0));
      S[0].push(l / kv);
      D[0].push(mul(kv, g));
    } else {
      S[0].push(V{});
      D[0].push(V{});
    }
    // The values of block t of the next line, a cache line at a time.
    if (next && (!kEnds || t < blocks))
      for (int j = 0; j < 2 * N; j += 8) prefetch_write(next + std::min(2 * t * N + j, e - 1));
    // The final block t - 3P: S[P] (two blocks back) and D[P].
    if (int c = t - kFinal; !kStart || (c >= 0 && (!kEnds || c < blocks))) {
      int n = kEnds ? std::min(2 * N, e - 2 * c * N) : 2 * N;
      if (n == 2 * N) {
        store_interleaved<V>(x + ptrdiff_t(2) * c * N, S[P].v[2], D[P].v[0]);
      } else {
        double part[2 * N];
        store_interleaved<V>(part, S[P].v[2], D[P].v[0]);
        for (int i = 0; i < n; i++) x[ptrdiff_t(2) * c * N + i] = part[i];
      }
    }
#pragma GCC unroll 8
    for (int m = P - 1; m >= 0; m--) {
      // Predict of step m on high block c = t - 3m - 2: low blocks c and
      // c + 1 (the newest two of S[m + 1]) and its high block c (D[m], two
      // blocks back).
      {
        int c = t - 3 * m - 2;
        const V sc = S[m + 1].v[1], sn = S[m + 1].v[0], da = D[m].v[2];
        V d = da + mul(pv[m], sc + shuffle<next_lane>(sc, sn));
        if (kEnds && nh == h)
          if (int j = lane_of(h - 1, c, N); j >= 0) d = with_lane(d, V(da + mul(lane2(ps[m]), sc)), j);
        D[m + 1].push(d);
      }
      // Update of step m on low block c = t - 3m: high blocks c - 1 and c
      // (the newest two of D[m]) and its low block c (S[m]: this
      // iteration's load, or two blocks back).
      {
        int c = t - 3 * m;
        const V src = S[m].v[m == 0 ? 0 : 2], da = D[m].v[1], db = D[m].v[0];
        V s = src + mul(uv[m], shuffle<previous_lane>(da, db) + db);
        if (kStart && c == 0) s = with_lane(s, V(src + mul(lane2(us[m]), db)), 0);
        if (kEnds)
          if (int j = lane_of(nh, c, N); j >= 0 && h > nh)
            s = with_lane(s, V(src + mul(lane2(us[m]), shuffle<previous_lane>(da, db))), j);
        S[m + 1].push(s);
      }
    }
  }

  QEL_ALWAYS_INLINE void run() {
    // Inner iterations: every step at a block >= 0, the loaded block (and so
    // every other) before the block of the last low or high sample, the
    // loaded and stored blocks whole.
    int last = std::min((h - 1) / N, nh / N);
    int t = 0, t0 = kFinal, t1 = std::min(last, blocks - 1);
    for (; t < std::min(t0, t1); t++) iteration<Phase::head>(t);
    for (; t < t0 && t < blocks + kFinal; t++) iteration<Phase::ends>(t);
    for (; t < t1; t++) iteration<Phase::inner>(t);
    for (; t < blocks + kFinal; t++) iteration<Phase::ends>(t);
  }
};

#if QEL_SIMD_WIDE
// ---- Whole lines in stripes (the AVX2 path) ----
//
// With four lanes, a lane shift costs the kernels above two shuffles, one of
// them across the 128-bit halves of the register, and de-interleaving a block
// two more: on an AVX2 processor those shuffles, not the arithmetic, set the
// pace.  The kernels below cut a line into four stripes of L samples of each
// half and give each lane a stripe: lane r of block c holds sample
// r L + c - H, so the neighbour of a sample is the same lane of the block
// before or after, and no step shuffles at all.  Only the loads and stores
// move values between lanes, all within 128-bit halves or by inserting or
// extracting one: a block is two pairs of interleaved values per half
// register (the pairs of lanes 0 and 2, of 1 and 3) and one unpack for each
// half of the line; a pair of final blocks goes out the same way back.  Each
// lane starts H blocks before its stripe, on the values of the stripe before
// it, so that by block H its values are those of the line, and runs past the
// end of its stripe into the next one, whose values it computes again and
// never stores.  Lane 0 before the start of the line and lane 3 past its end
// read zeros; the ends' formulas are applied to those two lanes as in the
// kernels above.  Per 8 values this is four unpacks, two inserts and two
// extracts (in place of four de-interleaving shuffles and eight for the lane
// shifts).

constexpr int kStripes = 4;
// Samples each lane computes before its stripe (two blocks suffice for two
// pairs: a block read before the first gives wrong values two blocks on at
// most).  Even, as is L, so that the final blocks go out in pairs.
constexpr int kStripeLead = 2;
// Lines from this many low samples go in stripes: the last stripe is then at
// least 8 samples long, so that the other stripes' values never depend on
// the right end of the line.
constexpr int kMinStripedHalf = 64;

// (The insert and the extract as such: written as shuffles, the extract
// of the high half becomes a permute across the halves before the store.)
QEL_TARGET_AVX2 QEL_ALWAYS_INLINE Quad join(Pair a, Pair b) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(a), b, 1);
}
QEL_TARGET_AVX2 QEL_ALWAYS_INLINE Pair low_half(Quad v) { return _mm256_castpd256_pd128(v); }
QEL_TARGET_AVX2 QEL_ALWAYS_INLINE Pair high_half(Quad v) { return _mm256_extractf128_pd(v, 1); }
// [a0 b0 | a2 b2] and [a1 b1 | a3 b3]: unpacks within each 128-bit half.
constexpr int unpack_low_lane(int j, int n) { return (j / 2) * 2 + (j % 2) * n; }
constexpr int unpack_high_lane(int j, int n) { return (j / 2) * 2 + 1 + (j % 2) * n; }

QEL_ALWAYS_INLINE int clamp_count(int k, int n) { return k < 0 ? 0 : std::min(2, std::max(0, n - k)); }

// p[k], p[k + 1] of the n values at p (zero where outside them); whole when
// kChecked is false.
template <bool kChecked>
QEL_ALWAYS_INLINE Pair pair_at(const double* p, int k, int n) {
  if (!kChecked) return load<Pair>(p + k);
  int count = clamp_count(k, n);
  if (count == 2) return load<Pair>(p + k);
  Pair v = {};
  if (count == 1) v[0] = p[k];
  return v;
}

template <bool kChecked>
QEL_ALWAYS_INLINE void store_pair_at(double* p, Pair v, int count) {
  if (!kChecked || count == 2) {
    store<Pair>(p, v);
  } else if (count == 1) {
    p[0] = v[0];
  }
}

struct Stripes {
  int e, h, nh, L;
  explicit Stripes(int e_) : e(e_), h((e_ + 1) / 2), nh(e_ / 2), L(2 * ((h + 2 * kStripes - 1) / (2 * kStripes))) {}
  int blocks() const { return kStripeLead + L; }
  // The sample of lane r in block c.
  int sample(int r, int c) const { return r * L + c - kStripeLead; }
  // Block of lane 3 holding sample k (lane 0: block k + kStripeLead).
  int last_lane_block(int k) const { return k - 3 * L + kStripeLead; }
};

// Iteration t asks for the cache line of the next line (of e values) from
// value 8 (t - H) on: a line per iteration, all of them by the end.  In the
// inner iterations t - H < nh - 3L <= h / 4, which keeps it within the line
// unchecked.
template <bool kChecked>
QEL_ALWAYS_INLINE int next_line_at(const Stripes& s, int t) {
  int j = 8 * (t - kStripeLead);
  return kChecked ? std::min(std::max(j, 0), s.e - 1) : j;
}

// Block c of a line of n values at p: lane r holds p[sample(r, c)], with
// the following block in `after` (c - kStripeLead even).
// Only lane 0 (before the start of the line) and lane 3 (past its end)
// ever read outside it: lanes 1 and 2 read no further than sample 3L + 3P,
// and the last stripe has at least 8 samples.
template <Phase kPhase>
QEL_TARGET_AVX2 QEL_ALWAYS_INLINE Quad stripe_blocks(const Stripes& s, const double* p, int n, int c, Quad& after) {
  int k = s.sample(0, c), L = s.L;
  Quad a = join(pair_at<kPhase != Phase::inner>(p, k, n), pair_at<false>(p, k + 2 * L, n));
  Quad b = join(pair_at<false>(p, k + L, n), pair_at<kPhase == Phase::ends>(p, k + 3 * L, n));
  after = shuffle<unpack_high_lane>(a, b);
  return shuffle<unpack_low_lane>(a, b);
}

// Stores blocks c - 1 (u) and c (v) of a half of n samples at p, the
// stripes' own samples only.
template <bool kChecked>
QEL_TARGET_AVX2 QEL_ALWAYS_INLINE void store_stripe_blocks(const Stripes& s, double* p, int n, int c, Quad u, Quad v) {
  int k = s.sample(0, c - 1), L = s.L;
  Quad a = shuffle<unpack_low_lane>(u, v), b = shuffle<unpack_high_lane>(u, v);
  store<Pair>(p + k, low_half(a));
  store<Pair>(p + k + L, low_half(b));
  store<Pair>(p + k + 2 * L, high_half(a));
  store_pair_at<kChecked>(p + k + 3 * L, high_half(b), clamp_count(k + 3 * L, n));
}

// Forward level of a line of e values (P pairs, at least kMinStripedHalf low
// samples) in stripes.  Iteration t loads block t; pair i predicts and then
// updates block t - 2i + 1, which reads the previous pair's blocks of
// earlier iterations only (the pairs run last to first); block t - 2P is
// final, and goes out with the block before it.  (Less skewed than
// ForwardRow, whose update of a pair waits an iteration for its predict:
// fewer blocks stay live across iterations, 10 rather than 14, for the 16
// AVX2 registers, and the stripes measured the same or up to 5% faster.)
template <int P>
struct ForwardStripes {
  using V = Quad;
  static constexpr int kFinal = 2 * P, H = kStripeLead;
  Stripes s;
  const double* x;
  double *lo, *hi;
  const double* next;
  double as[P], bs[P];
  V av[P], bv[P], kv;
  Blocks<V> S[P + 1], D[P + 1];

  QEL_TARGET_AVX2 QEL_ALWAYS_INLINE ForwardStripes(const double* x_, int e_, double* lo_, double* hi_, const qel_wavelet_lifting_t* r,
                                   const double* next_)
      : s(e_), x(x_), lo(lo_), hi(hi_), next(next_) {
    pair_coefficients<V, P>(r, Direction::forward, as, bs, av, bv);
    kv = splat<V>(r->scale);
  }

  QEL_TARGET_AVX2 static QEL_ALWAYS_INLINE V lane2(double c) { return splat<V>(2 * c); }

  // Iteration t (see Phase); `pair` says whether block t - 2P closes a
  // pair of final blocks (checked at run time outside the inner part).
  template <Phase kPhase>
  QEL_TARGET_AVX2 QEL_ALWAYS_INLINE void iteration(int t, bool pair) {
    constexpr bool kEnds = kPhase == Phase::ends, kStart = kPhase != Phase::inner;
    if (next) prefetch_read(next + next_line_at<kStart>(s, t));
    {
      // The pairs (x[2k], x[2k + 1]) of the four lanes, unpacked into evens
      // and odds.
      int k = 2 * s.sample(0, t), L2 = 2 * s.L;
      Quad a = join(pair_at<kStart>(x, k, s.e), pair_at<false>(x, k + 2 * L2, s.e));
      Quad b = join(pair_at<false>(x, k + L2, s.e), pair_at<kEnds>(x, k + 3 * L2, s.e));
      S[0].push(shuffle<unpack_low_lane>(a, b));
      D[0].push(shuffle<unpack_high_lane>(a, b));
    }
    if (int c = t - kFinal; kStart ? c > H && c < s.blocks() && (c - H) % 2 == 1 : pair) {
      V l0 = mul(kv, S[P].v[1]), l1 = mul(kv, S[P].v[0]);
      V g0 = D[P].v[1] / kv, g1 = D[P].v[0] / kv;
      store_stripe_blocks<kEnds>(s, lo, s.h, c, l0, l1);
      store_stripe_blocks<kEnds>(s, hi, s.nh, c, g0, g1);
    }
#pragma GCC unroll 8
    for (int i = P; i >= 1; i--) {
      // Predict, then update, of pair i on block c = t - 2i + 1: low
      // blocks c and c + 1 (the newest two of S[i - 1]), high blocks c - 1
      // (the newest of D[i]) and c (D[i - 1]).
      int c = t - 2 * i + 1;
      const V sc = S[i - 1].v[1], sn = S[i - 1].v[0], dc = D[i - 1].v[1], dp = D[i].v[0];
      V d = dc + mul(av[i - 1], sc + sn);
      if (kEnds && s.nh == s.h && c == s.last_lane_block(s.h - 1))
        d = with_lane(d, V(dc + mul(lane2(as[i - 1]), sc)), 3);
      V u = sc + mul(bv[i - 1], dp + d);
      if (kStart && c == H) u = with_lane(u, V(sc + mul(lane2(bs[i - 1]), d)), 0);
      if (kEnds && s.h > s.nh && c == s.last_lane_block(s.nh))
        u = with_lane(u, V(sc + mul(lane2(bs[i - 1]), dp)), 3);
      D[i].push(d);
      S[i].push(u);
    }
  }

  QEL_TARGET_AVX2 QEL_ALWAYS_INLINE void run() {
    // Inner iterations: past every effect of the left end (the head stores
    // nothing), every lane's load whole, the right end's formulas and the
    // last stripe's partial stores still ahead, the next line's line to ask
    // for within it.
    int T = s.blocks() + kFinal;
    int t = 0, t0 = H + kFinal + 1, t1 = std::min(T, s.last_lane_block(s.nh));
    for (; t < std::min(t0, t1); t++) iteration<Phase::head>(t, false);
    for (; t < t0 && t < T; t++) iteration<Phase::ends>(t, false);
    if ((t - kFinal - H) % 2 == 1 && t < t1) iteration<Phase::inner>(t, true), t++;
    for (; t + 5 < t1; t += 6) {
      iteration<Phase::inner>(t, false);
      iteration<Phase::inner>(t + 1, true);
      iteration<Phase::inner>(t + 2, false);
      iteration<Phase::inner>(t + 3, true);
      iteration<Phase::inner>(t + 4, false);
      iteration<Phase::inner>(t + 5, true);
    }
    for (; t + 1 < t1; t += 2) {
      iteration<Phase::inner>(t, false);
      iteration<Phase::inner>(t + 1, true);
    }
    for (; t < T; t++) iteration<Phase::ends>(t, false);
  }
};

// Inverse level of a line held as the halves lo and hi, rebuilt into the e
// values at x, in stripes, skewed as ForwardStripes: iteration t loads block
// t (with the one after it when t - H is even); step m updates block t - 2m
// and predicts block t - 2m - 1; block t - 2P is final.
template <int P>
struct InverseStripes {
  using V = Quad;
  static constexpr int kFinal = 2 * P, H = kStripeLead;
  Stripes s;
  const double *lo, *hi;
  double* x;
  double* next;
  double us[P], ps[P];
  V uv[P], pv[P], kv;
  V lo_after = {}, hi_after = {};
  Blocks<V> S[P + 1], D[P + 1];

  QEL_TARGET_AVX2 QEL_ALWAYS_INLINE InverseStripes(const double* lo_, const double* hi_, int e_, double* x_,
                                   const qel_wavelet_lifting_t* r, double* next_)
      : s(e_), lo(lo_), hi(hi_), x(x_), next(next_) {
    pair_coefficients<V, P>(r, Direction::inverse, us, ps, uv, pv);
    kv = splat<V>(r->scale);
  }

  QEL_TARGET_AVX2 static QEL_ALWAYS_INLINE V lane2(double c) { return splat<V>(2 * c); }

  // Iteration t (see Phase); `load` says whether it loads blocks t and t + 1
  // (checked at run time outside the inner part).
  template <Phase kPhase>
  QEL_TARGET_AVX2 QEL_ALWAYS_INLINE void iteration(int t, bool load) {
    constexpr bool kEnds = kPhase == Phase::ends, kStart = kPhase != Phase::inner;
    // (Lanes 0 to 2 read on past their stripes, lane 3 zeros past the end.)
    if (kStart ? (t - H) % 2 == 0 : load) {
      V l = stripe_blocks<kPhase>(s, lo, s.h, t, lo_after), g = stripe_blocks<kPhase>(s, hi, s.nh, t, hi_after);
      S[0].push(l / kv);
      D[0].push(mul(kv, g));
    } else {
      S[0].push(lo_after / kv);
      D[0].push(mul(kv, hi_after));
    }
    if (next) prefetch_write(next + next_line_at<kStart>(s, t));
    // The final block t - 2P: S[P] (one block back) and D[P], each lane's
    // pair (x[2k], x[2k + 1]) from the unpacked halves.
    if (int c = t - kFinal; !kStart || (c >= H && c < s.blocks())) {
      int k = 2 * s.sample(0, c), L2 = 2 * s.L;
      Quad a = shuffle<unpack_low_lane>(S[P].v[1], D[P].v[0]), b = shuffle<unpack_high_lane>(S[P].v[1], D[P].v[0]);
      store<Pair>(x + k, low_half(a));
      store<Pair>(x + k + L2, low_half(b));
      store<Pair>(x + k + 2 * L2, high_half(a));
      store_pair_at<kEnds>(x + k + 3 * L2, high_half(b), clamp_count(k + 3 * L2, s.e));
    }
#pragma GCC unroll 8
    for (int m = P - 1; m >= 0; m--) {
      // Update of step m on low block c = t - 2m (high blocks c - 1 and c:
      // the newest two of D[m]), then its predict on high block c - 1 (low
      // blocks c - 1, the newest of S[m + 1], and c, the update's).
      int c = t - 2 * m;
      const V src = S[m].v[m == 0 ? 0 : 1], da = D[m].v[1], db = D[m].v[0], sc = S[m + 1].v[0];
      V u = src + mul(uv[m], da + db);
      if (kStart && c == H) u = with_lane(u, V(src + mul(lane2(us[m]), db)), 0);
      if (kEnds && s.h > s.nh && c == s.last_lane_block(s.nh))
        u = with_lane(u, V(src + mul(lane2(us[m]), da)), 3);
      V d = da + mul(pv[m], sc + u);
      if (kEnds && s.nh == s.h && c - 1 == s.last_lane_block(s.h - 1))
        d = with_lane(d, V(da + mul(lane2(ps[m]), sc)), 3);
      S[m + 1].push(u);
      D[m + 1].push(d);
    }
  }

  QEL_TARGET_AVX2 QEL_ALWAYS_INLINE void run() {
    // Inner iterations: past every effect of the left end, every lane's
    // loads whole (block t + 1 included), the right end's formulas and the
    // last stripe's partial stores still ahead.
    int T = s.blocks() + kFinal;
    int t = 0, t0 = H + kFinal + 1, t1 = std::min(T, s.last_lane_block(s.nh) - 1);
    for (; t < std::min(t0, t1); t++) iteration<Phase::head>(t, false);
    for (; t < t0 && t < T; t++) iteration<Phase::ends>(t, false);
    if ((t - H) % 2 == 1 && t < t1) iteration<Phase::inner>(t, false), t++;
    for (; t + 5 < t1; t += 6) {
      iteration<Phase::inner>(t, true);
      iteration<Phase::inner>(t + 1, false);
      iteration<Phase::inner>(t + 2, true);
      iteration<Phase::inner>(t + 3, false);
      iteration<Phase::inner>(t + 4, true);
      iteration<Phase::inner>(t + 5, false);
    }
    for (; t + 1 < t1; t += 2) {
      iteration<Phase::inner>(t, true);
      iteration<Phase::inner>(t + 1, false);
    }
    for (; t < T; t++) iteration<Phase::ends>(t, false);
  }
};

QEL_ALWAYS_INLINE bool fits_stripes(const qel_wavelet_lifting_t* r, int e) {
  int p = pairs(r);
  return p >= 1 && p <= kMaxRowPairs && (e + 1) / 2 >= kMinStripedHalf;
}
#endif

// Whether a line of e values goes through the kernels above at N lanes.
QEL_ALWAYS_INLINE bool fits_row(const qel_wavelet_lifting_t* r, int e, int n) {
  int p = pairs(r);
  return p >= 1 && p <= kMaxRowPairs && (e + 1) / 2 >= 2 * n;
}

template <class V>
QEL_ALWAYS_INLINE bool forward_row_on(const double* x, int e, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                                      const double* next) {
  if (!fits_row(r, e, kLanes<V>)) return false;
  if (pairs(r) == 1) ForwardRow<V, 1>(x, e, lo, hi, r, next).run();
  else ForwardRow<V, 2>(x, e, lo, hi, r, next).run();
  return true;
}

template <class V>
QEL_ALWAYS_INLINE bool inverse_row_on(const double* lo, const double* hi, int e, double* x,
                                      const qel_wavelet_lifting_t* r, double* next) {
  if (!fits_row(r, e, kLanes<V>)) return false;
  if (pairs(r) == 1) InverseRow<V, 1>(lo, hi, e, x, r, next).run();
  else InverseRow<V, 2>(lo, hi, e, x, r, next).run();
  return true;
}

struct PortableRows {
  static bool forward(const double* x, int e, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                      const double* next) {
    return forward_row_on<Pair>(x, e, lo, hi, r, next);
  }
  static bool inverse(const double* lo, const double* hi, int e, double* x, const qel_wavelet_lifting_t* r,
                      double* next) {
    return inverse_row_on<Pair>(lo, hi, e, x, r, next);
  }
};

#if QEL_SIMD_WIDE
struct Avx2Rows {
  QEL_TARGET_AVX2 static bool forward(const double* x, int e, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                                      const double* next) {
    if (!fits_stripes(r, e)) return forward_row_on<Quad>(x, e, lo, hi, r, next);
    if (pairs(r) == 1) ForwardStripes<1>(x, e, lo, hi, r, next).run();
    else ForwardStripes<2>(x, e, lo, hi, r, next).run();
    return true;
  }
  QEL_TARGET_AVX2 static bool inverse(const double* lo, const double* hi, int e, double* x,
                                      const qel_wavelet_lifting_t* r, double* next) {
    if (!fits_stripes(r, e)) return inverse_row_on<Quad>(lo, hi, e, x, r, next);
    if (pairs(r) == 1) InverseStripes<1>(lo, hi, e, x, r, next).run();
    else InverseStripes<2>(lo, hi, e, x, r, next).run();
    return true;
  }
};

struct Avx512Rows {
  QEL_TARGET_AVX512 static bool forward(const double* x, int e, double* lo, double* hi,
                                        const qel_wavelet_lifting_t* r, const double* next) {
    return forward_row_on<Oct>(x, e, lo, hi, r, next);
  }
  QEL_TARGET_AVX512 static bool inverse(const double* lo, const double* hi, int e, double* x,
                                        const qel_wavelet_lifting_t* r, double* next) {
    return inverse_row_on<Oct>(lo, hi, e, x, r, next);
  }
};
#endif

// ---- The loops of each path ----
//
// The loop of formula F on a path is Path<F, A...>::run(count, a...): the
// count, then the operands in the order of F's fields.  A path is a vector
// type and the instruction set its loops are compiled for.

template <template <class> class F, class... A>
struct PortableLoop {
  static void run(ptrdiff_t count, A... a) { for_each_lane<Pair>(count, F<Pair>{a...}); }
};

#if QEL_SIMD_WIDE
template <template <class> class F, class... A>
struct Avx2Loop {
  QEL_TARGET_AVX2 static void run(ptrdiff_t count, A... a) { for_each_lane<Quad>(count, F<Quad>{a...}); }
};

template <template <class> class F, class... A>
struct Avx512Loop {
  QEL_TARGET_AVX512 static void run(ptrdiff_t count, A... a) { for_each_lane<Oct>(count, F<Oct>{a...}); }
};
#endif

// The loop of F on Path for a table entry of type void (*)(ptrdiff_t, A...).
template <template <template <class> class, class...> class Path, template <class> class F, class... A>
constexpr auto loop(void (*)(ptrdiff_t, A...)) {
  return &Path<F, A...>::run;
}

// The table of a path: every entry the loop of its formula.
template <template <template <class> class, class...> class Path>
constexpr Loops loops_on() {
  Loops t{};
  t.step2 = loop<Path, Step2>(t.step2);
  t.step1 = loop<Path, Step1>(t.step1);
  t.step2_pair = loop<Path, Step2Pair>(t.step2_pair);
  t.step2_pair_scale = loop<Path, Step2PairScale>(t.step2_pair_scale);
  t.step2_pair_scale_streamed = loop<Path, Step2PairScaleStreamed>(t.step2_pair_scale_streamed);
  t.load_step2 = loop<Path, LoadStep2>(t.load_step2);
  t.load_step1 = loop<Path, LoadStep1>(t.load_step1);
  t.step2_scale = loop<Path, Step2Scale>(t.step2_scale);
  t.step1_scale = loop<Path, Step1Scale>(t.step1_scale);
  t.step2_unscale = loop<Path, Step2Unscale>(t.step2_unscale);
  t.step1_unscale = loop<Path, Step1Unscale>(t.step1_unscale);
  t.multiply = loop<Path, Multiply>(t.multiply);
  t.divide = loop<Path, Divide>(t.divide);
  t.multiply_ahead = loop<Path, MultiplyAhead>(t.multiply_ahead);
  t.load_step2_ahead = loop<Path, LoadStep2Ahead>(t.load_step2_ahead);
  t.split_predict = loop<Path, SplitPredict>(t.split_predict);
  t.deinterleave = loop<Path, Deinterleave>(t.deinterleave);
  t.interleave = loop<Path, Interleave>(t.interleave);
  t.predict_join = loop<Path, PredictJoin>(t.predict_join);
  return t;
}

// A table with the whole-line kernels of Rows.
template <template <template <class> class, class...> class Path, class Rows>
constexpr Loops loops_with_rows() {
  Loops t = loops_on<Path>();
  t.forward_row = &Rows::forward;
  t.inverse_row = &Rows::inverse;
  return t;
}

constexpr Loops kPortable = loops_with_rows<PortableLoop, PortableRows>();
#if QEL_SIMD_WIDE
constexpr Loops kAvx2 = loops_with_rows<Avx2Loop, Avx2Rows>();
constexpr Loops kAvx512 = loops_with_rows<Avx512Loop, Avx512Rows>();
#endif
constexpr simd::by_level<const Loops*> kLoops = {&kPortable, QEL_SIMD_IF_WIDE(&kAvx2), QEL_SIMD_IF_WIDE(&kAvx512)};

}  // namespace

const simd::by_level<const Loops*>& loops_by_path() { return kLoops; }

}  // namespace qel::lifting

// ---- The engine (the steps, the schedules and whole lines) ----

namespace qel::lifting {
namespace {

// ---- Steps over a range of samples [k0, k1) ----

// Predict (or undo it with -a) on the high samples k0 .. k1 - 1.
inline void hi_step(const Line& L, double a, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.nh);
  if (k0 >= k1) return;
  int inner = std::min(k1, L.h - 1);  // samples with a right neighbour
  if (k0 < inner) {
    if (L.packed())
      L.loops->step2((inner - k0) * L.n, L.hi(k0), L.lo(k0), L.lo(k0 + 1), a);
    else
      for (int k = k0; k < inner; k++) L.loops->step2(L.n, L.hi(k), L.lo(k), L.lo(k + 1), a);
  }
  int last = L.h - 1;  // a high sample here exists only when e is even
  if (k0 <= last && last < k1) L.loops->step1(L.n, L.hi(last), L.lo(last), 2 * a);
}

// Update (or undo it with -b) on the low samples k0 .. k1 - 1.
inline void lo_step(const Line& L, double b, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  if (k0 >= k1) return;
  if (L.nh == 0) {  // a single sample
    if (L.extra) L.loops->step1(L.n, L.lo(0), L.extra, 2 * b);
    return;
  }
  if (k0 == 0) L.loops->step1(L.n, L.lo(0), L.hi(0), 2 * b);
  int first = std::max(k0, 1), inner = std::min(k1, L.nh);
  if (first < inner) {
    if (L.packed())
      L.loops->step2((inner - first) * L.n, L.lo(first), L.hi(first - 1), L.hi(first), b);
    else
      for (int k = first; k < inner; k++) L.loops->step2(L.n, L.lo(k), L.hi(k - 1), L.hi(k), b);
  }
  int last = L.nh;  // a low sample here exists only when e is odd (and then e > 2)
  if (L.h > L.nh && k0 <= last && last < k1) L.loops->step1(L.n, L.lo(last), L.hi(last - 1), 2 * b);
}

// Samples [k0, k1) of one half normalised: going forward the low ones times
// K and the high ones divided by K, stored where the line sends its final
// values; going back the inverse, in place.
enum class Half { low, high };
inline void scale_half(const Line& L, Half half, int k0, int k1, double K, Direction direction) {
  if (k0 >= k1) return;
  bool forward = direction == Direction::forward, low = half == Half::low;
  const Rows& rows = low ? L.lo : L.hi;
  auto apply = [&](double* d, const double* s, ptrdiff_t count) {
    forward == low ? L.loops->multiply(count, d, s, K) : L.loops->divide(count, d, s, K);
  };
  if (rows.packed(L.n) && L.to0 >= L.to1) {
    apply(rows(k0), rows(k0), (k1 - k0) * L.n);
    return;
  }
  for (int i = k0; i < k1; i++) apply(!forward ? rows(i) : low ? L.lo_final(i) : L.hi_final(i), rows(i), L.n);
}

// An update together with the normalisation of the samples it reads or
// writes: the last forward update (low samples times K, high ones divided by
// K after their last read, both stored where the line sends its final
// values), or with `undo` the first inverse update (low samples divided by K
// before the update, high ones times K where it reads them, stored back).  On
// the low samples k0 .. k1 - 1, the high samples it normalises are k0 - 1 ..
// k1 - 2 (the range that reaches the end of the line takes the last high
// sample too), so that successive ranges cover every sample once.  Each value
// gets the expressions of lo_step and scale in the same order.
template <Direction direction>
void lo_step_normalised(const Line& L, double b, double K, int k0, int k1) {
  constexpr bool undo = direction == Direction::inverse;
  int hi0 = std::max(k0 - 1, 0), hi1 = std::min(k1 - 1, L.nh);
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  const Loops& loops = *L.loops;
  if (k0 < k1 && L.nh == 0) {  // a single sample: the extra value is not normalised
    if (undo) {
      loops.divide(L.n, L.lo(0), L.lo(0), K);
      if (L.extra) loops.step1(L.n, L.lo(0), L.extra, 2 * b);
    } else {
      L.extra ? loops.step1_scale(L.n, L.lo(0), L.extra, 2 * b, K, L.lo_final(0))
              : loops.multiply(L.n, L.lo_final(0), L.lo(0), K);
    }
    return;
  }
  if (k0 < k1) {
    if (k0 == 0) {
      undo ? loops.step1_unscale(L.n, L.lo(0), L.hi(0), 2 * b, K)
           : loops.step1_scale(L.n, L.lo(0), L.hi(0), 2 * b, K, L.lo_final(0));
    }
    int first = std::max(k0, 1), inner = std::min(k1, L.nh);
    if (first < inner) {
      if (undo && L.packed())
        loops.step2_unscale((inner - first) * L.n, L.lo(first), L.hi(first - 1), L.hi(first), b, K);
      else if (undo)
        for (int k = first; k < inner; k++) loops.step2_unscale(L.n, L.lo(k), L.hi(k - 1), L.hi(k), b, K);
      else if (L.packed())
        loops.step2_scale((inner - first) * L.n, L.lo(first), L.hi(first - 1), L.hi(first), b, K, L.lo(first),
                          L.hi(first - 1));
      else
        for (int k = first; k < inner; k++)
          loops.step2_scale(L.n, L.lo(k), L.hi(k - 1), L.hi(k), b, K, L.lo_final(k), L.hi_final(k - 1));
      hi0 = std::max(hi0, inner - 1);  // the loop did the high samples before
    }
    int last = L.nh;
    if (L.h > L.nh && k0 <= last && last < k1) {
      undo ? loops.step1_unscale(L.n, L.lo(last), L.hi(last - 1), 2 * b, K)
           : loops.step1_scale(L.n, L.lo(last), L.hi(last - 1), 2 * b, K, L.lo_final(last));
    }
  }
  scale_half(L, Half::high, hi0, hi1, K, direction);
}

// Samples [k0, k1) of both halves of a line of single values (packed
// halves), from and to the interleaved run x.
inline void split_samples(const double* x, const Line& L, int k0, int k1) {
  int i0 = 2 * std::max(k0, 0), i1 = std::min(2 * k1, L.e);
  if (i0 >= i1) return;
  double *lo = L.lo(i0 / 2), *hi = L.hi(i0 / 2);
  int pairs = (i1 - i0) / 2;
  L.loops->deinterleave(pairs, x + i0, lo, hi);
  if ((i1 - i0) % 2) lo[pairs] = x[i1 - 1];
}

// The same with the first predict of the forward steps (coefficient a)
// applied to the high samples on the way.
inline void split_predict_samples(const double* x, const Line& L, double a, int k0, int k1) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  int inner = std::max(k0, std::min(k1, L.h - 1));  // samples with a right neighbour
  if (k0 < inner) L.loops->split_predict(inner - k0, x + 2 * k0, L.lo(k0), L.hi(k0), a);
  for (int k = inner; k < k1; k++) {  // the last sample
    L.lo(k)[0] = x[2 * k];
    if (k < L.nh) L.hi(k)[0] = x[2 * k + 1] + 2 * a * x[2 * k];
  }
}

inline void join_samples(const Line& L, int k0, int k1, double* x) {
  int i0 = 2 * std::max(k0, 0), i1 = std::min(2 * k1, L.e);
  if (i0 >= i1) return;
  const double *lo = L.lo(i0 / 2), *hi = L.hi(i0 / 2);
  int pairs = (i1 - i0) / 2;
  L.loops->interleave(pairs, lo, hi, x + i0);
  if ((i1 - i0) % 2) x[i1 - 1] = lo[pairs];
}

// The same with the last inverse predict (coefficient c) applied to the high
// samples on the way; the low samples up to k1 are final.
inline void predict_join_samples(const Line& L, double c, int k0, int k1, double* x) {
  k0 = std::max(k0, 0);
  k1 = std::min(k1, L.h);
  int inner = std::max(k0, std::min(k1, L.h - 1));  // samples with a right neighbour
  if (k0 < inner) L.loops->predict_join(inner - k0, L.lo(k0), L.hi(k0), c, x + 2 * k0);
  for (int k = inner; k < k1; k++) {  // the last sample
    x[2 * k] = L.lo(k)[0];
    if (k < L.nh) x[2 * k + 1] = L.hi(k)[0] + 2 * c * L.lo(k)[0];
  }
}

// Asks for the rows where the normalising step of sample k will store its
// values (low sample k, high sample k - 1), when they leave the line, to be
// brought into the cache for writing: they are written once per level, so
// they are not there, and without it every store of that step waits for its
// line.  Asked for one sample ahead, a strip at a time, the requests spread
// over the work in between.
inline void prefetch_final(const Line& L, int k) {
  auto ask = [&](const double* p) {  // every line of p[0 .. n - 1], aligned or not
    for (ptrdiff_t j = 0; j < L.n; j += 8) __builtin_prefetch(p + j, 1);
    if (L.n > 0) __builtin_prefetch(p + L.n - 1, 1);
  };
  if (k >= L.to0 && k < L.to1) ask(L.lo_to(k));
  if (k - 1 >= L.to0 && k - 1 < L.to1) ask(L.hi_to(k - 1));
}

// Whether the normalising step of sample k (low sample k, high sample k - 1)
// streams its values: both leave the line, and their rows are 16-byte
// aligned (a block of odd offset in a row is not).
inline bool streams(const Line& L, int k) {
  if (!L.stream || k - 1 < L.to0 || k >= L.to1) return false;
  auto misalignment = [&](const double* p) { return reinterpret_cast<uintptr_t>(p) & 15; };
  return (misalignment(L.lo_to(k)) | misalignment(L.hi_to(k - 1))) == 0;
}

// A predict (a) and the update after it (b, the last forward one with the
// normalisation when normalise is set) on samples k0 .. k1 - 1 of a line of
// row vectors, sample after sample: the update of sample k reads the high
// samples k - 1 and k, which are final by then, and no predict reads a low
// sample that its update has changed.  Inner samples go through one loop
// over the rows instead of two.
template <bool normalise>
void pair_step(const Line& L, double a, double b, double K, int k0, int k1) {
  auto update = [&](int j0, int j1) {
    normalise ? lo_step_normalised<Direction::forward>(L, b, K, j0, j1) : lo_step(L, b, j0, j1);
  };
  for (int k = std::max(k0, 0); k < std::min(k1, L.h); k++) {
    if (k < 1 || k >= L.h - 1) {
      hi_step(L, a, k, k + 1);
      update(k, k + 1);
    } else if (normalise && streams(L, k)) {
      L.loops->step2_pair_scale_streamed(L.n, L.hi(k), L.lo(k), L.lo(k + 1), L.hi(k - 1), a, b, K, L.lo_to(k),
                                         L.hi_to(k - 1));
    } else if (normalise) {
      if (!streams(L, k + 1)) prefetch_final(L, k + 1);
      L.loops->step2_pair_scale(L.n, L.hi(k), L.lo(k), L.lo(k + 1), L.hi(k - 1), a, b, K, L.lo_final(k),
                                L.hi_final(k - 1));
    } else {
      L.loops->step2_pair(L.n, L.hi(k), L.lo(k), L.lo(k + 1), L.hi(k - 1), a, b);
    }
  }
  if (normalise && k1 > L.h) update(std::max(k0, L.h), k1);  // the last high sample
}

// Lanes j0 .. j1 - 1 of every sample of a line of row vectors.
inline Line lanes(const Line& L, ptrdiff_t j0, ptrdiff_t j1) {
  Line part = L;
  for (Rows* r : {&part.lo, &part.hi, &part.lo_to, &part.hi_to}) {
    if (r->table) r->offset += j0;
    else if (r->base) r->base += j0;
  }
  if (part.extra) part.extra += j0;
  part.n = j1 - j0;
  return part;
}

// Lanes per strip when the steps of a chunk run on long row vectors: the
// rows in flight of a strip stay in the first-level cache.
constexpr ptrdiff_t kStrip = 256;

// Chunk of a line of single values: small enough for a few chunks of both
// halves and the source to stay in the first-level cache.
constexpr int kLineChunk = 256;

}  // namespace

// The normalisation of the given sample ranges (forward: stored where the
// line sends its final values), or its inverse.
void scale(const Line& L, double K, int lo0, int lo1, int hi0, int hi1, Direction direction) {
  scale_half(L, Half::low, std::max(lo0, 0), std::min(lo1, L.h), K, direction);
  scale_half(L, Half::high, std::max(hi0, 0), std::min(hi1, L.nh), K, direction);
}

// ---- Whole lines, step after step ----

// One forward level on a line already split into its halves.
void forward(const Line& L, const qel_wavelet_lifting_t* r) {
  for (int i = 0; i < pairs(r); i++) {
    hi_step(L, r->steps[2 * i], 0, L.nh);
    lo_step(L, r->steps[2 * i + 1], 0, L.h);
  }
  scale(L, r->scale, 0, L.h, 0, L.nh, Direction::forward);
}

// The steps of one inverse level (the normalisation already undone), in
// place on the halves.
void inverse_steps(const Line& L, const qel_wavelet_lifting_t* r) {
  for (int i = pairs(r) - 1; i >= 0; i--) {
    lo_step(L, -r->steps[2 * i + 1], 0, L.h);
    hi_step(L, -r->steps[2 * i], 0, L.nh);
  }
}

// ---- One pass over memory ----

bool Schedule::pairs_with_next(const Line& L, int q) const {
  return L.n > 1 && q + 1 < count - (store_predicts ? 1 : 0) && !high[q + 1] && lag[q + 1] == lag[q] &&
         (q + 1 != normalised || !undo);
}

void Schedule::run(const Line& L, int k0, int k1) const {
  // (first is never negative; saying so spares GCC's -O3 bounds analysis
  // a path with q = normalised = -1.)
  for (int q = std::max(first, 0); q < count - (store_predicts ? 1 : 0); q++) {
    if (high[q] && pairs_with_next(L, q)) {
      if (q + 1 == normalised && !undo)
        pair_step<true>(L, coef[q], coef[q + 1], K, k0 - lag[q], k1 - lag[q]);
      else
        pair_step<false>(L, coef[q], coef[q + 1], K, k0 - lag[q], k1 - lag[q]);
      q++;
    } else if (high[q]) hi_step(L, coef[q], k0 - lag[q], k1 - lag[q]);
    else if (q != normalised) lo_step(L, coef[q], k0 - lag[q], k1 - lag[q]);
    else if (undo) lo_step_normalised<Direction::inverse>(L, coef[q], K, k0 - lag[q], k1 - lag[q]);
    else lo_step_normalised<Direction::forward>(L, coef[q], K, k0 - lag[q], k1 - lag[q]);
  }
}

// The steps of chunk [k0, k1), strip by strip for long row vectors (their
// lanes are independent, so the order over lanes does not matter).
void run_steps(const Schedule& plan, const Line& L, int k0, int k1) {
  if (L.n <= kStrip) {
    plan.run(L, k0, k1);
    return;
  }
  for (ptrdiff_t j = 0; j < L.n; j += kStrip) plan.run(lanes(L, j, std::min(L.n, j + kStrip)), k0, k1);
}

Schedule forward_plan(const qel_wavelet_lifting_t* r) {
  Schedule plan;
  for (int i = 0; i < pairs(r); i++) {
    plan.add(true, r->steps[2 * i]);
    plan.add(false, r->steps[2 * i + 1]);
  }
  // Normalising in the last update saves a pass over the data and keeps the
  // divisions next to other work.
  plan.normalised = plan.count - 1;
  plan.K = r->scale;
  return plan;
}

Schedule inverse_plan(const qel_wavelet_lifting_t* r, const LevelOptions& options) {
  Schedule plan;
  for (int i = pairs(r) - 1; i >= 0; i--) {
    plan.add(false, -r->steps[2 * i + 1]);
    plan.add(true, -r->steps[2 * i]);
  }
  if (options.fuse_line_ends) {
    plan.normalised = 0;
    plan.store_predicts = true;
  }
  if (options.update_on_load) plan.first = 1;
  plan.undo = true;
  plan.K = r->scale;
  return plan;
}

// Forward level of a line of e single values read from x into contiguous
// halves lo and hi (extra as in Line).
void forward_line(const Loops& loops, const double* x, int e, double* lo, double* hi, const qel_wavelet_lifting_t* r,
                  const double* extra, const double* next) {
  if (loops.forward_row(x, e, lo, hi, r, next)) return;
  if (next)
    for (int j = 0; j < e; j += 8) prefetch_read(next + j);
  Line L = make_line(loops, lo, hi, e, extra);
  // The split and the first predict go in one pass over the data.
  bool fused = fused_steps(r);
  auto load = [&](int k0, int k1) {
    fused ? split_predict_samples(x, L, r->steps[0], k0, k1) : split_samples(x, L, k0, k1);
  };
  LevelOptions options;
  options.chunk = kLineChunk;
  options.predict_on_load = fused;
  forward_level({&L, 1}, r, options, load, [](int, int, int, int) {});
}

// Inverse level of a line held as contiguous halves lo and hi (changed in
// place), rebuilt into the e values at x.
void inverse_line(const Loops& loops, double* lo, double* hi, int e, double* x, const qel_wavelet_lifting_t* r,
                  const double* extra, double* next) {
  if (loops.inverse_row(lo, hi, e, x, r, next)) return;
  if (next)
    for (int j = 0; j < e; j += 8) prefetch_write(next + j);
  Line L = make_line(loops, lo, hi, e, extra);
  bool fused = fused_steps(r);
  LevelOptions options;
  options.chunk = kLineChunk;
  options.fuse_line_ends = fused;
  inverse_level(
      {&L, 1}, r, options,
      [&](int k0, int k1) {
        if (!fused) scale(L, r->scale, k0, k1, k0, k1, Direction::inverse);
      },
      [&](int k0, int k1) {
        fused ? predict_join_samples(L, -r->steps[0], k0, k1, x) : join_samples(L, k0, k1, x);
      });
}

void fence_streamed_stores() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// Rows of the rebuilt block that an inverse column pass keeps at a time: a
// ring of this many rows is enough for the schedule of r.
int inverse_ring_rows(const qel_wavelet_lifting_t* r, int e) {
  if (!schedulable(r)) return e;
  return std::min(e, 2 * inverse_plan(r).last_lag() + 6);
}

}  // namespace qel::lifting
