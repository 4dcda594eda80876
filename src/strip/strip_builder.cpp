// StripBuilder: admits triangles and links them across shared edges.

#include "strip/strip_builder.h"

namespace stripconv {

StripBuilder::StripBuilder(int32_t triangleCapacity) {
  if (triangleCapacity > 0) {
    triangleRecords_.reserve(static_cast<std::size_t>(triangleCapacity));
    edgeRecords_.reserve(3 * static_cast<std::size_t>(triangleCapacity));
    edgeIndex_.reserve(3 * static_cast<std::size_t>(triangleCapacity));
    connectedCorners_.reserve(static_cast<std::size_t>(triangleCapacity));
  }
}

int32_t StripBuilder::FindEdge(int32_t p, int32_t q) const {
  const auto found = edgeIndex_.find(EdgeKey(p, q));
  return found == edgeIndex_.end() ? kNoEdge : found->second;
}

StripBuilder::CornerSet StripBuilder::SortedCorners(int32_t x, int32_t y, int32_t z) {
  CornerSet c = {x, y, z};
  std::sort(c.begin(), c.end());
  return c;
}

std::size_t StripBuilder::CornerSetHash::operator()(const CornerSet& c) const {
  uint64_t h = 0x9e3779b97f4a7c15u;
  for (int32_t v : c) h = (h ^ static_cast<uint32_t>(v)) * 0xff51afd7ed558ccdu;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// The same three corners in either cyclic order: (y, x, z) repeats (x, y, z)
// with the opposite winding and would draw the same face twice. Both orders
// together are every order, so the corner set decides.
bool StripBuilder::IsDuplicate(int32_t x, int32_t y, int32_t z) const {
  return connectedCorners_.contains(SortedCorners(x, y, z));
}

void StripBuilder::AddTriangle(int32_t x, int32_t y, int32_t z) {
  if (x == y || y == z || z == x) {
    ++degenerateCount_;
    return;
  }
  if (IsDuplicate(x, y, z)) {
    ++duplicateCount_;
    return;
  }

  const int32_t t = TriangleRecordCount();
  triangleRecords_.push_back(BuilderTriangle{});
  BuilderTriangle& triangle = triangleRecords_.back();
  triangle.corners = {x, y, z, x};
  ++acceptedCount_;
  for (int32_t corner : {x, y, z}) {
    if (corner + 1 > cornerSpan_) cornerSpan_ = corner + 1;
  }

  // A third user of an edge would make it non-manifold: such a triangle
  // becomes a strip of its own and adds nothing to the graph.
  for (int k = 0; k < 3; ++k) {
    const int32_t e = FindEdge(triangle.corners[k], triangle.corners[k + 1]);
    if (e != kNoEdge && edgeRecords_[e].useCount == 2) {
      isolated_.push_back(t);
      return;
    }
  }

  connected_.push_back(t);
  connectedCorners_.insert(SortedCorners(x, y, z));
  for (int k = 0; k < 3; ++k) {
    const int32_t p = triangle.corners[k];
    const int32_t q = triangle.corners[k + 1];
    int32_t e = FindEdge(p, q);
    if (e == kNoEdge) {
      e = EdgeRecordCount();
      edgeRecords_.push_back(BuilderEdge{p, q, kNoTriangle, kNoTriangle, 1});
      edgeIndex_.emplace(EdgeKey(p, q), e);
    } else {
      ++edgeRecords_[e].useCount;
    }
    BuilderEdge& edge = edgeRecords_[e];
    if (edge.first == q && edge.second == p) {
      edge.reverse = t;
    } else {
      edge.forward = t;  // a second triangle running the same way replaces the first
    }
    triangle.triangleEdges[k] = e;
  }
}

void StripBuilder::SplitEdges() {
  edgeCount_ = EdgeRecordCount();
  edges_.clear();
  boundaryEdges_.clear();
  std::vector<int32_t> moved;  // in walking order
  // Edges were created at the front of the list, so the front is the newest.
  for (int32_t e = edgeCount_ - 1; e >= 0; --e) {
    const BuilderEdge& edge = edgeRecords_[e];
    // Two users running the same way leave reverse empty: no walk can cross
    // such an edge, so joining it would strand a triangle outside every strip.
    const bool crossable = edge.useCount == 2 && edge.reverse != kNoTriangle;
    if (crossable) {
      edges_.push_back(e);
    } else {
      moved.push_back(e);
    }
  }
  // Each moved edge goes to the front of the boundary list.
  boundaryEdges_.assign(moved.rbegin(), moved.rend());
}

}  // namespace stripconv
