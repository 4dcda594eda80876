// The greedy pass: candidate starts, trial growth forward and backward, and
// the choice of the strip to draw.

#include "strip/optimize/optimize_group_run.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include "strip/optimize/optimize_open_triangles.h"

namespace stripconv {
namespace {

constexpr std::size_t kMaxEntries = static_cast<std::size_t>(kMaxStripLength);

// A strip under trial, in fixed arrays: a run grows thousands per strip.
struct Trial {
  struct Link {
    int32_t first, second;  // the corners of the edge between triangles k and k + 1
  };
  std::array<int32_t, kMaxEntries> entries;        // corners
  std::array<int32_t, kMaxEntries - 2> triangles;  // in strip order
  std::array<Link, kMaxEntries - 3> links;         // only for a trial grown backwards
  int32_t entryCount = 0;
  int32_t triangleCount = 0;
  int32_t loads = 0;
  double score = 0;
};

// The first free triangle across an edge, its edge number there and its
// local vertex off that edge; triangle -1 for none.
struct Across {
  int32_t triangle;
  int32_t edge;
  int32_t third;
};
constexpr Across kNone = {-1, 0, -1};

// One greedy pass over a group under one parameter set.
class GroupRun {
 public:
  GroupRun(const GroupMesh& mesh, const GrowTable& table, const std::vector<int32_t>& cornerVertex,
           const OptimizerCache& startCache, const RunParams& params)
      : cache(startCache),
        mesh_(mesh),
        table_(table.triangles),
        cornerVertex_(cornerVertex),
        params_(params),
        open_(Valences(table_)) {
    const std::size_t n = table.triangles.size();
    vertexMarks_.assign(static_cast<std::size_t>(mesh.LocalCount()), VertexMarks{});
    residentUse_.assign(static_cast<std::size_t>(mesh.LocalCount()), 0);
    unusedAround_.resize(static_cast<std::size_t>(mesh.LocalCount()));
    for (std::size_t v = 0; v < unusedAround_.size(); ++v) {
      unusedAround_[v] = mesh.vertexStart[v + 1] - mesh.vertexStart[v];
    }
    unusedCount_ = static_cast<int32_t>(n);
    for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
      const int32_t v = SlotLocal(slot);
      if (v >= 0) residentOrder_.push_back({cache.LastUse(slot), v, slot});
    }
    std::sort(residentOrder_.begin(), residentOrder_.end(), MoreRecent);
  }

  void Run() {
    std::vector<int32_t> candidates;
    while (unusedCount_ > 0) {
      MarkResident();
      if (params_.evictCost != 0) OrderEvictions();
      GatherCandidates(candidates);
      keptCount_ = 0;
      for (int32_t start : candidates) {
        // A triangle without free neighbours is a strip of its own, the same
        // in every rotation.
        const int32_t rotations = State(start).valence == 0 ? 1 : 3;
        for (int32_t rotation = 0; rotation < rotations; ++rotation) {
          const double cutoff = keptCount_ < kExtended ? kNoCutoff : Kept(kExtended - 1).score;
          Grow(start, rotation, cutoff, Growing());
          Keep();
        }
      }
      std::size_t best = 0;
      for (std::size_t k = 0; k < keptCount_; ++k) {
        ExtendBackward(Kept(k));
        if (Kept(k).score < Kept(best).score) best = k;
      }
      Commit(Kept(best));
    }
  }

  std::vector<OptimizedStrip> strips;
  OptimizerCache cache;
  int64_t entries = 0;
  int64_t loads = 0;

 private:
  static constexpr std::size_t kExtended = 3;  // forward trials grown backwards too
  static constexpr double kNoCutoff = std::numeric_limits<double>::infinity();
  static constexpr int32_t kUsed = std::numeric_limits<int32_t>::max();

