// The backward growth of a greedy pass's best trial strips.

#include "strip/optimize/optimize_run_grow_backward.h"

#include <array>
#include <limits>

#include "strip/optimize/optimize_run_score.h"

namespace stripconv {
namespace {

// The strip grown backwards from its first triangle: triangles and links
// reversed, so that the front is last.
struct Chain {
  std::array<int32_t, kMaxEntries - 2> triangles;
  std::array<Trial::Link, kMaxEntries - 3> links;
  int32_t length = 0;      // triangles
  int32_t frontEdge = -1;  // the front's edge to the rest, or -1 alone
};

bool Holds(const Trial::Link& edge, int32_t corner) { return edge.first == corner || edge.second == corner; }

// The table holds the mesh's corners in the mesh's order, so its edge
// numbers are the mesh's.
int32_t EdgeOf(const GroupMesh& mesh, int32_t t, const Trial::Link& link) {
  return mesh.EdgeOf(t, link.first, link.second);
}

// The last entry that triangle g, drawn first and left through edge k,
// puts down: the strip convention fixes its order by the winding.
int32_t FirstNewest(const GrowTriangle& g, int32_t k) {
  return g.corner[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(k) + 1])];
}

// The entries added by drawing a triangle before the chain's front, the
// newest entry it puts down being newest, across the front's edge k. As
// ChainEntries counts, a triangle after the first costs one entry, and one
// more for a swap when its exit edge lacks the previous triangle's newest
// entry; only the terms of the old first two triangles change.
std::size_t PrependedEntries(const RunState& run, int32_t newest, int32_t k, const Chain& chain) {
  std::size_t added = 1;
  if (chain.length < 2) return added;
  const GrowTriangle& front = run.State(chain.triangles[static_cast<std::size_t>(chain.length - 1)]);
  const Trial::Link& exit = chain.links[static_cast<std::size_t>(chain.length - 2)];
  if (!Holds(exit, newest)) ++added;
  if (chain.length >= 3) {
    const Trial::Link& next = chain.links[static_cast<std::size_t>(chain.length - 3)];
    const bool swapBefore = !Holds(next, FirstNewest(front, chain.frontEdge));
    const int32_t third = front.corner[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(k) + 2])];
    const bool swapAfter = !Holds(next, third);
    added = added + (swapAfter ? 1 : 0) - (swapBefore ? 1 : 0);
  }
  return added;
}

// The entries that draw the trial's chain of triangles: each one after the
// first adds its third corner, after a swap when it leaves through the
// edge without the newest entry.
void ChainEntries(const RunState& run, Trial& trial) {
  const GrowTriangle& c = run.State(trial.triangles[0]);
  int32_t n = 0;
  if (trial.triangleCount == 1) {
    for (int32_t corner : c.corner) trial.entries[static_cast<std::size_t>(n++)] = corner;
  } else {
    const int32_t k = EdgeOf(run.mesh, trial.triangles[0], trial.links[0]);
    for (int32_t i = 0; i < 3; ++i) {
      trial.entries[static_cast<std::size_t>(n++)] = c.corner[static_cast<std::size_t>((k + 2 + i) % 3)];
    }
  }
  int32_t older = trial.entries[1];
  int32_t newest = trial.entries[2];
  for (int32_t i = 1; i < trial.triangleCount; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const Trial::Link& link = trial.links[at - 1];
    const int32_t r = run.mesh.Third(trial.triangles[at], link.first, link.second);
    if (i + 1 < trial.triangleCount && !Holds(trial.links[at], newest)) {
      trial.entries[static_cast<std::size_t>(n++)] = older;
    } else {
      older = newest;
    }
    newest = r;
    trial.entries[static_cast<std::size_t>(n++)] = r;
  }
  trial.entryCount = n;
}

