// --optimize's joining pass: strips whose end triangles meet across an edge drawn as one.

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "strip/core/strip_types.h"
#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/optimize_group_run.h"

namespace stripconv {

// The triangles a strip draws, in strip order and model winding; swaps draw
// none.
std::vector<CornerTriangle> StripTriangles(const std::vector<int32_t>& entries);

inline bool Holds(const CornerTriangle& t, int32_t corner) {
  return t[0] == corner || t[1] == corner || t[2] == corner;
}

// The corner of b that a lacks; with b across an edge of a there is one.
inline int32_t ThirdOf(const CornerTriangle& b, const CornerTriangle& a) {
  for (int32_t c : b) {
    if (!Holds(a, c)) return c;
  }
  return -1;
}

// A strip's first three entries when it goes from first on to second, its
// neighbour: first in its winding, ending on the edge they share.
std::array<int32_t, 3> OpeningEntries(const CornerTriangle& first, const CornerTriangle& second);

// The fewest entries that draw a chain of triangles in this order, each in
// its winding, consecutive ones sharing an edge: the first triangle's
// corners, then each next one's third corner, after a swap when the edge it
// leaves by lacks the newest entry.
void ChainStripEntries(std::span<const CornerTriangle> chain, std::vector<int32_t>& out);

// Joins strips of a run whose end triangles are neighbours, either strip
// turned round where that helps, as long as the joined strip saves entries
// and fits kMaxStripLength; a lone triangle next to a strip's end joins it
// the same way. The joined strip is drawn where the earlier of the two was.
// The run is drawn again from startCache and kept only if it costs less
// (entries + loadWeight x loads); slots, loads and cache follow. Runs of
// long strips, averaging over 20 entries, are left as they are.
void JoinStripEnds(GroupRunResult& run, const std::vector<int32_t>& cornerVertex, const OptimizerCache& startCache,
                   double loadWeight);

}  // namespace stripconv
