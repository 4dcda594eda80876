#pragma once

// The 62-slot LRU vertex cache as --optimize simulates it.

#include <cstdint>
#include <vector>

#include "strip/core/strip_types.h"
#include "strip/core/vertex_cache.h"

namespace stripconv {

// The renderer's vertex cache at its real size, drawn by the same rule as the
// default scheduler's (DrawStrip), so that both modes hand the renderer the
// same model. It only adds the empty-slot marker that the optimizer scans for.
class OptimizerCache {
 public:
  static constexpr int32_t kSlotCount = kVertexCacheSize;
  static constexpr int32_t kEmpty = -1;  // output vertices are never negative

  int32_t Find(int32_t vertex) const { return cache_.FindResident(vertex); }  // slot, or -1
  // Draws one strip of output vertices (at most kSlotCount distinct ones):
  // fills the slot of every entry and the loads, and advances the clock.
  void Draw(const std::vector<int32_t>& vertices, std::vector<int32_t>& slots, std::vector<VertexLoad>& loads) {
    DrawStrip(vertices, slots, loads, cache_, [](int32_t, int32_t) {});
  }

  int32_t Clock() const { return cache_.Clock(); }
  int32_t Resident(int32_t slot) const { return cache_.Occupied(slot) ? cache_.Resident(slot) : kEmpty; }
  int32_t LastUse(int32_t slot) const { return cache_.LastUse(slot); }

 private:
  VertexCache cache_{kSlotCount};
};

}  // namespace stripconv
