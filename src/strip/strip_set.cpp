#include "strip/strip_set.h"

#include <algorithm>

#include "strip/optimize_cache.h"
#include "strip/strip_builder.h"
#include "strip/strip_optimizer.h"
#include "strip/strip_search.h"
#include "strip/strip_thread_pool.h"
#include "strip/vertex_cache.h"

namespace stripconv {

StripSet::StripSet(int32_t triangleCapacity, StripSearchOptions options)
    : groupKeys_(triangleCapacity), options_(options) {}

StripSet::~StripSet() = default;

int32_t StripSet::AddTriangle(const TriangleRecord& record) {
  const int32_t group = groupKeys_.FindOrAdd({record.texturedMarker, record.textureIndex, record.materialFlags});
  if (group >= static_cast<int32_t>(pending_.size())) pending_.resize(static_cast<std::size_t>(group) + 1);
  pending_[static_cast<std::size_t>(group)].push_back(&record);
  return ++triangleCount_;
}

int32_t StripSet::Build(int32_t maxStripLength) {
  maxStripLength_ = maxStripLength;
  const int32_t threads = std::min(options_.threads > 0 ? options_.threads : UsableCoreCount(), kPopulationSize);
  if (threads > 1) pool_ = std::make_unique<StripThreadPool>(threads);
  if (options_.optimize) optimizerCache_ = std::make_unique<OptimizerCache>();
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
  return GroupCount();
}

// Corners are keyed by vertex, and by uv as well in a textured group, so a
// vertex on a texture seam becomes two corners and no strip crosses the seam.
void StripSet::BuildGroup(StripGroup& group, int32_t index) {
  const bool textured = (group.key[0] & 1) != 0;
  // Sized for this group alone: sizing every group for the whole set would
  // cost time and memory in proportion to groups times triangles.
  const int32_t groupTriangles = static_cast<int32_t>(group.triangles.size());
  const int32_t cornerCapacity = 3 * groupTriangles;
  TripleTable corners(cornerCapacity);
  std::vector<std::array<int32_t, 3>> triangles;
  triangles.reserve(group.triangles.size());
  for (auto it = group.triangles.rbegin(); it != group.triangles.rend(); ++it) {
    const TriangleRecord& record = **it;
    std::array<int32_t, 3> number;
    for (int k = 0; k < 3; ++k) {
      number[k] = corners.FindOrAdd({record.vertex[k], textured ? record.uv[k] : kUnset, kUnset});
    }
    triangles.push_back(number);
  }
  if (options_.optimize) return OptimizeGroup(group, triangles, corners);

  StripBuilder builder(cornerCapacity, groupTriangles);
  for (const auto& t : triangles) builder.AddTriangle(t[0], t[1], t[2]);
  if (builder.AcceptedCount() == 0) return;

  std::function<void(int32_t, float)> onGeneration;
  if (options_.progress) {
    onGeneration = [this, index](int32_t generation, float best) {
      options_.progress({index, GroupCount(), generation, kGenerationCount, best});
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
void StripSet::OptimizeGroup(StripGroup& group, const std::vector<std::array<int32_t, 3>>& triangles,
                             const TripleTable& corners) {
  std::vector<int32_t> cornerVertex;
  cornerVertex.reserve(static_cast<std::size_t>(corners.Count()));
  for (const TripleKey& key : corners.Export()) cornerVertex.push_back(key[0]);
  std::vector<OptimizedStrip> strips =
      OptimizeGroupStrips(triangles, cornerVertex, *optimizerCache_, options_.optimizer, pool_.get());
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

int32_t StripSet::ScheduleStrips(int32_t cacheSize) {
  totalLoads_ = 0;
  if (options_.optimize) {  // scheduled while the strips were made
    for (const StripGroup& group : groups_) {
      for (const Strip& strip : group.strips) totalLoads_ += strip.loadCount();
    }
    return GroupCount();
  }
  VertexCache cache(cacheSize);
  for (StripGroup& group : groups_) {
    totalLoads_ += ScheduleGroup(group.strips, group.order, cache, maxStripLength_);
  }
  return GroupCount();
}

const Strip& StripSet::GetStrip(int32_t group, int32_t position) const {
  const StripGroup& g = groups_[static_cast<std::size_t>(group)];
  return g.strips[static_cast<std::size_t>(g.order[static_cast<std::size_t>(position)])];
}

}  // namespace stripconv
