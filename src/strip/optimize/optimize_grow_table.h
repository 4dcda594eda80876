// The packed per-triangle table that --optimize's greedy runs grow strips on.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "strip/optimize/optimize_group_mesh.h"

namespace stripconv {

// i % 3 for i below 6, so that "edge k + 1" and "edge k + 2" are lookups.
inline constexpr std::array<int32_t, 6> kMod3 = {0, 1, 2, 0, 1, 2};

// One triangle of a GroupMesh with its neighbours, in one cache line, so that
// a growth step reads the triangle it enters and little else. Edge k runs
// from corner k to corner k + 1.
struct alignas(64) GrowTriangle {
  std::array<int32_t, 3> corner;
  std::array<int32_t, 3> local;
  // Per edge, as GroupMesh::neighbour: the one triangle across it,
  // kNoNeighbour or kSeveral (then see GroupMesh::across).
  std::array<int32_t, 3> across;
  // For the one triangle across: its local vertex off the edge, which growth
  // into it pays for, read here rather than on its line.
  std::array<int32_t, 3> acrossThird;
  std::array<int8_t, 3> acrossEdge;  // its edge number there
  // A run's state, in its own copy of the table, so that the test of a
  // neighbour reads the line that growth goes on to: a stamp (see GroupRun),
  // and the neighbour entries to unused triangles.
  int32_t mark;
  int32_t valence;
  int32_t seen;  // the pass of candidate ranking or orphan counting that last met it
};
static_assert(sizeof(GrowTriangle) == 64, "one cache line per triangle");

// Made once per group and read by every parameter set's run.
struct GrowTable {
  std::vector<GrowTriangle> triangles;  // marks 0, valences of the whole group
};

GrowTable BuildGrowTable(const GroupMesh& mesh);

}  // namespace stripconv
