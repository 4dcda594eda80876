// The greedy pass: per strip, candidate starts, trials grown forward from
// each, the best few grown backward too, and the cheapest drawn.

#include "strip/optimize/optimize_group_run.h"

#include <algorithm>
#include <array>
#include <utility>

#include "strip/optimize/optimize_run_candidates.h"
#include "strip/optimize/optimize_run_commit.h"
#include "strip/optimize/optimize_run_grow_backward.h"
#include "strip/optimize/optimize_run_grow_forward.h"
#include "strip/optimize/optimize_run_residents.h"
#include "strip/optimize/optimize_run_state.h"

namespace stripconv {
namespace {

constexpr std::size_t kExtended = 3;  // forward trials grown backwards too

// The best trials of a strip, in kExtended + 1 buffers that are never
// copied: rank lists the kept ones best first, then the one being grown.
struct KeptTrials {
  std::array<Trial, kExtended + 1> trials;
  std::array<int32_t, kExtended + 1> rank = {0, 1, 2, 3};
  std::size_t count = 0;

  Trial& Kept(std::size_t k) { return trials[static_cast<std::size_t>(rank[k])]; }
  Trial& Growing() { return trials[static_cast<std::size_t>(rank[count])]; }
  double Cutoff() { return count < kExtended ? kNoCutoff : Kept(kExtended - 1).score; }

  // Keeps the grown trial if it is among the kExtended best so far; earlier
  // trials win ties. A full list drops its last, whose buffer is grown next.
  void Keep() {
    const double score = Growing().score;
    std::size_t at = count;
    while (at > 0 && score < Kept(at - 1).score) --at;
    if (at >= kExtended) return;
    const auto first = rank.begin() + static_cast<std::ptrdiff_t>(at);
    const auto grown = rank.begin() + static_cast<std::ptrdiff_t>(count);
    std::rotate(first, grown, grown + 1);
    if (count < kExtended) ++count;
  }
};

void Run(RunState& run) {
  std::vector<RankedStart> ranked;
  std::vector<int32_t> candidates;
  KeptTrials kept;
  MarkResident(run);
  while (run.unusedCount > 0) {
    if (run.params.evictCost != 0) OrderEvictions(run);
    GatherCandidates(run, ranked, candidates);
    kept.count = 0;
    for (int32_t start : candidates) {
      // A triangle without free neighbours is a strip of its own, the same
      // in every rotation.
      const int32_t rotations = run.State(start).valence == 0 ? 1 : 3;
      for (int32_t rotation = 0; rotation < rotations; ++rotation) {
        GrowForward(run, start, rotation, kept.Cutoff(), kept.Growing());
        kept.Keep();
      }
    }
    std::size_t best = 0;
    for (std::size_t k = 0; k < kept.count; ++k) {
      ExtendBackward(run, kept.Kept(k));
      if (kept.Kept(k).score < kept.Kept(best).score) best = k;
    }
    Commit(run, kept.Kept(best));
  }
}

}  // namespace

GroupRunResult RunGroup(const GroupMesh& mesh, const GrowTable& table, const std::vector<int32_t>& cornerVertex,
                        const OptimizerCache& startCache, const RunParams& params) {
  RunState run(mesh, table, cornerVertex, startCache, params);
  Run(run);
  return {std::move(run.strips), run.cache, run.entries, run.loads};
}

}  // namespace stripconv
