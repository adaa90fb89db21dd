// Program entry of sbmark.  SDL 1.2 does not rename main on this platform,
// so the entry hands the process arguments to SDL_main and exits with its
// result, as SDL's own entry glue does elsewhere.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "apps/sbmark/sbmark.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Every redraw rebuilds the image into a new matrix and frees it.  With
  // glibc's default trim threshold those pages go back to the system at once
  // and the next key press faults them all in again, which costs more than
  // the inverse transform itself; the viewer keeps them instead.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  std::exit(SDL_main(argc, argv));
}
