// The fuzz harnesses' scratch file: in a directory of the process's own, and
// a failure to write it reported as the harness's, not as a reader fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/file_fuzz_util.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzScratch, PrivateDirectoryRewrittenForEveryInput) {
  const uint8_t first[] = {'P', '5', '\n'}, second[] = {'x'};
  const std::string name = qel_fuzz::scratch_file(first, sizeof first, ".pgm");
  EXPECT_EQ(slurp(name), "P5\n");
  const std::string dir = name.substr(0, name.rfind('/'));
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(name.find("qel-fuzz-" + std::to_string(getpid())), std::string::npos) << "a guessable name";
  EXPECT_EQ(qel_fuzz::scratch_file(second, sizeof second, ".pgm"), name);
  EXPECT_EQ(slurp(name), "x");
}

// Writes 8 KiB under a file size limit of 4 KiB (EFBIG); the message, on a
// standard error that the death test keeps in a file, fits below it.
void write_past_the_size_limit() {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  const std::vector<uint8_t> data(8192, 1);
  qel_fuzz::scratch_file(data.data(), data.size(), ".bin");
  std::exit(0);
}

TEST(FuzzScratchDeathTest, FailedWriteIsTheHarnesss) {
  EXPECT_EXIT(write_past_the_size_limit(), testing::ExitedWithCode(3),
              "^qel fuzz harness: cannot write the scratch file /.*/qel-fuzz-.*/input\\.bin: .*"
              "\\(scratch space, not a reader fault\\)\n$");
}

}  // namespace
