#ifndef PKHSIM_SWEEP_MERGE_H_
#define PKHSIM_SWEEP_MERGE_H_

#include "model/floating_point_contract.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "pkhsim/stop_flag.h"

namespace pkhsim::sweep {

// A set of shards that cannot be merged; what() names the shard at fault.
class MergeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Joins the shard files at `shards`, given in any order, into the table the
// unsharded sweep writes, at `out` (all or nothing). Every shard of the
// sweep must be there once, and all of one sweep: the same grid, seed,
// number of shards and version; each shard's rows those of its points, in
// order, as many for every point, and as its last line counts them and
// sums them up. Throws MergeError, FileWriteError for `out`, or RunStopped
// once `stop` is requested (then nothing is written).
void MergeShards(const std::vector<std::filesystem::path>& shards,
                 const std::filesystem::path& out, StopFlag stop);

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_MERGE_H_