  // Side by side, since a load test reads both.
  struct VertexMarks {
    int32_t resident = 0;  // residentEpoch_ while in the cache
    int32_t taken = 0;     // stamp_ once in the trial strip
  };
  struct CachedVertex {
    int32_t use;    // the clock of the strip that last used it
    int32_t local;  // vertex
    int32_t slot;
  };
  // A candidate start's rank as two words that compare in order: most
  // resident corners, most recently used, fewest free neighbours, lowest
  // number. None of the four is negative.
  struct Ranked {
    uint64_t high, low;
    static Ranked Of(int32_t resident, int32_t recency, int32_t valence, int32_t t) {
      return {(static_cast<uint64_t>(3 - resident) << 32) |
                  static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - recency),
              (static_cast<uint64_t>(static_cast<uint32_t>(valence)) << 32) | static_cast<uint32_t>(t)};
    }
    int32_t T() const { return static_cast<int32_t>(low & 0xffffffffu); }
    bool operator<(const Ranked& other) const {
      return high != other.high ? high < other.high : low < other.low;
    }
  };

  const GrowTriangle& Triangle(int32_t t) const { return table_[static_cast<std::size_t>(t)]; }
  // Marks only grow and a used triangle holds kUsed, above every stamp, so
  // one compare tells a free triangle from a used or already taken one.
  GrowTriangle& State(int32_t t) { return table_[static_cast<std::size_t>(t)]; }
  const GrowTriangle& State(int32_t t) const { return table_[static_cast<std::size_t>(t)]; }
  VertexMarks& Marks(int32_t v) { return vertexMarks_[static_cast<std::size_t>(v)]; }
  const VertexMarks& Marks(int32_t v) const { return vertexMarks_[static_cast<std::size_t>(v)]; }

  // The trials live in four buffers, never copied: rank_ lists the kept ones
  // best first, then the one being grown.
  Trial& Kept(std::size_t k) { return trials_[static_cast<std::size_t>(rank_[k])]; }
  Trial& Growing() { return trials_[static_cast<std::size_t>(rank_[keptCount_])]; }

  // Keeps the grown trial if it is among the kExtended best so far; earlier
  // trials win ties. A full list drops its last, whose buffer is grown next.
  void Keep() {
    const double score = Growing().score;
    std::size_t at = keptCount_;
    while (at > 0 && score < Kept(at - 1).score) --at;
    if (at >= kExtended) return;
    const auto first = rank_.begin() + static_cast<std::ptrdiff_t>(at);
    const auto grown = rank_.begin() + static_cast<std::ptrdiff_t>(keptCount_);
    std::rotate(first, grown, grown + 1);
    if (keptCount_ < kExtended) ++keptCount_;
  }

  // The local vertex in a cache slot; -1 for an empty slot or a vertex of
  // another group.
  int32_t SlotLocal(int32_t slot) const {
    const int32_t vertex = cache.Resident(slot);
    return vertex == OptimizerCache::kEmpty ? -1 : mesh_.LocalOf(vertex);
  }
  bool Resident(int32_t v) const { return Marks(v).resident == residentEpoch_; }
  // Whether drawing local vertex v in the trial strip costs a load.
  bool IsLoad(int32_t v) const {
    const VertexMarks& marks = Marks(v);
    return (marks.resident != residentEpoch_) & (marks.taken != stamp_);
  }
  void TakeVertex(int32_t v, Trial& trial) {
    VertexMarks& marks = Marks(v);
    trial.loads += (marks.resident != residentEpoch_) & (marks.taken != stamp_);
    marks.taken = stamp_;
  }
  bool Free(int32_t t) const { return State(t).mark < stamp_; }
  bool Used(int32_t t) const { return State(t).mark == kUsed; }

  void MarkResident() {
    ++residentEpoch_;
    for (const CachedVertex& r : residentOrder_) {
      Marks(r.local).resident = residentEpoch_;
      residentUse_[static_cast<std::size_t>(r.local)] = r.use;
    }
  }

