/*
 * Tests for the WAV routines: sample coding at each depth, byte order, whole-file round trips,
 * header refusal, data cut short or sized past the end of the file, predicted file sizes, and
 * exchange with sox. Files are either built byte by byte with Header and write_file, or written by
 * the library and compared byte for byte through read_file. Warnings are captured from standard
 * error and compared with warning(...) strings. Open failures are checked on standard output. The
 * sox tests are skipped when the tool is absent.
 */
#include "io/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "io/file_testing.h"

namespace {

using qel::testing::le16;
using qel::testing::le32;
using qel::testing::quote;
using qel::testing::read_file;
using qel::testing::run;
using qel::testing::warning;
using qel::testing::write_file;
using namespace std::string_literals;

// Every test here uses this fixture, and each test's file names come from its path().
class Wav : public qel::testing::ScratchDir {};

using Rows = std::vector<std::vector<double>>;

// Copies each row into a vector of double, so mat and imat results compare with == against each
// other and against literals; int values convert to double exactly.
template <class M>
Rows rows_of(M m) {
  Rows rows;
  for (int i = 0; i < Mat_height(m); i++) rows.emplace_back(m[i], m[i] + Mat_width(m));
  return rows;
}

// A header as the fields say, built by hand.
struct Header {
  // The defaults give a mono 8000 Hz 16-bit header with no data, which is what the writer emits
  // for a 1 x 0 matrix.
  int channels = 1, rate = 8000, bits = 16;
  // Written both as the data chunk size and, plus 36, as the RIFF size, just as wav_write_header
  // does.
  unsigned data_size = 0;
  // Changing tag or fmt_size builds headers that the reader refuses.
  unsigned tag = 1, fmt_size = 16;
  // fmt_extra goes after the 16 format bytes and between goes before "data". Either one puts other
  // bytes where the reader expects "data".
  std::string fmt_extra, between;
  // Byte rate and block alignment are derived the way the writer derives them. For example, 2
  // channels at 16 bits and 44100 Hz give b = 2, a byte rate of 176400 and an alignment of 4.
  std::string bytes() const {
    unsigned b = unsigned(bits + 7) / 8, ch = unsigned(channels);
    return "RIFF" + le32(data_size + 36) + "WAVE" + "fmt " + le32(fmt_size) + le16(tag) +
           le16(ch) + le32(unsigned(rate)) + le32(unsigned(rate) * ch * b) + le16(ch * b) +
           le16(unsigned(bits)) + fmt_extra + between + "data" + le32(data_size);
  }
};

// ---- Samples ----

TEST_F(Wav, SampleLayoutsOfEveryDepth) {
  struct Case {
    int bits;
    std::string stored;
    int value;
  };
  // Stored bytes are little-endian. A 12-bit -2047 is 0x801 in 12 bits; shifted up 4 it becomes
  // 0x8010, so the bytes are 10 80. A 4-bit 7 becomes 0x70.
  const Case cases[] = {
      {8, "\x00"s, -128},         {8, "\x80"s, 0},
      {8, "\xff"s, 127},          {16, "\x00\x80"s, -32768},
      {16, "\xff\x7f"s, 32767},   {16, "\xfe\xff"s, -2},
      {24, "\x00\x00\x80"s, -8388608},
      {24, "\xff\xff\x7f"s, 8388607},
      {32, "\x00\x00\x00\x80"s, INT32_MIN},
      {32, "\xff\xff\xff\x7f"s, INT32_MAX},
      // Depths that do not fill their container are left-justified.
      {12, "\x10\x80"s, -2047},   {12, "\xf0\x7f"s, 2047},
      {20, "\x10\x00\x80"s, -524287},
      {4, "\x70"s, 7},            {4, "\x80"s, -8},
  };
  // Each case writes one bare sample, with no header, checks its bytes, reads it back, and then
  // checks that the read used every stored byte and no more.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    SCOPED_TRACE(c.value);
    std::string file = path("s.raw");
    FILE* f = fopen(file.c_str(), "w+b");
    wav_write_sample(f, c.bits, c.value);
    fclose(f);
    EXPECT_EQ(read_file(file), c.stored);
    f = fopen(file.c_str(), "rb");
    EXPECT_EQ(wav_read_sample(f, c.bits), c.value);
    EXPECT_EQ(fgetc(f), EOF);
    fclose(f);
  }
}

