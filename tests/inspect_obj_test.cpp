/*
 * Checks the OBJ text that the inspector builds from a mesh file by parsing it again and comparing
 * geometry instead of exact lines. The main test sends a model through the converter, reads the
 * resulting mesh file, decodes its triangles and textures and hands these to BuildObj; the parsed
 * faces must then match the model it began with. The second test starts from a hand-built mesh
 * file and looks at the vertex lines themselves, as their optional colours are what it is about.
 */
#include "inspect/obj_export.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/convert.h"
#include "fixtures/mesh_file_fixture.h"
#include "inspect/mesh_textures.h"
#include "inspect/view.h"
#include "mesh/mesh_file_reader.h"
#include "sample_model/fixture_writer.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

using inspect::Point3;

// Converts a model fixture and reads the mesh file back.
MeshFileContents ConvertAndRead(const fixtures::ModelFixture& fixture) {
  ModelFile model;
  // Failures here are recorded with EXPECT because ASSERT returns without a value and so cannot be
  // used in a function that returns the mesh.
  Status status = model.LoadBytes(fixture.Build(), "model.bin");
  EXPECT_TRUE(status.ok()) << status.ToString();
  EmptySkeleton skeleton;
  BinaryFileWriter writer;
  status = ConvertModel(model, skeleton, writer, nullptr);
  EXPECT_TRUE(status.ok()) << status.ToString();
  MeshFileContents mesh;
  status = ReadMeshFile(writer.Bytes().data(), writer.Bytes().size(), "part.dsm", mesh);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return mesh;
}

// An open fan of five flat triangles around the origin, which the strips can
// only cover with swaps, and a textured quad standing above it on an 8 x 4
// texture.
fixtures::ModelFixture FanAndQuad() {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0},    {64, 0, 0}, {32, 0, 55}, {-32, 0, 55}, {-64, 0, 0}, {-32, 0, -55},
                    {32, 0, -55}, {0, 16, 0}, {48, 16, 0}, {48, 64, 0},  {0, 64, 0}};
  // Makes the faces (0, 2, 1) to (0, 6, 5). The face between vertices 6 and 1 is left out, which
  // keeps the fan open.
  for (uint32_t i = 1; i <= 5; ++i) model.AddFace(0, i + 1, i);
  // Texture coordinates of vertices 7 to 10, found by subtracting 7 from the vertex index: vertex
  // 9 has u 7 and v 0. The two triangles share the diagonal from 7 to 9 and so agree on its
  // coordinates.
  const uint16_t us[4] = {0, 7, 7, 0}, vs[4] = {3, 3, 0, 0};
  for (const auto& corners : {std::array<uint32_t, 3>{7, 8, 9}, std::array<uint32_t, 3>{7, 9, 10}}) {
    fixtures::Face& face = model.AddFace(corners[0], corners[1], corners[2], fixtures::kTextured);
    for (int k = 0; k < 3; ++k) {
      face.u[k] = us[corners[k] - 7];
      face.v[k] = vs[corners[k] - 7];
    }
  }
  fixtures::TimImage tim;
  tim.mode = 2;
  tim.storedWidth = 8;
  tim.height = 4;
  model.textures.push_back(fixtures::BuildTim(tim));
  return model;
}

struct ObjCorner {
  size_t v = 0, vt = 0, vn = 0;  // 1-based; 0 when absent
};

// Elements keep the order of the file, so a corner's 1-based index less one finds its entry.
struct ParsedObj {
  std::vector<Point3> v, vn;
  std::vector<std::array<double, 2>> vt;
  std::vector<std::array<ObjCorner, 3>> faces;
};