// The forward trial as a chain under a new stamp, its triangles and
// vertices taken.
Chain ChainOf(RunState& run, const Trial& trial) {
  ++run.stamp;
  Chain chain;
  chain.length = trial.triangleCount;
  for (int32_t i = 0; i < trial.triangleCount; ++i) {
    const int32_t t = trial.triangles[static_cast<std::size_t>(i)];
    run.State(t).mark = run.stamp;
    chain.triangles[static_cast<std::size_t>(trial.triangleCount - 1 - i)] = t;
  }
  // Forward growth keeps no links: an entry after the first three is a swap
  // when it repeats the one two before (a triangle's corners differ),
  // otherwise the next triangle's third corner, across the two entries
  // before it.
  for (int32_t j = 3, i = 0; j < trial.entryCount; ++j) {
    const int32_t* e = trial.entries.data() + j;
    if (e[0] == e[-2]) continue;
    chain.links[static_cast<std::size_t>(trial.triangleCount - 2 - i++)] = {e[-2], e[-1]};
  }
  for (int32_t i = 0; i < trial.entryCount; ++i) {
    run.TakeVertex(run.mesh.cornerLocal[static_cast<std::size_t>(trial.entries[static_cast<std::size_t>(i)])]);
  }
  if (chain.length > 1) {
    chain.frontEdge = EdgeOf(run.mesh, trial.triangles[0], chain.links[static_cast<std::size_t>(chain.length - 2)]);
  }
  return chain;
}

// The trial as the chain's first length triangles, rescored, orphans
// included, under fresh marks.
void Rebuild(RunState& run, const Chain& chain, int32_t length, Trial& trial) {
  trial.triangleCount = length;
  for (int32_t i = 0; i < length; ++i) {
    trial.triangles[static_cast<std::size_t>(i)] = chain.triangles[static_cast<std::size_t>(length - 1 - i)];
  }
  for (int32_t i = 0; i + 1 < length; ++i) {
    trial.links[static_cast<std::size_t>(i)] = chain.links[static_cast<std::size_t>(length - 2 - i)];
  }
  ChainEntries(run, trial);
  ++run.stamp;
  trial.loads = 0;
  for (int32_t i = 0; i < trial.triangleCount; ++i) {
    run.State(trial.triangles[static_cast<std::size_t>(i)]).mark = run.stamp;
  }
  for (int32_t i = 0; i < trial.entryCount; ++i) {
    trial.loads +=
        run.TakeVertex(run.mesh.cornerLocal[static_cast<std::size_t>(trial.entries[static_cast<std::size_t>(i)])]);
  }
  trial.score = ScoreTrial(run, trial);
}

}  // namespace

void ExtendBackward(RunState& run, Trial& trial) {
  Chain chain = ChainOf(run, trial);
  const double weight = run.params.weight;
  std::size_t count = static_cast<std::size_t>(trial.entryCount);
  int32_t loads = trial.loads;
  const int32_t forwardLength = chain.length;
  int32_t bestLength = forwardLength;
  double bestScore = (static_cast<double>(count) + weight * loads) / static_cast<double>(chain.length);
  for (;;) {
    const int32_t front = chain.triangles[static_cast<std::size_t>(chain.length - 1)];
    const GrowTriangle& c = run.State(front);
    Across pick = kNone;
    int32_t pickK = 0;
    std::size_t pickCount = 0;
    double pickScore = std::numeric_limits<double>::infinity();
    for (int32_t k = 0; k < 3; ++k) {
      if (k == chain.frontEdge) continue;
      const Across u = run.NextAcross(front, k);
      if (u.triangle < 0) continue;
      const std::size_t newCount = count + PrependedEntries(run, FirstNewest(run.State(u.triangle), u.edge), k, chain);
      if (newCount > kMaxEntries) continue;
      const double score = static_cast<double>(newCount - count) + (run.IsLoad(u.third) ? weight : 0.0) +
                           run.params.valenceBias * static_cast<double>(run.State(u.triangle).valence);
      if (score < pickScore) {
        pickScore = score;
        pick = u;
        pickK = k;
        pickCount = newCount;
      }
    }
    if (pick.triangle < 0) break;
    const std::size_t at = static_cast<std::size_t>(chain.length);
    chain.triangles[at] = pick.triangle;
    chain.links[at - 1] = {c.corner[static_cast<std::size_t>(pickK)],
                           c.corner[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(pickK) + 1])]};
    chain.frontEdge = pick.edge;
    ++chain.length;
    run.State(pick.triangle).mark = run.stamp;
    for (int32_t v : run.State(pick.triangle).local) loads += run.TakeVertex(v);
    count = pickCount;
    const double score = (static_cast<double>(count) + weight * loads) / static_cast<double>(chain.length);
    if (score < bestScore) {
      bestScore = score;
      bestLength = chain.length;
    }
  }
  // Unextended, the trial keeps the score it was grown with, which counts
  // its orphans as a rescore would.
  if (bestLength != forwardLength) Rebuild(run, chain, bestLength, trial);
}

}  // namespace stripconv
