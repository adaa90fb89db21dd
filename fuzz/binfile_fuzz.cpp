// Any bytes as a stream of vector and matrix records, as a record in memory
// and as a bit file.  Every reader must answer without a fault and without an
// allocation beyond what the bytes can hold; a bit file written back from the
// bits read must be the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/file_fuzz_util.h"
#include "io/binfile.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Reads records of one form until one fails; each success consumes at least
// its 4-byte count, so this ends.
template <class T>
void all_vectors(FILE* f, size_t size, T* (*read)(FILE*)) {
  while (T* v = read(f)) {
    check(size_t(Vec_length(v)) <= size);
    Vec_delete(v);
  }
}

template <class T>
void all_matrices(FILE* f, size_t size, T** (*read)(FILE*)) {
  while (T** m = read(f)) {
    check(size_t(Mat_height(m)) * size_t(Mat_width(m)) <= size);
    __Mat_delete(m);
  }
}

// The readers into existing vectors, with a vector of the first count's
// length (at most the input's size).
template <class T>
void into_vector(FILE* f, const uint8_t* data, size_t size, int (*read)(FILE*, T*)) {
  int32_t n = 0;
  if (size >= 4) std::memcpy(&n, data, 4);
  if (n < 0 || size_t(n) > size) n = 1;
  T* v = static_cast<T*>(__Vec_new(int(sizeof(T)), n));
  std::memset(v, 0, size_t(n) * sizeof(T));
  while (read(f, v) == 1) {
  }
  Vec_delete(v);
}

// Every stream reader on one kind of stream; `open` gives a fresh one.
template <class Open>
void streams(const uint8_t* data, size_t size, Open open) {
  auto run = [&](auto reader) {
    FILE* f = open();
    if (!f) return;
    reader(f);
    std::fclose(f);
  };
  run([&](FILE* f) { all_vectors(f, size, vec_new_fread); });
  run([&](FILE* f) { all_vectors(f, size, fvec_new_fread); });
  run([&](FILE* f) { all_vectors(f, size, ivec_new_fread); });
  run([&](FILE* f) { all_vectors(f, size, bvec_new_fread); });
  run([&](FILE* f) { all_vectors(f, size, cvec_new_fread); });
  run([&](FILE* f) { all_matrices(f, size, mat_new_fread); });
  run([&](FILE* f) { all_matrices(f, size, imat_new_fread); });
  run([&](FILE* f) { all_matrices(f, size, bmat_new_fread); });
  run([&](FILE* f) { all_matrices(f, size, cmat_new_fread); });
  run([&](FILE* f) { into_vector(f, data, size, vec_fread); });
  run([&](FILE* f) { into_vector(f, data, size, fvec_fread); });
  run([&](FILE* f) { into_vector(f, data, size, ivec_fread); });
  run([&](FILE* f) { into_vector(f, data, size, bvec_fread); });
  run([&](FILE* f) { into_vector(f, data, size, cvec_fread); });
}

// A memory record is trusted to lie in memory: it is read only when the bytes
// hold all of it.
void memory_records(const uint8_t* data, size_t size) {
  if (size < 4) return;
  int32_t n;
  std::memcpy(&n, data, 4);
  vec v = vec_new_zeros(3);
  ivec i = ivec_new_zeros(3);
  if (n < 0) {
    check(vec_sread(data, v) == 0 && ivec_sread(data, i) == 0);
  } else {
    if (4 + 8 * (long long)n <= (long long)size) check(vec_sread(data, v) == 4 + 8 * n);
    if (4 + 4 * (long long)n <= (long long)size) check(ivec_sread(data, i) == 4 + 4 * n);
  }
  vec_delete(v);
  ivec_delete(i);
}

void bit_files(const char* file, const uint8_t* data, size_t size) {
  static const std::string copy = std::string(file) + ".copy";
  bvec bits = bvec_file_read_bits(file, 0);
  check(size_t(bvec_length(bits)) == 8 * size);
  bvec_file_write_bits(copy.c_str(), bits);
  FILE* f = std::fopen(copy.c_str(), "rb");
  check(f != nullptr);
  std::vector<uint8_t> back(size + 1);
  check(std::fread(back.data(), 1, back.size(), f) == size);
  std::fclose(f);
  check(size == 0 || std::memcmp(back.data(), data, size) == 0);
  if (size > 0) {
    int n = 1 + data[0] % int(8 * size);
    bvec part = bvec_file_read_bits(file, n);
    check(bvec_length(part) == n && std::memcmp(part, bits, size_t(n)) == 0);
    bvec_delete(part);
  }
  bvec_delete(bits);
  std::remove(copy.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qel_fuzz::silence_output(argc, argv);  // the bit writer prints three lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A memory stream (its size cannot be looked up) and a regular file (it can).
  std::vector<uint8_t> bytes(data, data + size);
  streams(data, size, [&] { return size ? fmemopen(bytes.data(), size, "rb") : nullptr; });
  const char* file = qel_fuzz::scratch_file(data, size, ".bits");
  streams(data, size, [&] { return std::fopen(file, "rb"); });
  bit_files(file, data, size);
  memory_records(data, size);
  return 0;
}
