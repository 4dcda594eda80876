#include "strip/vertex_cache.h"

#include <algorithm>
#include <cassert>

namespace stripconv {

VertexCache::VertexCache(int32_t slotCount) : slots_(static_cast<std::size_t>(std::max(slotCount, 1))) {}

int32_t VertexCache::FindResident(int32_t vertex) const {
  for (int32_t i = 0; i < SlotCount(); ++i) {
    const Slot& slot = slots_[static_cast<std::size_t>(i)];
    if (slot.occupied && slot.resident == vertex) return i;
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

static void DistinctVertices(const Strip& strip, std::vector<int32_t>& scratch) {
  scratch.clear();
  for (int32_t vertex : strip.vertices) {
    if (std::find(scratch.begin(), scratch.end(), vertex) == scratch.end()) scratch.push_back(vertex);
  }
}

int32_t ReferenceScheduleGroup(std::vector<Strip>& strips, std::vector<int32_t>& order, VertexCache& cache,
                      int32_t maxStripLength) {
  const int32_t n = static_cast<int32_t>(strips.size());
  order.assign(static_cast<std::size_t>(n), -1);
  std::vector<uint8_t> placed(static_cast<std::size_t>(n), 0);
  std::vector<int32_t> scratch;
  scratch.reserve(static_cast<std::size_t>(std::max(maxStripLength, 0)));
  int32_t loads = 0;

  for (int32_t p = 0; p < n; ++p) {
    int32_t best = 65535;
    int32_t choice = -1;
    for (int32_t j = 0; j < n; ++j) {
      if (placed[static_cast<std::size_t>(j)]) continue;
      DistinctVertices(strips[static_cast<std::size_t>(j)], scratch);
      int32_t misses = static_cast<int32_t>(scratch.size());
      for (int32_t vertex : scratch) {
        if (cache.FindResident(vertex) >= 0) --misses;
      }
      if (misses < best) {
        best = misses;
        choice = j;
      }
    }
    order[static_cast<std::size_t>(p)] = choice;
    placed[static_cast<std::size_t>(choice)] = 1;
    Strip& strip = strips[static_cast<std::size_t>(choice)];
    DrawScheduledStrip(strip, cache, best, [](int32_t, int32_t) {});
    loads += strip.loadCount();
  }
  return loads;
}

}  // namespace stripconv
