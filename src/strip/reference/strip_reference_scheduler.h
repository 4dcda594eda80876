#pragma once

// The literal strip scheduler, kept as the reference that ScheduleGroup is
// tested and timed against; the converter itself never links it.

#include <cstdint>
#include <vector>

#include "strip/core/vertex_cache.h"

namespace stripconv {

// Recounts every unplaced strip's misses for every choice: quadratic, but
// plainly the rule that ScheduleGroup must follow.
int32_t ReferenceScheduleGroup(std::vector<Strip>& strips, std::vector<int32_t>& order, VertexCache& cache);

}  // namespace stripconv
