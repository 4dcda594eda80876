// Skinned meshes in the inspector: vertices posed by the pose file's bones,
// and a pose file refused when it belongs to another mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/mesh_file_fixture.h"
#include "fixtures/pose_file_fixture.h"
#include "fixtures/run_command.h"
#include "inspect/bone_pose.h"
#include "inspect/pose_match.h"
#include "inspect/vertex_frame.h"
#include "io/binary_file.h"
#include "mesh/mesh_file_reader.h"
#include "skeleton/pose_file_reader.h"

namespace stripconv {
namespace {

using fixtures::CommandResult;
using fixtures::TempDir;

std::string ToolPath(const std::string& relative) {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / relative).string();
}

MeshFileContents ReadMesh(const fixtures::MeshFileFixture& fixture) {
  const fixtures::Bytes bytes = fixture.Build();
  MeshFileContents mesh;
  const Status status = ReadMeshFile(bytes.data(), bytes.size(), "m.dsm", mesh);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return mesh;
}

PoseFileContents ReadPose(const fixtures::PoseFileFixture& fixture) {
  const fixtures::Bytes bytes = fixture.Build();
  PoseFileContents pose;
  const Status status = ReadPoseFile(bytes.data(), bytes.size(), "p.dbp", pose);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return pose;
}

// Four vertices; a smooth strip of two triangles (0 1 2, 1 2 3) and a flat
// triangle 0 1 2 after it.
fixtures::MeshFileFixture FourVertexMesh() {
  fixtures::MeshFileFixture mesh;
  mesh.vertices = {MeshVertex{16, 0, 0, 0, 0, 4096, 0, 0}, MeshVertex{0, 16, 0, 0, 4096, 0, 0, 0},
                   MeshVertex{0, 0, 16, 0, 0, 0, 4096, 0}, MeshVertex{16, 16, 0, 0, 0, 4096, 0, 0}};
  fixtures::MeshStripFixture smooth;
  smooth.loads = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  smooth.slots = {0, 1, 2, 3};
  fixtures::MeshStripFixture flat;
  flat.slots = {0, 1, 2};
  mesh.groups.push_back({1, 0, {smooth}});
  mesh.groups.push_back({0, 0, {flat}});
  mesh.FillFaceNormals();
  return mesh;
}

// Root holds vertices 0 and 1, Arm 2 and 3. Both smooth triangles touch
// both bones, so each bone has a normal for all four vertices, all shared.
// Arm: a quarter turn about Z and 100 units along the root's x; the root
// stands 10 units up.
fixtures::PoseFileFixture TwoBonePose() {
  fixtures::PoseFileFixture pose;
  fixtures::PoseBoneFixture root{"Root", {}, {0, 0, 0, 4096}, {0, 10, 0}, 0, 2, 1, 0, {}, {}};
  fixtures::PoseBoneFixture arm{"Arm", {0, 0, 1024, 0}, {0, 0, 2896, 2896}, {100, 0, 0}, 2, 4, 0, 0, {}, {}};
  for (uint16_t v = 0; v < 4; ++v) {
    root.shared.push_back({0, 2048, 0, v});
    arm.shared.push_back({0, 2048, 0, v});
  }
  pose.bones = {root, arm};
  pose.sharedVertices = {0, 1, 2, 3};
  return pose;
}

TEST(InspectPose, VerticesFollowTheirBonesDownTheHierarchy) {
  const MeshFileContents mesh = ReadMesh(FourVertexMesh());
  const PoseFileContents pose = ReadPose(TwoBonePose());
  std::vector<DrawnTriangle> drawn;
  ASSERT_TRUE(DecodeMeshTriangles(mesh, drawn).ok());
  const inspect::VertexFrame frame = inspect::PosedFrame(mesh, pose, drawn, false);
  // (x, y, z) in Arm turns to (-y, x, z), then moves by (100, 0, 0) and (0, 10, 0).
  const std::array<double, 3> expected[4] = {{16, 10, 0}, {0, 26, 0}, {100, 10, 16}, {84, 26, 0}};
  for (size_t v = 0; v < 4; ++v) {
    EXPECT_NEAR(frame.positions[v].x, expected[v][0], 0.01) << v;
    EXPECT_NEAR(frame.positions[v].y, expected[v][1], 0.01) << v;
    EXPECT_NEAR(frame.positions[v].z, expected[v][2], 0.01) << v;
  }
  // Arm's normal (0, 4096, 0) turns to (-4096, 0, 0).
  EXPECT_NEAR(frame.normals[3].x, -4096, 1);
  EXPECT_NEAR(frame.normals[3].y, 0, 1);
  // The flat triangle's normal comes from the posed corners, at unit length.
  const DrawnTriangle& flat = drawn.back();
  ASSERT_GE(flat.faceNormal, 0);
  const inspect::Point3 n = frame.faceNormals[static_cast<size_t>(flat.faceNormal)];
  EXPECT_NEAR(std::sqrt(inspect::Dot(n, n)), 4096, 0.5);
  const inspect::Point3 edge = inspect::Minus(frame.positions[1], frame.positions[0]);
  EXPECT_NEAR(inspect::Dot(n, edge), 0, 1e-6);
  // The writer's face normal is (P0 - P1) x (P2 - P1): from the posed corners
  // (16, 10, 0), (0, 26, 0) and (100, 10, 16) that is along (-256, -256, 1344).
  const double length = std::sqrt(256.0 * 256 * 2 + 1344.0 * 1344);
  EXPECT_NEAR(n.x, -4096 * 256 / length, 0.01);
  EXPECT_NEAR(n.y, -4096 * 256 / length, 0.01);
  EXPECT_NEAR(n.z, 4096 * 1344 / length, 0.01);
}

// Whatever the stored quaternion's length, its rotation is a proper one
// about its own axis, turned the right-handed way by twice acos(w).
TEST(InspectPose, QuaternionsTurnAboutTheirAxisByTheirAngle) {
  const std::array<int16_t, 4> kQuaternions[] = {
      {1, 2, 3, 4}, {-1, -2, -3, -4}, {0, 0, 3, 3}, {3000, -1000, 500, 200}, {0, 4096, 0, 0}, {2896, 0, 0, -2896},
  };
  for (const auto& q : kQuaternions) {
    SCOPED_TRACE(testing::Message() << q[0] << " " << q[1] << " " << q[2] << " " << q[3]);
    const inspect::RigidMotion m = inspect::QuaternionRotation(q);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double dot = m.r[i][0] * m.r[j][0] + m.r[i][1] * m.r[j][1] + m.r[i][2] * m.r[j][2];
        EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-12) << i << j;
      }
    }
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    const double sine = std::sqrt(x * x + y * y + z * z) / length;  // of half the angle
    const double cosine = w / length;
    const inspect::Point3 axis{x / length / sine, y / length / sine, z / length / sine};
    const inspect::Point3 fixed = inspect::Rotate(m, axis);
    EXPECT_NEAR(fixed.x, axis.x, 1e-12);
    EXPECT_NEAR(fixed.y, axis.y, 1e-12);
    EXPECT_NEAR(fixed.z, axis.z, 1e-12);
    // The angle's cosine is 2 cos^2(half) - 1, its sine 2 sin(half) cos(half).
    const inspect::Point3 other = std::abs(axis.x) < 0.9 ? inspect::Point3{1, 0, 0} : inspect::Point3{0, 1, 0};
    const inspect::Point3 across = inspect::Cross(axis, other);
    const double acrossLength = std::sqrt(inspect::Dot(across, across));
    const inspect::Point3 v{across.x / acrossLength, across.y / acrossLength, across.z / acrossLength};
    const inspect::Point3 turned = inspect::Rotate(m, v);
    EXPECT_NEAR(inspect::Dot(v, turned), 2 * cosine * cosine - 1, 1e-12);
    EXPECT_NEAR(inspect::Dot(inspect::Cross(v, turned), axis), 2 * sine * cosine, 1e-12);
  }
  // No turn at all where the quaternion has no length.
  const inspect::RigidMotion none = inspect::QuaternionRotation({0, 0, 0, 0});
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(none.r[i][j], i == j ? 1 : 0);
  }
}

