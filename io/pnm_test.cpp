/*
 * Tests PNM header reading and P5 (binary PGM) reading and writing on files in a scratch
 * directory. They cover header fields and warnings for accepted and refused headers, comment
 * handling, files that cannot be opened, and raster decoding to doubles and ints. They also check
 * the size limits that refuse headers too large for their file, and the writer's rounding and byte
 * packing. When the netpbm and ImageMagick tools are installed, the tests check that those tools
 * and this code agree in both directions.
 */
#include "io/pnm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/file_testing.h"

namespace {

using qel::testing::read_file;
using qel::testing::run;
using qel::testing::warning;
using qel::testing::write_file;
using namespace std::string_literals;

// Tests use path() from ScratchDir to name their files.
class Pnm : public qel::testing::ScratchDir {};

// Two overloads copy each row by the matrix width, so mat and imat results both compare with the
// same rows of doubles.
std::vector<std::vector<double>> rows_of(const mat m) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < mat_height(m); i++) rows.emplace_back(m[i], m[i] + mat_width(m));
  return rows;
}

std::vector<std::vector<double>> rows_of(const imat m) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < imat_height(m); i++) rows.emplace_back(m[i], m[i] + imat_width(m));
  return rows;
}

// Pixels of any PNM file as the netpbm tools decode them (plain PGM text).
std::vector<std::vector<double>> netpbm_pixels(const std::string& file) {
  // The plain PNM header is magic, width, height and maximum, followed by the pixels in row-major
  // order. If the command fails, h stays 0 and no rows are returned, which the tool tests check
  // with ASSERT_FALSE(expected.empty()).
  std::istringstream in(run("pnmtoplainpnm " + qel::testing::quote(file) + " 2>/dev/null"));
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  auto rows = std::vector<std::vector<double>>(size_t(h), std::vector<double>(size_t(w)));
  for (auto& row : rows)
    for (auto& x : row) in >> x;
  return rows;
}

// ---- Header reading ----

