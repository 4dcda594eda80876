// Scoring a greedy pass's trial strips.

#include "strip/optimize/optimize_run_score.h"

namespace stripconv {

// The run's arrays are read through locals, which the marks written here
// cannot alias.
int32_t CountOrphans(RunState& run, const Trial& trial) {
  if (run.params.orphanCost == 0) return 0;
  const int32_t epoch = ++run.scratchEpoch;
  const int32_t stamp = run.stamp;
  GrowTriangle* const table = run.table.data();
  int32_t* const left = run.orphanLeft.data();
  const GroupMesh& mesh = run.mesh;
  int32_t orphans = 0;
  const auto visit = [&](int32_t u) {
    GrowTriangle& s = table[u];
    if (s.mark >= stamp) return;  // not free
    if (s.seen != epoch) {
      s.seen = epoch;
      left[u] = s.valence;
    }
    if (--left[u] == 0) ++orphans;
  };
  for (int32_t i = 0; i < trial.triangleCount; ++i) {
    ForEachNeighbourOf(mesh, table, trial.triangles[static_cast<std::size_t>(i)], visit);
  }
  return orphans;
}

// A resident's mark does not say whether the trial draws it, so the
// trial's entries are marked here.
int32_t CountEvictedNearlyDone(RunState& run, const Trial& trial) {
  constexpr int32_t kNearlyDone = 2;
  for (int32_t i = 0; i < trial.entryCount; ++i) {
    const int32_t corner = trial.entries[static_cast<std::size_t>(i)];
    run.drawnBy[static_cast<std::size_t>(run.mesh.cornerLocal[static_cast<std::size_t>(corner)])] = run.stamp;
  }
  int32_t left = trial.loads;
  int32_t evicted = 0;
  for (const auto& [use, slot, v] : run.evictionOrder) {
    if (left == 0) break;
    if (v >= 0 && run.drawnBy[static_cast<std::size_t>(v)] == run.stamp) continue;
    --left;
    if (v < 0) continue;
    const int32_t live = run.unusedAround[static_cast<std::size_t>(v)];
    if (live > 0 && live <= kNearlyDone) ++evicted;
  }
  return evicted;
}

double ScoreTrial(RunState& run, const Trial& trial, double cutoff) {
  const double triangles = static_cast<double>(trial.triangleCount);
  const double base = static_cast<double>(trial.entryCount) + run.params.weight * trial.loads;
  if (base / triangles >= cutoff) return base / triangles;
  double extra = run.params.orphanCost * CountOrphans(run, trial);
  if (run.params.evictCost != 0) extra += run.params.evictCost * CountEvictedNearlyDone(run, trial);
  return (base + extra) / triangles;
}

}  // namespace stripconv
