// Helpers shared by the file readers and writers (C++ only).
#ifndef QEL_IO_FILE_IMPL_H
#define QEL_IO_FILE_IMPL_H

#include <cstddef>
#include <cstdio>

#include "containers/memory_impl.h"
#include "io/io.h"

namespace qel {

// Opens a file; on failure prints "Unable to open file <name>\n" on standard
// output and returns null.
inline FILE* open_or_report(const char* filename, const char* mode) {
  FILE* f = filename ? std::fopen(filename, mode) : nullptr;
  if (!f) qel_printf("Unable to open file %s\n", filename ? filename : "(null)");
  return f;
}

// Reads up to `wanted` bytes, stopping early at the end of the stream.  The
// buffer grows with the bytes actually read, never with `wanted`, so a size
// taken from a file header cannot make it larger than the file itself.  The
// chunks start small and double, so a short stream costs little.
inline qel::vector<unsigned char> read_at_most(FILE* f, long long wanted) {
  constexpr size_t kMaxChunk = 1 << 20;
  size_t chunk = 4096;
  qel::vector<unsigned char> bytes;
  for (; wanted > 0; chunk = chunk < kMaxChunk ? 2 * chunk : chunk) {
    size_t step = wanted < (long long)chunk ? size_t(wanted) : chunk;
    size_t old = bytes.size();
    bytes.resize(old + step);
    size_t got = std::fread(bytes.data() + old, 1, step, f);
    bytes.resize(old + got);
    if (got < step) break;
    wanted -= (long long)got;
  }
  return bytes;
}

// Owns an open stream until it is closed: a reader or writer that fails
// through qel_error (which may throw) leaves no file open.
inline void close_file(FILE* f) { std::fclose(f); }
using file_owner = owner<FILE*, close_file>;

// Closes a stream that was written; false when any write or the close
// failed.
inline bool close_written(FILE* f) {
  bool ok = !std::ferror(f);
  return (std::fclose(f) == 0) && ok;
}

}  // namespace qel

#endif  // QEL_IO_FILE_IMPL_H
