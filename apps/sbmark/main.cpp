// Program entry of sbmark.  SDL 1.2 does not rename main on this platform,
// so the entry hands the process arguments to SDL_main and exits with its
// result, as SDL's own entry glue does elsewhere.
#include <cstdlib>

#include "apps/sbmark/sbmark.h"

int main(int argc, char** argv) { std::exit(SDL_main(argc, argv)); }
