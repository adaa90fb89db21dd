// Templates behind the vector arithmetic and statistics (C++ only).
//
// Each operation family is written once over the element type; vec_arith.cpp
// instantiates them for the named C functions.  Per-type arithmetic (int
// wrapping, complex operations) lives in arith<T>, which extends the core's
// elem_traits with subtraction, division, negation and the reciprocal.
#ifndef QEL_CONTAINERS_VEC_ARITH_IMPL_H
#define QEL_CONTAINERS_VEC_ARITH_IMPL_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "containers/memory_impl.h"
#include "containers/vec_arith.h"
#include "containers/vec_impl.h"
#include "containers/vec_search_impl.h"
#include "io/diagnostics.h"

namespace qel {

// ---- Arithmetic per element type ----

template <class T>
struct arith {
  // double and int; int results wrap modulo 2^32 (computed in unsigned, so
  // an overflow is never undefined).
  static constexpr bool is_int = std::is_integral_v<T>;
  static T add(T a, T b) { return elem_traits<T>::add(a, b); }
  static T mul(T a, T b) { return elem_traits<T>::mul(a, b); }
  static T sub(T a, T b) {
    if constexpr (is_int) return T(unsigned(a) - unsigned(b));
    else return a - b;
  }
  static T neg(T a) {
    if constexpr (is_int) return T(0u - unsigned(a));
    else return -a;
  }
  // Truncating int division; INT_MIN / -1 wraps to INT_MIN like the other
  // int results instead of trapping.
  static T div(T a, T b) {
    if constexpr (is_int) return b == -1 ? neg(a) : T(a / b);
    else return a / b;
  }
  static T inv(T a) { return T(1) / a; }
};

template <>
struct arith<cplx> {
  static constexpr bool is_int = false;
  static cplx add(cplx a, cplx b) { return cadd(a, b); }
  static cplx mul(cplx a, cplx b) { return cmul(a, b); }
  static cplx sub(cplx a, cplx b) { return csub(a, b); }
  static cplx neg(cplx a) { return cneg(a); }
  static cplx div(cplx a, cplx b) { return cdiv(a, b); }
  static cplx inv(cplx a) { return cinv(a); }
};

struct Add {
  template <class T>
  T operator()(T a, T b) const { return arith<T>::add(a, b); }
};
struct Sub {
  template <class T>
  T operator()(T a, T b) const { return arith<T>::sub(a, b); }
};
struct Mul {
  template <class T>
  T operator()(T a, T b) const { return arith<T>::mul(a, b); }
};
struct Div {
  template <class T>
  T operator()(T a, T b) const { return arith<T>::div(a, b); }
};

// ---- Applying an operation to every element ----

// v[i] = f(v[i]) for every element.
template <class T, class F>
void map(T* v, F f) {
  int n = length(v);
  for (int i = 0; i < n; i++) v[i] = f(v[i]);
}

// A new vector of length(v) with element i = f(v[i]); R may differ from T.
template <class R, class T, class F>
R* new_map(const T* v, F f) {
  int n = length(v);
  R* r = vec_new<R>(n);
  for (int i = 0; i < n; i++) r[i] = f(v[i]);
  return r;
}

// v[i] = op(v[i], w[i]) for i below length(v).
template <class T, class Op>
void zip(T* v, const T* w, Op op) {
  int n = length(v);
  for (int i = 0; i < n; i++) v[i] = op(v[i], w[i]);
}

template <class T, class Op>
T* new_zip(const T* v, const T* w, Op op) {
  T* r = vec_clone(v);
  zip(r, w, op);
  return r;
}

template <class T, class Op>
void scalar(T* v, T x, Op op) {
  map(v, [x, op](T e) { return op(e, x); });
}

// Division by a scalar: int divides; double and complex multiply by the
// reciprocal, computed once.
template <class T>
void scalar_div_by(T* v, T x) {
  if constexpr (arith<T>::is_int) scalar(v, x, Div{});
  else scalar(v, arith<T>::inv(x), Mul{});
}

// ---- Comparison ----

template <class T>
int geq(const T* v, const T* w) {
  int n = std::min(length(v), length(w));
  for (int i = 0; i < n; i++)
    if (v[i] > w[i]) return 0;
  return length(v) >= length(w) ? 1 : 0;
}

// ---- Inner products and compensated sums ----

// Sum of convert<R>(v[i]) * convert<R>(w[i]) from index 0, in R arithmetic.
template <class R, class T, class U>
R inner_product(const T* v, const U* w) {
  int n = length(v);
  R s = elem_traits<R>::zero();
  for (int i = 0; i < n; i++) s = arith<R>::add(s, arith<R>::mul(convert<R>(v[i]), convert<R>(w[i])));
  return s;
}

// Kahan summation of term(0) .. term(n-1); 0 when n is 0.
template <class Term>
double kahan_sum(int n, Term term) {
  if (n <= 0) return 0.0;
  double s = term(0);
  double c = 0.0;
  for (int i = 1; i < n; i++) {
    double y = term(i) - c;
    double t = s + y;
    c = (t - s) - y;
    s = t;
  }
  return s;
}

// ---- Norms ----

template <class T>
double norm(const T* v, double p) {
  int n = length(v);
  double s = 0.0;
  for (int i = 0; i < n; i++) s += std::pow(std::fabs(double(v[i])), p);
  return std::pow(s, 1.0 / p);
}

// ---- Extremes ----

template <class T>
struct bounds {
  static T highest() {
    if constexpr (std::numeric_limits<T>::has_infinity) return std::numeric_limits<T>::infinity();
    else return std::numeric_limits<T>::max();
  }
  static T lowest() {
    if constexpr (std::numeric_limits<T>::has_infinity) return -std::numeric_limits<T>::infinity();
    else return std::numeric_limits<T>::min();
  }
};

struct Less {
  template <class T>
  bool operator()(T a, T b) const { return a < b; }
};
struct Greater {
  template <class T>
  bool operator()(T a, T b) const { return a > b; }
};

// Running extreme from index 0: an element replaces the current value only
// when better(element, current) holds strictly.
template <class T, class Better>
T extreme(const T* v, T start, Better better) {
  int n = length(v);
  T m = start;
  for (int i = 0; i < n; i++)
    if (better(v[i], m)) m = v[i];
  return m;
}

template <class T, class Better>
int extreme_index(const T* v, T start, Better better) {
  int n = length(v);
  T m = start;
  int at = NULL_INDEX;
  for (int i = 0; i < n; i++)
    if (better(v[i], m)) {
      m = v[i];
      at = i;
    }
  return at;
}

// ---- Sums ----

// The two warning texts of an int summation.
struct SumTexts {
  const char* underflow;
  const char* overflow;
};

inline constexpr SumTexts kSumTexts = {"underflow in ivec_sum", "overflow in ivec_sum"};
inline constexpr SumTexts kCumSumTexts = {"underflow in vec_cum_sum", "overflow in vec_cum_sum"};

// s + e; for int, warns first when the true sum leaves the int range (the
// tests themselves cannot overflow), then wraps.
template <class T>
T sum_step(T s, T e, [[maybe_unused]] const SumTexts& texts) {
  if constexpr (std::is_same_v<T, int>) {
    if (e < 0 && s < INT_MIN - e) qel_warning("%s", texts.underflow);
    if (e > 0 && INT_MAX - e < s) qel_warning("%s", texts.overflow);
  }
  return arith<T>::add(s, e);
}

template <class T>
T sum_between(const T* v, int i0, int i1) {
  i1 = resolve_end(v, i1);
  T s = elem_traits<T>::zero();
  for (int i = i0; i <= i1; i++) s = sum_step(s, v[i], kSumTexts);
  return s;
}

template <class T>
T* cum_sum(const T* v) {
  int n = length(v);
  T* r = vec_new<T>(n);
  if (n > 0) r[0] = v[0];
  for (int i = 1; i < n; i++) r[i] = sum_step(r[i - 1], v[i], kCumSumTexts);
  return r;
}

// ---- Median ----

// (a + b) / 2: double arithmetic, or int halving truncated toward zero,
// formed in 64 bits so that two large ints cannot wrap to a wrong sign.
template <class T>
T midpoint(T a, T b) {
  if constexpr (std::is_same_v<T, int>) return int((int64_t(a) + int64_t(b)) / 2);
  else return (a + b) / 2;
}

// Element k of v sorted by the order of vec_sort, given that it compares
// equal to 0: sorting is stable, so it is the (k - c)-th zero of v in
// storage order, c being the number of negative elements.  This recovers
// the sign of a zero that a selection algorithm may have swapped.
inline double sorted_zero(const double* v, int n, int k) {
  int below = 0;
  for (int i = 0; i < n; i++) below += v[i] < 0;
  int z = k - below;
  for (int i = 0; i < n; i++)
    if (v[i] == 0 && z-- == 0) return v[i];
  return 0.0;
}

template <class T>
bool has_nan([[maybe_unused]] const T* v, [[maybe_unused]] int i0, [[maybe_unused]] int i1) {
  if constexpr (std::is_floating_point_v<T>) {
    for (int i = i0; i <= i1; i++)
      if (v[i] != v[i]) return true;
  }
  return false;
}

// The median of a sorted copy: elements (n-1)/2 and n/2 halved.  The copy is
// only partly ordered (a selection), which gives the same two elements as a
// full stable sort; vectors holding NaN take the full sort.
template <class T>
T median(const T* v) {
  int n = length(v);
  if (n == 0) {
    qel_warning("%s", "Undefined median value for vector of size 0. Return 0.\n");
    return T(0);
  }
  if (n == 1) return v[0];
  T* c = vec_clone(v);
  T a, b;
  if (has_nan(v, 0, n - 1)) {
    sort_values(c);
    a = c[(n - 1) / 2];
    b = c[n / 2];
  } else {
    sort_order<T> order;
    std::nth_element(c, c + n / 2, c + n, order);
    b = c[n / 2];
    a = n % 2 ? b : *std::max_element(c, c + n / 2, order);
    if constexpr (std::is_floating_point_v<T>) {
      if (a == 0) a = sorted_zero(v, n, (n - 1) / 2);
      if (b == 0) b = sorted_zero(v, n, n / 2);
    }
  }
  Vec_delete(c);
  return midpoint(a, b);
}

// ---- Variance ----

inline double variance(const double* v) {
  int n = length(v);
  double s = 0.0, q = 0.0;
  for (int i = 0; i < n; i++) {
    s += v[i];
    q += v[i] * v[i];
  }
  return (q - s * s / n) / (n - 1);
}

inline double variance_robust(const double* v) {
  int n = length(v);
  double m = kahan_sum(n, [v](int i) { return v[i]; }) / n;
  double a = 0.0, M = 0.0;
  for (int i = 0; i < n; i++) {
    double d = v[i] - m - a;
    a = a + d / (i + 1);
    M = M + (v[i] - m - a) * d;
  }
  // n - 1 as an unsigned 32-bit count: an empty vector divides 0 by 2^32 - 1.
  return M / double(uint32_t(n) - 1u);
}

// ---- Selection of the k smallest or largest elements ----

// One procedure for the sixteen forms: Max chooses the largest, Index returns
// positions instead of values.  Results are ordered by value; among equal
// values the higher index comes first.
template <class T, bool Max, bool Index>
struct k_select {
  using R = std::conditional_t<Index, int, T>;