// A root with a child, the child's child and the child's sibling: each bone
// is its parent's motion after its own.
TEST(InspectPose, BoneMotionsChainDownChildrenAndAcrossSiblings) {
  PoseFileContents pose;
  pose.bones.resize(4);
  pose.bones[0].quaternion = {0, 0, 3, 3};  // a quarter turn about z: (x, y, z) to (-y, x, z)
  pose.bones[0].translation = {1, 2, 3};
  pose.bones[0].firstChild = 1;
  pose.bones[1].quaternion = {1000, 0, 0, 1000};  // a quarter turn about x: (x, y, z) to (x, -z, y)
  pose.bones[1].translation = {10, 0, 0};
  pose.bones[1].firstChild = 2;
  pose.bones[1].nextSibling = 3;
  pose.bones[2].quaternion = {0, 0, 0, 4096};
  pose.bones[2].translation = {0, 5, 0};
  pose.bones[3].quaternion = {0, 0, 0, 0};
  pose.bones[3].translation = {0, 0, 7};
  const std::vector<inspect::RigidMotion> world = inspect::BoneWorldMotions(pose);
  ASSERT_EQ(world.size(), 4u);
  const std::array<double, 3> kMoved[4] = {{-1, 3, 7}, {5, 13, 5}, {5, 13, 10}, {-1, 3, 14}};
  for (size_t b = 0; b < 4; ++b) {
    const inspect::Point3 p = inspect::Apply(world[b], {1, 2, 4});
    EXPECT_NEAR(p.x, kMoved[b][0], 1e-9) << b;
    EXPECT_NEAR(p.y, kMoved[b][1], 1e-9) << b;
    EXPECT_NEAR(p.z, kMoved[b][2], 1e-9) << b;
  }
}