  // Most recently used first, so that on a mesh with many triangles per
  // vertex the capped candidate scan sees the freshest ones.
  static bool MoreRecent(const CachedVertex& a, const CachedVertex& b) {
    return a.use != b.use ? a.use > b.use : a.local > b.local;
  }

  // After a strip is drawn: the slots it touched hold its vertices, used
  // last, ahead of the others in their old order, which is what sorting the
  // whole cache again would give.
  void UpdateResidents(const OptimizedStrip& strip) {
    const int32_t clock = cache.Clock();
    drawn_.clear();
    for (std::size_t l = 0; l < strip.corners.size(); ++l) {
      const int32_t slot = strip.slots[l];
      if (slotDrawn_[static_cast<std::size_t>(slot)] == clock) continue;
      slotDrawn_[static_cast<std::size_t>(slot)] = clock;
      drawn_.push_back({clock, mesh_.cornerLocal[static_cast<std::size_t>(strip.corners[l])], slot});
    }
    std::sort(drawn_.begin(), drawn_.end(), MoreRecent);
    for (const CachedVertex& r : residentOrder_) {
      if (slotDrawn_[static_cast<std::size_t>(r.slot)] != clock) drawn_.push_back(r);
    }
    std::swap(drawn_, residentOrder_);
  }

  // Unused triangles on resident vertices, most resident corners first, then
  // most recently used, then fewest free neighbours; or, with none, the
  // unused triangles with the fewest free neighbours.
  void GatherCandidates(std::vector<int32_t>& out) {
    out.clear();
    const int32_t epoch = ++scratchEpoch_;
    const std::size_t visitCap = static_cast<std::size_t>(kVisitsPerCandidate * params_.candidates);
    ranked_.clear();
    for (const CachedVertex& resident : residentOrder_) {
      const std::size_t v = static_cast<std::size_t>(resident.local);
      if (ranked_.size() >= visitCap) break;
      if (unusedAround_[v] == 0) continue;
      for (int32_t i = mesh_.vertexStart[v]; i < mesh_.vertexStart[v + 1]; ++i) {
        const int32_t t = mesh_.vertexTriangles[static_cast<std::size_t>(i)];
        GrowTriangle& g = State(t);
        if (g.mark == kUsed || g.seen == epoch) continue;
        g.seen = epoch;
        int32_t residentCorners = 0;
        int32_t recency = 0;
        for (int32_t u : g.local) {
          if (!Resident(u)) continue;
          ++residentCorners;
          recency = std::max(recency, residentUse_[static_cast<std::size_t>(u)]);
        }
        ranked_.push_back(Ranked::Of(residentCorners, recency, g.valence, t));
      }
    }
    const std::size_t keep = std::min(ranked_.size(), static_cast<std::size_t>(params_.candidates));
    std::partial_sort(ranked_.begin(), ranked_.begin() + static_cast<std::ptrdiff_t>(keep), ranked_.end());
    for (std::size_t i = 0; i < keep; ++i) out.push_back(ranked_[i].T());
    if (out.empty()) GatherOpen(out);
  }

  // The unused triangles with the fewest free neighbours, lowest first.
  void GatherOpen(std::vector<int32_t>& out) {
    open_.Lowest(static_cast<std::size_t>(params_.candidates), out,
                 [this](int32_t t, int32_t valence) { return !Used(t) && State(t).valence == valence; });
  }

  static std::vector<int32_t> Valences(const std::vector<GrowTriangle>& table) {
    std::vector<int32_t> valences(table.size());
    for (std::size_t t = 0; t < table.size(); ++t) valences[t] = table[t].valence;
    return valences;
  }