  static bool better(T a, T b) { return Max ? a > b : a < b; }
  // The value a result entry stands for, and the entry for element i.
  static T value([[maybe_unused]] const T* v, R x) {
    if constexpr (Index) return v[x];
    else return x;
  }
  static R item([[maybe_unused]] const T* v, int i) {
    if constexpr (Index) return i;
    else return v[i];
  }

  // The recursive merge: split the range in halves, select in each, and
  // merge at most k of the two results, taking from the left half only when
  // strictly better.  Every level keeps at most k candidates.
  static R* merge(const T* v, int k, int i0, int i1) {
    if (i1 < i0) return vec_new<R>(0);
    if (i0 == i1) {
      R* r = vec_new<R>(1);
      r[0] = item(v, i0);
      return r;
    }
    int c = i0 + (i1 - i0) / 2;
    R* left = merge(v, k, i0, c);
    R* right = merge(v, k, c + 1, i1);
    int nl = length(left), nr = length(right);
    int e = std::max(0, std::min(k, nl + nr));
    R* out = vec_new<R>(e);
    int i = 0, j = 0;
    for (int t = 0; t < e; t++) {
      if (i == nl) out[t] = right[j++];
      else if (j == nr) out[t] = left[i++];
      else if (better(value(v, left[i]), value(v, right[j]))) out[t] = left[i++];
      else out[t] = right[j++];
    }
    Vec_delete(left);
    Vec_delete(right);
    return out;
  }

