// Any bytes as the text of a scalar, a vector or a matrix of every element
// form.  The readers must answer without a fault, never read outside the text
// and never return a position past its end.  The constructors end the process
// on bad text by design, so they are called only on texts that the non-fatal
// readers accepted, and must then give the very same container.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/file_fuzz_util.h"
#include "io/parse.h"
#include "io/parse_impl.h"

namespace {

using qel::parse::Fault;
using qel::parse::Form;

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
bool same(const T* a, const T* b) {
  return Vec_length(a) == Vec_length(b) &&
         std::memcmp(a, b, size_t(Vec_length(a)) * sizeof(T)) == 0;
}

template <Form F, class T>
void vector(const std::string& text, bool c_string, T* (*construct)(const char*)) {
  const char* begin = text.data();
  const char* limit = begin + text.size();
  T* v = static_cast<T*>(__Vec_new_alloc(int(sizeof(T)), 0, 1));
  Fault fault;
  const char* next = qel::parse::read_vector<F>(begin, limit, &v, fault);
  check(!next || (next >= begin && next <= limit));
  check(!fault || (fault.text >= begin && fault.text < limit));
  if (next && !fault && c_string) {
    T* w = construct(begin);
    check(same(v, w));
    Vec_delete(w);
  }
  Vec_delete(v);
}

template <Form F, class T>
void matrix(const std::string& text, bool c_string, T** (*construct)(const char*)) {
  const char* begin = text.data();
  const char* limit = begin + text.size();
  T** m = static_cast<T**>(__Mat_new_alloc(int(sizeof(T)), 0, 0, 1, 1));
  Fault fault;
  const char* next = qel::parse::read_matrix<F>(begin, limit, &m, "%s", fault);
  check(!next || (next > begin && next <= limit));
  if (next && c_string) {
    T** w = construct(begin);
    check(Mat_height(m) == Mat_height(w));
    for (int i = 0; i < Mat_height(m); i++) check(same(m[i], w[i]));
    __Mat_delete(w);
  }
  __Mat_delete(m);
}

template <class X, class Read>
void scalar(const std::string& text, Read read) {
  X x{};
  Fault fault;
  const char* next = read(text.data(), text.data() + text.size(), &x, fault);
  check(!next || (next >= text.data() && next <= text.data() + text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qel_fuzz::silence_output(argc, argv);  // byte and complex warnings
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy: the readers get the range, the constructors the C string
  // (the same text when the bytes hold no zero).
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool c_string = std::memchr(data, 0, size) == nullptr;

  scalar<double>(text, qel::parse::read_double);
  scalar<float>(text, qel::parse::read_float);
  scalar<int>(text, qel::parse::read_int);
  scalar<cplx>(text, qel::parse::read_cplx);

  vector<Form::Double>(text, c_string, vec_new_string);
  vector<Form::Float>(text, c_string, fvec_new_string);
  vector<Form::Int>(text, c_string, ivec_new_string);
  vector<Form::Byte>(text, c_string, bvec_new_string);
  vector<Form::Complex>(text, c_string, cvec_new_string);

  matrix<Form::Double>(text, c_string, mat_new_string);
  matrix<Form::Int>(text, c_string, imat_new_string);
  matrix<Form::Byte>(text, c_string, bmat_new_string);
  matrix<Form::Complex>(text, c_string, cmat_new_string);
  return 0;
}