  // Triangle u, entered by its edge: its corner off the edge is what the
  // strip pays for.
  Across Entered(int32_t u, int32_t edge) const {
    return {u, edge, Triangle(u).local[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(edge) + 2])]};
  }

  // The first free triangle across edge k of t.
  Across NextAcross(int32_t t, int32_t k) const {
    const GrowTriangle& g = Triangle(t);
    const std::size_t at = static_cast<std::size_t>(k);
    const int32_t only = g.across[at];
    if (only >= 0) return Free(only) ? Entered(only, g.acrossEdge[at]) : kNone;
    if (only == GroupMesh::kNoNeighbour) return kNone;
    return NextAcrossSeveral(t, k);
  }

  [[gnu::noinline, gnu::cold]] Across NextAcrossSeveral(int32_t t, int32_t k) const {
    const std::size_t slot = 3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(k);
    for (int32_t i = mesh_.edgeStart[slot]; i < mesh_.edgeStart[slot + 1]; ++i) {
      const int32_t u = mesh_.across[static_cast<std::size_t>(i)];
      if (!Free(u)) continue;
      const int32_t edge = mesh_.acrossEdge[static_cast<std::size_t>(i)];
      return {u, edge, Triangle(u).local[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(edge) + 2])]};
    }
    return kNone;
  }

  // Calls f(u) for every neighbour entry of t, as GroupMesh::across lists them.
  template <typename F>
  void ForEachNeighbour(int32_t t, F f) const {
    const GrowTriangle& g = Triangle(t);
    for (std::size_t k = 0; k < 3; ++k) {
      const int32_t only = g.across[k];
      if (only >= 0) {
        f(only);
      } else if (only == GroupMesh::kSeveral) {
        const std::size_t slot = 3 * static_cast<std::size_t>(t) + k;
        for (int32_t i = mesh_.edgeStart[slot]; i < mesh_.edgeStart[slot + 1]; ++i) {
          f(mesh_.across[static_cast<std::size_t>(i)]);
        }
      }
    }
  }


  // Edge k of a triangle runs from corner k to corner k + 1, so the strip's
  // last two entries name the exit edge by number: no corner lookups.
  // A trial that cannot score below cutoff is not kept, so its orphans,
  // which only add to its score, are not counted. The loop reads the run's
  // state through locals, which the trial's stores cannot alias.
  void Grow(int32_t start, int32_t rotation, double cutoff, Trial& trial) {
    const int32_t stamp = ++stamp_;
    const int32_t epoch = residentEpoch_;
    GrowTriangle* const table = table_.data();
    VertexMarks* const marks = vertexMarks_.data();
    const double weight = params_.weight;
    const double valenceBias = params_.valenceBias;
    int32_t* const entries = trial.entries.data();
    int32_t* const triangles = trial.triangles.data();
    int32_t loads = 0;
    const auto takeVertex = [&](int32_t v) {
      VertexMarks& m = marks[v];
      loads += (m.resident != epoch) & (m.taken != stamp);
      m.taken = stamp;
    };
    // The free triangle across edge e of t (read as g), if allowed.
    const auto exitOf = [&](const GrowTriangle& g, int32_t t, int32_t e, bool allowed) {
      const int32_t u = g.across[static_cast<std::size_t>(e)];
      if (u >= 0) {
        const bool free = allowed && table[u].mark < stamp;
        if (!free) return kNone;
        const int32_t edge = g.acrossEdge[static_cast<std::size_t>(e)];
        return Across{u, edge, table[u].local[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(edge) + 2])]};
      }
      return u == GroupMesh::kSeveral && allowed ? NextAcrossSeveral(t, e) : kNone;
    };
    // The cost of leaving through an exit, as the strip's next entries.
    const auto exitScore = [&](const Across& exit, bool swap) {
      const VertexMarks& m = marks[exit.third];
      const bool load = (m.resident != epoch) & (m.taken != stamp);
      const double valence = static_cast<double>(table[exit.triangle].valence);
      return (swap ? 1.0 : 0.0) + (load ? weight : 0.0) + valenceBias * valence;
    };

    const GrowTriangle& first = table[start];
    for (int32_t k = 0; k < 3; ++k) {
      const std::size_t at = static_cast<std::size_t>(kMod3[static_cast<std::size_t>(rotation + k)]);
      entries[k] = first.corner[at];
      takeVertex(first.local[at]);
    }
    table[start].mark = stamp;
    triangles[0] = start;
    int32_t n = 3;
    int32_t count = 1;
    // The exit just chosen stays the first free triangle across it: taking
    // next changes no other triangle's mark, and a triangle of distinct
    // corners is never across its own edge.
    Across next = NextAcross(start, kMod3[static_cast<std::size_t>(rotation) + 1]);
    const double cutoffWithMargin = canPrune_ ? cutoff * (1 + 1e-9) : kNoCutoff;
    int32_t p = entries[1];  // the last two entries
    int32_t q = entries[2];
    while (n < kMaxStripLength && next.triangle >= 0) {
      const int32_t t = next.triangle;
      const GrowTriangle& g = table[t];
      const int32_t k1 = kMod3[static_cast<std::size_t>(next.edge) + 1];
      const int32_t k2 = kMod3[static_cast<std::size_t>(next.edge) + 2];
      const int32_t r = g.corner[static_cast<std::size_t>(k2)];
      // Leave t through {q, r} for free, or through {p, r} after a swap.
      const int32_t plainEdge = g.corner[static_cast<std::size_t>(k1)] == q ? k1 : k2;
      const int32_t turnEdge = 3 - next.edge - plainEdge;
      triangles[count++] = t;
      table[t].mark = stamp;
      takeVertex(g.local[static_cast<std::size_t>(k2)]);
      const Across plain = exitOf(g, t, plainEdge, n + 2 <= kMaxStripLength);
      const Across turn = exitOf(g, t, turnEdge, n + 3 <= kMaxStripLength);
      bool swap = false;
      if (turn.triangle >= 0) swap = plain.triangle < 0 || exitScore(turn, true) < exitScore(plain, false);
      if (swap) entries[n++] = p;
      entries[n++] = r;
      next = swap ? turn : plain;
      p = swap ? p : q;
      q = r;
      if ((count & 3) == 0 && CannotBeKept(n, count, loads, cutoffWithMargin)) {
        trial.score = kNoCutoff;
        return;
      }
    }
    trial.entryCount = n;
    trial.triangleCount = count;
    trial.loads = loads;
    trial.score = Score(trial, cutoff);
  }

  // Whether a trial of these entries, triangles and loads scores at or
  // above cutoff however it goes on. Each triangle more adds an entry at
  // least, and the strip stops at kMaxStripLength entries, so its base
  // score can fall at best to (kMaxStripLength + weight x loads) /
  // (triangles + kMaxStripLength - entries); orphan and eviction charges only add. The caller's
  // cutoff carries a relative margin of 1e-9, far above the few roundings
  // of either side, so that the test errs only towards growing on. It
  // needs weight, orphan and eviction costs of at least 0; others grow on.
  bool CannotBeKept(int32_t entries, int32_t triangles, int32_t loads, double cutoffWithMargin) const {
    const double best = static_cast<double>(kMaxStripLength) + params_.weight * loads;
    return best >= cutoffWithMargin * static_cast<double>(triangles + kMaxStripLength - entries);
  }

  // Free triangles whose every free neighbour is in the trial strip.
  int32_t CountOrphans(const Trial& trial) {
    if (params_.orphanCost == 0) return 0;
    const int32_t epoch = ++scratchEpoch_;
    int32_t orphans = 0;
    for (int32_t i = 0; i < trial.triangleCount; ++i) {
      ForEachNeighbour(trial.triangles[static_cast<std::size_t>(i)], [&](int32_t u) {
        if (!Free(u)) return;
        GrowTriangle& s = State(u);
        if (s.seen != epoch) {
          s.seen = epoch;
          s.left = s.valence;
        }
        if (--s.left == 0) ++orphans;
      });
    }
    return orphans;
  }

  // The slots in the order loads take them: least recently used first, the
  // lowest slot on ties; each with its local vertex, or -1 for an empty slot
  // or a vertex of another group.
  void OrderEvictions() {
    evictionOrder_.clear();
    for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
      evictionOrder_.push_back({cache.LastUse(slot), slot, SlotLocal(slot)});
    }
    std::sort(evictionOrder_.begin(), evictionOrder_.end());
  }

  // Vertices with one or two unused triangles left that the trial's loads
  // would evict: each is likely to be loaded again for very little.
  int32_t CountEvictedNearlyDone(const Trial& trial) {
    constexpr int32_t kNearlyDone = 2;
    int32_t left = trial.loads;
    int32_t evicted = 0;
    for (const auto& [use, slot, v] : evictionOrder_) {
      if (left == 0) break;
      if (v >= 0 && Marks(v).taken == stamp_) continue;
      --left;
      if (v < 0) continue;
      const int32_t live = unusedAround_[static_cast<std::size_t>(v)];
      if (live > 0 && live <= kNearlyDone) ++evicted;
    }
    return evicted;
  }

  double Score(const Trial& trial, double cutoff = kNoCutoff) {
    const double triangles = static_cast<double>(trial.triangleCount);
    const double base = static_cast<double>(trial.entryCount) + params_.weight * trial.loads;
    if (base / triangles >= cutoff) return base / triangles;
    double extra = params_.orphanCost * CountOrphans(trial);
    if (params_.evictCost != 0) extra += params_.evictCost * CountEvictedNearlyDone(trial);
    return (base + extra) / triangles;
  }

  // The strip grown backwards from its first triangle: triangles and links
  // reversed, so that the front is last.
  struct Chain {
    std::array<int32_t, kMaxEntries - 2> triangles;
    std::array<Trial::Link, kMaxEntries - 3> links;
    int32_t length = 0;       // triangles
    int32_t frontEdge = -1;   // the front's edge to the rest, or -1 alone
  };

  static bool Holds(const Trial::Link& edge, int32_t corner) { return edge.first == corner || edge.second == corner; }
  // The last entry that triangle g, drawn first and left through edge k,
  // puts down: the strip convention fixes its order by the winding.
  static int32_t FirstNewest(const GrowTriangle& g, int32_t k) {
    return g.corner[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(k) + 1])];
  }

  // The entries added by drawing a triangle before the chain's front, the
  // newest entry it puts down being newest, across the front's edge k. As
  // ChainEntries counts, a triangle after the first costs one entry, and one
  // more for a swap when its exit edge lacks the previous triangle's newest
  // entry; only the terms of the old first two triangles change.
  std::size_t PrependedEntries(int32_t newest, int32_t k, const Chain& chain) const {
    std::size_t added = 1;
    if (chain.length < 2) return added;
    const GrowTriangle& front = Triangle(chain.triangles[static_cast<std::size_t>(chain.length - 1)]);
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

  // The table holds the mesh's corners in the mesh's order, so its edge
  // numbers are the mesh's.
  int32_t EdgeOf(int32_t t, const Trial::Link& link) const { return mesh_.EdgeOf(t, link.first, link.second); }
  int32_t Third(int32_t t, const Trial::Link& link) const { return mesh_.Third(t, link.first, link.second); }

  // The entries that draw the trial's chain of triangles: each one after the
  // first adds its third corner, after a swap when it leaves through the
  // edge without the newest entry.
  void ChainEntries(Trial& trial) const {
    const GrowTriangle& c = Triangle(trial.triangles[0]);
    int32_t n = 0;
    if (trial.triangleCount == 1) {
      for (int32_t corner : c.corner) trial.entries[static_cast<std::size_t>(n++)] = corner;
    } else {
      const int32_t k = EdgeOf(trial.triangles[0], trial.links[0]);
      for (int32_t i = 0; i < 3; ++i) {
        trial.entries[static_cast<std::size_t>(n++)] = c.corner[static_cast<std::size_t>((k + 2 + i) % 3)];
      }
    }
    int32_t older = trial.entries[1];
    int32_t newest = trial.entries[2];
    for (int32_t i = 1; i < trial.triangleCount; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      const int32_t r = Third(trial.triangles[at], trial.links[at - 1]);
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

  // Grows the chosen strip at its first triangle too, so that a strip
  // started inside a region does not stop short on the side it came from.
  void ExtendBackward(Trial& trial) {
    ++stamp_;
    Chain chain;
    chain.length = trial.triangleCount;
    for (int32_t i = 0; i < trial.triangleCount; ++i) {
      const int32_t t = trial.triangles[static_cast<std::size_t>(i)];
      State(t).mark = stamp_;
      chain.triangles[static_cast<std::size_t>(trial.triangleCount - 1 - i)] = t;
    }
    // Grow keeps no links: an entry after the first three is a swap when it
    // repeats the one two before (a triangle's corners differ), otherwise
    // the next triangle's third corner, across the two entries before it.
    for (int32_t j = 3, i = 0; j < trial.entryCount; ++j) {
      const int32_t* e = trial.entries.data() + j;
      if (e[0] == e[-2]) continue;
      chain.links[static_cast<std::size_t>(trial.triangleCount - 2 - i++)] = {e[-2], e[-1]};
    }
    for (int32_t i = 0; i < trial.entryCount; ++i) {
      Marks(mesh_.cornerLocal[static_cast<std::size_t>(trial.entries[static_cast<std::size_t>(i)])]).taken = stamp_;
    }
    if (chain.length > 1) {
      chain.frontEdge = EdgeOf(trial.triangles[0], chain.links[static_cast<std::size_t>(chain.length - 2)]);
    }
    std::size_t count = static_cast<std::size_t>(trial.entryCount);
    int32_t loads = trial.loads;
    // The growth is cut back to its cheapest length per triangle.
    const int32_t forwardLength = chain.length;
    int32_t bestLength = forwardLength;
    double bestScore = (static_cast<double>(count) + params_.weight * loads) / static_cast<double>(chain.length);
    for (;;) {
      const int32_t front = chain.triangles[static_cast<std::size_t>(chain.length - 1)];
      const GrowTriangle& c = Triangle(front);
      Across pick = kNone;
      int32_t pickK = 0;
      std::size_t pickCount = 0;
      double pickScore = std::numeric_limits<double>::infinity();
      for (int32_t k = 0; k < 3; ++k) {
        if (k == chain.frontEdge) continue;
        const Across u = NextAcross(front, k);
        if (u.triangle < 0) continue;
        const std::size_t newCount = count + PrependedEntries(FirstNewest(Triangle(u.triangle), u.edge), k, chain);
        if (newCount > kMaxEntries) continue;
        const double score = static_cast<double>(newCount - count) + (IsLoad(u.third) ? params_.weight : 0.0) +
                             params_.valenceBias * static_cast<double>(State(u.triangle).valence);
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
      State(pick.triangle).mark = stamp_;
      for (int32_t v : Triangle(pick.triangle).local) {
        if (IsLoad(v)) ++loads;
        Marks(v).taken = stamp_;
      }
      count = pickCount;
      const double score = (static_cast<double>(count) + params_.weight * loads) / static_cast<double>(chain.length);
      if (score < bestScore) {
        bestScore = score;
        bestLength = chain.length;
      }
    }
    // Unextended, the trial keeps the score it was grown with, which counts
    // its orphans as a rescore would.
    if (bestLength == forwardLength) return;
    trial.triangleCount = bestLength;
    for (int32_t i = 0; i < bestLength; ++i) {
      trial.triangles[static_cast<std::size_t>(i)] = chain.triangles[static_cast<std::size_t>(bestLength - 1 - i)];
    }
    for (int32_t i = 0; i + 1 < bestLength; ++i) {
      trial.links[static_cast<std::size_t>(i)] = chain.links[static_cast<std::size_t>(bestLength - 2 - i)];
    }
    ChainEntries(trial);
    // Rescore what is kept, orphans included, under fresh marks.
    ++stamp_;
    trial.loads = 0;
    for (int32_t i = 0; i < trial.triangleCount; ++i) State(trial.triangles[static_cast<std::size_t>(i)]).mark = stamp_;
    for (int32_t i = 0; i < trial.entryCount; ++i) {
      TakeVertex(mesh_.cornerLocal[static_cast<std::size_t>(trial.entries[static_cast<std::size_t>(i)])], trial);
    }
    trial.score = Score(trial);
  }

  void Commit(const Trial& trial) {
    const auto triangles = std::span(trial.triangles).first(static_cast<std::size_t>(trial.triangleCount));
    for (int32_t t : triangles) {
      State(t).mark = kUsed;
      open_.Remove(t, State(t).valence);
      for (int32_t v : State(t).local) --unusedAround_[static_cast<std::size_t>(v)];
    }
    unusedCount_ -= trial.triangleCount;
    for (int32_t t : triangles) {
      ForEachNeighbour(t, [&](int32_t u) {
        if (Used(u)) return;
        const int32_t valence = State(u).valence--;
        open_.Move(u, valence, valence - 1);
      });
    }
    OptimizedStrip strip;
    strip.corners.assign(trial.entries.begin(), trial.entries.begin() + trial.entryCount);
    vertices_.clear();
    for (int32_t corner : strip.corners) vertices_.push_back(cornerVertex_[static_cast<std::size_t>(corner)]);
    cache.Draw(vertices_, strip.slots, strip.loads);
    UpdateResidents(strip);
    entries += static_cast<int64_t>(strip.corners.size());
    loads += static_cast<int64_t>(strip.loads.size());
    strips.push_back(std::move(strip));
  }

  const GroupMesh& mesh_;
  std::vector<GrowTriangle> table_;  // the run's copy, with its marks
  const std::vector<int32_t>& cornerVertex_;
  RunParams params_;

  OpenTriangles open_;
  int32_t unusedCount_ = 0;
  int32_t scratchEpoch_ = 0;

  // Candidate starts ranked per strip; beyond this many per start wanted the
  // scan stops, which only a mesh with very many triangles per vertex reaches.
  static constexpr int32_t kVisitsPerCandidate = 8;
  std::vector<Ranked> ranked_;
  std::vector<CachedVertex> residentOrder_;  // the group's vertices in the cache, by MoreRecent
  std::vector<CachedVertex> drawn_;
  std::array<int32_t, OptimizerCache::kSlotCount> slotDrawn_{};  // the clock that last drew each slot
  std::vector<VertexMarks> vertexMarks_;
  std::vector<int32_t> residentUse_;
  // Per local vertex, its entries in GroupMesh::vertexTriangles still unused
  // (its unused triangles, a seam's twice), so that the candidate scan skips
  // a vertex whose fan is drawn and the eviction charge sees one nearly done.
  std::vector<int32_t> unusedAround_;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> evictionOrder_;  // (last use, slot, local vertex)
  std::vector<int32_t> vertices_;  // of the strip being drawn
  int32_t stamp_ = 0;
  bool canPrune_ = params_.weight >= 0 && params_.orphanCost >= 0 && params_.evictCost >= 0;  // see CannotBeKept
  int32_t residentEpoch_ = 0;

  std::array<Trial, kExtended + 1> trials_;
  std::array<int32_t, kExtended + 1> rank_ = {0, 1, 2, 3};
  std::size_t keptCount_ = 0;
};

}  // namespace

GroupRunResult RunGroup(const GroupMesh& mesh, const GrowTable& table, const std::vector<int32_t>& cornerVertex,
                        const OptimizerCache& startCache, const RunParams& params) {
  GroupRun run(mesh, table, cornerVertex, startCache, params);
  run.Run();
  return {std::move(run.strips), run.cache, run.entries, run.loads};
}

}  // namespace stripconv
