// Containers from text.
//
// Every search moves forward from where the previous one stopped, and the
// bracket searches of a matrix's rows remember their last answer, so a whole
// vector or matrix is read in one pass over its text.  Numbers are converted
// with std::from_chars (the C library's strtod/strtof take over for values out
// of range, to give the same infinities and zeros as formatted input); no
// token is copied on the common path.
#include "io/parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "containers/mat_impl.h"
#include "containers/memory_impl.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"
#include "io/parse_impl.h"

namespace qel::parse {

namespace {

constexpr char kBadDouble[] = "Unable to read a double in string %s\n";
constexpr char kBadFloat[] = "Unable to read a float in string %s\n";
constexpr char kBadInt[] = "Bad integer numbers in string %s\n";
constexpr char kBadComplex[] = "Unable to read a complex number in string %s\n";

// ---- Character classes ----

enum : unsigned char {
  kReal = 1,        // "0123456789.e+-": double and float tokens
  kInt = 2,         // "0123456789+-": int and byte tokens
  kComplex = 4,     // "0123456789.e+-i": starts a complex token
  kSeparator = 8,   // " ,\t\n];"
  kTerminator = 16  // "\n];": a row ends here
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  auto mark = [&t](const char* set, unsigned char bit) {
    for (; *set; set++) t[static_cast<unsigned char>(*set)] |= bit;
  };
  mark("0123456789.e+-", kReal);
  mark("0123456789+-", kInt);
  mark("0123456789.e+-i", kComplex);
  mark(" ,\t\n];", kSeparator);
  mark("\n];", kTerminator);
  return t;
}
constexpr std::array<unsigned char, 256> kClasses = make_classes();

inline bool is(char c, unsigned char cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }

// First character of class `cls` in [p, limit), or limit.
inline const char* find(const char* p, const char* limit, unsigned char cls) {
  while (p < limit && !is(*p, cls)) p++;
  return p;
}

const char* fail(Fault& fault, const char* format, const char* text) {
  fault.format = format;
  fault.text = text;
  return nullptr;
}

// ---- Numbers ----

// The longest decimal number at the start of [b, e), as "%lf" / "%f" read it:
// an optional sign, digits with an optional point, an optional exponent.
// False when there is none.
template <class X>
bool leading_number(const char* b, const char* e, X* value) {
  const char* p = b;
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    p++;
  }
  if (p == e || *p == '+' || *p == '-') return false;
  X x = 0;
  std::from_chars_result r = std::from_chars(p, e, x, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow without a value; the C
    // library gives the infinity or the (possibly zero) tiny value.
    qel::vector<char> copy(p, r.ptr);
    copy.push_back('\0');
    if constexpr (std::is_same_v<X, float>) x = std::strtof(copy.data(), nullptr);
    else x = std::strtod(copy.data(), nullptr);
  }
  *value = negative ? -x : x;
  return true;
}

// The decimal int at the start of [b, e), as "%d" reads it; false when there
// is none or when it does not fit an int.
bool leading_int(const char* b, const char* e, int* value) {
  const char* p = b;
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    p++;
  }
  const long long bound = negative ? -(long long)INT_MIN : INT_MAX;
  long long magnitude = 0;
  const char* digits = p;
  for (; p < e && *p >= '0' && *p <= '9'; p++) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > bound) return false;
  }
  if (p == digits) return false;
  *value = int(negative ? -magnitude : magnitude);
  return true;
}

// The token at `begin`: up to the next separator or `limit`.  `clean` tells
// whether every character of it belongs to `allowed`.
const char* token_end(const char* begin, const char* limit, unsigned char allowed, bool* clean) {
  const char* p = begin;
  *clean = true;
  for (; p < limit && !is(*p, kSeparator); p++)
    if (!is(*p, allowed)) *clean = false;
  return p;
}

template <class X>
const char* read_real(const char* begin, const char* limit, X* value, const char* message, Fault& fault) {
  bool clean;
  const char* end = token_end(begin, limit, kReal, &clean);
  if (!clean || !leading_number(begin, end, value)) return fail(fault, message, begin);
  return end;
}

// ---- Complex tokens ----

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The run of "0123456789.e" from p, where a sign right after an 'e' that
// follows a digit or a point, and before a digit, belongs to the exponent
// (so '1e-05' is one number).
const char* complex_part_end(const char* p, const char* limit) {
  const char* start = p;
  for (; p < limit; p++) {
    char c = *p;
    if (is_digit(c) || c == '.') continue;
    if (c != 'e') break;
    bool mantissa_before = p > start && (is_digit(p[-1]) || p[-1] == '.');
    if (mantissa_before && limit - p > 2 && (p[1] == '+' || p[1] == '-') && is_digit(p[2])) p++;
  }
  return p;
}

