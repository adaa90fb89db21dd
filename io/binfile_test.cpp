/*
 * Checks the record writers and readers and the bit file functions against byte strings built by
 * hand. The Records fixture runs each test twice: once on a regular file and once on an fmemopen
 * stream. Its Written method captures everything a write callback puts into a scratch file, and
 * Open places a stream at the start of given bytes. The le64, f64 and f32 helpers spell out the
 * expected little-endian encodings. MakeMat and Rows build matrices and flatten them so they can
 * be compared with ==. Checks that end the process, change privileges or may hang run inside
 * EXPECT_EXIT child processes.
 */
#include "io/binfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "containers/vec_testing.h"
#include "io/file_testing.h"

namespace {

using qel::testing::items;
using qel::testing::le32;
using qel::testing::make;
using qel::testing::read_file;
using qel::testing::write_file;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace std::string_literals;

template <class T>
std::vector<std::vector<T>> Rows(T* const* m) {
  // Copies each row into its own std::vector, Mat_height(m) of them, so two matrices compare row
  // by row with EXPECT_EQ.
  std::vector<std::vector<T>> rows;
  for (int i = 0; i < Mat_height(m); i++) rows.push_back(items(m[i]));
  return rows;
}

template <class T>
T** MakeMat(const std::vector<std::vector<T>>& rows, int w) {
  // Allocates a matrix of rows.size() rows with width w and copies each given row into the start
  // of its row. A row shorter than w leaves its tail as __Mat_new left it.
  T** m = static_cast<T**>(__Mat_new(int(sizeof(T)), int(rows.size()), w));
  for (size_t i = 0; i < rows.size(); i++) std::copy(rows[i].begin(), rows[i].end(), m[i]);
  return m;
}

// The low 32 bits go first because unsigned(v) keeps only those, and the high half follows; this
// gives the little-endian 8-byte form on any host.
std::string le64(uint64_t v) { return le32(unsigned(v)) + le32(unsigned(v >> 32)); }
// bit_cast keeps the exact IEEE pattern, so -0.0 and subnormals get their own bytes.
std::string f64(double x) { return le64(std::bit_cast<uint64_t>(x)); }
std::string f32(float x) { return le32(std::bit_cast<uint32_t>(x)); }

// The streams a record may come from: a regular file, whose size tells how
// much it still holds, and a memory stream, which has to be read to find out.
enum class Source { File, Memory };

class Records : public qel::testing::ScratchDir, public testing::WithParamInterface<Source> {
 protected:
  // A stream positioned at the start of `bytes`.
  FILE* Open(const std::string& bytes) {
    // The bytes are kept in memory_ because fmemopen reads that buffer directly, so it must stay
    // alive until the stream is closed.
    if (GetParam() == Source::Memory) {
      memory_ = bytes;
      return fmemopen(memory_.data(), memory_.size(), "rb");  // REQUIRES: bytes not empty
    }
    std::string file = path("records.bin");
    write_file(file, bytes);
    return std::fopen(file.c_str(), "rb");
  }
  // Everything that `write` puts on a stream.
  std::string Written(const std::function<void(FILE*)>& write) {
    std::string file = path("written.bin");
    // "w+b" creates or truncates the scratch file, so each call sees only what this callback
    // writes.
    FILE* f = std::fopen(file.c_str(), "w+b");
    write(f);
    std::fclose(f);
    return read_file(file);
  }
  std::string memory_;
};

// The lambda names the two instances, so test names end in File or Memory.
INSTANTIATE_TEST_SUITE_P(Sources, Records, testing::Values(Source::File, Source::Memory),
                         [](const auto& info) { return info.param == Source::File ? "File" : "Memory"; });

// ---- Layout ----

TEST_P(Records, ByteLayoutOfEveryForm) {
  vec v = make<double>({1.0, -0.0});
  ivec i = make<int>({-2, 258});
  bvec b = make<byte>({7, 255});
  cvec z = make<cplx>({qel_cplx_make(1.5, -2)});
  vec empty = vec_new_void();
  // The second element is -0.0, so the expected f64(-0.0) checks that the sign bit is written.
  EXPECT_EQ(Written([&](FILE* f) { vec_fwrite(f, v); }), le32(2) + f64(1.0) + f64(-0.0));
  EXPECT_EQ(Written([&](FILE* f) { fvec_fwrite(f, v); }), le32(2) + f32(1.0f) + f32(-0.0f));
  // unsigned(-2) gives the two's-complement pattern that a signed 4-byte count or element has on
  // the stream.
  EXPECT_EQ(Written([&](FILE* f) { ivec_fwrite(f, i); }), le32(2) + le32(unsigned(-2)) + le32(258));
  EXPECT_EQ(Written([&](FILE* f) { bvec_fwrite(f, b); }), le32(2) + "\x07\xff"s);
  EXPECT_EQ(Written([&](FILE* f) { cvec_fwrite(f, z); }), le32(1) + f64(1.5) + f64(-2));
  // An empty vector is just its count: 4 zero bytes.
  EXPECT_EQ(Written([&](FILE* f) { vec_fwrite(f, empty); }), le32(0));

  mat m = MakeMat<double>({{1, 2, 3}, {4, 5, 6}}, 3);
  // The writer returns the height, 2. The record is 8 bytes of sizes followed by 6 doubles, row 0
  // first.
  EXPECT_EQ(Written([&](FILE* f) { EXPECT_EQ(mat_fwrite(f, m), 2); }),
            le32(2) + le32(3) + f64(1) + f64(2) + f64(3) + f64(4) + f64(5) + f64(6));
  EXPECT_EQ(Written([&](FILE* f) { EXPECT_EQ(fmat_fwrite(f, m), 2); }),
            le32(2) + le32(3) + f32(1) + f32(2) + f32(3) + f32(4) + f32(5) + f32(6));
  mat no_columns = mat_new(3, 0);
  // Height 3 and width 0 write only the two sizes, and the return value is 0 as for any matrix
  // without elements.
  EXPECT_EQ(Written([&](FILE* f) { EXPECT_EQ(mat_fwrite(f, no_columns), 0); }), le32(3) + le32(0));
  for (void* p : {(void*)v, (void*)i, (void*)b, (void*)z, (void*)empty}) Vec_delete(p);
  mat_delete(m);
  mat_delete(no_columns);
}

// ---- Round trips ----

TEST_P(Records, EveryFormReadsBackWhatItWrote) {
  vec v = make<double>({0.1, -0.0, 4.9e-324, DBL_MAX, -1e-300});
  // These go through fvec, so they read back rounded to float. 1e-40 becomes a float subnormal.
  vec f = make<double>({0.1, 1e-40, -3});
  ivec i = make<int>({INT_MIN, -1, 0, INT_MAX});
  bvec b = make<byte>({0, 128, 255});
  cvec z = make<cplx>({qel_cplx_make(1, -0.0), qel_cplx_make(-2.5, 1e308)});
  mat m = MakeMat<double>({{1, 2}, {3, 4}, {5, 6}}, 2);
  imat im = MakeMat<int>({{INT_MIN, 2, 3}}, 3);
  bmat bm = MakeMat<byte>({{1}, {2}}, 1);
  cmat cm = MakeMat<cplx>({{qel_cplx_make(1, 2)}, {qel_cplx_make(-0.0, 3)}}, 1);
  vec empty = vec_new_void();
  // All ten records share one stream, so each reader must stop exactly at the end of its own
  // record for the next one to start in the right place.
  std::string bytes = Written([&](FILE* s) {
    vec_fwrite(s, v);
    fvec_fwrite(s, f);
    ivec_fwrite(s, i);
    bvec_fwrite(s, b);
    cvec_fwrite(s, z);
    vec_fwrite(s, empty);
    mat_fwrite(s, m);
    imat_fwrite(s, im);
    bmat_fwrite(s, bm);
    cmat_fwrite(s, cm);
  });
  FILE* s = Open(bytes);
  vec v2 = vec_new_fread(s);
  vec f2 = fvec_new_fread(s);
  ivec i2 = ivec_new_fread(s);
  bvec b2 = bvec_new_fread(s);
  cvec z2 = cvec_new_fread(s);
  vec empty2 = vec_new_fread(s);
  mat m2 = mat_new_fread(s);
  imat im2 = imat_new_fread(s);
  bmat bm2 = bmat_new_fread(s);
  cmat cm2 = cmat_new_fread(s);
  EXPECT_EQ(vec_new_fread(s), nullptr);  // nothing more
  std::fclose(s);

  ASSERT_TRUE(v2 && f2 && i2 && b2 && z2 && empty2 && m2 && im2 && bm2 && cm2);
  ASSERT_EQ(vec_length(v2), vec_length(v));
  EXPECT_EQ(std::memcmp(v2, v, sizeof(double) * 5), 0);  // bit for bit: -0 and subnormals
  // The expected values are the doubles of the rounded floats, for example double(0.1f), not 0.1.
  EXPECT_EQ(items(f2), std::vector<double>({double(0.1f), double(1e-40f), -3}));
  EXPECT_EQ(items(i2), items(i));
  EXPECT_EQ(items(b2), items(b));
  ASSERT_EQ(cvec_length(z2), 2);
  EXPECT_EQ(std::memcmp(z2, z, sizeof(cplx) * 2), 0);
  EXPECT_EQ(vec_length(empty2), 0);
  EXPECT_EQ(Rows(m2), Rows(m));
  EXPECT_EQ(Rows(im2), Rows(im));
  EXPECT_EQ(Rows(bm2), Rows(bm));
  ASSERT_EQ(cmat_height(cm2), 2);
  // Row 1 has a real part of -0.0, which == would not tell apart from 0, so the row is compared
  // byte for byte.
  EXPECT_EQ(std::memcmp(cm2[1], cm[1], sizeof(cplx)), 0);

  for (void* p : {(void*)v, (void*)f, (void*)i, (void*)b, (void*)z, (void*)empty, (void*)v2, (void*)f2,
                  (void*)i2, (void*)b2, (void*)z2, (void*)empty2})
    Vec_delete(p);
  for (void* p : {(void*)m, (void*)im, (void*)bm, (void*)cm, (void*)m2, (void*)im2, (void*)bm2, (void*)cm2})
    __Mat_delete(p);
}

TEST_P(Records, VectorThenMatrixInOneStream) {
  vec v = make<double>({1, 2, 3});
  imat m = MakeMat<int>({{1, 2}, {3, 4}}, 2);
  std::string bytes = Written([&](FILE* s) {
    vec_fwrite(s, v);
    imat_fwrite(s, m);
  });
  // The vector record is 4 + 3 × 8 = 28 bytes. The matrix record is 8 + 2 × 2 × 4 = 24 bytes.
  // Together that makes 52.
  EXPECT_EQ(bytes.size(), 52u);
  FILE* s = Open(bytes);
  vec v2 = vec_new_fread(s);
  imat m2 = imat_new_fread(s);
  std::fclose(s);
  EXPECT_EQ(items(v2), items(v));
  EXPECT_EQ(Rows(m2), Rows(m));
  vec_delete(v);
  vec_delete(v2);
  imat_delete(m);
  imat_delete(m2);
}

TEST_P(Records, MatrixWithoutColumns) {
  // The width 0 announces 3 empty rows, which is within the bound of 4096 for records without
  // elements.
  FILE* s = Open(le32(3) + le32(0));
  mat m = mat_new_fread(s);
  std::fclose(s);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mat_height(m), 3);
  EXPECT_EQ(mat_width(m), 0);
  mat_delete(m);
}

