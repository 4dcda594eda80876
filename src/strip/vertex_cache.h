// A model of the renderer's 62-slot vertex cache.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "strip/strip_set.h"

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
    slots_[static_cast<std::size_t>(slot)].lastUse = clock_;
    return slot;
  }
  int32_t Load(int32_t slot, int32_t vertex) {
    slots_[static_cast<std::size_t>(slot)] = Slot{true, vertex, clock_};
    return slot;
  }
  // Starts the next strip.
  void Tick() { ++clock_; }

  // The slot that Touch would load a vertex that is not resident into.
  int32_t NextLoadSlot() const;
  bool Occupied(int32_t slot) const { return slots_[static_cast<std::size_t>(slot)].occupied; }
  int32_t Resident(int32_t slot) const { return slots_[static_cast<std::size_t>(slot)].resident; }
  // The clock of the strip that last touched the slot; 0 for a slot never used.
  int32_t LastUse(int32_t slot) const { return slots_[static_cast<std::size_t>(slot)].lastUse; }

  int32_t Clock() const { return clock_; }
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }

 private:
  struct Slot {
    bool occupied = false;
    int32_t resident = 0;
    int32_t lastUse = 0;
  };
  int32_t LoadSlot() const;
  int32_t OldestSlot() const;

  int32_t clock_ = 0;
  std::vector<Slot> slots_;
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
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    const int32_t slot = cache.FindResident(vertices[l]);
    if (slot >= 0) slots[l] = cache.Refresh(slot);
  }
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    if (slots[l] >= 0) continue;
    const int32_t vertex = vertices[l];
    const int32_t resident = cache.FindResident(vertex);  // loaded earlier in this strip
    if (resident >= 0) {
      slots[l] = cache.Refresh(resident);
      continue;
    }
    const int32_t slot = cache.NextLoadSlot();
    beforeLoad(slot, vertex);
    slots[l] = cache.Load(slot, vertex);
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