inline bool ends_complex_part(const char* p, const char* limit) {
  return p == limit || std::strchr(" ,\t\n];i+-", *p) != nullptr;
}

inline bool ends_token(const char* p, const char* limit) { return p == limit || is(*p, kSeparator); }

// The warning for a token that starts like the imaginary unit and goes on.
// It quotes that token only (up to the next separator), and at most
// kQuotedToken characters of it followed by "...", so that a text of bad
// tokens gives warnings no longer in all than a fixed multiple of the text.
constexpr int kQuotedToken = 32;

void warn_odd_complex(const char* token, const char* limit) {
  const char* scan_limit = limit - token > kQuotedToken ? token + kQuotedToken + 1 : limit;
  int n = int(find(token, scan_limit, kSeparator) - token);
  char quote[kQuotedToken + 4];  // no heap: the token cut, "..." and the NUL
  int kept = std::min(n, kQuotedToken);
  std::memcpy(quote, token, size_t(kept));
  std::strcpy(quote + kept, n > kQuotedToken ? "..." : "");
  qel_warning("Something nasty occured while reading the complex %s\n", quote);
}

}  // namespace

// ---- Scalars ----

const char* read_double(const char* begin, const char* limit, double* value, Fault& fault) {
  return read_real(begin, limit, value, kBadDouble, fault);
}

const char* read_float(const char* begin, const char* limit, float* value, Fault& fault) {
  return read_real(begin, limit, value, kBadFloat, fault);
}

const char* read_int(const char* begin, const char* limit, int* value, Fault& fault) {
  bool clean;
  const char* end = token_end(begin, limit, kInt, &clean);
  if (!clean || !leading_int(begin, end, value)) return fail(fault, kBadInt, begin);
  return end;
}

// An optional real part, then an optional imaginary part ending in 'i'.
const char* read_cplx(const char* begin, const char* limit, cplx* value, Fault& fault) {
  const char* p = begin;
  while (p < limit && (*p == ' ' || *p == '\t')) p++;
  const char* first = p;
  const char* body = first < limit && (*first == '+' || *first == '-') ? first + 1 : first;
  const char* first_end = complex_part_end(body, limit);
  if (!ends_complex_part(first_end, limit)) return fail(fault, kBadComplex, first);
  cplx z = cplx_0;

  // A lone 'i' is the imaginary unit.
  if (first_end == first && first_end < limit && *first_end == 'i') {
    z.i = 1;
    if (!ends_token(first_end + 1, limit)) warn_odd_complex(first, limit);
    *value = z;
    return first_end + 1;
  }

  // The imaginary part: a number, or a bare sign for +1 or -1.
  auto imaginary = [&](const char* b, const char* e) {
    if (leading_number(b, e, &z.i)) return;
    if (e - b == 1 && (*b == '+' || *b == '-')) z.i = *b == '+' ? 1 : -1;
    else qel_warning("Something wrong happened while reading the complex. Unsafe result.\n");
  };

  if (first_end < limit && *first_end == 'i') {
    imaginary(first, first_end);
    *value = z;
    return first_end + 1;
  }
  if (!leading_number(first, first_end, &z.r)) return fail(fault, kBadComplex, first);
  const char* second_end = first_end;
  while (second_end < limit && is(*second_end, kReal)) second_end++;
  if (second_end < limit && *second_end == 'i') {
    imaginary(first_end, second_end);
    *value = z;
    return second_end + 1;
  }
  *value = z;
  return first_end;
}

namespace {

// ---- Element forms ----

template <Form F>
struct Element;

template <>
struct Element<Form::Double> {
  using T = double;
  static constexpr unsigned char start = kReal;
  static const char* read(const char* b, const char* l, T* x, Fault& f) { return read_double(b, l, x, f); }
};

template <>
struct Element<Form::Float> {
  using T = double;  // single-precision values kept in a vec
  static constexpr unsigned char start = kReal;
  static const char* read(const char* b, const char* l, T* x, Fault& f) {
    float y = 0;
    const char* next = read_float(b, l, &y, f);
    *x = y;
    return next;
  }
};

template <>
struct Element<Form::Int> {
  using T = int;
  static constexpr unsigned char start = kInt;
  static const char* read(const char* b, const char* l, T* x, Fault& f) { return read_int(b, l, x, f); }
};

template <>
struct Element<Form::Byte> {
  using T = byte;
  static constexpr unsigned char start = kInt;
  static const char* read(const char* b, const char* l, T* x, Fault& f) {
    int y = 0;
    const char* next = read_int(b, l, &y, f);
    if (next && (y < 0 || y > 255))
      qel_warning("Invalid byte value : %d. Casting to %d...\n", y, y & 255);
    *x = byte(unsigned(y) & 255u);
    return next;
  }
};

template <>
struct Element<Form::Complex> {
  using T = cplx;
  static constexpr unsigned char start = kComplex;
  static const char* read(const char* b, const char* l, T* x, Fault& f) { return read_cplx(b, l, x, f); }
};

// The first '[' and ']' at or after a position, before a limit.  The rows of a
// matrix ask for positions that never move backwards, so each answer is
// remembered until the reading passes it, and the text is searched once.
class Brackets {
 public:
  explicit Brackets(const char* limit) : limit_(limit) {}
  const char* open_at(const char* p) { return next(open_, '[', p); }
  const char* close_at(const char* p) { return next(close_, ']', p); }
  const char* limit() const { return limit_; }

