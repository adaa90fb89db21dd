// Separable 2D transform: a 1D transform over the rows, then the columns.
#include "transforms/separable2D.h"

#include <cstdarg>

#include "transforms/object_impl.h"

namespace {

qel_separable2D_t* self_of(void* object) { return static_cast<qel_separable2D_t*>(object); }

// Rows of m through the inner transform (forward or inverse) become the
// columns of a new matrix of the transposed shape; twice gives the 2D result.
void* transpose_through(qel_transform_t* inner, void* m, vec (*apply)(void*, vec)) {
  int W = Mat_width(m), H = Mat_height(m), E = Vec_element_size(*static_cast<void**>(m));
  qel::owner<void*, __Mat_delete> t(__Mat_new(E, W, H));
  __qel_transform_set_size(inner, W);
  for (int r = 0; r < H; r++) {
    qel::owner<vec> v(apply(inner, static_cast<vec*>(m)[r]));
    Mat_set_col(t.get(), r, v.get());
  }
  return t.release();
}

mat separable(qel_separable2D_t* s, mat m, vec (*apply)(void*, vec)) {
  qel::owner<void*, __Mat_delete> t(transpose_through(s->transform1D, m, apply));
  return static_cast<mat>(transpose_through(s->transform1D, t.get(), apply));
}

mat __qel_separable2D_transform(void* object, mat m) { return separable(self_of(object), m, __qel_transform); }

mat __qel_separable2D_itransform(void* object, mat m) { return separable(self_of(object), m, __qel_itransform); }

void __separable2D_get_output_size(void* object, int* width, int* height) {
  __qel_transform_get_output_size(self_of(object)->transform1D, width);
  __qel_transform_get_output_size(self_of(object)->transform1D, height);
}

void __separable2D_set_size(void* object, int width, int height) {
  __qel_transform_set_size(self_of(object)->transform1D, width);
  __qel_transform_set_size(self_of(object)->transform1D, height);
}

void __separable2D_get_size(void* object, int* width, int* height) {
  __qel_transform_get_size(self_of(object)->transform1D, width);
  __qel_transform_get_size(self_of(object)->transform1D, height);
}

}  // namespace

qel_separable2D_t* qel_separable2D_t_instanciate(void* block, int ignored, ...) {
  qel_separable2D_t* s = self_of(qel_transform2D_t_instanciate(block));
  s->magic = qel_separable2D_t_tag;
  s->base.base.type = qel_separable2D_t_tag;
  s->base.transform = __qel_separable2D_transform;
  s->base.itransform = __qel_separable2D_itransform;
  s->base.get_output_size = __separable2D_get_output_size;
  s->base.set_size = __separable2D_set_size;
  s->base.get_size = __separable2D_get_size;
  va_list args;
  va_start(args, ignored);
  s->transform1D = va_arg(args, qel_transform_t*);
  va_end(args);
  return s;
}
