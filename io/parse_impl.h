// The readers behind io/parse.h, without the fatal ending (C++ only).
//
// Every reader works on a text range [begin, limit) and never looks at or
// past `limit`.  Where the public readers end the process, these record the
// message and the text it names in a Fault and return null, so that a caller
// (the fuzz harness, the public wrappers) decides what happens next.  Warnings
// are written as usual.
#ifndef QEL_IO_PARSE_IMPL_H
#define QEL_IO_PARSE_IMPL_H

#include "containers/mat.h"

namespace qel::parse {

// A fatal parsing fault: `format` is one of the reader messages, holding one
// "%s" that receives `text` (null-terminated: it points into the caller's
// string).
struct Fault {
  const char* format = nullptr;
  const char* text = nullptr;
  explicit operator bool() const { return format != nullptr; }
};

// The element forms, each a reader of one scalar and a set of start
// characters.
enum class Form { Double, Float, Int, Byte, Complex };

// Scalars: the position after the token, or null with `fault` set.
const char* read_double(const char* begin, const char* limit, double* value, Fault& fault);
const char* read_float(const char* begin, const char* limit, float* value, Fault& fault);
const char* read_int(const char* begin, const char* limit, int* value, Fault& fault);
const char* read_cplx(const char* begin, const char* limit, cplx* value, Fault& fault);

// Vectors: the position after the vector; null when the text is a matrix or
// has a '[' without a ']' after it (fault unset, *v untouched), or on a
// fault.  `Form::Float` fills a vec.
template <Form F, class T>
const char* read_vector(const char* begin, const char* limit, T** v, Fault& fault);

// Matrices: the position after the matching ']', or null with `fault` set;
// `unmatched` is the message for a text without a '[' or its matching ']'.
template <Form F, class T>
const char* read_matrix(const char* begin, const char* limit, T*** m, const char* unmatched,
                        Fault& fault);

}  // namespace qel::parse

#endif  // QEL_IO_PARSE_IMPL_H
