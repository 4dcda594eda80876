// StripBuilder: admits triangles and links them across shared edges.

#include "strip/genetic/strip_builder.h"

namespace stripconv {

StripBuilder::StripBuilder(int32_t triangleCapacity) : admission_(triangleCapacity) {
  if (triangleCapacity > 0) {
    triangleRecords_.reserve(static_cast<std::size_t>(triangleCapacity));
    edgeRecords_.reserve(3 * static_cast<std::size_t>(triangleCapacity));
  }
}

void StripBuilder::AddTriangle(int32_t x, int32_t y, int32_t z) {
  const TriangleVerdict verdict = admission_.Admit(x, y, z);
  if (verdict == TriangleVerdict::kDegenerate) {
    ++degenerateCount_;
    return;
  }
  if (verdict == TriangleVerdict::kDuplicate) {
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

  // A non-manifold triangle becomes a strip of its own and adds nothing to
  // the graph.
  if (verdict == TriangleVerdict::kIsolated) {
    isolated_.push_back(t);
    return;
  }

  connected_.push_back(t);
  for (int k = 0; k < 3; ++k) {
    const int32_t p = triangle.corners[k];
    const int32_t q = triangle.corners[k + 1];
    const int32_t e = FindEdge(p, q);
    if (e == EdgeRecordCount()) edgeRecords_.push_back(BuilderEdge{p, q, kNoTriangle, kNoTriangle, 0});
    BuilderEdge& edge = edgeRecords_[e];
    ++edge.useCount;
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
