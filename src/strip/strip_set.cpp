// Sorts triangles into material groups and strips each group in the mode its
// options choose: the genetic search, or --optimize's builder.

#include "strip/strip_set.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "strip/core/strip_pieces.h"
#include "strip/core/strip_thread_pool.h"
#include "strip/core/triangle_admission.h"
#include "strip/core/vertex_cache.h"
#include "strip/genetic/strip_builder.h"
#include "strip/genetic/strip_random.h"
#include "strip/genetic/strip_search.h"
#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/optimize_group_prepare.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {

namespace {

// Corners are keyed by vertex, and by uv as well in a textured group, so a
// vertex on a texture seam becomes two corners and no strip crosses the seam.
// The builder sees the group's triangles newest first.
std::vector<std::array<int32_t, 3>> CornerTriangles(const std::vector<const TriangleRecord*>& records, bool textured,
                                                    TripleTable& corners) {
  std::vector<std::array<int32_t, 3>> triangles;
  triangles.reserve(records.size());
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const TriangleRecord& record = **it;
    std::array<int32_t, 3> number;
    for (int k = 0; k < 3; ++k) {
      number[k] = corners.FindOrAdd({record.vertex[k], textured ? record.uv[k] : kUnset, kUnset});
    }
    triangles.push_back(number);
  }
  return triangles;
}

bool IsTexturedKey(const TripleKey& key) { return (key[0] & 1) != 0; }

// A group's triangles as corner numbers, with the table that numbers them.
struct GroupCorners {
  TripleTable corners = TripleTable(0);
  std::vector<std::array<int32_t, 3>> triangles;
};

GroupCorners NumberCorners(const StripGroup& group) {
  // Sized for this group alone: sizing every group for the whole set would
  // cost time and memory in proportion to groups times triangles.
  GroupCorners out{TripleTable(3 * static_cast<int32_t>(group.triangles.size())), {}};
  out.triangles = CornerTriangles(group.triangles, IsTexturedKey(group.key), out.corners);
  return out;
}

bool HasRepeatedCorner(const std::array<int32_t, 3>& t) { return t[0] == t[1] || t[1] == t[2] || t[2] == t[0]; }

// Counts only; the admission rule itself lives with the builders.
void CountDroppedTriangles(StripGroup& group, const std::vector<std::array<int32_t, 3>>& triangles,
                           const std::vector<std::array<int32_t, 3>>& admitted, const TripleTable& corners) {
  int32_t collapsed = 0;
  for (const auto& t : triangles) collapsed += HasRepeatedCorner(t) ? 1 : 0;
  group.repeatedTriangles = static_cast<int32_t>(triangles.size() - admitted.size()) - collapsed;
  for (const auto& t : admitted) {
    const std::array<int32_t, 3> vertices = {corners.Entry(t[0])[0], corners.Entry(t[1])[0], corners.Entry(t[2])[0]};
    collapsed += HasRepeatedCorner(vertices) ? 1 : 0;
  }
  group.collapsedTriangles = collapsed;
}

// The triangles the builder kept, which AdmitTriangles would have given.
std::vector<std::array<int32_t, 3>> BuilderTriangles(const StripBuilder& builder) {
  std::vector<std::array<int32_t, 3>> admitted(static_cast<std::size_t>(builder.TriangleRecordCount()));
  for (int32_t t = 0; t < builder.TriangleRecordCount(); ++t) {
    const auto& c = builder.Triangle(t).corners;
    admitted[static_cast<std::size_t>(t)] = {c[0], c[1], c[2]};
  }
  return admitted;
}

// The optimizer weighs its effort by the whole mesh, which the set knows
// only when Build starts: the settings it hands on carry the mesh's totals.
OptimizeOptions WithMeshTotals(OptimizeOptions settings, const std::vector<int64_t>& trianglesBefore) {
  settings.meshTriangles = trianglesBefore.back();
  settings.meshGroups = static_cast<int32_t>(trianglesBefore.size() - 1);
  return settings;
}

