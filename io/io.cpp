// Diagnostics and the library's printf family.
//
// The interpreter walks a format once, left to right.  Plain text is written
// as it comes; '%', '$' and '#' introduce a scalar, vector or matrix
// conversion that runs up to the first letter of the introducer's set.  A
// vector is printed element by element, each element by interpreting an
// element format with that element as its only value; a matrix row by row,
// each row by interpreting a row format (a vector conversion) with the row as
// its only value.  Every scalar reaches the C library as one well-formed
// conversion with an argument of exactly the type it expects.
#include "io/io.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "containers/vec.h"
#include "io/diagnostics_impl.h"

char qel_printf_vec_default_fmt[21] = "%.3lf";
char qel_printf_mat_default_fmt[21] = "$9.3lf";

namespace {

// A conversion specification, introducer to conversion letter, is copied
// into a working buffer of this size, so it may be at most 99 characters
// long.  A longer one is treated as an unrecognized conversion: cutting it
// short would drop its letter and print something the caller never asked for.
constexpr size_t kSpecBuffer = 100;

// The largest width or precision handed to the C library.  Each asks for
// that many characters or digits of every value printed (and the C library
// builds them in memory first), so a few bytes of format could otherwise
// cost gigabytes; 4096 digits show any double exactly with "%f".
constexpr long kMaxFieldSize = 4096;

[[noreturn]] void unrecognized() {
  std::fputs("## qel_vfprintf : unrecognized type ## ", stderr);
  std::exit(1);
}

// What a conversion takes from its argument source.
enum class Kind { Int, Double, Complex, Text, Pointer, Vector, RowTable };

// The values of the conversions: either the caller's argument list, or the
// one element (or row) being printed with an element (or row) format.  An
// element format that asks for a second value, or for a value of another
// kind than the element (a "%d" default format applied to doubles, a "#m"
// default row format applied to a row), would read a value that was never
// passed; it is treated as an unrecognized conversion.
class Args {
 public:
  explicit Args(va_list* list) : list_(list) {}

  static Args of(double x) { return Args(Kind::Double, Value{.d = x}); }
  static Args of(int x) { return Args(Kind::Int, Value{.i = x}); }
  static Args of(byte x) { return of(int(x)); }
  static Args of(const void* v) { return Args(Kind::Vector, Value{.p = v}); }
  // A matrix row, with the element type its matrix conversion promises
  // (named as in the mismatch warnings).
  static Args of_row(const void* row, const char* row_type) {
    Args a = of(row);
    a.row_type_ = row_type;
    return a;
  }

  int get_int() {
    if (list_) return va_arg(*list_, int);
    take(Kind::Int);
    return value_.i;
  }
  double get_double() {
    if (list_) return va_arg(*list_, double);
    take(Kind::Double);
    return value_.d;
  }
  cplx get_complex() {
    if (list_) return va_arg(*list_, cplx);
    take(Kind::Complex);  // an element source never holds one
    return cplx_0;
  }
  const void* get_pointer(Kind kind) {
    if (list_) return va_arg(*list_, const void*);
    take(kind);
    return value_.p;
  }
  // The element type of the row being printed, or null for any other value.
  const char* row_type() const { return row_type_; }

 private:
  union Value {
    int i;
    double d;
    const void* p;
  };

  Args(Kind kind, Value value) : kind_(kind), value_(value) {}

  void take(Kind wanted) {
    bool fits = wanted == kind_ || (wanted == Kind::Pointer && kind_ == Kind::Vector);
    if (used_ || !fits) unrecognized();
    used_ = true;
  }

