#include "io/io.h"

// The printing header stands on its own, without the containers.
#ifdef QEL_CONTAINERS_VEC_H
#error "io/io.h includes containers/vec.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "containers/vec.h"
#include "containers/vec_testing.h"

namespace {

using qel::testing::exactly;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Everything one qel_fprintf call writes, read back from a temporary file.
template <class... A>
std::string Print(const char* format, A... args) {
  FILE* f = std::tmpfile();
  qel_fprintf(f, format, args...);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
  std::fclose(f);
  return text;
}


const std::string kUnrecognized = exactly("## qel_vfprintf : unrecognized type ## ");

std::string Warning(const std::string& message) { return "## QEL Warning : io:80 ##  " + message + "\n"; }

cplx C(double r, double i) { return qel_cplx_make(r, i); }

// Builds vectors and row tables for one test and releases them at its end.
class Containers {
 public:
  ~Containers() {
    for (void* v : owned_) Vec_delete(v);
  }
  vec V(std::initializer_list<double> x) { return Make<double>(x); }
  ivec I(std::initializer_list<int> x) { return Make<int>(x); }
  bvec B(std::initializer_list<byte> x) { return Make<byte>(x); }
  cvec Z(std::initializer_list<cplx> x) { return Make<cplx>(x); }
  // A vector of references: a matrix row table, or a vector of polynomials.
  void** Refs(std::initializer_list<void*> rows) {
    void** t = static_cast<void**>(__Vec_new(int(sizeof(void*)), int(rows.size())));
    std::copy(rows.begin(), rows.end(), t);
    owned_.push_back(t);
    return t;
  }

 private:
  template <class T>
  T* Make(std::initializer_list<T> x) {
    T* v = static_cast<T*>(__Vec_new(int(sizeof(T)), int(x.size())));
    std::copy(x.begin(), x.end(), v);
    owned_.push_back(v);
    return v;
  }
  std::vector<void*> owned_;
};

struct Case {
  std::string got;
  const char* expected;
};

void ExpectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Printf, ScalarConversions) {
  char pointer[64];
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(pointer));
  ExpectAll({
      {Print("plain text\n"), "plain text\n"},
      {Print("100%% $$5 ##2 %%d"), "100% $5 #2 %d"},
      {Print("%d|%5d|%-3d|%+d|% d", 42, 7, 1, 3, 4), "42|    7|1  |+3| 4"},
      {Print("%c%c|%3c", 'o', 0x16b, 'q'), "ok|  q"},
      {Print("%s|%6s|%-4s|%.2s", "abc", "abc", "ab", "abc"), "abc|   abc|ab  |ab"},
      {Print("%x %4x %04x %x", 255, 10, 10, -1), "0xff 0x   a 0x000a 0xffffffff"},
      {Print("%f %.2f %8.3f %g %g", 1.5, 2.0 / 3, -1.25, 1e-5, 100.0),
       "1.500000 0.67   -1.250 1e-05 100"},
      {Print("%p", static_cast<void*>(pointer)), pointer},
  });
}

// Length letters never change which argument is read: every value keeps the
// plain type of its letter.  Flags and precisions the C library leaves
// undefined for a letter are dropped.
TEST(Printf, LengthLettersAndUndefinedFlagsAreDropped) {
  ExpectAll({
      {Print("%ld %hd %lld %jd %td", -9, 70000, 5, 6, 7), "-9 70000 5 6 7"},
      {Print("%lx %hhx", 16, 300), "0x10 0x12c"},
      {Print("%lf %Lf %.1lg", 0.25, 0.5, 2.0), "0.250000 0.500000 2"},
      {Print("%lc%ls", 'a', "bc"), "abc"},
      {Print("%05s|%.3c|%#d|%'x", "ab", 'q', 5, 17), "   ab|q|5|0x11"},
      {Print("%s", static_cast<const char*>(nullptr)), "(null)"},
  });
}