// A matrix without elements reads back whenever the writer writes it; past
// the bound on such records the writer warns and writes nothing.
TEST_P(Records, EmptyMatricesReadBackOrAreNotWritten) {
  struct Case {
    int h, w;
    bool written;
  };
  // Exactly 4096 rows or columns with no elements still round-trip, and 4097 or more are refused
  // by the writer.
  const Case cases[] = {{0, 0, true},    {3, 0, true},     {0, 3, true},     {4096, 0, true},
                        {0, 4096, true}, {4097, 0, false}, {0, 4097, false}, {100000, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + " x " + std::to_string(c.w));
    cmat m = cmat_new(c.h, c.w);
    testing::internal::CaptureStderr();
    // cmat_fwrite returns 0 in both outcomes, so the test tells written from refused by the bytes
    // and the warning.
    std::string bytes = Written([&](FILE* f) { EXPECT_EQ(cmat_fwrite(f, m), 0); });
    std::string err = testing::internal::GetCapturedStderr();
    cmat_delete(m);
    if (!c.written) {
      EXPECT_EQ(bytes, "");
      EXPECT_EQ(err, qel::testing::warning("a " + std::to_string(c.h) + " x " + std::to_string(c.w) +
                                           " matrix has no elements but more than 4096 rows or columns: not written"));
      continue;
    }
    EXPECT_EQ(err, "");
    // Only the two sizes should be on the stream, because there are no elements to follow.
    ASSERT_EQ(bytes, le32(unsigned(c.h)) + le32(unsigned(c.w)));
    FILE* s = Open(bytes);
    cmat r = cmat_new_fread(s);
    std::fclose(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cmat_height(r), c.h);
    EXPECT_EQ(cmat_width(r), c.w);
    cmat_delete(r);
  }
}

