// The simplifier on grids split by material, bone and uv: what must not move.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "model/model_file.h"
#include "sample_model/fixture_writer.h"
#include "simplify/mesh_simplify.h"
#include "simplify/model_simplify.h"
#include "skeleton/skeleton_source.h"

namespace stripconv {
namespace {

constexpr int kSide = 24;  // quads per side
// Equals 12, a whole column or row of the grid. Cuts therefore run along existing positions, and
// comparing coordinates with == is exact.
constexpr float kMiddle = kSide / 2.0f;

enum class Split { kMaterial, kBone, kUv };

// A gently curved grid, cut down the middle (x = kMiddle) by material or
// bone, or across it (y = kMiddle) by a uv seam.
SimplifyMesh Grid(Split split) {
  SimplifyMesh mesh;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) {
      // A bowl with its lowest point at (7, 5), away from the grid's centre and from both cuts, so
      // the two sides of a cut are not mirror images.
      mesh.positions.push_back({float(x), float(y), 0.02f * float((x - 7) * (x - 7) + (y - 5) * (y - 5))});
      // Filled for the bone split only and left empty otherwise. Columns 0 to 11 belong to part 0
      // and 12 to 24 to part 1, so this cut runs through the triangles between columns 11 and 12,
      // not along a line of positions.
      if (split == Split::kBone) mesh.partOfPosition.push_back(x < kMiddle ? 0 : 1);
    }
  }
  const auto at = [](int x, int y) { return y * (kSide + 1) + x; };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int material = split == Split::kMaterial && x >= kMiddle ? 1 : 0;
      // Chosen per quad, not per position. The positions at y = 12 are shared by the rows on both
      // sides, but carry uv 1 from below and uv 2 from above, which makes the seam.
      const int uv = split == Split::kUv && y >= kMiddle ? 2 : 1;
      const auto corner = [&](int cx, int cy) { return SimplifyCorner{at(cx, cy), {0, 0, uv}}; };
      mesh.triangles.push_back({{material, 0, 0}, {corner(x, y), corner(x + 1, y), corner(x + 1, y + 1)}});
      mesh.triangles.push_back({{material, 0, 0}, {corner(x, y), corner(x + 1, y + 1), corner(x, y + 1)}});
    }
  }
  return mesh;
}

// An output corner names a source triangle and one of its corners, so everything about it is
// looked up in the source mesh. The reference returned is valid as long as that mesh.
const SimplifyCorner& Source(const SimplifyMesh& mesh, const CornerSource& c) {
  return mesh.triangles[c.triangle].corner[c.corner];
}

// The positions on the cut that the source uses.
std::set<int32_t> PositionsOnCut(const SimplifyMesh& mesh, int axis) {
  std::set<int32_t> on;
  for (const SimplifyTriangle& t : mesh.triangles) {
    for (const SimplifyCorner& c : t.corner) {
      // Axis 0 selects the column x = 12 and axis 1 the row y = 12; either holds 25 positions.
      if (mesh.positions[c.position][axis] == kMiddle) on.insert(c.position);
    }
  }
  return on;
}

TEST(Simplify, CutsStayWhereTheyAreAndEachSideKeepsItsOwn) {
  for (const Split split : {Split::kMaterial, Split::kBone, Split::kUv}) {
    const SimplifyMesh mesh = Grid(split);
    SimplifyOptions options;
    options.ratio = 0.2;
    const SimplifiedMesh out = SimplifyTriangles(mesh, options);
    const std::string name = "split " + std::to_string(static_cast<int>(split));
    EXPECT_LT(out.figures.after, out.figures.before / 2) << name;
    EXPECT_EQ(out.figures.after, static_cast<int64_t>(out.triangles.size())) << name;

    const int axis = split == Split::kUv ? 1 : 0;
    std::set<int32_t> kept;
    // Indexed by the corner's uv value, 1 or 2, so slot 0 stays empty.
    std::set<int32_t> cutBySide[3];
    for (const auto& t : out.triangles) {
      const SimplifyTriangle& first = mesh.triangles[t[0].triangle];
      float low = 1e9f, high = -1e9f;
      for (const CornerSource& c : t) {
        const SimplifyCorner& corner = Source(mesh, c);
        EXPECT_EQ(mesh.triangles[c.triangle].material, first.material) << name;
        // A source corner brings its own uv, so comparing all three with the first shows that no
        // triangle mixes the two sides of the seam.
        EXPECT_EQ(corner.attrib, Source(mesh, t[0]).attrib) << name << ": a triangle takes one side's uv";
        kept.insert(corner.position);
        low = std::min(low, mesh.positions[corner.position][axis]);
        high = std::max(high, mesh.positions[corner.position][axis]);
        if (mesh.positions[corner.position][axis] == kMiddle) cutBySide[corner.attrib[2]].insert(corner.position);
      }
      // No triangle crosses the cut; across bones (x < kMiddle and x >= kMiddle)
      // only the source's own triangles between the two columns do.
      if (split == Split::kBone) {
        // Column 12 already belongs to the second bone, so touching it from the left is a crossing
        // here. Only a triangle spanning exactly 11 to 12 may do so.
        EXPECT_TRUE(high < kMiddle || low >= kMiddle || (low == kMiddle - 1 && high == kMiddle)) << name;
      } else {
        EXPECT_TRUE(high <= kMiddle || low >= kMiddle) << name;
      }
      if (split == Split::kMaterial) {
        // After the crossing check, a triangle's lowest coordinate tells its side: it is 12 or
        // more only on the right, where the material is 1.
        EXPECT_EQ(first.material[0], low >= kMiddle ? 1 : 0) << name;
      }
    }
    if (split == Split::kUv) {
      // A seam may lose positions along itself, but both copies of each go
      // or stay together.
      EXPECT_EQ(cutBySide[1], cutBySide[2]);
      // Fewer than all 25 must remain, which shows that the seam was simplified along its length
      // and not just locked.
      EXPECT_LT(cutBySide[1].size(), PositionsOnCut(mesh, axis).size());
    } else {
      for (const int32_t p : PositionsOnCut(mesh, axis)) EXPECT_TRUE(kept.count(p)) << name << ": position " << p;
    }
  }
}