// The writers keep only the low bytes: 0x1ab yields ab and 0x12345 yields 45 23. The file is
// therefore ab 45 23 ef be ad de.
TEST_F(Wav, BytesAreLittleEndianAndMissingOnesReadAsZero) {
  std::string file = path("b.raw");
  FILE* f = fopen(file.c_str(), "w+b");
  wav_write8(f, 0x1ab);
  wav_write16(f, 0x12345);
  wav_write32(f, 0xdeadbeef);
  fclose(f);
  EXPECT_EQ(read_file(file), "\xab\x45\x23\xef\xbe\xad\xde"s);
  f = fopen(file.c_str(), "rb");
  EXPECT_EQ(wav_read8(f), 0xabu);
  // After ab, the four bytes 45 23 ef be assemble to 0xbeef2345.
  EXPECT_EQ(wav_read32(f), 0xbeef2345u);
  testing::internal::CaptureStderr();
  // Only ad de remain, so the two absent bytes are read as 0 with one warning each.
  EXPECT_EQ(wav_read32(f), 0x0000deadu);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning("unexpected end of file\n") + warning("unexpected end of file\n"));
  fclose(f);
}

// ---- Whole files ----

TEST_F(Wav, StereoRoundTripAndExactHeader) {
  std::string file = path("st.wav");
  mat m = mat_new(2, 5);
  const double left[] = {0, 1, -1, 32767, -32768}, right[] = {100, -200, 300, -400, 500};
  for (int t = 0; t < 5; t++) {
    m[0][t] = left[t];
    m[1][t] = right[t];
  }
  mat_wav_write(file.c_str(), m, 44100, 16);
  std::string bytes = read_file(file);
  Header h;
  h.channels = 2;
  h.rate = 44100;
  // 2 channels x 5 samples x 2 bytes give 20 data bytes, so the file is 44 + 20 = 64 bytes.
  h.data_size = 20;
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(bytes.substr(0, 44), h.bytes());
  // The first frame is left 0 (00 00) followed by right 100 (64 00).
  EXPECT_EQ(bytes.substr(44, 4), "\x00\x00\x64\x00"s);  // frames interleave the channels

  int channels, rate, bits, length;
  EXPECT_EQ(wav_info(file.c_str(), &channels, &rate, &bits, &length), 1);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(length, 5);
  mat r = mat_wav_read(file.c_str());
  imat ir = imat_wav_read(file.c_str());
  EXPECT_EQ(rows_of(r), rows_of(m));
  EXPECT_EQ(rows_of(ir), rows_of(m));
  mat_delete(m);
  mat_delete(r);
  imat_delete(ir);
}

// 2.5 becomes 3 and -2.5 becomes -3. 32767.4 plus 0.5 is 32767.9 and truncates to 32767. Values
// past the range clamp, for example 200 at 8 bits to 127 and 5000 at 12 bits to 2047. NaN is
// stored as 0.
TEST_F(Wav, WriterRoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    int bits;
    double x;
    int stored;
  };
  const Case cases[] = {
      {16, 0.5, 1},       {16, -0.5, -1},     {16, 0.4, 0},           {16, -0.4, 0},
      {16, 2.5, 3},       {16, -2.5, -3},     {16, 32767.4, 32767},   {16, 40000, 32767},
      {16, -40000, -32768}, {16, NAN, 0},     {8, -128, -128},        {8, 200, 127},
      {24, 1e9, 8388607}, {32, 1e12, INT32_MAX}, {32, -1e12, INT32_MIN}, {12, 5000, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    SCOPED_TRACE(c.x);
    std::string file = path("r.wav");
    mat m = mat_new_set(c.x, 1, 1);
    mat_wav_write(file.c_str(), m, 8000, c.bits);
    imat r = imat_wav_read(file.c_str());
    ASSERT_EQ(imat_width(r), 1);
    EXPECT_EQ(r[0][0], c.stored);
    mat_delete(m);
    imat_delete(r);
  }
  // The stored byte of -128 at 8 bits is 0.
  std::string file = path("b8.wav");
  // With the 8-bit offset of 128, -128 is stored as byte 0, right after the 44 header bytes.
  mat m = mat_new_set(-128, 1, 1);
  mat_wav_write(file.c_str(), m, 8000, 8);
  EXPECT_EQ(read_file(file).substr(44), "\x00"s);
  mat_delete(m);
}

