// A greedy pass's starting state.

#include "strip/optimize/optimize_run_state.h"

namespace stripconv {
namespace {

std::vector<int32_t> Valences(const std::vector<GrowTriangle>& table) {
  std::vector<int32_t> valences(table.size());
  for (std::size_t t = 0; t < table.size(); ++t) valences[t] = table[t].valence;
  return valences;
}

}  // namespace

// The initializers of open and canPrune read the members table and params, so RunState must keep
// declaring those two first.
RunState::RunState(const GroupMesh& groupMesh, const GrowTable& growTable, const std::vector<int32_t>& vertexOfCorner,
                   const OptimizerCache& startCache, const RunParams& runParams)
    : mesh(groupMesh),
      table(growTable.triangles),
      cornerVertex(vertexOfCorner),
      params(runParams),
      cache(startCache),
      open(Valences(table)),
      canPrune(params.weight >= 0 && params.orphanCost >= 0 && params.evictCost >= 0) {
  const std::size_t locals = static_cast<std::size_t>(mesh.LocalCount());
  // GrowForward raises stamp before it marks anything, so 0 reads as not yet taken; cached
  // vertices also count as loads until MarkResident runs.
  vertexMarks.assign(locals, 0);
  drawnBy.assign(locals, 0);
  orphanLeft.assign(table.size(), 0);
  residentUse.assign(locals, 0);
  unusedAround.resize(locals);
  // Offsets 4 and 9 give vertex v five unused entries.
  for (std::size_t v = 0; v < locals; ++v) unusedAround[v] = mesh.vertexStart[v + 1] - mesh.vertexStart[v];
  unusedCount = static_cast<int32_t>(table.size());
  for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
    const int32_t v = SlotLocal(slot);
    if (v >= 0) residentOrder.push_back({cache.LastUse(slot), v, slot});
  }
  // UpdateResidents puts drawn vertices ahead without sorting the rest again, so the order must
  // hold from here: uses 5, 7, 5 of locals 2, 1, 4 become locals 1, 4, 2.
  std::sort(residentOrder.begin(), residentOrder.end(), MoreRecent);
}

}  // namespace stripconv
