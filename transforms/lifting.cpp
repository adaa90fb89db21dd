// Element loops of the lifting engine (transforms/lifting_impl.h).
//
// Each loop's formula is written once, as a small functor templated on the
// value type, and for_each_lane runs it on runs of N doubles (a GCC/Clang
// vector extension: lane-wise IEEE operations) and then on the single doubles
// of the tail.  Both therefore evaluate the same expression in the same
// order, and fused multiply-add is never formed (-ffp-contract=off), so
// every lane width gives the bits of the plain scalar loop.
//
// On x86-64 GCC also builds an AVX2 copy of each loop and picks it at load
// time where the processor has it.  A wider variant is another instantiation
// of the same functors with a larger N behind a run-time choice.
#include "transforms/lifting_impl.h"

#include <type_traits>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QEL_LIFTING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QEL_LIFTING_CLONES
#endif

#define QEL_INLINE inline __attribute__((always_inline))

// The value helpers below are always inlined, so no vector ever crosses a
// call and the warning about the calling convention of vector arguments
// without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qel::lifting {
namespace {

// ---- Values of one lane width ----

// Four doubles in a vector register.  (A vector size that depends on a
// template parameter would be dropped silently by GCC, so each width is a
// type of its own.)
typedef double Quad __attribute__((vector_size(32)));

template <class V>
constexpr int kLanes = sizeof(V) / sizeof(double);

// Loads and stores go through memcpy: a vector type passed as a template
// argument loses its alignment and aliasing attributes, and the copy compiles
// to one unaligned move.
template <class V>
QEL_INLINE V load(const double* p) {
  if constexpr (std::is_same_v<V, double>) {
    return *p;
  } else {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
}

template <class V>
QEL_INLINE void store(double* p, V x) {
  if constexpr (std::is_same_v<V, double>) *p = x;
  else __builtin_memcpy(p, &x, sizeof x);
}

// c in every lane.
template <class V>
QEL_INLINE V splat(double c) {
  if constexpr (std::is_same_v<V, double>) {
    return c;
  } else {
    static_assert(kLanes<V> == 4 || kLanes<V> == 8, "a vector width of 4 or 8 doubles");
    if constexpr (kLanes<V> == 4) return V{c, c, c, c};
    else return V{c, c, c, c, c, c, c, c};
  }
}

// Samples 2k, 2k + 2, ... and 2k + 1, 2k + 3, ... of an interleaved run from
// p = x + 2k: one sample each for a double, four for a quad (reading p[0 ..
// 7]).
template <class V>
QEL_INLINE V even(const double* p) {
  if constexpr (std::is_same_v<V, double>) return p[0];
  else return __builtin_shufflevector(load<V>(p), load<V>(p + 4), 0, 2, 4, 6);
}
template <class V>
QEL_INLINE V odd(const double* p) {
  if constexpr (std::is_same_v<V, double>) return p[1];
  else return __builtin_shufflevector(load<V>(p), load<V>(p + 4), 1, 3, 5, 7);
}
// The even samples one further on (2k + 2, ...), reading no further than the
// last of them (p[2 .. 8] for a quad).
template <class V>
QEL_INLINE V next_even(const double* p) {
  if constexpr (std::is_same_v<V, double>) return p[2];
  else return __builtin_shufflevector(load<V>(p + 2), load<V>(p + 5), 0, 2, 5, 7);
}
// Writes lo and hi interleaved from p: p[0] = lo, p[1] = hi, ...
template <class V>
QEL_INLINE void store_interleaved(double* p, V lo, V hi) {
  if constexpr (std::is_same_v<V, double>) {
    p[0] = lo;
    p[1] = hi;
  } else {
    store<V>(p, V(__builtin_shufflevector(lo, hi, 0, 4, 1, 5)));
    store<V>(p + 4, V(__builtin_shufflevector(lo, hi, 2, 6, 3, 7)));
  }
}

// A coefficient as a double and broadcast to the lanes of Vec, made once,
// outside the loops (a broadcast written inside them is rebuilt on every
// iteration by GCC 12).
template <class Vec>
struct Coef {
  double s;
  Vec v;
  Coef(double c) : s(c), v(splat<Vec>(c)) {}
};

// The coefficient in the form of the values V of a loop body.
template <class V, class Vec>
QEL_INLINE V lane(const Coef<Vec>& c) {
  if constexpr (std::is_same_v<V, double>) return c.s;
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
    store<V>(d + i, load<V>(d + i) + lane<V>(c) * (load<V>(a + i) + load<V>(b + i)));
  }
};

template <class Vec>
struct Step1 {  // d = d + c2 * a
  double* __restrict d;
  const double* __restrict a;
  Coef<Vec> c2;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(d + i) + lane<V>(c2) * load<V>(a + i));
  }
};

template <class Vec>
struct Step2Pair {  // h = h + a * (l + l1), then l = l + b * (hp + h)
  double *__restrict h, *__restrict l;
  const double *__restrict l1, *__restrict hp;
  Coef<Vec> a, b;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    V x = load<V>(l + i), y = load<V>(h + i) + lane<V>(a) * (x + load<V>(l1 + i));
    store<V>(h + i, y);
    store<V>(l + i, x + lane<V>(b) * (load<V>(hp + i) + y));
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
    V x = load<V>(l + i), p = load<V>(hp + i), y = load<V>(h + i) + lane<V>(a) * (x + load<V>(l1 + i));
    store<V>(h + i, y);
    store<V>(l + i, lane<V>(k) * (x + lane<V>(b) * (p + y)));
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
    store<V>(d + i, load<V>(s + i) / lane<V>(k) + lane<V>(c) * (load<V>(a + i) + load<V>(b + i)));
  }
};

