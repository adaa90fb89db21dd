// Allocation failures are library errors: "Out of memory" with status 1 by
// default, qel::error inside a throwing scope, and never a C++ exception of
// the library's own crossing the C interface.
#include "containers/memory_impl.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "io/error.hpp"
#include "transforms/fft.h"

namespace {

#if !defined(__SANITIZE_ADDRESS__)
// Caps the process's address space at its present size plus `extra` bytes.
void limit_address_space(size_t extra) {
  FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (!f || std::fscanf(f, "%lu", &pages) != 1) std::abort();
  std::fclose(f);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = pages * size_t(sysconf(_SC_PAGESIZE)) + extra;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
}

constexpr size_t kGiB = size_t(1) << 30;
#endif

// A Fourier transform of 2^27 + 1 values (2 GiB of input) pads to 2^29 and
// needs several times its input for its plan.
TEST(OutOfMemoryDeath, LongTransformUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
  const int n = (1 << 27) + 1;
  EXPECT_EXIT(
      {
        cvec x = cvec_new(n);  // untouched pages: address space only
        limit_address_space(kGiB);
        qel_dft(x);
      },
      testing::ExitedWithCode(1), "^## QEL Error : io:96 ##  Out of memory\n$");
  EXPECT_EXIT(
      {
        cvec x = cvec_new(n);
        limit_address_space(kGiB);
        try {
          qel::throwing_errors scope;
          qel_dft(x);
        } catch (const qel::error& e) {
          std::fprintf(stderr, "caught: %s\n", e.what());
          std::exit(3);
        }
      },
      testing::ExitedWithCode(3), "^caught: Out of memory\n$");
#endif
}

// With the default handler, a failed allocation anywhere ends the process
// with the library's message and status 1.
TEST(OutOfMemoryDeath, DefaultHandlerReportsEveryFailedAllocation) {
  qel::owner<cvec> x(cvec_new(100));
  for (int i = 0; i < 100; i++) x.get()[i] = qel_cplx_make(i, 0);
  fft_init();  // the tables are inherited: the failures hit the chirp plan's working arrays
  for (long k = 0; k < 4; k++)
    EXPECT_EXIT(
        {
          qel::fail_allocation_after(k);
          cvec_delete(qel_dft(x.get()));
          std::exit(0);
        },
        testing::ExitedWithCode(1), "^## QEL Error : io:96 ##  Out of memory(: .*)?\n$")
        << "allocation " << k;
}

}  // namespace