// Reads v, vn, vt and f lines and passes over other kinds, such as mtllib. Numbers after the third
// on a v line, where colours would stand, are ignored.
ParsedObj Parse(const std::string& text) {
  ParsedObj obj;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    Point3 p;
    if (kind == "v" || kind == "vn") {
      in >> p.x >> p.y >> p.z;
      (kind == "v" ? obj.v : obj.vn).push_back(p);
    } else if (kind == "vt") {
      std::array<double, 2> t{};
      in >> t[0] >> t[1];
      obj.vt.push_back(t);
    } else if (kind == "f") {
      std::array<ObjCorner, 3> face;
      for (ObjCorner& c : face) {
        std::string corner;
        in >> corner;
        // Takes "3", "3/4", "3//7" and "3/4/7". In "3//7" the slashes are at 1 and 2, so b equals
        // a + 1, vt stays 0 and vn becomes 7. Without any slash a + 1 wraps round to 0, b is not
        // found either, and the whole text is the vertex.
        const size_t a = corner.find('/'), b = corner.find('/', a + 1);
        c.v = std::stoul(corner.substr(0, a));
        if (a != std::string::npos && b != a + 1) c.vt = std::stoul(corner.substr(a + 1, b - a - 1));
        if (b != std::string::npos) c.vn = std::stoul(corner.substr(b + 1));
      }
      std::string extra;
      EXPECT_FALSE(in >> extra) << "a face with more than three corners: " << line;
      obj.faces.push_back(face);
    }
  }
  return obj;
}

bool Near(const Point3& a, const fixtures::Vec3i& model) {
  // Quantisation moves negative values a unit (1/16) towards zero, and the
  // half turn moves each value up to one more.
  const double slack = 2.0 / 16 + 1e-9;
  // Model coordinates are sixteenths of an OBJ unit. Any two vertices of FanAndQuad differ by at
  // least 16, a whole unit, on some axis, so a slack of about 0.125 cannot confuse them.
  return std::fabs(a.x - model.x / 16.0) <= slack && std::fabs(a.y - model.y / 16.0) <= slack &&
         std::fabs(a.z - model.z / 16.0) <= slack;
}

TEST(InspectObj, HoldsEveryModelFaceOnceUprightWithMatchingWinding) {
  const fixtures::ModelFixture model = FanAndQuad();
  const MeshFileContents mesh = ConvertAndRead(model);
  std::vector<DrawnTriangle> all, drawn;
  // The option keeps the swap triangles that the default decoding below leaves out, so the larger
  // count proves that the strips contain some.
  ASSERT_TRUE(DecodeMeshTriangles(mesh, all, DecodeOptions{true}).ok());
  ASSERT_TRUE(DecodeMeshTriangles(mesh, drawn).ok());
  ASSERT_GT(all.size(), drawn.size()) << "the strips should need swaps for this test";
  std::map<size_t, RgbaImage> textures;
  ASSERT_TRUE(inspect::DecodeUsedTextures(mesh, textures).ok());

  const inspect::ObjDocument doc = inspect::BuildObj(mesh, inspect::StoredFrame(mesh, true), drawn, textures, "part");
  const ParsedObj obj = Parse(doc.obj);
  ASSERT_EQ(obj.faces.size(), model.faces.size()) << doc.obj;

  // Every model face is one OBJ face over the same positions, y still up.
  std::vector<int> matches(model.faces.size(), 0);
  for (const auto& face : obj.faces) {
    for (size_t m = 0; m < model.faces.size(); ++m) {
      bool same = true;
      // Corners are compared in any order, since a strip may start a triangle at another corner.
      // The winding is checked separately below.
      for (uint32_t p : model.faces[m].position) {
        bool found = false;
        for (const ObjCorner& c : face) found = found || Near(obj.v.at(c.v - 1), model.vertices[p]);
        same = same && found;
      }
      matches[m] += same ? 1 : 0;
    }
  }
  for (size_t m = 0; m < matches.size(); ++m) EXPECT_EQ(matches[m], 1) << "model face " << m;

  // Each face winds counter-clockwise about the normal it carries, so tools
  // see the side that the renderer draws.
  size_t withNormals = 0;
  for (const auto& face : obj.faces) {
    if (face[0].vn == 0) continue;
    ++withNormals;
    const Point3 a = obj.v.at(face[0].v - 1), b = obj.v.at(face[1].v - 1), c = obj.v.at(face[2].v - 1);
    // The cross product points to the side from which a, b, c run counter-clockwise, so a positive
    // dot product means that the normal is on that side.
    const Point3 geometric = inspect::Cross(inspect::Minus(b, a), inspect::Minus(c, a));
    EXPECT_GT(inspect::Dot(geometric, obj.vn.at(face[0].vn - 1)), 0);
  }
  // Five fan triangles and two for the quad. The count also keeps the loop above from passing by
  // skipping faces without normals.
  EXPECT_EQ(withNormals, 7u) << "every face is flat-shaded and carries a face normal";

  // Texture coordinates sit on texel centres, v upwards: u 7 of 8 and v 0 of
  // 4 is (7.5 / 8, 1 - 0.5 / 4).
  bool sawTopRight = false;
  for (const auto& face : obj.faces) {
    for (const ObjCorner& c : face) {
      // Vertex 9 is the quad's corner at (48, 64, 0), the one given u 7 and v 0.
      if (!Near(obj.v.at(c.v - 1), model.vertices[9])) continue;
      ASSERT_NE(c.vt, 0u);
      EXPECT_DOUBLE_EQ(obj.vt.at(c.vt - 1)[0], 0.9375);
      EXPECT_DOUBLE_EQ(obj.vt.at(c.vt - 1)[1], 0.875);
      sawTopRight = true;
    }
  }
  // Without this flag the loop would pass even if no corner had matched the vertex.
  EXPECT_TRUE(sawTopRight);
  EXPECT_NE(doc.obj.find("mtllib part.mtl\n"), std::string::npos);
  EXPECT_NE(doc.mtl.find("map_Kd part_texture_0.png\n"), std::string::npos) << doc.mtl;
}