template <class Vec>
struct LoadStep1 {  // d = s / k + c2 * a
  double* __restrict d;
  const double *s, *a;
  Coef<Vec> c2, k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, load<V>(s + i) / lane<V>(k) + lane<V>(c2) * load<V>(a + i));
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
    store<V>(d + i, lane<V>(k) * (load<V>(d + i) + lane<V>(c) * (x + y)));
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
    store<V>(d + i, lane<V>(k) * (load<V>(d + i) + lane<V>(c2) * load<V>(a + i)));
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
    V x = lane<V>(k) * load<V>(a + i);
    store<V>(d + i, load<V>(d + i) / lane<V>(k) + lane<V>(c) * (x + lane<V>(k) * load<V>(b + i)));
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
    store<V>(d + i, load<V>(d + i) / lane<V>(k) + lane<V>(c2) * (lane<V>(k) * load<V>(a + i)));
  }
};

template <class Vec>
struct Multiply {  // d = k * s
  double* d;
  const double* s;
  Coef<Vec> k;
  template <class V>
  QEL_INLINE void operator()(ptrdiff_t i) const {
    store<V>(d + i, lane<V>(k) * load<V>(s + i));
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
    store<V>(hi + k, odd<V>(p) + lane<V>(c) * (e + next_even<V>(p)));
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
    store_interleaved(x + 2 * k, a, V(load<V>(hi + k) + lane<V>(c) * (a + load<V>(lo + k + 1))));
  }
};

}  // namespace

// ---- The loops, one per formula ----

QEL_LIFTING_CLONES
void step2(double* __restrict d, const double* a, const double* b, double c, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step2<Quad>{d, a, b, c});
}

QEL_LIFTING_CLONES
void step2_pair(double* __restrict h, double* __restrict l, const double* __restrict l1, const double* __restrict hp,
                double a, double b, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step2Pair<Quad>{h, l, l1, hp, a, b});
}

QEL_LIFTING_CLONES
void step2_pair_scale(double* __restrict h, double* __restrict l, const double* __restrict l1, double* __restrict hp,
                      double a, double b, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step2PairScale<Quad>{h, l, l1, hp, a, b, k});
}

QEL_LIFTING_CLONES
void load_step2(double* __restrict d, const double* s, const double* a, const double* b, double c, double k,
                ptrdiff_t count) {
  for_each_lane<Quad>(count, LoadStep2<Quad>{d, s, a, b, c, k});
}

QEL_LIFTING_CLONES
void load_step1(double* __restrict d, const double* s, const double* a, double c2, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, LoadStep1<Quad>{d, s, a, c2, k});
}

QEL_LIFTING_CLONES
void step1(double* __restrict d, const double* __restrict a, double c2, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step1<Quad>{d, a, c2});
}

QEL_LIFTING_CLONES
void step2_scale(double* __restrict d, double* a, const double* b, double c, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step2Scale<Quad>{d, a, b, c, k});
}

QEL_LIFTING_CLONES
void step1_scale(double* __restrict d, const double* __restrict a, double c2, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step1Scale<Quad>{d, a, c2, k});
}

QEL_LIFTING_CLONES
void step2_unscale(double* __restrict d, double* a, const double* b, double c, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step2Unscale<Quad>{d, a, b, c, k});
}

QEL_LIFTING_CLONES
void step1_unscale(double* __restrict d, const double* __restrict a, double c2, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, Step1Unscale<Quad>{d, a, c2, k});
}

QEL_LIFTING_CLONES
void multiply(double* d, const double* s, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, Multiply<Quad>{d, s, k});
}

QEL_LIFTING_CLONES
void divide(double* d, const double* s, double k, ptrdiff_t count) {
  for_each_lane<Quad>(count, Divide<Quad>{d, s, k});
}

QEL_LIFTING_CLONES
void split_predict(const double* __restrict x, int m, double* __restrict lo, double* __restrict hi, double c) {
  for_each_lane<Quad>(m, SplitPredict<Quad>{x, lo, hi, c});
}

QEL_LIFTING_CLONES
void deinterleave(const double* __restrict x, int e, double* __restrict lo, double* __restrict hi) {
  int nh = e / 2;
  for_each_lane<Quad>(nh, Deinterleave<Quad>{x, lo, hi});
  if (e & 1) lo[nh] = x[e - 1];
}

QEL_LIFTING_CLONES
void interleave(const double* __restrict lo, const double* __restrict hi, int e, double* __restrict x) {
  int nh = e / 2;
  for_each_lane<Quad>(nh, Interleave<Quad>{lo, hi, x});
  if (e & 1) x[e - 1] = lo[nh];
}

QEL_LIFTING_CLONES
void predict_join(const double* __restrict lo, const double* __restrict hi, int m, double c, double* __restrict x) {
  for_each_lane<Quad>(m, PredictJoin<Quad>{lo, hi, c, x});
}

}  // namespace qel::lifting
