// Real files that other tools wrote, from Debian's assimp-testmodels and
// glmark2-data packages: each imports, converts, and reads back sanely.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/convert.h"
#include "figures_agreement.h"
#include "import/scene_import.h"
#include "io/binary_file.h"
#include "mesh/mesh_file_reader.h"
#include "model/model_file.h"
#include "skeleton/pose_file_reader.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

// A path starting with a slash is used as it stands; others are relative to kAssimp. The flags
// state what the import must yield: at least one textured face, at least one coloured face, and a
// skeleton.
struct RealModel {
  const char* path;
  bool textured;
  bool coloured;
  bool skinned;
};

// GoogleTest finds this by argument-dependent lookup and prints the path for a failing parameter
// instead of its raw bytes.
void PrintTo(const RealModel& m, std::ostream* out) { *out << m.path; }

// FullPath joins by plain concatenation, so the trailing slash is required.
constexpr char kAssimp[] = "/usr/share/assimp/models/";

const RealModel kModels[] = {
    {"OBJ/box.obj", false, false, false},
    {"PLY/cube.ply", false, false, false},
    {"glTF2/BoxTextured-glTF/BoxTextured.gltf", true, false, false},
    {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", true, false, false},  // embedded image
    {"Collada/kwxport_test_vcolors.dae", true, true, false},
    {"X/test.x", true, false, false},
    {"/usr/share/glmark2/models/cube.3ds", false, false, false},
    {"glTF2/simple_skin/simple_skin.gltf", false, false, true},
    {"MD5/SimpleCube.md5mesh", false, false, true},
    // Bone offsets far larger than the mesh: the automatic scale must fit them too.
    {"FBX/animation_with_skeleton.fbx", false, true, true},  // its material is 0.8 grey
    {"IQM/mrfixit.iqm", true, false, true},                  // 512x512 image, scaled down; our own joint reader
};

std::string FullPath(const RealModel& m) {
  return m.path[0] == '/' ? std::string(m.path) : kAssimp + std::string(m.path);
}

class ImportRealModel : public ::testing::TestWithParam<RealModel> {};

// Takes each file through the whole chain in memory: import, load the model, convert, then decode
// the written mesh and, for skinned files, the pose.
TEST_P(ImportRealModel, ConvertsAndReadsBack) {
  const RealModel& m = GetParam();
  const std::string path = FullPath(m);
  // The models come from optional packages, so an absent file skips the test rather than failing
  // it.
  if (!std::filesystem::exists(path)) {
    GTEST_SKIP() << path << " is missing; install assimp-testmodels and glmark2-data";
  }
  ImportResult result;
  Status status = ImportScene(path, {}, result);
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_EQ(!result.skeleton.empty(), m.skinned);

  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(result.model, path).ok());
  const size_t faceCount = model.Faces().size();
  bool anyTextured = false, anyColoured = false;
  for (const ModelFace& f : model.Faces()) {
    anyTextured |= (f.flags & kFaceTextured) != 0;
    anyColoured |= (f.flags & kFaceColoured) != 0;
  }
  EXPECT_EQ(anyTextured, m.textured);
  EXPECT_EQ(anyColoured, m.coloured);

  // ConvertModel takes a skeleton in either case. Unskinned models get an EmptySkeleton, and the
  // null pose writer in the call below goes with it.
  std::unique_ptr<SkeletonSource> skeleton;
  if (m.skinned) {
    auto fileSkeleton = std::make_unique<Skeleton>();
    ASSERT_TRUE(fileSkeleton->LoadBytes(result.skeleton, path).ok());
    skeleton = std::move(fileSkeleton);
  } else {
    skeleton = std::make_unique<EmptySkeleton>();
  }
  BinaryFileWriter mesh, pose;
  status = ConvertModel(model, *skeleton, mesh, m.skinned ? &pose : nullptr);
  ASSERT_TRUE(status.ok()) << status.ToString();

  MeshFileContents contents;
  status = ReadMeshFile(mesh.Bytes().data(), mesh.Bytes().size(), path, contents);
  ASSERT_TRUE(status.ok()) << status.ToString();
  std::vector<DrawnTriangle> triangles;
  status = DecodeMeshTriangles(contents, triangles);
  ASSERT_TRUE(status.ok()) << status.ToString();
  // Grouping may reorder triangles, but a lost or doubled one changes this count.
  EXPECT_EQ(triangles.size(), faceCount);

  // Positions use a good part of the 16-bit range.
  int32_t largest = 0;
  for (const MeshVertex& v : contents.vertices) {
    // Widening every component to int32_t gives the initializer-list form of max the single type
    // it needs.
    largest = std::max({largest, std::abs(int32_t{v.x}), std::abs(int32_t{v.y}), std::abs(int32_t{v.z})});
  }
  // The bar is about a quarter of 32767, well under the 30000 the automatic scale can reach,
  // because large bone offsets may hold the scale down.
  EXPECT_GT(largest, 8000);
  // Texels lie inside the group's image.
  for (const DrawnTriangle& t : triangles) {
    const MeshFileGroup& group = contents.groups.at(static_cast<size_t>(t.group));
    // Untextured groups are passed over before their texture index is used for a lookup.
    if (!group.Textured()) continue;
    const TimGeometry& image = contents.textures.at(static_cast<size_t>(group.record.textureIndex)).geometry;
    // Each word packs u in the low byte and v in the high byte, so 0x0203 is u = 3, v = 2. Both
    // must be strictly below the image's size.
    for (uint16_t uv : t.uv) {
      EXPECT_LT(uv & 0xFF, image.width);
      EXPECT_LT(uv >> 8, image.height);
    }
  }
  if (!m.skinned) return;
  // The bones' vertex ranges cover the output vertices in order, without gaps.
  PoseFileContents poseContents;
  status = ReadPoseFile(pose.Bytes().data(), pose.Bytes().size(), path, poseContents);
  ASSERT_TRUE(status.ok()) << status.ToString();
  ASSERT_GE(poseContents.bones.size(), 2u);
  // Each range must begin where the previous one ended, and the last must end at the vertex count.
  // With 24 vertices, 0-10, 10-10, 10-24 passes, so a bone without vertices is allowed.
  uint32_t next = 0;
  for (const PoseFileBone& bone : poseContents.bones) {
    EXPECT_EQ(bone.vertexBegin, next) << bone.name;
    next = bone.vertexEnd;
  }
  EXPECT_EQ(next, contents.vertices.size());
}

