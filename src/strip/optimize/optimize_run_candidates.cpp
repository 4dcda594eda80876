// Ranking the start triangles of a greedy pass's next strip.

#include "strip/optimize/optimize_run_candidates.h"

#include <algorithm>

namespace stripconv {
namespace {

void GatherOpen(RunState& run, std::vector<int32_t>& out) {
  run.open.Lowest(static_cast<std::size_t>(run.params.candidates), out,
                  [&run](int32_t t, int32_t valence) { return !run.Used(t) && run.State(t).valence == valence; });
}

}  // namespace

void GatherCandidates(RunState& run, std::vector<RankedStart>& ranked, std::vector<int32_t>& out) {
  out.clear();
  const int32_t epoch = ++run.scratchEpoch;
  const std::size_t visitCap = static_cast<std::size_t>(kVisitsPerCandidate * run.params.candidates);
  ranked.clear();
  for (const CachedVertex& resident : run.residentOrder) {
    const std::size_t v = static_cast<std::size_t>(resident.local);
    if (ranked.size() >= visitCap) break;
    if (run.unusedAround[v] == 0) continue;
    for (int32_t i = run.mesh.vertexStart[v]; i < run.mesh.vertexStart[v + 1]; ++i) {
      const int32_t t = run.mesh.vertexTriangles[static_cast<std::size_t>(i)];
      GrowTriangle& g = run.State(t);
      if (g.mark == kUsed || g.seen == epoch) continue;
      g.seen = epoch;
      int32_t residentCorners = 0;
      int32_t recency = 0;
      for (int32_t u : g.local) {
        if (!run.Resident(u)) continue;
        ++residentCorners;
        recency = std::max(recency, run.residentUse[static_cast<std::size_t>(u)]);
      }
      ranked.push_back(RankedStart::Of(residentCorners, recency, g.valence, t));
    }
  }
  const std::size_t keep = std::min(ranked.size(), static_cast<std::size_t>(run.params.candidates));
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end());
  for (std::size_t i = 0; i < keep; ++i) out.push_back(ranked[i].T());
  if (out.empty()) GatherOpen(run, out);
}

}  // namespace stripconv
