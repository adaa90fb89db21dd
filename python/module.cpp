// The Python module qel._qel: libqel's wavelets, Fourier transforms, filters,
// decoders, source statistics, random numbers and file formats on NumPy
// arrays.
//
// Contract with Python:
//  - Arrays in: anything NumPy converts to float64 (complex128 where the
//    function is complex), any strides and memory order.  Inputs are copied
//    into the library's containers and never modified.
//  - Arrays out: new NumPy arrays holding a copy of the library's result.
//  - Every argument is checked here before the library sees it, so no
//    outside value reaches one of the library's assertions (which end the
//    process).  Wrong types raise TypeError, wrong shapes or values
//    ValueError.
//  - A library error (qel_error) raises qel.Error, a ValueError, with the
//    library's message; a library warning becomes a qel.Warning through
//    Python's warnings machinery once the call has returned.
//  - The GIL is released while the library computes on the call's own
//    containers; the random generator, one state for the process, is used
//    with the GIL held, so Python threads draw from it one at a time.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel.h"

// The library's C++ error scope, where the tree has it: a library error then
// throws qel::error on the calling thread only, and a host's own handler or
// scopes keep working beside the module.  Without it, the module installs a
// throwing handler of its own for the process.
#if __has_include("io/error.hpp")
#include "io/error.hpp"
// Set to 1 when the library's error header is found: library_error and error_scope then become the
// library's own qel::error and qel::throwing_errors, and the module installs no process-wide error
// handler.
#define QEL_PYTHON_LIBRARY_SCOPE 1
#else
// With 0 the module defines its own library_error, an empty error_scope and throw_library_error,
// which the module's init installs for the whole process.
#define QEL_PYTHON_LIBRARY_SCOPE 0
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace py = pybind11;

namespace {

// ---- Library diagnostics ----

// The module's handlers act only on a thread that is inside one of its
// calls; a library call a host program makes elsewhere meets the handler
// installed before the module (or the library's default).
thread_local int module_calls = 0;
// A counter rather than a flag, so nested ModuleCall objects on one thread keep module_calls above
// zero until the outermost one is destroyed; the handlers only test it for non-zero.
struct ModuleCall {
  ModuleCall() { ++module_calls; }
  ~ModuleCall() { --module_calls; }
};
// The handler that was in place before the module's own was installed, used for warnings raised
// outside module calls; it is set to null when the handler found was already keep_library_warning,
// so the handler never forwards to itself.
qel_warning_handler_t previous_warning_handler = nullptr;

// Messages of the library end with a line feed now and then; Python's do not.
std::string message_text(const char* message) {
  // A null message becomes an empty string instead of building a std::string from a null pointer.
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// What a library error throws; raised in Python as qel.Error.
#if QEL_PYTHON_LIBRARY_SCOPE
using library_error = qel::error;
using error_scope = qel::throwing_errors;
#else
// Inherits std::runtime_error's constructors only; the module's exception translator matches this
// type and turns what() into qel.Error.
class library_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The handler below is installed for the process: a scope has nothing to do.
qel_error_handler_t previous_error_handler = nullptr;
// Does nothing in this build; it exists so run_collecting and the init code create the same scope
// object in both builds.
struct error_scope {
  error_scope() {}
  ~error_scope() {}
};

// Inside a module call the throw unwinds through the library's frames back to run_collecting;
// outside one, a handler installed before the module gets the message, and if that returns (or
// there is none) the message goes to stderr and the process exits with status 1.
[[noreturn]] void throw_library_error(const char* message) {
  if (module_calls) throw library_error(message_text(message));
  if (previous_error_handler) previous_error_handler(message);
  std::fprintf(stderr, "## QEL Error : io:96 ##  %s\n", message);
  std::exit(1);
}
#endif

// Warnings are kept per thread while the library runs (possibly without the
// GIL) and handed to Python when the call returns.
std::vector<std::string>& pending_warnings() {
  // One list per thread, so calls running at once without the GIL never touch each other's
  // warnings and need no lock.
  static thread_local std::vector<std::string> pending;
  return pending;
}

// Inside a module call the trimmed message is kept for emit_warnings; outside, the untrimmed
// message goes to the earlier handler or, with none, to stderr.
void keep_library_warning(const char* message) {
  if (module_calls) {
    // Stored trimmed, so runs of one message compare equal in emit_warnings even when some copies
    // ended with a line feed.
    pending_warnings().push_back(message_text(message));
  } else if (previous_warning_handler) {
    previous_warning_handler(message);
  } else {
    std::fprintf(stderr, "## QEL Warning : io:80 ##  %s\n", message);
  }
}

// Created during module init as a subclass of UserWarning and used as the category of every
// warning emit_warnings issues; null before init.
PyObject* qel_warning_class = nullptr;

// Hands warnings to Python; a run of the same message becomes one warning
// with its count.  With `raise`, a warning that the filters turn into an
// exception is raised; otherwise (an exception is already on its way) it is
// dropped.
void emit_warnings(const std::vector<std::string>& warnings, bool raise) {
  // Merges only adjacent equal messages: ["a", "a", "b", "a"] gives "a (2 times)", "b", "a"; j
  // ends one past the run, and i jumps there.
  for (size_t i = 0; i < warnings.size();) {
    size_t j = i + 1;
    while (j < warnings.size() && warnings[j] == warnings[i]) j++;
    std::string text = warnings[i];
    if (j - i > 1) text += " (" + std::to_string(j - i) + " times)";
    // PyErr_WarnEx returns a negative value when a filter turned the warning into an exception (or
    // issuing it failed); that Python error is then pending.
    if (PyErr_WarnEx(qel_warning_class, text.c_str(), 1) < 0) {
      // error_already_set carries the pending Python exception out, so the caller gets it in place
      // of its result; with raise false the error is cleared so the exception already in flight
      // stays the one Python sees.
      if (raise) throw py::error_already_set();
      PyErr_Clear();
    }
    i = j;
  }
}

// Runs f, which touches only the call's own data, without the GIL; returns
// its result and the warnings it caused.
template <class F>
auto run_collecting(F&& f, std::vector<std::string>& warnings) {
  // Leftovers on this thread, such as warnings from module init or from a call that threw, are
  // dropped so only this call's warnings are collected.
  pending_warnings().clear();
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      {
        // Order matters: the GIL is released first and reacquired last, so ModuleCall and the
        // scope both end while the GIL is still released and the swap below runs with the GIL held
        // again.
        py::gil_scoped_release unlocked;
        ModuleCall call;
        error_scope scope;
        // f must not use Python objects, as it runs without the GIL; here it reads arrays owned by
        // the caller and builds library containers.
        f();
      }
      warnings.swap(pending_warnings());
    } else {
      // The optional lets the result be built inside the unlocked block, where the library runs,
      // yet outlive that block so it can be moved out once the GIL is back.
      std::optional<decltype(f())> result;
      {
        py::gil_scoped_release unlocked;
        ModuleCall call;
        error_scope scope;
        result.emplace(f());
      }
      warnings.swap(pending_warnings());
      return std::move(*result);
    }
  } catch (...) {
    // When the catch runs, the scoped objects have been unwound, so the GIL is held again; the
    // warnings raised before the failure are emitted without raising, so a warning filter cannot
    // replace the exception being rethrown.
    std::vector<std::string> before_error;
    before_error.swap(pending_warnings());
    emit_warnings(before_error, false);
    throw;
  }
}

// The whole path for a library call: run_collecting computes and collects, then the warnings are
// emitted with raise true, so a warning that a filter turns into an error throws and the owned
// result is freed instead of returned.
template <class F>
auto run(F&& f) {
  std::vector<std::string> warnings;
  if constexpr (std::is_void_v<decltype(f())>) {
    run_collecting(std::forward<F>(f), warnings);
    emit_warnings(warnings, true);
  } else {
    auto result = run_collecting(std::forward<F>(f), warnings);
    emit_warnings(warnings, true);
    return result;
  }
}

// ---- Owners of library containers ----