// The converter writes OUT.dsm and OUT.dbp side by side: without a POSE the
// inspector takes the one beside the mesh, says so, and draws what it would
// draw with it given; one that does not fit is left out with a warning.
TEST(InspectPose, ThePoseFileBesideTheMeshIsUsedWhenNoneIsGiven) {
  TempDir dir;
  const std::string inspect = ToolPath("tools/inspect/stripconv-inspect");
  ASSERT_TRUE(fixtures::WriteFile(dir / "m.dsm", FourVertexMesh().Build()));
  ASSERT_TRUE(fixtures::WriteFile(dir / "m.dbp", TwoBonePose().Build()));
  const CommandResult given = fixtures::RunCommand(inspect, {dir / "m.dsm", dir / "m.dbp", "--png", dir / "given.png"});
  ASSERT_EQ(given.exitStatus, 0) << given.err;
  EXPECT_EQ(given.err, "");
  const CommandResult beside = fixtures::RunCommand(inspect, {dir / "m.dsm", "--png", dir / "beside.png", "-v"});
  ASSERT_EQ(beside.exitStatus, 0) << beside.err;
  EXPECT_EQ(beside.err,
            "stripconv-inspect: " + dir / "m.dsm" + ": using the pose file " + dir / "m.dbp" + " beside it\n");
  EXPECT_NE(beside.out.find("Arm"), std::string::npos) << beside.out;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(ReadWholeFile(dir / "given.png", a).ok() && ReadWholeFile(dir / "beside.png", b).ok());
  EXPECT_EQ(a, b);

  fixtures::PoseFileFixture other = TwoBonePose();
  other.bones[1].vertexEnd = 3;
  ASSERT_TRUE(fixtures::WriteFile(dir / "m.dbp", other.Build()));
  const CommandResult stale = fixtures::RunCommand(inspect, {dir / "m.dsm"});
  EXPECT_EQ(stale.exitStatus, 0) << stale.err;
  EXPECT_NE(stale.err.find("warning: the pose file beside it does not fit ("), std::string::npos) << stale.err;
  EXPECT_EQ(stale.out.find("Arm"), std::string::npos) << stale.out;
}

