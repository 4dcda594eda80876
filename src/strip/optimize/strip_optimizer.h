#pragma once

// --optimize's strip builder: the fewest entries and loads for a material group.

#include <array>
#include <cstdint>
#include <vector>

#include "strip/core/strip_types.h"
#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/optimize_options.h"

namespace stripconv {

class StripThreadPool;

struct OptimizedStrip {
  std::vector<int32_t> corners;   // corner number per entry, strip convention as Strip
  std::vector<int32_t> slots;     // cache slot per entry
  std::vector<VertexLoad> loads;  // output vertices to load before drawing
};

// Strips one material group for the fewest entries and cache loads.
// triangles: corner numbers in model winding, in the order the default
// builder would see them; cornerVertex[c]: output vertex of corner c. The
// cache is the one left by the earlier groups and is advanced past this
// group. Returns the strips in drawing order, each of at most
// kMaxStripLength entries, with their slots and loads. With a pool, the
// parameter sets run on its threads; the result is the same.
std::vector<OptimizedStrip> OptimizeGroupStrips(const std::vector<CornerTriangle>& triangles,
                                                const std::vector<int32_t>& cornerVertex, OptimizerCache& cache,
                                                const OptimizeOptions& options, StripThreadPool* pool = nullptr);
// The same for triangles that AdmitTriangles has already admitted.
std::vector<OptimizedStrip> OptimizeAdmittedStrips(const std::vector<CornerTriangle>& admitted,
                                                   const std::vector<int32_t>& cornerVertex, OptimizerCache& cache,
                                                   const OptimizeOptions& options, StripThreadPool* pool = nullptr);

}  // namespace stripconv