template <class T, void (*Delete)(T)>
class Owner {
 public:
  // Move-only: declaring the move constructor deletes the implicit copy operations, so one library
  // container has exactly one owner.
  Owner() = default;
  explicit Owner(T p) : p_(p) {}
  // The source is left null, so its destructor frees nothing.
  Owner(Owner&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Swaps instead of freeing: the pointer this Owner held is freed when the moved-from source is
  // destroyed.
  Owner& operator=(Owner&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Owner() {
    // A null pointer is never passed to Delete, so an Owner can wrap a library result that failed
    // (read_records relies on this and tests get()).
    if (p_) Delete(p_);
  }
  // Returns the pointer without giving up ownership; the container stays alive only as long as
  // this Owner.
  T get() const { return p_; }

 private:
  T p_ = nullptr;
};

using Vec = Owner<vec, vec_delete>;
using Ivec = Owner<ivec, ivec_delete>;
using Bvec = Owner<bvec, bvec_delete>;
using Cvec = Owner<cvec, cvec_delete>;
using Mat = Owner<mat, mat_delete>;
using Imat = Owner<imat, imat_delete>;
using Bmat = Owner<bmat, bmat_delete>;
using Cmat = Owner<cmat, cmat_delete>;

// ---- Arguments ----

using real_array = py::array_t<double, py::array::c_style | py::array::forcecast>;
using complex_array = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;

// Formats as NumPy does: (3,) for one dimension, (2, 4) for two, () for a scalar.
std::string shape_text(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t d = 0; d < a.ndim(); d++) s += (d ? ", " : "") + std::to_string(a.shape(d));
  return s + (a.ndim() == 1 ? ",)" : ")");
}

// The argument as a NumPy array of numbers (bool, integer, real or complex).
py::array numeric(py::handle obj, const char* name) {
  // ensure yields a null handle with a Python error set when the object cannot become an array;
  // that error is cleared and replaced by the TypeError with the argument's name.
  py::array a = py::array::ensure(obj);
  if (!a) {
    PyErr_Clear();
    throw py::type_error(std::string(name) + " must be an array of numbers");
  }
  // NumPy kind codes: 'b' bool, 'i' signed integer, 'u' unsigned integer, 'f' floating, 'c'
  // complex, 'O' Python objects.
  char kind = a.dtype().kind();
  if (kind == 'O') {
    // Python numbers held as objects: as float64 when they all are real,
    // complex128 when some are complex.  NumPy would make None a NaN.
    py::object number = py::module_::import("numbers").attr("Number");
    // Every element is tested against numbers.Number, so None, strings or other objects in an
    // object array raise TypeError before any conversion.
    for (py::handle item : a.attr("flat"))
      if (!py::isinstance(item, number)) throw py::type_error(std::string(name) + " must hold numbers");
    // float64 is tried first; an element that is complex makes astype raise, and complex128 is
    // tried next; if both fail the kind is still 'O' and the check below raises TypeError.
    for (const char* type : {"float64", "complex128"}) {
      try {
        return a.attr("astype")(type);
      } catch (const py::error_already_set&) {
      }
    }
  }
  // Only bool, integer, float and complex arrays pass; strings, dates and other dtypes raise
  // TypeError naming the dtype.
  if (!std::strchr("biufc", kind))
    throw py::type_error(std::string(name) + " must hold numbers, not " + py::str(a.dtype()).cast<std::string>());
  return a;
}

// Dimensions: ndim 1 or 2 as asked; every extent within the library's int.
void check_shape(const py::array& a, const char* name, int ndim) {
  // Every library container takes int extents, so each dimension above INT_MAX is refused here
  // rather than truncated by the int casts in rows_of, cols_of and the container builders.
  if (a.ndim() != ndim)
    throw py::value_error(std::string(name) + " must be " + (ndim == 1 ? "one" : "two") +
                          "-dimensional, not of shape " + shape_text(a));
  for (int d = 0; d < ndim; d++)
    if (a.shape(d) > INT_MAX) throw py::value_error(std::string(name) + " is too large: shape " + shape_text(a));
}

// Complex input is refused instead of losing its imaginary parts; the result is converted where
// needed to C-ordered float64, the layout the copies into library containers read.
real_array as_real(py::handle obj, const char* name, int ndim) {
  py::array a = numeric(obj, name);
  if (a.dtype().kind() == 'c') throw py::type_error(std::string(name) + " must be real, not complex");
  check_shape(a, name, ndim);
  return real_array::ensure(a);
}

// Real, integer and bool input is accepted and becomes complex128 with zero imaginary parts.
complex_array as_complex(py::handle obj, const char* name, int ndim) {
  py::array a = numeric(obj, name);
  check_shape(a, name, ndim);
  return complex_array::ensure(a);
}

// Used only to pick conv's path; an object that is not an array gives false, and the as_real that
// follows then raises the TypeError.
bool is_complex(py::handle obj) {
  py::array a = py::array::ensure(obj);
  if (!a) PyErr_Clear();
  return a && a.dtype().kind() == 'c';
}

// Integers (bool, integer, or real values that are whole numbers) in
// [lo, hi], as int64.
std::vector<int64_t> as_integers(py::handle obj, const char* name, int ndim, int64_t lo, int64_t hi,
                                 py::ssize_t* rows = nullptr, py::ssize_t* cols = nullptr) {
  py::array a = numeric(obj, name);
  char kind = a.dtype().kind();
  if (kind == 'c') throw py::type_error(std::string(name) + " must hold integers, not complex numbers");
  check_shape(a, name, ndim);
  if (rows) *rows = a.shape(0);
  // A one-dimensional array reports one column, the shape (rows, 1) that write_records and
  // ConvolutionalCode use.
  if (cols) *cols = ndim == 2 ? a.shape(1) : 1;
  std::vector<int64_t> values(size_t(a.size()));
  // Floating values must be whole: 3.0 gives 3, 2.5 is refused, and NaN fails the equality test so
  // it is refused too.
  if (kind == 'f') {
    real_array r = real_array::ensure(a);
    const double* p = r.data();
    for (size_t i = 0; i < values.size(); i++) {
      if (!(p[i] == std::floor(p[i])) || p[i] < double(lo) || p[i] > double(hi))
        throw py::value_error(std::string(name) + " must hold integers from " + std::to_string(lo) + " to " +
                              std::to_string(hi));
      values[i] = int64_t(p[i]);
    }
    return values;
  }
  // 64-bit unsigned values are read as such, because a conversion to int64 would wrap those above
  // INT64_MAX; only the upper bound is tested, which is enough when lo is at most 0, as in every
  // call here.
  if (kind == 'u' && a.itemsize() == 8) {
    auto u = py::array_t<uint64_t, py::array::c_style | py::array::forcecast>::ensure(a);
    for (size_t i = 0; i < values.size(); i++) {
      if (u.data()[i] > uint64_t(hi))
        throw py::value_error(std::string(name) + " must hold integers from " + std::to_string(lo) + " to " +
                              std::to_string(hi));
      values[i] = int64_t(u.data()[i]);
    }
    return values;
  }
  // The remaining kinds (bool, signed, unsigned narrower than 64 bits) convert to int64 without
  // loss.
  auto s = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
  for (size_t i = 0; i < values.size(); i++) {
    int64_t x = s.data()[i];
    if (x < lo || x > hi)
      throw py::value_error(std::string(name) + " must hold integers from " + std::to_string(lo) + " to " +
                            std::to_string(hi));
    values[i] = x;
  }
  return values;
}

// Takes a long long so the range test sees the caller's value before any narrowing; the range
// given must lie within int for the returned cast to keep it.
int checked_int(long long value, const char* name, long long lo, long long hi) {
  if (value < lo || value > hi)
    throw py::value_error(std::string(name) + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                          ", not " + std::to_string(value));
  return int(value);
}

// The int casts keep the value because check_shape already bounded every extent by INT_MAX.
int rows_of(const py::array& a) { return int(a.shape(0)); }
int cols_of(const py::array& a) { return int(a.shape(1)); }

// ---- Library containers from arrays (no GIL needed: plain copies) ----

vec new_vec(const double* p, int n) {
  // The copy is skipped for length 0, so no memcpy is made from an empty array's data pointer.
  vec v = vec_new(n);
  if (n) std::memcpy(v, p, sizeof(double) * size_t(n));
  return v;
}

cvec new_cvec(const std::complex<double>* p, int n) {
  cvec v = cvec_new(n);
  // Copies bytes, relying on cplx having the layout of std::complex<double>; the void* cast lets
  // memcpy write into the library's type.
  if (n) std::memcpy(static_cast<void*>(v), p, sizeof(cplx) * size_t(n));
  return v;
}

// Copied row by row because every row of a library matrix is its own block; row i starts at p + i
// * w in the C-ordered source.
mat new_mat(const double* p, int h, int w) {
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    if (w) std::memcpy(m[i], p + size_t(i) * size_t(w), sizeof(double) * size_t(w));
  return m;
}

// Narrows each int64 to T; the values were range-checked by as_integers for T. With w = 3, element
// (1, 2) comes from values[5].
template <class T, class M>
M new_int_mat(const std::vector<int64_t>& values, int h, int w, M (*make)(int, int)) {
  M m = make(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = T(values[size_t(i) * size_t(w) + size_t(j)]);
  return m;
}

// The int cast keeps the size since check_shape bounded a one-dimensional extent by INT_MAX; the
// copy runs wherever the caller is, usually inside run without the GIL.
Vec vec_of(const real_array& a) { return Vec(new_vec(a.data(), int(a.size()))); }
Cvec cvec_of(const complex_array& a) { return Cvec(new_cvec(a.data(), int(a.size()))); }
Mat mat_of(const real_array& a) { return Mat(new_mat(a.data(), rows_of(a), cols_of(a))); }

// ---- Arrays from library containers ----
//
// The array is created with the GIL; large copies into it run without, so
// that threads transforming at once do not wait for each other's copies.

template <class F>
void copy_unlocked(size_t bytes, F copy) {
  // Copies below 65536 bytes (8192 doubles) run with the GIL held; larger ones release it for the
  // copy only.
  if (bytes < (size_t(1) << 16)) {
    copy();
    return;
  }
  py::gil_scoped_release unlocked;
  copy();
}

// The overloads are chosen by pointer type: double* for vec, cplx* for cvec, int* for ivec, byte*
// for bvec, mat and cmat for matrices; each reads the length from the container.
py::array_t<double> array_of(const double* v) {
  int n = vec_length(v);
  py::array_t<double> a(n);
  double* p = a.mutable_data();
  copy_unlocked(sizeof(double) * size_t(n), [&] { std::copy_n(v, n, p); });
  return a;
}

py::array_t<std::complex<double>> array_of(const cplx* v) {
  int n = cvec_length(v);
  py::array_t<std::complex<double>> a(n);
  void* p = a.mutable_data();
  copy_unlocked(sizeof(cplx) * size_t(n), [&] {
    if (n) std::memcpy(p, v, sizeof(cplx) * size_t(n));
  });
  return a;
}

// The library's ints are widened to int64, NumPy's usual integer type.
py::array_t<int64_t> array_of(const int* v) {
  int n = ivec_length(v);
  py::array_t<int64_t> a(n);
  int64_t* p = a.mutable_data();
  copy_unlocked(sizeof(int64_t) * size_t(n), [&] { std::copy_n(v, n, p); });
  return a;
}

// Decoded symbols: NULL_INDEX (no path) is -1 in Python.
py::array_t<int64_t> symbols_array(const int* v) {
  // Reads v again after the copy to find NULL_INDEX entries, so the replacement by -1 does not
  // depend on what NULL_INDEX is.
  py::array_t<int64_t> a = array_of(v);
  for (py::ssize_t i = 0; i < a.size(); i++)
    if (v[i] == NULL_INDEX) a.mutable_data()[i] = -1;
  return a;
}

// Bytes are copied unchanged into a uint8 array.
py::array_t<uint8_t> array_of(const byte* v) {
  int n = bvec_length(v);
  py::array_t<uint8_t> a(n);
  uint8_t* p = a.mutable_data();
  copy_unlocked(size_t(n), [&] { std::copy_n(v, n, p); });
  return a;
}

// Matrices of any element type, row by row into a C-ordered array.
template <class Out, class T>
py::array_t<Out> matrix_array_of(T* const* m) {
  // Mat_height and Mat_width serve every element type; Out may be wider than T (int to int64, byte
  // to uint8), and std::copy_n converts each element.
  int h = Mat_height(m), w = Mat_width(m);
  py::array_t<Out> a({py::ssize_t(h), py::ssize_t(w)});
  Out* p = a.mutable_data();
  copy_unlocked(sizeof(Out) * size_t(h) * size_t(w), [&] {
    for (int i = 0; i < h; i++) std::copy_n(m[i], w, p + size_t(i) * size_t(w));
  });
  return a;
}

py::array_t<double> array_of(const mat m) { return matrix_array_of<double>(m); }
// Complex matrices take their own path: their rows are copied byte by byte with memcpy, as in
// new_cvec.
py::array_t<std::complex<double>> array_of(const cmat m) {
  int h = cmat_height(m), w = cmat_width(m);
  py::array_t<std::complex<double>> a({py::ssize_t(h), py::ssize_t(w)});
  std::complex<double>* p = a.mutable_data();
  copy_unlocked(sizeof(cplx) * size_t(h) * size_t(w), [&] {
    for (int i = 0; i < h; i++)
      if (w) std::memcpy(static_cast<void*>(p + size_t(i) * size_t(w)), m[i], sizeof(cplx) * size_t(w));
  });
  return a;
}

// ---- Wavelets ----

const qel_wavelet_lifting_t* lifting_of(const std::string& name) {
  // Only these two exact names are accepted; any other raises ValueError naming the value given.
  if (name == "9/7") return qel_wavelet_lifting_97;
  if (name == "5/3") return qel_wavelet_lifting_53;
  throw py::value_error("wavelet must be \"9/7\" or \"5/3\", not \"" + name + "\"");
}

// More levels than the 32 splits an int length allows only renormalise a
// single sample again and again; they are refused.
int checked_levels(int levels) { return checked_int(levels, "levels", 0, 32); }

// The wavelet name and level count are checked before the array, so a bad name raises without
// converting data; the input copy v is freed when the lambda returns, leaving only the new result.
py::array_t<double> wavelet_1d(py::handle x, const std::string& wavelet, int levels, bool forward) {
  const qel_wavelet_lifting_t* lifting = lifting_of(wavelet);
  checked_levels(levels);
  real_array a = as_real(x, forward ? "x" : "coeffs", 1);
  Vec r = run([&] {
    Vec v = vec_of(a);
    return Vec(forward ? qel_dwt(v.get(), lifting, levels) : qel_idwt(v.get(), lifting, levels));
  });
  return array_of(r.get());
}

// The matrix counterpart of wavelet_1d, with the pyramid transforms; argument names in messages
// follow the direction.
py::array_t<double> wavelet_2d(py::handle x, const std::string& wavelet, int levels, bool forward) {
  const qel_wavelet_lifting_t* lifting = lifting_of(wavelet);
  checked_levels(levels);
  real_array a = as_real(x, forward ? "image" : "coeffs", 2);
  Mat r = run([&] {
    Mat m = mat_of(a);
    return Mat(forward ? qel_dwt2D(m.get(), lifting, levels) : qel_idwt2D(m.get(), lifting, levels));
  });
  return array_of(r.get());
}

// Builds a wavelet object and a separable 2D transform from it, applies one of the transform's two
// function pointers, and destroys both before returning.
py::array_t<double> separable(py::handle x, const std::string& wavelet, int levels, bool forward) {
  const qel_wavelet_lifting_t* lifting = lifting_of(wavelet);
  checked_levels(levels);
  real_array a = as_real(x, forward ? "image" : "coeffs", 2);
  Mat r = run([&] {
    Mat m = mat_of(a);
    // Destroys the separable transform before the wavelet it was built from, and runs on return as
    // well as when a library error or bad_alloc leaves the lambda; a member still null is skipped.
    struct Objects {
      qel_wavelet_t* wavelet = nullptr;
      qel_separable2D_t* separable = nullptr;
      ~Objects() {
        if (separable) separable->base.base.destructor(separable);
        if (wavelet) wavelet->base.base.destructor(wavelet);
      }
    } objects;
    objects.wavelet = qel_wavelet_new(lifting, levels);
    // The block is handed to the library's constructor, which builds the transform inside it.
    void* block = std::malloc(sizeof(qel_separable2D_t));
    if (!block) throw std::bad_alloc();
    objects.separable = qel_separable2D_t_instanciate(block, 0, &objects.wavelet->base);
    qel_transform2D_t* t = &objects.separable->base;
    // The result matrix is new and owned by the returned Mat; m, the copy of the input, is freed
    // when the lambda ends.
    return Mat(forward ? t->transform(t, m.get()) : t->itransform(t, m.get()));
  });
  return array_of(r.get());
}

// The block of a subband in the 2D wavelet's layout: level 1 is the finest;
// type 1 upper right, 2 lower right, 3 lower left (the three details of the
// level), 4 upper left (everything coarser).
py::array_t<double> subband(py::handle coeffs, int level, int type) {
  // Pure index arithmetic on the array, without the library: split(n, s) is n / 2^s rounded up.
  // For a 100 x 100 matrix at level 2, r1 = c1 = 25 and r0 = c0 = 50, so type 2 is rows and
  // columns 25 to 49 and type 4 is rows and columns 0 to 24.
  real_array a = as_real(coeffs, "coeffs", 2);
  checked_int(level, "level", 1, 32);
  checked_int(type, "type", 1, 4);
  int64_t H = rows_of(a), W = cols_of(a);
  auto split = [](int64_t n, int s) { return (n + (int64_t(1) << s) - 1) >> s; };
  // At level 1, r0 and c0 are the full height and width since split by 2^0 leaves n; when an
  // extent is 1, r1 equals r0 and the detail blocks on that side are empty.
  int64_t r1 = split(H, level), r0 = split(H, level - 1), c1 = split(W, level), c0 = split(W, level - 1);
  int64_t top = type == 1 || type == 4 ? 0 : r1, bottom = type == 1 || type == 4 ? r1 : r0;
  int64_t left = type == 3 || type == 4 ? 0 : c1, right = type == 3 || type == 4 ? c1 : c0;
  py::array_t<double> out({py::ssize_t(bottom - top), py::ssize_t(right - left)});
  // Builds a new array element by element, so the result never shares memory with coeffs.
  for (int64_t i = top; i < bottom; i++)
    for (int64_t j = left; j < right; j++) out.mutable_at(i - top, j - left) = a.at(i, j);
  return out;
}

// ---- Fourier transforms and filtering ----

py::array_t<std::complex<double>> fourier(py::handle x, bool inverse) {
  // Real input becomes complex with zero imaginary parts; both directions take any length.
  complex_array a = as_complex(x, "x", 1);
  Cvec r = run([&] {
    Cvec v = cvec_of(a);
    return Cvec(inverse ? qel_idft(v.get()) : qel_dft(v.get()));
  });
  return array_of(r.get());
}

// z is converted to the library's complex type through qel_cplx_make.
py::array_t<std::complex<double>> fzt(py::handle x, std::complex<double> z) {
  complex_array a = as_complex(x, "x", 1);
  Cvec r = run([&] {
    Cvec v = cvec_of(a);
    return Cvec(qel_fzt(v.get(), qel_cplx_make(z.real(), z.imag())));
  });
  return array_of(r.get());
}

// The real path is taken only when neither input is complex; otherwise both become complex128 and
// the FFT path runs.
py::array conv(py::handle a, py::handle b) {
  if (!is_complex(a) && !is_complex(b)) {
    real_array x = as_real(a, "a", 1), y = as_real(b, "b", 1);
    // The real result has len(a) + len(b) - 1 values, which must fit in int; lengths 3 and 2 give
    // 4.
    if (int64_t(x.size()) + int64_t(y.size()) - 1 > INT_MAX) throw py::value_error("a and b are too long");
    Vec r = run([&] {
      Vec u = vec_of(x), v = vec_of(y);
      return Vec(vec_conv(u.get(), v.get()));
    });
    return array_of(r.get());
  }
  complex_array x = as_complex(a, "a", 1), y = as_complex(b, "b", 1);
  // The FFT path uses a stricter bound: twice the summed lengths must fit in int.
  if (2 * (int64_t(x.size()) + int64_t(y.size())) > INT_MAX) throw py::value_error("a and b are too long");
  Cvec r = run([&] {
    Cvec u = cvec_of(x), v = cvec_of(y);
    return Cvec(cvec_fft_conv(u.get(), v.get()));
  });
  return array_of(r.get());
}

py::array_t<std::complex<double>> corr(py::handle a, py::handle b) {
  complex_array x = as_complex(a, "a", 1), y = as_complex(b, "b", 1);
  // The bound on four times the longer length is checked before the library sees the inputs.
  if (4 * std::max(int64_t(x.size()), int64_t(y.size())) > INT_MAX) throw py::value_error("a and b are too long");
  Cvec r = run([&] {
    Cvec u = cvec_of(x), v = cvec_of(y);
    return Cvec(cvec_fft_corr(u.get(), v.get()));
  });
  return array_of(r.get());
}

py::array_t<std::complex<double>> autocorr(py::handle a) {
  complex_array x = as_complex(a, "a", 1);
  // The same bound as corr, on four times the length.
  if (4 * int64_t(x.size()) > INT_MAX) throw py::value_error("a is too long");
  Cvec r = run([&] {
    Cvec u = cvec_of(x);
    return Cvec(cvec_fft_autocorr(u.get()));
  });
  return array_of(r.get());
}

// The empty-kernel check comes first: with zero rows or columns the range for cy or cx would be 0
// to -1 and the message would not say why.
py::array_t<double> filter_fir(py::handle image, py::handle kernel, int cx, int cy) {
  real_array m = as_real(image, "image", 2), f = as_real(kernel, "kernel", 2);
  if (f.size() == 0) throw py::value_error("kernel must not be empty, its shape is " + shape_text(f));
  // cx is a column of the kernel and cy a row; for a 3 x 3 kernel both lie in 0 to 2, and 1, 1
  // centres it.
  checked_int(cx, "cx", 0, cols_of(f) - 1);
  checked_int(cy, "cy", 0, rows_of(f) - 1);
  Mat r = run([&] {
    Mat M = mat_of(m), F = mat_of(f);
    return Mat(mat_filter_fir(M.get(), F.get(), cx, cy));
  });
  return array_of(r.get());
}

// ---- Trellis decoders ----

// The arguments of a decoder, checked against the trellis as the decoders
// require, then copied into library containers (without the GIL).
struct TrellisProblem {
  // Arrays kept alive for the decode; each is C-ordered float64, read later by the container
  // builders without the GIL.
  real_array likelihoods, prior, initial, final_, side_probabilities;
  std::vector<int64_t> trellis, side_times;
  // K is the trellis height (symbols), S its width (states), side_rows the number of side times.
  py::ssize_t K = 0, S = 0, side_rows = 0;
  bool has_final = false;

  TrellisProblem(py::handle lik, py::handle tr, py::handle pr, py::handle init, py::handle fin, py::handle times,
                 py::handle side) {
    // Entries -1 (no transition) to S - 1: the bounds follow the width.
    py::array t = numeric(tr, "trellis");
    // The shape is checked before t.shape(1) is read for the entry bound.
    check_shape(t, "trellis", 2);
    // With width 4, entries must lie in -1 to 3; with width 0, the bound stays -1. K and S are set
    // here, and everything after depends on them.
    trellis = as_integers(t, "trellis", 2, -1, std::max<py::ssize_t>(t.shape(1) - 1, -1), &K, &S);
    // trellis_mat builds an int-sized K x S library matrix, so the product must fit in int.
    if (K * S > INT_MAX) throw py::value_error("trellis has too many entries");
    likelihoods = as_real(lik, "likelihoods", 2);
    // Only the rows are checked against K; extra rows are allowed and the columns (the steps) are
    // left to the library.
    if (likelihoods.shape(0) < K)
      throw py::value_error("likelihoods need a row per trellis row (" + std::to_string(K) + "), shape is " +
                            shape_text(likelihoods));
    prior = as_real(pr, "prior", 2);
    if (prior.shape(0) < K || prior.shape(1) < S)
      throw py::value_error("prior must be at least as large as the trellis " + shape_text(t) + ", shape is " +
                            shape_text(prior));
    // at_least reads S, so initial and final can only be checked after the trellis.
    initial = at_least(init, "initial");
    has_final = !fin.is_none();
    // final_ stays an empty array when None was given; it is read only when has_final is true.
    if (has_final) final_ = at_least(fin, "final");
    // Exactly one of the two given is a ValueError; neither means no side information.
    if (times.is_none() != side.is_none())
      throw py::value_error("side_times and side_probabilities come together");
    if (!times.is_none()) {
      // Any int value is accepted for the times; side_rows takes their count.
      side_times = as_integers(times, "side_times", 1, INT_MIN, INT_MAX, &side_rows);
      side_probabilities = as_real(side, "side_probabilities", 2);
      // One row per time exactly, at least S columns per row.
      if (side_probabilities.shape(0) != side_rows || side_probabilities.shape(1) < S)
        throw py::value_error("side_probabilities need one row of at least " + std::to_string(S) +
                              " states per side time, shape is " + shape_text(side_probabilities));
    }
  }

  // A one-dimensional real array of at least S values; longer is accepted.
  real_array at_least(py::handle obj, const char* name) {
    real_array v = as_real(obj, name, 1);
    if (v.shape(0) < S)
      throw py::value_error(std::string(name) + " needs a value per state (" + std::to_string(S) + "), length is " +
                            std::to_string(v.shape(0)));
    return v;
  }

  // Python's -1 for a missing transition becomes NULL_INDEX; other entries, already checked to be
  // below S, are copied as ints.
  Imat trellis_mat() const {
    imat m = imat_new(int(K), int(S));
    for (int j = 0; j < K; j++)
      for (int s = 0; s < S; s++) {
        int64_t next = trellis[size_t(j) * size_t(S) + size_t(s)];
        m[j][s] = next < 0 ? NULL_INDEX : int(next);
      }
    return Imat(m);
  }

  // The int narrowing keeps every value because as_integers bounded the times to the int range.
  Ivec times_vec() const {
    ivec v = ivec_new(int(side_rows));
    for (int i = 0; i < side_rows; i++) v[i] = int(side_times[size_t(i)]);
    return Ivec(v);
  }

  // A decode with side information can run without side times (final None alone); then
  // side_probabilities was never set, so an empty 0 x S matrix is built instead of reading it.
  Mat side_mat() const {
    if (side_rows == 0) return Mat(mat_new(0, int(S)));
    return mat_of(side_probabilities);
  }
};

enum class Decoder { viterbi, logviterbi, bcjr };

// Argument checks first, then one of five library decoders by which and by whether side
// information applies.
py::array decode_trellis(Decoder which, py::handle lik, py::handle tr, py::handle pr, py::handle init,
                         py::handle fin, py::handle times, py::handle side) {
  TrellisProblem p(lik, tr, pr, init, fin, times, side);
  // Side variants are used when side times are given or when final is None. viterbi with final and
  // no times calls viterbi; without final it calls viterbi_side with an empty time list.
  bool with_side = !times.is_none() || !p.has_final;
  // logviterbi needs a final vector and takes no times, so with_side is false for it and it always
  // reaches the logviterbi call below.
  if (which == Decoder::logviterbi && !p.has_final) throw py::value_error("logviterbi needs log_final");
  if (which == Decoder::logviterbi && !times.is_none())
    throw py::value_error("logviterbi takes no side information");
  // The side variants take no final vector, so final and side information together are refused for
  // viterbi and bcjr.
  if (which != Decoder::logviterbi && p.has_final && !times.is_none())
    throw py::value_error("side information goes with final=None (uniform final state)");
  if (which == Decoder::bcjr) {
    // bcjr's result is a real matrix of probabilities; every other decoder returns a vector of
    // symbols.
    Mat r = run([&] {
      Mat L = mat_of(p.likelihoods), P = mat_of(p.prior);
      Imat T = p.trellis_mat();
      Vec I = vec_of(p.initial);
      if (with_side) {
        Ivec t = p.times_vec();
        Mat s = p.side_mat();
        return Mat(bcjr_side(L.get(), T.get(), P.get(), I.get(), t.get(), s.get()));
      }
      Vec F = vec_of(p.final_);
      return Mat(bcjr(L.get(), T.get(), P.get(), I.get(), F.get()));
    });
    return array_of(r.get());
  }
  Ivec r = run([&] {
    Mat L = mat_of(p.likelihoods), P = mat_of(p.prior);
    Imat T = p.trellis_mat();
    Vec I = vec_of(p.initial);
    if (with_side) {
      Ivec t = p.times_vec();
      Mat s = p.side_mat();
      return Ivec(viterbi_side(L.get(), T.get(), P.get(), I.get(), t.get(), s.get()));
    }
    Vec F = vec_of(p.final_);
    if (which == Decoder::logviterbi) return Ivec(logviterbi(L.get(), T.get(), P.get(), I.get(), F.get()));
    return Ivec(viterbi(L.get(), T.get(), P.get(), I.get(), F.get()));
  });
  // symbols_array turns NULL_INDEX entries of the path into -1.
  return symbols_array(r.get());
}

// ---- Convolutional codes ----

class ConvolutionalCode {
 public:
  // Builds the library's code from a k x n generator matrix; all checks and copies happen before
  // the library sees them.
  ConvolutionalCode(py::handle generators, long long feedback) {
    py::array g = numeric(generators, "generators");
    // A one-dimensional array becomes one row, a code with k = 1.
    if (g.ndim() == 1) g = g.reshape({py::ssize_t(1), g.shape(0)});
    py::ssize_t k = 0, n = 0;
    // Generator entries must be whole numbers from 0 to INT_MAX; k and n come from the shape.
    std::vector<int64_t> values = as_integers(g, "generators", 2, 0, INT_MAX, &k, &n);
    int fb = checked_int(feedback, "feedback", 0, INT_MAX);
    // Built inside run, so a code the library rejects raises qel.Error; the generator copy G is
    // freed when the lambda ends.
    code_ = run([&] {
      Imat G(new_int_mat<int>(values, int(k), int(n), imat_new));
      void* block = std::malloc(sizeof(qel_convolutional_code_t));
      if (!block) throw std::bad_alloc();
      // A code that cannot be built reports an error; the constructor then
      // releases the block with what it had built (it must not be freed
      // here too).
      return qel_convolutional_code_t_instanciate(block, 0, G.get(), fb);
    });
  }
  ConvolutionalCode(const ConvolutionalCode&) = delete;
  ConvolutionalCode& operator=(const ConvolutionalCode&) = delete;
  // code_ is never null here: the constructor either stored the code or threw, and a constructor
  // that throws runs no destructor.
  ~ConvolutionalCode() { code_->base.destructor(code_); }

  // Any non-zero value is a 1 bit, so 2.0 and -1.0 count as 1 and NaN also compares non-zero.
  py::array_t<uint8_t> encode(py::handle bits) const {
    real_array a = as_real(bits, "bits", 1);
    Bvec r = run([&] {
      Bvec b(bvec_new(int(a.size())));
      for (py::ssize_t i = 0; i < a.size(); i++) b.get()[i] = a.data()[i] != 0;
      return Bvec(code_->encode(code_, b.get()));
    });
    return array_of(r.get());
  }

  py::array_t<uint8_t> decode(py::handle log_likelihoods) const {
    real_array a = as_real(log_likelihoods, "log_likelihoods", 2);
    // At least num_labels rows; more rows are accepted.
    if (a.shape(0) < code_->num_labels)
      throw py::value_error("log_likelihoods need 2**n = " + std::to_string(code_->num_labels) +
                            " rows, shape is " + shape_text(a));
    // The decoded output has k bits per column, which must fit in int: 1000 columns with k = 2
    // give 2000 bits.
    if (int64_t(a.shape(1)) * code_->k > INT_MAX) throw py::value_error("log_likelihoods has too many steps");
    Bvec r = run([&] {
      Mat L = mat_of(a);
      return Bvec(qel_viterbi_decode(code_, L.get()));
    });
    return array_of(r.get());
  }

  // The accessors read the code's fields directly; none calls the library.
  int k() const { return code_->k; }
  int n() const { return code_->n; }
  int memory() const { return code_->memory; }
  int num_states() const { return code_->num_states; }
  int feedback() const { return code_->feedback; }
  // The generator matrix is widened to int64 on the way out, as every integer result of the module
  // is.
  py::array_t<int64_t> generators() const { return matrix_array_of<int64_t>(code_->generators); }

 private:
  qel_convolutional_code_t* code_ = nullptr;
};

// ---- Source statistics ----

double entropy_of(py::handle pdf) {
  // The probability vector is passed as given; entries are not checked for sign or sum here.
  real_array a = as_real(pdf, "pdf", 1);
  return run([&] {
    Vec v = vec_of(a);
    return entropy(v.get());
  });
}

// Symbols as the library's ints; those outside 0 .. n - 1, which the
// histograms skip, become -1.
Ivec symbols_of(const std::vector<int64_t>& data, int n) {
  // Mapping here, before narrowing to int, keeps int64 values beyond the int range from wrapping
  // into 0 .. n - 1. With n = 4, [0, 5, -2, 3] becomes [0, -1, -1, 3].
  ivec v = ivec_new(int(data.size()));
  for (size_t i = 0; i < data.size(); i++) v[i] = data[i] >= 0 && data[i] < n ? int(data[i]) : -1;
  return Ivec(v);
}

py::array histogram_of(py::handle data, int n, bool normalized) {
  // n may be 0, in which case every symbol becomes -1.
  checked_int(n, "n", 0, INT_MAX);
  // The full int64 range is accepted; symbols_of does the filtering.
  std::vector<int64_t> symbols = as_integers(data, "data", 1, INT64_MIN, INT64_MAX);
  // The normalized histogram is a real vector, the plain one an int vector widened to int64.
  if (normalized) {
    Vec r = run([&] {
      Ivec d = symbols_of(symbols, n);
      return Vec(histogram_normalized(n, d.get()));
    });
    return array_of(r.get());
  }
  Ivec r = run([&] {
    Ivec d = symbols_of(symbols, n);
    return Ivec(histogram(n, d.get()));
  });
  return array_of(r.get());
}

py::array_t<double> markov_stationary(py::handle P) {
  // The matrix is copied as given; the library computes the stationary vector from it.
  real_array a = as_real(P, "P", 2);
  Vec r = run([&] {
    Mat m = mat_of(a);
    return Vec(markov_marg_pdf(m.get()));
  });
  return array_of(r.get());
}

double markov_entropy(py::handle P) {
  real_array a = as_real(P, "P", 2);
  return run([&] {
    Mat m = mat_of(a);
    return entropy_markov(m.get());
  });
}

// alpha and beta go to the library as given, without a sign check here.
py::array_t<double> gg_pdf(py::handle x, double alpha, double beta) {
  real_array a = as_real(x, "x", 1);
  Vec r = run([&] {
    Vec v = vec_of(a);
    return Vec(source_pdf_GG(v.get(), alpha, beta));
  });
  return array_of(r.get());
}

std::pair<double, double> gg_fit(py::handle histogram, py::handle x, double alpha, double beta) {
  real_array h = as_real(histogram, "histogram", 1), a = as_real(x, "x", 1);
  // The histogram and the points must pair up one to one.
  if (h.size() != a.size())
    throw py::value_error("histogram and x must have the same length, not " + std::to_string(h.size()) + " and " +
                          std::to_string(a.size()));
  // Written as !(x > 0) so NaN is refused too.
  if (!(alpha > 0) || !(beta > 0)) throw py::value_error("alpha and beta must be positive");
  return run([&] {
    Vec hv = vec_of(h), xv = vec_of(a);
    // The library updates the guesses in place through the pointers; the copies are returned as
    // the pair.
    double al = alpha, be = beta;
    source_estim_GG_from_histo(hv.get(), xv.get(), &al, &be);
    return std::make_pair(al, be);
  });
}

// ---- Random numbers (with the GIL: one generator for the process) ----

py::object random_values(const py::object& shape, double (*draw)()) {
  // None gives one Python float from a single draw.
  if (shape.is_none()) return py::float_(draw());
  // Integers are anything with __index__ (Python and NumPy integers).
  auto extent = [](py::handle d) {
    // Accepts only objects with __index__ (Python and NumPy integers), so 2.0 is refused with
    // TypeError.
    PyObject* i = PyNumber_Index(d.ptr());
    if (!i) {
      PyErr_Clear();
      throw py::type_error("shape must be None, an integer or a sequence of integers");
    }
    py::ssize_t n = PyLong_AsSsize_t(i);
    Py_DECREF(i);
    // PyLong_AsSsize_t gives -1 with an error set on overflow; that is reported as a too-large
    // shape instead of a negative extent.
    if (n == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::value_error("shape is too large");
    }
    return n;
  };
  std::vector<py::ssize_t> dims;
  // An integer is one dimension; only tuples and lists are read as sequences, so an ndarray shape
  // argument is a TypeError.
  if (PyIndex_Check(shape.ptr())) {
    dims.push_back(extent(shape));
  } else if (py::isinstance<py::tuple>(shape) || py::isinstance<py::list>(shape)) {
    for (py::handle d : shape) dims.push_back(extent(d));
  } else {
    throw py::type_error("shape must be None, an integer or a sequence of integers");
  }
  // Zero extents pass and give an empty array with no draws.
  for (py::ssize_t d : dims)
    if (d < 0) throw py::value_error("shape must not be negative");
  py::array_t<double> a(dims);
  double* p = a.mutable_data();
  // Runs with the GIL held, drawing once per element in C order: shape (2, 3) takes six draws, row
  // 0 first.
  for (py::ssize_t i = 0; i < a.size(); i++) p[i] = draw();
  return a;
}

// ---- Files ----

std::string path_of(py::handle file) {
  // os.fspath accepts str, bytes and path-like objects; bytes paths keep their raw bytes, str
  // paths become UTF-8.
  py::object p = py::module_::import("os").attr("fspath")(file);
  std::string s;
  if (py::isinstance<py::bytes>(p))
    s = p.cast<py::bytes>();
  else
    s = p.cast<std::string>();
  // A NUL would end the path early for the C file functions, so it is refused outright.
  if (s.find('\0') != std::string::npos) throw py::value_error("file name contains a NUL byte");
  return s;
}

[[noreturn]] void raise_os_error(const std::string& path) {
  // Builds the OSError from the current errno, so the caller must call this right after the
  // failing file function.
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

// Opens the file as the caller asked, so that a missing or forbidden file is
// an OSError with the system's reason rather than a message on stdout.
void check_openable(const std::string& path, const char* mode) {
  // errno is reset so a failing fopen leaves its own reason for the OSError; with "wb" the probe
  // already creates or empties the file.
  errno = 0;
  FILE* f = std::fopen(path.c_str(), mode);
  if (!f) raise_os_error(path);
  std::fclose(f);
}

// The readers answer a refused file with an empty matrix and a warning:
// that is an error here, with the warning's text.
template <class F>
Mat read_matrix(const std::string& path, F read) {
  check_openable(path, "rb");
  std::vector<std::string> warnings;
  // The warnings are kept rather than emitted, because a refused file shows up only as a warning
  // and an empty result.
  Mat m = run_collecting([&] { return Mat(read(path.c_str())); }, warnings);
  // A null result raises qel.Error; the warnings are emitted first without raising, so no filter
  // replaces that error.
  if (!m.get()) {
    emit_warnings(warnings, false);
    throw library_error("Unable to open file " + path);
  }
  // An empty 0 x 0 matrix with warnings is taken as a refused file, and the first warning becomes
  // the error's text.
  if (mat_height(m.get()) == 0 && mat_width(m.get()) == 0 && !warnings.empty())
    throw library_error(path + ": " + warnings.front());
  // A successful read hands its warnings to Python, where filters may still turn one into an
  // exception.
  emit_warnings(warnings, true);
  return m;
}

py::array_t<double> read_pnm(py::handle file) {
  std::string path = path_of(file);
  Mat m = read_matrix(path, mat_pgm_read);
  return array_of(m.get());
}

// The image is checked before the file is probed, so a bad image leaves an existing file
// untouched.
void write_pnm(py::handle file, py::handle image) {
  std::string path = path_of(file);
  real_array a = as_real(image, "image", 2);
  check_openable(path, "wb");
  int ok = run([&] {
    Mat m = mat_of(a);
    return mat_pgm_write(path.c_str(), m.get());
  });
  // mat_pgm_write's zero result is the failure case, raised as qel.Error.
  if (!ok) throw library_error("cannot write " + path);
}

std::pair<py::array_t<double>, int> read_wav(py::handle file) {
  std::string path = path_of(file);
  // The samples are read first, so a bad file fails there; wav_info then reads the header again
  // for the rate, its warnings discarded.
  Mat m = read_matrix(path, mat_wav_read);
  int channels = 0, rate = 0, bits = 0, length = 0;
  std::vector<std::string> ignored;
  run_collecting([&] { wav_info(path.c_str(), &channels, &rate, &bits, &length); }, ignored);
  return {array_of(m.get()), rate};
}

void write_wav(py::handle file, py::handle samples, int rate, int bits) {
  std::string path = path_of(file);
  py::array a = numeric(samples, "samples");
  // A one-dimensional array becomes one row, a single channel.
  if (a.ndim() == 1) a = a.reshape({py::ssize_t(1), a.shape(0)});
  real_array s = as_real(a, "samples", 2);
  checked_int(rate, "rate", 1, INT_MAX);
  // bits must be from 1 to 32; the rate must be positive.
  checked_int(bits, "bits", 1, 32);
  check_openable(path, "wb");
  std::vector<std::string> warnings;
  // The warnings are kept, not emitted: on success there are none to show.
  run_collecting(
      [&] {
        Mat m = mat_of(s);
        mat_wav_write(path.c_str(), m.get(), rate, bits);
      },
      warnings);
  // The writer warns only when it writes nothing.
  if (!warnings.empty()) throw library_error(path + ": " + warnings.front());
}

// Binary records.  A kind names the element form of the records: vec, fvec,
// ivec, bvec, cvec for vector records, mat, fmat, imat, bmat, cmat for
// matrix records.
struct RecordKind {
  // The kind's name, kept for error messages.
  std::string name;
  char element;  // 'd' double, 'f' float, 'i' int, 'b' byte, 'c' complex
  bool matrix;
};

// The element comes from the first letter, except that vec and mat mean double: "imat" gives {'i',
// true}, "fvec" gives {'f', false}.
RecordKind record_kind(const std::string& name) {
  static const char* const names[] = {"vec", "fvec", "ivec", "bvec", "cvec", "mat", "fmat", "imat", "bmat", "cmat"};
  for (const char* n : names)
    if (name == n) {
      char e = name[0] == 'v' || name[0] == 'm' ? 'd' : name[0];
      return {name, e, name.find("mat") != std::string::npos};
    }
  throw py::value_error("kind must be one of vec, fvec, ivec, bvec, cvec, mat, fmat, imat, bmat, cmat; not \"" +
                        name + "\"");
}

// Closes the file when the function leaves by an exception; the writers take f out with
// std::exchange so they can test fclose themselves and the destructor skips it.
struct File {
  FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
};

// Converts and checks every array first, then writes them all in one run.
void write_records(py::handle file, py::handle arrays, const std::string& kind_name, bool append) {
  std::string path = path_of(file);
  RecordKind kind = record_kind(kind_name);
  int ndim = kind.matrix ? 2 : 1;
  const char* what = kind.matrix ? "every matrix record" : "every vector record";
  // Everything is converted and checked before the file is touched.
  py::list items;
  // A single ndarray is one record; anything else is iterated as a sequence of records. A 2D
  // ndarray with a vector kind is one record and is refused by its shape, not split into rows.
  if (py::isinstance<py::array>(arrays))
    items.append(arrays);
  else
    for (py::handle a : py::iter(arrays)) items.append(a);
  // Each item goes to exactly one of reals, complexes or integers, fixed by the kind, so record r
  // is element r of that vector and of shapes.
  std::vector<real_array> reals;
  std::vector<complex_array> complexes;
  std::vector<std::vector<int64_t>> integers;
  std::vector<std::pair<int, int>> shapes;
  for (py::handle a : items) {
    py::ssize_t rows = 0, cols = 1;
    if (kind.element == 'c') {
      complexes.push_back(as_complex(a, what, ndim));
      rows = complexes.back().shape(0);
      if (ndim == 2) cols = complexes.back().shape(1);
    } else if (kind.element == 'i' || kind.element == 'b') {
      // ivec and imat take the int range, bvec and bmat 0 to 255, so the narrowing in new_int_mat
      // and the loops below keeps every value.
      integers.push_back(kind.element == 'i' ? as_integers(a, what, ndim, INT_MIN, INT_MAX, &rows, &cols)
                                             : as_integers(a, what, ndim, 0, 255, &rows, &cols));
    } else {
      reals.push_back(as_real(a, what, ndim));
      rows = reals.back().shape(0);
      if (ndim == 2) cols = reals.back().shape(1);
    }
    // The int casts keep the extents, which check_shape bounded.
    shapes.emplace_back(int(rows), int(cols));
  }
  // The file is opened, and truncated unless appending, only after every item passed, so a bad
  // item leaves the file as it was.
  File out;
  out.f = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (!out.f) raise_os_error(path);
  // Runs without the GIL; the converted arrays stay alive in the vectors for the whole write.
  run([&] {
    for (size_t r = 0; r < shapes.size(); r++) {
      auto [h, w] = shapes[r];
      switch (kind.element) {
        case 'd':
        case 'f':
          if (kind.matrix) {
            Mat m(new_mat(reals[r].data(), h, w));
            (kind.element == 'd' ? mat_fwrite : fmat_fwrite)(out.f, m.get());
          } else {
            Vec v(new_vec(reals[r].data(), h));
            (kind.element == 'd' ? vec_fwrite : fvec_fwrite)(out.f, v.get());
          }
          break;
        case 'c':
          if (kind.matrix) {
            cmat m = cmat_new(h, w);
            // Owned at once, so the matrix is freed if a later step throws.
            Cmat owner(m);
            for (int i = 0; i < h; i++)
              if (w)
                std::memcpy(static_cast<void*>(m[i]), complexes[r].data() + size_t(i) * size_t(w),
                            sizeof(cplx) * size_t(w));
            cmat_fwrite(out.f, m);
          } else {
            Cvec v(new_cvec(complexes[r].data(), h));
            cvec_fwrite(out.f, v.get());
          }
          break;
        case 'i':
          if (kind.matrix) {
            Imat m(new_int_mat<int>(integers[r], h, w, imat_new));
            imat_fwrite(out.f, m.get());
          } else {
            Ivec v(ivec_new(h));
            for (int i = 0; i < h; i++) v.get()[i] = int(integers[r][size_t(i)]);
            ivec_fwrite(out.f, v.get());
          }
          break;
        case 'b':
          if (kind.matrix) {
            Bmat m(new_int_mat<byte>(integers[r], h, w, bmat_new));
            bmat_fwrite(out.f, m.get());
          } else {
            Bvec v(bvec_new(h));
            for (int i = 0; i < h; i++) v.get()[i] = byte(integers[r][size_t(i)]);
            bvec_fwrite(out.f, v.get());
          }
          break;
      }
    }
  });
  // A write error is read from the stream before closing; a failing fclose also counts, and either
  // raises OSError.
  bool failed = std::ferror(out.f) != 0;
  failed = std::fclose(std::exchange(out.f, nullptr)) != 0 || failed;
  if (failed) raise_os_error(path);
}

py::list read_records(py::handle file, const std::string& kind_name) {
  std::string path = path_of(file);
  RecordKind kind = record_kind(kind_name);
  // Refused before the file is opened, since no reader for float matrix records is used here.
  if (kind.matrix && kind.element == 'f') throw py::value_error("float matrix records cannot be read back");
  File in;
  in.f = std::fopen(path.c_str(), "rb");
  if (!in.f) raise_os_error(path);
  // The file's size bounds the loop: reading stops exactly at its end.
  if (std::fseek(in.f, 0, SEEK_END) != 0) raise_os_error(path);
  long size = std::ftell(in.f);
  std::rewind(in.f);
  py::list records;
  for (;;) {
    // The offset before each record is kept for the error message; an empty file gives an empty
    // list.
    long at = std::ftell(in.f);
    if (at < 0) raise_os_error(path);
    if (at >= size) break;
    bool ok = false;
    py::object record;
    switch (kind.element) {
      case 'd':
      case 'f':
        if (kind.matrix) {
          // Only double matrices reach this reader, as float matrices were refused above.
          Mat m = run([&] { return Mat(mat_new_fread(in.f)); });
          if ((ok = m.get() != nullptr)) record = array_of(m.get());
        } else {
          // fvec records are read by the float reader but come back as float64 vectors.
          Vec v = run([&] { return Vec((kind.element == 'd' ? vec_new_fread : fvec_new_fread)(in.f)); });
          if ((ok = v.get() != nullptr)) record = array_of(v.get());
        }
        break;
      case 'c':
        if (kind.matrix) {
          Cmat m = run([&] { return Cmat(cmat_new_fread(in.f)); });
          if ((ok = m.get() != nullptr)) record = array_of(m.get());
        } else {
          Cvec v = run([&] { return Cvec(cvec_new_fread(in.f)); });
          if ((ok = v.get() != nullptr)) record = array_of(v.get());
        }
        break;
      case 'i':
        if (kind.matrix) {
          Imat m = run([&] { return Imat(imat_new_fread(in.f)); });
          if ((ok = m.get() != nullptr)) record = matrix_array_of<int64_t>(m.get());
        } else {
          Ivec v = run([&] { return Ivec(ivec_new_fread(in.f)); });
          if ((ok = v.get() != nullptr)) record = array_of(v.get());
        }
        break;
      case 'b':
        if (kind.matrix) {
          Bmat m = run([&] { return Bmat(bmat_new_fread(in.f)); });
          if ((ok = m.get() != nullptr)) record = matrix_array_of<uint8_t>(m.get());
        } else {
          Bvec v = run([&] { return Bvec(bvec_new_fread(in.f)); });
          if ((ok = v.get() != nullptr)) record = array_of(v.get());
        }
        break;
    }
    // A null result from any reader means a record that could not be read at this offset.
    if (!ok)
      throw library_error(path + ": broken " + kind.name + " record at byte " + std::to_string(at) + " of " +
                          std::to_string(size));
    // Records are added in file order; each read runs in its own run call, releasing the GIL per
    // record.
    records.append(record);
  }
  return records;
}

py::array_t<uint8_t> read_bits(py::handle file, long long n) {
  std::string path = path_of(file);
  // n at or below 0 becomes 0, which asks for all bits; -5 gives 0, and values above INT_MAX are
  // refused.
  int count = checked_int(std::max(n, 0LL), "n", 0, INT_MAX);
  check_openable(path, "rb");
  Bvec r = run([&] { return Bvec(bvec_file_read_bits(path.c_str(), count)); });
  return array_of(r.get());
}

// The bit file format (first bit in the most significant bit of the first
// byte, zero padding) packed by the library; written here rather than by
// bvec_file_write_bits, which reports on standard output.
void write_bits(py::handle file, py::handle bits) {
  std::string path = path_of(file);
  // Any int64 is accepted; only its lowest bit is used.
  std::vector<int64_t> values = as_integers(bits, "bits", 1, INT64_MIN, INT64_MAX);
  File out;
  out.f = std::fopen(path.c_str(), "wb");
  if (!out.f) raise_os_error(path);
  // Rounds up to whole bytes: 3 bits need 1 byte, 9 need 2, none need 0.
  size_t bytes = (values.size() + 7) / 8;
  size_t written = run([&] {
    Bvec b(bvec_new(int(values.size())));
    // The lowest bit in two's complement: 2 gives 0, 3 gives 1, -1 gives 1.
    for (size_t i = 0; i < values.size(); i++) b.get()[i] = byte(values[i] & 1);
    // No bits write nothing, leaving an empty file.
    if (bytes == 0) return size_t(0);
    std::vector<byte> packed(bytes);
    bvec_pack(packed.data(), b.get());
    return std::fwrite(packed.data(), 1, bytes, out.f);
  });
  // A short fwrite or a failing fclose raises OSError.
  bool failed = written != bytes;
  failed = std::fclose(std::exchange(out.f, nullptr)) != 0 || failed;
  if (failed) raise_os_error(path);
}

}  // namespace

// ---- Memory ----
//
// The library gives every matrix row its own block, and a transform of a
// large image allocates and releases tens of megabytes per call.  With its
// starting thresholds glibc returns the freed top of the heap to the system
// at once and maps every large NumPy array afresh, so each call faults all
// its pages in again: on virtual machines that costs more than the transform
// (a 1024 x 1024 round trip took 90 ms instead of 6.7 ms on an AMD EPYC
// virtual machine, 8 cores shared with other work).  glibc raises these thresholds
// by itself as large blocks come and go, up to 32 MB for mapping and 64 MB
// for trimming; the module starts the process at that ceiling, unless the
// host chose its own values through glibc's environment variables.
static void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // Left alone when any of these variables is set, so a host's own tuning stays in force.
  if (!std::getenv("MALLOC_MMAP_THRESHOLD_") && !std::getenv("MALLOC_TRIM_THRESHOLD_") &&
      !std::getenv("GLIBC_TUNABLES")) {
    // 32 << 20 is 33554432 bytes (32 MiB) and 64 << 20 is 67108864 bytes (64 MiB).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  }
#endif
}

// ---- The module ----

PYBIND11_MODULE(_qel, m) {
  py::options options;
  // Each docstring starts with its own signature line, so pybind11's generated one is turned off.
  options.disable_function_signatures();

  m.doc() = "libqel from Python: wavelets, Fourier transforms, decoders, source statistics, files.";
  m.attr("__version__") = QEL_VERSION_STRING;

  // Static so the exception object lives as long as the process; qel.Error derives from
  // ValueError.
  static py::exception<library_error> error(m, "Error", PyExc_ValueError);
  error.doc() = "An error reported by libqel (its message); a ValueError.";
  // qel.Warning derives from UserWarning, so the usual warning filters apply to it.
  qel_warning_class = PyErr_NewExceptionWithDoc("qel.Warning", "A warning reported by libqel.", PyExc_UserWarning,
                                                nullptr);
  if (!qel_warning_class) throw py::error_already_set();
  m.attr("Warning") = py::handle(qel_warning_class);
  // Only library_error is translated here; any other exception leaves the lambda and goes on to
  // pybind11's other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const library_error& e) {
      PyErr_SetString(error.ptr(), message_text(e.what()).c_str());
    }
  });

  // Once per process, before any thread transforms: library errors become
  // exceptions (inside each call's scope, or through the module's handler),
  // warnings are kept for Python, and the Fourier tables are built.
