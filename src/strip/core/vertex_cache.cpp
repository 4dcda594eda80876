// The vertex cache model: loading slots and drawing scheduled strips.

#include "strip/core/vertex_cache.h"

#include <algorithm>
#include <cassert>

namespace stripconv {

VertexCache::VertexCache(int32_t slotCount) : slotCount_(std::max(slotCount, 1)) {
  data_.assign(3 * static_cast<std::size_t>(slotCount_), 0);
  std::fill_n(data_.begin(), slotCount_, kNoKey);
}

int32_t VertexCache::FindResident(int32_t vertex) const {
  const int32_t* keys = data_.data();
  if (vertex != kNoKey) {
    for (int32_t i = 0; i < slotCount_; ++i) {
      if (keys[i] == vertex) return i;
    }
    return -1;
  }
  for (int32_t i = 0; i < slotCount_; ++i) {
    if (keys[i] == vertex && Occupied(i)) return i;
  }
  return -1;
}

// Slots touched by the current strip have lastUse == clock and are never
// evicted, so a load cannot push out a vertex the same strip needs. Slots
// never used have lastUse 0 and are taken first, in index order.
int32_t VertexCache::LoadSlot() const {
  const int32_t* lastUse = data_.data() + slotCount_;
  int32_t best = -1;
  int32_t bestUse = clock_;
  for (int32_t i = 0; i < slotCount_; ++i) {
    if (lastUse[i] < bestUse) {
      bestUse = lastUse[i];
      best = i;
    }
  }
  return best;
}

int32_t VertexCache::OldestSlot() const {
  int32_t best = 0;
  for (int32_t i = 1; i < slotCount_; ++i) {
    if (LastUseAt(i) < LastUseAt(best)) best = i;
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
  const int32_t slot = FindResident(vertex);
  return slot >= 0 ? Refresh(slot) : Load(NextLoadSlot(), vertex);
}

StripSlotLookup::StripSlotLookup(const VertexCache& cache, std::size_t entries)
    : cache_(cache),
      hashed_(entries >= kShortStrip && static_cast<std::size_t>(cache.SlotCount()) + entries <= kSize / 2) {
  if (!hashed_) return;
  slot_.fill(-1);
  for (int32_t slot = 0; slot < cache.SlotCount(); ++slot) {
    if (cache.Occupied(slot)) Add(cache.Resident(slot), slot);
  }
}

}  // namespace stripconv