TEST_F(Pnm, HeaderFieldsAndRefusals) {
  // accepted is the return value of pnm_read_header. type is 0 when the file does not start with
  // 'P'. comment is the text after '#', up to and including its newline.
  struct Case {
    std::string bytes;
    int accepted;
    int type, width, height, max_value;
    std::string comment, warnings;
  };
  const std::string max_warning = warning("Invalid maximum number in pnm header\n");
  // Blanks, tabs and "\r\n" separate fields. P5 refuses a maximum above 255 or equal to 0, while
  // P2 accepts up to 65535. P1 and P4 have no maximum field and report 1. A negative size is
  // refused but still stored, "+3" is accepted, and 99999999999 saturates to 2147483647 yet is
  // still accepted.
  const Case cases[] = {
      {"P5\n3 2\n255\n", 1, '5', 3, 2, 255, "", ""},
      {"P5\n# made here\n3 2\n255\n", 1, '5', 3, 2, 255, " made here\n", ""},
      {"P5 \t\n#x\n  3\n2\r\n255 ", 1, '5', 3, 2, 255, "x\n", ""},
      // Only one comment line is read: the second stops the numbers.
      {"P5\n# a\n# b\n3 2\n255\n", 0, '5', 0, 0, 0, " a\n", max_warning},
      {"P2\n# a\n# b\n3 2\n255\n", 0, '2', 0, 0, 0, " a\n", max_warning},
      {"P5\n3 2\n65535\n", 0, '5', 3, 2, 65535, "", max_warning},
      {"P2\n3 2\n65535\n", 1, '2', 3, 2, 65535, "", ""},
      {"P2\n3 2\n65536\n", 0, '2', 3, 2, 65536, "", max_warning},
      {"P5\n3 2\n0\n", 0, '5', 3, 2, 0, "", max_warning},
      {"P1\n3 2\n", 1, '1', 3, 2, 1, "", ""},
      {"P4\n3 2\n", 1, '4', 3, 2, 1, "", ""},
      {"Q5\n3 2\n255\n", 0, 0, 0, 0, 0, "", warning("Invalid format file: not a pnm file\n")},
      {"", 0, 0, 0, 0, 0, "", warning("Invalid format file: not a pnm file\n")},
      {"P7\n3 2\n255\n", 0, '7', 0, 0, 0, "", warning("Unknown pnm type")},
      {"P", 0, 0, 0, 0, 0, "", warning("Unknown pnm type")},
      // Sizes from outside: negative ones are refused, huge ones saturate.
      {"P5\n#\n-3 2\n255\n", 0, '5', -3, 2, 255, "\n",
       warning("Invalid image size in pnm header: -3x2\n")},
      {"P5\n-5 10\n255\n", 0, '5', -5, 10, 255, "",
       warning("Invalid image size in pnm header: -5x10\n")},
      {"P5 +3 2\n255\n", 1, '5', 3, 2, 255, "", ""},
      {"P5\n99999999999 2\n255\n", 1, '5', 2147483647, 2, 255, "", ""},
      {"P5\n3 2\n99999999999999999999\n", 0, '5', 3, 2, 2147483647, "", max_warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string file = path("h.pnm");
    write_file(file, c.bytes);
    FILE* f = fopen(file.c_str(), "rb");
    // The sentinel values show what the reader overwrites. Every field ends up with the value the
    // case expects, even when the header is refused, and "junk" becomes "" when there is no
    // comment.
    char type = 'z', comment[64] = "junk";
    int width = -1, height = -1, max_value = -1;
    testing::internal::CaptureStderr();
    int accepted = pnm_read_header(f, &type, &width, &height, &max_value, comment, 64);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
    fclose(f);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(static_cast<unsigned char>(type), c.type);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(max_value, c.max_value);
    EXPECT_EQ(std::string(comment), c.comment);

    // The file-level forms report the same, whether or not it was accepted.
    testing::internal::CaptureStderr();
    // pnm_info returns 1 for every file it can open, refused or not; the warnings it writes are
    // captured and discarded.
    EXPECT_EQ(pnm_type(file.c_str()), c.type);
    char type2 = 'z', comment2[64];
    int w2, h2, m2;
    EXPECT_EQ(pnm_info(file.c_str(), &type2, &w2, &h2, &m2, comment2, 64), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<unsigned char>(type2), c.type);
    EXPECT_EQ(std::string(comment2), c.comment);
    EXPECT_EQ(w2, c.width);
  }
}

TEST_F(Pnm, LongCommentIsCutToTheBufferAndConsumed) {
  std::string file = path("c.pgm");
  // The 5-byte buffer holds 4 characters and the terminator, giving "abcd". The rest of the
  // comment line is still consumed, so width, height and maximum are read correctly.
  write_file(file, "P5\n#abcdefgh\n3 2\n255\n" + std::string(6, 'x'));
  char type, comment[5];
  int width, height, max_value;
  ASSERT_EQ(pnm_info(file.c_str(), &type, &width, &height, &max_value, comment, 5), 1);
  EXPECT_EQ(std::string(comment), "abcd");
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(max_value, 255);
  // No buffer at all: nothing stored, the header still read.
  ASSERT_EQ(pnm_info(file.c_str(), &type, &width, &height, &max_value, nullptr, 0), 1);
  EXPECT_EQ(height, 2);
}

TEST_F(Pnm, FileThatCannotBeOpened) {
  // The message goes to stdout, once for each of the four calls, and the matrix readers return
  // null.
  std::string missing = path("missing.pgm");
  char type;
  int width, height, max_value;
  testing::internal::CaptureStdout();
  EXPECT_EQ(mat_pgm_read(missing.c_str()), nullptr);
  EXPECT_EQ(imat_pgm_read(missing.c_str()), nullptr);
  EXPECT_EQ(pnm_type(missing.c_str()), 0);
  EXPECT_EQ(pnm_info(missing.c_str(), &type, &width, &height, &max_value, nullptr, 0), 0);
  std::string line = "Unable to open file " + missing + "\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line + line + line);
}

// ---- Rasters ----

TEST_F(Pnm, ReadsRasterAsDoublesAndInts) {
  std::string file = path("r.pgm");
  // Raster bytes are read as unsigned, so 0x80 gives 128 and 0xff gives 255.
  write_file(file, "P5\n3 2\n255\n\x00\x01\x7f\x80\xfe\xff"s);
  const std::vector<std::vector<double>> expected = {{0, 1, 127}, {128, 254, 255}};
  mat m = mat_pgm_read(file.c_str());
  imat im = imat_pgm_read(file.c_str());
  EXPECT_EQ(rows_of(m), expected);
  EXPECT_EQ(rows_of(im), expected);
  mat_delete(m);
  imat_delete(im);
}

TEST_F(Pnm, TruncatedRasterReadsMinusOneForMissingPixels) {
  std::string file = path("t.pgm");
  // The header declares 6 pixels but only 4 bytes follow. The missing pixels read as -1, filling
  // row-major order from the end.
  write_file(file, std::string("P5\n3 2\n255\n") + "\x05\x06\x07\x08");
  mat m = mat_pgm_read(file.c_str());
  EXPECT_EQ(rows_of(m), (std::vector<std::vector<double>>{{5, 6, 7}, {8, -1, -1}}));
  mat_delete(m);
}

TEST_F(Pnm, RefusedOrImpossibleHeaderGivesEmptyMatrix) {
  struct Case {
    std::string bytes, warnings;
  };
  const std::string too_big = "Invalid image size in pnm header: ";
  // A refused header writes its warning once per reader, which is why the expected text is
  // doubled, and both readers return a non-null 0x0 matrix. The size check compares the number of
  // pixels with the bytes present: 65536x65536 against 3. An empty image is refused when one
  // dimension exceeds 2^20 = 1048576.
  const Case cases[] = {
      {"P9\n3 2\n255\n", warning("Unknown pnm type")},
      {"P5\n3 2\n300\n", warning("Invalid maximum number in pnm header\n")},
      {"P5\n#\n3 -2\n255\n", warning(too_big + "3x-2\n")},
      // Far more pixels than the file holds: refused, never allocated.
      {"P5\n65536 65536\n255\nxyz", warning(too_big + "65536x65536 pixels, 3 present\n")},
      {"P5\n2147483647 2147483647\n255\n", warning(too_big + "2147483647x2147483647 pixels, 0 present\n")},
      {"P5\n2147483647 0\n255\n", warning(too_big + "2147483647x0 pixels, 0 present\n")},
      {"P5\n0 2147483647\n255\n", warning(too_big + "0x2147483647 pixels, 0 present\n")},
      {"P5\n0 1048577\n255\n", warning(too_big + "0x1048577 pixels, 0 present\n")},
      {"P5\n1048577 0\n255\n", warning(too_big + "1048577x0 pixels, 0 present\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string file = path("e.pgm");
    write_file(file, c.bytes);
    testing::internal::CaptureStderr();
    mat m = mat_pgm_read(file.c_str());
    imat im = imat_pgm_read(file.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings + c.warnings);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(mat_height(m), 0);
    EXPECT_EQ(mat_width(m), 0);
    EXPECT_EQ(imat_height(im), 0);
    EXPECT_EQ(imat_width(im), 0);
    mat_delete(m);
    imat_delete(im);
  }
}

// One pixel per row costs about 80 bytes of memory per byte of file: an
// image is read up to 16 times its raster plus 64 MiB, refused beyond.
TEST_F(Pnm, TallImagesAreBoundedByTheirSize) {
  // For h = 1000000 the limit is 16 * 1000000 + 67108864 = 83108864 bytes, and 80 * h = 80000000
  // fits. For h = 2000000 the limit is 99108864, and both 160000000 for mat and 152000000 for imat
  // (76 bytes per row) exceed it.
  for (int h : {1000000, 2000000}) {
    SCOPED_TRACE(h);
    std::string file = path("tall.pgm");
    write_file(file, "P5\n1 " + std::to_string(h) + "\n255\n" + std::string(size_t(h), '\x09'));
    testing::internal::CaptureStderr();
    mat m = mat_pgm_read(file.c_str());
    imat im = imat_pgm_read(file.c_str());
    const std::string warnings = testing::internal::GetCapturedStderr();
    if (h == 1000000) {
      EXPECT_EQ(warnings, "");
      EXPECT_EQ(mat_height(m), h);
      EXPECT_EQ(m[h - 1][0], 9.0);
      EXPECT_EQ(imat_height(im), h);
    } else {
      const std::string too_tall = "Image too tall for its file: 1x" + std::to_string(h) + " pixels take ";
      EXPECT_EQ(warnings, warning(too_tall + std::to_string(80LL * h) + " bytes in memory\n") +
                              warning(too_tall + std::to_string(76LL * h) + " bytes in memory\n"));
      EXPECT_EQ(mat_height(m), 0);
      EXPECT_EQ(imat_height(im), 0);
    }
    mat_delete(m);
    imat_delete(im);
  }
}

TEST_F(Pnm, EmptyImagesKeepTheirSize) {
  // An image with no pixels costs no raster, however many rows or columns it
  // has, up to the 2^20 that the reader accepts for one.
  for (auto [h, w] : {std::pair{0, 3}, std::pair{2, 0}, std::pair{0, 0}, std::pair{70000, 0},
                      std::pair{0, 70000}, std::pair{1 << 20, 0}}) {
    SCOPED_TRACE(testing::Message() << h << " rows of " << w);
    std::string file = path("z.pgm");
    // The writer outputs only the header, with its comment line and width before height, and no
    // raster bytes. Reading the file back keeps both dimensions.
    mat m = mat_new(h, w);
    EXPECT_EQ(mat_pgm_write(file.c_str(), m), 1);
    EXPECT_EQ(read_file(file), "P5\n#Generated by libqel\n" + std::to_string(w) + " " +
                                   std::to_string(h) + "\n255\n");
    mat r = mat_pgm_read(file.c_str());
    EXPECT_EQ(mat_height(r), h);
    EXPECT_EQ(mat_width(r), w);
    mat_delete(m);
    mat_delete(r);
  }
}

TEST_F(Pnm, WriterRoundsHalfUpAndSaturates) {
  std::string file = path("w.pgm");
  mat m = mat_new(1, 8);
  // Each value is rounded half up and clamped to 0..255: -3.2 becomes 0, 254.4 becomes 254 (0xfe),
  // 254.6 and 1000 become 255, 0.5 becomes 1, 1.49 becomes 1, and -0.6 and NaN become 0.
  const double values[] = {-3.2, 254.4, 254.6, 1000, 0.5, 1.49, -0.6, NAN};
  for (int j = 0; j < 8; j++) m[0][j] = values[j];
  EXPECT_EQ(mat_pgm_write(file.c_str(), m), 1);
  EXPECT_EQ(read_file(file),
            "P5\n#Generated by libqel\n8 1\n255\n\x00\xfe\xff\xff\x01\x01\x00\x00"s);
  mat_delete(m);
}

TEST_F(Pnm, IntWriterKeepsTheLowByte) {
  std::string file = path("wi.pgm");
  imat m = imat_new(2, 2);
  // Only the low byte is written: 256 gives 0x00, -1 gives 0xff, 300 gives 0x2c (44) and 77 gives
  // 0x4d.
  m[0][0] = 256;
  m[0][1] = -1;
  m[1][0] = 300;
  m[1][1] = 77;
  EXPECT_EQ(imat_pgm_write(file.c_str(), m), 1);
  EXPECT_EQ(read_file(file), "P5\n#Generated by libqel\n2 2\n255\n\x00\xff\x2c\x4d"s);
  imat_delete(m);
}

TEST_F(Pnm, WrittenFileReadsBackWithItsComment) {
  std::string file = path("rt.pgm");
  mat m = mat_new(3, 4);
  // The values 20*i + j range from 0 to 43, all within 0..255, so they are stored without rounding
  // and the read-back rows must match exactly.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) m[i][j] = 20 * i + j;
  ASSERT_EQ(mat_pgm_write(file.c_str(), m), 1);
  char type, comment[100];
  int width, height, max_value;
  ASSERT_EQ(pnm_info(file.c_str(), &type, &width, &height, &max_value, comment, 100), 1);
  EXPECT_EQ(type, '5');
  EXPECT_EQ(std::string(comment), "Generated by libqel\n");
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(max_value, 255);
  mat r = mat_pgm_read(file.c_str());
  EXPECT_EQ(rows_of(r), rows_of(m));
  mat_delete(m);
  mat_delete(r);
}

TEST_F(Pnm, WriterReportsFileThatCannotBeCreated) {
  // The directory does not exist, so opening fails: the writer returns 0 and prints the message on
  // stdout.
  std::string file = path("no/such/dir.pgm");
  mat m = mat_new_zeros(1, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mat_pgm_write(file.c_str(), m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to open file " + file + "\n");
  mat_delete(m);
}

// ---- Real tools ----

TEST_F(Pnm, NetpbmAndImageMagickReadWhatWeWrite) {
  // The test is skipped when either tool is absent.
  QEL_SKIP_WITHOUT("pnmtoplainpnm");
  QEL_SKIP_WITHOUT("identify");
  std::string file = path("ours.pgm");
  std::mt19937 gen(5);
  imat m = imat_new(23, 37);
  for (int i = 0; i < 23; i++)
    for (int j = 0; j < 37; j++) m[i][j] = int(gen() % 256);
  ASSERT_EQ(imat_pgm_write(file.c_str(), m), 1);
  EXPECT_EQ(netpbm_pixels(file), rows_of(m));
  // ImageMagick's %m, %w, %h and %z give the format, width, height and bit depth; %c gives the
  // comment, which must keep its newline.
  EXPECT_EQ(run("identify -format '%m %w %h %z' " + qel::testing::quote(file)), "PGM 37 23 8");
  EXPECT_EQ(run("identify -format '%c' " + qel::testing::quote(file)), "Generated by libqel\n");
  imat_delete(m);
}

TEST_F(Pnm, WeReadWhatNetpbmAndImageMagickWrite) {
  QEL_SKIP_WITHOUT("pnmtoplainpnm");
  QEL_SKIP_WITHOUT("pgmramp");
  QEL_SKIP_WITHOUT("convert");
  struct Case {
    std::string command, comment;
  };
  // F marks where the quoted file path goes; it is the only uppercase 'F' in each command. The
  // first two tools write no comment, and the third writes one comment line.
  const Case cases[] = {
      {"pgmramp -diagonal 41 19 > F", ""},
      {"convert -seed 3 -size 29x31 plasma:fractal -colorspace gray -depth 8 pgm:F", ""},
      {"convert -size 17x13 gradient: -depth 8 -set comment 'one comment line' pgm:F",
       "one comment line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string file = path("theirs.pgm");
    std::string command = c.command;
    command.replace(command.find('F'), 1, qel::testing::quote(file));
    int status;
    run(command + " 2>/dev/null", &status);
    // The command must succeed before the file is read.
    ASSERT_EQ(status, 0);
    char type, comment[100];
    int width, height, max_value;
    ASSERT_EQ(pnm_info(file.c_str(), &type, &width, &height, &max_value, comment, 100), 1);
    EXPECT_EQ(type, '5');
    EXPECT_EQ(std::string(comment), c.comment);
    mat m = mat_pgm_read(file.c_str());
    // The expected pixels come from netpbm's own decoding of the same file.
    std::vector<std::vector<double>> expected = netpbm_pixels(file);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(rows_of(m), expected);
    mat_delete(m);
  }
}

}  // namespace
