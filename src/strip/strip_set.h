// StripSet: the material groups of a mesh and their strips.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/mesh_types.h"
#include "base/triple_table.h"
#include "strip/core/strip_types.h"
#include "strip/strip_options.h"

namespace stripconv {

struct StripGroup {
  TripleKey key = {kUnset, kUnset, kUnset};      // merged (texturedMarker, textureIndex, materialFlags)
  std::vector<const TriangleRecord*> triangles;  // oldest first; built newest first
  std::vector<Strip> strips;                     // in the strip search's listing order
  std::vector<int32_t> order;                    // drawing order: indices into strips
  int32_t searchVertexTotal = 0;                 // statistics of the best genome
  int32_t searchSwapCount = 0;
  // Triangles that draw nothing, by cause. Repeated: on the same corners as
  // an earlier triangle, in either winding, and dropped. Collapsed: two
  // corners on one output vertex, dropped, or kept (a textured seam pair of
  // corners) and drawn as a swap.
  int32_t repeatedTriangles = 0;
  int32_t collapsedTriangles = 0;
};

// What a group's strips are bound to be, whatever the search finds.
struct StripBound {
  int32_t drawnTriangles = 0;  // its triangles less the degenerate and duplicate ones, in either mode
  int64_t fewestStrips = 0;    // no strips of maxStripLength entries draw them in fewer
};

class StripMode;  // what differs between the modes, in strip_set.cpp

// Sorts triangles into material groups, strips each group with the mode its
// options choose (the genetic search, or --optimize's builder) and schedules
// the strips for the renderer's vertex cache.
class StripSet {
 public:
  explicit StripSet(int32_t triangleCapacity, StripSearchOptions options = {});
  ~StripSet();
  StripSet(const StripSet&) = delete;
  StripSet& operator=(const StripSet&) = delete;

  void AddTriangle(const TriangleRecord& record);  // record stays valid until Build returns
  // Before Build, without searching: what each group's strips will be at
  // the least, so that limits on them can be checked before the search.
  std::vector<StripBound> BoundStrips(int32_t maxStripLength) const;
  void Build(int32_t maxStripLength);
  void ScheduleStrips(int32_t cacheSize);

  int32_t GroupCount() const { return static_cast<int32_t>(groups_.size()); }
  // Also before Build, for each group that BoundStrips bounds.
  TripleKey GroupKey(int32_t group) const { return groupKeys_.Entry(group); }
  // A group key is {textured marker, texture index, material flags}.
  int32_t GroupTextureIndex(int32_t group) const { return GroupKey(group)[1]; }
  int32_t GroupMaterialFlags(int32_t group) const { return GroupKey(group)[2]; }
  int32_t StripCount(int32_t group) const {
    return static_cast<int32_t>(groups_[static_cast<std::size_t>(group)].strips.size());
  }
  const Strip& GetStrip(int32_t group, int32_t position) const;  // drawing order
  int32_t TotalLoads() const { return totalLoads_; }
  // The group's triangles that draw nothing, by cause (after Build).
  int32_t RepeatedTriangles(int32_t group) const { return groups_[static_cast<std::size_t>(group)].repeatedTriangles; }
  int32_t CollapsedTriangles(int32_t group) const {
    return groups_[static_cast<std::size_t>(group)].collapsedTriangles;
  }

 private:
  const StripSearchOptions options_;       // the caller's, as given
  const std::unique_ptr<StripMode> mode_;  // chosen once, from options_.optimize
  int32_t totalLoads_ = 0;
  TripleTable groupKeys_;
  std::vector<std::vector<const TriangleRecord*>> pending_;  // per group until Build
  std::vector<StripGroup> groups_;                           // empty until Build
};

}  // namespace stripconv
