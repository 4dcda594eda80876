// The vertex cache model that --optimize plans its strips against.

#include "strip/optimize_cache.h"

#include <cassert>

namespace stripconv {

OptimizerCache::OptimizerCache() {
  resident_.fill(kEmpty);
  lastUse_.fill(0);
}

int32_t OptimizerCache::Find(int32_t vertex) const {
  for (int32_t i = 0; i < kSlotCount; ++i) {
    if (resident_[static_cast<std::size_t>(i)] == vertex) return i;
  }
  return -1;
}

int32_t OptimizerCache::LoadSlot() const {
  int32_t best = -1;
  for (int32_t i = 0; i < kSlotCount; ++i) {
    const int32_t lastUse = lastUse_[static_cast<std::size_t>(i)];
    if (lastUse < clock_ && (best < 0 || lastUse < lastUse_[static_cast<std::size_t>(best)])) best = i;
  }
  return best;
}

void OptimizerCache::Draw(const std::vector<int32_t>& vertices, std::vector<int32_t>& slots,
                          std::vector<VertexLoad>& loads) {
  ++clock_;
  slots.assign(vertices.size(), -1);
  loads.clear();
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    const int32_t slot = Find(vertices[l]);
    if (slot < 0) continue;
    lastUse_[static_cast<std::size_t>(slot)] = clock_;
    slots[l] = slot;
  }
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    if (slots[l] >= 0) continue;
    int32_t slot = Find(vertices[l]);  // loaded earlier in this strip
    if (slot < 0) {
      slot = LoadSlot();
      // A strip holds at most kSlotCount distinct vertices; should a caller
      // break that, evicting the oldest slot beats writing out of bounds.
      assert(slot >= 0);
      if (slot < 0) slot = 0;
      resident_[static_cast<std::size_t>(slot)] = vertices[l];
      lastUse_[static_cast<std::size_t>(slot)] = clock_;
      loads.push_back(VertexLoad{vertices[l], slot});
    }
    slots[l] = slot;
  }
}

}  // namespace stripconv