// Runs the comparison twice because optimizing can change the figures, and both tools must still
// agree on them.
TEST_P(ImportRealModel, VerboseReportAndInspectorShowTheSameFigures) {
  const std::string path = FullPath(GetParam());
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
  figures_test::ExpectFiguresAgree(path, {});
  figures_test::ExpectFiguresAgree(path, {"--optimize"});
}

// Test names may hold only letters, digits and underscores, so simple_skin.gltf becomes
// simple_skin_gltf. The directory is dropped, so file names in kModels must stay unique after this
// replacement.
INSTANTIATE_TEST_SUITE_P(Files, ImportRealModel, ::testing::ValuesIn(kModels),
                         [](const testing::TestParamInfo<RealModel>& info) {
                           std::string name = std::filesystem::path(info.param.path).filename().string();
                           for (char& c : name) {
                             // isalnum is undefined for negative values, which a plain char may
                             // hold, hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Importing twice must give identical bytes, at 16 bits and at 4 bits where a palette is also
// built. The two files cover a textured model and a skinned one.
TEST(ImportRealModelRepeat, SameInputSameBytes) {
  for (const char* relative : {"X/test.x", "glTF2/simple_skin/simple_skin.gltf"}) {
    const std::string path = kAssimp + std::string(relative);
    // A skip leaves the whole test, so if the first file is absent the second is not checked
    // either.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
    for (int depth : {16, 4}) {
      ImportOptions options;
      options.textureDepth = depth;
      ImportResult a, b;
      ASSERT_TRUE(ImportScene(path, options, a).ok());
      ASSERT_TRUE(ImportScene(path, options, b).ok());
      EXPECT_EQ(a.model, b.model) << relative << " " << depth;
      EXPECT_EQ(a.skeleton, b.skeleton) << relative;
    }
  }
}

}  // namespace
}  // namespace stripconv
