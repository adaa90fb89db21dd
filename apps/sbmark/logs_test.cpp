/*
 * Checks the log writer by writing into a fresh temporary directory per test and reading the files
 * back whole. A fixed stamp makes every file name known in advance. WholeRun calls open, two
 * records, the rand log and close in the order a run uses them, and checks the files after each
 * step. Other tests cover name formatting, Today, an empty playlist, an uncreatable directory and
 * the matrix dump.
 */
#include "apps/sbmark/logs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads a whole file as bytes; a file that cannot be opened gives "".
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct tm march_5th() {
  struct tm t {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 2;
  return t;
}

class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sbmark_logsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The trailing '/' is needed because sb_logs_open puts the file name straight after the
    // directory.
    dir_ = std::string(tmpl) + "/";
  }
  void TearDown() override {
    // Removes the directory together with every log the test left in it.
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir_;
};

TEST(LogNames, FromTheStamp) {
  const struct tm t = march_5th();
  char name[64];
  sb_log_name(name, sizeof name, "output", &t);
  EXPECT_STREQ(name, "output_20260305_09_07_02.log");
  sb_log_name(name, sizeof name, "outputRand", &t);
  EXPECT_STREQ(name, "outputRand_20260305_09_07_02.log");
}

TEST(LogNames, TodayIsTheLocalTime) {
  const time_t before = time(nullptr);
  sb_take_today();
  const time_t after = time(nullptr);
  struct tm copy = Today;
  // mktime reads the fields as local time and may normalise them, hence the copy. A result between
  // the two clock readings shows that Today holds the local time of the call.
  const time_t stamp = mktime(&copy);
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

TEST_F(LogsTest, WholeRun) {
  const struct tm t = march_5th();
  sb_playlist pl{};
  pl.curve = 2;
  pl.count = 3;
  // Entry 0 is unused because images are 1-based. Levels 1..3 paired with types 3..1 give c.gif
  // the band [3,1].
  const char* names[] = {"", "a.png", "dir/b.bmp", "c.gif"};
  for (int i = 1; i <= 3; i++) {
    snprintf(pl.images[i].name, SB_NAME_SIZE, "%s", names[i]);
    pl.images[i].sb_level = i;
    pl.images[i].sb_type = 4 - i;
  }
  sb_logs logs;
  ASSERT_EQ(sb_logs_open(&logs, dir_.c_str(), &t, pl.curve, stderr), 0);
  const std::string output = dir_ + "output_20260305_09_07_02.log";
  const std::string rand_log = dir_ + "outputRand_20260305_09_07_02.log";
  // Open has already flushed the header, while the rand log stays empty until sb_write_rand_log.
  EXPECT_EQ(slurp(output), "curve: 2 (1: linear, 2: ^2, 3: sqrt)\ntime: 20260305_09_07_02\n");
  EXPECT_EQ(slurp(rand_log), "");

  // Images validated in presentation order 3, 1; the second stays at 0.
  char* out_buf = nullptr;
  size_t out_len = 0;
  FILE* out = open_memstream(&out_buf, &out_len);
  sb_record_result(&logs, out, &pl.images[3], 4e-5, 1.5);
  // Already on disk: a crash after this point loses nothing.
  EXPECT_EQ(slurp(output),
            "curve: 2 (1: linear, 2: ^2, 3: sqrt)\ntime: 20260305_09_07_02\n"
            "im: c.gif, wavSB: [3,1]\nacoef : 0.000040000000\nbcoef : 1.500000000000\n\n");
  sb_record_result(&logs, out, &pl.images[1], 2e-5, 123.25);
  fclose(out);
  EXPECT_EQ(std::string(out_buf, out_len),
            "acoef : 0.000040000000\nbcoef : 1.500000000000\n"
            "acoef : 0.000020000000\nbcoef : 123.250000000000\n");
  free(out_buf);
  // sb_record_result also stored the values in the playlist entries.
  EXPECT_EQ(pl.images[3].a, 4e-5);
  EXPECT_EQ(pl.images[1].b, 123.25);

  sb_write_rand_log(&logs, &pl);
  // dir/b.bmp was never recorded and keeps the zeros from pl{}, so it logs 0.000000000000 twice.
  EXPECT_EQ(slurp(rand_log),
            "im: a.png\t0.000020000000\t123.250000000000\n"
            "im: dir/b.bmp\t0.000000000000\t0.000000000000\n"
            "im: c.gif\t0.000040000000\t1.500000000000\n");
  sb_logs_close(&logs);
  EXPECT_EQ(logs.output, nullptr);
  EXPECT_EQ(slurp(output),
            "curve: 2 (1: linear, 2: ^2, 3: sqrt)\ntime: 20260305_09_07_02\n"
            "im: c.gif, wavSB: [3,1]\nacoef : 0.000040000000\nbcoef : 1.500000000000\n\n"
            "im: a.png, wavSB: [1,3]\nacoef : 0.000020000000\nbcoef : 123.250000000000\n\n");
}

TEST_F(LogsTest, EmptyPlaylistGivesAnEmptyRandLog) {
  const struct tm t = march_5th();
  sb_playlist pl{};
  sb_logs logs;
  ASSERT_EQ(sb_logs_open(&logs, dir_.c_str(), &t, 1, stderr), 0);
  sb_write_rand_log(&logs, &pl);
  sb_logs_close(&logs);
  EXPECT_EQ(slurp(dir_ + "output_20260305_09_07_02.log"),
            "curve: 1 (1: linear, 2: ^2, 3: sqrt)\ntime: 20260305_09_07_02\n");
  EXPECT_EQ(slurp(dir_ + "outputRand_20260305_09_07_02.log"), "");
}

TEST_F(LogsTest, UncreatableLogIsReported) {
  const struct tm t = march_5th();
  char* err_buf = nullptr;
  size_t err_len = 0;
  FILE* err = open_memstream(&err_buf, &err_len);
  sb_logs logs;
  const std::string missing = dir_ + "missing/";
  // The directory does not exist, so the output log fails. The outputRand log is then never tried,
  // leaving exactly one message.
  EXPECT_EQ(sb_logs_open(&logs, missing.c_str(), &t, 1, err), -1);
  fclose(err);
  EXPECT_EQ(std::string(err_buf, err_len), "sbmark: cannot create the log " + missing +
                                               "output_20260305_09_07_02.log: No such file or "
                                               "directory\n");
  free(err_buf);
  EXPECT_EQ(logs.output, nullptr);
  EXPECT_EQ(logs.output_rand, nullptr);
}

TEST(MatrixDump, TabAfterEveryElement) {
  mat m = mat_new_ones(2, 2);
  m[1][0] = -0.25;
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  fmat2D_fwrite(f, m);
  fclose(f);
  // "%lf" gives six decimals, and every element, the last of a row included, is followed by a tab.
  EXPECT_EQ(std::string(buf, len), "1.000000\t1.000000\t\n-0.250000\t1.000000\t\n");
  free(buf);
  mat_delete(m);
}

}  // namespace