// A triangle across two bones stays as it was, corner for corner.
TEST(Simplify, TrianglesAcrossBonesAreKept) {
  const SimplifyMesh mesh = Grid(Split::kBone);
  SimplifyOptions options;
  // Far below the 48 triangles that have to stay, so the simplifier is pressed to remove them if
  // it can.
  options.maxTriangles = 10;
  const SimplifiedMesh out = SimplifyTriangles(mesh, options);
  std::set<int32_t> across, kept;
  for (size_t i = 0; i < mesh.triangles.size(); ++i) {
    std::set<int32_t> bones;
    for (const SimplifyCorner& c : mesh.triangles[i].corner) bones.insert(mesh.partOfPosition[c.position]);
    if (bones.size() > 1) across.insert(static_cast<int32_t>(i));
  }
  for (const auto& t : out.triangles) {
    // Picks out output triangles whose corners all come from one source triangle, with its first
    // and last corners still in their places.
    if (t[0].triangle == t[1].triangle && t[1].triangle == t[2].triangle && t[0].corner == 0 && t[2].corner == 2) {
      kept.insert(t[0].triangle);
    }
  }
  // Each of the 24 rows has one quad between columns 11 and 12, and both of its triangles span the
  // two bones: 48 in all.
  EXPECT_EQ(across.size(), 2u * kSide);
  for (const int32_t t : across) EXPECT_TRUE(kept.count(t)) << "triangle " << t;
}

TEST(Simplify, CountRatioAndErrorStopAtWhicheverComesFirst) {
  const SimplifyMesh mesh = Grid(Split::kMaterial);
  const int64_t before = static_cast<int64_t>(mesh.triangles.size());
  struct Case {
    int64_t maxTriangles;
    double ratio, maxError;
    // True where the count or ratio should stop the work, false where the error limit should stop
    // it earlier.
    bool countFirst;
  };
  const Case cases[] = {
      {300, -1, -1, true},    // a count alone
      {-1, 0.25, -1, true},   // a ratio alone: 288
      {300, 0.2, -1, true},   // the smaller of the two: 230
      {200, -1, 1.0, true},   // a loose error: the count first
      {20, -1, 1e-4, false},  // a tight error: the error first
  };
  for (const Case& c : cases) {
    SimplifyOptions options;
    options.maxTriangles = c.maxTriangles;
    options.ratio = c.ratio;
    options.maxError = c.maxError;
    const SimplifiedMesh out = SimplifyTriangles(mesh, options);
    // The grid has 24 x 24 x 2 = 1152 triangles, so a ratio of 0.2 gives 230, below the count of
    // 300 that the same case asks for.
    const int64_t target = SimplifyTarget(options, before);
    const std::string name = std::to_string(c.maxTriangles) + " " + std::to_string(c.ratio);
    EXPECT_EQ(out.figures.before, before);
    if (c.maxError >= 0) {
      EXPECT_LE(out.figures.error, c.maxError) << name;
    }
    if (c.countFirst) {
      EXPECT_LE(out.figures.after, target) << name;
      // Stopping close to the target matters as much as reaching it: for a target of 300 the
      // result must be above 270.
      EXPECT_GT(out.figures.after, target * 9 / 10) << name;
    } else {
      // The tight error has to halt the work well short of its target of 20, with more than 80
      // triangles left.
      EXPECT_GT(out.figures.after, target * 4) << name;
    }
  }
  SimplifyOptions errorOnly;
  errorOnly.maxError = 0.02;
  const SimplifiedMesh out = SimplifyTriangles(mesh, errorOnly);
  // With no count or ratio the error limit alone must still allow real reduction, to fewer than
  // 288 of the 1152 triangles.
  EXPECT_LT(out.figures.after, before / 4);
  EXPECT_LE(out.figures.error, 0.02);
  EXPECT_GT(out.figures.error, 0);
}

