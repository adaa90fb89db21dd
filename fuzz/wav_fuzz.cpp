// Any bytes as a WAV file: every reader must answer without a fault, without
// an allocation far beyond the file's size and without a flood of warnings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/file_fuzz_util.h"
#include "io/wav.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qel_fuzz::silence_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* file = qel_fuzz::scratch_file(data, size, ".wav");
  int channels, rate, bits, length;
  wav_info(file, &channels, &rate, &bits, &length);
  mat m = mat_wav_read(file);
  imat im = imat_wav_read(file);
  if (!m || !im) std::abort();  // the file exists: never null
  // Every value lies in the range of the file's depth.
  if (mat_height(m) > 0) {
    double limit = double(int64_t(1) << (bits - 1));
    for (int c = 0; c < mat_height(m); c++)
      for (int t = 0; t < mat_width(m); t++)
        if (m[c][t] < -limit || m[c][t] >= limit || m[c][t] != im[c][t]) std::abort();
  }
  mat_delete(m);
  imat_delete(im);
  return 0;
}
