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
  // Starts the next strip.
  void Tick() { ++clock_; }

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

// Chooses the drawing order of one group's strips, fewest misses first, and
// fills each strip's slots and loads. Returns the loads made.
int32_t ScheduleGroup(std::vector<Strip>& strips, std::vector<int32_t>& order, VertexCache& cache,
                      int32_t maxStripLength);

}  // namespace stripconv