TEST(InspectPose, APoseFileOfAnotherMeshIsRefused) {
  const MeshFileContents mesh = ReadMesh(FourVertexMesh());
  struct Case {
    const char* what;
    void (*damage)(fixtures::PoseFileFixture&);
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"matching", [](fixtures::PoseFileFixture&) {}, ""},
      {"a gap", [](fixtures::PoseFileFixture& p) { p.bones[1].vertexBegin = 3; },
       "vertex 2 of the 4 vertices is in no bone's vertex range"},
      {"too few vertices", [](fixtures::PoseFileFixture& p) { p.bones[1].vertexEnd = 3; },
       "vertex 3 of the 4 vertices is in no bone's vertex range"},
      {"a range past the end", [](fixtures::PoseFileFixture& p) { p.bones[1].vertexEnd = 5; },
       "bone 1 (\"Arm\") has the vertex range 2 to 5, beyond the 4 vertices"},
      {"an overlap", [](fixtures::PoseFileFixture& p) { p.bones[0].vertexEnd = 3; },
       "vertex 2 is in the ranges of both bone 0 (\"Root\") and bone 1 (\"Arm\")"},
      {"a normal too few",
       [](fixtures::PoseFileFixture& p) {
         p.bones[0].shared.pop_back();
         p.bones[0].exclusive = {};
         p.bones[1].shared.pop_back();
         p.sharedVertices = {0, 1, 2};
       },
       "bone 0 (\"Root\") has normals for 3 vertices where the mesh's smooth triangles give it 4"},
      {"a rigid pose with normals",
       [](fixtures::PoseFileFixture& p) {
         p.bones.pop_back();
         p.bones[0].firstChild = 0;
         p.bones[0].vertexEnd = 4;
         p.bones[0].exclusive = {{0, 4096, 0, 0}};
         p.bones[0].shared = {};
         p.sharedVertices = {};
       },
       "bone 0 (\"Root\") has normals for 1 vertices where the mesh's smooth triangles give it 0"},
      {"an empty shared list",
       [](fixtures::PoseFileFixture& p) {
         // Every normal exclusive to one bone instead of shared.
         p.bones[0].exclusive = {{0, 4096, 0, 0}, {0, 4096, 0, 1}};
         p.bones[0].shared = {};
         p.bones[1].exclusive = {{0, 4096, 0, 2}, {0, 4096, 0, 3}};
         p.bones[1].shared = {};
         p.sharedVertices = {};
       },
       "bone 0 (\"Root\") has normals for 2 vertices where the mesh's smooth triangles give it 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::PoseFileFixture fixture = TwoBonePose();
    c.damage(fixture);
    const PoseFileContents pose = ReadPose(fixture);
    const Status status = inspect::CheckPoseMatchesMesh(pose, "p.dbp", mesh);
    if (c.message[0] == '\0') {
      EXPECT_TRUE(status.ok()) << status.ToString();
      continue;
    }
    EXPECT_EQ(status.file, "p.dbp");
    EXPECT_EQ(status.message, std::string("does not belong to m.dsm: ") + c.message);
  }
}

