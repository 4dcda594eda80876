// Simplification of real scenes, judged on the written files: the surface
// it keeps, the bones, uv seams and materials, and how it is asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/run_command.h"
#include "fixtures/small_inputs.h"
#include "import_test_files.h"
#include "inspect/vertex_frame.h"
#include "mesh/mesh_file_reader.h"
#include "skeleton/pose_file_reader.h"
#include "stripconv/stripconv.h"

namespace stripconv {
namespace {

using fixtures::RunCommand;
using fixtures::TempDir;
using inspect::Point3;

// The tests read these scenes from fixed system paths and have no skip, so each scene has to be
// installed. The exact counts below (69666 for the bunny, 4212 for the duck) belong to these
// models and change with them.
const std::string kBunny = "/usr/share/glmark2/models/bunny.obj";
const std::string kSkinned = "/usr/share/assimp/models/X/BCN_Epileptic.X";
const std::string kTextured = "/usr/share/assimp/models/Collada/duck.dae";

// A converted mesh, its drawn triangles and where its vertices are shown.
struct Drawn {
  MeshFileContents mesh;
  // Stays empty for a scene without a skeleton, in which case StoredKeys has no bone to walk.
  PoseFileContents pose;
  std::vector<DrawnTriangle> triangles;
  // Its positions are indexed by file vertex, the same index that DrawnTriangle::vertex holds.
  inspect::VertexFrame frame;
};

// Uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function returning void.
// A failed conversion is recorded here and an empty Drawn returned, so the calling test carries on
// with no triangles.
Drawn Decode(const Result& result) {
  Drawn d;
  EXPECT_TRUE(result.ok) << result.error;
  if (!result.ok) return d;
  EXPECT_TRUE(ReadMeshFile(result.mesh.data(), result.mesh.size(), "m.dsm", d.mesh).ok());
  EXPECT_TRUE(DecodeMeshTriangles(d.mesh, d.triangles).ok());
  // The presence of pose bytes decides the frame: posed positions with a pose, stored ones
  // without. PosedFrame also takes the triangles, so they have to be decoded before this point.
  const bool skinned = !result.pose.empty();
  if (skinned) {
    EXPECT_TRUE(ReadPoseFile(result.pose.data(), result.pose.size(), "p.dbp", d.pose).ok());
    d.frame = inspect::PosedFrame(d.mesh, d.pose, d.triangles, false);
  } else {
    d.frame = inspect::StoredFrame(d.mesh, true);
  }
  return d;
}

// A negative maxTriangles or ratio sets no limit, so passing -1 for both gives the full conversion
// that the tests compare against.
Result ConvertWith(const std::string& scene, int64_t maxTriangles, double ratio, bool optimize = true) {
  Options options;
  options.optimize = optimize;
  options.maxTriangles = maxTriangles;
  options.simplify = ratio;
  return ConvertScene(scene, options);
}

Point3 Add(Point3 a, Point3 b, double s) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }
double Length(Point3 a) { return std::sqrt(inspect::Dot(a, a)); }

// Bounds only the vertices that triangles name, so an unreferenced vertex in the file cannot
// enlarge the scale that distances are measured by.
double Diagonal(const Drawn& d) {
  Point3 low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
  for (const DrawnTriangle& t : d.triangles) {
    for (const uint16_t v : t.vertex) {
      const Point3& p = d.frame.positions[v];
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
  }
  return Length(inspect::Minus(high, low));
}

// The closest point of triangle abc to p, by its Voronoi regions.
double PointTriangleDistance(Point3 p, Point3 a, Point3 b, Point3 c) {
  using inspect::Dot;
  using inspect::Minus;
  // The dot products d1 to d6 place p along ab and ac as seen from a, b and c in turn. Corners and
  // edges are tested first and return early, so the last lines see only points that project inside
  // the face.
  const Point3 ab = Minus(b, a), ac = Minus(c, a), ap = Minus(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return Length(ap);
  const Point3 bp = Minus(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Length(bp);
  const double vc = d1 * d4 - d3 * d2;
  // Nearest to edge ab, at the fraction d1 / (d1 - d3) from a. With a = (0,0,0), b = (4,0,0), c =
  // (0,4,0) and p = (1,-2,0), d1 is 4 and d3 is -12, so the fraction is 0.25, the foot is (1,0,0)
  // and the distance is 2.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Length(Minus(p, Add(a, ab, d1 / (d1 - d3))));
  const Point3 cp = Minus(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Length(cp);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Length(Minus(p, Add(a, ac, d2 / (d2 - d6))));
  const double va = d3 * d6 - d5 * d4;
  // Edge bc has no dot products of its own: d4 - d3 is p's offset from b along bc, and d5 - d6 its
  // offset from c along cb. Both are non-negative when the foot lies between the two ends.
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    return Length(Minus(p, Add(b, Minus(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)))));
  }
  // va, vb and vc are the weights of a, b and c before scaling, and their sum is the squared
  // length of ab x ac, which is nonzero for a triangle with area. For the triangle above and p =
  // (1,1,5) they are 128, 64 and 64, giving the foot (1,1,0) and a distance of 5.
  const double denominator = 1 / (va + vb + vc);
  return Length(Minus(p, Add(Add(a, ab, vb * denominator), ac, vc * denominator)));
}

Point3 CornerOf(const Drawn& d, size_t t, int c) { return d.frame.positions[d.triangles[t].vertex[c]]; }

// Triangles binned by their bounding boxes, for distances up to one radius.
class NearbyTriangles {
 public:
  // Keeps a reference to d, which must outlive this object. The cell edge equals the search
  // radius, and that is what lets Distance look at neighbouring cells only.
  NearbyTriangles(const Drawn& d, double radius) : d_(d), cell_(radius) {
    for (size_t t = 0; t < d.triangles.size(); ++t) {
      if (d.triangles[t].degenerate) continue;
      std::array<int, 3> low{}, high{};
      CellRange(Corner(t, 0), Corner(t, 1), Corner(t, 2), low, high);
      // A triangle is listed in every cell its bounding box touches. Distance may therefore
      // measure it more than once, which does not change a minimum.
      for (int x = low[0]; x <= high[0]; ++x)
        for (int y = low[1]; y <= high[1]; ++y)
          for (int z = low[2]; z <= high[2]; ++z) cells_[{x, y, z}].push_back(t);
    }
  }
  // The distance to the nearest triangle, or the radius when none is nearer.
  double Distance(Point3 p) const {
    // Starting from the radius caps the answer: a point with nothing near reports the radius, not
    // its true distance.
    double best = cell_;
    const int cx = CellOf(p.x), cy = CellOf(p.y), cz = CellOf(p.z);
    // One cell to each side is enough because a cell is as wide as the radius. With cells of 2,
    // p.x = 3.9 lies in cell 1, and anything within 2 of it spans 1.9 to 5.9, which is cells 0 to
    // 2.
    for (int x = cx - 1; x <= cx + 1; ++x)
      for (int y = cy - 1; y <= cy + 1; ++y)
        for (int z = cz - 1; z <= cz + 1; ++z) {
          const auto found = cells_.find({x, y, z});
          if (found == cells_.end()) continue;
          for (const size_t t : found->second) {
            best = std::min(best, PointTriangleDistance(p, Corner(t, 0), Corner(t, 1), Corner(t, 2)));
          }
        }
    return best;
  }

 private:
  Point3 Corner(size_t t, int c) const { return CornerOf(d_, t, c); }
  // Floor keeps cells equally wide across zero. With cells of 2, -1 falls in cell -1, whereas a
  // plain cast would put it in cell 0 together with +1.
  int CellOf(double v) const { return static_cast<int>(std::floor(v / cell_)); }
  void CellRange(Point3 a, Point3 b, Point3 c, std::array<int, 3>& low, std::array<int, 3>& high) const {
    low = {CellOf(std::min({a.x, b.x, c.x})), CellOf(std::min({a.y, b.y, c.y})), CellOf(std::min({a.z, b.z, c.z}))};
    high = {CellOf(std::max({a.x, b.x, c.x})), CellOf(std::max({a.y, b.y, c.y})), CellOf(std::max({a.z, b.z, c.z}))};
  }
  const Drawn& d_;
  double cell_;
  // Maps a cell to indices into d_.triangles; cells that no triangle touches have no entry.
  std::map<std::tuple<int, int, int>, std::vector<size_t>> cells_;
};

// The largest distance of `from`'s surface (points spread over each
// triangle, or only their centres when `from` is dense) to `to`'s, as a
// fraction of `to`'s diagonal.
double SurfaceDistance(const Drawn& from, const Drawn& to, bool centres = false) {
  const double diagonal = Diagonal(to);
  // Distances are capped at 2% of the diagonal, so the result tops out at 0.02. It shows that a
  // limit of 0.01 was passed, but not by how much.
  const NearbyTriangles nearby(to, 0.02 * diagonal);
  // Barycentric weights, each row adding up to 1: the centre, the three edge midpoints and a point
  // near each corner. The centre has to stay first, because `centres` takes row 0 alone.
  const std::array<std::array<double, 3>, 7> weights = {{{1 / 3.0, 1 / 3.0, 1 / 3.0},
                                                         {0.5, 0.5, 0},
                                                         {0, 0.5, 0.5},
                                                         {0.5, 0, 0.5},
                                                         {0.8, 0.1, 0.1},
                                                         {0.1, 0.8, 0.1},
                                                         {0.1, 0.1, 0.8}}};
  double largest = 0;
  for (size_t t = 0; t < from.triangles.size(); ++t) {
    if (from.triangles[t].degenerate) continue;
    for (size_t k = 0; k < (centres ? 1 : weights.size()); ++k) {
      const auto& w = weights[k];
      Point3 p{};
      for (int c = 0; c < 3; ++c) p = Add(p, CornerOf(from, t, c), w[c]);
      largest = std::max(largest, nearby.Distance(p));
    }
  }
  return largest / diagonal;
}

// Degenerate entries stay in the triangle list but draw nothing, so counting the list's size would
// not match the figures reported by the conversion.
int64_t DrawnCount(const Drawn& d) {
  return std::count_if(d.triangles.begin(), d.triangles.end(), [](const DrawnTriangle& t) { return !t.degenerate; });
}

TEST(SimplifyScene, ADenseScanFitsItsCountAndStaysOnItsSurface) {
  const Drawn full = Decode(ConvertWith(kBunny, -1, -1));
  const Result result = ConvertWith(kBunny, 5000, -1);
  const Drawn simplified = Decode(result);
  EXPECT_EQ(DrawnCount(full), 69666);
  EXPECT_LE(DrawnCount(simplified), 5000);
  // The lower bound catches a simplifier that overshoots: meeting a limit of 5000 by dropping far
  // more than needed would pass the check above.
  EXPECT_GT(DrawnCount(simplified), 4500);
  EXPECT_TRUE(result.figures.simplified);
  EXPECT_EQ(result.figures.trianglesBeforeSimplify, 69666);
  // Ties the reported figure to what the written file really draws.
  EXPECT_EQ(result.figures.trianglesAfterSimplify, DrawnCount(simplified));
  EXPECT_GT(result.figures.simplifyError, 0);
  EXPECT_LT(result.figures.simplifyError, 0.01);
  // Both ways: no part of the simplified surface strays, and none of the
  // source is cut away.
  EXPECT_LT(SurfaceDistance(simplified, full), 0.01);
  // Centres alone give 69666 samples here; all seven points would make 487,662 lookups on
  // triangles that are already small.
  EXPECT_LT(SurfaceDistance(full, simplified, true), 0.01);
}

// A vertex in the file: its bone and its stored (bone space) position.
using StoredKey = std::array<int32_t, 4>;

std::vector<StoredKey> StoredKeys(const Drawn& d) {
  // Keys start as zeros, and a vertex outside every bone's range keeps that key. The ranges below
  // are half-open, so vertexEnd belongs to the next bone or to none.
  std::vector<StoredKey> keys(d.mesh.vertices.size());
  for (size_t b = 0; b < d.pose.bones.size(); ++b) {
    for (uint16_t v = d.pose.bones[b].vertexBegin; v < d.pose.bones[b].vertexEnd; ++v) {
      const MeshVertex& m = d.mesh.vertices[v];
      keys[v] = {static_cast<int32_t>(b), m.x, m.y, m.z};
    }
  }
  return keys;
}

TEST(SimplifyScene, ASkinnedSceneAtHalfPosesLikeTheWholeOne) {
  const Drawn full = Decode(ConvertWith(kSkinned, -1, -1));
  const Drawn half = Decode(ConvertWith(kSkinned, -1, 0.5));
  // Without bones every key would be the same zero key and each lookup below would succeed, so the
  // test stops here instead.
  ASSERT_FALSE(half.pose.bones.empty());
  EXPECT_LE(DrawnCount(half), DrawnCount(full) / 2);
  std::map<StoredKey, Point3> posed;
  const std::vector<StoredKey> fullKeys = StoredKeys(full);
  // Vertices with the same bone and stored position share one entry, and the last one written
  // stays. The lookup below is exact, so it holds only if simplifying picks source positions and
  // does not make new ones.
  for (size_t v = 0; v < fullKeys.size(); ++v) posed[fullKeys[v]] = full.frame.positions[v];
  const double tolerance = 0.01 * Diagonal(full);
  const std::vector<StoredKey> keys = StoredKeys(half);
  for (size_t v = 0; v < keys.size(); ++v) {
    const auto found = posed.find(keys[v]);
    // Has to be fatal, as the iterator is dereferenced on the next line.
    ASSERT_NE(found, posed.end()) << "vertex " << v << " is in another bone or elsewhere";
    EXPECT_LE(Length(inspect::Minus(found->second, half.frame.positions[v])), tolerance) << "vertex " << v;
  }
  EXPECT_LT(SurfaceDistance(half, full), 0.02);
}

// Texel pairs by material (flags but shading, texture) and stored position.
using Corner = std::array<int32_t, 6>;

std::set<std::pair<Corner, uint16_t>> TexturedCorners(const Drawn& d, bool* anySeam = nullptr) {
  std::set<std::pair<Corner, uint16_t>> corners;
  std::map<Corner, std::set<uint16_t>> texels;
  for (const DrawnTriangle& t : d.triangles) {
    if (t.degenerate) continue;
    const GroupRecord& g = d.mesh.groups[t.group].record;
    for (int c = 0; c < 3; ++c) {
      const MeshVertex& m = d.mesh.vertices[t.vertex[c]];
      // Clearing bit 0 leaves shading out of the key, so a corner may change shading without
      // counting as a new material. The last slot is padding: only five of the six values are
      // used.
      const Corner key{g.materialFlags & ~1, g.textureIndex, m.x, m.y, m.z, 0};
      corners.insert({key, t.uv[c]});
      // A key that gathers more than one texel is a place where the uv jumps within one material,
      // and this is what anySeam reports.
      texels[key].insert(t.uv[c]);
    }
  }
  if (anySeam) {
    *anySeam = std::any_of(texels.begin(), texels.end(), [](const auto& e) { return e.second.size() > 1; });
  }
  return corners;
}

TEST(SimplifyScene, ATexturedSceneAtHalfKeepsItsSeamsAndMaterials) {
  const Drawn full = Decode(ConvertWith(kTextured, -1, -1));
  const Drawn half = Decode(ConvertWith(kTextured, -1, 0.5));
  EXPECT_LE(DrawnCount(half), DrawnCount(full) / 2);
  bool seams = false, seamsKept = false;
  const auto source = TexturedCorners(full, &seams);
  // With no seam in the source, seamsKept could not become true for a good reason, so the scene
  // itself is checked first.
  ASSERT_TRUE(seams) << "the scene has no uv seam to keep";
  // Every corner left must exist in the source with the same material, position and texel. A
  // blended uv or a corner moved to the other side of a seam would not be found.
  for (const auto& corner : TexturedCorners(half, &seamsKept)) {
    EXPECT_TRUE(source.count(corner)) << "texel " << corner.second << " at " << corner.first[2] << " "
                                      << corner.first[3] << " " << corner.first[4];
  }
  // The subset check above would also pass if each seam had collapsed onto one of its sides; this
  // asks that at least one place still has two texels.
  EXPECT_TRUE(seamsKept);
  EXPECT_LT(SurfaceDistance(half, full), 0.01);
}

TEST(SimplifyScene, TheSameBytesForAnyJobCount) {
  Options options;
  options.simplify = 0.5;
  options.jobs = 1;
  const Result one = ConvertScene(kTextured, options);
  options.jobs = 4;
  const Result four = ConvertScene(kTextured, options);
  // Two failed conversions could hold equal meshes, so success is required before the bytes are
  // compared.
  ASSERT_TRUE(one.ok && four.ok);
  EXPECT_EQ(one.mesh, four.mesh);
  // Shows that simplification really ran, so that the equal bytes cover it.
  EXPECT_TRUE(one.figures.simplified);
}

std::string Text(const std::string& path) {
  const fixtures::Bytes bytes = fixtures::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// The export tool is looked up relative to the converter: /b/stripconv leads to
// /b/tools/stripconv-export.
std::string ExportTool() {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools/stripconv-export").string();
}

// The options reach the conversion from the command line and from the
// export, whose model converts to the scene's own bytes; the figures say
// what was asked and reached.
TEST(SimplifyScene, TheCommandLineAndTheExportTakeTheOptions) {
  TempDir dir;
  const auto direct = RunCommand(STRIPCONV_BINARY, {"-v", "--optimize", "--simplify", "0.5", "--max-error", "0.5",
                                                    "--report", dir / "r.json", kTextured, dir / "direct"});
  ASSERT_EQ(direct.exitStatus, 0) << direct.err;
  // The text stops just before the error's value, which is not pinned; the counts are, as half of
  // 4212 is 2106.
  EXPECT_NE(direct.err.find("stripconv: simplified 4212 triangles to 2106 (asked: ratio 0.5, error 0.5), error "),
            std::string::npos)
      << direct.err;
  EXPECT_NE(
      direct.err.find("4212 read, 2106 dropped (0 repeated, 0 collapsed, 0 skipped, 2106 simplified), 2106 drawn"),
      std::string::npos)
      << direct.err;
  const std::string json = Text(dir / "r.json");
  EXPECT_NE(json.find("\"dropped\": {\"repeated\": 0, \"collapsed\": 0, \"skipped\": 0, \"simplified\": 2106}},\n"
                      "  \"simplify\": {\"maxTriangles\": null, \"ratio\": 0.5, \"maxError\": 0.5, \"before\": 4212, "
                      "\"after\": 2106, \"error\": "),
            std::string::npos)
      << json;

  const auto exported = RunCommand(ExportTool(), {"--simplify", "0.5", "--max-error", "0.5", kTextured, dir / "duck"});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  // This run gets no simplify options, so bytes equal to the direct conversion show that the
  // export had already applied them.
  const auto converted = RunCommand(STRIPCONV_BINARY, {"--optimize", dir / "duck.model", dir / "via"});
  ASSERT_EQ(converted.exitStatus, 0) << converted.err;
  EXPECT_EQ(fixtures::ReadFile(dir / "via.dsm"), fixtures::ReadFile(dir / "direct.dsm"));

  const auto plain = RunCommand(STRIPCONV_BINARY, {"--optimize", "--report", dir / "p.json", kTextured, dir / "p"});
  const std::string plainJson = Text(dir / "p.json");
  EXPECT_NE(plainJson.find("\"simplified\": 0}},\n  \"simplify\": null,"), std::string::npos) << plainJson;
  // Guards the comparison above: if the options were ignored everywhere, via and direct would
  // still match, but then the plain file would match too.
  EXPECT_NE(fixtures::ReadFile(dir / "p.dsm"), fixtures::ReadFile(dir / "direct.dsm"));

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--simplify", "1.5"}, {"--max-error", "-0.1"}, {"--max-triangles", "many"}}) {
    std::vector<std::string> args = bad;
    args.insert(args.end(), {kTextured, dir / "bad"});
    // Exit status 2 marks a bad option value, unlike the 1 that the next test expects for a scene
    // that cannot be converted.
    EXPECT_EQ(RunCommand(STRIPCONV_BINARY, args).exitStatus, 2) << bad[0];
    EXPECT_EQ(RunCommand(ExportTool(), args).exitStatus, 2) << bad[0];
  }
  // The library checks the ratio itself, so a caller that bypasses the command line gets a refusal
  // with a message.
  Options options;
  options.simplify = 2;
  const Result refused = ConvertScene(kTextured, options);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "simplify ratio or max error is not negative (none) or between 0 and 1");
}

// A scene with more positions than a mesh file holds is refused with the
// option that makes it fit, and converts with it.
TEST(SimplifyScene, AScanTooDenseForTheMeshFileFitsOnceSimplified) {
  TempDir dir;
  constexpr int kSide = 260;  // 261 x 261 = 68,121 positions
  std::string obj;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) {
      const double z = 8 * std::sin(x / 20.0) * std::cos(y / 25.0);
      obj += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    }
  }
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // OBJ indices count from 1, hence the + 1. The first quad gets a = 1, b = 2, c = 263 and d =
      // 262, and is split along a-c.
      const int a = y * (kSide + 1) + x + 1, b = a + 1, c = a + kSide + 2, d = a + kSide + 1;
      obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\nf " + std::to_string(a) +
             " " + std::to_string(c) + " " + std::to_string(d) + "\n";
    }
  }
  import_test::WriteText(dir / "scan.obj", obj);
  const auto refused = RunCommand(STRIPCONV_BINARY, {"--optimize", dir / "scan.obj", dir / "scan"});
  EXPECT_EQ(refused.exitStatus, 1);
  // The whole message is compared, including the suggested option, so rewording it in the
  // converter means changing this text as well.
  EXPECT_EQ(refused.err, "stripconv: " + dir / "scan.obj" +
                             ": has 68121 distinct vertex positions, more than the 65536 that the mesh's vertex "
                             "indices hold; simplify it to fit, e.g. --simplify 0.86\n");
  const auto fitted =
      RunCommand(STRIPCONV_BINARY, {"-v", "--optimize", "--max-triangles", "20000", dir / "scan.obj", dir / "scan"});
  ASSERT_EQ(fitted.exitStatus, 0) << fitted.err;
  // 260 x 260 quads of two triangles make 135200; the count reached is left open.
  EXPECT_NE(fitted.err.find("simplified 135200 triangles to "), std::string::npos) << fitted.err;
  MeshFileContents mesh;
  ASSERT_TRUE(ReadMeshFile(dir / "scan.dsm", mesh).ok());
  EXPECT_LT(mesh.vertices.size(), 65536u);
}

}  // namespace
}  // namespace stripconv
