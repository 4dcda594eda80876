// One greedy pass of --optimize over a group under one parameter set.

#pragma once

#include <cstdint>
#include <vector>

#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/optimize_group_mesh.h"
#include "strip/optimize/optimize_grow_table.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {

struct RunParams {
  double weight;         // a load, in entries, in growth decisions and trial scores
  double valenceBias;    // per unused neighbour of the next triangle: prefer the rim
  double orphanCost;     // per triangle a strip would leave without neighbours
  int32_t candidates;    // start triangles tried per strip
  double evictCost = 0;  // per nearly done vertex that a strip's loads would evict
};

struct GroupRunResult {
  std::vector<OptimizedStrip> strips;  // in drawing order
  OptimizerCache cache;                // after the last strip
  int64_t entries = 0;
  int64_t loads = 0;

  double Cost(double loadWeight) const {
    return static_cast<double>(entries) + loadWeight * static_cast<double>(loads);
  }
};

// Strips the whole group, one strip at a time against a copy of startCache.
// table is BuildGrowTable(mesh).
GroupRunResult RunGroup(const GroupMesh& mesh, const GrowTable& table, const std::vector<int32_t>& cornerVertex,
                        const OptimizerCache& startCache, const RunParams& params);

}  // namespace stripconv
