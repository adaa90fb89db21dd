/*
 * Tests the text readers for scalars, vectors and matrices in each element form (double, float,
 * int, byte, complex). They check which texts are accepted, where the returned position lands,
 * which warnings are written, and which texts end the process with exit code 1. Helpers copy the
 * library's vec and mat objects into std::vector so that results compare with EXPECT_EQ. The
 * round-trip tests print values with qel_fprintf into a temporary file and read that text back bit
 * for bit. The last test calls the non-fatal readers from parse_impl.h directly and inspects the
 * Fault they record.
 */
#include "io/parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "containers/vec_testing.h"
#include "io/io.h"
#include "io/parse_impl.h"

namespace {

using qel::testing::exactly;
using qel::testing::make;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;


// Error gives the full stderr line of a fatal reader and is passed as the third argument of
// EXPECT_EXIT through exactly(). Warning gives plain text that is compared with EXPECT_EQ against
// captured stderr, so several warnings can be joined with +.
std::string Error(const std::string& message) { return exactly("## QEL Error : io:96 ##  " + message + "\n"); }
std::string Warning(const std::string& message) { return "## QEL Warning : io:80 ##  " + message + "\n"; }

// Copies any library vector into a std::vector, taking its length from Vec_length, so the same
// helper serves vec, ivec, bvec and cvec.
template <class T>
std::vector<T> Items(const T* v) {
  return std::vector<T>(v, v + Vec_length(v));
}

// Builds one std::vector per row, each with the row's own length, so a ragged matrix such as "[1
// 2; 3]" compares as {{1, 2}, {3}}.
template <class T>
std::vector<std::vector<T>> Rows(T* const* m) {
  std::vector<std::vector<T>> rows;
  for (int i = 0; i < Mat_height(m); i++) rows.push_back(Items(m[i]));
  return rows;
}

// Parses, copies and frees in one call; a text the constructor refuses ends the process here
// instead of returning.
std::vector<double> Doubles(const char* text) {
  vec v = vec_new_string(text);
  std::vector<double> items = Items(v);
  vec_delete(v);
  return items;
}

std::vector<std::vector<double>> MatRows(const char* text) {
  mat m = mat_new_string(text);
  auto rows = Rows(m);
  mat_delete(m);
  return rows;
}

// Compares doubles by their bit pattern, so that 0.0 and -0.0, which are equal as doubles, count
// as different.
uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Everything one qel_fprintf call writes.
template <class A>
std::string Print(const char* format, A arg) {
  // qel_fprintf writes to a FILE*, so the output goes to a temporary file, is rewound and is read
  // back one character at a time into a string.
  FILE* f = std::tmpfile();
  qel_fprintf(f, format, arg);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
  std::fclose(f);
  return text;
}

// ---- Scalars ----

TEST(ParseScalar, DoublesFloatsAndInts) {
  // consumed is the number of characters the reader takes, that is, the distance from the start of
  // the text to the returned pointer.
  struct Case {
    const char* text;
    double value;
    size_t consumed;
  };
  // The reader takes the whole token even where the value stops sooner: "1.2.3" gives 1.2 but
  // consumes all 5 characters, and "1e" gives 1 with both characters consumed. 1e400 overflows to
  // infinity, and 4.9e-324 is the smallest double subnormal.
  const Case doubles[] = {
      {"1.5]", 1.5, 3},        {"-2e3 4", -2000, 4}, {"+.5,", 0.5, 3},     {"7", 7, 1},
      {"1e-05;", 1e-05, 5},    {"5.", 5, 2},         {"1e", 1, 2},         {"1.2.3", 1.2, 5},
      {"1e400", INFINITY, 5},  {"-1e400", -INFINITY, 6}, {"4.9e-324", 4.9e-324, 8},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(c.text);
    double x = 0;
    EXPECT_EQ(qel_read_double(c.text, &x), c.text + c.consumed);
    EXPECT_EQ(x, c.value);
  }
  // EXPECT_EQ treats -0 and 0 as equal, so the sign of the zero is checked separately with
  // signbit.
  double z = 0;
  qel_read_double("-0", &z);
  EXPECT_TRUE(std::signbit(z));
  float f = 0;
  EXPECT_STREQ(qel_read_float("0.1 2", &f), " 2");
  EXPECT_EQ(f, 0.1f);
  qel_read_float("3.4028236e38", &f);  // rounds to infinity, as strtof does
  EXPECT_EQ(f, INFINITY);

  // "12-3" gives 12 because the '-' ends the integer token. Both int extremes are read exactly,
  // and overflow is covered in the death test below.
  const std::pair<const char*, int> ints[] = {
      {"42", 42}, {"-7]", -7}, {"+3,", 3}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"12-3", 12},
  };
  for (const auto& [text, value] : ints) {
    int i = 0;
    qel_read_int(text, &i);
    EXPECT_EQ(i, value) << text;
  }
}

