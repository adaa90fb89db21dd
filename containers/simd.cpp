// The level of vector instructions the kernels use: what the processor and
// the operating system support, capped by QEL_SIMD.
#include "containers/simd.h"

#include <cstdlib>
#include <cstring>

#include "containers/simd_impl.h"
#include "io/diagnostics.h"

#ifdef QEL_SIMD_X86
#include <cpuid.h>
#endif

namespace {

const char* const kNames[] = {"portable", "avx2", "avx512"};
constexpr int kLevels = 3;

#ifdef QEL_SIMD_X86
// XCR0: which register states the operating system saves and restores.
unsigned long long xcr0() {
  unsigned lo, hi;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (unsigned long long)hi << 32 | lo;
}

// The processor must have the instructions and the system must have enabled
// their registers: an instruction set whose state the system does not save
// faults when used, even where CPUID lists it.
qel_simd_t detect() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return QEL_SIMD_PORTABLE;
  const unsigned long long state = xcr0();
  const unsigned long long sse_avx = 0x6;   // XMM and upper YMM halves
  const unsigned long long avx512 = 0xe0;   // opmask, upper ZMM halves, ZMM16-31
  if ((state & sse_avx) != sse_avx) return QEL_SIMD_PORTABLE;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_AVX2)) return QEL_SIMD_PORTABLE;
  if ((b & bit_AVX512F) && (state & avx512) == avx512) return QEL_SIMD_AVX512;
  return QEL_SIMD_AVX2;
}
#else
qel_simd_t detect() { return QEL_SIMD_PORTABLE; }
#endif

// The cap QEL_SIMD sets; no cap when it is unset or empty.  An unknown value
// must not silently pick a path, so it is reported and ignored.
qel_simd_t cap_from_environment() {
  const char* value = std::getenv("QEL_SIMD");
  if (value == nullptr || *value == '\0') return QEL_SIMD_AVX512;
  for (int l = 0; l < kLevels; l++)
    if (std::strcmp(value, kNames[l]) == 0) return qel_simd_t(l);
  qel_warning("QEL_SIMD=\"%s\" is not portable, avx2 or avx512; ignored", value);
  return QEL_SIMD_AVX512;
}

}  // namespace

namespace qel::simd {

std::atomic<int> active_level{-1};

qel_simd_t supported() {
  static const qel_simd_t best = detect();
  return best;
}

qel_simd_t first_level() {
  static const qel_simd_t capped = [] {
    qel_simd_t cap = cap_from_environment();
    return supported() < cap ? supported() : cap;
  }();
  int unset = -1;
  active_level.compare_exchange_strong(unset, capped, std::memory_order_relaxed);
  return qel_simd_t(active_level.load(std::memory_order_relaxed));
}

bool select_for_testing(qel_simd_t wanted) {
  if (int(wanted) < QEL_SIMD_PORTABLE || int(wanted) > supported()) return false;
  active_level.store(wanted, std::memory_order_relaxed);
  return true;
}

}  // namespace qel::simd

extern "C" qel_simd_t qel_simd_level(void) { return qel::simd::level(); }

extern "C" const char* qel_simd_name(qel_simd_t level) {
  int l = level;
  return l >= 0 && l < kLevels ? kNames[l] : "unknown";
}
