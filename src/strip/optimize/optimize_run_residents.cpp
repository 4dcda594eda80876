// The resident marks, resident order and eviction order of a greedy pass.

#include "strip/optimize/optimize_run_residents.h"

namespace stripconv {

void MarkResident(RunState& run) {
  for (const CachedVertex& r : run.residentOrder) {
    run.vertexMarks[static_cast<std::size_t>(r.local)] = kResident;
    run.residentUse[static_cast<std::size_t>(r.local)] = r.use;
  }
}

// The order is what sorting the whole cache again would give.
void UpdateResidents(RunState& run, const OptimizedStrip& strip) {
  const int32_t clock = run.cache.Clock();
  run.drawn.clear();
  for (std::size_t l = 0; l < strip.corners.size(); ++l) {
    const int32_t slot = strip.slots[l];
    if (run.slotDrawn[static_cast<std::size_t>(slot)] == clock) continue;
    run.slotDrawn[static_cast<std::size_t>(slot)] = clock;
    run.drawn.push_back({clock, run.mesh.cornerLocal[static_cast<std::size_t>(strip.corners[l])], slot});
  }
  std::sort(run.drawn.begin(), run.drawn.end(), MoreRecent);
  // A vertex leaves the cache only by a load into its slot. Unmarked, it
  // reads as taken by no trial yet, since stamps only grow; the others keep
  // their marks, and the drawn ones are marked again.
  const std::size_t fresh = run.drawn.size();
  for (const CachedVertex& r : run.residentOrder) {
    if (run.slotDrawn[static_cast<std::size_t>(r.slot)] != clock) {
      run.drawn.push_back(r);
    } else {
      run.vertexMarks[static_cast<std::size_t>(r.local)] = 0;
    }
  }
  for (std::size_t i = 0; i < fresh; ++i) {
    const std::size_t v = static_cast<std::size_t>(run.drawn[i].local);
    run.vertexMarks[v] = kResident;
    run.residentUse[v] = clock;
  }
  std::swap(run.drawn, run.residentOrder);
}

void OrderEvictions(RunState& run) {
  run.evictionOrder.clear();
  for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
    run.evictionOrder.push_back({run.cache.LastUse(slot), slot, run.SlotLocal(slot)});
  }
  std::sort(run.evictionOrder.begin(), run.evictionOrder.end());
}

}  // namespace stripconv
