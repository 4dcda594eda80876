// Committing a greedy pass's chosen strip.

#include "strip/optimize/optimize_run_commit.h"

#include <span>
#include <utility>

#include "strip/optimize/optimize_run_residents.h"

namespace stripconv {

// Takes the trial's triangles out of the run's counts and open set, then draws its corners, as
// output vertices, through the run's cache and updates residents and totals from the result.
void Commit(RunState& run, const Trial& trial) {
  const auto triangles = std::span(trial.triangles).first(static_cast<std::size_t>(trial.triangleCount));
  for (int32_t t : triangles) {
    run.State(t).mark = kUsed;
    run.open.Remove(t, run.State(t).valence);
    for (int32_t v : run.State(t).local) --run.unusedAround[static_cast<std::size_t>(v)];
  }
  run.unusedCount -= trial.triangleCount;
  // A second pass, once the whole strip is marked, so that its own triangles are skipped and only
  // unused ones lose a neighbour.
  for (int32_t t : triangles) {
    run.ForEachNeighbour(t, [&](int32_t u) {
      if (run.Used(u)) return;
      // Yields the old valence, under which open still files u: from 3, Move(u, 3, 2).
      const int32_t valence = run.State(u).valence--;
      run.open.Move(u, valence, valence - 1);
    });
  }
  OptimizedStrip strip;
  strip.corners.assign(trial.entries.begin(), trial.entries.begin() + trial.entryCount);
  run.vertices.clear();
  for (int32_t corner : strip.corners) run.vertices.push_back(run.cornerVertex[static_cast<std::size_t>(corner)]);
  run.cache.Draw(run.vertices, strip.slots, strip.loads);
  UpdateResidents(run, strip);
  run.entries += static_cast<int64_t>(strip.corners.size());
  run.loads += static_cast<int64_t>(strip.loads.size());
  run.strips.push_back(std::move(strip));
}

}  // namespace stripconv
