// Sorts triangles into material groups and strips each group.

#include "strip/strip_set.h"

#include <algorithm>

#include "strip/core/strip_pieces.h"
#include "strip/core/strip_thread_pool.h"
#include "strip/core/triangle_admission.h"
#include "strip/core/vertex_cache.h"
#include "strip/genetic/strip_builder.h"
#include "strip/genetic/strip_search.h"
#include "strip/optimize/optimize_cache.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {

namespace {

// Corners are keyed by vertex, and by uv as well in a textured group, so a
// vertex on a texture seam becomes two corners and no strip crosses the seam.
// The builder sees the group's triangles newest first.
std::vector<std::array<int32_t, 3>> CornerTriangles(const std::vector<const TriangleRecord*>& records,
                                                    bool textured, TripleTable& corners) {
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

}  // namespace

StripSet::StripSet(int32_t triangleCapacity, StripSearchOptions options)
    : groupKeys_(triangleCapacity), options_(options) {}

StripSet::~StripSet() = default;

void StripSet::AddTriangle(const TriangleRecord& record) {
  const int32_t group = groupKeys_.FindOrAdd({record.texturedMarker, record.textureIndex, record.materialFlags});
  if (group >= static_cast<int32_t>(pending_.size())) pending_.resize(static_cast<std::size_t>(group) + 1);
  pending_[static_cast<std::size_t>(group)].push_back(&record);
}

void StripSet::Build(int32_t maxStripLength) {
  maxStripLength_ = maxStripLength;
  const int32_t threads = std::min(options_.threads > 0 ? options_.threads : UsableCoreCount(), kPopulationSize);
  if (threads > 1) pool_ = std::make_unique<StripThreadPool>(threads);
  if (options_.optimize) optimizerCache_ = std::make_unique<OptimizerCache>();
  options_.optimizer.meshTriangles = 0;
  for (const auto& triangles : pending_) options_.optimizer.meshTriangles += static_cast<int64_t>(triangles.size());
  options_.optimizer.meshGroups = static_cast<int32_t>(pending_.size());
  trianglesBefore_.assign(1, 0);
  for (const auto& triangles : pending_) {
    trianglesBefore_.push_back(trianglesBefore_.back() + static_cast<int64_t>(triangles.size()));
  }
  const std::vector<TripleKey>& keys = groupKeys_.Export();
  groups_.assign(keys.size(), StripGroup{});
  for (std::size_t g = 0; g < keys.size(); ++g) {
    StripGroup& group = groups_[g];
    group.key = keys[g];
    if (g < pending_.size()) group.triangles = std::move(pending_[g]);
    BuildGroup(group, static_cast<int32_t>(g));
    group.triangles.clear();  // the records may go away once Build returns
  }
  pending_.clear();
  pool_.reset();
}

// Each group's search costs about the same per triangle, so the share done
// weighs groups by their triangles.
double StripSet::SearchShare(int32_t group, int32_t generation) const {
  const auto g = static_cast<std::size_t>(group);
  const int64_t total = trianglesBefore_.back();
  if (total <= 0 || g + 1 >= trianglesBefore_.size()) return 0;
  const double within = static_cast<double>(trianglesBefore_[g + 1] - trianglesBefore_[g]) * generation / kGenerationCount;
  return (static_cast<double>(trianglesBefore_[g]) + within) / static_cast<double>(total);
}

// A strip of maxStripLength entries draws at most maxStripLength - 2
// triangles. The genetic search's strips go only across the interior edges
// of the group's graph, so each connected piece of it is stripped on its own.
// The optimizer's go across a wider adjacency (isolated triangles joined
// too), whose pieces it counts the same way before its own search, from the
// group mesh it builds for it; here only the total bounds them.
std::vector<StripBound> StripSet::BoundStrips(int32_t maxStripLength) const {
  const int64_t perStrip = std::max(maxStripLength - 2, 1);
  const auto fewest = [perStrip](int64_t triangles) { return (triangles + perStrip - 1) / perStrip; };
  const std::vector<TripleKey>& keys = groupKeys_.Export();
  std::vector<StripBound> bounds(keys.size());
  for (std::size_t g = 0; g < keys.size() && g < pending_.size(); ++g) {
    const int32_t groupTriangles = static_cast<int32_t>(pending_[g].size());
    TripleTable corners(3 * groupTriangles);
    const auto triangles = CornerTriangles(pending_[g], IsTexturedKey(keys[g]), corners);
    StripBound& bound = bounds[g];
    if (options_.optimize) {
      bound.drawnTriangles = static_cast<int32_t>(AdmitTriangles(triangles).size());
      bound.fewestStrips = fewest(bound.drawnTriangles);
      continue;
    }
    StripBuilder builder(groupTriangles);
    for (const auto& t : triangles) builder.AddTriangle(t[0], t[1], t[2]);
    builder.SplitEdges();
    bound.drawnTriangles = builder.AcceptedCount();
    // An isolated triangle, or one without interior edges, is a piece of its own.
    StripPieces pieces(builder.TriangleRecordCount());
    for (const int32_t e : builder.Edges()) pieces.Join(builder.Edge(e).forward, builder.Edge(e).reverse);
    bound.fewestStrips = pieces.FewestStrips(maxStripLength);
  }
  return bounds;
}

void StripSet::BuildGroup(StripGroup& group, int32_t index) {
  // Sized for this group alone: sizing every group for the whole set would
  // cost time and memory in proportion to groups times triangles.
  const int32_t groupTriangles = static_cast<int32_t>(group.triangles.size());
  const int32_t cornerCapacity = 3 * groupTriangles;
  TripleTable corners(cornerCapacity);
  const std::vector<std::array<int32_t, 3>> triangles =
      CornerTriangles(group.triangles, IsTexturedKey(group.key), corners);
  if (options_.optimize) {
    const std::vector<std::array<int32_t, 3>> admitted = AdmitTriangles(triangles);
    CountDroppedTriangles(group, triangles, admitted, corners);
    return OptimizeGroup(group, admitted, corners);
  }

  StripBuilder builder(groupTriangles);
  for (const auto& t : triangles) builder.AddTriangle(t[0], t[1], t[2]);
  CountDroppedTriangles(group, triangles, BuilderTriangles(builder), corners);
  if (builder.AcceptedCount() == 0) return;

  std::function<void(int32_t, float)> onGeneration;
  if (options_.progress) {
    onGeneration = [this, index](int32_t generation, float best) {
      options_.progress({index, GroupCount(), generation, kGenerationCount, best, SearchShare(index, generation)});
    };
  }
  StripSearchResult result = RunStripSearch(builder, maxStripLength_, random_, pool_.get(), onGeneration);
  group.searchVertexTotal = result.vertexTotal;
  group.searchSwapCount = result.swapCount;
  group.strips.resize(result.strips.size());
  for (std::size_t k = 0; k < result.strips.size(); ++k) {
    Strip& strip = group.strips[k];
    for (int32_t corner : result.strips[k]) {
      const TripleKey& entry = corners.Entry(corner);
      strip.vertices.push_back(entry[0]);
      strip.uvs.push_back(entry[1]);
    }
  }
  // Listing order until ScheduleStrips sets the drawing order.
  group.order.resize(group.strips.size());
  for (std::size_t k = 0; k < group.order.size(); ++k) group.order[k] = static_cast<int32_t>(k);
}

// The optimizer strips, orders and schedules a group in one pass against the
// cache that the earlier groups left.
void StripSet::OptimizeGroup(StripGroup& group, const std::vector<std::array<int32_t, 3>>& admitted,
                             const TripleTable& corners) {
  std::vector<int32_t> cornerVertex;
  cornerVertex.reserve(static_cast<std::size_t>(corners.Count()));
  for (const TripleKey& key : corners.Export()) cornerVertex.push_back(key[0]);
  std::vector<OptimizedStrip> strips =
      OptimizeAdmittedStrips(admitted, cornerVertex, *optimizerCache_, options_.optimizer, pool_.get());
  group.strips.resize(strips.size());
  group.order.resize(strips.size());
  for (std::size_t k = 0; k < strips.size(); ++k) {
    Strip& strip = group.strips[k];
    for (int32_t corner : strips[k].corners) {
      const TripleKey& entry = corners.Entry(corner);
      strip.vertices.push_back(entry[0]);
      strip.uvs.push_back(entry[1]);
    }
    strip.slots = std::move(strips[k].slots);
    strip.loads = std::move(strips[k].loads);
    group.order[k] = static_cast<int32_t>(k);
  }
}

void StripSet::ScheduleStrips(int32_t cacheSize) {
  totalLoads_ = 0;
  if (options_.optimize) {  // scheduled while the strips were made
    for (const StripGroup& group : groups_) {
      for (const Strip& strip : group.strips) totalLoads_ += strip.loadCount();
    }
    return;
  }
  VertexCache cache(cacheSize);
  for (StripGroup& group : groups_) {
    totalLoads_ += ScheduleGroup(group.strips, group.order, cache);
  }
}

const Strip& StripSet::GetStrip(int32_t group, int32_t position) const {
  const StripGroup& g = groups_[static_cast<std::size_t>(group)];
  return g.strips[static_cast<std::size_t>(g.order[static_cast<std::size_t>(position)])];
}

}  // namespace stripconv
