// The admission rule: degenerate and duplicate triangles out, non-manifold
// ones apart.

#include "strip/core/triangle_admission.h"

#include <algorithm>
#include <bit>

namespace stripconv {

namespace {

// The table stays at most half full, so probes stay short.
std::size_t TableSize(std::size_t edges) { return std::bit_ceil(std::max<std::size_t>(2 * edges, 16)); }

std::size_t EdgeHash(int32_t lo, int32_t hi, std::size_t mask) {
  uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(lo)) << 32) | static_cast<uint32_t>(hi);
  h *= 0x9e3779b97f4a7c15u;
  return static_cast<std::size_t>(h ^ (h >> 32)) & mask;
}

}  // namespace

// A closed mesh has about 1.5 edges per triangle; a soup grows the table.
TriangleAdmission::TriangleAdmission(int32_t triangleCapacity)
    : slots_(TableSize(static_cast<std::size_t>(std::max(triangleCapacity, 0)) * 3 / 2)) {}

std::size_t TriangleAdmission::SlotOf(int32_t lo, int32_t hi) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = EdgeHash(lo, hi, mask);
  while (slots_[at].edge != kNoEdge && (slots_[at].lo != lo || slots_[at].hi != hi)) at = (at + 1) & mask;
  return at;
}

void TriangleAdmission::Grow() {
  std::vector<EdgeSlot> old(2 * slots_.size());
  old.swap(slots_);
  for (const EdgeSlot& slot : old) {
    if (slot.edge != kNoEdge) slots_[SlotOf(slot.lo, slot.hi)] = slot;
  }
}

void TriangleAdmission::Prefetch(int32_t x, int32_t y, int32_t z) const {
  const std::size_t mask = slots_.size() - 1;
  const std::array<int32_t, 4> corners = {x, y, z, x};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto [lo, hi] = std::minmax(corners[k], corners[k + 1]);
    __builtin_prefetch(&slots_[EdgeHash(lo, hi, mask)]);
  }
}

int32_t TriangleAdmission::FindEdge(int32_t p, int32_t q) const {
  if (p == q) return kNoEdge;
  const auto [lo, hi] = std::minmax(p, q);
  return slots_[SlotOf(lo, hi)].edge;
}

TriangleVerdict TriangleAdmission::Admit(int32_t x, int32_t y, int32_t z) {
  if (x == y || y == z || z == x) return TriangleVerdict::kDegenerate;
  // Room for three more edges, so that no slot found below moves.
  while (2 * (static_cast<std::size_t>(edgeCount_) + 3) > slots_.size()) Grow();

  const std::array<int32_t, 5> corners = {x, y, z, x, y};
  std::array<std::size_t, 3> at{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto [lo, hi] = std::minmax(corners[k], corners[k + 1]);
    at[k] = SlotOf(lo, hi);
  }
  // (y, x, z) repeats (x, y, z) with the opposite winding and would draw the
  // same face twice; both cyclic orders together are every order, so the
  // corner set decides. A connected triangle on these corners is a user of
  // edge (x, y) whose third corner is z.
  const EdgeSlot& first = slots_[at[0]];
  if (first.edge != kNoEdge && (first.firstThird == z || first.secondThird == z)) return TriangleVerdict::kDuplicate;

  // A third user of an edge would make it non-manifold.
  for (std::size_t k = 0; k < 3; ++k) {
    const EdgeSlot& slot = slots_[at[k]];
    if (slot.edge != kNoEdge && slot.secondThird != slot.lo) return TriangleVerdict::kIsolated;
  }

  for (std::size_t k = 0; k < 3; ++k) {
    const auto [lo, hi] = std::minmax(corners[k], corners[k + 1]);
    const int32_t third = corners[k + 2];
    // An empty slot found above may since hold an earlier edge of this triangle.
    if (slots_[at[k]].edge != kNoEdge && (slots_[at[k]].lo != lo || slots_[at[k]].hi != hi)) at[k] = SlotOf(lo, hi);
    EdgeSlot& slot = slots_[at[k]];
    if (slot.edge == kNoEdge) {
      slot = {lo, hi, edgeCount_++, third, lo};
    } else {
      slot.secondThird = third;
    }
  }
  return TriangleVerdict::kConnected;
}

}  // namespace stripconv