  // The same result without the recursion.  Without NaN the merge's order is
  // a strict total order on (value, index): better value first, then higher
  // index.  Selecting the first e elements of that order is what the merge
  // returns (each level keeps the e best of its range, which contain the e
  // best of the union).
  struct Entry {
    T value;
    int index;
  };
  static bool before(const Entry& a, const Entry& b) {
    return better(a.value, b.value) || (a.value == b.value && a.index > b.index);
  }

  // Few wanted: one pass keeping the e best seen so far in a heap, its worst
  // on top.  A later element beats the worst when its value is better or
  // equal (its index is higher).  Gives up (false) on a NaN.
  static bool heap_select(const T* v, int e, int i0, int i1, qel::vector<Entry>& best) {
    for (int i = i0; i < i0 + e; i++) {
      if (has_nan(v, i, i)) return false;
      best.push_back(Entry{v[i], i});
    }
    std::make_heap(best.begin(), best.end(), before);
    T worst = best.front().value;
    for (int i = i0 + e; i <= i1; i++) {
      T x = v[i];
      if (has_nan(v, i, i)) return false;
      if (Max ? x >= worst : x <= worst) {
        std::pop_heap(best.begin(), best.end(), before);
        best.back() = Entry{x, i};
        std::push_heap(best.begin(), best.end(), before);
        worst = best.front().value;
      }
    }
    std::sort_heap(best.begin(), best.end(), before);
    return true;
  }

