// Bones: hierarchy, angles, translations, vertex slices, and vertices stored
// in bone space so that posing them returns them to their place.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "fixtures/run_command.h"
#include "import/rigid_transform.h"
#include "import/scene_import.h"
#include "import_pose.h"
#include "import_test_files.h"
#include "math/matrix4.h"
#include "model/model_file.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

using import_test::Local;
using import_test::RawBone;
using import_test::ReadBones;
using import_test::RotationXYZ;

// Checks the bone side of the import in two stages. First, angles alone: a rotation built from
// known X, Y and Z angles is taken apart by AnglesXYZ and must give the same integers back. Then a
// whole skinned scene: WriteSkinnedGltf writes a two-joint glTF, ImportScene turns it into model
// and skeleton bytes, and the bones are read back raw and used to pose the stored vertices. The
// second stage leans on the first, since posing works only if the stored angles mean the same
// rotation order as the matrices built from them.
TEST(ImportAngles, DecompositionMatchesTheConvertersRotationOrder) {
  // Angles are integers with 1024 to a quarter turn, so 4096 to a full one. A rotation has a
  // second set of X, Y, Z angles with Y beyond a quarter turn; keeping Y strictly between -1024
  // and 1024, and X and Z within half a turn, leaves one answer to compare with. Y = 1023 is the
  // last step before X and Z stop being separable.
  const int16_t cases[][3] = {{0, 0, 0},        {1024, 0, 0},       {0, 1024 - 1, 0}, {0, 0, -1024},
                              {300, -500, 700}, {-2000, 100, 1500}, {2047, -1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
    const Matrix4 m = RotationXYZ(AngleToRadians(c[0]), AngleToRadians(c[1]), AngleToRadians(c[2]));
    Affine a;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) a.r[i][j] = m.m[i][j];
    }
    const Vec3d angles = AnglesXYZ(a);
    EXPECT_EQ(RadiansToAngle(angles.x), c[0]);
    EXPECT_EQ(RadiansToAngle(angles.y), c[1]);
    EXPECT_EQ(RadiansToAngle(angles.z), c[2]);
  }
  // At a quarter turn about Y only the sum of X and Z is defined; the rebuilt
  // rotation must still be the same.
  const Matrix4 locked = RotationXYZ(AngleToRadians(200), AngleToRadians(1024), AngleToRadians(300));
  Affine a;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a.r[i][j] = locked.m[i][j];
  }
  const Vec3d angles = AnglesXYZ(a);
  // The angles are not compared with 200 and 300, because another pair may describe the same
  // rotation; only the matrix entries can be checked.
  const Affine rebuilt = FromAnglesXYZ(angles.x, angles.y, angles.z, {});
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rebuilt.r[i][j], a.r[i][j], 1e-5);
  }
}

// Two joints: Hips at (0, 1, 0), and Arm one unit along its X, turned a
// quarter turn about Z. Three vertices follow each joint.
void WriteSkinnedGltf(const std::string& folder) {
  // Rows 0 to 2 belong to Hips and 3 to 5 to Arm, so each triangle follows a single joint. The
  // accessor's min and max in the JSON below repeat the bounds of these numbers and must change
  // with them.
  const float positions[6][3] = {{0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 1, 1}, {1, 2, 1}, {1.5f, 1, 1}};
  // These numbers index the skin's "joints" list, not the nodes: 0 is node 1 (Hips) and 1 is node
  // 2 (Arm). The three spare slots have weight 0.
  const uint16_t joints[6][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  const float weights[6][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  // Inverse bind matrices, column by column.
  const float inverseBind[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                                    {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}};
  std::vector<char> bin;
  auto put = [&bin](const void* data, size_t size) {
    bin.insert(bin.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
  };
  // The order and sizes of these calls fix the byteOffset and byteLength values in the JSON;
  // together they make the 356 bytes the buffer declares.
  put(positions, sizeof positions);      // 0, 72 bytes
  put(joints, sizeof joints);            // 72, 48
  put(weights, sizeof weights);          // 120, 96
  put(indices, sizeof indices);          // 216, 12
  put(inverseBind, sizeof inverseBind);  // 228, 128
  // The temporary stream closes at the end of this statement, so the data is on disk before the
  // scene is imported.
  std::ofstream(folder + "/skin.bin", std::ios::binary).write(bin.data(), static_cast<std::streamsize>(bin.size()));
  import_test::WriteText(folder + "/skin.gltf", R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [
    {"name": "Body", "mesh": 0, "skin": 0},
    {"name": "Hips", "translation": [0, 1, 0], "children": [2]},
    {"name": "Arm", "translation": [1, 0, 0], "rotation": [0, 0, 0.70710678, 0.70710678]}
  ],
  "skins": [{"joints": [1, 2], "inverseBindMatrices": 4}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}, "indices": 3}]}],
  "buffers": [{"byteLength": 356, "uri": "skin.bin"}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 72},
    {"buffer": 0, "byteOffset": 72, "byteLength": 48},
    {"buffer": 0, "byteOffset": 120, "byteLength": 96},
    {"buffer": 0, "byteOffset": 216, "byteLength": 12},
    {"buffer": 0, "byteOffset": 228, "byteLength": 128}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 6, "type": "VEC3", "min": [0, 1, 0], "max": [1.5, 2, 1]},
    {"bufferView": 1, "componentType": 5123, "count": 6, "type": "VEC4"},
    {"bufferView": 2, "componentType": 5126, "count": 6, "type": "VEC4"},
    {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
    {"bufferView": 4, "componentType": 5126, "count": 2, "type": "MAT4"}
  ]
})");
}