// Vertex 4 is only in the swaps of a smooth strip and vertex 5 only in a flat
// triangle: the swaps give Arm a normal for 4, and 5 has none, so it is shared.
TEST(InspectPose, SwapsGiveNormalsAndFlatTrianglesDoNot) {
  fixtures::MeshFileFixture fixture;
  fixture.AddVertices(6);
  fixtures::MeshStripFixture smooth, swaps, flat;
  smooth.loads = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  smooth.slots = {0, 1, 2, 3};
  swaps.loads = {{4, 4}};
  swaps.slots = {2, 3, 3, 4};
  flat.loads = {{5, 5}};
  flat.slots = {3, 4, 5};
  fixture.groups.push_back({1, 0, {smooth, swaps}});
  fixture.groups.push_back({0, 0, {flat}});
  fixture.FillFaceNormals();
  const MeshFileContents mesh = ReadMesh(fixture);

  fixtures::PoseFileFixture pose;
  fixtures::PoseBoneFixture root{"Root", {}, {0, 0, 0, 4096}, {}, 0, 2, 1, 0, {}, {}};
  fixtures::PoseBoneFixture arm{"Arm", {}, {0, 0, 0, 4096}, {}, 2, 6, 0, 0, {}, {{0, 4096, 0, 4}}};
  for (uint16_t v = 0; v < 4; ++v) {
    root.shared.push_back({0, 2048, 0, v});
    arm.shared.push_back({0, 2048, 0, v});
  }
  pose.bones = {root, arm};
  pose.sharedVertices = {0, 1, 2, 3, 5};
  const Status status = inspect::CheckPoseMatchesMesh(ReadPose(pose), "p.dbp", mesh);
  EXPECT_TRUE(status.ok()) << status.ToString();
}

// Positions of an OBJ's "v" lines.
std::vector<std::array<double, 3>> ObjPositions(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::array<double, 3>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream fields(line.substr(2));
    std::array<double, 3> p{};
    fields >> p[0] >> p[1] >> p[2];
    out.push_back(p);
  }
  return out;
}

// Moves the bounding box's low corner to the origin and scales its diagonal to 1.
void NormaliseToBox(std::vector<std::array<double, 3>>& points) {
  std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const auto& p : points) {
    for (size_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  }
  const double diagonal = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  for (auto& p : points) {
    for (size_t i = 0; i < 3; ++i) p[i] = (p[i] - lo[i]) / diagonal;
  }
}

