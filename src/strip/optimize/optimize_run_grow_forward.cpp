// The forward growth of a greedy pass's trial strips, its hottest loop.

#include "strip/optimize/optimize_run_grow_forward.h"

#include "strip/optimize/optimize_run_score.h"

namespace stripconv {
namespace {

// Whether a trial of these entries, triangles and loads scores at or
// above cutoff however it goes on. Each triangle more adds an entry at
// least, and the strip stops at kMaxStripLength entries, so its base
// score can fall at best to (kMaxStripLength + weight x loads) /
// (triangles + kMaxStripLength - entries); orphan and eviction charges only add. The caller's
// cutoff carries a relative margin of 1e-9, far above the few roundings
// of either side, so that the test errs only towards growing on. It
// needs weight, orphan and eviction costs of at least 0; others grow on.
bool CannotBeKept(double weight, int32_t entries, int32_t triangles, int32_t loads, double cutoffWithMargin) {
  const double best = static_cast<double>(kMaxStripLength) + weight * loads;
  return best >= cutoffWithMargin * static_cast<double>(triangles + kMaxStripLength - entries);
}

}  // namespace

// Edge k of a triangle runs from corner k to corner k + 1, so the strip's
// last two entries name the exit edge by number: no corner lookups.
// A trial that cannot score below cutoff is not kept, so its orphans,
// which only add to its score, are not counted.
void GrowForward(RunState& run, int32_t start, int32_t rotation, double cutoff, Trial& trial) {
  ++run.stamp;
  const TrialMarks marks = run.Current();
  const GroupMesh& mesh = run.mesh;
  GrowTriangle* const table = marks.table;
  const double weight = run.params.weight;
  const double valenceBias = run.params.valenceBias;
  int32_t* const entries = trial.entries.data();
  int32_t* const triangles = trial.triangles.data();
  int32_t loads = 0;
  // The cost of leaving through an exit, as the strip's next entries.
  const auto exitScore = [&](const Across& exit, bool swap) {
    const double valence = static_cast<double>(table[exit.triangle].valence);
    return (swap ? 1.0 : 0.0) + (marks.IsLoad(exit.third) ? weight : 0.0) + valenceBias * valence;
  };

  const GrowTriangle& first = table[start];
  for (int32_t k = 0; k < 3; ++k) {
    const std::size_t at = static_cast<std::size_t>(kMod3[static_cast<std::size_t>(rotation + k)]);
    entries[k] = first.corner[at];
    loads += marks.Take(first.local[at]);
  }
  table[start].mark = marks.stamp;
  triangles[0] = start;
  int32_t n = 3;
  int32_t count = 1;
  // The exit just chosen stays the first free triangle across it: taking
  // next changes no other triangle's mark, and a triangle of distinct
  // corners is never across its own edge.
  Across next = marks.Exit(mesh, first, start, kMod3[static_cast<std::size_t>(rotation) + 1]);
  const double cutoffWithMargin = run.canPrune ? cutoff * (1 + 1e-9) : kNoCutoff;
  int32_t p = entries[1];  // the last two entries
  int32_t q = entries[2];
  // An exit is allowed only with room for its entries, and leaves room for
  // at least the next one, so growth stops only where no exit is left.
  while (next.triangle >= 0) {
    const int32_t t = next.triangle;
    const GrowTriangle& g = table[t];
    const int32_t k1 = kMod3[static_cast<std::size_t>(next.edge) + 1];
    const int32_t k2 = kMod3[static_cast<std::size_t>(next.edge) + 2];
    const int32_t r = g.corner[static_cast<std::size_t>(k2)];
    // Leave t through {q, r} for free, or through {p, r} after a swap.
    const bool plainIsK1 = g.corner[static_cast<std::size_t>(k1)] == q;
    const int32_t plainEdge = plainIsK1 ? k1 : k2;
    const int32_t turnEdge = plainIsK1 ? k2 : k1;
    triangles[count++] = t;
    table[t].mark = marks.stamp;
    loads += marks.Take(next.third);  // g.local[k2]
    const Across plain = marks.Exit(mesh, g, t, plainEdge, n + 2 <= kMaxStripLength);
    const Across turn = marks.Exit(mesh, g, t, turnEdge, n + 3 <= kMaxStripLength);
    bool swap = false;
    if (turn.triangle >= 0) swap = plain.triangle < 0 || exitScore(turn, true) < exitScore(plain, false);
    if (swap) entries[n++] = p;
    entries[n++] = r;
    next = swap ? turn : plain;
    p = swap ? p : q;
    q = r;
    if ((count & 3) == 0 && CannotBeKept(weight, n, count, loads, cutoffWithMargin)) {
      trial.score = kNoCutoff;
      return;
    }
  }
  trial.entryCount = n;
  trial.triangleCount = count;
  trial.loads = loads;
  trial.score = ScoreTrial(run, trial, cutoff);
}

}  // namespace stripconv