TEST(ImportSkeleton, HierarchySlicesAndBoneSpaceVertices) {
  fixtures::TempDir dir;
  WriteSkinnedGltf(dir.path());
  ImportOptions options;
  options.scale = 100;
  ImportResult result;
  const Status status = ImportScene(dir / "skin.gltf", options, result);
  ASSERT_TRUE(status.ok()) << status.ToString();
  ASSERT_FALSE(result.skeleton.empty());

  std::vector<int32_t> table;
  const std::vector<RawBone> bones = ReadBones(result.skeleton, table);
  // Stops the test here on a wrong count, since the lines below index both bones.
  ASSERT_EQ(bones.size(), 2u);
  EXPECT_EQ(bones[0].name, "Hips");
  EXPECT_EQ(bones[0].parent, "Root Node");
  EXPECT_EQ(bones[1].name, "Arm");
  EXPECT_EQ(bones[1].parent, "Hips");
  EXPECT_EQ((std::array<int16_t, 3>{bones[1].rotation[0], bones[1].rotation[1], bones[1].rotation[2]}),
            (std::array<int16_t, 3>{0, 0, 1024}));
  // Translations in model position units: 1 unit x scale 100 x 16.
  EXPECT_EQ(bones[0].translation[1], 1600);
  // Relative to the parent: Arm stands at (1, 1, 0) in the scene but stores only its step of one
  // unit from Hips.
  EXPECT_EQ(bones[1].translation[0], 1600);
  // Slices are half-open ranges into the table, which in turn holds vertex numbers of the model.
  EXPECT_EQ(bones[0].begin, 0);
  EXPECT_EQ(bones[0].end, 3);
  EXPECT_EQ(bones[1].begin, 3);
  EXPECT_EQ(bones[1].end, 6);
  ASSERT_EQ(table.size(), 6u);

  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(result.model, "skin").ok());
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.LoadBytes(result.skeleton, "skin").ok());
  EXPECT_EQ(skeleton.BoneCount(), 2);

  // Posing each bone's vertices with the stored angles and offsets puts them
  // back where the scene has them, scaled.
  const Matrix4 world[2] = {Local(bones[0]), Local(bones[0]).Multiply(Local(bones[1]))};
  const float expected[2][3][3] = {{{0, 1, 0}, {1, 1, 0}, {0, 2, 0}}, {{1, 1, 1}, {1, 2, 1}, {1.5f, 1, 1}}};
  for (int b = 0; b < 2; ++b) {
    std::vector<std::array<float, 3>> posed;
    for (int32_t i = bones[static_cast<size_t>(b)].begin; i < bones[static_cast<size_t>(b)].end; ++i) {
      const ModelVertex& v = model.Vertices().at(static_cast<size_t>(table[static_cast<size_t>(i)]));
      const Vector3 p = TransformPoint(world[b], {float(v.x), float(v.y), float(v.z)});
      posed.push_back({p.x, p.y, p.z});
    }
    // Each expected place is met by exactly one posed vertex.
    for (const auto& e : expected[b]) {
      // Order within a slice is left open, so each place is searched for among all three posed
      // vertices.
      int matches = 0;
      for (const auto& q : posed) {
        bool near = true;
        // The slack of 1.5 units, under a thousandth of a scene unit, absorbs rounding to integer
        // coordinates and angles. Expected places lie at least 800 units apart, so one vertex
        // cannot match two of them.
        for (int c = 0; c < 3; ++c) near = near && std::fabs(q[static_cast<size_t>(c)] - e[c] * 1600) <= 1.5;
        matches += near ? 1 : 0;
      }
      EXPECT_EQ(matches, 1) << "bone " << b << " at " << e[0] << " " << e[1] << " " << e[2];
    }
  }
}

}  // namespace
}  // namespace stripconv