TEST(Printf, Complex) {
  ExpectAll({
      {Print("%z", C(1, -2)), "1.000000-2.000000i"},
      {Print("%z", C(3, 0)), "3.000000"},
      {Print("%z", C(0, 2)), "+2.000000i"},
      {Print("%z", C(0, 0)), "0"},
      {Print("%z", C(-0.0, -0.0)), "0"},
      {Print("%.1z", C(0, -1.5)), "-1.5i"},
      {Print("%.1z", C(0, 1.5)), "+1.5i"},
      {Print("%6.2lz|", C(-1, 0.5)), " -1.00+  0.50i|"},
      {Print("%zu", C(1, 1)), "1.000000+1.000000iu"},  // %z is always complex
      // A NaN part is not zero, so it is shown rather than silently dropped.
      {Print("%.1z", C(1, NAN)), "1.0+nani"},
      {Print("%.1z", C(NAN, 0)), "nan"},
  });
}

TEST(Printf, Polynomials) {
  Containers c;
  ExpectAll({
      {Print("%P", c.V({})), "(0)"},
      {Print("%.1P", c.V({5})), "(5.0)"},
      {Print("%.1P", c.V({1, 0, -2})), "(1.0 + 0.0*X^1 + -2.0*X^2)"},
      {Print("%P", c.V({0.5, 1})), "(0.500000 + 1.000000*X^1)"},
  });
}

TEST(Printf, Vectors) {
  Containers c;
  ExpectAll({
      {Print("$f", c.V({1, 2.5})), "[1.000000 2.500000]"},
      {Print("v=$.0lf;", c.V({1, 2})), "v=[1 2];"},
      {Print("$g", c.V({0.5})), "[0.5]"},
      {Print("$f", c.V({})), "[]"},
      {Print("$f", vec_null), "[]"},
      {Print("$v", c.V({1, 2})), "[1.000 2.000]"},
      {Print("$5v", c.V({1, 2})), "[1.000 2.000]"},
      {Print("$d", c.I({1, -2, 3})), "[1 -2 3]"},
      {Print("$3i", c.I({1, 2})), "[  1   2]"},
      {Print("$x", c.I({1, 255})), "[0x1 0xff]"},
      {Print("$b", c.B({200, 0})), "[200 0]"},
      {Print("$.1z", c.Z({C(1, -2), C(0, 0), C(0, 1.5)})), "[1.0-2.0i 0 +1.5i]"},
      {Print("$.1P", c.Refs({c.V({5}), c.V({1, -1})})), "[(5.0) (1.0 + -1.0*X^1)]"},
  });
}

TEST(Printf, Matrices) {
  Containers c;
  ExpectAll({
      {Print("#m", c.Refs({c.V({1, 2}), c.V({3, 4})})),
       "[[    1.000     2.000]\n [    3.000     4.000]]"},
      {Print("#.1f", c.Refs({c.V({1, 2})})), "[[1.0 2.0]]"},
      {Print("#g", c.Refs({})), "[]"},
      {Print("#f", c.Refs({c.V({}), c.V({})})), "[[]\n []]"},
      {Print("#i", c.Refs({c.I({1, 2}), c.I({3, 4})})), "[[1 2]\n [3 4]]"},
      {Print("#2d", c.Refs({c.I({5})})), "[[ 5]]"},
      {Print("#x", c.Refs({c.I({255})})), "[[0xff]]"},
      {Print("#b", c.Refs({c.B({7}), c.B({200})})), "[[7]\n [200]]"},
      {Print("#.1z", c.Refs({c.Z({C(1, 1)})})), "[[1.0+1.0i]]"},
      {Print("#.0P", c.Refs({c.Refs({c.V({1}), c.V({0, 2})})})), "[[(1) (0 + 2*X^1)]]"},
  });
}

