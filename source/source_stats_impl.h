// Helpers of the source statistics (C++ only).
#ifndef QEL_SOURCE_SOURCE_STATS_IMPL_H
#define QEL_SOURCE_SOURCE_STATS_IMPL_H

namespace qel {

// The running sum 0 + w + w + ..., rounded to double at every addition,
// read at increasing counts without making every addition.
//
// Inside one binade [2^e, 2^(e+1)) with w no larger than the sum, every
// addition rounds the exact sum to the grid u = 2^(e-52) of that binade, so
// it adds w rounded to that grid: a fixed amount, except where w falls half
// way between two grid points, and then the tie leaves the sum an even
// multiple of u, after which the amount is fixed as well.  So once two
// successive additions inside the binade added the same amount, every
// further addition whose exact sum stays below 2^(e+1) adds it too; those
// are made in one multiplication, exact because the result lies on the grid.
// REQUIRES: w > 0 and finite.
class running_sum {
 public:
  explicit running_sum(double w) : w_(w) {}
  // The sum after count additions.  REQUIRES: count >= the previous count.
  double at(long long count);

 private:
  double w_;
  double s_ = 0.0;
  long long k_ = 0;
  double last_step_ = -1.0;  // amount of the last addition made inside a binade
};

}  // namespace qel

#endif  // QEL_SOURCE_SOURCE_STATS_IMPL_H
