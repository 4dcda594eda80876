// Groups of tiny pieces stripped piece by piece: the rule, the exact cover of a piece, and the road taken.

#include "strip/optimize/optimize_small_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fixtures/byte_digest.h"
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

// Pieces of n triangles each, and one piece of extra triangles more.
Group Ribbons(int32_t count, int32_t n, int32_t extra) {
  Group g;
  for (int32_t r = 0; r <= count; ++r) {
    const int32_t length = r < count ? n : extra;
    const int32_t base = static_cast<int32_t>(g.cornerVertex.size());
    for (const fixtures::Tri& t : fixtures::Ribbon(length))
      g.triangles.push_back({base + t[0], base + t[1], base + t[2]});
    for (int32_t v = 0; v < length + 2 && length > 0; ++v) g.cornerVertex.push_back(v);
  }
  return g;
}

TEST(SmallPieces, OnlyGroupsOfTinyPiecesTakeTheRoad) {
  const struct {
    int32_t count, n, extra;
    bool small;
  } sizes[] = {{10, 6, 0, true}, {10, 6, 6, true}, {9, 6, 7, false}, {10, 7, 0, false}, {1, 30, 0, false}};
  for (const auto& size : sizes) {
    const Group g = Ribbons(size.count, size.n, size.extra);
    EXPECT_EQ(IsSmallPieceGroup(FindPieces(BuildMesh(AdmitTriangles(g.triangles), g.cornerVertex))), size.small)
        << size.count << " pieces of " << size.n << " and one of " << size.extra;
  }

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

// The ribbon's triangles listed from its middle, so that the first free
// triangle is no end of it.
std::vector<fixtures::Tri> RibbonFromItsMiddle(int32_t n) {
  std::vector<fixtures::Tri> tris = fixtures::Ribbon(n);
  std::rotate(tris.begin(), tris.begin() + n / 2, tris.end());
  return tris;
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
// rather than a second strip, a fan of six is two fans of three, and twins
// go to two strips. Past
// the exact search's size, chains: a ribbon is still one strip per 60
// triangles, started at an end wherever its triangles are listed from.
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
      // The last two are twins, admitted apart on an edge of three users and
      // meeting on every edge; no strip may hold both.
      {"isolated twins", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 4}}, 8},
      {"ribbon of eleven", fixtures::Ribbon(kExactPiece + 1), kExactPiece + 3},
      {"ribbon of sixty", fixtures::Ribbon(60), 62},
      {"ribbon of sixty-one", fixtures::Ribbon(61), 62 + 3},
      {"ribbon of twenty listed from its middle", RibbonFromItsMiddle(20), 22},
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

// The group's strips in a mesh of the large size, checked to draw every
// kept triangle once in its winding.
std::vector<OptimizedStrip> InALargeMesh(const std::vector<CornerTriangle>& admitted, const Group& g,
                                         OptimizerCache& cache) {
  OptimizeOptions options;
  options.meshTriangles = 5000;
  options.meshGroups = 1;
  std::vector<OptimizedStrip> strips = OptimizeAdmittedStrips(admitted, g.cornerVertex, cache, options);
  EXPECT_EQ(Canonical(Drawn(strips)), Canonical(admitted));
  return strips;
}

// In a large mesh, a group of brush faces gets its pieces' strips, every
// kept triangle once in its winding, and slots, loads and cache as drawing
// them in order gives.
TEST(SmallPieces, ALargeMeshDrawsAGroupOfBrushFacesPieceByPiece) {
  const Group faces = BrushFaces();
  const std::vector<CornerTriangle> admitted = AdmitTriangles(faces.triangles);
  OptimizerCache cache;
  const std::vector<OptimizedStrip> strips = InALargeMesh(admitted, faces, cache);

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

// A piece too big to search for each chain's start (a terrain among brush
// faces) is chained from its first free triangle, still in strips of many
// triangles.
TEST(SmallPieces, AHugePieceAmongBrushFacesIsChainedInOnePass) {
  Group g = Ribbons(2000, 1, 0);
  const int32_t base = static_cast<int32_t>(g.cornerVertex.size());
  const std::vector<fixtures::Tri> terrain = fixtures::Grid(40, 20);
  for (const fixtures::Tri& t : terrain) g.triangles.push_back({base + t[0], base + t[1], base + t[2]});
  for (int32_t v = 0; v < 41 * 21; ++v) g.cornerVertex.push_back(v);
  const std::vector<CornerTriangle> admitted = AdmitTriangles(g.triangles);
  ASSERT_TRUE(IsSmallPieceGroup(FindPieces(BuildMesh(admitted, g.cornerVertex))));
  OptimizerCache cache;
  const std::vector<OptimizedStrip> strips = InALargeMesh(admitted, g, cache);
  const std::size_t terrainStrips = strips.size() - 2000;
  EXPECT_LT(4 * terrainStrips, terrain.size()) << terrainStrips;
}

// Polygon faces as levels have them (fans of 1 to 14 triangles), grids and
// ribbons, each with corners of its own but positions shared with its
// neighbours, so that the order of drawing matters. Pinned in a large
// mesh: the exact cover's choice among covers of the same entries, the
// chains' starts, turns and direction, and the order by misses all move it.
TEST(SmallPieces, PinnedStripsOfAGroupOfPolygonFaces) {
  std::vector<std::vector<fixtures::Tri>> faces;
  for (int32_t n = 1; n <= 14; ++n) faces.push_back(fixtures::Fan(n));
  for (int32_t n = 3; n <= 14; ++n) faces.push_back(fixtures::ClosedFan(n));
  faces.push_back(fixtures::Grid(3, 2));
  faces.push_back(fixtures::Grid(6, 2));
  faces.push_back(fixtures::Grid(4, 4));
  for (const int32_t n : {15, 40, 70}) faces.push_back(fixtures::Ribbon(n));
  // Mostly quads and lone triangles, as a level's faces are.
  for (std::size_t k = 0; k < 70; ++k) {
    faces.insert(faces.begin() + static_cast<std::ptrdiff_t>(std::min(2 * k, faces.size())),
                 fixtures::Ribbon(k % 3 == 0 ? 1 : 2));
  }
  Group g;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int32_t base = static_cast<int32_t>(g.cornerVertex.size());
    int32_t top = 0;
    for (const fixtures::Tri& t : faces[f]) {
      g.triangles.push_back({base + t[0], base + t[1], base + t[2]});
      top = std::max({top, t[0] + 1, t[1] + 1, t[2] + 1});
    }
    // Each face's positions overlap the previous faces' by half.
    for (int32_t v = 0; v < top; ++v) g.cornerVertex.push_back(static_cast<int32_t>(f) * 4 + v);
  }
  const std::vector<CornerTriangle> admitted = AdmitTriangles(g.triangles);
  ASSERT_TRUE(IsSmallPieceGroup(FindPieces(BuildMesh(admitted, g.cornerVertex))));
  OptimizerCache cache;
  const std::vector<OptimizedStrip> strips = InALargeMesh(admitted, g, cache);
  std::vector<uint8_t> bytes;
  for (const OptimizedStrip& strip : strips) {
    fixtures::AppendColumn(bytes, strip.corners);
    fixtures::AppendColumn(bytes, strip.slots);
  }
  EXPECT_EQ(fixtures::DigestText(bytes), "{3672, 0x18cc0778aade7b04}")
      << "if that is meant, the entry becomes \"" << fixtures::DigestText(bytes) << "\"";
}

}  // namespace
}  // namespace stripconv