// ---- Reading into an existing vector ----

TEST_P(Records, ReadIntoAVectorOfTheRecordsLength) {
  vec v = vec_new_set(9, 2);
  // The first record has count 2, matching the vector's length. The second has count 3, which does
  // not match.
  FILE* s = Open(le32(2) + f64(1) + f64(2) + le32(3) + f64(1) + f64(2) + f64(3));
  EXPECT_EQ(vec_fread(s, v), 1);
  EXPECT_EQ(items(v), std::vector<double>({1, 2}));
  EXPECT_EQ(vec_fread(s, v), 0);  // count 3 for a vector of 2: only the count is consumed
  // 4 + 2 × 8 = 20 bytes for the first record, plus the rejected 4-byte count, puts the stream at
  // 24.
  EXPECT_EQ(std::ftell(s), 24);
  std::fclose(s);

  vec f = vec_new(1);
  s = Open(le32(1) + f32(0.1f));
  EXPECT_EQ(fvec_fread(s, f), 1);
  // The stored float is widened back, so the exact result is double(0.1f).
  EXPECT_EQ(f[0], double(0.1f));
  std::fclose(s);
  vec_delete(v);
  vec_delete(f);
}

TEST_P(Records, ARecordCutShortLeavesTheVectorAsItWas) {
  ivec i = make<int>({7, 7, 7});
  // Three ints need 12 bytes after the count, but only 10 follow. All three elements must keep
  // their 7.
  FILE* s = Open(le32(3) + le32(1) + le32(2) + "\x03\x00"s);
  EXPECT_EQ(ivec_fread(s, i), 0);
  std::fclose(s);
  EXPECT_EQ(items(i), std::vector<int>({7, 7, 7}));
  cvec z = cvec_new_zeros(1);
  // One complex element needs 16 bytes, but only 8 follow, so z[0] must stay zero.
  s = Open(le32(1) + f64(5));
  EXPECT_EQ(cvec_fread(s, z), 0);
  std::fclose(s);
  EXPECT_EQ(z[0].r, 0);
  s = Open("\x01\x00"s);  // not even a count
  EXPECT_EQ(cvec_fread(s, z), 0);
  std::fclose(s);
  ivec_delete(i);
  cvec_delete(z);
}

