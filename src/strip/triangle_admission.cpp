// The admission rule: degenerate and duplicate triangles out, non-manifold
// ones apart.

#include "strip/triangle_admission.h"

#include <algorithm>

namespace stripconv {

namespace {

uint64_t EdgeKey(int32_t p, int32_t q) {
  const auto [lo, hi] = std::minmax(p, q);
  return (static_cast<uint64_t>(static_cast<uint32_t>(lo)) << 32) | static_cast<uint32_t>(hi);
}

}  // namespace

TriangleAdmission::TriangleAdmission(int32_t triangleCapacity) {
  if (triangleCapacity > 0) {
    edgeIndex_.reserve(3 * static_cast<std::size_t>(triangleCapacity));
    edgeUses_.reserve(3 * static_cast<std::size_t>(triangleCapacity));
    connectedCorners_.reserve(static_cast<std::size_t>(triangleCapacity));
  }
}

std::size_t TriangleAdmission::CornerSetHash::operator()(const CornerSet& c) const {
  uint64_t h = 0x9e3779b97f4a7c15u;
  for (int32_t v : c) h = (h ^ static_cast<uint32_t>(v)) * 0xff51afd7ed558ccdu;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

int32_t TriangleAdmission::FindEdge(int32_t p, int32_t q) const {
  const auto found = edgeIndex_.find(EdgeKey(p, q));
  return found == edgeIndex_.end() ? kNoEdge : found->second;
}

TriangleVerdict TriangleAdmission::Admit(int32_t x, int32_t y, int32_t z) {
  if (x == y || y == z || z == x) return TriangleVerdict::kDegenerate;
  // (y, x, z) repeats (x, y, z) with the opposite winding and would draw the
  // same face twice; both cyclic orders together are every order, so the
  // corner set decides.
  CornerSet sorted = {x, y, z};
  std::sort(sorted.begin(), sorted.end());
  if (connectedCorners_.contains(sorted)) return TriangleVerdict::kDuplicate;

  // A third user of an edge would make it non-manifold.
  const std::array<int32_t, 4> corners = {x, y, z, x};
  for (int k = 0; k < 3; ++k) {
    const int32_t e = FindEdge(corners[k], corners[k + 1]);
    if (e != kNoEdge && EdgeUses(e) == 2) return TriangleVerdict::kIsolated;
  }

  connectedCorners_.insert(sorted);
  for (int k = 0; k < 3; ++k) {
    const auto [at, created] = edgeIndex_.try_emplace(EdgeKey(corners[k], corners[k + 1]),
                                                      static_cast<int32_t>(edgeUses_.size()));
    if (created) {
      edgeUses_.push_back(1);
    } else {
      ++edgeUses_[static_cast<std::size_t>(at->second)];
    }
  }
  return TriangleVerdict::kConnected;
}

}  // namespace stripconv