TEST(InspectObj, ColouredGroupsGiveTheirVerticesColours) {
  // Vertices 0-2 drawn by a coloured group, 3-5 by a plain one.
  fixtures::MeshFileFixture fixture;
  fixture.AddVertices(6);
  fixture.vertices[0].colourLow = static_cast<int16_t>(0x80FF);  // red 255, green 128
  fixture.vertices[0].colourHigh = 0x0040;                       // blue 64
  for (uint16_t first : {0, 3}) {
    fixtures::MeshStripFixture strip;
    // Both strips use slots 0 to 2; the second fills them with vertices 3 to 5.
    for (uint16_t k = 0; k < 3; ++k) strip.loads.push_back({static_cast<uint16_t>(first + k), k});
    strip.slots = {0, 1, 2};
    // Flag 4 makes the first group coloured, and the second has no flags.
    fixture.groups.push_back({static_cast<int16_t>(first == 0 ? 4 : 0), 0, {strip}});
  }
  fixture.FillFaceNormals();
  const fixtures::Bytes bytes = fixture.Build();
  MeshFileContents mesh;
  ASSERT_TRUE(ReadMeshFile(bytes.data(), bytes.size(), "c.dsm", mesh).ok());
  std::vector<DrawnTriangle> drawn;
  ASSERT_TRUE(DecodeMeshTriangles(mesh, drawn).ok());
  const inspect::ObjDocument doc = inspect::BuildObj(mesh, inspect::StoredFrame(mesh, true), drawn, {}, "c");
  std::istringstream lines(doc.obj);
  std::vector<std::string> vertexLines;
  for (std::string line; std::getline(lines, line);) {
    // The space after the v keeps vn and vt lines out.
    if (line.rfind("v ", 0) == 0) vertexLines.push_back(line);
  }
  ASSERT_EQ(vertexLines.size(), 6u);
  // Colours are divided by 255: 128 gives 0.5020 and 64 gives 0.2510.
  EXPECT_EQ(vertexLines[0], "v 0.0000 0.0000 0.0000 1.0000 0.5020 0.2510");
  // Vertex 4 belongs to the plain group and is written as white, in a file where the coloured
  // group's lines carry colours.
  EXPECT_NE(vertexLines[4].find(" 1.0000 1.0000 1.0000"), std::string::npos) << vertexLines[4];

  // Without a coloured group the lines hold positions only.
  fixture.groups[0].materialFlags = 0;
  const fixtures::Bytes plainBytes = fixture.Build();
  MeshFileContents plain;
  ASSERT_TRUE(ReadMeshFile(plainBytes.data(), plainBytes.size(), "c.dsm", plain).ok());
  // The triangles decoded from the first mesh are used again: a change of flags alone leaves the
  // vertices and strips as they were.
  const inspect::ObjDocument plainDoc = inspect::BuildObj(plain, inspect::StoredFrame(plain, true), drawn, {}, "c");
  // The line break right after the third number shows that no colour follows.
  EXPECT_NE(plainDoc.obj.find("\nv 0.0000 0.0000 0.0000\n"), std::string::npos);
}

}  // namespace
}  // namespace stripconv
