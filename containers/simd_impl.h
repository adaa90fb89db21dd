// Run-time choice among a family's kernels (C++ only).
//
// A unit with kernels for several instruction sets compiles each one in the
// same source, the wide ones under #if QEL_SIMD_WIDE with QEL_TARGET_AVX2 or
// QEL_TARGET_AVX512 on the function, lists them by level and runs the one
// pick() gives:
//
//   static const simd::by_level<pass_fn> kPass = {
//       pass_portable, QEL_SIMD_IF_WIDE(pass_avx2), QEL_SIMD_IF_WIDE(pass_avx512)};
//   kPass.pick()(...);
//
// An empty entry (nullptr) falls back to the next narrower one, so a family
// can start with its portable form alone and grow.  pick() reads the level on
// every call (one relaxed atomic load), which lets the tests run every path
// in one process; hoist it out of inner loops.  The wide forms must give the
// portable form's bits: the same operations in the same order, each product
// rounded before its sum (keep_rounded).  The level is the machine's best
// capped by QEL_SIMD (simd.h).
#ifndef QEL_CONTAINERS_SIMD_IMPL_H
#define QEL_CONTAINERS_SIMD_IMPL_H

#include <atomic>

#include "containers/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#define QEL_SIMD_X86 1
// AVX2 without FMA, and AVX-512 foundation: the kernels only multiply and add.
#define QEL_TARGET_AVX2 __attribute__((target("avx2")))
#define QEL_TARGET_AVX512 __attribute__((target("avx512f")))
#endif

// ---- Building the wide kernels ----

// QEL_SIMD_WIDE is 1 where the AVX2 and AVX-512 kernels are compiled: GCC on
// x86.  Everywhere else every family has its portable kernel only.  Clang is
// left out: it refuses to pass a vector wider than its caller's default
// instruction set to a shared helper, which the wide kernels do.  Test it
// with #if, never #ifdef.  A unit may lower it to 0 for itself (before any
// QEL_SIMD_IF_WIDE) when its wide kernels need more than this.
#if defined(QEL_SIMD_X86) && defined(__GNUC__) && !defined(__clang__)
#define QEL_SIMD_WIDE 1
#else
#define QEL_SIMD_WIDE 0
#endif

// QEL_SIMD_IF_WIDE(kernel): an entry of a by_level table that exists only
// where the wide kernels are compiled; the kernel there, nullptr (the next
// narrower entry) elsewhere.  It follows the value QEL_SIMD_WIDE has where
// the table is written:
//
//   {pass_portable, QEL_SIMD_IF_WIDE(pass_avx2), QEL_SIMD_IF_WIDE(pass_avx512)}
#define QEL_SIMD_IF_WIDE(kernel) QEL_SIMD_ENTRY_(QEL_SIMD_WIDE, kernel)
#define QEL_SIMD_ENTRY_(wide, kernel) QEL_SIMD_ENTRY_AT_(wide, kernel)
#define QEL_SIMD_ENTRY_AT_(wide, kernel) QEL_SIMD_ENTRY_##wide(kernel)
#define QEL_SIMD_ENTRY_1(kernel) kernel
#define QEL_SIMD_ENTRY_0(kernel) nullptr

// Forces inlining, also in unoptimised builds.  The value helpers of the
// kernels carry it: a vector wider than the caller's default instruction set
// then never crosses a call, where caller and callee could disagree on how
// to pass it.
#if defined(__GNUC__) || defined(__clang__)
#define QEL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QEL_ALWAYS_INLINE inline
#endif

// Because of that, the compiler's warning that passing wide vectors by value
// changes the calling convention (-Wpsabi, GCC and Clang) does not concern
// the kernels: it is silenced for every unit that includes this header.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace qel::simd {

// ---- The level ----

// What this processor and operating system can run, found once.
qel_simd_t supported();

// The level the kernels use: supported() capped by QEL_SIMD, read at the
// first call, unless a test selected another.
extern std::atomic<int> active_level;  // -1 until the first call
qel_simd_t first_level();
inline qel_simd_t level() {
  int l = active_level.load(std::memory_order_relaxed);
  return l >= 0 ? qel_simd_t(l) : first_level();
}

// For tests: makes the kernels use `wanted` from now on, whatever QEL_SIMD
// says.  Returns false, changing nothing, when the machine cannot run it.
bool select_for_testing(qel_simd_t wanted);

// ---- Kernels by level ----

template <class F>
struct by_level {
  F portable, avx2, avx512;

  F pick(qel_simd_t l) const {
    if (l >= QEL_SIMD_AVX512 && avx512) return avx512;
    if (l >= QEL_SIMD_AVX2 && avx2) return avx2;
    return portable;
  }
  F pick() const { return pick(level()); }
};

// ---- Exact arithmetic in the kernels ----

// Hides a floating-point product (scalar or vector) from the optimiser, so
// that it is rounded on its own and never fused with the addition that
// follows, whatever flags build the library with GCC (-ffp-contract=fast,
// -march=native): the kernels then round exactly as the plain loops do.
// Clang checks the operand's size before inlining into the wide kernels, so
// it gets no barrier; the product's own statement keeps it apart there, since
// Clang fuses only within one expression unless told -ffp-contract=fast.
// An unoptimised build keeps helpers out of line, where a vector wider than
// the default instruction set's registers has no register to be in: there the
// product goes through memory, as every value does at that level anyway.
template <class V>
QEL_ALWAYS_INLINE void keep_rounded(V& product) {
#if defined(__clang__)
  (void)product;
#elif !defined(__OPTIMIZE__)
  asm("" : "+m"(product));
#elif defined(QEL_SIMD_X86)
  asm("" : "+v"(product));
#elif defined(__aarch64__)
  asm("" : "+w"(product));
#else
  asm("" : "+m"(product));  // through memory: slower, but exact anywhere
#endif
}

}  // namespace qel::simd

#endif  // QEL_CONTAINERS_SIMD_IMPL_H