TEST(Simplify, TargetOfACountAndARatio) {
  // -1 stands for no target, and an error limit on its own gives the same, as the last line shows.
  EXPECT_EQ(SimplifyTarget({}, 1000), -1);
  EXPECT_EQ(SimplifyTarget({.maxTriangles = 300}, 1000), 300);
  // A quarter of 1001 is 250.25, and the target is rounded down.
  EXPECT_EQ(SimplifyTarget({.ratio = 0.25}, 1001), 250);
  EXPECT_EQ(SimplifyTarget({.maxTriangles = 300, .ratio = 0.5}, 1000), 300);
  EXPECT_EQ(SimplifyTarget({.maxTriangles = 600, .ratio = 0.5}, 1000), 500);
  EXPECT_EQ(SimplifyTarget({.maxError = 0.1}, 1000), -1);
}

// A curved grid as a model export: two textures side by side (x), a uv
// seam across (y), smooth but for a flat patch whose normal word is one no
// smooth face uses.
fixtures::ModelFixture TexturedGrid() {
  fixtures::ModelFixture model;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) {
      model.vertices.push_back({static_cast<int16_t>(x * 16), static_cast<int16_t>(y * 16),
                                static_cast<int16_t>((x - 7) * (x - 7) + (y - 5) * (y - 5))});
    }
  }
  model.normals = {{0, 0, 4096}, {0, 4096, 0}};
  model.textures = {fixtures::BuildTim({}), fixtures::BuildTim({})};
  const auto at = [](int x, int y) { return static_cast<uint32_t>(y * (kSide + 1) + x); };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Nine quads, or 18 faces, that lie wholly within texture 0 and the lower uv side, so the
      // patch touches neither cut.
      const bool flat = x >= 4 && x < 7 && y >= 3 && y < 6;
      // Each row holds three (x, y) offsets, one per corner, for the two triangles of a quad split
      // along its rising diagonal.
      for (const std::array<int, 6>& t : {std::array<int, 6>{0, 0, 1, 0, 1, 1}, {0, 0, 1, 1, 0, 1}}) {
        fixtures::Face& face = model.faces.emplace_back();
        face.flags = kFaceTextured | (flat ? 0 : kFaceSmooth);
        face.textureIndex = x < kMiddle ? 0 : 1;
        for (int c = 0; c < 3; ++c) {
          face.position[c] = at(x + t[2 * c], y + t[2 * c + 1]);
          face.normal[c] = flat ? 1 : 0;
          // u repeats the column, so the test can tell a corner's right u from its position alone;
          // v is 1 or 2 by side of the seam.
          face.u[c] = static_cast<uint16_t>(x + t[2 * c]);
          face.v[c] = static_cast<uint16_t>(y < kMiddle ? 1 : 2);
        }
      }
    }
  }
  return model;
}

TEST(Simplify, AModelExportKeepsItsTexturesSeamsAndShading) {
  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(TexturedGrid().Build(), "grid.bin").ok());
  const size_t faceCount = model.Faces().size();
  EmptySkeleton bones;
  const SimplifyFigures figures = SimplifyModelFaces(model, bones, {.ratio = 0.2});
  EXPECT_EQ(figures.before, static_cast<int64_t>(faceCount));
  EXPECT_LT(figures.after, figures.before / 3);
  // Dropped faces stay in the list, marked with kFaceSkip, so face indices remain the same after
  // simplifying.
  ASSERT_EQ(model.Faces().size(), faceCount);
  int64_t kept = 0;
  for (const ModelFace& face : model.Faces()) {
    if (face.flags & kFaceSkip) continue;
    ++kept;
    for (int c = 0; c < 3; ++c) {
      const ModelVertex& p = model.Vertices()[face.position[c]];
      const float middle = 16 * kMiddle;
      // Both comparisons include the middle, x = 192, because the positions on the cut are used by
      // faces of either texture.
      EXPECT_TRUE(face.textureIndex == 0 ? p.x <= middle : p.x >= middle) << "texture " << face.textureIndex;
      EXPECT_TRUE(face.v[c] == 1 ? p.y <= middle : p.y >= middle) << "a corner with the other side's uv";
      EXPECT_EQ(face.v[c], face.v[0]) << "a face takes one side's uv";
      EXPECT_EQ(face.u[c] * 16, p.x) << "u follows the position";
      if (face.flags & kFaceSmooth) {
        // Flat faces use normal 1 and smooth ones 0, so a 1 here would mean that a corner was
        // borrowed from the flat patch.
        EXPECT_EQ(face.normal[c], 0u) << "a smooth face's corner from a flat one";
      }
    }
  }
  EXPECT_EQ(kept, figures.after);
  // The bytes written back load as the same faces.
  ModelFile reloaded;
  ASSERT_TRUE(reloaded.LoadBytes(model.BytesWithFaces(), "grid.bin").ok());
  // Compares skipped faces too, so the marks must survive writing and loading just as the kept
  // corners do.
  for (size_t f = 0; f < faceCount; ++f) {
    EXPECT_EQ(reloaded.Faces()[f].flags, model.Faces()[f].flags);
    EXPECT_EQ(reloaded.Faces()[f].position[2], model.Faces()[f].position[2]);
    EXPECT_EQ(reloaded.Faces()[f].v[1], model.Faces()[f].v[1]);
  }
}

}  // namespace
}  // namespace stripconv