TEST(ParseScalar, Complex) {
  struct Case {
    const char* text;
    double r, i;
    const char* rest;
  };
  // rest is the text the reader leaves. Leading blanks and tabs are skipped, so "  \t4 5" gives 4
  // and leaves " 5". Without an 'i', "1+2" keeps only the real part and leaves "+2". In "1e-i" the
  // exponent has no digits and the result is 1 - i.
  const Case cases[] = {
      {"3", 3, 0, ""},           {"2i", 0, 2, ""},         {"-i", 0, -1, ""},
      {"+i", 0, 1, ""},          {"i", 0, 1, ""},          {"1+2i", 1, 2, ""},
      {"1-i ", 1, -1, " "},      {"-1.5-2.5i]", -1.5, -2.5, "]"},
      {"  \t4 5", 4, 0, " 5"},   {"1+2", 1, 0, "+2"},      // no 'i': the real part alone
      // A sign right after the 'e' of an exponent stays in its number.
      {"1e-05+2i", 1e-05, 2, ""}, {"1e-3+2i", 0.001, 2, ""}, {"2e-3i", 0, 0.002, ""},
      {"1e+2", 100, 0, ""},       {"1+2e-5i", 1, 2e-5, ""},  {"1e-i", 1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cplx z = cplx_0;
    EXPECT_STREQ(qel_read_cplx(c.text, &z), c.rest);
    EXPECT_EQ(z.r, c.r);
    EXPECT_EQ(z.i, c.i);
  }
}

// "ix" gives 0 + 1i, writes a warning and leaves "x". The vector text below holds four tokens, and
// the test checks that the result has a length of 5.
TEST(ParseScalar, OddComplexTokensWarn) {
  cplx z = cplx_0;
  CaptureStderr();
  EXPECT_STREQ(qel_read_cplx("ix", &z), "x");
  EXPECT_EQ(GetCapturedStderr(), Warning("Something nasty occured while reading the complex ix\n"));
  EXPECT_EQ(z.i, 1);
  // The warning quotes the bad token only, cut after 32 characters.
  CaptureStderr();
  cvec v = cvec_new_string("[ix 1 i23456789012345678901234567890123456 2]");
  EXPECT_EQ(GetCapturedStderr(),
            Warning("Something nasty occured while reading the complex ix\n") +
                Warning("Something nasty occured while reading the complex i2345678901234567890123456789012...\n"));
  EXPECT_EQ(cvec_length(v), 5);
  cvec_delete(v);
  CaptureStderr();
  // "1+.i" writes a different warning, consumes the whole text and yields 1 + 0i.
  EXPECT_STREQ(qel_read_cplx("1+.i", &z), "");
  EXPECT_EQ(GetCapturedStderr(), Warning("Something wrong happened while reading the complex. Unsafe result.\n"));
  EXPECT_EQ(z.r, 1);
  EXPECT_EQ(z.i, 0);
}

// Each fatal message quotes the text from the start of the bad token to the end of the string.
// "1%s$d#m" and "[%s $v" check that a '%' in the input is printed literally and is not taken as a
// format.
TEST(ParseScalarDeathTest, BadTokensAreFatal) {
  double x;
  int i;
  float f;
  cplx z;
  EXPECT_EXIT(qel_read_double("2a]", &x), testing::ExitedWithCode(1), Error("Unable to read a double in string 2a]\n"));
  EXPECT_EXIT(qel_read_double("e5", &x), testing::ExitedWithCode(1), Error("Unable to read a double in string e5\n"));
  EXPECT_EXIT(qel_read_float("1%s$d#m", &f), testing::ExitedWithCode(1),
              Error("Unable to read a float in string 1%s$d#m\n"));
  EXPECT_EXIT(qel_read_int("1.5", &i), testing::ExitedWithCode(1), Error("Bad integer numbers in string 1.5\n"));
  EXPECT_EXIT(qel_read_int("-", &i), testing::ExitedWithCode(1), Error("Bad integer numbers in string -\n"));
  // An int that overflows is refused, never wrapped.
  EXPECT_EXIT(qel_read_int("2147483648", &i), testing::ExitedWithCode(1),
              Error("Bad integer numbers in string 2147483648\n"));
  EXPECT_EXIT(qel_read_int("-99999999999999999999", &i), testing::ExitedWithCode(1),
              Error("Bad integer numbers in string -99999999999999999999\n"));
  EXPECT_EXIT(qel_read_cplx("1x+2i", &z), testing::ExitedWithCode(1),
              Error("Unable to read a complex number in string 1x+2i\n"));
  // A sign that is separated from its number by a space makes the complex reader fail.
  EXPECT_EXIT(qel_read_cplx("+ 3", &z), testing::ExitedWithCode(1),
              Error("Unable to read a complex number in string + 3\n"));
}

// ---- Vectors ----

TEST(ParseVector, TextsOfOneVector) {
  // All seven texts give {1, 2, 3}. The brackets are optional, commas separate elements, a stray
  // 'x' is skipped, and reading stops at ']' so that "tail" is ignored. Without brackets, reading
  // stops at the end of the first line or at ';'.
  const std::vector<double> v123 = {1, 2, 3};
  for (const char* text : {"[1 2 3]", "1 2 3", "1,2,3", "[1,2,3]", "  [ 1 x 2\t3 ] tail", "1 2 3\n4 5", "1 2 3;4"})
    EXPECT_EQ(Doubles(text), v123) << text;
  EXPECT_EQ(Doubles("[]"), std::vector<double>());
  EXPECT_EQ(Doubles(""), std::vector<double>());
  EXPECT_EQ(Doubles("no digits"), std::vector<double>());
  EXPECT_EQ(Doubles("[1 x 2]"), std::vector<double>({1, 2}));
}

// after is the offset of the returned pointer. For "[1 2] [3]" it is 5, just past the first ']'.
// For "1 2\n3" it is 4, just past the newline. Empty text returns its own start.
TEST(ParseVector, ReturnedPositionStaysInTheText) {
  struct Case {
    const char* text;
    size_t after;
  };
  const Case cases[] = {
      {"[1 2] [3]", 5}, {"1 2", 3}, {"1 2\n3", 4}, {"", 0}, {"[]", 2}, {"x", 1},
  };
  for (const Case& c : cases) {
    vec v = vec_new_alloc(0, 1);
    EXPECT_EQ(qel_read_vec(c.text, &v), c.text + c.after) << c.text;
    vec_delete(v);
  }
}

TEST(ParseVector, MatricesAndUnclosedBracketsAreNoVectors) {
  // A newline or ';' before the closing ']' marks a matrix, and '[' without a ']' is unclosed.
  // Both return null and leave v holding its two 7s.
  for (const char* text : {"[1 2; 3 4]", "[1 2\n3 4]", "[1 2", "[", "[1;2"}) {
    vec v = vec_new_set(7, 2);
    EXPECT_EQ(qel_read_vec(text, &v), nullptr) << text;
    EXPECT_EQ(Items(v), std::vector<double>({7, 7}));  // untouched
    vec_delete(v);
  }
}

// The constructors turn the null result into a fatal message that names their element type. A bad
// element instead reports the scalar message, quoting from that element onward, for example "2a]"
// or "99999999999]".
TEST(ParseVectorDeathTest, ConstructorsRefuseWithTheirMessage) {
  EXPECT_EXIT(vec_new_string("[1 2; 3 4]"), testing::ExitedWithCode(1),
              Error("Unable to read a vector of double in string [1 2; 3 4]\n"));
  EXPECT_EXIT(fvec_new_string("[1"), testing::ExitedWithCode(1), Error("Unable to read a vector of float in string [1\n"));
  EXPECT_EXIT(ivec_new_string("[1\n2]"), testing::ExitedWithCode(1),
              Error("Unable to read a vector of integers in string [1\n2]\n"));
  EXPECT_EXIT(bvec_new_string("[%s $v"), testing::ExitedWithCode(1),
              Error("Unable to read a vector of bytes in string [%s $v\n"));
  EXPECT_EXIT(cvec_new_string("[1;i]"), testing::ExitedWithCode(1),
              Error("Unable to read a vector of complexes in string [1;i]\n"));
  EXPECT_EXIT(vec_new_string("[1 2a]"), testing::ExitedWithCode(1), Error("Unable to read a double in string 2a]\n"));
  EXPECT_EXIT(ivec_new_string("[1.5]"), testing::ExitedWithCode(1), Error("Bad integer numbers in string 1.5]\n"));
  EXPECT_EXIT(ivec_new_string("[1 99999999999]"), testing::ExitedWithCode(1),
              Error("Bad integer numbers in string 99999999999]\n"));
}

TEST(ParseVector, ElementForms) {
  ivec i = ivec_new_string("[-2147483648 0 +5, 2147483647]");
  EXPECT_EQ(Items(i), std::vector<int>({INT_MIN, 0, 5, INT_MAX}));
  ivec_delete(i);

  CaptureStderr();
  // Byte values are reduced modulo 256 with a warning: 300 becomes 44 (300 - 256) and -1 becomes
  // 255.
  bvec b = bvec_new_string("[300 -1 7]");
  EXPECT_EQ(GetCapturedStderr(), Warning("Invalid byte value : 300. Casting to 44...\n") +
                                     Warning("Invalid byte value : -1. Casting to 255...\n"));
  EXPECT_EQ(Items(b), std::vector<byte>({44, 255, 7}));
  bvec_delete(b);

  // fvec_new_string returns a vec of doubles holding float-rounded values. 0.1 arrives as
  // double(0.1f), and 1e-46, below the smallest float subnormal (about 1.4e-45), becomes 0.
  vec f = fvec_new_string("[0.1 1e-46]");
  EXPECT_EQ(f[0], double(0.1f));
  EXPECT_EQ(f[1], 0.0);
  vec_delete(f);

  cvec z = cvec_new_string("[1+2i 3 -i]");
  ASSERT_EQ(cvec_length(z), 3);
  EXPECT_TRUE(ceq(z[0], qel_cplx_make(1, 2)) && ceq(z[1], qel_cplx_make(3, 0)) && ceq(z[2], qel_cplx_make(0, -1)));
  cvec_delete(z);
  z = cvec_new_string("[i]");
  EXPECT_TRUE(cvec_length(z) == 1 && ceq(z[0], cplx_I));
  cvec_delete(z);
  z = cvec_new_string("[1e-05+2i, 2.5e+3-1e-2i]");
  ASSERT_EQ(cvec_length(z), 2);
  EXPECT_TRUE(ceq(z[0], qel_cplx_make(1e-05, 2)) && ceq(z[1], qel_cplx_make(2500, -0.01)));
  cvec_delete(z);
}

// ---- Matrices ----

TEST(ParseMatrix, TextsOfOneMatrix) {
  // Nested rows, a newline and ';' all separate rows, and text outside the brackets is ignored.
  // Rows of different lengths are kept as they are, "[]" gives no rows and "[[]]" gives one empty
  // row.
  const std::vector<std::vector<double>> m1234 = {{1, 2}, {3, 4}};
  for (const char* text : {"[[1 2] [3 4]]", "[1 2\n3 4]", "[1 2; 3 4]", "x [1,2;3,4] y", "[[1 2]\n [3 4]]"})
    EXPECT_EQ(MatRows(text), m1234) << text;
  EXPECT_EQ(MatRows("[1 2; 3]"), std::vector<std::vector<double>>({{1, 2}, {3}}));
  EXPECT_EQ(MatRows("[]"), std::vector<std::vector<double>>());
  EXPECT_EQ(MatRows("[[]]"), std::vector<std::vector<double>>({{}}));
}

// The rows are looked for inside the matrix's own brackets only.
TEST(ParseMatrix, StopsAtItsClosingBracket) {
  // The returned pointer is just past the matching ']', so the second matrix is left unread.
  const char* text = "[1 2; 3 4] [5 6]";
  mat m = mat_new_void();
  EXPECT_STREQ(qel_read_mat(text, &m), " [5 6]");
  EXPECT_EQ(Rows(m), std::vector<std::vector<double>>({{1, 2}, {3, 4}}));
  mat_delete(m);
  // A bracketed row can be mixed with bare numbers; here they yield {{1, 2}, {3, 4}}.
  m = mat_new_string("[[1 2] 3 4] [5 6]");
  EXPECT_EQ(Rows(m), std::vector<std::vector<double>>({{1, 2}, {3, 4}}));
  mat_delete(m);
}

TEST(ParseMatrix, ElementForms) {
  imat i = imat_new_string("[1 -2; 3 4]");
  EXPECT_EQ(Rows(i), std::vector<std::vector<int>>({{1, -2}, {3, 4}}));
  imat_delete(i);
  CaptureStderr();
  // 256 wraps to 0 with one warning, and the other bytes pass through silently.
  bmat b = bmat_new_string("[[1 256] [2 3]]");
  EXPECT_EQ(GetCapturedStderr(), Warning("Invalid byte value : 256. Casting to 0...\n"));
  EXPECT_EQ(Rows(b), std::vector<std::vector<byte>>({{1, 0}, {2, 3}}));
  bmat_delete(b);
  cmat z = cmat_new_string("[1+i 2; -i 0]");
  ASSERT_EQ(cmat_height(z), 2);
  EXPECT_TRUE(ceq(z[0][0], qel_cplx_make(1, 1)) && ceq(z[1][0], qel_cplx_make(0, -1)));
  cmat_delete(z);
  // Float matrices are read in double precision, as double matrices are.
  mat f = fmat_new_string("[0.1]");
  EXPECT_EQ(f[0][0], 0.1);
  mat_delete(f);
}

TEST(ParseMatrixDeathTest, UnmatchedBracketsAreFatal) {
  // Text without a '[' gets the constructor's unmatched message. The message quotes the whole
  // text, and a '%' in it is printed literally.
  EXPECT_EXIT(mat_new_string("1 2"), testing::ExitedWithCode(1), Error("Unable to read a matrix of double in string 1 2\n"));
  EXPECT_EXIT(imat_new_string("[[1 2] [3"), testing::ExitedWithCode(1),
              Error("Unable to read a matrix of double in string [[1 2] [3\n"));
  EXPECT_EXIT(fmat_new_string("[1 2"), testing::ExitedWithCode(1), Error("Unable to read a matrix of float in string [1 2\n"));
  mat m = mat_new_void();
  EXPECT_EXIT(qel_read_fmat("$%d #", &m), testing::ExitedWithCode(1),
              Error("Unable to read a matrix of float in string $%d #\n"));
  mat_delete(m);
  // A bad element inside a matrix reports the scalar message from that element onward.
  EXPECT_EXIT(cmat_new_string("[1 2i; 3 4x]"), testing::ExitedWithCode(1),
              Error("Unable to read a complex number in string 4x]\n"));
}

// ---- Round trips: printed at full precision, read back bit for bit ----

class RoundTrip : public testing::Test {
 protected:
  // Finite doubles from random bit patterns (every exponent), and the
  // values at the edges: signed zeros, subnormals, the extremes.
  std::vector<double> Doubles(int n) {
    // Fixed edge values come first; 2.2250738585072009e-308 is the largest subnormal, just below
    // DBL_MIN. After them, random 64-bit patterns are reinterpreted as doubles and the finite ones
    // are kept until there are n values.
    std::vector<double> x = {0.0, -0.0, 4.9e-324, -4.9e-324, 2.2250738585072009e-308, DBL_MIN, DBL_MAX,
                             -DBL_MAX, 1e-05, 0.1, 1.0 / 3};
    while (int(x.size()) < n) {
      double d = std::bit_cast<double>(rng_());
      if (std::isfinite(d)) x.push_back(d);
    }
    return x;
  }
  // The fixed seed makes the random values, and so any failure, repeat from run to run.
  std::mt19937_64 rng_{20261217};
};

void ExpectSameBits(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  // On a mismatch the message shows the index and the expected value.
  for (size_t k = 0; k < got.size(); k++) EXPECT_EQ(Bits(got[k]), Bits(want[k])) << k << ": " << want[k];
}

// Printing drops a zero part of a complex number, so only its value comes
// back; every other part comes back bit for bit.
void ExpectSameComplex(const cplx* got, const std::vector<cplx>& want) {
  ASSERT_EQ(size_t(Vec_length(got)), want.size());
  for (size_t k = 0; k < want.size(); k++) {
    for (auto [g, w] : {std::pair(got[k].r, want[k].r), std::pair(got[k].i, want[k].i)}) {
      // w == 0 also holds for -0.0, so any zero part only has to come back as a zero of either
      // sign, which EXPECT_EQ accepts.
      if (w == 0) EXPECT_EQ(g, 0.0) << k;
      else EXPECT_EQ(Bits(g), Bits(w)) << k;
    }
  }
}

// A matrix of h rows of w elements taken in order from x.
template <class T>
T** MakeMat(const std::vector<T>& x, int h, int w) {
  T** m = static_cast<T**>(__Mat_new(int(sizeof(T)), h, w));
  // Row i takes elements i*w to (i+1)*w - 1; with w = 9, row 1 gets x[9] to x[17]. x must hold at
  // least h*w values.
  for (int i = 0; i < h; i++) std::copy(x.begin() + i * w, x.begin() + (i + 1) * w, m[i]);
  return m;
}

template <class T>
std::vector<T> Flat(T* const* m) {
  std::vector<T> x;
  // Rows are joined in order, each contributing its own length, which matches the order MakeMat
  // filled them in.
  for (int i = 0; i < Mat_height(m); i++) x.insert(x.end(), m[i], m[i] + Vec_length(m[i]));
  return x;
}

TEST_F(RoundTrip, Vectors) {
  std::vector<double> d = Doubles(300);
  vec v = make(d);
  // 17 significant digits are enough for every finite double to read back exactly.
  vec back = vec_new_string(Print("$.17g", v).c_str());
  ExpectSameBits(Items(back), d);
  vec_delete(back);

  // The float values are stored widened to double. Both 17 and 9 significant digits must read back
  // through fvec_new_string to the same bits, and 9 digits suffice for any float.
  std::vector<double> fd = {0.0, -0.0, 1.4e-45f, FLT_MIN, FLT_MAX, -FLT_MAX, 0.1f};
  while (fd.size() < 300) {
    float x = std::bit_cast<float>(uint32_t(rng_()));
    if (std::isfinite(x)) fd.push_back(x);
  }
  vec fv = make(fd);
  back = fvec_new_string(Print("$.17g", fv).c_str());
  ExpectSameBits(Items(back), fd);
  vec_delete(back);
  back = fvec_new_string(Print("$.9g", fv).c_str());  // shortest float form
  ExpectSameBits(Items(back), fd);
  vec_delete(back);

  std::vector<int> id = {INT_MIN, INT_MAX, 0, -1, 1};
  // Random 32-bit patterns cover negative ints as well as positive ones.
  for (int k = 0; k < 100; k++) id.push_back(int(uint32_t(rng_())));
  ivec iv = make(id);
  ivec iback = ivec_new_string(Print("$d", iv).c_str());
  EXPECT_EQ(Items(iback), id);

  std::vector<byte> bd;
  // All 256 byte values, each printed and read back.
  for (int k = 0; k < 256; k++) bd.push_back(byte(k));
  bvec bv = make(bd);
  bvec bback = bvec_new_string(Print("$b", bv).c_str());
  EXPECT_EQ(Items(bback), bd);

  std::vector<cplx> cd;
  // Consecutive doubles are paired as real and imaginary parts. A pure imaginary value and a pure
  // real value are added so that printing that drops a zero part is covered.
  for (size_t k = 0; k + 1 < d.size(); k += 2) cd.push_back(qel_cplx_make(d[k], d[k + 1]));
  cd.push_back(qel_cplx_make(0, -1.5));
  cd.push_back(qel_cplx_make(-2, 0));
  cvec cv = make(cd);
  // "$.1074z" writes every double exactly (its last binary digit is 2^-1074).
  cvec cback = cvec_new_string(Print("$.1074z", cv).c_str());
  ExpectSameComplex(cback, cd);

  // Each object is freed through Vec_delete, whatever its element type.
  for (void* p : {(void*)v, (void*)fv, (void*)iv, (void*)iback, (void*)bv, (void*)bback, (void*)cv, (void*)cback})
    Vec_delete(p);
}

TEST_F(RoundTrip, Matrices) {
  const int h = 7, w = 9;
  std::vector<double> d = Doubles(h * w);
  mat m = MakeMat(d, h, w);
  mat back = mat_new_string(Print("#.17g", m).c_str());
  ASSERT_EQ(mat_height(back), h);
  ExpectSameBits(Flat(back), d);
  mat_delete(back);
  // fmat_new_string reads at double precision, so the 17-digit text of arbitrary doubles comes
  // back exactly, as it does for mat.
  back = fmat_new_string(Print("#.17g", m).c_str());
  ExpectSameBits(Flat(back), d);
  mat_delete(back);
  mat_delete(m);

  std::vector<int> id;
  for (int k = 0; k < h * w; k++) id.push_back(int(uint32_t(rng_())));
  id[0] = INT_MIN;
  imat im = MakeMat(id, h, w);
  imat iback = imat_new_string(Print("#d", im).c_str());
  EXPECT_EQ(imat_height(iback), h);
  EXPECT_EQ(Flat(iback), id);
  imat_delete(im);
  imat_delete(iback);

  std::vector<byte> bd;
  for (int k = 0; k < h * w; k++) bd.push_back(byte(rng_()));
  bmat bm = MakeMat(bd, h, w);
  bmat bback = bmat_new_string(Print("#b", bm).c_str());
  EXPECT_EQ(Flat(bback), bd);
  bmat_delete(bm);
  bmat_delete(bback);

  std::vector<cplx> cd;
  // Each imaginary part is the double five places ahead, wrapping with % 63, so the real and
  // imaginary parts differ.
  for (int k = 0; k < h * w; k++) cd.push_back(qel_cplx_make(d[k], d[(k + 5) % (h * w)]));
  cmat cm = MakeMat(cd, h, w);
  cmat cback = cmat_new_string(Print("#.1074z", cm).c_str());
  ASSERT_EQ(cmat_height(cback), h);
  cvec flat = make(Flat(cback));
  ExpectSameComplex(flat, cd);
  cvec_delete(flat);
  cmat_delete(cm);
  cmat_delete(cback);
}

// The non-fatal readers behind the interface report the fault and the text
// it names instead of ending the process.
TEST(ParseImpl, FaultsAreReported) {
  using namespace qel::parse;
  // The fault for the bad element points into this buffer. text.data() + 5 is the start of "3x]",
  // the token that failed.
  std::string text = "[1 2 3x]";
  vec v = vec_new_alloc(0, 4);
  Fault fault;
  EXPECT_EQ((read_vector<Form::Double>(text.data(), text.data() + text.size(), &v, fault)), nullptr);
  EXPECT_STREQ(fault.format, "Unable to read a double in string %s\n");
  EXPECT_EQ(fault.text, text.data() + 5);
  vec_delete(v);
  mat m = mat_new_void();
  Fault unmatched;
  // With limit at text.data() + 4 the reader sees only "[1 2", so no ']' is in range and the
  // unmatched message given by the caller is recorded.
  EXPECT_EQ((read_matrix<Form::Double>(text.data(), text.data() + 4, &m, "no matrix %s", unmatched)), nullptr);
  EXPECT_STREQ(unmatched.format, "no matrix %s");
  mat_delete(m);
}

}  // namespace
