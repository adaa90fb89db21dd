// Element loops of the lifting engine (transforms/lifting_impl.h).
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

#define QEL_INLINE inline __attribute__((always_inline))

// The value helpers below are always inlined, so no vector ever crosses a
// call and the warning about the calling convention of vector arguments
// without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qel::lifting {
namespace {

// ---- Values of one lane width ----

// Two, four or eight doubles in a vector register.  (A vector size that
// depends on a template parameter would be dropped silently by GCC, so each
// width is a type of its own.)
typedef double Pair __attribute__((vector_size(16)));
#if QEL_LIFTING_WIDE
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
QEL_INLINE V load(const double* p) {
  if constexpr (kScalar<V>) {
    return *p;
  } else {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
}

template <class V>
QEL_INLINE void store(double* p, V x) {
  if constexpr (kScalar<V>) *p = x;
  else __builtin_memcpy(p, &x, sizeof x);
}

// a * b rounded on its own: never fused with the addition that takes it,
// whatever instruction set the loop is compiled for.
template <class V>
QEL_INLINE V mul(V a, V b) {
  V p = a * b;
  simd::keep_rounded(p);
  return p;
}

// A shuffle of two vectors a, b of N lanes (lane i of b being lane N + i of
// the pair): lane j of the result is lane index(j, N).
template <auto index, class V, size_t... J>
QEL_INLINE V shuffle(V a, V b, std::index_sequence<J...>) {
  return __builtin_shufflevector(a, b, index(int(J), kLanes<V>)...);
}
template <auto index, class V>
QEL_INLINE V shuffle(V a, V b) {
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
QEL_INLINE V even(const double* p) {
  if constexpr (kScalar<V>) return p[0];
  else return shuffle<even_lane>(load<V>(p), load<V>(p + kLanes<V>));
}
template <class V>
QEL_INLINE V odd(const double* p) {
  if constexpr (kScalar<V>) return p[1];
  else return shuffle<odd_lane>(load<V>(p), load<V>(p + kLanes<V>));
}
// The even samples one further on (2k + 2, ...), reading no further than the
// last of them (p[2 .. 2N]).
template <class V>
QEL_INLINE V next_even(const double* p) {
  if constexpr (kScalar<V>) return p[2];
  else return shuffle<next_even_lane>(load<V>(p + 2), load<V>(p + kLanes<V> + 1));
}
// Writes lo and hi interleaved from p: p[0] = lo, p[1] = hi, ...
template <class V>
QEL_INLINE void store_interleaved(double* p, V lo, V hi) {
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
QEL_INLINE V splat(double c) {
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
  QEL_INLINE Coef(double c) : s(c), v(splat<Vec>(c)) {}
};

// The coefficient in the form of the values V of a loop body.
template <class V, class Vec>
QEL_INLINE V lane(const Coef<Vec>& c) {
  if constexpr (kScalar<V>) return c.s;
  else return c.v;
}

// Runs op.template operator()<V>(i) for i = 0 .. count - 1: with the
// vector type Vec while a whole vector remains, then one double at a time.
template <class Vec, class Op>
QEL_INLINE void for_each_lane(ptrdiff_t count, Op op) {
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
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(d + i) + mul(lane<V>(c), load<V>(a + i) + load<V>(b + i)));
  }
};

template <class Vec>
struct Step1 {  // d = d + c2 * a
  double* __restrict d;
  const double* __restrict a;
  Coef<Vec> c2;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(d + i) + mul(lane<V>(c2), load<V>(a + i)));
  }
};

template <class Vec>
struct Step2Pair {  // h = h + a * (l + l1), then l = l + b * (hp + h)
  double *__restrict h, *__restrict l;
  const double *__restrict l1, *__restrict hp;
  Coef<Vec> a, b;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    V x = load<V>(l + i), y = load<V>(h + i) + mul(lane<V>(a), x + load<V>(l1 + i));
    store<V>(h + i, y);
    store<V>(l + i, x + mul(lane<V>(b), load<V>(hp + i) + y));
  }
};

template <class Vec>
struct Step2PairScale {  // as Step2Pair with l = k * (...), then hp = hp / k
  double *__restrict h, *__restrict l;
  const double* __restrict l1;
  double* __restrict hp;
  Coef<Vec> a, b, k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    V x = load<V>(l + i), p = load<V>(hp + i), y = load<V>(h + i) + mul(lane<V>(a), x + load<V>(l1 + i));
    store<V>(h + i, y);
    store<V>(l + i, mul(lane<V>(k), x + mul(lane<V>(b), p + y)));
    store<V>(hp + i, p / lane<V>(k));
  }
};

template <class Vec>
struct LoadStep2 {  // d = s / k + c * (a + b)
  double* __restrict d;
  const double *s, *a, *b;
  Coef<Vec> c, k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(s + i) / lane<V>(k) + mul(lane<V>(c), load<V>(a + i) + load<V>(b + i)));
  }
};

