// What the import keeps of a scene: repeated uvs, generated normals, facet
// normals, used materials only, the up axis, and the warnings that say what
// could not be kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "app/convert.h"
#include "cli/import_options_cli.h"
#include "fixtures/run_command.h"
#include "import/normal_generation.h"
#include "import/scene_import.h"
#include "import/uv_wrap.h"
#include "import_test_files.h"
#include "imported_scene.h"
#include "io/binary_file.h"
#include "mesh/mesh_file_reader.h"
#include "model/frame_buffer_area.h"
#include "model/model_file.h"
#include "skeleton/skeleton_source.h"

namespace stripconv {
namespace {

using import_test::Import;
using import_test::Imported;

using import_test::Rgba;
using import_test::WriteText;
using import_test::WriteTga;

int CountWarnings(const ImportResult& result, const std::string& part) {
  int count = 0;
  for (const std::string& w : result.warnings) count += w.find(part) != std::string::npos;
  return count;
}

TEST(ImportUv, FacesAreShiftedByWholeRepeatsAndOnlyWideOnesClamped) {
  fixtures::TempDir dir;
  WriteTga(dir / "t.tga", 5, 5, std::vector<Rgba>(25, {200, 10, 10, 255}));
  WriteText(dir / "m.mtl", "newmtl a\nmap_Kd t.tga\n");
  // Face 1 spans u 2 to 3 and v -1 to 0; face 2 spans u 0 to 2; face 3 lies in 0 to 1.
  WriteText(dir / "m.obj", R"(mtllib m.mtl
v 0 0 0
v 1 0 0
v 0 1 0
vt 2 -1
vt 3 -1
vt 2 0
vt 0 0
vt 2 0
vt 0 1
vt 0.25 0.5
usemtl a
f 1/1 2/2 3/3
f 1/4 2/5 3/6
f 1/7 2/7 3/7
)");
  Imported in = Import(dir / "m.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  const auto& faces = in.model.Faces();
  ASSERT_EQ(faces.size(), 3u);
  // Stored corners are input corners 0, 2, 1; u = round(u * 4), v = round((1 - v) * 4).
  EXPECT_EQ((std::vector<int>{faces[0].u[0], faces[0].u[1], faces[0].u[2]}), (std::vector<int>{0, 0, 4}));
  EXPECT_EQ((std::vector<int>{faces[0].v[0], faces[0].v[1], faces[0].v[2]}), (std::vector<int>{4, 0, 4}));
  EXPECT_EQ((std::vector<int>{faces[1].u[0], faces[1].u[1], faces[1].u[2]}), (std::vector<int>{0, 0, 4}));
  EXPECT_EQ((std::vector<int>{faces[2].u[0], faces[2].v[0]}), (std::vector<int>{1, 2}));
  EXPECT_EQ(CountWarnings(in.result, "1 textured faces span more than one repeat"), 1);
}

// Each axis on its own: a repeat's edge within 1e-4 of a whole number counts
// as on it, from below as well as above.
TEST(ImportUv, WrapShiftsEachAxisByWholeRepeatsWithinTheSlack) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::array<double, 3> u, v, wantU, wantV;
    bool wrapped;
  };
  const Case cases[] = {
      {"inside", {0, 0.5, 1}, {0.25, 0.5, 0.75}, {0, 0.5, 1}, {0.25, 0.5, 0.75}, true},
      {"whole repeats", {2, 2.5, 3}, {-1, -0.5, 0}, {0, 0.5, 1}, {0, 0.5, 1}, true},
      {"low edge just below", {0.99995, 1.2, 1.5}, {0, 0, 0}, {-0.00005, 0.2, 0.5}, {0, 0, 0}, true},
      {"high edge just above", {2, 2.5, 3.00005}, {-0.00005, 0.5, 1}, {0, 0.5, 1.00005}, {-0.00005, 0.5, 1}, true},
      {"past the slack", {0, 0.5, 1.0002}, {0, 0, 0}, {0, 0.5, 1.0002}, {0, 0, 0}, false},
      // A wide u leaves v still shifted.
      {"wide u", {0, 2, 0.5}, {3, 3.5, 3.25}, {0, 2, 0.5}, {0, 0.5, 0.25}, false},
      {"wide v", {5, 5.5, 5.25}, {0, -1.5, 0}, {0, 0.5, 0.25}, {0, -1.5, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<double, 3> u = c.u, v = c.v;
    EXPECT_EQ(WrapFaceUv(u.data(), v.data()), c.wrapped);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(u[k], c.wantU[k], 1e-12) << k;
      EXPECT_NEAR(v[k], c.wantV[k], 1e-12) << k;
    }
  }
  // A corner that is not a number leaves the face clamped, whichever it is.
  for (int k = 0; k < 3; ++k) {
    std::array<double, 3> u{2.25, 2.5, 2.75}, v{0, 0, 0};
    u[static_cast<size_t>(k)] = nan;
    EXPECT_FALSE(WrapFaceUv(u.data(), v.data())) << k;
  }
}

TEST(ImportUv, BoxTexturedShowsItsImageOnEveryFace) {
  const std::string path = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "install assimp-testmodels";
  Imported in = Import(path);
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  EXPECT_EQ(CountWarnings(in.result, "repeat"), 0);
  // Each face covers a good part of the image instead of one clamped edge texel.
  for (const ModelFace& f : in.model.Faces()) {
    const int du = std::max({f.u[0], f.u[1], f.u[2]}) - std::min({f.u[0], f.u[1], f.u[2]});
    const int dv = std::max({f.v[0], f.v[1], f.v[2]}) - std::min({f.v[0], f.v[1], f.v[2]});
    EXPECT_GT(du, 100);
    EXPECT_GT(dv, 100);
  }
}

// A roof of two faces meeting at a ridge 40 degrees from flat, and a third
// face folded 90 degrees down at the far edge; none has normals.
constexpr char kRoof[] = R"(v 0 0 0
v 0 0 2
v 1 0.36397 0
v 1 0.36397 2
v 2 0 0
v 2 0 2
v 2 -1 0
f 1 2 4
f 1 4 3
f 3 4 6
f 3 6 5
f 5 6 7
)";

TEST(ImportNormals, MissingNormalsAreSmoothWithinTheCreaseAngle) {
  fixtures::TempDir dir;
  WriteText(dir / "roof.obj", kRoof);
  struct Case {
    const char* what;
    double crease;
    bool flat;
    std::vector<uint32_t> smooth;  // kFaceSmooth of each face
  };
  const Case cases[] = {
      // 40 degrees at the ridge is within 60: the roof is smooth there; the
      // 90-degree fold stays sharp.
      {"default", 60, false, {1, 1, 1, 1, 0}},
      {"crease 30", 30, false, {0, 0, 0, 0, 0}},
      {"crease 100", 100, false, {1, 1, 1, 1, 1}},
      {"flat", 60, true, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportOptions options;
    options.creaseDegrees = c.crease;
    options.flat = c.flat;
    Imported in = Import(dir / "roof.obj", options);
    ASSERT_TRUE(in.status.ok()) << in.status.ToString();
    ASSERT_EQ(in.model.Faces().size(), 5u);
    std::vector<uint32_t> smooth;
    for (const ModelFace& f : in.model.Faces()) smooth.push_back((f.flags & kFaceSmooth) ? 1 : 0);
    EXPECT_EQ(smooth, c.smooth);
  }
  // At the ridge both roof faces share one normal, straight up.
  Imported in = Import(dir / "roof.obj");
  ASSERT_TRUE(in.status.ok());
  const ModelFace& f = in.model.Faces()[0];
  const ModelVertex& ridge = in.model.Normals().at(f.normal[1]);  // input corner 4, on the ridge
  EXPECT_EQ(ridge.x, 0);
  EXPECT_EQ(ridge.y, 4096);

  ImportOptions bad;
  bad.creaseDegrees = 200;
  EXPECT_NE(Import(dir / "roof.obj", bad).status.message.find("crease angle 200"), std::string::npos);
}

void ExpectNear(const Vec3d& got, const Vec3d& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
  EXPECT_NEAR(got.z, want.z, 1e-9) << what;
}

// At the origin: faces up (+z), down (-z) and sideways (+x), each with a
// right angle there.
TEST(ImportNormals, CornerNormalsWeighFacesByTheirAngleAndKeepTheCreaseEdge) {
  const Vec3d s = Normalised({1, 0, 1});
  // The same up face and slanted face, the slanted one once whole and once
  // split into two unequal angles: the origin's normal is the same.
  const std::vector<Vec3d> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {-0.5, 0.5, 0.5}};
  const double bisector = std::sqrt(2.0 + std::sqrt(2.0));
  const Vec3d want{s.x / bisector, 0, (1 + s.z) / bisector};
  for (const auto& faces : {std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {0, 2, 3}},
                            std::vector<std::array<uint32_t, 3>>{{0, 1, 2}, {0, 2, 4}, {0, 4, 3}}}) {
    const auto normals = SmoothCornerNormals(points, faces, 180);
    for (size_t f = 0; f < faces.size(); ++f) ExpectNear(normals[f][0], want, "origin");
    ExpectNear(normals[0][1], {0, 0, 1}, "a corner of the up face alone");
  }
  // Faces exactly at the crease angle still count; opposite faces cancel, and
  // a sum of nothing keeps the face's own normal.
  const std::vector<Vec3d> box = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<std::array<uint32_t, 3>> up{{0, 1, 2}}, down{{0, 2, 1}}, side{{0, 2, 3}};
  auto faces = [](std::initializer_list<std::vector<std::array<uint32_t, 3>>> parts) {
    std::vector<std::array<uint32_t, 3>> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const auto all = SmoothCornerNormals(box, faces({up, down, side}), 180);
  ExpectNear(all[0][0], {1, 0, 0}, "up, with down and side at 180 degrees");
  const auto cancelled = SmoothCornerNormals(box, faces({up, down}), 180);
  ExpectNear(cancelled[0][0], {0, 0, 1}, "up against down");
  ExpectNear(cancelled[1][2], {0, 0, -1}, "down against up");
}

// A cone's tip is shared by every face; past 512 of them each keeps its own.
TEST(ImportNormals, PositionsOfVeryManyFacesKeepEachFacesNormal) {
  for (const uint32_t count : {512u, 513u}) {
    SCOPED_TRACE(count);
    std::vector<Vec3d> points = {{0, 0, 0.1}};
    std::vector<std::array<uint32_t, 3>> cone;
    for (uint32_t k = 0; k < count; ++k) {
      const double a = 2 * std::numbers::pi * k / count;
      points.push_back({std::cos(a), std::sin(a), 0});
      cone.push_back({0, 1 + k, 1 + (k + 1) % count});
    }
    const auto normals = SmoothCornerNormals(points, cone, 60);
    const double tipZ = normals[0][0].z;
    if (count == 512) {
      EXPECT_NEAR(tipZ, 1, 1e-9);
    } else {
      EXPECT_LT(tipZ, 0.999);
    }
  }
}

// Only faces none of whose corners brings a normal get generated ones; each
// vertex gets one copy per normal, with its other attributes.
TEST(ImportNormals, GeneratedNormalsGoToCopiesOfTheCornersThatLackThem) {
  std::vector<SourceVertex> vertices(7);
  const Vec3d square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {3, 1, 0}};
  for (size_t v = 0; v < vertices.size(); ++v) {
    vertices[v].position = square[v];
    vertices[v].u = 0.125 * static_cast<double>(v);
  }
  vertices[4].normal = {0, 1, 0};
  std::vector<SourceFace> faces = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{4, 5, 6}, 0}};
  SmoothMissingNormals(vertices, faces, 60);
  ASSERT_EQ(vertices.size(), 7u + 4u);  // one copy each of the square's corners
  const uint32_t input[3][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}};
  for (size_t f = 0; f < 2; ++f) {
    for (size_t c = 0; c < 3; ++c) {
      const SourceVertex& v = vertices[faces[f].corner[c]];
      EXPECT_GE(faces[f].corner[c], 7u);
      EXPECT_EQ(v.u, 0.125 * input[f][c]);
      ExpectNear(v.position, square[input[f][c]], "position");
      ExpectNear(v.normal, {0, 0, 1}, "normal");
    }
  }
  EXPECT_EQ(faces[0].corner[0], faces[1].corner[0]);
  EXPECT_EQ((std::vector<uint32_t>(faces[2].corner, faces[2].corner + 3)), (std::vector<uint32_t>{4, 5, 6}));
}

