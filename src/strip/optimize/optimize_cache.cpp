// Drawing strips through --optimize's cache model with its hashed residents.

#include "strip/optimize/optimize_cache.h"

#include <bit>

namespace stripconv {

static_assert(OptimizerCache::kSlotCount <= 64, "the slots a strip draws are kept as bits of a word");

void OptimizerCache::SlotTable::Add(int32_t vertex, int32_t slot) {
  std::size_t at = Hash(vertex);
  while (slot_[at] >= 0) at = (at + 1) & kMask;
  vertex_[at] = vertex;
  slot_[at] = static_cast<int8_t>(slot);
}

void OptimizerCache::SlotTable::Remove(int32_t vertex) {
  std::size_t hole = Hash(vertex);
  while (vertex_[hole] != vertex || slot_[hole] < 0) hole = (hole + 1) & kMask;
  slot_[hole] = -1;
  // An entry after the hole moves back into it unless its home lies
  // (cyclically) after the hole and at or before the entry.
  for (std::size_t at = (hole + 1) & kMask; slot_[at] >= 0; at = (at + 1) & kMask) {
    const std::size_t home = Hash(vertex_[at]);
    if (((at - home) & kMask) < ((at - hole) & kMask)) continue;
    vertex_[hole] = vertex_[at];
    slot_[hole] = slot_[at];
    slot_[at] = -1;
    hole = at;
  }
}

// DrawStrip's rule: refresh the residents the strip draws first, so that no
// load evicts them, then load the others in entry order of first use.
void OptimizerCache::Draw(const std::vector<int32_t>& vertices, std::vector<int32_t>& slots,
                          std::vector<VertexLoad>& loads) {
  cache_.Tick();
  slots.assign(vertices.size(), -1);
  loads.clear();
  uint64_t drawn = 0;  // the slots this strip has touched
  std::size_t unresolved = 0;
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    const int32_t slot = slotOf_.Find(vertices[l]);
    if (slot < 0) {
      ++unresolved;
      continue;
    }
    slots[l] = cache_.Refresh(slot);
    drawn |= uint64_t{1} << slot;
  }
  loads.reserve(unresolved);  // at most one load each: one allocation rather than a doubling per few loads
  int32_t set = 0;            // in useSets_: the sets before it are drawn
  for (std::size_t l = 0; l < vertices.size(); ++l) {
    if (slots[l] >= 0) continue;
    const int32_t vertex = vertices[l];
    const int32_t resident = slotOf_.Find(vertex);  // loaded earlier in this strip
    if (resident >= 0) {
      slots[l] = cache_.Refresh(resident);
      continue;
    }
    while (set < useSetCount_ && (useSets_[static_cast<std::size_t>(set)] & ~drawn) == 0) ++set;
    // More distinct vertices than slots is the caller's error; the shared
    // rule's fallback takes it.
    const int32_t slot =
        set < useSetCount_ ? std::countr_zero(useSets_[static_cast<std::size_t>(set)] & ~drawn) : cache_.NextLoadSlot();
    if (cache_.Occupied(slot)) slotOf_.Remove(cache_.Resident(slot));
    slots[l] = cache_.Load(slot, vertex);
    slotOf_.Add(vertex, slot);
    drawn |= uint64_t{1} << slot;
    loads.push_back(VertexLoad{vertex, slot});
  }
  ReorderSlots(drawn);
}

// The slots this strip drew now share the latest use, so they make the
// newest set; the others keep their order.
void OptimizerCache::ReorderSlots(uint64_t drawn) {
  int32_t kept = 0;
  for (int32_t k = 0; k < useSetCount_; ++k) {
    const uint64_t rest = useSets_[static_cast<std::size_t>(k)] & ~drawn;
    if (rest != 0) useSets_[static_cast<std::size_t>(kept++)] = rest;
  }
  if (drawn != 0) useSets_[static_cast<std::size_t>(kept++)] = drawn;
  useSetCount_ = kept;
}

}  // namespace stripconv
