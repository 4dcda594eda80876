// Groups of tiny pieces stripped piece by piece: the rule, the exact cover of a piece, and the road taken.

#include "strip/optimize/optimize_small_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fixtures/strip_meshes.h"
#include "strip/core/triangle_admission.h"
#include "strip/optimize/optimize_strip_join.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv {
namespace {

struct Group {
  std::vector<CornerTriangle> triangles;
  std::vector<int32_t> cornerVertex;
  CornerTriangle Add(int32_t a, int32_t b, int32_t c) {
    const int32_t first = static_cast<int32_t>(cornerVertex.size());
    cornerVertex.insert(cornerVertex.end(), {a, b, c});
    return {first, first + 1, first + 2};
  }
};

// Brush faces: lone triangles and quads, each with corners of its own but
// positions shared between faces; one long ribbon, which needs several
// strips; and a triangle drawn both ways round, whose twin meets it on
// every edge.
Group BrushFaces() {
  Group g;
  for (int32_t i = 0; i < 200; ++i) g.triangles.push_back(g.Add(i, i + 1, i + 7));
  for (int32_t i = 0; i < 100; ++i) {
    const CornerTriangle t = g.Add(i, i + 3, i + 9);
    const int32_t d = static_cast<int32_t>(g.cornerVertex.size());
    g.cornerVertex.push_back(i + 20);
    g.triangles.push_back(t);
    g.triangles.push_back({t[2], t[1], d});
  }
  const int32_t ribbonBase = static_cast<int32_t>(g.cornerVertex.size());
  for (const fixtures::Tri& t : fixtures::Ribbon(100))
    g.triangles.push_back({ribbonBase + t[0], ribbonBase + t[1], ribbonBase + t[2]});
  for (int32_t v = 0; v < 102; ++v) g.cornerVertex.push_back(300 + v);
  const CornerTriangle twin = g.Add(500, 501, 502);
  g.triangles.push_back(twin);
  g.triangles.push_back({twin[0], twin[2], twin[1]});
  return g;
}

std::vector<CornerTriangle> Canonical(std::vector<CornerTriangle> tris) {
  for (CornerTriangle& t : tris) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  std::sort(tris.begin(), tris.end());
  return tris;
}

TEST(SmallPieces, OnlyGroupsOfTinyPiecesTakeTheRoad) {
  const Group faces = BrushFaces();
  const GroupMesh mesh = BuildMesh(AdmitTriangles(faces.triangles), faces.cornerVertex);
  const GroupPieces pieces = FindPieces(mesh);
  EXPECT_EQ(pieces.Count(), 200u + 100u + 1u + 1u);
  EXPECT_TRUE(IsSmallPieceGroup(pieces));

  Group grid;
  for (const fixtures::Tri& t : fixtures::Grid(6, 6)) grid.triangles.push_back({t[0], t[1], t[2]});
  for (int32_t v = 0; v < 49; ++v) grid.cornerVertex.push_back(v);
  EXPECT_FALSE(IsSmallPieceGroup(FindPieces(BuildMesh(AdmitTriangles(grid.triangles), grid.cornerVertex))));
}

// Corners of their own for every triangle's vertices, so that the
// triangles are one piece where they share edges.
Group OnePiece(const std::vector<fixtures::Tri>& tris) {
  Group g;
  int32_t top = 0;
  for (const fixtures::Tri& t : tris) top = std::max({top, t[0] + 1, t[1] + 1, t[2] + 1});
  for (int32_t v = 0; v < top; ++v) g.cornerVertex.push_back(v);
  for (const fixtures::Tri& t : tris) g.triangles.push_back({t[0], t[1], t[2]});
  return g;
}

std::vector<CornerTriangle> Drawn(const std::vector<OptimizedStrip>& strips) {
  std::vector<CornerTriangle> drawn;
  for (const OptimizedStrip& strip : strips) {
    EXPECT_LE(strip.corners.size(), static_cast<std::size_t>(kMaxStripLength));
    for (const CornerTriangle& t : StripTriangles(strip.corners)) drawn.push_back(t);
  }
  return drawn;
}

// The fewest entries: a ribbon is one strip, a fan of four pays one swap
// rather than a second strip, and a fan of six is two fans of three. Past
// the exact search's size, chains: a ribbon is still one strip per 60
// triangles, and a grid's rows are followed without swaps.
TEST(PieceByPiece, SmallPiecesGetTheFewestEntriesAndLargeOnesGoodChains) {
  const struct {
    const char* name;
    std::vector<fixtures::Tri> tris;
    std::size_t entries;
  } cases[] = {
      {"lone triangle", {{0, 1, 2}}, 3},
      {"quad", fixtures::Ribbon(2), 4},
      {"ribbon of ten", fixtures::Ribbon(10), 12},
      {"fan of three", fixtures::Fan(3), 5},
      {"fan of four", fixtures::Fan(4), 7},
      {"fan of six", fixtures::Fan(6), 10},
      {"closed fan of five", fixtures::ClosedFan(5), 9},
      {"ribbon of eleven", fixtures::Ribbon(kExactPiece + 1), kExactPiece + 3},
      {"ribbon of sixty", fixtures::Ribbon(60), 62},
      {"ribbon of sixty-one", fixtures::Ribbon(61), 62 + 3},
  };
  for (const auto& c : cases) {
    const Group g = OnePiece(c.tris);
    const std::vector<CornerTriangle> admitted = AdmitTriangles(g.triangles);
    const GroupMesh mesh = BuildMesh(admitted, g.cornerVertex);
    const std::vector<OptimizedStrip> strips = StripPieceByPiece(mesh, FindPieces(mesh));
    std::size_t entries = 0;
    for (const OptimizedStrip& strip : strips) entries += strip.corners.size();
    EXPECT_EQ(entries, c.entries) << c.name;
    EXPECT_EQ(Canonical(Drawn(strips)), Canonical(admitted)) << c.name;
  }
}

// In a large mesh, a group of brush faces gets its pieces' strips, every
// kept triangle once in its winding, and slots, loads and cache as drawing
// them in order gives.
TEST(SmallPieces, ALargeMeshDrawsAGroupOfBrushFacesPieceByPiece) {
  const Group faces = BrushFaces();
  const std::vector<CornerTriangle> admitted = AdmitTriangles(faces.triangles);
  OptimizeOptions options;
  options.meshTriangles = 5000;
  options.meshGroups = 1;
  OptimizerCache cache;
  const std::vector<OptimizedStrip> strips = OptimizeAdmittedStrips(admitted, faces.cornerVertex, cache, options);
  EXPECT_EQ(Canonical(Drawn(strips)), Canonical(admitted));

  const GroupMesh mesh = BuildMesh(admitted, faces.cornerVertex);
  std::vector<std::vector<int32_t>> pieceByPiece, got;
  for (const OptimizedStrip& strip : StripPieceByPiece(mesh, FindPieces(mesh))) pieceByPiece.push_back(strip.corners);
  for (const OptimizedStrip& strip : strips) got.push_back(strip.corners);
  std::sort(pieceByPiece.begin(), pieceByPiece.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, pieceByPiece);

  OptimizerCache redrawn;
  std::vector<int32_t> vertices, slots;
  std::vector<VertexLoad> loads;
  for (const OptimizedStrip& strip : strips) {
    vertices.clear();
    for (int32_t c : strip.corners) vertices.push_back(faces.cornerVertex[static_cast<std::size_t>(c)]);
    redrawn.Draw(vertices, slots, loads);
    EXPECT_EQ(strip.slots, slots);
    EXPECT_EQ(strip.loads.size(), loads.size());
  }
  for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
    EXPECT_EQ(cache.Resident(slot), redrawn.Resident(slot));
  }
}

}  // namespace
}  // namespace stripconv