// Corner numbers back to output vertices and uvs, in strip order.
void AppendCorners(Strip& strip, const std::vector<int32_t>& stripCorners, const TripleTable& corners) {
  for (int32_t corner : stripCorners) {
    const TripleKey& entry = corners.Entry(corner);
    strip.vertices.push_back(entry[0]);
    strip.uvs.push_back(entry[1]);
  }
}

}  // namespace

// The steps that differ between the modes. The set makes one, from its
// options, and keeps it for its life: a mode may carry state across groups
// and Builds (the genetic search's random sequence, the optimizer's cache).
class StripMode {
 public:
  // What one Build shares across its groups.
  struct BuildScope {
    int32_t maxStripLength = kMaxStripLength;
    int32_t groupCount = 0;
    std::vector<int64_t> trianglesBefore;  // per group, and the total last
    StripThreadPool* pool = nullptr;       // when more than one thread works
  };

  virtual ~StripMode() = default;
  virtual StripBound Bound(const std::vector<CornerTriangle>& triangles, int32_t maxStripLength) const = 0;
  virtual void Begin(const BuildScope& scope) = 0;  // once a Build, before its first group
  // Fills every group's strips, in listing order, and their dropped counts.
  virtual void BuildGroups(std::vector<StripGroup>& groups, const BuildScope& scope) = 0;
  // Sets the drawing order, slots and loads; returns the loads of all groups.
  virtual int32_t Schedule(std::vector<StripGroup>& groups, int32_t cacheSize) const = 0;
};

namespace {

// The default: a genetic search per group over the builder's interior edges,
// then one schedule of every group's strips against the vertex cache.
class GeneticMode final : public StripMode {
 public:
  explicit GeneticMode(std::function<void(const StripProgress&)> progress) : progress_(std::move(progress)) {}

  // The search's strips go only across the interior edges of the group's
  // graph, so each connected piece of it is stripped on its own.
  StripBound Bound(const std::vector<CornerTriangle>& triangles, int32_t maxStripLength) const override {
    StripBuilder builder(static_cast<int32_t>(triangles.size()));
    for (const auto& t : triangles) builder.AddTriangle(t[0], t[1], t[2]);
    builder.SplitEdges();
    // An isolated triangle, or one without interior edges, is a piece of its own.
    StripPieces pieces(builder.TriangleRecordCount());
    for (const int32_t e : builder.Edges()) pieces.Join(builder.Edge(e).forward, builder.Edge(e).reverse);
    return {builder.AcceptedCount(), pieces.FewestStrips(maxStripLength)};
  }

  void Begin(const BuildScope&) override {}

  // In group order: the random sequence runs on from one group to the next.
  void BuildGroups(std::vector<StripGroup>& groups, const BuildScope& scope) override {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const GroupCorners numbered = NumberCorners(groups[g]);
      BuildGroup(groups[g], static_cast<int32_t>(g), numbered.triangles, numbered.corners, scope);
    }
  }

  int32_t Schedule(std::vector<StripGroup>& groups, int32_t cacheSize) const override {
    int32_t loads = 0;
    VertexCache cache(cacheSize);
    for (StripGroup& group : groups) loads += ScheduleGroup(group.strips, group.order, cache);
    return loads;
  }

 private:
  void BuildGroup(StripGroup& group, int32_t index, const std::vector<CornerTriangle>& triangles,
                  const TripleTable& corners, const BuildScope& scope) {
    StripBuilder builder(static_cast<int32_t>(triangles.size()));
    for (const auto& t : triangles) builder.AddTriangle(t[0], t[1], t[2]);
    CountDroppedTriangles(group, triangles, BuilderTriangles(builder), corners);
    if (builder.AcceptedCount() == 0) return;

    std::function<void(int32_t, float)> onGeneration;
    if (progress_) {
      onGeneration = [this, index, &scope](int32_t generation, float best) {
        progress_({index, scope.groupCount, generation, kGenerationCount, best, SearchShare(scope, index, generation)});
      };
    }
    StripSearchResult result = RunStripSearch(builder, scope.maxStripLength, random_, scope.pool, onGeneration);
    group.searchVertexTotal = result.vertexTotal;
    group.searchSwapCount = result.swapCount;
    group.strips.resize(result.strips.size());
    for (std::size_t k = 0; k < result.strips.size(); ++k) AppendCorners(group.strips[k], result.strips[k], corners);
    // Listing order until Schedule sets the drawing order.
    group.order.resize(group.strips.size());
    for (std::size_t k = 0; k < group.order.size(); ++k) group.order[k] = static_cast<int32_t>(k);
  }

