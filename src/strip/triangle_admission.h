// The admission rule for one group's triangles, shared by both modes.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace stripconv {

enum class TriangleVerdict {
  kDegenerate,  // two corners the same: refused
  kDuplicate,   // the corners of a connected triangle, in either winding: refused
  kIsolated,    // admitted, but an edge already has two users: a strip of its own
  kConnected,   // admitted and linked across its edges
};

inline bool IsAdmitted(TriangleVerdict verdict) {
  return verdict == TriangleVerdict::kIsolated || verdict == TriangleVerdict::kConnected;
}

// Judges a group's triangles one at a time, in order, and numbers the edges
// of the connected ones in order of creation (edge k of a triangle runs from
// corner k to corner k + 1).
class TriangleAdmission {
 public:
  static constexpr int32_t kNoEdge = -1;

  explicit TriangleAdmission(int32_t triangleCapacity);

  TriangleVerdict Admit(int32_t x, int32_t y, int32_t z);

  // The edge between p and q in either direction, or kNoEdge.
  int32_t FindEdge(int32_t p, int32_t q) const;
  // The connected triangles that share edge e.
  int32_t EdgeUses(int32_t e) const { return edgeUses_[static_cast<std::size_t>(e)]; }

 private:
  using CornerSet = std::array<int32_t, 3>;  // sorted
  struct CornerSetHash {
    std::size_t operator()(const CornerSet& c) const;
  };

  // Each unordered corner pair has at most one edge, and each corner set at
  // most one connected triangle. Neither is iterated, so their order decides
  // nothing.
  std::unordered_map<uint64_t, int32_t> edgeIndex_;
  std::vector<int32_t> edgeUses_;
  std::unordered_set<CornerSet, CornerSetHash> connectedCorners_;
};

// The triangles that the rule admits, in order.
template <typename Triangle>
std::vector<Triangle> AdmittedTriangles(const std::vector<Triangle>& triangles) {
  std::vector<Triangle> admitted;
  admitted.reserve(triangles.size());
  TriangleAdmission admission(static_cast<int32_t>(triangles.size()));
  for (const Triangle& t : triangles) {
    if (IsAdmitted(admission.Admit(t[0], t[1], t[2]))) admitted.push_back(t);
  }
  return admitted;
}

}  // namespace stripconv
