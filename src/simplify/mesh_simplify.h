// Fewer triangles through meshoptimizer's simplifier, with material borders,
// bone borders and attribute splits kept where they are.

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace stripconv {

// What the caller asks for; a negative value is not asked. With a count and
// an error the simplifier stops at whichever comes first.
struct SimplifyOptions {
  int64_t maxTriangles = -1;  // at most this many triangles
  double ratio = -1;          // at most this fraction of them, 0 to 1
  double maxError = -1;       // largest error, as a fraction of the bounding-box diagonal

  bool Asked() const { return maxTriangles >= 0 || ratio >= 0 || maxError >= 0; }
};

// One corner of the input, as the caller sees it.
struct SimplifyCorner {
  int32_t position;               // index into SimplifyMesh::positions
  std::array<int32_t, 3> attrib;  // the rest of what makes the corner's vertex (normal, uv, ...)
};

struct SimplifyTriangle {
  std::array<int32_t, 3> material;  // triangles of different materials never share a moved edge
  std::array<SimplifyCorner, 3> corner;
};

struct SimplifyMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<int32_t> partOfPosition;  // a bone per position; empty: all one part
  std::vector<SimplifyTriangle> triangles;
};

// An output corner: a corner of an input triangle whose vertex it takes.
struct CornerSource {
  int32_t triangle;
  int32_t corner;
};

struct SimplifyFigures {
  int64_t before = 0;  // triangles in
  int64_t after = 0;   // triangles out
  double error = 0;    // the largest error reached, as a fraction of the diagonal
};

struct SimplifiedMesh {
  // Every corner of an output triangle comes from a triangle of its material;
  // the corners' triangles may differ in what the material key leaves out.
  std::vector<std::array<CornerSource, 3>> triangles;
  SimplifyFigures figures;
};

// The triangle count that a count and a ratio allow together, or -1.
int64_t SimplifyTarget(const SimplifyOptions& options, int64_t triangles);

// The hint of a refusal for `count` vertices (or positions) over `limit`: a
// ratio with some room, since the vertices do not fall exactly as the triangles do.
std::string SimplifyToFit(int64_t count, int64_t limit);
inline constexpr const char* kSimplifyFlatToFit = "simplify it to fit, e.g. --max-triangles 65536";

SimplifiedMesh SimplifyTriangles(const SimplifyMesh& mesh, const SimplifyOptions& options);

}  // namespace stripconv
