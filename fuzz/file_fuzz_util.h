// The file readers take names: a harness writes each input to a scratch file
// (in memory, on /dev/shm, when it exists) and hands over its name.
#ifndef QEL_FUZZ_FILE_FUZZ_UTIL_H
#define QEL_FUZZ_FILE_FUZZ_UTIL_H

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qel_fuzz {

// A copy of standard error taken before libFuzzer closes it for the target
// (see silence_output): the harness's own failures are written there.
inline int& report_fd() {
  static int fd = 2;
  return fd;
}

// The process's scratch directory and the file in it (empty until the first
// input), removed at exit.
struct Scratch {
  std::string dir, name;
};

inline Scratch& scratch() {
  static Scratch s;
  return s;
}

inline void remove_scratch() {
  if (scratch().dir.empty()) return;
  std::remove(scratch().name.c_str());
  rmdir(scratch().dir.c_str());
}

// Ends the process when the harness itself cannot work: a scratch file that
// cannot be created or written is a fault of the machine, not of a reader, so
// it is said as such, and the process ends with status 3 without passing
// through libFuzzer's crash report (no crash input is saved).
[[noreturn]] inline void harness_failure(const char* what, const std::string& name) {
  std::string message = std::string("qel fuzz harness: ") + what + " " + name + ": " +
                        std::strerror(errno) + " (scratch space, not a reader fault)\n";
  ssize_t ignored = write(report_fd(), message.data(), message.size());
  (void)ignored;
  remove_scratch();
  _exit(3);
}

// One scratch file per process, rewritten for every input, in a directory of
// its own (mkdtemp, mode 0700) so that nothing else can replace or remove it.
inline const char* scratch_file(const uint8_t* data, size_t size, const char* suffix) {
  Scratch& s = scratch();
  if (s.dir.empty()) {
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qel-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) harness_failure("cannot create the scratch directory", pattern);
    s.dir = buffer.data();
    s.name = s.dir + "/input" + suffix;
    std::atexit(remove_scratch);
  }
  FILE* f = std::fopen(s.name.c_str(), "wb");
  if (!f) harness_failure("cannot open the scratch file", s.name);
  bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) harness_failure("cannot write the scratch file", s.name);
  return s.name.c_str();
}

// The readers report through standard error and output, which would flood
// the fuzzer's log: asks libFuzzer to close both for the target (it keeps its
// own copy of standard error for its reports).  Called from
// LLVMFuzzerInitialize, before the flags are parsed; the harness keeps a copy
// of standard error for its own failures.
inline void silence_output(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char flag[] = "-close_fd_mask=3";
  int copy = dup(2);
  if (copy >= 0) report_fd() = copy;
  args.assign(*argv, *argv + *argc);
  args.push_back(flag);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

}  // namespace qel_fuzz

#endif  // QEL_FUZZ_FILE_FUZZ_UTIL_H
