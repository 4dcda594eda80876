// The state that the phases of one greedy --optimize pass share, with the
// tests and lookups that their inner loops make, inline.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/optimize_group_mesh.h"
#include "strip/optimize/optimize_group_run.h"
#include "strip/optimize/optimize_grow_table.h"
#include "strip/optimize/optimize_open_triangles.h"

namespace stripconv {

inline constexpr std::size_t kMaxEntries = static_cast<std::size_t>(kMaxStripLength);
inline constexpr double kNoCutoff = std::numeric_limits<double>::infinity();
// Marks only grow and a used triangle holds kUsed, above every stamp, so
// one compare tells a free triangle from a used or already taken one.
inline constexpr int32_t kUsed = std::numeric_limits<int32_t>::max();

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
inline constexpr Across kNone = {-1, 0, -1};

// A local vertex's mark: kResident while in the cache, otherwise the stamp
// of the last trial strip that took it, so that a load test is one compare.
inline constexpr int32_t kResident = std::numeric_limits<int32_t>::max();

struct CachedVertex {
  int32_t use;    // the clock of the strip that last used it
  int32_t local;  // vertex
  int32_t slot;
};

// Most recently used first, so that on a mesh with many triangles per
// vertex the capped candidate scan sees the freshest ones. An object, not a
// function, so that the sorts inline it.
inline constexpr auto MoreRecent = [](const CachedVertex& a, const CachedVertex& b) {
  return a.use != b.use ? a.use > b.use : a.local > b.local;
};

// Triangle u, entered by its edge: its corner off the edge is what the
// strip pays for.
inline Across Entered(const GrowTriangle* table, int32_t u, int32_t edge) {
  return {u, edge, table[u].local[static_cast<std::size_t>(kMod3[static_cast<std::size_t>(edge) + 2])]};
}

// Inline, so that growth's loop makes no call: a call would leave its
// state only the few registers that a call keeps.
inline Across FirstFreeOfSeveral(const GroupMesh& mesh, const GrowTriangle* table, int32_t t, int32_t k,
                                 int32_t stamp) {
  const std::size_t slot = 3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(k);
  for (int32_t i = mesh.edgeStart[slot]; i < mesh.edgeStart[slot + 1]; ++i) {
    const int32_t u = mesh.across[static_cast<std::size_t>(i)];
    if (table[u].mark < stamp) return Entered(table, u, mesh.acrossEdge[static_cast<std::size_t>(i)]);
  }
  return kNone;
}

// The marks of the trial being grown. Growth copies it into locals, which
// the trial's own stores cannot alias.
struct TrialMarks {
  GrowTriangle* table;
  int32_t* marks;  // per local vertex
  int32_t stamp;

  bool Free(int32_t t) const { return table[t].mark < stamp; }
  // Whether drawing local vertex v in the trial strip costs a load.
  bool IsLoad(int32_t v) const { return marks[v] < stamp; }
  // Puts v in the trial strip; 1 for a load.
  int32_t Take(int32_t v) const {
    const int32_t load = IsLoad(v);
    marks[v] = std::max(marks[v], stamp);
    return load;
  }
  // The first free triangle across edge k of t, read as g; none unless
  // allowed (the strip has room for it).
  Across Exit(const GroupMesh& mesh, const GrowTriangle& g, int32_t t, int32_t k, bool allowed = true) const {
    const std::size_t at = static_cast<std::size_t>(k);
    const int32_t only = g.across[at];
    if (only >= 0) return allowed && Free(only) ? Across{only, g.acrossEdge[at], g.acrossThird[at]} : kNone;
    return only == GroupMesh::kSeveral && allowed ? FirstFreeOfSeveral(mesh, table, t, k, stamp) : kNone;
  }
};

// Calls f(u) for every neighbour entry of t, as GroupMesh::across lists them.
template <typename F>
void ForEachNeighbourOf(const GroupMesh& mesh, const GrowTriangle* table, int32_t t, F f) {
  const GrowTriangle& g = table[t];
  for (std::size_t k = 0; k < 3; ++k) {
    const int32_t only = g.across[k];
    if (only >= 0) {
      f(only);
    } else if (only == GroupMesh::kSeveral) {
      const std::size_t slot = 3 * static_cast<std::size_t>(t) + k;
      for (int32_t i = mesh.edgeStart[slot]; i < mesh.edgeStart[slot + 1]; ++i) {
        f(mesh.across[static_cast<std::size_t>(i)]);
      }
    }
  }
}

// One greedy pass over a group under one parameter set: the run's copy of
// the table with its marks, the simulated cache and what is drawn so far.
struct RunState {
  RunState(const GroupMesh& mesh, const GrowTable& table, const std::vector<int32_t>& cornerVertex,
           const OptimizerCache& startCache, const RunParams& params);

