// The admission rule for one group's triangles, shared by both modes.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
  // Starts reading the table where Admit(x, y, z) will look: a hint only.
  void Prefetch(int32_t x, int32_t y, int32_t z) const;

  // The edge between p and q in either direction, or kNoEdge.
  int32_t FindEdge(int32_t p, int32_t q) const;

 private:
  // Each unordered corner pair has at most one edge and at most two
  // connected users, since a third would be kept apart. An open-addressed
  // table keyed by the sorted pair holds both; it is never iterated, so its
  // layout decides nothing. A user is known by its third corner, which is
  // never one of the edge's own: so secondThird == lo marks a single user.
  struct EdgeSlot {
    int32_t lo = 0, hi = 0;
    int32_t edge = kNoEdge;  // kNoEdge: an empty slot
    int32_t firstThird = 0, secondThird = 0;
  };

  std::size_t SlotOf(int32_t lo, int32_t hi) const;  // its slot, or the empty one where it goes
  void Grow();

  std::vector<EdgeSlot> slots_;
  int32_t edgeCount_ = 0;
};

// The triangles that the rule admits, in order: both modes draw these faces.
template <typename Triangle>
std::vector<Triangle> AdmitTriangles(const std::vector<Triangle>& triangles) {
  std::vector<Triangle> admitted;
  admitted.reserve(triangles.size());
  TriangleAdmission admission(static_cast<int32_t>(triangles.size()));
  // The table is read at random: ask for the next triangle's slots early.
  constexpr std::size_t kAhead = 4;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (i + kAhead < triangles.size()) {
      const Triangle& next = triangles[i + kAhead];
      admission.Prefetch(next[0], next[1], next[2]);
    }
    const Triangle& t = triangles[i];
    if (IsAdmitted(admission.Admit(t[0], t[1], t[2]))) admitted.push_back(t);
  }
  return admitted;
}

}  // namespace stripconv