// The largest distance from a point of a to its nearest point of b.
double FarthestFromNearest(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b) {
  double farthest = 0;
  for (const auto& p : a) {
    double nearest = 1e300;
    for (const auto& q : b) {
      nearest = std::min(nearest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    }
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

CommandResult RunOk(const std::string& program, const std::vector<std::string>& args) {
  CommandResult run = fixtures::RunCommand(program, args);
  EXPECT_EQ(run.exitStatus, 0) << program << " " << args.front() << "\n" << run.err;
  return run;
}

// The skinned scenes of the import tests, the one the inspector was least
// readable on, and more of other formats; box_nested_animation has a single
// bone, which makes its mesh file rigid and half-turned.
const char* const kSkinnedScenes[] = {
    "glTF2/simple_skin/simple_skin.gltf",
    "MD5/SimpleCube.md5mesh",
    "FBX/animation_with_skeleton.fbx",
    "X/BCN_Epileptic.X",
    "Collada/box_nested_animation.dae",
    "FBX/huesitos.fbx",
    "SMD/holy_grailref.smd",
    "X/anim_test.x",
};

TEST(InspectPose, PosedSkinsMatchTheImportLibrarysFlattenedExport) {
  const std::string assimp = "/usr/bin/assimp";
  if (!std::filesystem::exists(assimp)) GTEST_SKIP() << "assimp-utils is not installed";
  for (const char* relative : kSkinnedScenes) {
    SCOPED_TRACE(relative);
    const std::string scene = std::string("/usr/share/assimp/models/") + relative;
    if (!std::filesystem::exists(scene)) GTEST_SKIP() << scene << " is missing";
    TempDir dir;
    RunOk(assimp, {"export", scene, dir / "flat.obj"});
    // The strips play no part here, so the quick search is enough.
    RunOk(STRIPCONV_BINARY, {"--optimize", scene, dir / "skin"});
    RunOk(STRIPCONV_BINARY, {"--optimize", dir / "flat.obj", dir / "flat"});
    ASSERT_TRUE(fixtures::FileExists(dir / "skin.dbp"));
    const std::string inspect = ToolPath("tools/inspect/stripconv-inspect");
    RunOk(inspect, {dir / "skin.dsm", dir / "skin.dbp", "--obj", dir / "posed.obj"});
    RunOk(inspect, {dir / "flat.dsm", "--obj", dir / "rigid.obj"});
    RunOk(inspect, {dir / "skin.dsm", dir / "skin.dbp", "--bone-space", "--obj", dir / "raw.obj"});

    std::vector<std::array<double, 3>> posed = ObjPositions(dir / "posed.obj");
    std::vector<std::array<double, 3>> rigid = ObjPositions(dir / "rigid.obj");
    ASSERT_FALSE(posed.empty());
    ASSERT_FALSE(rigid.empty());
    NormaliseToBox(posed);
    NormaliseToBox(rigid);
    const double there = FarthestFromNearest(posed, rigid), back = FarthestFromNearest(rigid, posed);
    EXPECT_LE(there, 0.01);
    EXPECT_LE(back, 0.01);
    RecordProperty(std::filesystem::path(relative).filename().string(), std::to_string(std::max(there, back)));

    // --bone-space shows the positions as stored; a rigid mesh file (one
    // bone) turned back upright, as without a pose file.
    MeshFileContents mesh;
    ASSERT_TRUE(ReadMeshFile(dir / "skin.dsm", mesh).ok());
    PoseFileContents pose;
    ASSERT_TRUE(ReadPoseFile(dir / "skin.dbp", pose).ok());
    const double turn = inspect::PoseIsSkinned(&pose) ? 1 : -1;
    const std::vector<std::array<double, 3>> raw = ObjPositions(dir / "raw.obj");
    ASSERT_EQ(raw.size(), mesh.vertices.size());
    for (size_t v = 0; v < raw.size(); ++v) {
      EXPECT_NEAR(raw[v][0], mesh.vertices[v].x / 16.0, 1e-4);
      EXPECT_NEAR(raw[v][1], turn * mesh.vertices[v].y / 16.0, 1e-4);
      EXPECT_NEAR(raw[v][2], turn * mesh.vertices[v].z / 16.0, 1e-4);
    }
  }
}

TEST(InspectPose, ThePoseFileOfAnotherSceneIsRefused) {
  const std::string models = "/usr/share/assimp/models/";
  const std::string body = models + "X/BCN_Epileptic.X", other = models + "FBX/animation_with_skeleton.fbx";
  if (!std::filesystem::exists(body) || !std::filesystem::exists(other)) {
    GTEST_SKIP() << "assimp-testmodels is not installed";
  }
  TempDir dir;
  RunOk(STRIPCONV_BINARY, {"--optimize", body, dir / "bcn"});
  RunOk(STRIPCONV_BINARY, {"--optimize", other, dir / "animx"});
  const CommandResult run =
      fixtures::RunCommand(ToolPath("tools/inspect/stripconv-inspect"), {dir / "bcn.dsm", dir / "animx.dbp"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(
      run.err.rfind("stripconv-inspect: " + dir / "animx.dbp" + ": does not belong to " + dir / "bcn.dsm" + ": ", 0),
      0u)
      << run.err;

  // The same scene with other strips is the same mesh to its pose file.
  const std::string cube = models + "MD5/SimpleCube.md5mesh";
  RunOk(STRIPCONV_BINARY, {cube, dir / "searched"});
  RunOk(STRIPCONV_BINARY, {"--optimize", cube, dir / "optimized"});
  RunOk(ToolPath("tools/inspect/stripconv-inspect"), {dir / "searched.dsm", dir / "optimized.dbp"});
}

}  // namespace
}  // namespace stripconv