#if !QEL_PYTHON_LIBRARY_SCOPE
  previous_error_handler = qel_set_error_handler(throw_library_error);
  // On a second initialisation the handler found is the module's own; it is forgotten so
  // throw_library_error never calls itself.
  if (previous_error_handler == throw_library_error) previous_error_handler = nullptr;
#endif
  previous_warning_handler = qel_set_warning_handler(keep_library_warning);
  // Same as for errors: the previous warning handler is kept only when it is not
  // keep_library_warning.
  if (previous_warning_handler == keep_library_warning) previous_warning_handler = nullptr;
  {
    // fft_init runs inside a module call and an error scope, so a library error here raises during
    // import instead of ending the process; its warnings stay pending and are dropped by the next
    // run on this thread.
    ModuleCall call;
    error_scope scope;
    fft_init();
  }
  // Tunes glibc's allocator once per process, at import.
  keep_freed_memory_for_reuse();

  // Wavelets
  m.def("dwt", [](py::handle x, const std::string& w, int levels) { return wavelet_1d(x, w, levels, true); },
        py::arg("x"), py::arg("wavelet") = "9/7", py::arg("levels") = 1,
        "dwt(x, wavelet=\"9/7\", levels=1) -> ndarray\n\n"
        "Wavelet coefficients of a 1D signal by lifting (\"9/7\" or \"5/3\"), same length as x:\n"
        "the approximation first, then the details from the coarsest to the finest.\n\n"
        "Example: c = qel.dwt(np.arange(16.0), \"9/7\", levels=3)");
  m.def("idwt", [](py::handle c, const std::string& w, int levels) { return wavelet_1d(c, w, levels, false); },
        py::arg("coeffs"), py::arg("wavelet") = "9/7", py::arg("levels") = 1,
        "idwt(coeffs, wavelet=\"9/7\", levels=1) -> ndarray\n\n"
        "The signal rebuilt from the coefficients of dwt with the same wavelet and levels.\n\n"
        "Example: x = qel.idwt(qel.dwt(x, \"5/3\", 4), \"5/3\", 4)");
  m.def("dwt2", [](py::handle x, const std::string& w, int levels) { return wavelet_2d(x, w, levels, true); },
        py::arg("image"), py::arg("wavelet") = "9/7", py::arg("levels") = 1,
        "dwt2(image, wavelet=\"9/7\", levels=1) -> ndarray\n\n"
        "2D wavelet pyramid of an image in one matrix of the image's shape: the approximation\n"
        "in the top-left corner, each level's three details around it (see subband).\n\n"
        "Example: c = qel.dwt2(image, \"9/7\", levels=5)");
  m.def("idwt2", [](py::handle c, const std::string& w, int levels) { return wavelet_2d(c, w, levels, false); },
        py::arg("coeffs"), py::arg("wavelet") = "9/7", py::arg("levels") = 1,
        "idwt2(coeffs, wavelet=\"9/7\", levels=1) -> ndarray\n\n"
        "The image rebuilt from the coefficient matrix of dwt2.\n\n"
        "Example: image = qel.idwt2(qel.dwt2(image, levels=5), levels=5)");
  // level and type are checked by subband itself, from 1 to 32 and 1 to 4.
  m.def("subband", &subband, py::arg("coeffs"), py::arg("level"), py::arg("type"),
        "subband(coeffs, level, type) -> ndarray\n\n"
        "A copy of one block of a dwt2 coefficient matrix: level 1 is the finest; type 1 upper\n"
        "right, 2 lower right, 3 lower left (the level's details), 4 upper left (all coarser\n"
        "levels, the approximation when level equals the levels of the transform).\n\n"
        "Example: hh1 = qel.subband(qel.dwt2(image, levels=3), 1, 2)");
  m.def("separable2", [](py::handle x, const std::string& w, int levels) { return separable(x, w, levels, true); },
        py::arg("image"), py::arg("wavelet") = "9/7", py::arg("levels") = 1,
        "separable2(image, wavelet=\"9/7\", levels=1) -> ndarray\n\n"
        "The 1D wavelet of every row, then of every column of the result (with one level, the\n"
        "one-level 2D decomposition; with more, not the pyramid of dwt2).\n\n"
        "Example: c = qel.separable2(image, \"9/7\", 1)");
  m.def("iseparable2", [](py::handle c, const std::string& w, int levels) { return separable(c, w, levels, false); },
        py::arg("coeffs"), py::arg("wavelet") = "9/7", py::arg("levels") = 1,
        "iseparable2(coeffs, wavelet=\"9/7\", levels=1) -> ndarray\n\n"
        "The image rebuilt from the coefficients of separable2.\n\n"
        "Example: image = qel.iseparable2(qel.separable2(image))");

  // Fourier transforms and filtering
  m.def("fft", [](py::handle x) { return fourier(x, false); }, py::arg("x"),
        "fft(x) -> ndarray[complex128]\n\n"
        "Discrete Fourier transform of any length, not scaled: X[k] = sum x[n] exp(-2 pi i n k / N).\n\n"
        "Example: X = qel.fft(np.ones(100003))");
  m.def("ifft", [](py::handle x) { return fourier(x, true); }, py::arg("X"),
        "ifft(X) -> ndarray[complex128]\n\n"
        "Inverse transform of any length, with the factor 1/N.\n\n"
        "Example: x = qel.ifft(qel.fft(x))");
  m.def("fzt", &fzt, py::arg("x"), py::arg("z"),
        "fzt(x, z) -> ndarray[complex128]\n\n"
        "Chirp-z transform y[k] = sum x[n] z**(n k), k < N; z = exp(-2j pi / N) gives the DFT.\n\n"
        "Example: y = qel.fzt(x, np.exp(-2j * np.pi / len(x)))");
  m.def("conv", &conv, py::arg("a"), py::arg("b"),
        "conv(a, b) -> ndarray\n\n"
        "Full linear convolution, len(a) + len(b) - 1 values: summed directly in float64 for\n"
        "real inputs, through the FFT (complex128 result) when either input is complex.\n\n"
        "Example: c = qel.conv([1.0, 2.0], [1.0, -1.0])  # [1, 1, -2]");
  m.def("corr", &corr, py::arg("a"), py::arg("b"),
        "corr(a, b) -> ndarray[complex128]\n\n"
        "Cross-correlation r[k] = sum a[j + k] conj(b[j]) for the lags k < max(len(a), len(b)),\n"
        "through the FFT.\n\n"
        "Example: r = qel.corr(a, b)");
  m.def("autocorr", &autocorr, py::arg("a"),
        "autocorr(a) -> ndarray[complex128]\n\n"
        "Autocorrelation r[k] = sum a[j + k] conj(a[j]), k < len(a), through the FFT.\n\n"
        "Example: r = qel.autocorr(a)");
  m.def("filter_fir", &filter_fir, py::arg("image"), py::arg("kernel"), py::arg("cx"), py::arg("cy"),
        "filter_fir(image, kernel, cx, cy) -> ndarray\n\n"
        "2D FIR filtering (a correlation: the kernel is not flipped) with mirrored borders;\n"
        "kernel element (cy, cx) lies over the output element.\n\n"
        "Example: smooth = qel.filter_fir(image, np.full((3, 3), 1 / 9), 1, 1)");

  // Coding
  py::class_<ConvolutionalCode>(m, "ConvolutionalCode",
                                "ConvolutionalCode(generators, feedback=0)\n\n"
                                "A binary convolutional code from a k x n matrix of generator polynomials\n"
                                "(a 1D array is one input) and a feedback polynomial, most significant bit the\n"
                                "current input.  Encoding starts in state 0; decoding is the log-domain Viterbi\n"
                                "search.\n\n"
                                "Example: code = qel.ConvolutionalCode([0o133, 0o171])")
      .def(py::init<py::handle, long long>(), py::arg("generators"), py::arg("feedback") = 0)
      .def("encode", &ConvolutionalCode::encode, py::arg("bits"),
           "encode(bits) -> ndarray[uint8]\n\n"
           "n coded bits per group of k input bits (a non-zero value is a 1; a last partial group\n"
           "is ignored).\n\n"
           "Example: coded = code.encode([1, 0, 1, 1])")
      .def("decode", &ConvolutionalCode::decode, py::arg("log_likelihoods"),
           "decode(log_likelihoods) -> ndarray[uint8]\n\n"
           "The most likely input bits (Viterbi on soft values): log_likelihoods has 2**n rows and\n"
           "one column per step; row L, column t is the log-probability of what was received at\n"
           "step t if label L (coded bits n-1 .. 0 of the step) was sent.\n\n"
           "Example: bits = code.decode(np.log(likelihoods))")
      .def_property_readonly("k", &ConvolutionalCode::k, "Input bits per step.")
      .def_property_readonly("n", &ConvolutionalCode::n, "Output bits per step.")
      .def_property_readonly("memory", &ConvolutionalCode::memory, "Memory m (2**m states).")
      .def_property_readonly("num_states", &ConvolutionalCode::num_states, "Number of states, 2**memory.")
      .def_property_readonly("feedback", &ConvolutionalCode::feedback, "The feedback polynomial.")
      .def_property_readonly("generators", &ConvolutionalCode::generators, "The k x n generator matrix.");

  // One None object serves as the default of every optional decoder argument.
  const py::object none = py::none();
  m.def(
      "viterbi",
      [](py::handle l, py::handle t, py::handle p, py::handle i, py::handle f, py::handle st, py::handle sp) {
        return decode_trellis(Decoder::viterbi, l, t, p, i, f, st, sp);
      },
      py::arg("likelihoods"), py::arg("trellis"), py::arg("prior"), py::arg("initial"), py::arg("final") = none,
      py::arg("side_times") = none, py::arg("side_probabilities") = none,
      "viterbi(likelihoods, trellis, prior, initial, final=None, side_times=None, side_probabilities=None)"
      " -> ndarray[int64]\n\n"
      "The symbols (trellis rows) of the most likely path.  trellis[j, s] is the state reached\n"
      "from s by symbol j, -1 for none; likelihoods is K x N; prior K x S; initial and final\n"
      "have S values.  Without final the path ends in the best state, and side information\n"
      "(times 1..N, one row of state likelihoods each) may be given.  -1 where no path exists.\n\n"
      "Example: path = qel.viterbi(lik, trellis, np.ones((2, 4)), np.eye(4)[0], np.ones(4))");
  m.def(
      "logviterbi",
      [](py::handle l, py::handle t, py::handle p, py::handle i, py::handle f) {
        // logviterbi has no side arguments, so None is passed for both and decode_trellis takes
        // the plain path.
        return decode_trellis(Decoder::logviterbi, l, t, p, i, f, py::none(), py::none());
      },
      py::arg("log_likelihoods"), py::arg("trellis"), py::arg("log_prior"), py::arg("log_initial"),
      py::arg("log_final"),
      "logviterbi(log_likelihoods, trellis, log_prior, log_initial, log_final) -> ndarray[int64]\n\n"
      "viterbi on natural logarithms (-inf for impossible), adding where viterbi multiplies.\n\n"
      "Example: path = qel.logviterbi(np.log(lik), trellis, np.zeros((2, 4)), li, np.zeros(4))");
  m.def(
      "bcjr",
      [](py::handle l, py::handle t, py::handle p, py::handle i, py::handle f, py::handle st, py::handle sp) {
        return decode_trellis(Decoder::bcjr, l, t, p, i, f, st, sp);
      },
      py::arg("likelihoods"), py::arg("trellis"), py::arg("prior"), py::arg("initial"), py::arg("final") = none,
      py::arg("side_times") = none, py::arg("side_probabilities") = none,
      "bcjr(likelihoods, trellis, prior, initial, final=None, side_times=None, side_probabilities=None)"
      " -> ndarray\n\n"
      "Forward-backward decoding: K x N a posteriori probabilities of each symbol at each step.\n"
      "Without final the final state is uniform, and side information may be given.\n\n"
      "Example: app = qel.bcjr(lik, trellis, np.ones((2, 4)), np.eye(4)[0], np.ones(4))");

  // Source statistics
  m.def("entropy", &entropy_of, py::arg("pdf"),
        "entropy(pdf) -> float\n\n"
        "Entropy in bits of a probability vector (elements <= 0 count for nothing).\n\n"
        "Example: qel.entropy([0.5, 0.25, 0.25])  # 1.5");
  m.def("histogram", [](py::handle d, int n) { return histogram_of(d, n, false); }, py::arg("data"), py::arg("n"),
        "histogram(data, n) -> ndarray[int64]\n\n"
        "Count of each symbol 0 .. n-1 in an integer sequence; others are skipped.\n\n"
        "Example: qel.histogram([0, 1, 1, 3], 4)  # [1, 2, 0, 1]");
  m.def("histogram_normalized", [](py::handle d, int n) { return histogram_of(d, n, true); }, py::arg("data"),
        py::arg("n"),
        "histogram_normalized(data, n) -> ndarray\n\n"
        "Frequencies of the symbols 0 .. n-1: each occurrence adds 1/len(data).\n\n"
        "Example: qel.histogram_normalized([0, 1, 1, 3], 4)  # [0.25, 0.5, 0, 0.25]");
  m.def("markov_stationary", &markov_stationary, py::arg("P"),
        "markov_stationary(P) -> ndarray\n\n"
        "Stationary distribution of a column-stochastic transition matrix (P[j, i]: from i to j),\n"
        "the normalised row sums of P**128.\n\n"
        "Example: qel.markov_stationary([[0.9, 0.5], [0.1, 0.5]])");
  m.def("markov_entropy", &markov_entropy, py::arg("P"),
        "markov_entropy(P) -> float\n\n"
        "Entropy rate in bits of the Markov source of a column-stochastic matrix.\n\n"
        "Example: qel.markov_entropy([[0.9, 0.5], [0.1, 0.5]])");
  m.def("gg_pdf", &gg_pdf, py::arg("x"), py::arg("alpha"), py::arg("beta"),
        "gg_pdf(x, alpha, beta) -> ndarray\n\n"
        "Generalized Gaussian law exp(-(|x| / alpha)**beta) over the points x, normalised to sum 1.\n\n"
        "Example: p = qel.gg_pdf(np.arange(-10.0, 11.0), 2.0, 1.0)");
  m.def("gg_fit", &gg_fit, py::arg("histogram"), py::arg("x"), py::arg("alpha"), py::arg("beta"),
        "gg_fit(histogram, x, alpha, beta) -> (alpha, beta)\n\n"
        "Refines a guess of the generalized Gaussian parameters to a histogram over the points x\n"
        "(Kullback-Leibler descent).\n\n"
        "Example: alpha, beta = qel.gg_fit(h, x, 1.0, 2.0)");

  // Random numbers
  m.def(
      "seed",
      [](unsigned long long s) {
        // Values above 2**32 - 1 are refused rather than truncated to 32 bits.
        if (s > UINT32_MAX) throw py::value_error("seed must be from 0 to 2**32 - 1");
        qel_seed(uint32_t(s));
      },
      py::arg("seed"),
      "seed(seed) -> None\n\n"
      "Seeds the library's generator (MT19937) with a 32-bit value, as qel_seed.\n\n"
      "Example: qel.seed(5489)");
  // The shape defaults to None, giving one float.
  m.def("rand", [](const py::object& shape) { return random_values(shape, qel_rand); }, py::arg("shape") = none,
        "rand(shape=None) -> float or ndarray\n\n"
        "Uniform values on [0, 1) from the library's generator, filled in C order: the values of\n"
        "qel_rand, vec_new_rand and mat_new_rand for the same seed.\n\n"
        "Example: u = qel.rand((2, 3))");
  m.def("randn", [](const py::object& shape) { return random_values(shape, qel_randn); }, py::arg("shape") = none,
        "randn(shape=None) -> float or ndarray\n\n"
        "Standard normal values (ziggurat) from the library's generator, filled in C order: the\n"
        "values of qel_randn, vec_new_randn and mat_new_randn for the same seed.\n\n"
        "Example: n = qel.randn(1000)");

  // Files
  m.def("read_pnm", &read_pnm, py::arg("file"),
        "read_pnm(file) -> ndarray\n\n"
        "An 8-bit binary PGM (P5) image as a float64 matrix of its bytes, row 0 at the top.\n\n"
        "Example: image = qel.read_pnm(\"test.pgm\")");
  m.def("write_pnm", &write_pnm, py::arg("file"), py::arg("image"),
        "write_pnm(file, image) -> None\n\n"
        "Writes a P5 image, each value rounded half up and saturated to 0 .. 255.\n\n"
        "Example: qel.write_pnm(\"out.pgm\", image)");
  m.def("read_wav", &read_wav, py::arg("file"),
        "read_wav(file) -> (samples, rate)\n\n"
        "A PCM WAV file: samples as a float64 matrix, one row per channel, in the stored integer\n"
        "range, and the sampling rate.\n\n"
        "Example: samples, rate = qel.read_wav(\"test.wav\")");
  m.def("write_wav", &write_wav, py::arg("file"), py::arg("samples"), py::arg("rate"), py::arg("bits") = 16,
        "write_wav(file, samples, rate, bits=16) -> None\n\n"
        "Writes a PCM WAV file, one channel per row (a 1D array is one channel), values rounded\n"
        "and saturated to the depth's integer range.\n\n"
        "Example: qel.write_wav(\"out.wav\", samples, 44100, 16)");
  m.def("write_records", &write_records, py::arg("file"), py::arg("arrays"), py::arg("kind") = "vec",
        py::arg("append") = false,
        "write_records(file, arrays, kind=\"vec\", append=False) -> None\n\n"
        "Writes each array as a little-endian binary record: kind vec, fvec, ivec, bvec, cvec for\n"
        "1D arrays (count, elements), mat, fmat, imat, bmat, cmat for 2D ones (height, width, rows).\n\n"
        "Example: qel.write_records(\"v.bin\", [np.arange(3.0), np.ones(2)], \"vec\")");
  m.def("read_records", &read_records, py::arg("file"), py::arg("kind") = "vec",
        "read_records(file, kind=\"vec\") -> list[ndarray]\n\n"
        "Every record of the file, all of one kind (as write_records; fmat cannot be read back).\n"
        "A broken or truncated record raises qel.Error.\n\n"
        "Example: vectors = qel.read_records(\"v.bin\", \"vec\")");
  m.def("read_bits", &read_bits, py::arg("file"), py::arg("n") = 0,
        "read_bits(file, n=0) -> ndarray[uint8]\n\n"
        "The first n bits of a bit file (all of them when n <= 0), first bit the most significant\n"
        "bit of the first byte.\n\n"
        "Example: bits = qel.read_bits(\"data.bits\")");
  m.def("write_bits", &write_bits, py::arg("file"), py::arg("bits"),
        "write_bits(file, bits) -> None\n\n"
        "Writes the lowest bit of every value packed eight to a byte, first bit in the most\n"
        "significant bit, the last byte padded with zeros.\n\n"
        "Example: qel.write_bits(\"data.bits\", [1, 0, 1])");
}