  // Each group's search costs about the same per triangle, so the share done
  // weighs groups by their triangles.
  static double SearchShare(const BuildScope& scope, int32_t group, int32_t generation) {
    const auto g = static_cast<std::size_t>(group);
    const std::vector<int64_t>& before = scope.trianglesBefore;
    const int64_t total = before.back();
    if (total <= 0 || g + 1 >= before.size()) return 0;
    const double within = static_cast<double>(before[g + 1] - before[g]) * generation / kGenerationCount;
    return (static_cast<double>(before[g]) + within) / static_cast<double>(total);
  }

  std::function<void(const StripProgress&)> progress_;
  StripRandom random_;  // one sequence for every group, in group order
};

// --optimize: each group is stripped, ordered and scheduled in one pass
// against the cache that the earlier groups left.
class OptimizeMode final : public StripMode {
 public:
  explicit OptimizeMode(const OptimizeOptions& settings) : settings_(settings) {}

  // Its strips go across a wider adjacency (isolated triangles joined too),
  // whose pieces it counts the same way before its own search, from the
  // group mesh it builds for it; here only the total bounds them.
  StripBound Bound(const std::vector<CornerTriangle>& triangles, int32_t maxStripLength) const override {
    const int64_t perStrip = std::max(maxStripLength - 2, 1);
    const auto drawn = static_cast<int32_t>(AdmitTriangles(triangles).size());
    return {drawn, (drawn + perStrip - 1) / perStrip};
  }

  void Begin(const BuildScope& scope) override {
    cache_ = OptimizerCache{};
    meshSettings_ = WithMeshTotals(settings_, scope.trianglesBefore);
  }

  // Everything before a group's first strip needs no other group, so with
  // more than one thread the groups are made ready side by side; they are
  // stripped in order, each against the cache the earlier ones left. The
  // strips are the same for any thread count.
  void BuildGroups(std::vector<StripGroup>& groups, const BuildScope& scope) override {
    std::vector<ReadyGroup> ready(groups.size());
    PrepareAndFinishInOrder(
        PrepareGroupsAhead(meshSettings_) ? scope.pool : nullptr, static_cast<int32_t>(groups.size()),
        [&](int32_t g) { ready[static_cast<std::size_t>(g)] = Prepare(groups[static_cast<std::size_t>(g)]); },
        [&](int32_t g) {
          Finish(groups[static_cast<std::size_t>(g)], ready[static_cast<std::size_t>(g)], scope.pool);
          ready[static_cast<std::size_t>(g)] = ReadyGroup();  // its memory back once its strips are out
        });
  }

  // Scheduled while the strips were made.
  int32_t Schedule(std::vector<StripGroup>& groups, int32_t) const override {
    int32_t loads = 0;
    for (const StripGroup& group : groups) {
      for (const Strip& strip : group.strips) loads += strip.loadCount();
    }
    return loads;
  }

 private:
  struct ReadyGroup {
    GroupCorners numbered = {};
    std::vector<int32_t> cornerVertex;
    PreparedGroup prepared;
  };

  ReadyGroup Prepare(StripGroup& group) const {
    ReadyGroup ready{NumberCorners(group), {}, {}};
    const std::vector<CornerTriangle> admitted = AdmitTriangles(ready.numbered.triangles);
    CountDroppedTriangles(group, ready.numbered.triangles, admitted, ready.numbered.corners);
    ready.cornerVertex.reserve(static_cast<std::size_t>(ready.numbered.corners.Count()));
    for (const TripleKey& key : ready.numbered.corners.Export()) ready.cornerVertex.push_back(key[0]);
    ready.prepared = PrepareGroup(admitted, ready.cornerVertex, meshSettings_);
    return ready;
  }

