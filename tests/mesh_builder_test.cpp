/*
 * Checks how model faces become welded vertices, triangle records and bone-ordered vertex numbers.
 * A test describes a small model with the fixture, serialises it, loads the bytes into a ModelFile
 * and runs MeshBuilder::Prepare on it; the keys, triangles and counts are read only after that.
 * Bones come from a SkeletonSource, either an empty one or a fake with a fixed vertex-to-bone
 * table that records the ranges it is given.
 */
#include "mesh/mesh_builder.h"

#include <gtest/gtest.h>

#include <map>

#include "sample_model/fixture_writer.h"

namespace stripconv {

// Lets gtest print keys readably on failure. It is found through the namespace of VertexKey, so it
// has to stay outside the unnamed namespace.
void PrintTo(const VertexKey& k, std::ostream* os) {
  *os << "(" << k.position << ", " << k.normal << ", " << k.colour << ")";
}

namespace {

using fixtures::kColoured;
using fixtures::kSkip;
using fixtures::kSmooth;
using fixtures::kTextured;
// Marks a key part or record field that the face does not supply.
constexpr int32_t U = kUnset;

fixtures::ModelFixture TenVertices() {
  fixtures::ModelFixture model;
  // The points (16i, i*i) lie on a parabola, so no three are in line and no choice of three
  // different ones gives a flat triangle.
  for (int16_t i = 0; i < 10; ++i)
    model.vertices.push_back({static_cast<int16_t>(16 * i), static_cast<int16_t>(i * i), 0});
  model.normals = {{0, 4096, 0}, {4096, 0, 0}};
  return model;
}

// Keeps the builder together with the objects it was constructed from. Members are destroyed in
// reverse order, so the builder goes before the model and skeleton; keep it last.
struct Prepared {
  ModelFile model;
  EmptySkeleton skeleton;
  std::unique_ptr<MeshBuilder> builder;
};

// Without a skeleton argument the builder gets the empty one stored in the result. A passed
// skeleton stays with the caller. Failures are recorded but do not stop the test, so this suits
// only models that should prepare successfully.
std::unique_ptr<Prepared> Prepare(const fixtures::ModelFixture& fixture, SkeletonSource* skeleton = nullptr) {
  auto p = std::make_unique<Prepared>();
  Status loaded = p->model.LoadBytes(fixture.Build(), "model.bin");
  EXPECT_TRUE(loaded.ok()) << loaded.ToString();
  p->builder = std::make_unique<MeshBuilder>(p->model, skeleton ? *skeleton : p->skeleton);
  Status prepared = p->builder->Prepare();
  EXPECT_TRUE(prepared.ok()) << prepared.ToString();
  return p;
}

TEST(MeshBuilder, SkippedFacesAddNothing) {
  auto model = TenVertices();
  model.AddFace(0, 1, 2, kSkip);
  model.AddFace(3, 4, 5, kSkip | kSmooth);
  auto p = Prepare(model);
  EXPECT_EQ(p->builder->TriangleCount(), 0);
  EXPECT_EQ(p->builder->VertexCount(), 0);
}

TEST(MeshBuilder, WeldsCornersByCompatibleKeys) {
  struct Case {
    const char* name;
    std::vector<fixtures::Face> faces;
    std::vector<VertexKey> keys;
  };
  // Only the first corner's normal and colour can be chosen; the other corners keep the fixture's
  // defaults, which show up as 0 in the expected keys.
  auto face = [](uint32_t a, uint32_t b, uint32_t c, uint32_t flags, uint32_t n0 = 0, uint32_t colour0 = 0) {
    fixtures::Face f;
    f.flags = flags;
    f.position[0] = a;
    f.position[1] = b;
    f.position[2] = c;
    f.normal[0] = n0;
    f.colour[0] = colour0;
    return f;
  };
  const std::vector<Case> cases = {
      {"flat faces sharing two positions",
       {face(0, 1, 2, 0), face(2, 1, 3, 0)},
       {{0, U, U}, {1, U, U}, {2, U, U}, {3, U, U}}},
      {"smooth corner then flat corner",
       {face(0, 1, 2, kSmooth, 1), face(0, 3, 4, 0)},
       {{0, 1, U}, {1, 0, U}, {2, 0, U}, {3, U, U}, {4, U, U}}},
      {"flat corner then smooth corner takes over the normal",
       {face(0, 3, 4, 0), face(0, 1, 2, kSmooth, 1)},
       {{0, 1, U}, {3, U, U}, {4, U, U}, {1, 0, U}, {2, 0, U}}},
      {"one position with two colours",
       {face(0, 1, 2, kColoured, 0, 0x1234), face(0, 2, 1, kColoured, 0, 0x5678)},
       {{0, U, 0x1234}, {1, U, 0}, {2, U, 0}, {0, U, 0x5678}}},
  };
  for (const Case& c : cases) {
    auto model = TenVertices();
    model.faces = c.faces;
    auto p = Prepare(model);
    // Order matters too: keys appear in order of first use. An unset part matches any value, and a
    // later corner can fill it in place, which is why vertex 0 keeps index 0 when it gains normal
    // 1. Two different set values, such as colours 0x1234 and 0x5678, force a second vertex.
    EXPECT_EQ(p->builder->VertexKeys(), c.keys) << c.name;
  }
}

TEST(MeshBuilder, TriangleRecordsCarryMaterialWordsAndPackedUvs) {
  auto model = TenVertices();
  fixtures::Face& textured = model.AddFace(0, 1, 2, kTextured | kSmooth);
  textured.textureIndex = 7;
  textured.u[1] = 0x12;
  textured.v[1] = 0x34;
  model.AddFace(3, 4, 5, kColoured).textureIndex = 9;
  auto p = Prepare(model);
  const auto& t = p->builder->Triangles();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].texturedMarker, 1);
  EXPECT_EQ(t[0].textureIndex, 7);
  EXPECT_EQ(t[0].materialFlags, 3);
  // V goes in the high byte and U in the low one: 0x34 and 0x12 give 0x3412.
  EXPECT_EQ(t[0].uv[1], 0x3412);
  EXPECT_EQ(t[1].texturedMarker, U);
  // The texture index is carried over even for an untextured face; the marker and the unset UVs
  // tell the two kinds apart.
  EXPECT_EQ(t[1].textureIndex, 9);
  EXPECT_EQ(t[1].materialFlags, 4);
  EXPECT_EQ(t[1].uv[0], U);
}