  va_list* list_ = nullptr;
  Kind kind_ = Kind::Int;
  Value value_{};
  bool used_ = false;
  const char* row_type_ = nullptr;
};

void interpret(FILE* out, const char* format, Args& args);

// ---- Scalars ----

bool is_length_modifier(char c) { return c != '\0' && std::strchr("hljztqL", c) != nullptr; }
bool is_flag(char c) { return c != '\0' && std::strchr("-+ #0'", c) != nullptr; }

// Builds in `c_format` the C conversion "%<flags><width>[.<precision>]<letter>"
// from the text `mid` found between an introducer and its letter.  That text
// must be flags, then a width, then a precision, then length letters, nothing
// else, with a width and a precision of at most kMaxFieldSize; otherwise
// false.  Length letters are dropped (the value always has the plain type of
// its letter), and so are the flags and precisions that the C library leaves
// undefined for the letter.
bool c_conversion(const char* mid, size_t len, char letter, char* c_format) {
  const bool numeric = std::strchr("dxfg", letter) != nullptr;
  const bool alternate_ok = std::strchr("xfg", letter) != nullptr;
  const bool grouping_ok = std::strchr("dfg", letter) != nullptr;
  const bool precision_ok = letter != 'c' && letter != 'p';
  const char* end = mid + len;
  char* o = c_format;
  *o++ = '%';
  const char* p = mid;
  for (; p < end && is_flag(*p); p++) {
    if ((*p == '0' && !numeric) || (*p == '#' && !alternate_ok) || (*p == '\'' && !grouping_ok)) continue;
    *o++ = *p;
  }
  long width = 0;
  for (; p < end && *p >= '0' && *p <= '9'; p++) {
    width = std::min(width * 10 + (*p - '0'), kMaxFieldSize + 1);
    *o++ = *p;
  }
  long precision = 0;
  if (p < end && *p == '.') {
    if (precision_ok) *o++ = '.';
    for (p++; p < end && *p >= '0' && *p <= '9'; p++) {
      precision = std::min(precision * 10 + (*p - '0'), kMaxFieldSize + 1);
      if (precision_ok) *o++ = *p;
    }
  }
  if (width > kMaxFieldSize || precision > kMaxFieldSize) return false;
  while (p < end && is_length_modifier(*p)) p++;
  if (p != end) return false;
  *o++ = letter;
  *o = '\0';
  return true;
}

// The C conversion for a specification `spec` of `len` characters (its last
// one the letter), printed with `letter`; fatal when malformed.
void c_conversion_of(const char* spec, size_t len, char letter, char* c_format) {
  if (!c_conversion(spec + 1, len - 2, letter, c_format)) unrecognized();
}

// A complex value: '0' when both parts are zero; otherwise the real part if
// non-zero, then the imaginary part with 'i', behind a '+' when it is not
// negative.  A NaN part is never zero, so it shows.
void write_complex(FILE* out, cplx z, const char* f) {
  if (z.r == 0 && z.i == 0) {
    std::fputc('0', out);
    return;
  }
  if (z.r != 0) std::fprintf(out, f, z.r);
  if (z.i == 0) return;
  if (!std::signbit(z.i)) std::fputc('+', out);
  std::fprintf(out, f, z.i);
  std::fputc('i', out);
}

// A polynomial, coefficient i of X^i: "(c0 + c1*X^1 + ...)", or "(0)".
void write_polynomial(FILE* out, const double* coefficients, const char* f) {
  int n = Vec_length(coefficients);
  if (n == 0) {
    std::fputs("(0)", out);
    return;
  }
  std::fputc('(', out);
  for (int i = 0; i < n; i++) {
    std::fprintf(out, f, coefficients[i]);
    if (i != 0) std::fprintf(out, "*X^%d", i);
    if (i != n - 1) std::fputs(" + ", out);
  }
  std::fputc(')', out);
}

// The C letter that prints a value (or one element) of a conversion.
char element_letter(char letter) {
  switch (letter) {
    case 'i':
    case 'b':
      return 'd';
    case 'z':
    case 'P':
      return 'f';
    default:
      return letter;
  }
}

// One '%' conversion; `spec` holds it, `len` characters ending in its letter.
void scalar(FILE* out, const char* spec, size_t len, Args& args) {
  char letter = spec[len - 1];
  char f[kSpecBuffer];
  c_conversion_of(spec, len, element_letter(letter), f);
  switch (letter) {
    case 'd':
    case 'c':
      std::fprintf(out, f, args.get_int());
      break;
    case 'x':
      std::fputs("0x", out);
      std::fprintf(out, f, unsigned(args.get_int()));
      break;
    case 'f':
    case 'g':
      std::fprintf(out, f, args.get_double());
      break;
    case 's': {
      const char* text = static_cast<const char*>(args.get_pointer(Kind::Text));
      std::fprintf(out, f, text ? text : "(null)");
      break;
    }
    case 'p':
      std::fprintf(out, f, args.get_pointer(Kind::Pointer));
      break;
    case 'z':
      write_complex(out, args.get_complex(), f);
      break;
    case 'P':
      write_polynomial(out, static_cast<const double*>(args.get_pointer(Kind::Vector)), f);
      break;
  }
}

// ---- Containers ----

// "[" item " " item ... "]" with the given separator; `write_item` prints one.
template <class T, class Write>
void write_sequence(FILE* out, const T* items, const char* separator, Write write_item) {
  int n = Vec_length(items);
  std::fputc('[', out);
  for (int i = 0; i < n; i++) {
    if (i != 0) std::fputs(separator, out);
    write_item(items[i]);
  }
  std::fputc(']', out);
}

// Every element of v, each printed by interpreting `element_format` with the
// element as its only value.
template <class T>
void write_elements(FILE* out, const void* v, const char* element_format) {
  write_sequence(out, static_cast<const T*>(v), " ", [&](T element) {
    Args one = Args::of(element);
    interpret(out, element_format, one);
  });
}

struct VectorLetter {
  char letter;
  int element_size;
  const char* type;  // named in the mismatch warning
};

constexpr VectorLetter kVectorLetters[] = {
    {'f', int(sizeof(double)), "Double"}, {'g', int(sizeof(double)), "Double"},
    {'v', int(sizeof(double)), "Double"}, {'d', int(sizeof(int)), "Integer"},
    {'i', int(sizeof(int)), "Integer"},   {'x', int(sizeof(int)), "Integer"},
    {'b', int(sizeof(byte)), "Byte"},     {'z', int(sizeof(cplx)), "Complex"},
    {'P', int(sizeof(void*)), "Polynomial"},
};

// The element type a vector letter prints; every letter of the '$' set has
// one.
const VectorLetter& vector_letter(char letter) {
  for (const VectorLetter& l : kVectorLetters)
    if (l.letter == letter) return l;
  unrecognized();
}

// One '$' conversion; `spec` holds it with '%' in place of '$'.  Returns false
// when the vector's elements do not fit the letter: the warning is written
// and the interpretation of the whole format stops.  The conversion specification is
// checked before anything is printed, so an empty vector cannot hide a
// malformed one.  The element size tells most types apart, but not doubles
// from references (both 8 bytes): a matrix row also carries the type its
// matrix conversion promises, so that a row format for another type is
// refused rather than reading doubles as pointers.
bool vector(FILE* out, char* spec, size_t len, Args& args) {
  char& letter = spec[len - 1];
  char f[kSpecBuffer];
  if (letter != 'v') c_conversion_of(spec, len, element_letter(letter), f);
  const void* v = args.get_pointer(Kind::Vector);
  const VectorLetter& l = vector_letter(letter);
  bool row_fits = args.row_type() == nullptr || std::strcmp(args.row_type(), l.type) == 0;
  if (Vec_element_size(v) != l.element_size || !row_fits) {
    qel_warning("Incompatible formatting type in qel_fprintf. %s base type was expected\n", l.type);
    return false;
  }
  switch (letter) {
    case 'f':
    case 'g':
      write_elements<double>(out, v, spec);
      break;
    case 'v':
      write_elements<double>(out, v, qel_printf_vec_default_fmt);
      break;
    case 'i':
      letter = 'd';
      write_elements<int>(out, v, spec);
      break;
    case 'd':
    case 'x':
      write_elements<int>(out, v, spec);
      break;
    case 'b':
      letter = 'd';
      write_elements<byte>(out, v, spec);
      break;
    case 'z':
      write_sequence(out, static_cast<const cplx*>(v), " ", [&](cplx z) { write_complex(out, z, f); });
      break;
    case 'P':
      write_elements<const void*>(out, v, spec);
      break;
  }
  return true;
}

// One '#' conversion; `spec` holds it with '$' in place of '#'.  Each row is
// printed by interpreting the row format with the row as its only value, so a
// row that does not fit warns on its own and the brackets are still written.
void matrix(FILE* out, char* spec, size_t len, Args& args) {
  char& letter = spec[len - 1];
  char f[kSpecBuffer];
  if (letter != 'm') c_conversion_of(spec, len, element_letter(letter), f);
  const void* const* rows = static_cast<const void* const*>(args.get_pointer(Kind::RowTable));
  const char* row_format = spec;
  const char* row_type = vector_letter(letter == 'm' ? 'v' : letter).type;
  if (letter == 'm') row_format = qel_printf_mat_default_fmt;
  if (letter == 'i') letter = 'd';
  write_sequence(out, rows, "\n ", [&](const void* row) {
    Args one = Args::of_row(row, row_type);
    interpret(out, row_format, one);
  });
}

// ---- The interpreter ----

const char* letters_of(char introducer) {
  switch (introducer) {
    case '%':
      return "sdxcfgpzP";
    case '$':
      return "idxbfgvzP";
    default:
      return "idxbfgmzP";
  }
}

void interpret(FILE* out, const char* format, Args& args) {
  const char* p = format;
  while (*p != '\0') {
    size_t plain = std::strcspn(p, "%$#");
    if (plain != 0) {
      std::fwrite(p, 1, plain, out);
      p += plain;
      continue;
    }
    char introducer = *p;
    if (p[1] == introducer) {
      std::fputc(introducer, out);
      p += 2;
      continue;
    }
    size_t len = std::strcspn(p, letters_of(introducer)) + 1;
    if (p[len - 1] == '\0' || len >= kSpecBuffer) unrecognized();
    char spec[kSpecBuffer];
    std::memcpy(spec, p, len);
    spec[len] = '\0';
    p += len;
    if (introducer == '%') {
      scalar(out, spec, len, args);
    } else if (introducer == '$') {
      spec[0] = '%';
      if (!vector(out, spec, len, args)) return;
    } else {
      spec[0] = '$';
      matrix(out, spec, len, args);
    }
  }
}

// Copies a default format, refusing one that does not fit its buffer (the
// default is then left as it was).
void set_default_format(char (&buffer)[21], const char* format, const char* setter) {
  if (std::strlen(format) >= sizeof buffer) {
    qel_warning("%s : format longer than 20 characters, default kept: %s", setter, format);
    return;
  }
  std::strcpy(buffer, format);
}

std::atomic<qel_error_handler_t> error_handler{nullptr};
std::atomic<qel_warning_handler_t> warning_handler{nullptr};

// The text a diagnostic would print after its head, for a handler.  The
// interpreter writes to a FILE, so the message is built in a memory stream.
// Without memory for it (the usual reason being that the error reports
// exactly that), the handler gets the raw format, which still says what
// failed.
class Message {
 public:
  Message(const char* format, va_list args) : text_(format) {
    FILE* stream = open_memstream(&buffer_, &size_);
    if (!stream) return;
    qel_vfprintf(stream, format, args);
    if (std::fclose(stream) == 0 && buffer_) text_ = buffer_;
  }
  ~Message() { std::free(buffer_); }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  const char* text() const { return text_; }
  // Hands the buffer over (null when the text is the raw format).
  char* release() {
    char* buffer = buffer_;
    buffer_ = nullptr;
    return buffer;
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  const char* text_;
};

// The text of the last error handed to a handler on this thread.  A handler
// may longjmp out of qel_error, past any destructor, so the text is not held
// in qel_error's frame: it stays here until the thread's next error (or its
// end) replaces it, and at most one message per thread is ever kept.
struct ErrorText {
  char* buffer = nullptr;
  ~ErrorText() { std::free(buffer); }
};
thread_local ErrorText last_error_text;

const char* error_text(const char* format, va_list args) {
  Message message(format, args);
  std::free(last_error_text.buffer);
  const char* text = message.text();
  last_error_text.buffer = message.release();
  return text;
}

}  // namespace

extern "C" {

void qel_vfprintf(FILE* stream, const char* format, va_list args) {
  va_list list;
  va_copy(list, args);
  Args source(&list);
  interpret(stream, format, source);
  va_end(list);
}

void qel_fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  qel_vfprintf(stream, format, args);
  va_end(args);
}

void qel_vprintf(const char* format, va_list args) { qel_vfprintf(stdout, format, args); }

void qel_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  qel_vfprintf(stdout, format, args);
  va_end(args);
}

