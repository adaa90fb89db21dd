// Separable 2D transform: a 1D transform over the rows, then the columns.
#include "transforms/separable2D.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "containers/memory_impl.h"
#include "containers/threads_impl.h"
#include "transforms/object_impl.h"
#include "transforms/wavelet.h"

namespace {

qel_separable2D_t* self_of(void* object) { return static_cast<qel_separable2D_t*>(object); }

// Passes of fewer samples stay on the caller's thread: below this a team of
// two costs more than it saves.  Measured on an AMD EPYC (8 cores, idle),
// 9/7 round trips of three levels: two threads were slower than one up to
// 724 x 724 (4.4 against 3.8 ms) and faster from 1024 x 1024 (7.5 against
// 9.5 ms); larger teams gained from 724 x 724.  Re-measured with
// bench/threads_bench.cpp (separable2D_threshold, this limit at 0) on the
// same machine shared with other builds (load 8-15): two threads against one
// 3.58 / 3.22 ms at 724 x 724, 6.79 / 7.79 ms at 1024 x 1024.
constexpr long long kParallelSamples = 1LL << 20;
// Rows per task.  A task transforms its rows, then writes them as columns
// of the transposed result in one sweep, a run of kRowsPerTask values per
// row of the result: members do not write the same cache lines while they
// compute.
constexpr int kRowsPerTask = 16;

// The transforms that work the rows of one call: the inner transform for the
// caller's thread, and for the other members of a team wavelets made like
// it.  A team is used only when the inner transform is a library wavelet (its
// own slots), whose copies give the same bits: any other transform keeps
// one thread, as its state may be shared.
class RowTransforms {
 public:
  RowTransforms(qel_transform_t* inner, long long samples, int tasks) : inner_(inner) {
    int threads = qel::threads::team_for(samples, kParallelSamples, tasks);
    if (threads > 1 && is_plain_wavelet(inner)) {
      const qel_wavelet_t* w = reinterpret_cast<const qel_wavelet_t*>(inner);
      copies_.reserve(size_t(threads - 1));
      try {
        for (int i = 1; i < threads; i++) copies_.push_back(qel_wavelet_new(w->lifting, w->levels));
      } catch (...) {  // an error handler that throws
        release();
        throw;
      }
    }
  }
  ~RowTransforms() { release(); }
  RowTransforms(const RowTransforms&) = delete;
  RowTransforms& operator=(const RowTransforms&) = delete;

  int threads() const { return int(copies_.size()) + 1; }
  qel_transform_t* of_member(int member) const { return member == 0 ? inner_ : &copies_[size_t(member - 1)]->base; }

 private:
  static bool is_plain_wavelet(qel_transform_t* t) {
    if (t->base.type != qel_wavelet_t_tag) return false;
    const qel_wavelet_t* w = reinterpret_cast<const qel_wavelet_t*>(t);
    qel_wavelet_t* probe = qel_wavelet_new(w->lifting, w->levels);
    bool same = probe->base.transform == t->transform && probe->base.itransform == t->itransform &&
                probe->base.set_size == t->set_size && probe->base.base.destructor == t->base.destructor;
    probe->base.base.destructor(probe);
    return same;
  }

  void release() {
    for (qel_wavelet_t* w : copies_) w->base.base.destructor(w);
    copies_.clear();
  }

  qel_transform_t* inner_;
  qel::vector<qel_wavelet_t*> copies_;
};

// Rows of m through the inner transform (forward or inverse) become the
// columns of a new matrix of the transposed shape; twice gives the 2D result.
// Each row is one call of a transform, on whichever member takes it.
mat transpose_through(qel_transform_t* inner, mat m, vec (*apply)(void*, vec)) {
  int W = mat_width(m), H = mat_height(m);
  qel::owner<mat> t(mat_new(W, H));
  mat out = t.get();
  const int tasks = (H + kRowsPerTask - 1) / kRowsPerTask;
  RowTransforms row_transforms(inner, (long long)W * H, tasks);
  for (int member = 0; member < row_transforms.threads(); member++)
    __qel_transform_set_size(row_transforms.of_member(member), W);
  qel::threads::parallel_for(tasks, row_transforms.threads(), [&](int task) {
    qel_transform_t* own = row_transforms.of_member(qel::threads::member_index());
    const int r0 = task * kRowsPerTask, rows = std::min(H - r0, kRowsPerTask);
    qel::owner<vec> v[kRowsPerTask];
    for (int q = 0; q < rows; q++) v[q].reset(apply(own, m[r0 + q]));
    for (int i = 0; i < W; i++)
      for (int q = 0; q < rows; q++) out[i][r0 + q] = v[q].get()[i];
  });
  return t.release();
}

mat separable(qel_separable2D_t* s, mat m, vec (*apply)(void*, vec)) {
  qel::owner<mat> t(transpose_through(s->transform1D, m, apply));
  return transpose_through(s->transform1D, t.get(), apply);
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
