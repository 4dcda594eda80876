#pragma once

// The 62-slot LRU vertex cache as --optimize simulates it.

#include <array>
#include <cstdint>
#include <vector>

#include "strip/core/strip_types.h"
#include "strip/core/vertex_cache.h"

namespace stripconv {

// The renderer's vertex cache at its real size, drawn by the same rule as the
// default scheduler's (DrawStrip), so that both modes hand the renderer the
// same model. It adds the empty-slot marker that the optimizer scans for, and
// keeps from strip to strip the slot of every resident, hashed, and the
// slots in the order loads take them, so that a draw neither searches every
// slot per entry (the optimizer draws many short strips) nor per load.
class OptimizerCache {
 public:
  static constexpr int32_t kSlotCount = kVertexCacheSize;
  static constexpr int32_t kEmpty = -1;  // output vertices are never negative

  int32_t Find(int32_t vertex) const { return slotOf_.Find(vertex); }  // slot, or -1
  // Draws one strip of output vertices (at most kSlotCount distinct ones):
  // fills the slot of every entry and the loads, and advances the clock.
  void Draw(const std::vector<int32_t>& vertices, std::vector<int32_t>& slots, std::vector<VertexLoad>& loads);

  int32_t Clock() const { return cache_.Clock(); }
  int32_t Resident(int32_t slot) const { return cache_.Occupied(slot) ? cache_.Resident(slot) : kEmpty; }
  int32_t LastUse(int32_t slot) const { return cache_.LastUse(slot); }

 private:
  // Resident vertex to slot, open addressing at most a quarter full; a
  // removal shifts the entries after it back, so that no tombstones build up.
  class SlotTable {
   public:
    SlotTable() { slot_.fill(-1); }
    int32_t Find(int32_t vertex) const {
      for (std::size_t at = Hash(vertex);; at = (at + 1) & kMask) {
        if (slot_[at] < 0) return -1;
        if (vertex_[at] == vertex) return slot_[at];
      }
    }
    void Add(int32_t vertex, int32_t slot);
    void Remove(int32_t vertex);

   private:
    static constexpr std::size_t kSize = 256;
    static constexpr std::size_t kMask = kSize - 1;
    static std::size_t Hash(int32_t vertex) { return (static_cast<uint32_t>(vertex) * 0x9e3779b1u) >> 24; }
    std::array<int32_t, kSize> vertex_{};  // read only where slot_ is set
    std::array<int8_t, kSize> slot_;       // -1: empty
  };

  void ReorderSlots(uint64_t drawn);

  VertexCache cache_{kSlotCount};
  SlotTable slotOf_;
  // The slots by last use, as sets of the same last use, oldest first: the
  // lowest slot of the first set that the current strip has not drawn is
  // the one VertexCache::NextLoadSlot gives. A strip draws a few slots, so
  // there are few sets, and a draw reorders them at the cost of a few words.
  std::array<uint64_t, kSlotCount> useSets_ = {(uint64_t{1} << kSlotCount) - 1};
  int32_t useSetCount_ = 1;
};

}  // namespace stripconv