TEST_F(Wav, IntWriterDropsBitsBeyondTheDepth) {
  std::string file = path("i.wav");
  imat m = imat_new_set(70000, 1, 1);  // 0x11170 -> low 16 bits 0x1170
  imat_wav_write(file.c_str(), m, 8000, 16);
  imat r = imat_wav_read(file.c_str());
  // 0x1170 has bit 15 clear, so it reads back positive.
  EXPECT_EQ(r[0][0], 0x1170);
  imat_delete(m);
  imat_delete(r);
}

TEST_F(Wav, TwelveBitFileUsesTwoBytesPerSample) {
  std::string file = path("12.wav");
  Header h;
  h.channels = 2;
  h.bits = 12;
  // A frame is 2 channels x 2 bytes = 4 bytes, and 9 / 4 gives 2 frames, so the ninth byte is
  // never read.
  h.data_size = 9;  // two whole frames and a stray byte
  // Frame one holds 10 80 (-2047) and f0 7f (2047). Frame two holds 00 00 (0) and 20 00, which is
  // 0x0020 shifted down 4 bits, giving 2.
  write_file(file, h.bytes() + "\x10\x80\xf0\x7f\x00\x00\x20\x00\x99"s);
  int channels, rate, bits, length;
  ASSERT_EQ(wav_info(file.c_str(), &channels, &rate, &bits, &length), 1);
  EXPECT_EQ(length, 2);
  mat m = mat_wav_read(file.c_str());
  EXPECT_EQ(rows_of(m), (Rows{{-2047, 0}, {2047, 2}}));
  mat_delete(m);
}

// A 1 x 0 matrix writes a header only. It reads back as 1 x 0, not as the 0 x 0 result that a
// refused header gives.
TEST_F(Wav, EmptyMatrixWritesDataSizeZero) {
  std::string file = path("e.wav");
  mat m = mat_new(1, 0);
  mat_wav_write(file.c_str(), m, 8000, 16);
  Header h;
  EXPECT_EQ(read_file(file), h.bytes());
  mat r = mat_wav_read(file.c_str());
  EXPECT_EQ(mat_height(r), 1);
  EXPECT_EQ(mat_width(r), 0);
  mat_delete(m);
  mat_delete(r);
}

