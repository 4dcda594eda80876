// A group made ready for --optimize's strips: the work that needs no cache.

#pragma once

#include <cstdint>
#include <vector>

#include "strip/core/strip_thread_pool.h"
#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/optimize_group_mesh.h"
#include "strip/optimize/optimize_group_run.h"
#include "strip/optimize/optimize_grow_table.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {

// Everything up to the first strip drawn depends only on the group itself,
// so that groups can be made ready side by side and then stripped in
// order, each against the cache the earlier ones left.
struct PreparedGroup {
  enum class Road {
    kEmpty,
    kSingleTriangles,  // cannot fit the file however it is stripped
    kPieces,           // tiny pieces, stripped already, drawn by misses
    kSearch,           // the parameter-set runs
  };
  Road road = Road::kEmpty;
  GroupMesh mesh;
  std::vector<OptimizedStrip> pieceStrips;  // kPieces: corners only; the mesh is then left empty
  std::vector<RunParams> sets;              // kSearch
  GrowTable table;                          // kSearch
};

PreparedGroup PrepareGroup(const std::vector<CornerTriangle>& admitted, const std::vector<int32_t>& cornerVertex,
                           const OptimizeOptions& options);

// Whether a mesh's groups are made ready on other threads while the earlier
// ones are stripped, instead of each group's parameter sets running side by
// side: in a large mesh a group runs few sets, so the groups use the threads
// better.
bool PrepareGroupsAhead(const OptimizeOptions& options);

// The group's strips in drawing order, against cache, which is advanced
// past them.
std::vector<OptimizedStrip> StripPreparedGroup(PreparedGroup& group, const std::vector<int32_t>& cornerVertex,
                                               OptimizerCache& cache, const OptimizeOptions& options,
                                               StripThreadPool* pool);

}  // namespace stripconv