TEST(Printf, ArgumentsAreConsumedInOrder) {
  Containers c;
  EXPECT_EQ(Print("%d %s $d %.1z %g #d %x %c %p|%P", 1, "two", c.I({3}), C(4, 0), 5.0,
                  c.Refs({c.I({6})}), 7, '8', nullptr, c.V({9})),
            "1 two [3] 4.0 5 [[6]] 0x7 8 (nil)|(9.000000)");
}

TEST(Printf, StandardOutputForms) {
  Containers c;
  CaptureStdout();
  qel_printf("$d %d\n", c.I({1, 2}), 3);
  std::fflush(stdout);
  EXPECT_EQ(GetCapturedStdout(), "[1 2] 3\n");
}

// The element type is checked before anything of the vector is written; a
// mismatch warns and ends the whole call.
TEST(PrintfMismatch, VectorWarnsAndStops) {
  Containers c;
  struct {
    const char* format;
    void* v;
    const char* type;
  } const cases[] = {
      {"a $f b %d", c.I({1}), "Double"},       {"a $g b %d", c.B({1}), "Double"},
      {"a $v b %d", c.Z({C(1, 0)}), "Double"}, {"a $d b %d", c.V({1}), "Integer"},
      {"a $i b %d", c.B({1}), "Integer"},      {"a $x b %d", c.Z({C(1, 0)}), "Integer"},
      {"a $b b %d", c.I({1}), "Byte"},         {"a $z b %d", c.V({1}), "Complex"},
      {"a $P b %d", c.I({1}), "Polynomial"},
  };
  for (const auto& k : cases) {
    CaptureStderr();
    std::string out = Print(k.format, k.v, 5);
    EXPECT_EQ(out, "a ") << k.format;
    EXPECT_EQ(GetCapturedStderr(),
              Warning(std::string("Incompatible formatting type in qel_fprintf. ") + k.type +
                      " base type was expected\n"))
        << k.format;
  }
}

TEST(PrintfMismatch, EachMatrixRowWarnsAndBracketsRemain) {
  Containers c;
  CaptureStderr();
  std::string out = Print("m=#d;", c.Refs({c.V({1}), c.V({2})}));
  std::string expected = Warning("Incompatible formatting type in qel_fprintf. Integer base type was expected\n");
  EXPECT_EQ(GetCapturedStderr(), expected + expected);
  EXPECT_EQ(out, "m=[\n ];");
}

class DefaultFormats : public testing::Test {
 protected:
  void TearDown() override {
    qel_set_vec_default_fmt("%.3lf");
    qel_set_mat_default_fmt("$9.3lf");
  }
};

// "#m" prints rows of doubles whatever its default row format says; a row
// format for another element type is refused row by row like any mismatch,
// even when the element sizes agree ("$P" reads references, 8 bytes too).
TEST_F(DefaultFormats, RowFormatForAnotherRowTypeWarnsOnEveryRow) {
  Containers c;
  void** m = c.Refs({c.V({1, 2}), c.V({3, 4})});
  for (auto [row_format, type] : {std::pair{"$P", "Polynomial"}, std::pair{"$.1P", "Polynomial"},
                                  std::pair{"$d", "Integer"}, std::pair{"$z", "Complex"}}) {
    SCOPED_TRACE(row_format);
    qel_set_mat_default_fmt(row_format);
    CaptureStderr();
    std::string out = Print("m=#m;", m);
    std::string warning =
        Warning(std::string("Incompatible formatting type in qel_fprintf. ") + type + " base type was expected\n");
    EXPECT_EQ(GetCapturedStderr(), warning + warning);
    EXPECT_EQ(out, "m=[\n ];");
  }
}

