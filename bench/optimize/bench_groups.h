#pragma once

// The benchmark's material groups as the strip set sees them, and
// meshoptimizer's strip pipelines on them.

#include <cstdint>
#include <vector>

#include "base/mesh_types.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv::bench {

inline constexpr unsigned int kRestart = ~0u;

// One material group: corner triples, newest triangle first, and the output
// vertex of every corner.
struct CornerGroup {
  std::vector<CornerTriangle> triangles;
  std::vector<int32_t> cornerVertex;
  std::vector<CornerTriangle> admitted;
};

std::vector<CornerGroup> MakeGroups(const std::vector<TriangleRecord>& records);

// The group's uv islands: pieces of admitted triangles joined through shared
// corners, which no strip can cross.
int32_t CountIslands(const CornerGroup& group);

// meshoptimizer's pipeline on every group, corners as its vertices so that
// no strip crosses a seam: the index buffer with restarts per group.
// stripOrder: optimizeVertexCacheStrip, else optimizeVertexCache; then stripify.
std::vector<std::vector<unsigned int>> MeshoptStrips(const std::vector<CornerGroup>& groups, bool stripOrder);

}  // namespace stripconv::bench