// Sizes from the stream are refused before they size anything: under the
// sanitizers, an allocation of the announced size would itself fail the test.
TEST_P(Records, ImpossibleSizesAreRefused) {
  // Captureless lambdas convert to these plain function pointers, so all five vector readers fit
  // in one table together with their element sizes.
  struct Reader {
    void* (*read)(FILE*);
    size_t element_size;
  };
  const Reader readers[] = {
      {[](FILE* s) { return (void*)vec_new_fread(s); }, 8},
      {[](FILE* s) { return (void*)fvec_new_fread(s); }, 4},
      {[](FILE* s) { return (void*)ivec_new_fread(s); }, 4},
      {[](FILE* s) { return (void*)bvec_new_fread(s); }, 1},
      {[](FILE* s) { return (void*)cvec_new_fread(s); }, 16},
  };
  for (const Reader& r : readers) {
    // Each record is tried against every vector reader, and the element size sets how short the
    // last one falls.
    const std::string records[] = {
        le32(unsigned(-1)) + f64(1),                         // negative count
        le32(0x7fffffff) + f64(1) + f64(2),                  // far more than the stream holds
        le32(3) + std::string(3 * r.element_size - 1, '\0'),  // one byte short
    };
    for (const std::string& bytes : records) {
      // Whatever the reader consumed, the next case gets a fresh stream, because Open reopens from
      // the given bytes.
      FILE* s = Open(bytes);
      EXPECT_EQ(r.read(s), nullptr) << r.element_size;
      std::fclose(s);
    }
  }
  const std::string matrices[] = {
      le32(unsigned(-1)) + le32(1),                     // negative height
      le32(1) + le32(unsigned(INT_MIN)),                // negative width
      le32(0x7fffffff) + le32(0x7fffffff) + f64(1),     // h x w x 16 overflows 64 bits
      le32(0x10000) + le32(0x10000) + f64(1),           // 2^32 elements
      le32(0x20000000) + le32(0x20000000) + f64(1),     // 2^58 elements: 16 times the record overflows
      le32(0x7fffffff) + le32(0),                       // 2^31 empty rows from 8 bytes
      le32(4097) + le32(0),
      le32(0) + le32(0x7fffffff),                       // a row of capacity 2^31
      le32(2) + le32(2) + f64(1) + f64(2) + f64(3),     // one element short
      le32(2),                                          // no width
  };
  // Each matrix record is fed to both the double and the complex reader. The stream is reopened in
  // between, because the first read has already consumed bytes.
  for (const std::string& bytes : matrices) {
    FILE* s = Open(bytes);
    EXPECT_EQ(mat_new_fread(s), nullptr);
    std::fclose(s);
    s = Open(bytes);
    EXPECT_EQ(cmat_new_fread(s), nullptr);
    std::fclose(s);
  }
  // Up to 4096 rows without columns are still a matrix.
  FILE* s = Open(le32(4096) + le32(0));
  // 4096 rows with width 0 are exactly at the bound, so the read must succeed.
  bmat m = bmat_new_fread(s);
  std::fclose(s);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(bmat_height(m), 4096);
  bmat_delete(m);
}

