// The strips both modes hand to the strip set: entries, slots and loads.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/renderer_limits.h"

namespace stripconv {

// A triangle's three corner numbers, in model winding.
using CornerTriangle = std::array<int32_t, 3>;

struct VertexLoad {
  int32_t vertex;
  int32_t slot;
};

// Entry j closes (e[j-2], e[j-1], e[j]) for even j and (e[j-2], e[j], e[j-1])
// for odd j, each in the winding of its model face. An entry that repeats the
// one two places before it (a swap) closes a triangle that draws nothing.
struct Strip {
  std::vector<int32_t> vertices;  // output vertex index per entry
  std::vector<int32_t> uvs;       // packed uv per entry, kUnset in untextured groups
  std::vector<int32_t> slots;     // cache slot per entry, after ScheduleStrips
  std::vector<VertexLoad> loads;  // after ScheduleStrips
  int32_t length() const { return static_cast<int32_t>(vertices.size()); }
  int32_t loadCount() const { return static_cast<int32_t>(loads.size()); }
};

}  // namespace stripconv
