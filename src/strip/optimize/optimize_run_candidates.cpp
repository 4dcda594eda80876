// Ranking the start triangles of a greedy pass's next strip.

#include "strip/optimize/optimize_run_candidates.h"

#include <algorithm>

namespace stripconv {
namespace {

void GatherOpen(RunState& run, std::vector<int32_t>& out) {
  run.open.Lowest(static_cast<std::size_t>(run.params.candidates), out,
                  [&run](int32_t t, int32_t valence) { return !run.Used(t) && run.State(t).valence == valence; });
}

// Ranks are distinct (they end in the triangle), so any sort gives the same
// first ones. Starts come in roughly rank order, most recent residents
// first, so a short list is sorted by insertion at about one compare each.
void KeepBest(std::vector<RankedStart>& ranked, std::size_t keep) {
  constexpr std::size_t kShortList = 32;
  if (ranked.size() > kShortList) {
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end());
    return;
  }
  for (std::size_t i = 1; i < ranked.size(); ++i) {
    const RankedStart start = ranked[i];
    std::size_t at = i;
    for (; at > 0 && start < ranked[at - 1]; --at) ranked[at] = ranked[at - 1];
    ranked[at] = start;
  }
}

}  // namespace

// The run's arrays are read through locals: the marks written here could
// otherwise alias them, and each would be read again per triangle.
void GatherCandidates(RunState& run, std::vector<RankedStart>& ranked, std::vector<int32_t>& out) {
  out.clear();
  const int32_t epoch = ++run.scratchEpoch;
  const std::size_t visitCap = static_cast<std::size_t>(kVisitsPerCandidate * run.params.candidates);
  ranked.clear();
  GrowTriangle* const table = run.table.data();
  const int32_t* const unusedAround = run.unusedAround.data();
  const int32_t* const vertexStart = run.mesh.vertexStart.data();
  const int32_t* const vertexTriangles = run.mesh.vertexTriangles.data();
  const int32_t* const marks = run.vertexMarks.data();
  const int32_t* const residentUse = run.residentUse.data();
  for (const CachedVertex& resident : run.residentOrder) {
    const std::size_t v = static_cast<std::size_t>(resident.local);
    if (ranked.size() >= visitCap) break;
    if (unusedAround[v] == 0) continue;
    for (int32_t i = vertexStart[v]; i < vertexStart[v + 1]; ++i) {
      const int32_t t = vertexTriangles[i];
      GrowTriangle& g = table[t];
      if (g.mark == kUsed || g.seen == epoch) continue;
      g.seen = epoch;
      int32_t residentCorners = 0;
      int32_t recency = 0;
      for (int32_t u : g.local) {
        if (marks[u] != kResident) continue;
        ++residentCorners;
        recency = std::max(recency, residentUse[u]);
      }
      ranked.push_back(RankedStart::Of(residentCorners, recency, g.valence, t));
    }
  }
  const std::size_t keep = std::min(ranked.size(), static_cast<std::size_t>(run.params.candidates));
  KeepBest(ranked, keep);
  for (std::size_t i = 0; i < keep; ++i) out.push_back(ranked[i].T());
  if (out.empty()) GatherOpen(run, out);
}

}  // namespace stripconv
