#pragma once

// The 62-slot LRU vertex cache as --optimize simulates it.

#include <array>
#include <cstdint>
#include <vector>

#include "strip/strip_set.h"

namespace stripconv {

// The renderer's least-recently-used vertex cache, with the default
// scheduler's rules so that both modes hand the renderer the same model:
// before a strip is drawn its resident vertices are refreshed, then each
// missing vertex, in order of first use, goes to the slot with the smallest
// lastUse below the strip's clock, the lowest index on ties. A load can
// therefore never evict a vertex that its own strip needs.
class OptimizerCache {
 public:
  static constexpr int32_t kSlotCount = kVertexCacheSize;
  static constexpr int32_t kEmpty = -1;  // output vertices are never negative

  OptimizerCache();

  int32_t Find(int32_t vertex) const;  // slot, or -1
  // Draws one strip of output vertices (at most kSlotCount distinct ones):
  // fills the slot of every entry and the loads, and advances the clock.
  void Draw(const std::vector<int32_t>& vertices, std::vector<int32_t>& slots, std::vector<VertexLoad>& loads);

  int32_t Clock() const { return clock_; }
  int32_t Resident(int32_t slot) const { return resident_[static_cast<std::size_t>(slot)]; }
  int32_t LastUse(int32_t slot) const { return lastUse_[static_cast<std::size_t>(slot)]; }

 private:
  int32_t LoadSlot() const;

  std::array<int32_t, kSlotCount> resident_;
  std::array<int32_t, kSlotCount> lastUse_;
  int32_t clock_ = 0;
};

}  // namespace stripconv
