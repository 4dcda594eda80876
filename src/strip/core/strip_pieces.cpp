// Counting a group's connected pieces and the strips they need.

#include "strip/core/strip_pieces.h"

#include <algorithm>

namespace stripconv {

// Union-find over triangle indices: each triangle starts as its own root, Join merges pieces, and
// FewestStrips tallies triangles per root, so it reflects only the joins made before it.
StripPieces::StripPieces(int32_t triangleCount) : parent_(static_cast<std::size_t>(std::max(triangleCount, 0))) {
  for (std::size_t t = 0; t < parent_.size(); ++t) parent_[t] = static_cast<int32_t>(t);
}

int32_t StripPieces::Root(int32_t t) {
  while (parent_[static_cast<std::size_t>(t)] != t) {
    int32_t& up = parent_[static_cast<std::size_t>(t)];
    up = parent_[static_cast<std::size_t>(up)];  // halves the path as it goes
    t = up;
  }
  return t;
}

void StripPieces::Join(int32_t a, int32_t b) {
  const int32_t ra = Root(a), rb = Root(b);
  // Linking the larger root under the smaller keeps parents at or below their children, so no
  // cycle can form.
  if (ra != rb) parent_[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
}

int64_t StripPieces::FewestStrips(int32_t maxStripLength) {
  std::vector<int32_t> sizes(parent_.size(), 0);
  for (std::size_t t = 0; t < parent_.size(); ++t) ++sizes[static_cast<std::size_t>(Root(static_cast<int32_t>(t)))];
  const int64_t perStrip = std::max(maxStripLength - 2, 1);
  int64_t strips = 0;
  // Rounds up per piece: at length 6, 9 triangles give (9 + 3) / 4 = 3 strips, and a non-root's 0
  // gives 0.
  for (const int32_t size : sizes) strips += (size + perStrip - 1) / perStrip;
  return strips;
}

}  // namespace stripconv