TEST(ImportNormals, FacetNormalsAreFlatEvenWhenReversed) {
  fixtures::TempDir dir;
  // The winding faces +z; the file's normal says -z.
  WriteText(dir / "f.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 -1\nf 1//1 2//1 3//1\n");
  Imported in = Import(dir / "f.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  EXPECT_EQ(in.model.Faces().at(0).flags & kFaceSmooth, 0u);

  const std::string spider = "/usr/share/assimp/models/STL/Spider_binary.stl";
  if (!std::filesystem::exists(spider)) GTEST_SKIP() << "install assimp-testmodels";
  Imported stl = Import(spider);
  ASSERT_TRUE(stl.status.ok()) << stl.status.ToString();
  EmptySkeleton none;
  BinaryFileWriter mesh;
  ConvertReport report;
  ASSERT_TRUE(ConvertModel(stl.model, none, mesh, nullptr, &report).ok());
  EXPECT_LE(static_cast<double>(report.totals.entries) / static_cast<double>(report.totals.Drawn()), 1.7);
}

TEST(ImportMaterials, UnusedMaterialsGetNoTextureAndIndexesFollow) {
  fixtures::TempDir dir;
  WriteTga(dir / "big.tga", 64, 64, std::vector<Rgba>(64 * 64, {1, 2, 3, 255}));
  WriteTga(dir / "small.tga", 2, 2, std::vector<Rgba>(4, {9, 9, 9, 255}));
  WriteText(dir / "m.mtl", "newmtl unused\nmap_Kd big.tga\nnewmtl used\nmap_Kd small.tga\nnewmtl plain\nKd 1 0 0\n");
  WriteText(dir / "m.obj",
            "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl used\nf 1/1 2/1 3/1\n"
            "usemtl plain\nf 1/1 3/1 2/1\nusemtl ghost\nf 2/1 1/1 3/1\n");
  Imported in = Import(dir / "m.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  // Only "used" has an image: one TIM, the small one; "plain" and the made-up
  // "ghost" get none, and keep apart by their material indexes.
  ASSERT_EQ(in.model.TextureCount(), 1);
  std::set<uint32_t> indexes;
  for (const ModelFace& f : in.model.Faces()) indexes.insert(f.textureIndex);
  EXPECT_EQ(indexes.size(), 3u);
  EXPECT_EQ(in.model.Faces()[0].textureIndex, 0u);
  EXPECT_EQ(in.model.Texture(0).ImageWidth(), 2);
  EXPECT_EQ(in.model.Faces()[1].flags & kFaceTextured, 0u);
  EXPECT_EQ(CountWarnings(in.result, "material \"ghost\" is used but no .mtl file defines it"), 1);
  EXPECT_EQ(CountWarnings(in.result, "material \"used\""), 0);

  // The import library names a placeholder image for the default material it
  // makes for an MD2 model; that is no missing file.
  const std::string md2 = "/usr/share/assimp/models/MD2/sydney.md2";
  if (!std::filesystem::exists(md2)) GTEST_SKIP() << "install assimp-testmodels";
  Imported placeholder = Import(md2);
  ASSERT_TRUE(placeholder.status.ok()) << placeholder.status.ToString();
  EXPECT_EQ(CountWarnings(placeholder.result, "$texture_dummy"), 0);
}

// Materials that share an image share its warning: one line, not one each.
// (The import library puts its default material first, so m0 is material 1.)
TEST(ImportMaterials, MaterialsThatShareAMissingImageGetOneWarning) {
  fixtures::TempDir dir;
  WriteTga(dir / "big.tga", 512, 4, std::vector<Rgba>(512 * 4, {1, 2, 3, 255}));
  std::string mtl, obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n";
  const char* images[] = {"gone.png", "gone.png", "big.tga", "gone.png", "gone.png", "gone.png", "big.tga", "lost.png"};
  for (int m = 0; m < 8; ++m) {
    const std::string name = "m" + std::to_string(m);
    mtl += "newmtl " + name + "\nmap_Kd " + images[m] + "\n";
    obj += "usemtl " + name + "\nf 1/1 2/1 3/1\n";
  }
  WriteText(dir / "m.mtl", mtl);
  WriteText(dir / "m.obj", obj);
  Imported in = Import(dir / "m.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  std::vector<std::string> lines;
  for (const std::string& w : in.result.warnings) {
    if (w.find("gone.png") != std::string::npos) lines.push_back(w);
  }
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(in.result.warnings);
  EXPECT_EQ(lines[0].rfind("materials 1, 2 and 4 to 6: image file \"gone.png\" is not there", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("; their faces are untextured"), std::string::npos) << lines[0];
  EXPECT_EQ(CountWarnings(in.result, "material 8 \"m7\": image file \"lost.png\" is not there"), 1);
  EXPECT_EQ(CountWarnings(in.result, "materials 3 and 7: image is 512x4, scaled down to 256x2"), 1);
}

// A material's colour without an image colours its faces in the mesh file,
// whatever format gives it; white and the import library's own default do not.
TEST(ImportMaterials, DiffuseColourWithoutAnImageColoursTheFaces) {
  fixtures::TempDir dir;
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  WriteText(dir / "red.mtl", "newmtl red\nKd 1 0 0\nnewmtl white\nKd 1 1 1\n");
  WriteText(dir / "red.obj", "mtllib red.mtl\nusemtl red\n" + triangle);
  WriteText(dir / "white.obj", "mtllib red.mtl\nusemtl white\n" + triangle);
  WriteText(dir / "bare.obj", triangle);
  WriteText(dir / "blue.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
    "nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],
    "materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0,0.5,1,1]}}],
    "buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
    "bufferViews":[{"buffer":0,"byteLength":36}],
    "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})");
  constexpr uint32_t kUncoloured = static_cast<uint32_t>(kUnset);
  const struct {
    const char* file;
    uint32_t colour;
  } kCases[] = {{"red.obj", 0x0000FF}, {"blue.gltf", 0xFF8000}, {"white.obj", kUncoloured}, {"bare.obj", kUncoloured}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const fixtures::CommandResult run = fixtures::RunCommand(STRIPCONV_BINARY, {"-q", dir / c.file, dir / "out"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(dir / "out.dsm", bytes).ok());
    MeshFileContents mesh;
    ASSERT_TRUE(ReadMeshFile(bytes.data(), bytes.size(), c.file, mesh).ok());
    EXPECT_TRUE(mesh.textures.empty());
    ASSERT_EQ(mesh.vertices.size(), 3u);
    for (const MeshVertex& v : mesh.vertices) {
      EXPECT_EQ(static_cast<uint32_t>(static_cast<uint16_t>(v.colourHigh)) << 16 | static_cast<uint16_t>(v.colourLow),
                c.colour);
    }
  }
}

TEST(ImportMaterials, TheLimitCountsTheScenesOwnUsedMaterials) {
  fixtures::TempDir dir;
  WriteTga(dir / "tex.tga", 1, 1, {{1, 2, 3, 255}});
  auto write = [&dir](const std::string& name, int materials, const std::string& image = "tex.tga") {
    std::string obj = "mtllib " + name + ".mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n", mtl;
    for (int m = 0; m < materials; ++m) {
      obj += "usemtl m" + std::to_string(m) + "\nf 1/1 2/1 3/1\n";
      mtl += "newmtl m" + std::to_string(m) + "\nmap_Kd " + image + "\n";
    }
    mtl += "newmtl spare\nmap_Kd tex.tga\n";  // used by no face
    WriteText(dir / (name + ".obj"), obj);
    WriteText(dir / (name + ".mtl"), mtl);
  };
  write("hundred", 100);
  write("more", 101);
  Imported hundred = Import(dir / "hundred.obj");
  ASSERT_TRUE(hundred.status.ok()) << hundred.status.ToString();
  EXPECT_EQ(hundred.model.TextureCount(), 100);
  Imported more = Import(dir / "more.obj");
  EXPECT_NE(more.status.message.find("has 101 materials in use"), std::string::npos) << more.status.message;
  // Images that are not there make no textures, so they do not count.
  write("missing", 101, "gone.tga");
  Imported missing = Import(dir / "missing.obj");
  ASSERT_TRUE(missing.status.ok()) << missing.status.ToString();
  EXPECT_EQ(missing.model.TextureCount(), 0);
}

TEST(ImportMaterials, OverlapWarningNamesTexturesSizesAndADepth) {
  fixtures::TempDir dir;
  // Eight 256x256 images at 16 bits need 1024 KiB against 384 KiB beside the
  // display; at 4 bits they need 256 KiB.
  std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n", mtl;
  for (int m = 0; m < 8; ++m) {
    obj += "usemtl m" + std::to_string(m) + "\nf 1/1 2/1 3/1\n";
    mtl += "newmtl m" + std::to_string(m) + "\nmap_Kd t.tga\n";
  }
  WriteTga(dir / "t.tga", 256, 256, std::vector<Rgba>(256 * 256, {5, 6, 7, 255}));
  WriteText(dir / "m.obj", obj);
  WriteText(dir / "m.mtl", mtl);
  Imported in = Import(dir / "m.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  ASSERT_EQ(CountWarnings(in.result, "do not fit"), 1) << ::testing::PrintToString(in.result.warnings);
  // One 256-wide image per 256-high page row beside the display: two fit, and
  // the warning names the first four of the six others and what they take.
  EXPECT_EQ(CountWarnings(in.result,
                          "6 of the 8 images (768 KiB) find no room and lie over others: material 3 \"m2\", "
                          "material 4 \"m3\", material 5 \"m4\", material 6 \"m5\" and 2 more"),
            1);
  EXPECT_EQ(CountWarnings(in.result, "; --texture-depth 4 or --texture-size 128 makes them fit"), 1);
  ImportOptions four;
  four.textureDepth = 4;
  EXPECT_EQ(CountWarnings(Import(dir / "m.obj", four).result, "do not fit"), 0);
  ImportOptions small;
  small.textureSize = 128;
  EXPECT_EQ(CountWarnings(Import(dir / "m.obj", small).result, "do not fit"), 0);
}

std::vector<bool> OverlappingTims(const ModelFile& model) {
  std::vector<TextureArea> areas;
  for (int32_t t = 0; t < model.TextureCount(); ++t) areas.push_back(TimArea(model.Texture(t)));
  return OverlappingTextures(areas);
}

// Three 512x512 images, as a game character's parts come: by area they fill
// the 384 KiB beside the display, but only two 256-wide images fit there.
// Each option the warning names, applied, removes the overlap.
TEST(ImportMaterials, TheOptionsTheOverlapWarningNamesMakeTheImagesFit) {
  fixtures::TempDir dir;
  std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n", mtl;
  for (int m = 0; m < 3; ++m) {
    obj += "usemtl m" + std::to_string(m) + "\nf 1/1 2/1 3/1\n";
    mtl += "newmtl m" + std::to_string(m) + "\nmap_Kd t" + std::to_string(m) + ".tga\n";
    WriteTga(dir / ("t" + std::to_string(m) + ".tga"), 512, 512, std::vector<Rgba>(512 * 512, {5, 6, 7, 255}));
  }
  WriteText(dir / "m.obj", obj);
  WriteText(dir / "m.mtl", mtl);
  Imported in = Import(dir / "m.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  const auto warning = std::find_if(in.result.warnings.begin(), in.result.warnings.end(),
                                    [](const std::string& w) { return w.find("do not fit") != std::string::npos; });
  ASSERT_NE(warning, in.result.warnings.end());
  EXPECT_NE(warning->find("1 of the 3 images (128 KiB) finds no room and lies over others: material 3 \"m2\"; "
                          "--texture-depth 8 or --texture-size 128 makes them fit"),
            std::string::npos)
      << *warning;
  for (const char* option : {"--texture-depth ", "--texture-size "}) {
    SCOPED_TRACE(option);
    const size_t at = warning->find(option);
    ASSERT_NE(at, std::string::npos);
    const int value = std::stoi(warning->substr(at + std::string(option).size()));
    ImportOptions options;
    (std::string(option) == "--texture-depth " ? options.textureDepth : options.textureSize) = value;
    Imported fixed = Import(dir / "m.obj", options);
    ASSERT_TRUE(fixed.status.ok()) << fixed.status.ToString();
    EXPECT_EQ(CountWarnings(fixed.result, "do not fit"), 0);
    // No two images share a frame-buffer unit.
    const std::vector<bool> overlapping = OverlappingTims(fixed.model);
    EXPECT_EQ(std::count(overlapping.begin(), overlapping.end(), true), 0);
  }
}

// At 8 bits four 256x256 images and three 256x32 ones take two page columns
// each: shelves put the fourth square on a second row with two of the strips
// beside it, and the third strip finds no row; packed, the strips stack. Their
// seven 256-entry palettes share four rows below the display.
TEST(ImportMaterials, PackedImagesAndPalettesDoNotOverlap) {
  fixtures::TempDir dir;
  std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n", mtl;
  for (int m = 0; m < 7; ++m) {
    obj += "usemtl m" + std::to_string(m) + "\nf 1/1 2/1 3/1\n";
    mtl += "newmtl m" + std::to_string(m) + "\nmap_Kd " + (m < 4 ? "square" : "strip") + ".tga\n";
  }
  WriteTga(dir / "square.tga", 256, 256, std::vector<Rgba>(256 * 256, {5, 6, 7, 255}));
  WriteTga(dir / "strip.tga", 256, 32, std::vector<Rgba>(256 * 32, {50, 60, 70, 255}));
  WriteText(dir / "m.obj", obj);
  WriteText(dir / "m.mtl", mtl);
  ImportOptions eight;
  eight.textureDepth = 8;
  Imported in = Import(dir / "m.obj", eight);
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  EXPECT_EQ(CountWarnings(in.result, "do not fit"), 0);
  ASSERT_EQ(in.model.TextureCount(), 7);
  const std::vector<bool> overlapping = OverlappingTims(in.model);
  EXPECT_EQ(std::count(overlapping.begin(), overlapping.end(), true), 0);
}

TEST(ImportAxes, SixSignedUpAxesTurnUpToY) {
  fixtures::TempDir dir;
  WriteText(dir / "a.obj", "v 1 2 3\nv 0 0 0\nv 0 0 1\nf 1 2 3\n");
  struct Case {
    std::string up;
    int16_t x, y, z;  // of (1, 2, 3) at scale 1, 4 fractional bits
  };
  const Case cases[] = {{"+y", 16, 32, 48}, {"y", 16, 32, 48},   {"-y", 16, -32, -48}, {"+z", 16, 48, -32},
                        {"z", 16, 48, -32}, {"-z", 16, -48, 32}, {"+x", -32, 16, 48},  {"-x", 32, -16, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up);
    ImportOptions options;
    options.scale = 1;
    ApplyUpAxis(c.up, options);
    Imported in = Import(dir / "a.obj", options);
    ASSERT_TRUE(in.status.ok()) << in.status.ToString();
    const ModelVertex& p = in.model.Vertices().at(in.model.Faces().at(0).position[0]);
    EXPECT_EQ((std::vector<int>{p.x, p.y, p.z}), (std::vector<int>{c.x, c.y, c.z}));
  }
}

TEST(ImportAxes, UpOptionOnTheCommandLine) {
  fixtures::TempDir dir;
  WriteText(dir / "a.obj", "v 1 2 3\nv 0 0 0\nv 0 0 1\nf 1 2 3\n");
  EXPECT_EQ(fixtures::RunCommand(STRIPCONV_BINARY, {"--up", "-x", dir / "a.obj", dir / "out"}).exitStatus, 0);
  EXPECT_EQ(fixtures::RunCommand(STRIPCONV_BINARY, {"--up", "w", dir / "a.obj", dir / "out"}).exitStatus, 2);
  EXPECT_EQ(fixtures::RunCommand(STRIPCONV_BINARY, {"--crease", "200", dir / "a.obj", dir / "out"}).exitStatus, 2);
  EXPECT_EQ(fixtures::RunCommand(STRIPCONV_BINARY, {"--flat", "--crease", "30", dir / "a.obj", dir / "out"}).exitStatus,
            0);
}

}  // namespace
}  // namespace stripconv