  static R* select(const T* v, int k, int i0, int i1) {
    if (i1 <= i0) return merge(v, k, i0, i1);
    int m = i1 - i0 + 1;
    int e = std::max(0, std::min(k, m));
    qel::vector<Entry> best;
    if (e == 0) {
      // nothing to select
    } else if (e <= m / 16) {
      best.reserve(size_t(e));
      if (!heap_select(v, e, i0, i1, best)) return merge(v, k, i0, i1);
    } else {
      if (has_nan(v, i0, i1)) return merge(v, k, i0, i1);
      best.resize(size_t(m));
      for (int i = i0; i <= i1; i++) best[size_t(i - i0)] = Entry{v[i], i};
      if (e < m) std::nth_element(best.begin(), best.begin() + e, best.end(), before);
      std::sort(best.begin(), best.begin() + e, before);
    }
    R* out = vec_new<R>(e);
    for (int t = 0; t < e; t++) out[t] = item(v, best[size_t(t)].index);
    return out;
  }
};

// ---- Sparse vectors ----

template <class T>
void to_sparse(const T* v, int** positions, T** values) {
  int n = length(v);
  int count = 0;
  for (int i = 0; i < n; i++) count += v[i] != 0;
  owner<int*> pos(vec_new<int>(count));
  T* val = vec_new<T>(count);
  int t = 0;
  for (int i = 0; i < n; i++)
    if (v[i] != 0) {
      pos.get()[t] = i;
      val[t++] = v[i];
    }
  *positions = pos.release();
  *values = val;
}

template <class T>
T* from_sparse(const int* positions, const T* values, int n) {
  int count = length(positions);
  if (n < 0) {
    for (int i = 0; i < count; i++) n = std::max(n, positions[i] + 1);
    n = std::max(n, 0);  // an empty pair gives an empty vector
  }
  T* r = vec_new_set(T(0), n);
  for (int i = 0; i < count; i++) r[positions[i]] = values[i];
  return r;
}

template <class T>
T sparse_inner_product(const int* pos1, const T* val1, const int* pos2, const T* val2) {
  int n1 = length(pos1), n2 = length(pos2);
  T s = T(0);
  int i = 0, j = 0;
  while (i < n1 && j < n2) {
    if (pos1[i] == pos2[j]) {
      s = arith<T>::add(s, arith<T>::mul(val1[i], val2[j]));
      i++;
      j++;
    } else if (pos1[i] < pos2[j]) {
      i++;
    } else {
      j++;
    }
  }
  return s;
}

}  // namespace qel

#endif  // QEL_CONTAINERS_VEC_ARITH_IMPL_H
