// The checked cast of the object model.
#include "transforms/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* __qel_object_check(void* object, size_t magic_offset, uint32_t tag, const char* class_name,
                         const char* unit, int line) {
  if (object) {
    uint32_t magic;
    std::memcpy(&magic, static_cast<const char*>(object) + magic_offset, sizeof magic);
    if (magic == tag) return object;
  }
  // The message is fixed text with the C library's rendering of %p, so it is
  // written directly rather than through the library's own formatter.
  std::fprintf(stderr, "*** fatal error ***:%s:%d: object %p is not of type %s\n", unit, line, object,
               class_name);
  std::fflush(stderr);
  std::abort();
}