template <class Vec>
struct LoadStep1 {  // d = s / k + c2 * a
  double* __restrict d;
  const double *s, *a;
  Coef<Vec> c2, k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(s + i) / lane<V>(k) + mul(lane<V>(c2), load<V>(a + i)));
  }
};

// Each a[i] is loaded before it is overwritten, and b[i] = a[i + m] for some
// m > 0 when they overlap, so every read sees the value before the step.
template <class Vec>
struct Step2Scale {  // d = k * (d + c * (a + b)), then a = a / k
  double* __restrict d;
  double* a;
  const double* b;
  Coef<Vec> c, k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    V x = load<V>(a + i), y = load<V>(b + i);
    store<V>(d + i, mul(lane<V>(k), load<V>(d + i) + mul(lane<V>(c), x + y)));
    store<V>(a + i, x / lane<V>(k));
  }
};

template <class Vec>
struct Step1Scale {  // d = k * (d + c2 * a)
  double* __restrict d;
  const double* __restrict a;
  Coef<Vec> c2, k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, mul(lane<V>(k), load<V>(d + i) + mul(lane<V>(c2), load<V>(a + i))));
  }
};

template <class Vec>
struct Step2Unscale {  // x = k * a; d = d / k + c * (x + k * b); a = x
  double* __restrict d;
  double* a;
  const double* b;
  Coef<Vec> c, k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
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
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(d + i) / lane<V>(k) + mul(lane<V>(c2), mul(lane<V>(k), load<V>(a + i))));
  }
};

template <class Vec>
struct Multiply {  // d = k * s
  double* d;
  const double* s;
  Coef<Vec> k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, mul(lane<V>(k), load<V>(s + i)));
  }
};

template <class Vec>
struct Divide {  // d = s / k
  double* d;
  const double* s;
  Coef<Vec> k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(s + i) / lane<V>(k));
  }
};

template <class Vec>
struct SplitPredict {  // lo = x[2k], hi = x[2k + 1] + c * (x[2k] + x[2k + 2])
  const double* __restrict x;
  double *__restrict lo, *__restrict hi;
  Coef<Vec> c;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t k) const {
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
  QEL_INLINE void operator()(ptrdiff_t k) const {
    store<V>(lo + k, even<V>(x + 2 * k));
    store<V>(hi + k, odd<V>(x + 2 * k));
  }
};

template <class Vec>
struct Interleave {  // x[2k] = lo, x[2k + 1] = hi
  const double *__restrict lo, *__restrict hi;
  double* __restrict x;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t k) const {
    store_interleaved(x + 2 * k, load<V>(lo + k), load<V>(hi + k));
  }
};

template <class Vec>
struct PredictJoin {  // x[2k] = lo[k], x[2k + 1] = hi[k] + c * (lo[k] + lo[k + 1])
  const double *__restrict lo, *__restrict hi;
  Coef<Vec> c;
  double* __restrict x;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t k) const {
    V a = load<V>(lo + k);
    store_interleaved(x + 2 * k, a, V(load<V>(hi + k) + mul(lane<V>(c), a + load<V>(lo + k + 1))));
  }
};

// ---- The loops of each path ----
//
// The loop of formula F on a path is Path<F, A...>::run(count, a...): the
// count, then the operands in the order of F's fields.  A path is a vector
// type and the instruction set its loops are compiled for.

template <template <class> class F, class... A>
struct PortableLoop {
  static void run(ptrdiff_t count, A... a) { for_each_lane<Pair>(count, F<Pair>{a...}); }
};

#if QEL_LIFTING_WIDE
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
  t.load_step2 = loop<Path, LoadStep2>(t.load_step2);
  t.load_step1 = loop<Path, LoadStep1>(t.load_step1);
  t.step2_scale = loop<Path, Step2Scale>(t.step2_scale);
  t.step1_scale = loop<Path, Step1Scale>(t.step1_scale);
  t.step2_unscale = loop<Path, Step2Unscale>(t.step2_unscale);
  t.step1_unscale = loop<Path, Step1Unscale>(t.step1_unscale);
  t.multiply = loop<Path, Multiply>(t.multiply);
  t.divide = loop<Path, Divide>(t.divide);
  t.split_predict = loop<Path, SplitPredict>(t.split_predict);
  t.deinterleave = loop<Path, Deinterleave>(t.deinterleave);
  t.interleave = loop<Path, Interleave>(t.interleave);
  t.predict_join = loop<Path, PredictJoin>(t.predict_join);
  return t;
}

constexpr Loops kPortable = loops_on<PortableLoop>();
#if QEL_LIFTING_WIDE
constexpr Loops kAvx2 = loops_on<Avx2Loop>();
constexpr Loops kAvx512 = loops_on<Avx512Loop>();
constexpr simd::by_level<const Loops*> kLoops = {&kPortable, &kAvx2, &kAvx512};
#else
constexpr simd::by_level<const Loops*> kLoops = {&kPortable, nullptr, nullptr};
#endif

}  // namespace

const simd::by_level<const Loops*>& loops_by_path() { return kLoops; }

}  // namespace qel::lifting
