// A model of the renderer's 62-slot vertex cache.

#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "strip/core/strip_types.h"

namespace stripconv {

// A least-recently-used model of the renderer's vertex cache, carried from
// strip to strip and from group to group.
class VertexCache {
 public:
  explicit VertexCache(int32_t slotCount);  // at least one slot

  // The first slot in index order that holds the vertex, or -1.
  int32_t FindResident(int32_t vertex) const;
  // Refreshes a resident vertex, or loads it into the least recently used
  // slot that the current strip has not touched. Returns the slot.
  int32_t Touch(int32_t vertex);
  // Touch for a caller that has already looked the vertex up: refreshes a
  // resident slot, or loads vertex into slot. Both return the slot.
  int32_t Refresh(int32_t slot) {
    LastUseAt(slot) = clock_;
    return slot;
  }
  int32_t Load(int32_t slot, int32_t vertex) {
    KeyAt(slot) = vertex;
    OccupiedAt(slot) = 1;
    LastUseAt(slot) = clock_;
    return slot;
  }
  // Starts the next strip.
  void Tick() { ++clock_; }

  // The slot that Touch would load a vertex that is not resident into.
  int32_t NextLoadSlot() const;
  bool Occupied(int32_t slot) const { return OccupiedAt(slot) != 0; }
  int32_t Resident(int32_t slot) const { return Occupied(slot) ? KeyAt(slot) : 0; }
  // The clock of the strip that last touched the slot; 0 for a slot never used.
  int32_t LastUse(int32_t slot) const { return LastUseAt(slot); }

  int32_t Clock() const { return clock_; }
  int32_t SlotCount() const { return slotCount_; }

 private:
  // One array of residents, one of last uses and one of occupied flags, in
  // one allocation, so that a scan reads only what it compares. An empty
  // slot's resident is kNoKey, so that a search for any other vertex skips
  // it without reading its flag.
  static constexpr int32_t kNoKey = INT32_MIN;

  int32_t& KeyAt(int32_t slot) { return data_[static_cast<std::size_t>(slot)]; }
  int32_t KeyAt(int32_t slot) const { return data_[static_cast<std::size_t>(slot)]; }
  int32_t& LastUseAt(int32_t slot) { return data_[static_cast<std::size_t>(slotCount_ + slot)]; }
  int32_t LastUseAt(int32_t slot) const { return data_[static_cast<std::size_t>(slotCount_ + slot)]; }
  int32_t& OccupiedAt(int32_t slot) { return data_[static_cast<std::size_t>(2 * slotCount_ + slot)]; }
  int32_t OccupiedAt(int32_t slot) const { return data_[static_cast<std::size_t>(2 * slotCount_ + slot)]; }

  int32_t LoadSlot() const;
  int32_t OldestSlot() const;

  int32_t clock_ = 0;
  int32_t slotCount_ = 0;
  std::vector<int32_t> data_;
};

// The slot of each vertex that DrawStrip looks up, hashed, so that a strip
// costs its entries rather than entries times slots: the residents when the
// strip starts, then its own loads. An evicted vertex stays listed, which
// is safe: the strip refreshed every resident it draws before any load, so
// it never looks for a vertex its loads evict. A strip too short to repay
// the table, or a cache or strip too big for it, is searched slot by slot.
class StripSlotLookup {
 public:
  StripSlotLookup(const VertexCache& cache, std::size_t entries);
  int32_t Find(int32_t vertex) const {
    if (!hashed_) return cache_.FindResident(vertex);
    for (std::size_t at = Hash(vertex);; at = (at + 1) & kMask) {
      if (slot_[at] < 0) return -1;
      if (vertex_[at] == vertex) return slot_[at];
    }
  }
  void Add(int32_t vertex, int32_t slot) {
    if (!hashed_) return;
    std::size_t at = Hash(vertex);
    while (slot_[at] >= 0) at = (at + 1) & kMask;
    vertex_[at] = vertex;
    slot_[at] = static_cast<int16_t>(slot);
  }

 private:
  static constexpr std::size_t kSize = 256;  // at most half full
  static constexpr std::size_t kShortStrip = 8;
  static constexpr std::size_t kMask = kSize - 1;
  static std::size_t Hash(int32_t vertex) { return (static_cast<uint32_t>(vertex) * 0x9e3779b1u) >> 24; }

  const VertexCache& cache_;
  bool hashed_ = false;
  std::array<int32_t, kSize> vertex_;  // read only where slot_ is set
  std::array<int16_t, kSize> slot_;    // -1: empty
};

// Draws one strip of vertices, the rule both modes share: starts the next
// strip's clock, refreshes the vertices it finds resident (so that no load
// evicts them), then loads the others in entry order of first use, filling
// the slot of every entry and the loads. beforeLoad(slot, vertex) runs ahead
// of each load of vertex into slot, while the slot still holds what the load
// evicts.
template <typename BeforeLoad>
void DrawStrip(const std::vector<int32_t>& vertices, std::vector<int32_t>& slots, std::vector<VertexLoad>& loads,
               VertexCache& cache, BeforeLoad beforeLoad) {
  cache.Tick();
  slots.assign(vertices.size(), -1);
  loads.clear();
  StripSlotLookup lookup(cache, vertices.size());
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    const int32_t slot = lookup.Find(vertices[l]);
    if (slot >= 0) slots[l] = cache.Refresh(slot);
  }
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    if (slots[l] >= 0) continue;
    const int32_t vertex = vertices[l];
    const int32_t resident = lookup.Find(vertex);  // loaded earlier in this strip
    if (resident >= 0) {
      slots[l] = cache.Refresh(resident);
      continue;
    }
    const int32_t slot = cache.NextLoadSlot();
    beforeLoad(slot, vertex);
    slots[l] = cache.Load(slot, vertex);
    lookup.Add(vertex, slot);
    loads.push_back(VertexLoad{vertex, slots[l]});
  }
}

// Draws a chosen strip of the default scheduler, its loads reserved ahead.
template <typename BeforeLoad>
void DrawScheduledStrip(Strip& strip, VertexCache& cache, int32_t expectedLoads, BeforeLoad beforeLoad) {
  strip.loads.clear();
  strip.loads.reserve(static_cast<std::size_t>(expectedLoads));
  DrawStrip(strip.vertices, strip.slots, strip.loads, cache, beforeLoad);
}

// Chooses the drawing order of one group's strips, fewest misses first (the
// lowest index on ties), and fills each strip's slots and loads. Returns the
// loads made. Miss counts are kept up to date as vertices enter and leave the
// cache, so a group of n strips costs about n log n, not n squared.
int32_t ScheduleGroup(std::vector<Strip>& strips, std::vector<int32_t>& order, VertexCache& cache);

}  // namespace stripconv