// A pipe: neither a size to look at nor a way back.
// A tall record of one-byte rows costs about 73 bytes per record byte in
// memory: read up to 16 times the record plus 64 MiB, refused beyond.
TEST_P(Records, TallRecordsAreBoundedByTheirSize) {
  const struct {
    int h;
    bool read;
  } cases[] = {{1000000, true}, {2000000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    // Each of the h rows has width 1 and holds the byte 7, so the record is 8 + h bytes.
    FILE* s = Open(le32(unsigned(c.h)) + le32(1) + std::string(size_t(c.h), '\x07'));
    testing::internal::CaptureStderr();
    bmat m = bmat_new_fread(s);
    std::fclose(s);
    const std::string warning = testing::internal::GetCapturedStderr();
    if (c.read) {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(bmat_height(m), c.h);
      // Checking the last row shows the whole record was read, not just its start.
      EXPECT_EQ(m[c.h - 1][0], 7);
      EXPECT_EQ(warning, "");
      bmat_delete(m);
    } else {
      EXPECT_EQ(m, nullptr);
      // Each one-byte row costs 72 bytes of bookkeeping plus its byte, which is 73. For h =
      // 2000000, 146000000 bytes exceed 16 × 2000008 + 64 MiB = 99108992, so the record is
      // refused. For h = 1000000, 73000000 is below 83108992, so it is read.
      const long long bytes = 73LL * c.h, record = 8LL + c.h;
      EXPECT_EQ(warning, "## QEL Warning : io:80 ##  Matrix record of " + std::to_string(c.h) +
                             " x 1 refused: " + std::to_string(bytes) + " bytes in memory for a record of " +
                             std::to_string(record) + " bytes\n\n");
    }
  }
}

TEST(RecordsFromAPipe, ReadAsTheyCome) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Both ends live in this one process. The 40 bytes written fit in the pipe's buffer, so the
  // writes finish before any reading starts.
  FILE* w = fdopen(fds[1], "wb");
  FILE* r = fdopen(fds[0], "rb");
  vec v = make<double>({1, 2, 3});
  vec_fwrite(w, v);
  // A count of 1000000 followed by a single double. A pipe has no size to check, so the reader has
  // to find the shortfall while reading and return NULL.
  std::string lie = le32(1000000) + f64(1);
  std::fwrite(lie.data(), 1, lie.size(), w);
  // Closing the write end gives the reader end of file after the 40 bytes, instead of a wait for
  // more.
  std::fclose(w);
  vec v2 = vec_new_fread(r);
  EXPECT_EQ(items(v2), items(v));
  EXPECT_EQ(vec_new_fread(r), nullptr);
  std::fclose(r);
  vec_delete(v);
  vec_delete(v2);
}

