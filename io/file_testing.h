// Small helpers for tests that read and write files and call outside tools
// (C++ only, test programs only).
#ifndef QEL_IO_FILE_TESTING_H
#define QEL_IO_FILE_TESTING_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace qel::testing {

namespace fs = std::filesystem;

// A fresh scratch folder per test (tests run in parallel), removed at the end.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("qel-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Path of a file in the scratch folder, as a string the C interface takes.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a command is on the PATH.
inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns its standard output; `status` receives its
// exit status (-1 when it did not exit normally).
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Single-quotes a path for the shell.
inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The text a warning writes on standard error.
inline std::string warning(const std::string& message) {
  return "## QEL Warning : io:80 ##  " + message + "\n";
}

// Little-endian byte strings, for building file headers by hand.
inline std::string le16(unsigned v) { return {char(v & 0xff), char((v >> 8) & 0xff)}; }
inline std::string le32(unsigned v) { return le16(v & 0xffff) + le16(v >> 16); }

}  // namespace qel::testing

#define QEL_SKIP_WITHOUT(tool)                                                  \
  do {                                                                          \
    if (!qel::testing::have_tool(tool)) GTEST_SKIP() << tool " is not installed"; \
  } while (0)

#endif  // QEL_IO_FILE_TESTING_H