  const GroupMesh& mesh;
  std::vector<GrowTriangle> table;  // the run's copy, with its marks
  const std::vector<int32_t>& cornerVertex;
  RunParams params;
  OptimizerCache cache;
  OpenTriangles open;
  int32_t unusedCount = 0;
  int32_t stamp = 0;         // of the trial strip being grown or scored
  int32_t scratchEpoch = 0;  // of candidate ranking and orphan counting
  bool canPrune;             // see CannotBeKept

  std::vector<int32_t> vertexMarks;     // see kResident
  std::vector<int32_t> markedResident;  // the local vertices marked kResident
  std::vector<int32_t> orphanLeft;      // per triangle, in orphan counting: its free neighbours not yet in the trial
  std::vector<int32_t> drawnBy;         // per local vertex, the stamp of the last trial counted to draw it
  std::vector<int32_t> residentUse;     // per local vertex, its CachedVertex::use while resident
  std::vector<CachedVertex> residentOrder;  // the group's vertices in the cache, by MoreRecent
  // Per local vertex, its entries in GroupMesh::vertexTriangles still unused
  // (its unused triangles, a seam's twice), so that the candidate scan skips
  // a vertex whose fan is drawn and the eviction charge sees one nearly done.
  std::vector<int32_t> unusedAround;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> evictionOrder;  // (last use, slot, local vertex)
  std::vector<CachedVertex> drawn;
  std::array<int32_t, OptimizerCache::kSlotCount> slotDrawn{};  // the clock that last drew each slot
  std::vector<int32_t> vertices;                                // of the strip being drawn

  std::vector<OptimizedStrip> strips;  // drawn, in order
  int64_t entries = 0;
  int64_t loads = 0;

  GrowTriangle& State(int32_t t) { return table[static_cast<std::size_t>(t)]; }
  const GrowTriangle& State(int32_t t) const { return table[static_cast<std::size_t>(t)]; }
  TrialMarks Current() { return {table.data(), vertexMarks.data(), stamp}; }

  bool Free(int32_t t) { return Current().Free(t); }
  bool Used(int32_t t) const { return State(t).mark == kUsed; }
  bool Resident(int32_t v) const { return vertexMarks[static_cast<std::size_t>(v)] == kResident; }
  bool IsLoad(int32_t v) { return Current().IsLoad(v); }
  int32_t TakeVertex(int32_t v) { return Current().Take(v); }
  Across NextAcross(int32_t t, int32_t k) { return Current().Exit(mesh, State(t), t, k); }

  // The local vertex in a cache slot; -1 for an empty slot or a vertex of
  // another group.
  int32_t SlotLocal(int32_t slot) const {
    const int32_t vertex = cache.Resident(slot);
    return vertex == OptimizerCache::kEmpty ? -1 : mesh.LocalOf(vertex);
  }

  template <typename F>
  void ForEachNeighbour(int32_t t, F f) const {
    ForEachNeighbourOf(mesh, table.data(), t, f);
  }
};

}  // namespace stripconv
