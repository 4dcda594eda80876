// The greedy pass: candidate starts, trial growth forward and backward, and
// the choice of the strip to draw.

#include "strip/optimize_group_run.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

namespace stripconv {

namespace {

// One greedy pass over a group under one parameter set.
class GroupRun {
 public:
  GroupRun(const GroupMesh& mesh, const std::vector<int32_t>& cornerVertex, const OptimizerCache& startCache,
           const RunParams& params)
      : cache(startCache), mesh_(mesh), cornerVertex_(cornerVertex), params_(params) {
    const std::size_t n = static_cast<std::size_t>(mesh.TriangleCount());
    const std::size_t locals = static_cast<std::size_t>(mesh.LocalCount());
    valence_.assign(n, 0);
    triangleMark_.assign(n, 0);
    candidateMark_.assign(n, 0);
    orphanMark_.assign(n, 0);
    orphanLeft_.assign(n, 0);
    vertexMarks_.assign(locals, VertexMarks{});
    residentUse_.assign(locals, 0);
    for (std::size_t t = 0; t < n; ++t) {
      valence_[t] = mesh.edgeStart[3 * t + 3] - mesh.edgeStart[3 * t];
      const std::size_t v = static_cast<std::size_t>(valence_[t]);
      if (v >= openByValence_.size()) openByValence_.resize(v + 1);
      openByValence_[v].push_back(static_cast<int32_t>(t));  // ascending, so already a heap
    }
    unusedCount_ = static_cast<int32_t>(n);
    liveCount_.assign(locals, 0);
    for (const auto& l : mesh.local) {
      for (int32_t v : l) ++liveCount_[static_cast<std::size_t>(v)];
    }
  }

  void Run() {
    Trial trial;
    std::vector<Trial> kept;  // the best forward trials, best first
    std::vector<int32_t> candidates;
    while (unusedCount_ > 0) {
      MarkResident();
      if (params_.evictCost != 0) OrderEvictions();
      GatherCandidates(candidates);
      kept.clear();
      for (int32_t start : candidates) {
        // A triangle without free neighbours is a strip of its own, the same
        // in every rotation.
        const int32_t rotations = valence_[static_cast<std::size_t>(start)] == 0 ? 1 : 3;
        for (int32_t rotation = 0; rotation < rotations; ++rotation) {
          Grow(start, rotation, kept.size() < kExtended ? kNoCutoff : kept.back().score, trial);
          Keep(trial, kept);
        }
      }
      std::size_t best = 0;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        ExtendBackward(kept[k]);
        if (kept[k].score < kept[best].score) best = k;
      }
      Commit(kept[best]);
    }
  }

  std::vector<OptimizedStrip> strips;
  OptimizerCache cache;
  int64_t entries = 0;
  int64_t loads = 0;

 private:
  static constexpr std::size_t kExtended = 3;  // forward trials grown backwards too
  static constexpr double kNoCutoff = std::numeric_limits<double>::infinity();

  struct Trial {
    std::vector<int32_t> entries;    // corners
    std::vector<int32_t> triangles;  // in strip order
    std::vector<std::pair<int32_t, int32_t>> links;  // the edge between triangles k and k + 1
    int32_t loads = 0;
    double score = 0;
  };

  // Keeps the trial if it is among the kExtended best so far; earlier trials
  // win ties. Trials are swapped, not copied, so that their buffers are
  // reused: trial comes back as the dropped one.
  static void Keep(Trial& trial, std::vector<Trial>& kept) {
    std::size_t at = kept.size();
    while (at > 0 && trial.score < kept[at - 1].score) --at;
    if (at >= kExtended) return;
    if (kept.size() < kExtended) kept.emplace_back();
    std::swap(trial, kept.back());
    std::rotate(kept.begin() + static_cast<std::ptrdiff_t>(at), kept.end() - 1, kept.end());
  }

  bool Resident(int32_t v) const { return vertexMarks_[static_cast<std::size_t>(v)].resident == residentEpoch_; }
  // Whether drawing local vertex v in the trial strip costs a load.
  bool IsLoad(int32_t v) const {
    const VertexMarks& marks = vertexMarks_[static_cast<std::size_t>(v)];
    return marks.resident != residentEpoch_ && marks.taken != stamp_;
  }
  void TakeVertex(int32_t v, Trial& trial) {
    if (IsLoad(v)) ++trial.loads;
    vertexMarks_[static_cast<std::size_t>(v)].taken = stamp_;
  }
  // Marks only grow and a used triangle holds kUsed, above every stamp, so
  // one compare tells a free triangle from a used or already taken one.
  bool Free(int32_t t) const { return triangleMark_[static_cast<std::size_t>(t)] < stamp_; }
  bool Used(int32_t t) const { return triangleMark_[static_cast<std::size_t>(t)] == kUsed; }

