// The file readers take names: a harness writes each input to a scratch file
// (in memory, on /dev/shm, when it exists) and hands over its name.
#ifndef QEL_FUZZ_FILE_FUZZ_UTIL_H
#define QEL_FUZZ_FILE_FUZZ_UTIL_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qel_fuzz {

// One scratch file per process, rewritten for every input.
inline const char* scratch_file(const uint8_t* data, size_t size, const char* suffix) {
  static std::string name;
  if (name.empty()) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    name = std::string(dir) + "/qel-fuzz-" + std::to_string(getpid()) + suffix;
    std::atexit([] { std::remove(name.c_str()); });
  }
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return name.c_str();
}

// The readers report through standard error and output, which would flood
// the fuzzer's log: asks libFuzzer to close both for the target (it keeps its
// own copy of standard error for its reports).  Called from
// LLVMFuzzerInitialize, before the flags are parsed.
inline void silence_output(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char flag[] = "-close_fd_mask=3";
  args.assign(*argv, *argv + *argc);
  args.push_back(flag);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

}  // namespace qel_fuzz

#endif  // QEL_FUZZ_FILE_FUZZ_UTIL_H