// Examples: 1 x 5 at 24 bits is 44 + 15 = 59; 3 x 4 at 12 bits is 44 + 24 = 68. At the limit, 2 x
// 536870907 x 4 = 4294967256 fits under 2^32 - 1 - 36 = 4294967259, but one more sample per
// channel adds 8 bytes and fails.
TEST_F(Wav, FileSizeIsWhatTheWritersWrite) {
  struct Case {
    int channels, length, bits;
    long long size;
  };
  const Case cases[] = {
      {1, 0, 16, 44},  {0, 5, 16, 44},  {2, 3, 16, 56},  {1, 5, 24, 59},     {3, 4, 12, 68},
      {1, 7, 1, 51},   {2, 2, 32, 60},  {1, 1, 0, -1},   {1, 1, 33, -1},     {-1, 1, 8, -1},
      {1, -1, 8, -1},  {65535, 1, 8, 44 + 65535},        {65536, 1, 8, -1},
      // The data size field holds at most 2^32 - 1 - 36 bytes.
      {2, 536870907, 32, 44 + 4294967256LL},             {2, 536870908, 32, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wav_file_size(c.channels, c.length, c.bits), c.size)
        << c.channels << " x " << c.length << " at " << c.bits << " bits";
  // Small enough to write: the file has exactly that size.
  for (const Case& c : cases) {
    // Only sizes the writer accepts and matrices of at most 100 samples are written out. The 0 x 5
    // case still yields a 44-byte header.
    if (c.size < 0 || c.channels * (long long)c.length > 100) continue;
    std::string file = path("size.wav");
    mat m = mat_new_zeros(c.channels, c.length);
    mat_wav_write(file.c_str(), m, 8000, c.bits);
    EXPECT_EQ((long long)read_file(file).size(), c.size) << c.channels << " x " << c.length;
    mat_delete(m);
  }
}

// For each refused header, wav_info still returns 1 with length 0, and the outputs read before the
// refused field keep their values. Each reader repeats the warnings and returns an empty 0 x 0
// matrix.
TEST_F(Wav, RefusedHeaders) {
  const std::string not_wav = warning("Invalid format file: not a wav file\n");
  struct Case {
    std::string name, bytes, warnings;
    int channels, rate, bits;
  };
  // Builds a valid header with two data bytes, applies one change, and appends the data.
  auto with = [](auto change) {
    Header h;
    h.data_size = 2;
    change(h);
    return h.bytes() + "\x01\x00"s;
  };
  // An 18-byte format chunk or a LIST chunk fails only at the "data" check, so channels, rate and
  // bits are already filled. Cutting at 22 bytes ends right after the format tag, so the channel
  // count reads as 0. An empty file warns once for each byte of "RIFF".
  const Case cases[] = {
      {"fmt of 18 bytes", with([](Header& h) { h.fmt_size = 18, h.fmt_extra = le16(0); }), not_wav,
       1, 8000, 16},
      {"LIST before data",
       with([](Header& h) { h.between = "LIST" + le32(4) + "INFO"; }), not_wav, 1, 8000, 16},
      {"extensible", with([](Header& h) { h.tag = 0xfffe; }),
       warning("WAV: unsupported compressed file\n"), 0, 0, 0},
      {"no channels", with([](Header& h) { h.channels = 0; }),
       warning("Invalid format file: invalid number of channels\n"), 0, 0, 0},
      {"zero rate", with([](Header& h) { h.rate = 0; }),
       warning("Invalid format file: invalid sampling rate\n"), 1, 0, 0},
      {"negative rate", with([](Header& h) { h.rate = -8000; }),
       warning("Invalid format file: invalid sampling rate\n"), 1, 0, 0},
      {"zero bits", with([](Header& h) { h.bits = 0; }),
       warning("Invalid format file: invalid number of bits per sample\n"), 1, 8000, 0},
      {"33 bits", with([](Header& h) { h.bits = 33; }),
       warning("Invalid format file: invalid number of bits per sample\n"), 1, 8000, 0},
      {"65535 bits", with([](Header& h) { h.bits = 65535; }),
       warning("Invalid format file: invalid number of bits per sample\n"), 1, 8000, 0},
      {"RIFX", "RIFX" + with([](Header&) {}).substr(4), not_wav, 0, 0, 0},
      {"not WAVE", with([](Header&) {}).replace(8, 4, "AVI "), not_wav, 0, 0, 0},
      {"cut in the header", with([](Header&) {}).substr(0, 22),
       warning("unexpected end of file\n") + warning("unexpected end of file\n") +
           warning("Invalid format file: invalid number of channels\n"),
       0, 0, 0},
      {"empty file", "",
       warning("unexpected end of file\n") + warning("unexpected end of file\n") +
           warning("unexpected end of file\n") + warning("unexpected end of file\n") + not_wav,
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path("bad.wav");
    write_file(file, c.bytes);
    // The outputs start at -1 so the checks can see which ones the reader overwrote.
    int channels = -1, rate = -1, bits = -1, length = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wav_info(file.c_str(), &channels, &rate, &bits, &length), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(length, 0);
    testing::internal::CaptureStderr();
    mat m = mat_wav_read(file.c_str());
    imat im = imat_wav_read(file.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings + c.warnings);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mat_height(m), 0);
    EXPECT_EQ(mat_width(m), 0);
    EXPECT_EQ(imat_height(im), 0);
    EXPECT_EQ(imat_width(im), 0);
    mat_delete(m);
    imat_delete(im);
  }
}

// At 8 bits, 5 claimed bytes with 2 present leave 3 missing. That is under the 4096 limit, so each
// missing byte is warned and read as 0, which the offset turns into -128; ff gives 127 and 80
// gives 0.
TEST_F(Wav, DataCutShortByAFewBytesReadsZerosWithOneWarningEach) {
  std::string file = path("cut.wav");
  Header h;
  h.bits = 8;
  h.data_size = 5;
  write_file(file, h.bytes() + "\xff\x80"s);
  testing::internal::CaptureStderr();
  mat m = mat_wav_read(file.c_str());
  std::string missing = warning("unexpected end of file\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), missing + missing + missing);
  EXPECT_EQ(rows_of(m), (Rows{{127, 0, -128, -128, -128}}));
  mat_delete(m);
}

// Each case is missing more than 4096 bytes, so the read is cut to the whole frames present and
// warned once.
TEST_F(Wav, DataSizePointingFarPastTheEndReadsTheFramesPresent) {
  struct Case {
    int channels, bits;
    unsigned data_size;
    std::string data;
    Rows expected;
    int reported_length;
  };
  // Case one has 5 bytes in 2-byte frames, giving 2 samples, and its reported length caps
  // 0xffffffff / 2 at INT_MAX. Case three has 65535 channels and no data, so every row is empty.
  // Case four claims 0x10000 bytes with 8 present, so 65528 are missing and 2 samples are read.
  const Case cases[] = {
      {1, 16, 0xffffffffu, "\x01\x00\x02\x00\x03"s, {{1, 2}}, 2147483647},
      {2, 16, 0x7ffffff0u, "\x01\x00\x02\x00\x03\x00"s, {{1}, {2}}, 0x7ffffff0 / 4},
      {65535, 32, 0xfffffff0u, "", Rows(65535), 0xfffffff0u / (4u * 65535u)},
      {1, 32, 0x10000, std::string(8, '\0'), {{0, 0}}, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    std::string file = path("long.wav");
    Header h;
    h.channels = c.channels;
    h.bits = c.bits;
    h.data_size = c.data_size;
    write_file(file, h.bytes() + c.data);
    int channels, rate, bits, length;
    ASSERT_EQ(wav_info(file.c_str(), &channels, &rate, &bits, &length), 1);
    EXPECT_EQ(length, c.reported_length);
    testing::internal::CaptureStderr();
    mat m = mat_wav_read(file.c_str());
    // The count in the warning is the length of the first expected row.
    int read = int(c.expected[0].size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warning("WAV: data size points past the end of the file; " + std::to_string(read) +
                      " samples per channel read\n"));
    EXPECT_EQ(rows_of(m), c.expected);
    mat_delete(m);
  }
}

// The two reads and wav_info each print the open failure for the missing file, and then the write
// prints one for the path in a directory that does not exist.
TEST_F(Wav, FilesThatCannotBeOpenedOrWritten) {
  std::string missing = path("missing.wav"), nowhere = path("no/dir/x.wav");
  int channels, rate, bits, length;
  testing::internal::CaptureStdout();
  EXPECT_EQ(mat_wav_read(missing.c_str()), nullptr);
  EXPECT_EQ(imat_wav_read(missing.c_str()), nullptr);
  EXPECT_EQ(wav_info(missing.c_str(), &channels, &rate, &bits, &length), 0);
  mat m = mat_new_zeros(1, 3);
  mat_wav_write(nowhere.c_str(), m, 8000, 16);
  std::string line = "Unable to open file " + missing + "\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            line + line + line + "Unable to open file " + nowhere + "\n");

  // Depths the sample routines cannot represent are refused before the
  // file is created.
  for (int depth : {0, -8, 33, 64}) {
    std::string file = path("deep.wav");
    testing::internal::CaptureStderr();
    mat_wav_write(file.c_str(), m, 8000, depth);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warning("WAV: cannot write " + std::to_string(depth) + " bits per sample\n"));
    // The depth is checked before the file is opened, so no file is created.
    EXPECT_FALSE(qel::testing::fs::exists(file));
  }
  mat_delete(m);
}

// ---- Real tools ----

// Samples as sox decodes them, scaled back to the file's depth.
Rows sox_samples(const std::string& file, int channels, int bits) {
  // sox emits 32-bit signed little-endian raw samples, with each value at the top of those 32
  // bits.
  std::string raw = run("sox " + quote(file) + " -t raw -e signed-integer -b 32 -L - 2>/dev/null");
  Rows rows(static_cast<size_t>(channels));
  // Raw samples are interleaved, so sample k / 4 belongs to channel (k / 4) % channels.
  for (size_t k = 0; k + 4 <= raw.size(); k += 4) {
    uint32_t u = uint8_t(raw[k]) | uint32_t(uint8_t(raw[k + 1])) << 8 |
                 uint32_t(uint8_t(raw[k + 2])) << 16 | uint32_t(uint8_t(raw[k + 3])) << 24;
    // The arithmetic shift restores the depth. For example, a 16-bit -2 arrives as 0xfffe0000 and
    // shifts down to -2.
    rows[(k / 4) % size_t(channels)].push_back(int32_t(u) >> (32 - bits));
  }
  return rows;
}

const int kSoxDepths[] = {8, 16, 24, 32};

TEST_F(Wav, WeReadWhatSoxWrites) {
  QEL_SKIP_WITHOUT("sox");
  for (int bits : kSoxDepths) {
    for (int ch : {1, 2}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(ch) + " channels");
      std::string file = path("sox.wav");
      int status;
      // wavpcm: the plain 16-byte format chunk, never WAVE_FORMAT_EXTENSIBLE.
      run("sox -n -r 11025 -b " + std::to_string(bits) + " -c " + std::to_string(ch) +
              " -t wavpcm " + quote(file) + " synth 0.05 sine 300 sine 1234 gain -1 2>/dev/null",
          &status);
      // A failed sox run stops the test before the reads.
      ASSERT_EQ(status, 0);
      int channels, rate, depth, length;
      ASSERT_EQ(wav_info(file.c_str(), &channels, &rate, &depth, &length), 1);
      EXPECT_EQ(channels, ch);
      EXPECT_EQ(rate, 11025);
      EXPECT_EQ(depth, bits);
      mat m = mat_wav_read(file.c_str());
      Rows expected = sox_samples(file, ch, bits);
      // The length taken from our header must match the number of samples sox decodes.
      ASSERT_EQ(int(expected[0].size()), length);
      EXPECT_GT(length, 500);
      EXPECT_EQ(rows_of(m), expected);
      mat_delete(m);
    }
  }
}

TEST_F(Wav, SoxReadsWhatWeWrite) {
  QEL_SKIP_WITHOUT("sox");
  QEL_SKIP_WITHOUT("soxi");
  std::mt19937 gen(11);
  for (int bits : kSoxDepths) {
    for (int ch : {1, 2}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(ch) + " channels");
      std::string file = path("ours.wav");
      const int n = 777;
      imat m = imat_new(ch, n);
      for (int c = 0; c < ch; c++)
        for (int t = 0; t < n; t++) {
          // Values fall in [-2^(bits-1), 2^(bits-1) - 1]. At 32 bits the span is 2^32, so the
          // modulo leaves gen()'s result unchanged.
          int64_t span = int64_t(1) << bits;
          m[c][t] = int(int64_t(gen() % uint64_t(span)) - span / 2);
        }
      m[0][0] = int(-(int64_t(1) << (bits - 1)));  // the extremes too
      m[0][1] = (int)((int64_t(1) << (bits - 1)) - 1);
      imat_wav_write(file.c_str(), m, 22050, bits);
      // soxi reports the rate, depth, channel count and sample count from our header, and each
      // must match what was written.
      EXPECT_EQ(run("soxi -r " + quote(file)), "22050\n");
      EXPECT_EQ(run("soxi -b " + quote(file)), std::to_string(bits) + "\n");
      EXPECT_EQ(run("soxi -c " + quote(file)), std::to_string(ch) + "\n");
      EXPECT_EQ(run("soxi -s " + quote(file)), std::to_string(n) + "\n");
      EXPECT_EQ(sox_samples(file, ch, bits), rows_of(m));
      imat_delete(m);
    }
  }
}

}  // namespace