  void MarkResident() {
    ++residentEpoch_;
    for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
      const int32_t vertex = cache.Resident(slot);
      if (vertex == OptimizerCache::kEmpty) continue;
      const int32_t v = mesh_.LocalOf(vertex);
      if (v < 0) continue;
      vertexMarks_[static_cast<std::size_t>(v)].resident = residentEpoch_;
      residentUse_[static_cast<std::size_t>(v)] = cache.LastUse(slot);
    }
  }

  // Unused triangles on resident vertices, most resident corners first, then
  // most recently used, then fewest free neighbours; or, with none, the
  // unused triangles with the fewest free neighbours.
  void GatherCandidates(std::vector<int32_t>& out) {
    out.clear();
    ++candidateEpoch_;
    // The resident vertices, most recently used first, so that on a mesh
    // with many triangles per vertex the capped scan sees the freshest ones.
    residentOrder_.clear();
    for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
      const int32_t vertex = cache.Resident(slot);
      if (vertex == OptimizerCache::kEmpty) continue;
      const int32_t v = mesh_.LocalOf(vertex);
      if (v >= 0) residentOrder_.push_back({cache.LastUse(slot), v});
    }
    std::sort(residentOrder_.begin(), residentOrder_.end(), std::greater<>());
    const std::size_t visitCap = static_cast<std::size_t>(kVisitsPerCandidate * params_.candidates);
    ranked_.clear();
    for (const auto& [use, v] : residentOrder_) {
      if (ranked_.size() >= visitCap) break;
      for (int32_t i = mesh_.vertexStart[static_cast<std::size_t>(v)];
           i < mesh_.vertexStart[static_cast<std::size_t>(v) + 1]; ++i) {
        const int32_t t = mesh_.vertexTriangles[static_cast<std::size_t>(i)];
        if (Used(t) || candidateMark_[static_cast<std::size_t>(t)] == candidateEpoch_) continue;
        candidateMark_[static_cast<std::size_t>(t)] = candidateEpoch_;
        Ranked r{0, 0, valence_[static_cast<std::size_t>(t)], t};
        for (int32_t u : mesh_.local[static_cast<std::size_t>(t)]) {
          if (!Resident(u)) continue;
          ++r.resident;
          r.recency = std::max(r.recency, residentUse_[static_cast<std::size_t>(u)]);
        }
        ranked_.push_back(r);
      }
    }
    std::vector<Ranked>& ranked = ranked_;
    const auto better = [](const Ranked& a, const Ranked& b) {
      if (a.resident != b.resident) return a.resident > b.resident;
      if (a.recency != b.recency) return a.recency > b.recency;
      if (a.valence != b.valence) return a.valence < b.valence;
      return a.t < b.t;
    };
    const std::size_t keep = std::min(ranked.size(), static_cast<std::size_t>(params_.candidates));
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), better);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(ranked[i].t);
    if (!out.empty()) return;
    const auto wanted = static_cast<std::size_t>(params_.candidates);
    for (std::size_t v = 0; v < openByValence_.size() && out.size() < wanted; ++v) {
      std::vector<int32_t>& heap = openByValence_[v];
      const std::size_t first = out.size();
      while (!heap.empty() && out.size() < wanted) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const int32_t t = heap.back();
        heap.pop_back();
        if (!Used(t) && valence_[static_cast<std::size_t>(t)] == static_cast<int32_t>(v)) out.push_back(t);
      }
      for (std::size_t i = first; i < out.size(); ++i) PushOpen(out[i]);
    }
  }

  void PushOpen(int32_t t) {
    std::vector<int32_t>& heap = openByValence_[static_cast<std::size_t>(valence_[static_cast<std::size_t>(t)])];
    heap.push_back(t);
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
  }

  // The first free triangle across edge k of t, or -1; edge gets its edge
  // number in that triangle.
  int32_t NextAcross(int32_t t, int32_t k, int32_t& edge) const {
    const std::size_t slot = 3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(k);
    const GroupMesh::Neighbour& only = mesh_.neighbour[slot];
    if (only.triangle >= 0) {
      edge = only.edge;
      return Free(only.triangle) ? only.triangle : -1;
    }
    if (only.triangle == GroupMesh::kNoNeighbour) return -1;
    for (int32_t i = mesh_.edgeStart[slot]; i < mesh_.edgeStart[slot + 1]; ++i) {
      const int32_t u = mesh_.across[static_cast<std::size_t>(i)];
      if (Free(u)) {
        edge = mesh_.acrossEdge[static_cast<std::size_t>(i)];
        return u;
      }
    }
    return -1;
  }

  // The cost of leaving through an exit to triangle u, entered by its edge k.
  double ExitScore(int32_t u, int32_t k, bool swap) const {
    const int32_t s = mesh_.local[static_cast<std::size_t>(u)][static_cast<std::size_t>((k + 2) % 3)];
    return (swap ? 1.0 : 0.0) + (IsLoad(s) ? params_.weight : 0.0) +
           params_.valenceBias * static_cast<double>(valence_[static_cast<std::size_t>(u)]);
  }

  void Take(int32_t t, Trial& trial) {
    triangleMark_[static_cast<std::size_t>(t)] = stamp_;
    trial.triangles.push_back(t);
  }

  // Edge k of a triangle runs from corner k to corner k + 1, so the strip's
  // last two entries name the exit edge by number: no corner lookups.
  // A trial that cannot score below cutoff is not kept, so its orphans,
  // which only add to its score, are not counted.
  void Grow(int32_t start, int32_t rotation, double cutoff, Trial& trial) {
    ++stamp_;
    trial.entries.clear();
    trial.triangles.clear();
    trial.links.clear();
    trial.loads = 0;
    const CornerTriangle& c = mesh_.corners[static_cast<std::size_t>(start)];
    for (int32_t k = 0; k < 3; ++k) {
      const std::size_t at = static_cast<std::size_t>((rotation + k) % 3);
      trial.entries.push_back(c[at]);
      TakeVertex(mesh_.local[static_cast<std::size_t>(start)][at], trial);
    }
    Take(start, trial);
    int32_t current = start;
    int32_t exit = (rotation + 1) % 3;
    const std::size_t maxLength = static_cast<std::size_t>(kMaxStripLength);
    for (;;) {
      const std::size_t n = trial.entries.size();
      if (n + 1 > maxLength) break;
      int32_t k = 0;
      const int32_t next = NextAcross(current, exit, k);
      if (next < 0) break;
      const int32_t p = trial.entries[n - 2];
      const int32_t q = trial.entries[n - 1];
      const CornerTriangle& nc = mesh_.corners[static_cast<std::size_t>(next)];
      const std::size_t rAt = static_cast<std::size_t>((k + 2) % 3);
      const int32_t r = nc[rAt];
      Take(next, trial);
      trial.links.emplace_back(p, q);
      TakeVertex(mesh_.local[static_cast<std::size_t>(next)][rAt], trial);
      // Leave next through {q, r} for free, or through {p, r} after a swap.
      const int32_t plainEdge = nc[static_cast<std::size_t>((k + 1) % 3)] == q ? (k + 1) % 3 : (k + 2) % 3;
      const int32_t turnEdge = 3 - k - plainEdge;
      int32_t plainK = 0, turnK = 0;
      const int32_t plain = n + 2 <= maxLength ? NextAcross(next, plainEdge, plainK) : -1;
      const int32_t turn = n + 3 <= maxLength ? NextAcross(next, turnEdge, turnK) : -1;
      bool swap = false;
      if (turn >= 0) swap = plain < 0 || ExitScore(turn, turnK, true) < ExitScore(plain, plainK, false);
      if (swap) trial.entries.push_back(p);
      trial.entries.push_back(r);
      current = next;
      exit = swap ? turnEdge : plainEdge;
    }
    trial.score = Score(trial, cutoff);
  }

  // Free triangles whose every free neighbour is in the trial strip.
  int32_t CountOrphans(const Trial& trial) {
    if (params_.orphanCost == 0) return 0;
    int32_t orphans = 0;
    for (int32_t t : trial.triangles) {
      for (int32_t i = mesh_.edgeStart[3 * static_cast<std::size_t>(t)];
           i < mesh_.edgeStart[3 * static_cast<std::size_t>(t) + 3]; ++i) {
        const int32_t u = mesh_.across[static_cast<std::size_t>(i)];
        if (!Free(u)) continue;
        if (orphanMark_[static_cast<std::size_t>(u)] != stamp_) {
          orphanMark_[static_cast<std::size_t>(u)] = stamp_;
          orphanLeft_[static_cast<std::size_t>(u)] = valence_[static_cast<std::size_t>(u)];
        }
        if (--orphanLeft_[static_cast<std::size_t>(u)] == 0) ++orphans;
      }
    }
    return orphans;
  }

  // The entries that draw a chain of triangles: each one after the first
  // adds its third corner, after a swap when it leaves through the edge
  // without the newest entry.
  std::size_t ChainEntries(const std::vector<int32_t>& chain, const std::vector<std::pair<int32_t, int32_t>>& links,
                           std::vector<int32_t>* out) const {
    const CornerTriangle& c = mesh_.corners[static_cast<std::size_t>(chain[0])];
    int32_t first[3] = {c[0], c[1], c[2]};
    if (!links.empty()) {
      const int32_t k = mesh_.EdgeOf(chain[0], links[0].first, links[0].second);
      for (int32_t i = 0; i < 3; ++i) first[i] = c[static_cast<std::size_t>((k + 2 + i) % 3)];
    }
    if (out) out->assign(first, first + 3);
    std::size_t count = 3;
    int32_t older = first[1];
    int32_t newest = first[2];
    for (std::size_t i = 1; i < chain.size(); ++i) {
      const int32_t r = mesh_.Third(chain[i], links[i - 1].first, links[i - 1].second);
      if (i < links.size() && links[i].first != newest && links[i].second != newest) {
        if (out) out->push_back(older);
        ++count;
      } else {
        older = newest;
      }
      newest = r;
      if (out) out->push_back(r);
      ++count;
    }
    return count;
  }

  // The last entry that triangle t, drawn first and left through edge, puts
  // down: the strip convention fixes its order by the winding.
  int32_t FirstNewest(int32_t t, const std::pair<int32_t, int32_t>& edge) const {
    const int32_t k = mesh_.EdgeOf(t, edge.first, edge.second);
    return mesh_.corners[static_cast<std::size_t>(t)][static_cast<std::size_t>((k + 1) % 3)];
  }
  static bool Holds(const std::pair<int32_t, int32_t>& edge, int32_t corner) {
    return edge.first == corner || edge.second == corner;
  }

  // The entries added by drawing u, across edge, before the strip's first
  // triangle (reversed chain and links, as ExtendBackward keeps them). As
  // ChainEntries counts, a triangle after the first costs one entry, and one
  // more for a swap when its exit edge lacks the previous triangle's newest
  // entry; only the terms of the old first two triangles change.
  std::size_t PrependedEntries(int32_t u, const std::pair<int32_t, int32_t>& edge, const std::vector<int32_t>& chain,
                               const std::vector<std::pair<int32_t, int32_t>>& links) const {
    std::size_t added = 1;
    if (links.empty()) return added;
    const int32_t front = chain.back();
    const std::pair<int32_t, int32_t>& exit = links.back();
    if (!Holds(exit, FirstNewest(u, edge))) ++added;
    if (links.size() >= 2) {
      const std::pair<int32_t, int32_t>& next = links[links.size() - 2];
      const bool swapBefore = !Holds(next, FirstNewest(front, exit));
      const bool swapAfter = !Holds(next, mesh_.Third(front, edge.first, edge.second));
      added = added + (swapAfter ? 1 : 0) - (swapBefore ? 1 : 0);
    }
    return added;
  }

  // Grows the chosen strip at its first triangle too, so that a strip
  // started inside a region does not stop short on the side it came from.
  void ExtendBackward(Trial& trial) {
    ++stamp_;
    for (int32_t t : trial.triangles) triangleMark_[static_cast<std::size_t>(t)] = stamp_;
    for (int32_t corner : trial.entries) {
      vertexMarks_[static_cast<std::size_t>(mesh_.cornerLocal[static_cast<std::size_t>(corner)])].taken = stamp_;
    }
    std::vector<int32_t> chain(trial.triangles.rbegin(), trial.triangles.rend());
    std::vector<std::pair<int32_t, int32_t>> links(trial.links.rbegin(), trial.links.rend());
    std::size_t count = trial.entries.size();
    int32_t loads = trial.loads;
    // The growth is cut back to its cheapest length per triangle.
    const std::size_t forwardLength = chain.size();
    std::size_t bestLength = forwardLength;
    double bestScore = (static_cast<double>(count) + params_.weight * loads) / static_cast<double>(chain.size());
    for (;;) {
      // chain and links are reversed: the strip's first triangle is last.
      const int32_t front = chain.back();
      const CornerTriangle& c = mesh_.corners[static_cast<std::size_t>(front)];
      int32_t pick = -1;
      std::pair<int32_t, int32_t> pickLink;
      std::size_t pickCount = 0;
      double pickScore = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < 3; ++k) {
        const std::pair<int32_t, int32_t> edge(c[k], c[(k + 1) % 3]);
        if (!links.empty() && mesh_.EdgeOf(front, links.back().first, links.back().second) == static_cast<int32_t>(k)) {
          continue;
        }
        int32_t uk = 0;
        const int32_t u = NextAcross(front, static_cast<int32_t>(k), uk);
        if (u < 0) continue;
        const std::size_t newCount = count + PrependedEntries(u, edge, chain, links);
        if (newCount > static_cast<std::size_t>(kMaxStripLength)) continue;
        const int32_t s = mesh_.local[static_cast<std::size_t>(u)][static_cast<std::size_t>((uk + 2) % 3)];
        const double score = static_cast<double>(newCount - count) + (IsLoad(s) ? params_.weight : 0.0) +
                             params_.valenceBias * static_cast<double>(valence_[static_cast<std::size_t>(u)]);
        if (score < pickScore) {
          pickScore = score;
          pick = u;
          pickLink = edge;
          pickCount = newCount;
        }
      }
      if (pick < 0) break;
      chain.push_back(pick);
      links.push_back(pickLink);
      triangleMark_[static_cast<std::size_t>(pick)] = stamp_;
      for (int32_t v : mesh_.local[static_cast<std::size_t>(pick)]) {
        if (IsLoad(v)) ++loads;
        vertexMarks_[static_cast<std::size_t>(v)].taken = stamp_;
      }
      count = pickCount;
      const double score = (static_cast<double>(count) + params_.weight * loads) / static_cast<double>(chain.size());
      if (score < bestScore) {
        bestScore = score;
        bestLength = chain.size();
      }
    }
    if (bestLength > forwardLength) {
      chain.resize(bestLength);
      links.resize(bestLength - 1);
      trial.triangles = Forward(chain);
      trial.links = Forward(links);
      ChainEntries(trial.triangles, trial.links, &trial.entries);
    }
    // Rescore what is kept, orphans included, under fresh marks.
    ++stamp_;
    trial.loads = 0;
    for (int32_t t : trial.triangles) triangleMark_[static_cast<std::size_t>(t)] = stamp_;
    for (int32_t corner : trial.entries) TakeVertex(mesh_.cornerLocal[static_cast<std::size_t>(corner)], trial);
    trial.score = Score(trial);
  }

  // The slots in the order loads take them: least recently used first, the
  // lowest slot on ties; each with its local vertex, or -1 for an empty slot
  // or a vertex of another group.
  void OrderEvictions() {
    evictionOrder_.clear();
    for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
      const int32_t vertex = cache.Resident(slot);
      const int32_t v = vertex == OptimizerCache::kEmpty ? -1 : mesh_.LocalOf(vertex);
      evictionOrder_.push_back({cache.LastUse(slot), slot, v});
    }
    std::sort(evictionOrder_.begin(), evictionOrder_.end());
  }

  // Vertices with one or two unused triangles left that the trial's loads
  // would evict: each is likely to be loaded again for very little.
  int32_t CountEvictedNearlyDone(const Trial& trial) const {
    constexpr int32_t kNearlyDone = 2;
    int32_t left = trial.loads;
    int32_t evicted = 0;
    for (const auto& [use, slot, v] : evictionOrder_) {
      if (left == 0) break;
      if (v >= 0 && vertexMarks_[static_cast<std::size_t>(v)].taken == stamp_) continue;
      --left;
      if (v < 0) continue;
      const int32_t live = liveCount_[static_cast<std::size_t>(v)];
      if (live > 0 && live <= kNearlyDone) ++evicted;
    }
    return evicted;
  }

  double Score(const Trial& trial, double cutoff = kNoCutoff) {
    const double triangles = static_cast<double>(trial.triangles.size());
    const double base = static_cast<double>(trial.entries.size()) + params_.weight * trial.loads;
    if (base / triangles >= cutoff) return base / triangles;
    double extra = params_.orphanCost * CountOrphans(trial);
    if (params_.evictCost != 0) extra += params_.evictCost * CountEvictedNearlyDone(trial);
    return (base + extra) / triangles;
  }

  template <typename T>
  static std::vector<T> Forward(const std::vector<T>& reversed) {
    return std::vector<T>(reversed.rbegin(), reversed.rend());
  }

  void Commit(const Trial& trial) {
    for (int32_t t : trial.triangles) {
      triangleMark_[static_cast<std::size_t>(t)] = kUsed;
    }
    unusedCount_ -= static_cast<int32_t>(trial.triangles.size());
    for (int32_t t : trial.triangles) {
      for (int32_t v : mesh_.local[static_cast<std::size_t>(t)]) --liveCount_[static_cast<std::size_t>(v)];
    }
    for (int32_t t : trial.triangles) {
      for (int32_t i = mesh_.edgeStart[3 * static_cast<std::size_t>(t)];
           i < mesh_.edgeStart[3 * static_cast<std::size_t>(t) + 3]; ++i) {
        const int32_t u = mesh_.across[static_cast<std::size_t>(i)];
        if (Used(u)) continue;
        --valence_[static_cast<std::size_t>(u)];
        PushOpen(u);
      }
    }
    OptimizedStrip strip;
    strip.corners = trial.entries;
    std::vector<int32_t> vertices;
    vertices.reserve(trial.entries.size());
    for (int32_t corner : trial.entries) vertices.push_back(cornerVertex_[static_cast<std::size_t>(corner)]);
    cache.Draw(vertices, strip.slots, strip.loads);
    entries += static_cast<int64_t>(strip.corners.size());
    loads += static_cast<int64_t>(strip.loads.size());
    strips.push_back(std::move(strip));
  }

  const GroupMesh& mesh_;
  const std::vector<int32_t>& cornerVertex_;
  RunParams params_;

  static constexpr int32_t kUsed = std::numeric_limits<int32_t>::max();
  std::vector<int32_t> valence_;  // free neighbour entries of each unused triangle
  // The unused triangles by valence, each a min-heap of triangle numbers. An
  // entry is current while its triangle is unused and has that valence;
  // stale ones are dropped as they come to the top.
  std::vector<std::vector<int32_t>> openByValence_;
  int32_t unusedCount_ = 0;
  std::vector<int32_t> triangleMark_;
  struct Ranked {
    int32_t resident, recency, valence, t;
  };
  // Candidate starts ranked per strip; beyond this many per start wanted the
  // scan stops, which only a mesh with very many triangles per vertex reaches.
  static constexpr int32_t kVisitsPerCandidate = 8;
  std::vector<Ranked> ranked_;
  std::vector<std::pair<int32_t, int32_t>> residentOrder_;  // (last use, local vertex)
  std::vector<int32_t> candidateMark_;
  std::vector<int32_t> orphanMark_;
  std::vector<int32_t> orphanLeft_;
  // Side by side, since a load test reads both.
  struct VertexMarks {
    int32_t resident = 0;  // residentEpoch_ while in the cache
    int32_t taken = 0;     // stamp_ once in the trial strip
  };
  std::vector<VertexMarks> vertexMarks_;
  std::vector<int32_t> residentUse_;
  std::vector<int32_t> liveCount_;  // unused triangles on each local vertex
  std::vector<std::tuple<int32_t, int32_t, int32_t>> evictionOrder_;  // (last use, slot, local vertex)
  int32_t stamp_ = 0;
  int32_t candidateEpoch_ = 0;
  int32_t residentEpoch_ = 0;
};

}  // namespace

GroupRunResult RunGroup(const GroupMesh& mesh, const std::vector<int32_t>& cornerVertex,
                        const OptimizerCache& startCache, const RunParams& params) {
  GroupRun run(mesh, cornerVertex, startCache, params);
  run.Run();
  return {std::move(run.strips), run.cache, run.entries, run.loads};
}

}  // namespace stripconv
