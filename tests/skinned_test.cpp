#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/convert.h"
#include "mesh/mesh_file_reader.h"
#include "sample_model/fixture_writer.h"
#include "skeleton/pose_file_reader.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

// A strip of four quads up the y axis; the lower six model vertices belong to
// "Hips", the upper four to "Leg" (listed in the table out of model order).
struct SkinnedModel {
  fixtures::ModelFixture model;
  fixtures::SkeletonFixture skeleton;
};

SkinnedModel Ladder() {
  SkinnedModel s;
  for (int16_t row = 0; row < 5; ++row) {
    s.model.vertices.push_back({0, static_cast<int16_t>(row * 16), 0});
    s.model.vertices.push_back({16, static_cast<int16_t>(row * 16), 0});
  }
  s.model.normals = {{0, 0, 4096}, {0, 0, 2048}};
  for (uint32_t row = 0; row < 4; ++row) {
    const uint32_t a = 2 * row, b = a + 1, c = a + 3, d = a + 2;
    for (auto corners : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
      fixtures::Face& f = s.model.AddFace(corners[0], corners[1], corners[2], fixtures::kSmooth);
      for (int k = 0; k < 3; ++k) f.normal[k] = corners[k] % 2;
    }
  }
  s.skeleton.vertexTable = {9, 8, 7, 6, 0, 1, 2, 3, 4, 5};
  s.skeleton.bones.push_back({"Leg", "Hips", 0, 4, {1024, 0, 0, 0}, {0, 64, 0}});
  s.skeleton.bones.push_back({"Hips", "Root Node", 4, 10, {0, 0, 0, 0}, {0, 0, 0}});
  return s;
}

struct Converted {
  MeshFileContents mesh;
  PoseFileContents pose;
  std::vector<DrawnTriangle> drawn;
};

Converted Convert(const SkinnedModel& input) {
  ModelFile model;
  EXPECT_TRUE(model.LoadBytes(input.model.Build(), "model.bin").ok());
  Skeleton skeleton;
  EXPECT_TRUE(skeleton.LoadBytes(input.skeleton.Build(), "bones.bin").ok());
  BinaryFileWriter meshFile, poseFile;
  const Status status = ConvertModel(model, skeleton, meshFile, &poseFile);
  EXPECT_TRUE(status.ok()) << status.ToString();
  Converted out;
  EXPECT_TRUE(ReadMeshFile(meshFile.Bytes().data(), meshFile.Size(), "out.dsm", out.mesh).ok());
  const Status pose = ReadPoseFile(poseFile.Bytes().data(), poseFile.Size(), "out.dbp", out.pose);
  EXPECT_TRUE(pose.ok()) << pose.ToString();
  EXPECT_TRUE(DecodeMeshTriangles(out.mesh, out.drawn).ok());
  return out;
}

TEST(SkinnedModel, BothFilesAgreeOnBonesRangesAndTriangles) {
  const SkinnedModel input = Ladder();
  const Converted out = Convert(input);

  ASSERT_EQ(out.pose.bones.size(), 2u);
  EXPECT_EQ(out.pose.bones[0].name, "Hips");
  EXPECT_EQ(out.pose.bones[1].name, "Leg");
  EXPECT_EQ(out.pose.bones[0].firstChild, 1);
  EXPECT_EQ(out.pose.modelShift, 4);
  // Hips' six vertices come first, then Leg's four: contiguous ranges that
  // cover every output vertex.
  EXPECT_EQ(out.pose.bones[0].vertexBegin, 0);
  EXPECT_EQ(out.pose.bones[0].vertexEnd, 6);
  EXPECT_EQ(out.pose.bones[1].vertexBegin, 6);
  EXPECT_EQ(out.pose.bones[1].vertexEnd, 10);
  EXPECT_EQ(out.mesh.vertices.size(), 10u);
  // The quarter turn about X of Leg: quaternion (2896, 0, 0, 2896).
  EXPECT_EQ(out.pose.bones[1].quaternion, (std::array<int16_t, 4>{2896, 0, 0, 2896}));
  EXPECT_EQ(out.pose.bones[1].translation, (std::array<int16_t, 3>{0, 64, 0}));

  // Skinned vertices keep the model's values: no half turn. Each bone's
  // range holds its own model vertices.
  for (size_t v = 0; v < out.mesh.vertices.size(); ++v) {
    const MeshVertex& m = out.mesh.vertices[v];
    EXPECT_GE(m.y, 0) << v;
    const bool upper = m.y >= 48;  // model rows 3 and 4 belong to Leg
    EXPECT_EQ(upper, v >= 6) << v;
  }
  EXPECT_EQ(out.drawn.size(), input.model.faces.size());
}

TEST(SkinnedModel, VerticesOnTrianglesBetweenBonesAreShared) {
  const Converted out = Convert(Ladder());
  // Rows 2 and 3 (model y 32 and 48) lie on triangles that touch both bones.
  std::set<uint16_t> expectShared;
  for (size_t v = 0; v < out.mesh.vertices.size(); ++v) {
    const int16_t y = out.mesh.vertices[v].y;
    if (y == 32 || y == 48) expectShared.insert(static_cast<uint16_t>(v));
  }
  const std::set<uint16_t> shared(out.pose.sharedVertices.begin(), out.pose.sharedVertices.end());
  EXPECT_EQ(shared, expectShared);
  for (const PoseFileBoneNormals& bone : out.pose.normals) {
    for (const PoseFileNormal& n : bone.shared) EXPECT_TRUE(shared.count(n.vertex));
    for (const PoseFileNormal& n : bone.exclusive) {
      EXPECT_FALSE(shared.count(n.vertex));
      // A flat ladder: smooth normals are (0, 0, +-1) in model space.
      EXPECT_EQ(std::abs(n.nx) + std::abs(n.ny) + std::abs(n.nz), 4096) << n.vertex;
    }
  }
}

TEST(SkinnedModel, ConvertingTwiceGivesTheSameBytes) {
  auto once = [] {
    const SkinnedModel input = Ladder();
    ModelFile model;
    EXPECT_TRUE(model.LoadBytes(input.model.Build(), "model.bin").ok());
    Skeleton skeleton;
    EXPECT_TRUE(skeleton.LoadBytes(input.skeleton.Build(), "bones.bin").ok());
    BinaryFileWriter mesh, pose;
    EXPECT_TRUE(ConvertModel(model, skeleton, mesh, &pose).ok());
    return std::make_pair(mesh.Bytes(), pose.Bytes());
  };
  EXPECT_EQ(once(), once());
}

}  // namespace
}  // namespace stripconv
