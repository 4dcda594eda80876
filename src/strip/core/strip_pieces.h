// The fewest strips a group needs whatever the search finds: before it, so
// that limits on strip counts can be checked first.

#pragma once

#include <cstdint>
#include <vector>

namespace stripconv {

// The connected pieces of a group's triangles under the links that a strip
// may go across. A strip stays within one piece, so each piece needs its own
// strips, each drawing at most maxStripLength - 2 of its triangles.
class StripPieces {
 public:
  explicit StripPieces(int32_t triangleCount);

  // A strip may go from triangle a to triangle b.
  void Join(int32_t a, int32_t b);
  // The fewest strips of at most maxStripLength entries that draw every
  // triangle (one a strip when maxStripLength is below 4).
  int64_t FewestStrips(int32_t maxStripLength);

 private:
  int32_t Root(int32_t t);

  std::vector<int32_t> parent_;
};

}  // namespace stripconv
