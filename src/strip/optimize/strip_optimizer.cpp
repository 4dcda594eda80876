#include "strip/optimize/strip_optimizer.h"

#include <algorithm>
#include <utility>

#include "strip/core/strip_thread_pool.h"
#include "strip/core/triangle_admission.h"
#include "strip/optimize/optimize_group_prepare.h"
#include "strip/optimize/optimize_small_pieces.h"
#include "strip/optimize/optimize_strip_join.h"
#include "strip/optimize/optimize_strip_order.h"

// Greedy cache-aware stripification. Strips are made one at a time in
// drawing order against the simulated cache: each new strip is grown from
// many candidate starts next to the resident vertices, and the trial with the
// lowest cost per triangle (entries + weight x loads, plus a charge for every
// triangle it would strand) is kept. Growth follows the strip convention;
// at each triangle it picks the exit edge, paying one swap entry to turn,
// by the cost of the next triangle. The best few trials are grown backwards
// as well before one is drawn. The whole group is run under a few parameter
// sets and the cheapest result wins. In a large mesh, a group of tiny pieces
// (a level's brush faces, each its own uv island) has nothing for the search
// to choose: each piece is stripped on its own and all are drawn by misses.

namespace stripconv {

namespace {

// Each triangle a strip of its own, drawn in order: for a group that cannot
// fit the file however it is stripped, so that the refusal comes at once.
std::vector<OptimizedStrip> SingleTriangleStrips(const GroupMesh& mesh, const std::vector<int32_t>& cornerVertex,
                                                 OptimizerCache& cache) {
  std::vector<OptimizedStrip> strips(mesh.corners.size());
  std::vector<int32_t> vertices(3);
  for (std::size_t t = 0; t < mesh.corners.size(); ++t) {
    OptimizedStrip& strip = strips[t];
    strip.corners.assign(mesh.corners[t].begin(), mesh.corners[t].end());
    for (std::size_t k = 0; k < 3; ++k) vertices[k] = cornerVertex[static_cast<std::size_t>(mesh.corners[t][k])];
    cache.Draw(vertices, strip.slots, strip.loads);
  }
  return strips;
}

// The parameter sets a group is run under. A greedy pass can go wrong early
// on a small group with nothing to recover on, and a small group is cheap to
// run, so smaller groups try more sets: a group of up to kMediumGroup
// triangles runs the eight sets also with half the starts, which is noise
// of the same kind and cost little there (it brought dwarf.cob's loads under
// meshoptimizer's cache order without losing elsewhere), and in those a
// strip that would evict a vertex with one or two triangles left is charged
// a load for it (spider_4_3.cob's loads).
std::vector<RunParams> GroupSets(double w, int32_t triangleCount) {
  constexpr int32_t kSmallGroup = 256;
  constexpr int32_t kMediumGroup = 2048;
  if (triangleCount > kSmallGroup) {
    std::vector<RunParams> sets = {{w, 0.25, 1.0, 24}, {w, 0.0, 1.0, 24},      {w, 1.0, 1.0, 24},
                                   {w, 0.25, 3.0, 24}, {w / 3, 0.25, 1.0, 24}, {2 * w, 0.25, 1.0, 24},
                                   {w, 0.25, 1.0, 64}, {w, 0.25, 0.0, 24}};
    if (triangleCount <= kMediumGroup) {
      const std::size_t eight = sets.size();
      for (std::size_t k = 0; k < eight; ++k) {
        RunParams halved = sets[k];
        halved.candidates /= 2;
        halved.evictCost = w;
        sets.push_back(halved);
      }
    }
    return sets;
  }
  std::vector<RunParams> sets;
  for (const double weight : {w, w / 3, 2 * w, 0.0}) {
    for (const double valenceBias : {0.25, 0.0, 0.5, 1.0}) {
      for (const double orphanCost : {1.0, 0.0, 3.0}) {
        for (const int32_t candidates : {24, 96}) sets.push_back({weight, valenceBias, orphanCost, candidates});
      }
    }
  }
  return sets;
}

// The runs that get the small-strip pull, cheapest first: on the benchmark,
// pulling more than sixteen never changed the choice.
constexpr std::size_t kPulledRuns = 16;

// A mesh of fewer triangles than this runs every set of each group's size.
constexpr int64_t kLargeMesh = 5000;
// On a larger one each group runs one set with half the starts (four fifths
// of the time of the full one, and on the benchmark's big meshes as good
// once the small strips are pulled forward), and the mesh spends at most
// 1 / kExtraShare of its triangles again on the group's own sets, in equal
// shares per group: a small group then still tries several sets, but a
// mesh of many small groups costs no more per triangle than one big group.
constexpr int64_t kExtraShare = 4;

// Triangles times parameter sets below which a group's runs stay on the
// calling thread.
constexpr int64_t kThreadedWork = 2048;

// The sets a group runs within its mesh's effort. Only sizes decide, so
// the choice is the same for any thread count.
std::vector<RunParams> ParameterSets(int32_t triangleCount, const OptimizeOptions& options) {
  std::vector<RunParams> sets = GroupSets(options.loadWeight, triangleCount);
  if (options.meshTriangles < kLargeMesh) return sets;
  sets.insert(sets.begin(), {options.loadWeight, 0.25, 1.0, 12});
  const int64_t share = options.meshTriangles / (kExtraShare * std::max<int64_t>(options.meshGroups, 1));
  const int64_t allowed = 1 + share / std::max<int64_t>(triangleCount, 1);
  sets.resize(static_cast<std::size_t>(std::min<int64_t>(allowed, static_cast<int64_t>(sets.size()))));
  return sets;
}

// The parameter-set runs, each from the same cache; the cheapest wins.
std::vector<OptimizedStrip> SearchStrips(const GroupMesh& mesh, const GrowTable& table,
                                         const std::vector<RunParams>& sets, const std::vector<int32_t>& cornerVertex,
                                         OptimizerCache& cache, const OptimizeOptions& options, StripThreadPool* pool) {
  struct Result {
    double cost = 0;
    std::vector<OptimizedStrip> strips;
    OptimizerCache cache;
    int64_t entries = 0;
    int64_t loads = 0;
  };
  std::vector<Result> runs(sets.size());
  const auto runSet = [&](int32_t, int32_t k) {
    const std::size_t at = static_cast<std::size_t>(k);
    GroupRunResult run = RunGroup(mesh, table, cornerVertex, cache, sets[at]);
    JoinStripEnds(run, cornerVertex, cache, options.loadWeight);
    runs[at] = {run.Cost(options.loadWeight), std::move(run.strips), run.cache, run.entries, run.loads};
  };
  // Waking the pool costs more than a few runs of a small group take.
  const bool threaded = pool != nullptr && pool->ThreadCount() > 1 &&
                        static_cast<int64_t>(sets.size()) * mesh.TriangleCount() >= kThreadedWork;
  const auto onThreads = [&](std::size_t count, const auto& task) {
    if (threaded) {
      pool->Run(static_cast<int32_t>(count), task);
    } else {
      for (std::size_t k = 0; k < count; ++k) task(0, static_cast<int32_t>(k));
    }
  };
  onThreads(sets.size(), runSet);
  // The pull costs about a fifth of a run, so only the cheapest runs get it.
  // Ties go to the earlier set, whatever order the threads finished in.
  const auto before = [&runs](std::size_t a, std::size_t b) {
    return runs[a].cost < runs[b].cost || (runs[a].cost == runs[b].cost && a < b);
  };
  std::vector<std::size_t> order(runs.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  const std::size_t pulled = std::min(order.size(), kPulledRuns);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(pulled), order.end(), before);
  onThreads(pulled, [&](int32_t, int32_t k) {
    Result& run = runs[order[static_cast<std::size_t>(k)]];
    run.loads = PullSmallStripsForward(run.strips, cornerVertex, cache, run.cache, run.loads);
    run.cost = static_cast<double>(run.entries) + options.loadWeight * static_cast<double>(run.loads);
  });
  const std::size_t best =
      *std::min_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(pulled), before);
  runs[best].loads = OrderStripsByMisses(runs[best].strips, cornerVertex, cache, runs[best].cache, runs[best].loads);
  cache = runs[best].cache;
  return std::move(runs[best].strips);
}

}  // namespace