TEST_F(DefaultFormats, SettersChangeOnlyTheirOwnDefault) {
  Containers c;
  EXPECT_STREQ(qel_printf_vec_default_fmt, "%.3lf");
  EXPECT_STREQ(qel_printf_mat_default_fmt, "$9.3lf");
  void** m = c.Refs({c.V({1, 2}), c.V({3, 4})});
  qel_set_mat_default_fmt("$5.1lf");
  EXPECT_EQ(Print("#m", m), "[[  1.0   2.0]\n [  3.0   4.0]]");
  EXPECT_EQ(Print("$v", c.V({1, 2})), "[1.000 2.000]");
  // The element format is interpreted, text and all.
  qel_set_vec_default_fmt("<%.1f>");
  EXPECT_EQ(Print("$v", c.V({1, 2})), "[<1.0> <2.0>]");
  qel_set_mat_default_fmt("$v;");
  EXPECT_EQ(Print("#m", m), "[[<1.0> <2.0>];\n [<3.0> <4.0>];]");
}

// A default format holds at most 20 characters; a longer one is refused with
// a warning and the default stays as it was.
TEST_F(DefaultFormats, TooLongFormatIsRefused) {
  const std::string twenty = "%.1f" + std::string(16, '_');
  qel_set_vec_default_fmt(twenty.c_str());
  EXPECT_EQ(qel_printf_vec_default_fmt, twenty);

  const std::string longer = "$.2f" + std::string(17, '_');
  CaptureStderr();
  qel_set_mat_default_fmt(longer.c_str());
  qel_set_vec_default_fmt(longer.c_str());
  EXPECT_EQ(GetCapturedStderr(),
            Warning("qel_set_mat_default_fmt : format longer than 20 characters, default kept: " + longer) +
                Warning("qel_set_vec_default_fmt : format longer than 20 characters, default kept: " + longer));
  EXPECT_STREQ(qel_printf_mat_default_fmt, "$9.3lf");
  EXPECT_EQ(qel_printf_vec_default_fmt, twenty);
}

TEST(Diagnostics, WarningWritesHeadMessageAndNewline) {
  Containers c;
  CaptureStderr();
  qel_warning("x=%d $d", 3, c.I({1, 2}));
  qel_warning("done\n");
  EXPECT_EQ(GetCapturedStderr(), Warning("x=3 [1 2]") + Warning("done\n"));
}

TEST(Diagnostics, ErrorExitsWithStatusOne) {
  EXPECT_EXIT(qel_error("bad %d $d\n", 7, ivec_null), testing::ExitedWithCode(1),
              exactly("## QEL Error : io:96 ##  bad 7 []\n\n"));
}

// Handlers receive the message without head or newline; the previous
// handler comes back from each setter, NULL restoring the default output.
std::vector<std::string> handled;
void record(const char* message) { handled.push_back(message); }
[[noreturn]] void throw_message(const char* message) { throw std::runtime_error(message); }
void return_from_error(const char*) {}

TEST(Diagnostics, HandlersReceiveTheFormattedMessage) {
  Containers c;
  handled.clear();
  EXPECT_EQ(qel_set_warning_handler(record), nullptr);
  EXPECT_EQ(qel_set_error_handler(throw_message), nullptr);
  CaptureStderr();
  qel_warning("x=%d $d", 3, c.I({1, 2}));
  std::string caught;
  try {
    qel_error("bad %d\n", 7);
  } catch (const std::runtime_error& e) {
    caught = e.what();
  }
  EXPECT_EQ(qel_set_warning_handler(nullptr), &record);
  EXPECT_EQ(qel_set_error_handler(nullptr), &throw_message);
  qel_warning("default again");
  EXPECT_EQ(GetCapturedStderr(), Warning("default again"));
  EXPECT_EQ(handled, std::vector<std::string>{"x=3 [1 2]"});
  EXPECT_EQ(caught, "bad 7\n");
}

TEST(Diagnostics, ErrorHandlerThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        qel_set_error_handler(return_from_error);
        qel_error("ignored");
      },
      testing::ExitedWithCode(1), exactly(""));
}

