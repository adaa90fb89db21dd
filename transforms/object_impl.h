// Private helpers of the units that build classes on the object model
// (C++ only).
//
// The constructors of the root and of the two transform interfaces, and the
// dispatch functions that call a method slot of an object.  They are static:
// every unit that includes this header gets its own copy.  Nothing here checks
// the class of an object; library code trusts the objects it is given.
#ifndef QEL_TRANSFORMS_OBJECT_IMPL_H
#define QEL_TRANSFORMS_OBJECT_IMPL_H

#include <cstdlib>

#include "containers/memory_impl.h"
#include "io/diagnostics.h"
#include "transforms/object.h"

// ---- Constructors of the root and of the interfaces ----

static inline qel_object_t* qel_object_t_instanciate(void* block) {
  auto* o = static_cast<qel_object_t*>(block);
  o->magic = qel_object_t_tag;
  o->type = qel_object_t_tag;
  o->destructor = std::free;
  return o;
}

static inline qel_transform_t* qel_transform_t_instanciate(void* block) {
  auto* t = static_cast<qel_transform_t*>(block);
  qel_object_t_instanciate(t);
  t->magic = qel_transform_t_tag;
  t->base.type = qel_transform_t_tag;
  return t;
}

static inline qel_transform2D_t* qel_transform2D_t_instanciate(void* block) {
  auto* t = static_cast<qel_transform2D_t*>(block);
  qel_object_t_instanciate(t);
  t->magic = qel_transform2D_t_tag;
  t->base.type = qel_transform2D_t_tag;
  return t;
}

// ---- Dispatch: load the slot from the object and call it ----

static inline void __qel_object_delete(void* object) {
  static_cast<qel_object_t*>(object)->destructor(object);
}

static inline vec __qel_transform(void* object, vec v) {
  return static_cast<qel_transform_t*>(object)->transform(object, v);
}

static inline vec __qel_itransform(void* object, vec v) {
  return static_cast<qel_transform_t*>(object)->itransform(object, v);
}

static inline void __qel_transform_get_output_size(void* object, int* length) {
  static_cast<qel_transform_t*>(object)->get_output_size(object, length);
}

static inline void __qel_transform_set_size(void* object, int length) {
  static_cast<qel_transform_t*>(object)->set_size(object, length);
}

static inline void __qel_transform_get_size(void* object, int* length) {
  static_cast<qel_transform_t*>(object)->get_size(object, length);
}

static inline mat __qel_transform2D(void* object, mat m) {
  return static_cast<qel_transform2D_t*>(object)->transform(object, m);
}

static inline mat __qel_itransform2D(void* object, mat m) {
  return static_cast<qel_transform2D_t*>(object)->itransform(object, m);
}

static inline void __qel_transform2D_set_size(void* object, int width, int height) {
  static_cast<qel_transform2D_t*>(object)->set_size(object, width, height);
}

// ---- Objects of the library's own making ----

// A heap block for a new object of `what` (named in the error), never null:
// the process stops with qel_error when the allocator fails.
static inline void* qel_object_new_block(size_t size, const char* what) {
  void* block = qel::try_allocate(size);
  if (!block) qel_error("Out of memory: cannot allocate %s", what);
  return block;
}

// The one-call transforms: runs one method of a temporary object on `input`,
// then deletes the object (also when the method fails).
template <class In, class Method>
static inline auto qel_object_run_once(void* object, In input, Method method) {
  qel::owner<void*, __qel_object_delete> owned(object);
  return method(object, input);
}

namespace qel {

// The array of subbands a split returns (from malloc), filled in order.
// Until done(), a failure releases the subbands made so far and the array.
template <class P>
class new_subbands {
 public:
  explicit new_subbands(int count) {
    bands_ = static_cast<P*>(try_allocate(sizeof(P) * size_t(count)));
    if (!bands_) qel_error("Out of memory: cannot allocate %d subbands", count);
  }
  ~new_subbands() {
    if (!bands_) return;
    for (int k = 0; k < made_; k++) release_container(bands_[k]);
    std::free(bands_);
  }
  new_subbands(const new_subbands&) = delete;
  new_subbands& operator=(const new_subbands&) = delete;

  void add(P band) { bands_[made_++] = band; }
  P* done() {
    P* bands = bands_;
    bands_ = nullptr;
    return bands;
  }

 private:
  P* bands_;
  int made_ = 0;
};

}  // namespace qel

#endif  // QEL_TRANSFORMS_OBJECT_IMPL_H
