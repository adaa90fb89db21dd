/*
 * Checks the log readers against text written by sbmark's own writer and against hand-built text.
 * The first test runs sb_logs_open, sb_record_result and sb_write_rand_log into a temporary
 * directory, reads both files back and checks each parsed field. The other tests feed
 * parse_output_log a fixed header followed by bodies built by record(), and compare all notes at
 * once through notes_of. They also cover foreign text, the outputRand line form and log_name_stamp
 * on file names.
 */
#include "apps/sbmark/log_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "apps/sbmark/logs.h"

namespace {

using sbmark::LogNote;
using sbmark::OutputLog;

const char kHeader[] = "curve: 2 (1: linear, 2: ^2, 3: sqrt)\ntime: 20261217_09_07_02\n";

// Builds one well-formed record in the writer's layout, trailing empty line included. a and b are
// passed as text so that a case can log non-numbers such as "nan" or "0.1x".
std::string record(const std::string& name, int level, int type, const char* a, const char* b) {
  return "im: " + name + ", wavSB: [" + std::to_string(level) + "," + std::to_string(type) +
         "]\nacoef : " + a + "\nbcoef : " + b + "\n\n";
}

// Renders notes as "line: message" lines so that a whole set compares as one string; no notes
// gives "".
std::string notes_of(const std::vector<LogNote>& notes) {
  std::string s;
  for (const auto& n : notes) s += std::to_string(n.line) + ": " + n.message + "\n";
  return s;
}

// What sbmark writes is read back exactly: the logs come from sbmark's own
// writer.
TEST(LogReader, ReadsWhatSbmarkWrites) {
  char dir[] = "/tmp/log_reader_testXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 with day 5 give the stamp
  // 20260305_09_07_02 that the file names below expect.
  struct tm stamp = {};
  stamp.tm_year = 126;
  stamp.tm_mon = 2;
  stamp.tm_mday = 5;
  stamp.tm_hour = 9;
  stamp.tm_min = 7;
  stamp.tm_sec = 2;
  sb_logs logs;
  ASSERT_EQ(sb_logs_open(&logs, (std::string(dir) + "/").c_str(), &stamp, 3, stderr), 0);
  sb_playlist pl = {};
  pl.count = 2;
  // The name holds a comma and quotes, which the reader must keep as logged.
  pl.images[1] = {"a,\"b\".png", 3, 2, 4, 0, 0};
  pl.images[2] = {"lena.png", 5, 1, 1, 0, 0};
  FILE* out = fopen("/dev/null", "w");
  // Results are recorded in the order 2 then 1, so the output log lists lena.png first while the
  // rand log, in playlist order, lists a,"b".png first. 2e-9 * 4 is 8e-9, which prints as
  // 0.000000008000 at 12 decimals.
  sb_record_result(&logs, out, &pl.images[2], 1.5e-4, 3.2e-5);
  sb_record_result(&logs, out, &pl.images[1], 2e-9 * 4, 0.25);
  sb_write_rand_log(&logs, &pl);
  sb_logs_close(&logs);
  fclose(out);

  // Each file is deleted once read, so the directory is empty by the time rmdir runs.
  auto slurp = [&](const std::string& name) {
    std::string text;
    if (FILE* f = fopen((std::string(dir) + "/" + name).c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      fclose(f);
    }
    remove((std::string(dir) + "/" + name).c_str());
    return text;
  };
  const OutputLog log = sbmark::parse_output_log(slurp("output_20260305_09_07_02.log"));
  const sbmark::RandLog rand = sbmark::parse_rand_log(slurp("outputRand_20260305_09_07_02.log"));
  rmdir(dir);

  EXPECT_TRUE(log.recognised);
  EXPECT_EQ(log.curve, 3);
  EXPECT_EQ(log.stamp, "20260305_09_07_02");
  EXPECT_EQ(notes_of(log.notes), "");
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[0].image, "lena.png");
  EXPECT_EQ(log.records[0].level, 1);
  EXPECT_EQ(log.records[0].type, 1);
  EXPECT_EQ(log.records[0].a, 1.5e-4);
  // "%12.12lf" of 1.5e-4 is "0.000150000000"; a_text keeps that text while a holds the parsed
  // value.
  EXPECT_EQ(log.records[0].a_text, "0.000150000000");
  EXPECT_EQ(log.records[0].b_text, "0.000032000000");
  EXPECT_EQ(log.records[0].line, 3);
  EXPECT_EQ(log.records[1].image, "a,\"b\".png");
  EXPECT_EQ(log.records[1].level, 2);
  EXPECT_EQ(log.records[1].type, 4);
  EXPECT_EQ(log.records[1].a_text, "0.000000008000");
  EXPECT_EQ(log.records[1].b, 0.25);
  EXPECT_EQ(log.records[1].line, 7);

  EXPECT_TRUE(rand.recognised);
  EXPECT_EQ(notes_of(rand.notes), "");
  ASSERT_EQ(rand.entries.size(), 2u);
  EXPECT_EQ(rand.entries[0].image, "a,\"b\".png");
  EXPECT_EQ(rand.entries[0].a_text, "0.000000008000");
  EXPECT_EQ(rand.entries[1].image, "lena.png");
  EXPECT_EQ(rand.entries[1].b, 3.2e-5);
  EXPECT_EQ(rand.entries[1].line, 2);
}

// With a bad record first, its "im: " line is 3 and its acoef and bcoef lines are 4 and 5. With
// `good` first, the bad record starts at 7. Exactly one record survives in every case.
TEST(LogReader, BadRecordsAreReportedAndSkipped) {
  const std::string good = record("ok.png", 2, 3, "0.000020000000", "0.000040000000");
  const struct {
    const char* what;
    std::string body;
    size_t records;
    std::string notes;
  } cases[] = {
      {"a not a number", record("x.png", 1, 1, "nan", "0.1") + good, 1,
       "4: a is not a number: \"acoef : nan\"; record skipped\n"},
      {"b not a number", record("x.png", 1, 1, "0.1", "0.1x") + good, 1,
       "5: b is not a number: \"bcoef : 0.1x\"; record skipped\n"},
      {"b infinite", record("x.png", 1, 1, "0.1", "inf") + good, 1,
       "5: b is not a number: \"bcoef : inf\"; record skipped\n"},
      {"unknown type", record("x.png", 1, 5, "0.1", "0.1") + good, 1,
       "3: unknown subband type 5 (1 to 4); record skipped\n"},
      {"unknown level", good + record("x.png", 0, 1, "0.1", "0.1"), 1,
       "7: unknown subband level 0 (1 to 30); record skipped\n"},
      {"level too deep", good + record("x.png", 31, 1, "0.1", "0.1"), 1,
       "7: unknown subband level 31 (1 to 30); record skipped\n"},
      {"malformed band", "im: x.png, wavSB: [1;2]\nacoef : 1\nbcoef : 1\n\n" + good, 1,
       "3: malformed record line \"im: x.png, wavSB: [1;2]\" (expected \"im: NAME, wavSB: "
       "[LEVEL,TYPE]\"); skipped\n"},
      {"stray line", "hello\n" + good, 1, "3: line outside any record: \"hello\"\n"},
      {"record cut short in the middle", "im: x.png, wavSB: [1,1]\nacoef : 1\n" + good, 1,
       "3: record without its \"acoef :\" and \"bcoef :\" lines; skipped\n"},
      {"truncated after the name", good + "im: x.png, wavSB: [1,1]\n", 1,
       "7: the last record is incomplete (interrupted run); it is not used\n"},
      {"truncated inside a number", good + "im: x.png, wavSB: [1,1]\nacoef : 0.1\nbcoef : 0.00", 1,
       "7: the last record is incomplete (interrupted run); it is not used\n"},
      {"truncated inside the name line", good + "im: x.p", 1,
       "7: the last record is incomplete (interrupted run); it is not used\n"},
      {"last empty line missing", good.substr(0, good.size() - 1), 1, ""},
      {"comma in the name", record("a, wavSB: b.png", 1, 1, "1", "2"), 1, ""},
  };
  // The header has to be a std::string to be joined with the body.
  for (const auto& c : cases) {
    const OutputLog log = sbmark::parse_output_log(kHeader + c.body);
    EXPECT_TRUE(log.recognised) << c.what;
    EXPECT_EQ(log.records.size(), c.records) << c.what;
    EXPECT_EQ(notes_of(log.notes), c.notes) << c.what;
  }
  // The name itself contains ", wavSB: " and is still read whole.
  EXPECT_EQ(sbmark::parse_output_log(std::string(kHeader) + record("a, wavSB: b.png", 1, 1, "1", "2"))
                .records[0]
                .image,
            "a, wavSB: b.png");
}

TEST(LogReader, ForeignTextIsNotALog) {
  const struct {
    std::string text;
    bool recognised;
    std::string notes;
  } cases[] = {
      {"", false,
       "1: not an sbmark output log: the first line is not \"curve: N (1: linear, 2: ^2, 3: sqrt)\"\n"},
      {"observer,a,b\n1,2,3\n", false,
       "1: not an sbmark output log: the first line is not \"curve: N (1: linear, 2: ^2, 3: sqrt)\"\n"},
      {"curve: 1 (1: linear, 2: ^2, 3: sqrt)\n", false,
       "2: not an sbmark output log: the second line is not \"time: YYYYMMDD_hh_mm_ss\"\n"},
      {"curve: 1 (1: linear, 2: ^2, 3: sqrt)\ntime: 2026121_09_07_02\n", false,
       "2: not an sbmark output log: the second line is not \"time: YYYYMMDD_hh_mm_ss\"\n"},
      {"curve: 0 (1: linear, 2: ^2, 3: sqrt)\ntime: 20261217_09_07_02\n", true,
       "1: unknown curve type 0 (1, 2 or 3); the log is not used\n"},
      {"curve: 1 (1: linear, 2: ^2, 3: sqrt)\ntime: 20261217_09_07_02\n", true, ""},
  };
  for (const auto& c : cases) {
    const OutputLog log = sbmark::parse_output_log(c.text);
    EXPECT_EQ(log.recognised, c.recognised) << c.text;
    EXPECT_TRUE(log.records.empty()) << c.text;
    EXPECT_EQ(notes_of(log.notes), c.notes) << c.text;
  }
  // A short prefix of the first header line is enough to pass, so a caller can test just the first
  // bytes it has read; bytes that diverge early are rejected.
  EXPECT_TRUE(sbmark::may_be_output_log("cur"));
  EXPECT_TRUE(sbmark::may_be_output_log("curve: 1 (1"));
  EXPECT_FALSE(sbmark::may_be_output_log("\x7f" "ELF"));
}

// Fields must be tab-separated and each line must end in a line feed, as the writer always ends
// them. The unterminated third line is reported even though its fields are tab-separated.
// recognised stays true because every line starts with "im: ".
TEST(LogReader, RandLogLinesAndNames) {
  const sbmark::RandLog rand =
      sbmark::parse_rand_log("im: a.png\t0.1\t0.2\nim: b.png 0.1 0.2\nim: c.png\t0.3\t0.4");
  EXPECT_TRUE(rand.recognised);
  ASSERT_EQ(rand.entries.size(), 1u);
  EXPECT_EQ(rand.entries[0].image, "a.png");
  EXPECT_EQ(notes_of(rand.notes),
            "2: malformed line \"im: b.png 0.1 0.2\" (expected \"im: NAME<tab>A<tab>B\")\n"
            "3: malformed line \"im: c.png\t0.3\t0.4\" (expected \"im: NAME<tab>A<tab>B\")\n");
  EXPECT_TRUE(sbmark::parse_rand_log("").recognised);
  EXPECT_FALSE(sbmark::parse_rand_log("curve: 1\n").recognised);

  bool rand_name = false;
  // The directory part is dropped and the flag tells an output log from an outputRand log.
  EXPECT_EQ(sbmark::log_name_stamp("obs/output_20261217_09_07_02.log", &rand_name),
            "20261217_09_07_02");
  EXPECT_FALSE(rand_name);
  EXPECT_EQ(sbmark::log_name_stamp("outputRand_20261217_09_07_02.log", &rand_name),
            "20261217_09_07_02");
  EXPECT_TRUE(rand_name);
  // A wrong extension, a seven-digit date, a name of another form and an empty stamp each give "".
  for (const char* other : {"output_20261217_09_07_02.txt", "output_2026121_09_07_02.log",
                            "notes.log", "output_.log"})
    EXPECT_EQ(sbmark::log_name_stamp(other, &rand_name), "") << other;
}

}  // namespace
