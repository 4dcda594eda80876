// StripBuilder: the adjacency graph of one group's triangles.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "strip/core/triangle_admission.h"

namespace stripconv {

inline constexpr int32_t kNoTriangle = -1;
inline constexpr int32_t kNoEdge = -1;

inline constexpr int32_t kEdgeOpen = 0;
inline constexpr int32_t kEdgeJoined = 1;   // a strip goes across it
inline constexpr int32_t kEdgeCut = 2;      // no strip goes across it; every boundary edge
inline constexpr int32_t kEdgeCrossed = 4;  // a walk has gone across it

struct BuilderStrip {
  std::vector<int32_t> corners;  // in order of appending
  int32_t count() const { return static_cast<int32_t>(corners.size()); }
};

struct BuilderTriangle {
  // x, y, z and x again, so that edge k runs from corners[k] to corners[k + 1].
  std::array<int32_t, 4> corners = {-1, -1, -1, -1};
  // Edge k of a connected triangle; kNoEdge for an isolated one.
  std::array<int32_t, 3> triangleEdges = {kNoEdge, kNoEdge, kNoEdge};
};

struct BuilderEdge {
  int32_t first = -1;  // in the direction of the triangle that created it
  int32_t second = -1;
  int32_t forward = kNoTriangle;  // runs along the edge from first to second
  int32_t reverse = kNoTriangle;  // runs along it from second to first
  int32_t useCount = 0;
};

// The adjacency graph of one material group's triangles, given as corner
// numbers. It only holds topology; decoding state lives in the decoder.
//
// Every list below is kept in walking order, front first. Members join a list
// at its front, so the front is the newest member; the order of these lists
// decides how genomes decode and where strips start.
class StripBuilder {
 public:
  explicit StripBuilder(int32_t triangleCapacity);

  // Admits (x, y, z) as a connected or isolated triangle, or rejects it as
  // degenerate or duplicate, by the rule of TriangleAdmission.
  void AddTriangle(int32_t x, int32_t y, int32_t z);

  // Moves every edge that is not crossable (one user, or two users running
  // the same way) to the boundary; what stays is the search's genome.
  void SplitEdges();

  // The edge between p and q in either direction, or kNoEdge.
  int32_t FindEdge(int32_t p, int32_t q) const { return admission_.FindEdge(p, q); }

  const BuilderTriangle& Triangle(int32_t t) const { return triangleRecords_[t]; }
  const BuilderEdge& Edge(int32_t e) const { return edgeRecords_[e]; }
  int32_t TriangleRecordCount() const { return static_cast<int32_t>(triangleRecords_.size()); }
  int32_t EdgeRecordCount() const { return static_cast<int32_t>(edgeRecords_.size()); }

  // Connected triangles, front first.
  std::vector<int32_t> Triangles() const { return FrontFirst(connected_); }
  std::vector<int32_t> IsolatedTriangles() const { return FrontFirst(isolated_); }
  // The interior edges, front first; empty until SplitEdges.
  const std::vector<int32_t>& Edges() const { return edges_; }

  // The highest corner number of an admitted triangle plus one.
  int32_t CornerSpan() const { return cornerSpan_; }
  int32_t InteriorCount() const { return static_cast<int32_t>(edges_.size()); }
  int32_t AcceptedCount() const { return acceptedCount_; }
  int32_t IsolatedCount() const { return static_cast<int32_t>(isolated_.size()); }
  int32_t DegenerateCount() const { return degenerateCount_; }
  int32_t DuplicateCount() const { return duplicateCount_; }
  int32_t EdgeCount() const { return edgeCount_; }
  int32_t BoundaryCount() const { return static_cast<int32_t>(boundaryEdges_.size()); }

 private:
  static std::vector<int32_t> FrontFirst(const std::vector<int32_t>& byAge) {
    return std::vector<int32_t>(byAge.rbegin(), byAge.rend());
  }
  int32_t cornerSpan_ = 0;
  std::vector<BuilderTriangle> triangleRecords_;  // admitted, in order of admission
  std::vector<BuilderEdge> edgeRecords_;          // in order of creation
  std::vector<int32_t> connected_;                // oldest first
  std::vector<int32_t> isolated_;                 // oldest first
  std::vector<int32_t> edges_;                    // front first; filled by SplitEdges
  std::vector<int32_t> boundaryEdges_;            // front first
  // Numbers the edges of connected triangles as edgeRecords_ holds them.
  TriangleAdmission admission_;
  int32_t acceptedCount_ = 0;
  int32_t degenerateCount_ = 0;
  int32_t duplicateCount_ = 0;
  int32_t edgeCount_ = 0;
};

}  // namespace stripconv
