// --optimize's road for groups of tiny uv islands: each piece stripped on its own.

#pragma once

#include <cstdint>
#include <vector>

#include "strip/optimize/optimize_group_mesh.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {

// Pieces of a group: triangles joined across edges, listed piece after
// piece, each piece in ascending order and the pieces by their first.
struct GroupPieces {
  std::vector<int32_t> triangles;
  std::vector<int32_t> start;  // per piece, plus one
  std::size_t Count() const { return start.empty() ? 0 : start.size() - 1; }
};
GroupPieces FindPieces(const GroupMesh& mesh);

// Mean triangles per piece at or below which a group takes this road.
inline constexpr int64_t kSmallPieceMean = 6;

// Whether a group is made of pieces so small (a level's brush faces) that
// the greedy search has nothing to choose between: sizes alone decide.
bool IsSmallPieceGroup(const GroupPieces& pieces);
// False where IsSmallPieceGroup must be, from the fewest strips the group
// needs (MinimumStripCount), which is at least its piece count: a test
// that costs nothing before FindPieces.
bool MayBeSmallPieceGroup(int32_t triangleCount, int64_t fewestStrips);

// Pieces of up to this many triangles are stripped exactly.
inline constexpr int32_t kExactPiece = 10;

// Strips every piece on its own, piece after piece: one of up to
// kExactPiece triangles in its fewest entries (over every way to cover it
// with strips, swaps counted), a larger one in chains, each from the free
// triangle with the fewest free neighbours, grown into the neighbour that
// needs no swap and then has the fewest free neighbours, while the strip
// fits. The strips carry corners only: they are drawn later.
std::vector<OptimizedStrip> StripPieceByPiece(const GroupMesh& mesh, const GroupPieces& pieces);

}  // namespace stripconv