// Bone 0 holds model vertices 5 and 9, bone 1 holds 2 and 7.
class TwoBones : public SkeletonSource {
 public:
  // Vertices outside the table report -1, which the refusal test below relies on for vertex 8.
  int32_t BoneOfVertex(int32_t v) const override {
    const std::map<int32_t, int32_t> bones = {{5, 0}, {9, 0}, {2, 1}, {7, 1}};
    const auto found = bones.find(v);
    return found == bones.end() ? -1 : found->second;
  }
  int32_t BoneCount() const override { return 2; }
  void SetBoneVertexRange(int32_t bone, int32_t first, int32_t count) override {
    // Calls are stored in order, so a test can check the sequence of bones as well as the numbers.
    ranges.push_back({bone, first, count});
  }
  void SetCoordinateShifts(int32_t, int32_t) override {}
  Status WritePose(BinaryFileWriter&) override { return Status::Ok(); }
  std::string DisplayName() const override { return "bones.bin"; }
  std::vector<std::array<int32_t, 3>> ranges;
};

TEST(MeshBuilder, GroupsVerticesByBoneKeepingTheirOrderWithinEachBone) {
  auto model = TenVertices();
  model.AddFace(2, 5, 7);
  model.AddFace(7, 5, 9);
  TwoBones bones;
  auto p = Prepare(model, &bones);
  std::vector<int32_t> positions;
  for (const VertexKey& key : p->builder->VertexKeys()) positions.push_back(key.position);
  // First use gives 2, 5, 7, 9. Grouping puts bone 0's 5 and 9 first, then bone 1's 2 and 7, each
  // pair in its earlier order. The ranges read as bone, first, count.
  EXPECT_EQ(positions, (std::vector<int32_t>{5, 9, 2, 7}));
  EXPECT_EQ(bones.ranges, (std::vector<std::array<int32_t, 3>>{{0, 0, 2}, {1, 2, 2}}));
  EXPECT_TRUE(p->builder->MultiBone());
  // Triangle (2, 5, 7) now refers to the new numbers of 2, 5 and 7.
  const auto& t = p->builder->Triangles()[0];
  EXPECT_EQ((std::array<int32_t, 3>{t.vertex[0], t.vertex[1], t.vertex[2]}), (std::array<int32_t, 3>{2, 0, 3}));
}

TEST(MeshBuilder, RefusesAVertexThatNoBoneHolds) {
  auto model = TenVertices();
  model.AddFace(2, 5, 8);
  TwoBones bones;
  ModelFile file;
  ASSERT_TRUE(file.LoadBytes(model.Build(), "model.bin").ok());
  // Built by hand because the Prepare helper expects success. The error carries the skeleton's
  // display name, not the model's.
  MeshBuilder builder(file, bones);
  const Status status = builder.Prepare();
  EXPECT_EQ(status.ToString(), "bones.bin: model vertex 8 is in no bone's part of the vertex table");
}

}  // namespace
}  // namespace stripconv
