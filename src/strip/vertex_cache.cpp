// The vertex cache model: loading slots and drawing scheduled strips.

#include "strip/vertex_cache.h"

#include <algorithm>
#include <cassert>

namespace stripconv {

VertexCache::VertexCache(int32_t slotCount) : slots_(static_cast<std::size_t>(std::max(slotCount, 1))) {}

int32_t VertexCache::FindResident(int32_t vertex) const {
  for (int32_t i = 0; i < SlotCount(); ++i) {
    const Slot& slot = slots_[static_cast<std::size_t>(i)];
    if (slot.resident == vertex && slot.occupied) return i;  // the rarer test first
  }
  return -1;
}

// Slots touched by the current strip have lastUse == clock and are never
// evicted, so a load cannot push out a vertex the same strip needs. Slots
// never used have lastUse 0 and are taken first, in index order.
int32_t VertexCache::LoadSlot() const {
  int32_t best = -1;
  for (int32_t i = 0; i < SlotCount(); ++i) {
    const int32_t lastUse = slots_[static_cast<std::size_t>(i)].lastUse;
    if (lastUse < clock_ && (best < 0 || lastUse < slots_[static_cast<std::size_t>(best)].lastUse)) best = i;
  }
  return best;
}

int32_t VertexCache::OldestSlot() const {
  int32_t best = 0;
  for (int32_t i = 1; i < SlotCount(); ++i) {
    if (slots_[static_cast<std::size_t>(i)].lastUse < slots_[static_cast<std::size_t>(best)].lastUse) best = i;
  }
  return best;
}

// Strips hold at most as many distinct vertices as the cache has slots; a
// smaller cache than that is the caller's error, so fall back to the oldest
// slot rather than hand out no slot at all.
int32_t VertexCache::NextLoadSlot() const {
  const int32_t slot = LoadSlot();
  assert(slot >= 0);
  return slot >= 0 ? slot : OldestSlot();
}

int32_t VertexCache::Touch(int32_t vertex) {
  int32_t slot = FindResident(vertex);
  if (slot < 0) {
    slot = NextLoadSlot();
    slots_[static_cast<std::size_t>(slot)].occupied = true;
    slots_[static_cast<std::size_t>(slot)].resident = vertex;
  }
  slots_[static_cast<std::size_t>(slot)].lastUse = clock_;
  return slot;
}

}  // namespace stripconv