std::vector<OptimizedStrip> OptimizeGroupStrips(const std::vector<CornerTriangle>& triangles,
                                                const std::vector<int32_t>& cornerVertex, OptimizerCache& cache,
                                                const OptimizeOptions& options, StripThreadPool* pool) {
  return OptimizeAdmittedStrips(AdmitTriangles(triangles), cornerVertex, cache, options, pool);
}

std::vector<OptimizedStrip> OptimizeAdmittedStrips(const std::vector<CornerTriangle>& admitted,
                                                   const std::vector<int32_t>& cornerVertex, OptimizerCache& cache,
                                                   const OptimizeOptions& options, StripThreadPool* pool) {
  PreparedGroup group = PrepareGroup(admitted, cornerVertex, options);
  return StripPreparedGroup(group, cornerVertex, cache, options, pool);
}

bool PrepareGroupsAhead(const OptimizeOptions& options) {
  return options.meshTriangles >= kLargeMesh && options.meshGroups > 1;
}

PreparedGroup PrepareGroup(const std::vector<CornerTriangle>& admitted, const std::vector<int32_t>& cornerVertex,
                           const OptimizeOptions& options) {
  PreparedGroup group;
  if (admitted.empty()) return group;
  // The road of tiny pieces needs only the links across edges.
  group.mesh = LinkMesh(admitted, cornerVertex.size());
  const int64_t fewestStrips = MinimumStripCount(group.mesh);
  if (fewestStrips > kMaxGroupStrips) {
    group.road = PreparedGroup::Road::kSingleTriangles;
    return group;
  }
  // Only in a large mesh: in a small one the search is cheap, and it gives
  // loads that the pieces' own strips drawn by misses do not (without this
  // rule dwarf.cob and spider_4_3.cob missed the load target by one and two).
  if (options.meshTriangles >= kLargeMesh && MayBeSmallPieceGroup(group.mesh.TriangleCount(), fewestStrips)) {
    if (const GroupPieces pieces = FindPieces(group.mesh); IsSmallPieceGroup(pieces)) {
      group.road = PreparedGroup::Road::kPieces;
      group.pieceStrips = StripPieceByPiece(group.mesh, pieces);
      group.mesh = GroupMesh();  // not needed to draw them, and groups may wait their turn
      return group;
    }
  }
  group.road = PreparedGroup::Road::kSearch;
  CompleteMesh(group.mesh, cornerVertex);
  group.sets = ParameterSets(group.mesh.TriangleCount(), options);
  group.table = BuildGrowTable(group.mesh);
  return group;
}

std::vector<OptimizedStrip> StripPreparedGroup(PreparedGroup& group, const std::vector<int32_t>& cornerVertex,
                                               OptimizerCache& cache, const OptimizeOptions& options,
                                               StripThreadPool* pool) {
  switch (group.road) {
    case PreparedGroup::Road::kEmpty: return {};
    case PreparedGroup::Road::kSingleTriangles: return SingleTriangleStrips(group.mesh, cornerVertex, cache);
    case PreparedGroup::Road::kPieces:
      DrawStripsByMisses(group.pieceStrips, cornerVertex, cache);
      return std::move(group.pieceStrips);
    case PreparedGroup::Road::kSearch: break;
  }
  return SearchStrips(group.mesh, group.table, group.sets, cornerVertex, cache, options, pool);
}

}  // namespace stripconv