  void Finish(StripGroup& group, ReadyGroup& ready, StripThreadPool* pool) {
    std::vector<OptimizedStrip> strips =
        StripPreparedGroup(ready.prepared, ready.cornerVertex, cache_, meshSettings_, pool);
    group.strips.resize(strips.size());
    group.order.resize(strips.size());
    for (std::size_t k = 0; k < strips.size(); ++k) {
      Strip& strip = group.strips[k];
      AppendCorners(strip, strips[k].corners, ready.numbered.corners);
      strip.slots = std::move(strips[k].slots);
      strip.loads = std::move(strips[k].loads);
      group.order[k] = static_cast<int32_t>(k);
    }
  }

  const OptimizeOptions settings_;  // as the caller gave them
  OptimizeOptions meshSettings_;    // the same with this Build's mesh totals
  OptimizerCache cache_;            // carried across the groups of a Build
};

std::unique_ptr<StripMode> MakeMode(const StripSearchOptions& options) {
  if (options.optimize) return std::make_unique<OptimizeMode>(options.optimizer);
  return std::make_unique<GeneticMode>(options.progress);
}

}  // namespace

StripSet::StripSet(int32_t triangleCapacity, StripSearchOptions options)
    : options_(std::move(options)), mode_(MakeMode(options_)), groupKeys_(triangleCapacity) {}

StripSet::~StripSet() = default;

void StripSet::AddTriangle(const TriangleRecord& record) {
  const int32_t group = groupKeys_.FindOrAdd({record.texturedMarker, record.textureIndex, record.materialFlags});
  if (group >= static_cast<int32_t>(pending_.size())) pending_.resize(static_cast<std::size_t>(group) + 1);
  pending_[static_cast<std::size_t>(group)].push_back(&record);
}

void StripSet::Build(int32_t maxStripLength) {
  const int32_t threads = std::min(options_.threads > 0 ? options_.threads : UsableCoreCount(), kPopulationSize);
  std::unique_ptr<StripThreadPool> pool;
  if (threads > 1) pool = std::make_unique<StripThreadPool>(threads);
  const std::vector<TripleKey>& keys = groupKeys_.Export();
  StripMode::BuildScope scope;
  scope.maxStripLength = maxStripLength;
  scope.groupCount = static_cast<int32_t>(keys.size());
  scope.pool = pool.get();
  scope.trianglesBefore.assign(1, 0);
  for (const auto& triangles : pending_) {
    scope.trianglesBefore.push_back(scope.trianglesBefore.back() + static_cast<int64_t>(triangles.size()));
  }
  mode_->Begin(scope);
  groups_.assign(keys.size(), StripGroup{});
  for (std::size_t g = 0; g < keys.size(); ++g) {
    groups_[g].key = keys[g];
    if (g < pending_.size()) groups_[g].triangles = std::move(pending_[g]);
  }
  mode_->BuildGroups(groups_, scope);
  for (StripGroup& group : groups_) group.triangles.clear();  // the records may go away once Build returns
  pending_.clear();
}

// A strip of maxStripLength entries draws at most maxStripLength - 2
// triangles; each mode bounds its own strips from that.
std::vector<StripBound> StripSet::BoundStrips(int32_t maxStripLength) const {
  const std::vector<TripleKey>& keys = groupKeys_.Export();
  std::vector<StripBound> bounds(keys.size());
  for (std::size_t g = 0; g < keys.size() && g < pending_.size(); ++g) {
    TripleTable corners(3 * static_cast<int32_t>(pending_[g].size()));
    bounds[g] = mode_->Bound(CornerTriangles(pending_[g], IsTexturedKey(keys[g]), corners), maxStripLength);
  }
  return bounds;
}

void StripSet::ScheduleStrips(int32_t cacheSize) { totalLoads_ = mode_->Schedule(groups_, cacheSize); }

const Strip& StripSet::GetStrip(int32_t group, int32_t position) const {
  const StripGroup& g = groups_[static_cast<std::size_t>(group)];
  return g.strips[static_cast<std::size_t>(g.order[static_cast<std::size_t>(position)])];
}

}  // namespace stripconv