 private:
  const char* next(const char*& found, char c, const char* p) {
    if (found == nullptr || found < p) {
      const void* hit = std::memchr(p, c, size_t(limit_ - p));
      found = hit ? static_cast<const char*>(hit) : limit_;
    }
    return found;
  }
  const char* limit_;
  const char* open_ = nullptr;
  const char* close_ = nullptr;
};

// One vector from p; see read_vector.
template <Form F>
const char* read_vector_at(const char* p, Brackets& brackets, typename Element<F>::T** v, Fault& fault) {
  using E = Element<F>;
  const char* limit = brackets.limit();
  const char* open = brackets.open_at(p);
  const char* terminator = find(p, limit, kTerminator);
  const char* first;
  const char* stop;
  const char* next;
  if (open < limit) {
    const char* close = brackets.close_at(open + 1);
    if (close == limit) return nullptr;                           // '[' without ']'
    if (open < terminator && terminator < close) return nullptr;  // rows: a matrix
    first = open + 1;
    stop = close;
    next = close + 1;
  } else {
    first = p;
    stop = terminator;
    next = terminator < limit ? terminator + 1 : limit;
  }
  header(*v)->length = 0;
  for (const char* q = find(first, stop, E::start); q < stop; q = find(q, stop, E::start)) {
    typename E::T x;
    q = E::read(q, stop, &x, fault);
    if (!q) return nullptr;
    *v = vec_ins(*v, length(*v), x);
  }
  return next;
}

}  // namespace

template <Form F, class T>
const char* read_vector(const char* begin, const char* limit, T** v, Fault& fault) {
  static_assert(std::is_same_v<T, typename Element<F>::T>, "vector type of the form");
  Brackets brackets(limit);
  return read_vector_at<F>(begin, brackets, v, fault);
}

template <Form F, class T>
const char* read_matrix(const char* begin, const char* limit, T*** m, const char* unmatched,
                        Fault& fault) {
  static_assert(std::is_same_v<T, typename Element<F>::T>, "matrix type of the form");
  const void* hit = std::memchr(begin, '[', size_t(limit - begin));
  if (!hit) return fail(fault, unmatched, begin);
  // The matching ']': every '[' met before a ']' adds a level, the ']'
  // closes one.
  const char* open = static_cast<const char*>(hit);
  const char* close = nullptr;
  size_t depth = 1;
  for (const char* q = open + 1; !close;) {
    const void* c = std::memchr(q, ']', size_t(limit - q));
    if (!c) return fail(fault, unmatched, begin);
    const char* bracket = static_cast<const char*>(c);
    depth += size_t(std::count(q, bracket, '['));
    if (--depth == 0) close = bracket;
    q = bracket + 1;
  }

  *m = mat_set_height(*m, 0);
  // Rows are searched for inside the brackets only: whatever follows the
  // matrix is not part of it.
  Brackets brackets(close);
  for (const char* p = open + 1; p && p < close;) {
    owner<T*> row(vec_new_alloc<T>(0, 10));
    const char* next = read_vector_at<F>(p, brackets, &row.ref(), fault);
    if (fault) return nullptr;
    if (next) {
      *m = mat_ins_row(*m, height(*m), row.get());
      row.release();  // the matrix has it now
    }
    p = next;
  }
  return close + 1;
}

template const char* read_vector<Form::Double>(const char*, const char*, double**, Fault&);
template const char* read_vector<Form::Float>(const char*, const char*, double**, Fault&);
template const char* read_vector<Form::Int>(const char*, const char*, int**, Fault&);
template const char* read_vector<Form::Byte>(const char*, const char*, byte**, Fault&);
template const char* read_vector<Form::Complex>(const char*, const char*, cplx**, Fault&);
template const char* read_matrix<Form::Double>(const char*, const char*, double***, const char*, Fault&);
template const char* read_matrix<Form::Int>(const char*, const char*, int***, const char*, Fault&);
template const char* read_matrix<Form::Byte>(const char*, const char*, byte***, const char*, Fault&);
template const char* read_matrix<Form::Complex>(const char*, const char*, cplx***, const char*, Fault&);

}  // namespace qel::parse

// ---- The C interface: faults end the process ----

