// Any bytes as a PNM file: every reader must answer without a fault and
// without an allocation far beyond the file's size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/file_fuzz_util.h"
#include "io/pnm.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qel_fuzz::silence_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* file = qel_fuzz::scratch_file(data, size, ".pgm");
  char type, comment[16];
  int width, height, max_value;
  pnm_type(file);
  pnm_info(file, &type, &width, &height, &max_value, comment, sizeof comment);
  mat m = mat_pgm_read(file);
  imat im = imat_pgm_read(file);
  if (!m || !im) std::abort();  // the file exists: never null
  // Every row of the result is as wide as the first one.
  for (int i = 0; i < mat_height(m); i++)
    if (Vec_length(m[i]) != mat_width(m)) std::abort();
  mat_delete(m);
  imat_delete(im);
  return 0;
}
