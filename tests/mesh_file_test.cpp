/*
 * Checks the bytes ConvertModel writes as a mesh file for small models built in memory. Each test
 * fills a ModelFixture, and Convert passes it through ModelFile and a BinaryFileWriter. Some tests
 * compare the bytes directly, others read them back with ReadMeshFile, and the drawing tests go on
 * to DecodeMeshTriangles. Those compare two multisets: KeptFaces predicts the triangles from the
 * fixture with its own copy of the rounding and the turn, and DrawnFaces collects them from the
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "app/convert.h"
#include "mesh/mesh_file_reader.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::PutI16;
using fixtures::PutI32;
using fixtures::PutU16;

// A function that returns a value cannot use the fatal ASSERT macros, so a failed load or
// conversion is recorded and the writer's bytes are returned all the same.
Bytes Convert(const fixtures::ModelFixture& fixture, const StripSearchOptions& strips = {}) {
  ModelFile model;
  Status status = model.LoadBytes(fixture.Build(), "model.bin");
  EXPECT_TRUE(status.ok()) << status.ToString();
  EmptySkeleton skeleton;
  BinaryFileWriter mesh;
  status = ConvertModel(model, skeleton, mesh, nullptr, nullptr, strips);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return mesh.Bytes();
}

// One flat triangle and one 16-bit texture, every byte worked out by hand.
TEST(MeshFile, SmallModelGivesExactlyTheExpectedBytes) {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {0, 16, 0}};
  model.AddFace(0, 1, 2);
  fixtures::TimImage tim;
  tim.mode = 2;
  tim.storedWidth = 2;
  tim.height = 1;
  const Bytes timBytes = fixtures::BuildTim(tim);
  ASSERT_EQ(timBytes.size(), 24u);
  model.textures = {timBytes};

  Bytes expected;
  // Four pairs of count and offset: vertices, face normals, groups, textures. Three 16-byte
  // vertices from 32 end at 80, one 8-byte face normal ends at 88, 24 bytes of strips end at 112,
  // the 16-byte group record ends at 128, and a 32-byte name plus the 24-byte image end at 184,
  // where the table of texture offsets starts.
  for (int32_t word : {3, 32, 1, 80, 1, 112, 1, 184}) PutI32(expected, word);
  // Vertices after the half turn about X: (x, y, z) -> (x, 1 - y or -y, ...);
  // the missing normal (0, 4096, 0) becomes (0, -4095, 0); an unset colour
  // gives 0xFF00 and 0.
  const int16_t positions[3][3] = {{0, 0, 0}, {16, 0, 0}, {0, -15, 0}};
  for (const auto& p : positions) {
    for (int16_t c : p) PutI16(expected, c);
    PutU16(expected, 0xFF00);
    for (int16_t n : {0, -4095, 0}) PutI16(expected, n);
    PutU16(expected, 0);
  }
  // (P0 - P1) x (P2 - P1) = (-16, 0, 0) x (-16, -15, 0) = (0, 0, 240).
  for (int16_t w : {0, 0, 4096, 0}) PutI16(expected, w);
  // The strip: three loads into slots 0 to 2, length 3, face normal base 0.
  for (uint16_t w : {3, 0, 0, 1, 1, 2, 2, 3, 0, 0, 1, 2}) PutU16(expected, w);
  // Strips end at 112, a multiple of 4: no pad word. The group record:
  PutI16(expected, 0);  // flags
  PutI16(expected, 0);  // textureIndexLow, untextured
  PutI32(expected, 0);  // textureIndex
  PutI16(expected, 1);  // strips
  PutI16(expected, 0);  // reserved
  // Where the group's strips start: right behind the face normal, 80 + 8.
  PutI32(expected, 88);
  const char name[32] = "Bollocks";
  expected.insert(expected.end(), name, name + 32);
  expected.insert(expected.end(), timBytes.begin(), timBytes.end());
  // The only entry of the texture offset table points at the name, 112 + 16, not at the image
  // behind it.
  PutI32(expected, 128);

  EXPECT_EQ(Convert(model), expected);
}

// The low texture word names the texture only for a textured group; an
// untextured one keeps 0 there whatever index its faces carry.
TEST(MeshFile, OnlyTexturedGroupsCarryTheLowTextureWord) {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {0, 16, 0}, {16, 16, 0}};
  // A smooth face reads normals, and a normal index beyond the array fails the load, so there has
  // to be at least one.
  model.normals = {{0, 0, 4096}};
  // Both faces carry texture index 1 and differ just in flags, which puts them in two groups.
  model.AddFace(0, 1, 2, fixtures::kSmooth).textureIndex = 1;
  model.AddFace(1, 3, 2, fixtures::kTextured).textureIndex = 1;
  fixtures::TimImage tim;
  model.textures = {fixtures::BuildTim(tim), fixtures::BuildTim(tim)};
  const Bytes file = Convert(model);
  MeshFileContents contents;
  ASSERT_TRUE(ReadMeshFile(file.data(), file.size(), "out.dsm", contents).ok());
  ASSERT_EQ(contents.groups.size(), 2u);
  for (const MeshFileGroup& group : contents.groups) {
    EXPECT_EQ(group.record.textureIndex, 1);
    EXPECT_EQ(group.record.textureIndexLow, group.Textured() ? 1 : 0);
  }
}

// The only face is skipped, so its vertex is not written either; with every section empty, all
// four offsets stay at 32, the end of the header.
TEST(MeshFile, ModelWithoutFacesOrTexturesIsJustTheHeader) {
  fixtures::ModelFixture model;
  model.vertices = {{1, 2, 3}};
  model.AddFace(0, 0, 0, fixtures::kSkip);
  Bytes expected;
  for (int32_t word : {0, 32, 0, 32, 0, 32, 0, 32}) PutI32(expected, word);
  EXPECT_EQ(Convert(model), expected);
}

TEST(MeshFile, PadWordAlignsTheGroupTable) {
  // One textured triangle: 2 + 12 + 2 + 2 + 3 x 4 = 30 bytes of strips from
  // offset 88 end at 118, so a pad word 0xFFFF precedes the group table.
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {0, 16, 0}};
  model.AddFace(0, 1, 2, fixtures::kTextured);
  const Bytes file = Convert(model);
  // Byte 20 holds the offset of the group table: 118 plus the two bytes of the pad word.
  EXPECT_EQ(fixtures::GetI32(file, 20), 120);
  EXPECT_EQ(fixtures::GetU16(file, 118), 0xFFFF);
  MeshFileContents contents;
  ASSERT_TRUE(ReadMeshFile(file.data(), file.size(), "out.dsm", contents).ok());
  EXPECT_TRUE(contents.padWord);
  EXPECT_EQ(contents.groups[0].strips[0].uvs.size(), 3u);
}

// Positions as quantisation at 4 bits (negative values move up by one) and
// then the rigid half turn leave them.
std::array<int16_t, 3> Turned(const fixtures::Vec3i& v) {
  // The stored -40 becomes -39, while 16 stays 16.
  auto quantised = [](int16_t c) { return static_cast<int16_t>(c < 0 ? c + 1 : c); };
  // Rounds first, then negates: 16 gives -15, and -40 gives -39 and then 39.
  auto flip = [&](int16_t c) {
    c = quantised(c);
    return static_cast<int16_t>(c <= 0 ? -c : 1 - c);
  };
  // A negative x moves up twice, once in the quantisation and once in the turn, so -6 ends as -4.
  const int16_t x = quantised(v.x);
  return {static_cast<int16_t>(x < 0 ? x + 1 : x), flip(v.y), flip(v.z)};
}

using Corner = std::tuple<int16_t, int16_t, int16_t, uint16_t>;  // x, y, z, uv
using Triangle = std::array<Corner, 3>;

// The same triangle whichever corner is written first.
Triangle Canonical(Triangle t) {
  // Rotating keeps the cyclic order, so a triangle with reversed winding still compares as
  // different; sorting the corners would hide that. The smallest corner is a unique starting point
  // as long as the three corners differ.
  std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  return t;
}

// A multiset keeps repeats, so a face drawn twice fails the comparison just as a lost one does.
std::multiset<Triangle> KeptFaces(const fixtures::ModelFixture& model) {
  std::multiset<Triangle> faces;
  for (const fixtures::Face& f : model.faces) {
    if (f.flags & fixtures::kSkip) continue;
    Triangle t;
    for (int c = 0; c < 3; ++c) {
      const auto p = Turned(model.vertices[f.position[c]]);
      // Packs u into the low byte and v into the high one: u = 5, v = 3 gives 0x0305. Untextured
      // faces use 0, which the decoded triangles have to match.
      const uint16_t uv = (f.flags & fixtures::kTextured) ? static_cast<uint16_t>(f.u[c] | (f.v[c] << 8)) : 0;
      t[c] = {p[0], p[1], p[2], uv};
    }
    faces.insert(Canonical(t));
  }
  return faces;
}

std::multiset<Triangle> DrawnFaces(const Bytes& file) {
  MeshFileContents contents;
  Status status = ReadMeshFile(file.data(), file.size(), "out.dsm", contents);
  EXPECT_TRUE(status.ok()) << status.ToString();
  std::vector<DrawnTriangle> drawn;
  status = DecodeMeshTriangles(contents, drawn);
  EXPECT_TRUE(status.ok()) << status.ToString();
  std::multiset<Triangle> faces;
  for (const DrawnTriangle& d : drawn) {
    Triangle t;
    for (int c = 0; c < 3; ++c) {
      // The checked at() throws on a bad vertex index instead of reading beyond the array.
      const MeshVertex& v = contents.vertices.at(d.vertex[c]);
      t[c] = {v.x, v.y, v.z, d.uv[c]};
    }
    faces.insert(Canonical(t));
  }
  return faces;
}

// Gives (width + 1) x (height + 1) vertices and two triangles per cell, row by row. UVs and
// normals depend only on the vertex number, so neighbouring faces agree at the corners they share.
fixtures::ModelFixture Grid(int width, int height, uint32_t flags) {
  fixtures::ModelFixture model;
  for (int y = 0; y <= height; ++y) {
    for (int x = 0; x <= width; ++x) {
      // The offset of -40 gives y both signs (-40, -24, -8, 8, ...) and z runs from -3 to 3, so
      // both branches of the rounding are exercised.
      model.vertices.push_back(
          {static_cast<int16_t>(x * 16), static_cast<int16_t>(y * 16 - 40), static_cast<int16_t>((x * y) % 7 - 3)});
    }
  }
  model.normals = {{0, 0, 4096}, {4096, 0, 0}};
  auto at = [width](int x, int y) { return static_cast<uint32_t>(y * (width + 1) + x); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Both triangles wind the same way and run along their shared diagonal in opposite
      // directions.
      for (auto corners : {std::array<uint32_t, 3>{at(x, y), at(x + 1, y), at(x + 1, y + 1)},
                           std::array<uint32_t, 3>{at(x, y), at(x + 1, y + 1), at(x, y + 1)}}) {
        fixtures::Face& f = model.AddFace(corners[0], corners[1], corners[2], flags);
        f.textureIndex = static_cast<uint32_t>(x / 3);  // several groups
        for (int c = 0; c < 3; ++c) {
          // The remainder keeps u within the one byte that KeptFaces packs it into: corner 52
          // gives 260, stored as 4.
          f.u[c] = static_cast<uint16_t>((corners[c] * 5) % 256);
          f.v[c] = static_cast<uint16_t>((corners[c] * 3) % 256);
          f.normal[c] = corners[c] % 2;
        }
      }
    }
  }
  return model;
}

TEST(MeshFile, RoundTripDrawsEveryKeptFaceOnceInItsWinding) {
  const uint32_t flagSets[] = {0, fixtures::kTextured, fixtures::kSmooth | fixtures::kTextured, fixtures::kColoured};
  for (uint32_t flags : flagSets) {
    auto model = Grid(7, 5, flags);
    // Leaves a hole in the second cell of the first row, which has to be missing from both sets.
    model.faces[3].flags |= fixtures::kSkip;
    EXPECT_EQ(DrawnFaces(Convert(model)), KeptFaces(model)) << "flags " << flags;
  }
}

TEST(MeshFile, FlatGroupsNumberTheirFaceNormalsWithoutGaps) {
  auto model = Grid(8, 3, 0);
  // Scatters smooth faces among the flat ones, so that the numbering has to hold with smooth
  // groups in the file.
  for (size_t i = 0; i < model.faces.size(); i += 5) model.faces[i].flags = fixtures::kSmooth;
  const Bytes file = Convert(model);
  MeshFileContents contents;
  ASSERT_TRUE(ReadMeshFile(file.data(), file.size(), "out.dsm", contents).ok());
  uint32_t next = 0;
  for (const MeshFileGroup& group : contents.groups) {
    if (group.Smooth()) continue;
    for (const MeshFileStrip& strip : group.strips) {
      EXPECT_EQ(strip.faceNormalBase, next);
      // A strip of n entries draws n - 2 triangles with one face normal each: a strip of 6 at base
      // 0 puts the next base at 4. The count runs on across groups.
      next += strip.length - 2u;
    }
  }
  EXPECT_EQ(next, contents.faceNormals.size());
}

// The optimizer minimises what the renderer pays: entries plus four per load.
TEST(MeshFile, OptimizedStripsDrawTheSameFacesForLess) {
  StripSearchOptions optimize;
  optimize.optimize = true;
  for (uint32_t flags : {0u, static_cast<uint32_t>(fixtures::kTextured)}) {
    auto model = Grid(9, 6, flags);
    for (fixtures::Face& f : model.faces) f.textureIndex = 0;  // one group
    const Bytes optimized = Convert(model, optimize);
    EXPECT_EQ(DrawnFaces(optimized), KeptFaces(model));
    MeshFileContents a, b;
    const Bytes plain = Convert(model);
    ASSERT_TRUE(ReadMeshFile(plain.data(), plain.size(), "a.dsm", a).ok());
    ASSERT_TRUE(ReadMeshFile(optimized.data(), optimized.size(), "b.dsm", b).ok());
    // A lone triangle costs 3 entries + 4 x 3 loads = 15; continuing a strip saves loads that a
    // new strip would repeat.
    auto cost = [](const MeshFileContents& m) {
      size_t n = 0;
      for (const auto& g : m.groups) {
        for (const auto& s : g.strips) n += s.length + 4 * s.loads.size();
      }
      return n;
    };
    // Strictly less, so an optimizer that merely returns the plain strips fails.
    EXPECT_LT(cost(b), cost(a));
    EXPECT_EQ(a.vertices.size(), b.vertices.size());  // only the strips change
  }
}

TEST(MeshFile, ThreadCountDoesNotChangeTheBytes) {
  const auto model = Grid(8, 5, fixtures::kTextured);
  // The single-thread result is the reference; the search must not let the order in which threads
  // finish reach the output.
  const Bytes one = Convert(model, StripSearchOptions::WithThreads(1));
  EXPECT_EQ(Convert(model, StripSearchOptions::WithThreads(4)), one);
  EXPECT_EQ(Convert(model, StripSearchOptions::WithThreads(0)), one);
}

// Each call builds its own model and writer, so nothing left over from the first conversion may
// show in the second.
TEST(MeshFile, ConvertingTwiceGivesTheSameBytes) {
  const auto model = Grid(6, 4, fixtures::kTextured);
  EXPECT_EQ(Convert(model), Convert(model));
}

}  // namespace
}  // namespace stripconv
