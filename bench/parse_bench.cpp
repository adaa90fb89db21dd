// Containers from text and binary records.
//
// Text: vec_new_string of a printed vector of 10^5 and 10^6 doubles ("$.17g",
// every value exact) and mat_new_string of a printed matrix of 100 and 1000
// rows of 1000 ("#.17g"),
// beside a plain strtod loop over the same vector text as the floor of any
// reader built on the C library.  NumPy figures for the same texts
// (numpy.fromstring, numpy.loadtxt): bench/numpy_parse.py.  "per_elem" is the
// time per element.
//
// Binary: vec_fwrite and vec_new_fread of 10^7 doubles (80 MB) against a plain
// fwrite / fread of the same bytes, through the page cache (files in
// /dev/shm when it exists).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "qel.h"

namespace {

// The same values as bench/numpy_parse.py: a 64-bit LCG, uniform in
// [-1000, 1000).
struct Lcg {
  uint64_t x = 12345;
  double next() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double(x >> 11) * 0x1p-53 - 0.5) * 2000.0;
  }
};

template <class C>
std::string printed(const char* format, C container) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  qel_fprintf(f, format, container);
  std::fclose(f);
  std::string s(text, size);
  std::free(text);
  return s;
}

// Printed texts, made once per size.
const std::string& vector_text(int n) {
  static std::map<int, std::string> texts;
  std::string& text = texts[n];
  if (text.empty()) {
    Lcg g;
    vec v = vec_new(n);
    for (int i = 0; i < n; i++) v[i] = g.next();
    text = printed("$.17g", v);
    vec_delete(v);
  }
  return text;
}

// h rows of 1000.
const std::string& matrix_text(int h) {
  static std::map<int, std::string> texts;
  std::string& text = texts[h];
  if (text.empty()) {
    Lcg g;
    mat m = mat_new(h, 1000);
    for (int i = 0; i < h; i++)
      for (int j = 0; j < 1000; j++) m[i][j] = g.next();
    text = printed("#.17g", m);
    mat_delete(m);
  }
  return text;
}

void per_element(benchmark::State& state, double n) {
  state.counters["per_elem"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VecNewString(benchmark::State& state) {
  int n = int(state.range(0));
  const std::string& text = vector_text(n);
  for (auto _ : state) {
    vec v = vec_new_string(text.c_str());
    benchmark::DoNotOptimize(v[0]);
    vec_delete(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  per_element(state, n);
}

// The floor: strtod over the same text, values into a preallocated array.
void BM_PlainStrtodLoop(benchmark::State& state) {
  const std::string& text = vector_text(1000000);
  double* out = static_cast<double*>(std::malloc(sizeof(double) * 1000000));
  for (auto _ : state) {
    const char* p = text.c_str() + 1;
    char* end;
    int n = 0;
    for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
      out[n++] = x;
      p = end;
    }
    benchmark::DoNotOptimize(out[n - 1]);
  }
  std::free(out);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  per_element(state, 1e6);
}

void BM_MatNewString(benchmark::State& state) {
  int h = int(state.range(0));
  const std::string& text = matrix_text(h);
  for (auto _ : state) {
    mat m = mat_new_string(text.c_str());
    benchmark::DoNotOptimize(m[h - 1][999]);
    mat_delete(m);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  per_element(state, 1000.0 * h);
}

// ---- Binary records ----

constexpr int kRecordLength = 10000000;

std::string scratch(const char* name) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/qel-parse-bench-" + std::to_string(getpid()) + name;
}

vec record_vector() {
  Lcg g;
  vec v = vec_new(kRecordLength);
  for (int i = 0; i < kRecordLength; i++) v[i] = g.next();
  return v;
}

void BM_VecFwrite(benchmark::State& state) {
  vec v = record_vector();
  std::string file = scratch(".vec");
  for (auto _ : state) {
    FILE* f = std::fopen(file.c_str(), "w+b");
    vec_fwrite(f, v);
    std::fclose(f);
  }
  std::remove(file.c_str());
  vec_delete(v);
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 + 8 * int64_t(kRecordLength)));
}

void BM_PlainFwrite(benchmark::State& state) {
  vec v = record_vector();
  std::string file = scratch(".raw");
  for (auto _ : state) {
    FILE* f = std::fopen(file.c_str(), "w+b");
    int32_t n = kRecordLength;
    std::fwrite(&n, sizeof n, 1, f);
    std::fwrite(v, sizeof(double), size_t(n), f);
    std::fclose(f);
  }
  std::remove(file.c_str());
  vec_delete(v);
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 + 8 * int64_t(kRecordLength)));
}

void BM_VecNewFread(benchmark::State& state) {
  vec v = record_vector();
  std::string file = scratch(".vec");
  FILE* f = std::fopen(file.c_str(), "w+b");
  vec_fwrite(f, v);
  std::fclose(f);
  for (auto _ : state) {
    f = std::fopen(file.c_str(), "rb");
    vec r = vec_new_fread(f);
    std::fclose(f);
    benchmark::DoNotOptimize(r[kRecordLength - 1]);
    vec_delete(r);
  }
  std::remove(file.c_str());
  vec_delete(v);
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 + 8 * int64_t(kRecordLength)));
}

void BM_PlainFread(benchmark::State& state) {
  vec v = record_vector();
  std::string file = scratch(".raw");
  FILE* f = std::fopen(file.c_str(), "w+b");
  vec_fwrite(f, v);
  std::fclose(f);
  for (auto _ : state) {
    f = std::fopen(file.c_str(), "rb");
    int32_t n = 0;
    if (std::fread(&n, sizeof n, 1, f) != 1) state.SkipWithError("short read");
    double* r = static_cast<double*>(std::malloc(sizeof(double) * size_t(n)));
    if (std::fread(r, sizeof(double), size_t(n), f) != size_t(n)) state.SkipWithError("short read");
    std::fclose(f);
    benchmark::DoNotOptimize(r[n - 1]);
    std::free(r);
  }
  std::remove(file.c_str());
  vec_delete(v);
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 + 8 * int64_t(kRecordLength)));
}

// Two sizes each: the time per element stays flat when reading is linear.
BENCHMARK(BM_VecNewString)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainStrtodLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatNewString)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VecFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VecNewFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond);

}  // namespace