// ---- Records in memory ----

TEST(MemoryRecords, CopyAtMostTheVectorsLength) {
  // The record size is 4 + 2 × 8 = 20, which vec_sread returns.
  std::string record = le32(2) + f64(1.5) + f64(-2);
  vec v = vec_new_set(0, 2);
  EXPECT_EQ(vec_sread(record.data(), v), 20);
  EXPECT_EQ(items(v), std::vector<double>({1.5, -2}));
  vec_delete(v);

  // A record longer than the vector: the vector's length is copied, and the
  // whole record is still stepped over.
  v = _vec_set_length_max(vec_new_set(0, 1), 2);
  v[1] = 42;  // spare capacity, must stay untouched
  EXPECT_EQ(vec_sread(record.data(), v), 20);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(v[1], 42);
  vec_delete(v);

  // 4 + 3 × 4 = 16 bytes. The second element is -2 in two's complement.
  std::string irecord = le32(3) + le32(1) + le32(unsigned(-2)) + le32(3);
  ivec i = ivec_new_zeros(3);
  EXPECT_EQ(ivec_sread(irecord.data(), i), 16);
  EXPECT_EQ(items(i), std::vector<int>({1, -2, 3}));
  std::string negative = le32(unsigned(-5));
  std::string huge = le32(0x7fffffff);
  EXPECT_EQ(ivec_sread(negative.data(), i), 0);
  // The vector from the last successful read must be untouched by both refusals.
  EXPECT_EQ(ivec_sread(huge.data(), i), 0);  // 4 + 4n exceeds INT_MAX
  EXPECT_EQ(items(i), std::vector<int>({1, -2, 3}));
  ivec_delete(i);
}

// ---- Bit files ----

class BitFiles : public qel::testing::ScratchDir {};

// Builds the three lines bvec_file_write_bits prints: the bit count, the packed byte count, and
// the number of blocks written.
std::string WriteLines(int n, int bytes, int code) {
  return "bvec_length(v)   = " + std::to_string(n) + "\nbvec_length(buf) = " + std::to_string(bytes) +
         "\nreturn_code      = " + std::to_string(code) + "\n";
}

TEST_F(BitFiles, PackedMostSignificantBitFirst) {
  std::string file = path("bits");
  bvec bits = make<byte>({1, 0, 1, 1});
  CaptureStdout();
  bvec_file_write_bits(file.c_str(), bits);
  EXPECT_EQ(GetCapturedStdout(), WriteLines(4, 1, 1));
  // The bits 1,0,1,1 fill the top of the byte, and the four low bits are 0, which gives 1011 0000,
  // or 0xb0.
  EXPECT_EQ(read_file(file), "\xb0"s);
  // n = 0 reads the whole file, so all 8 bits of the byte come back, padding included.
  bvec all = bvec_file_read_bits(file.c_str(), 0);
  EXPECT_EQ(items(all), std::vector<byte>({1, 0, 1, 1, 0, 0, 0, 0}));
  bvec four = bvec_file_read_bits(file.c_str(), 4);
  EXPECT_EQ(items(four), std::vector<byte>({1, 0, 1, 1}));
  bvec_delete(bits);
  bvec_delete(all);
  bvec_delete(four);

  // Only the lowest bit of an element counts: 3 is a 1, 2 is a 0.
  bits = make<byte>({3, 2, 0, 0, 0, 0, 0, 0, 255});
  CaptureStdout();
  bvec_file_write_bits(file.c_str(), bits);
  EXPECT_EQ(GetCapturedStdout(), WriteLines(9, 2, 1));
  EXPECT_EQ(read_file(file), "\x80\x80"s);
  bvec_delete(bits);
}