TEST(Diagnostics, AssertAbortsOnlyOnZero) {
  CaptureStderr();
  __qel_assert(1, "unit", 12, "fine");
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EXIT(__qel_assert(0, "unit", 12, "broken"), testing::KilledBySignal(SIGABRT),
              exactly("## QEL Assert : unit:12 ##  broken\n"));
}

// A conversion without a letter of its set, or one whose text between the
// introducer and the letter is not flags, width, precision and length
// letters, is fatal: the C library would read arguments that were never
// passed.
TEST(PrintfDeath, UnrecognizedConversions) {
  Containers c;
  vec v = c.V({1});
  void** m = c.Refs({v});
  const char* const formats[] = {"%",  "$",   "#",     "abc %",  "%u",     "%e and more", "%*d",
                                 "%5%d", "%1$d", "%l5d", "$5s%d", "#5s%d", "$5.1.2f",    "$ %d f"};
  for (const char* format : formats)
    EXPECT_EXIT(Print(format, v, m), testing::ExitedWithCode(1), kUnrecognized) << format;
}

// A conversion specification, introducer to letter, has a 100-byte working buffer:
// 99 characters are printed, a longer one is fatal rather than cut short.
TEST(PrintfDeath, SpecificationLongerThan99IsFatal) {
  const std::string fits = std::string("%").append(97, '-') + "d";
  const std::string too_long = std::string("%").append(98, '-') + "d";
  EXPECT_EQ(Print(fits.c_str(), 5), "5");
  EXPECT_EXIT(Print(too_long.c_str(), 5), testing::ExitedWithCode(1), kUnrecognized);
}

// A width or a precision may ask the C library for at most 4096 characters
// or digits; more is refused like a malformed conversion, wherever it sits.
TEST(PrintfDeath, WidthAndPrecisionAreBounded) {
  Containers c;
  EXPECT_EQ(Print("%4096d", 5).size(), 4096u);
  EXPECT_EQ(Print("%.4096f", 1.0).size(), 4098u);
  EXPECT_EQ(Print("$04096.0f", c.V({7})), std::string("[").append(4095, '0') + "7]");
  vec v = c.V({1});
  const char* const formats[] = {"%4097d",  "%.4097f", "%.999999999f", "%99999999999999999999d",
                                 "$.4097f", "#4097f",  "%.4097z",      "%.4097P"};
  for (const char* format : formats)
    EXPECT_EXIT(Print(format, v), testing::ExitedWithCode(1), kUnrecognized) << format;
}

// An element or row format gets exactly one value, of the container's element
// type; asking for another value or another type is fatal too.
TEST(PrintfDeath, DefaultFormatThatDoesNotFitTheElement) {
  Containers c;
  vec v = c.V({1, 2});
  void** m = c.Refs({v});
  const struct {
    const char* vec_default;
    const char* mat_default;
    const char* format;
    void* arg;
  } cases[] = {
      {"%d", "$9.3lf", "$v", v},  {"%f %f", "$9.3lf", "$v", v}, {"%s", "$9.3lf", "$v", v},
      {"$v", "$9.3lf", "$v", v},  {"%.3lf", "#m", "#m", m},     {"%.3lf", "%s", "#m", m},
      {"%.3lf", "%z", "#m", m},
  };
  for (const auto& k : cases) {
    EXPECT_EXIT(
        {
          qel_set_vec_default_fmt(k.vec_default);
          qel_set_mat_default_fmt(k.mat_default);
          Print(k.format, k.arg);
        },
        testing::ExitedWithCode(1), kUnrecognized)
        << k.vec_default << " " << k.mat_default;
  }
}

TEST_F(DefaultFormats, RowFormatMayPrintTheRowPointer) {
  Containers c;
  vec row = c.V({1});
  char expected[64];
  std::snprintf(expected, sizeof expected, "[%p]", static_cast<void*>(row));
  qel_set_mat_default_fmt("%p");
  EXPECT_EQ(Print("#m", c.Refs({row})), expected);
}

}  // namespace