namespace {

using qel::parse::Fault;
using qel::parse::Form;

constexpr char kMatrixOfDouble[] = "Unable to read a matrix of double in string %s\n";
constexpr char kMatrixOfFloat[] = "Unable to read a matrix of float in string %s\n";

const char* checked(const char* next, const Fault& fault) {
  if (fault) qel_error(fault.format, fault.text);
  return next;
}

// A scalar token ends at the first separator or at the end of the text.
const char* token_limit(const char* text) { return text + std::strcspn(text, " ,\t\n];"); }

template <Form F, class T>
const char* read_vector(const char* text, T** v) {
  Fault fault;
  return checked(qel::parse::read_vector<F>(text, text + std::strlen(text), v, fault), fault);
}

template <Form F, class T>
const char* read_matrix(const char* text, T*** m, const char* unmatched) {
  Fault fault;
  return checked(qel::parse::read_matrix<F>(text, text + std::strlen(text), m, unmatched, fault), fault);
}

template <Form F, class T>
T* new_vector(const char* text, const char* message) {
  qel::owner<T*> v(qel::vec_new_alloc<T>(0, 10));
  if (!read_vector<F>(text, &v.ref())) qel_error(message, text);
  return v.release();
}

template <Form F, class T>
T** new_matrix(const char* text, const char* unmatched) {
  qel::owner<T**> m(qel::mat_new_alloc<T>(0, 0, 10, 10));
  read_matrix<F>(text, &m.ref(), unmatched);
  return m.release();
}

}  // namespace

extern "C" {

const char* qel_read_double(const char* text, double* value) {
  Fault fault;
  return checked(qel::parse::read_double(text, token_limit(text), value, fault), fault);
}

const char* qel_read_float(const char* text, float* value) {
  Fault fault;
  return checked(qel::parse::read_float(text, token_limit(text), value, fault), fault);
}

const char* qel_read_int(const char* text, int* value) {
  Fault fault;
  return checked(qel::parse::read_int(text, token_limit(text), value, fault), fault);
}

const char* qel_read_cplx(const char* text, cplx* value) {
  Fault fault;
  const char* start = text + std::strspn(text, " \t");
  return checked(qel::parse::read_cplx(text, token_limit(start), value, fault), fault);
}

const char* qel_read_vec(const char* text, vec* v) { return read_vector<Form::Double>(text, v); }
const char* qel_read_fvec(const char* text, vec* v) { return read_vector<Form::Float>(text, v); }
const char* qel_read_ivec(const char* text, ivec* v) { return read_vector<Form::Int>(text, v); }
const char* qel_read_bvec(const char* text, bvec* v) { return read_vector<Form::Byte>(text, v); }
const char* qel_read_cvec(const char* text, cvec* v) { return read_vector<Form::Complex>(text, v); }

const char* qel_read_mat(const char* text, mat* m) { return read_matrix<Form::Double>(text, m, kMatrixOfDouble); }
const char* qel_read_fmat(const char* text, mat* m) { return read_matrix<Form::Double>(text, m, kMatrixOfFloat); }
const char* qel_read_imat(const char* text, imat* m) { return read_matrix<Form::Int>(text, m, kMatrixOfDouble); }
const char* qel_read_bmat(const char* text, bmat* m) { return read_matrix<Form::Byte>(text, m, kMatrixOfDouble); }
const char* qel_read_cmat(const char* text, cmat* m) { return read_matrix<Form::Complex>(text, m, kMatrixOfDouble); }

vec vec_new_string(const char* text) {
  return new_vector<Form::Double, double>(text, "Unable to read a vector of double in string %s\n");
}
vec fvec_new_string(const char* text) {
  return new_vector<Form::Float, double>(text, "Unable to read a vector of float in string %s\n");
}
ivec ivec_new_string(const char* text) {
  return new_vector<Form::Int, int>(text, "Unable to read a vector of integers in string %s\n");
}
bvec bvec_new_string(const char* text) {
  return new_vector<Form::Byte, byte>(text, "Unable to read a vector of bytes in string %s\n");
}
cvec cvec_new_string(const char* text) {
  return new_vector<Form::Complex, cplx>(text, "Unable to read a vector of complexes in string %s\n");
}

mat mat_new_string(const char* text) { return new_matrix<Form::Double, double>(text, kMatrixOfDouble); }
mat fmat_new_string(const char* text) { return new_matrix<Form::Double, double>(text, kMatrixOfFloat); }
imat imat_new_string(const char* text) { return new_matrix<Form::Int, int>(text, kMatrixOfDouble); }
bmat bmat_new_string(const char* text) { return new_matrix<Form::Byte, byte>(text, kMatrixOfDouble); }
cmat cmat_new_string(const char* text) { return new_matrix<Form::Complex, cplx>(text, kMatrixOfDouble); }

}  // extern "C"