TEST_F(BitFiles, EmptyVectorIsAnEmptyFile) {
  std::string file = path("empty");
  bvec bits = bvec_new_void();
  CaptureStdout();
  bvec_file_write_bits(file.c_str(), bits);
  // Zero bits give zero bytes, and no block is written, so the return code is 0.
  EXPECT_EQ(GetCapturedStdout(), WriteLines(0, 0, 0));
  EXPECT_EQ(read_file(file), "");
  bvec back = bvec_file_read_bits(file.c_str(), 0);
  EXPECT_EQ(bvec_length(back), 0);
  bvec_delete(bits);
  bvec_delete(back);
}

// Each check runs in a child process that a hang or a failure cannot take
// the test program down with: exit status 0 when the bits read are right.
TEST_F(BitFiles, NamedPipeIsReadToItsEnd) {
  std::string fifo = path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The whole block runs in a death-test child. Inside it a further fork acts as the writer while
  // the child reads.
  EXPECT_EXIT(
      {
        alarm(20);  // a reader holding a writer end itself would wait forever
        if (fork() == 0) {
          // Opening a FIFO for writing blocks until a reader opens it, so this waits for
          // bvec_file_read_bits.
          int fd = open(fifo.c_str(), O_WRONLY);
          bool written = fd >= 0 && write(fd, "\xa0\x0f", 2) == 2;
          _exit(written && close(fd) == 0 ? 0 : 1);
        }
        bvec bits = bvec_file_read_bits(fifo.c_str(), 0);
        bool right = items(bits) == std::vector<byte>({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
        std::exit(right ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(BitFiles, ReadOnlyFileIsRead) {
  std::string file = path("read-only");
  write_file(file, "\x81"s);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // Root may write whatever the mode says, so the reading runs as the
  // unprivileged user "nobody" when the test runs as root.
  bool dropped = geteuid() != 0;
  // A throwaway child checks first whether dropping to that user works at all, so the test is
  // skipped rather than failed where it cannot.
  if (!dropped && fork() == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1);
  int status = 0;
  if (!dropped) {
    wait(&status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "cannot drop root privileges";
  }
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(3);
        if (access(file.c_str(), W_OK) == 0) std::exit(4);  // writable after all: no test
        if (access(file.c_str(), R_OK) != 0) std::exit(5);
        bvec bits = bvec_file_read_bits(file.c_str(), 0);
        std::exit(items(bits) == std::vector<byte>({1, 0, 0, 0, 0, 0, 0, 1}) ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(BitFiles, FailuresAreFatal) {
  std::string file = path("one");
  write_file(file, "\xff"s);
  std::string missing = path("missing");
  std::string no_dir = path("no/such/dir");
  // The pattern is anchored at both ends, so the message must be exactly this text followed by two
  // newlines.
  auto error = [](const std::string& message) { return "^## QEL Error : io:96 ##  " + message + "\n\n$"; };
  EXPECT_EXIT(bvec_file_read_bits(missing.c_str(), 0), testing::ExitedWithCode(1),
              error("Unable to open file " + missing));
  // The file holds one byte, which is 8 bits, fewer than the 9 asked for.
  EXPECT_EXIT(bvec_file_read_bits(file.c_str(), 9), testing::ExitedWithCode(1),
              error("Incorrect number of bits read from file " + file));
  // A huge count reads what is there, never allocates for the count.
  EXPECT_EXIT(bvec_file_read_bits(file.c_str(), INT_MAX), testing::ExitedWithCode(1),
              error("Incorrect number of bits read from file " + file));
  bvec bits = bvec_new_ones(3);
  EXPECT_EXIT(bvec_file_write_bits(no_dir.c_str(), bits), testing::ExitedWithCode(1),
              error("Unable to create the file " + no_dir));
  // /dev/full opens for writing, but every write to it fails, which drives the writer into its
  // write error. The check runs only where that device is writable.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EXIT(bvec_file_write_bits("/dev/full", bits), testing::ExitedWithCode(1),
                error("Could not write a bit vector in file /dev/full"));
  }
  bvec_delete(bits);
}

}  // namespace