qel_error_handler_t qel_set_error_handler(qel_error_handler_t handler) {
  return error_handler.exchange(handler);
}

qel_warning_handler_t qel_set_warning_handler(qel_warning_handler_t handler) {
  return warning_handler.exchange(handler);
}

void qel_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (qel_warning_handler_t handler = warning_handler.load()) {
    Message message(format, args);
    va_end(args);
    handler(message.text());
    return;
  }
  std::fprintf(stderr, "## QEL Warning : %s:%d ##  ", "io", 80);
  qel_vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

void qel_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (qel_error_handler_t handler = error_handler.load()) {
    const char* text = error_text(format, args);
    va_end(args);
    handler(text);
    std::exit(1);  // a handler that returns ends the process as the default does
  }
  std::fprintf(stderr, "## QEL Error : %s:%d ##  ", "io", 96);
  qel_vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::exit(1);
}

}  // extern "C"

namespace qel {

void default_error(const char* message) {
  std::fprintf(stderr, "## QEL Error : %s:%d ##  %s\n", "io", 96, message);
  std::exit(1);
}

}  // namespace qel

extern "C" {

void __qel_assert(int condition, const char* unit, int line, const char* message) {
  if (condition) return;
  std::fprintf(stderr, "## QEL Assert : %s:%d ##  %s\n", unit ? unit : "(null)", line,
               message ? message : "(null)");
  std::abort();
}

void qel_set_vec_default_fmt(const char* format) {
  set_default_format(qel_printf_vec_default_fmt, format, "qel_set_vec_default_fmt");
}

void qel_set_mat_default_fmt(const char* format) {
  set_default_format(qel_printf_mat_default_fmt, format, "qel_set_mat_default_fmt");
}

}  // extern "C"
