// IQM skeletons, read by our own reader, and B3D characters with faulty motion:
// posed, they give back the mesh that the import library itself exports;
// broken IQM files are refused cleanly.

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/iqm_fixture.h"
#include "fixtures/run_command.h"
#include "import/child_process.h"
#include "import/iqm_reader.h"
#include "import/iqm_skeleton.h"
#include "import/scene_import.h"
#include "import_pose.h"
#include "imported_scene.h"
#include "model/model_file.h"

namespace stripconv {
namespace {

using import_test::HasWarning;

using Point = std::array<float, 3>;

constexpr char kMrFixit[] = "/usr/share/assimp/models/IQM/mrfixit.iqm";
constexpr char kAssimpTool[] = "/usr/bin/assimp";

void WriteBytes(const std::string& path, const fixtures::Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The "v" lines of the OBJ that `assimp export` writes: the mesh as the
// import library places it, with no skeleton.
std::vector<Point> LibraryExport(const std::string& input, const fixtures::TempDir& dir) {
  const std::string obj = dir / "library.obj";
  const fixtures::CommandResult run = fixtures::RunCommand(kAssimpTool, {"export", input, obj});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::ifstream in(obj);
  std::vector<Point> points;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream fields(line.substr(2));
    Point p{};
    fields >> p[0] >> p[1] >> p[2];
    points.push_back(p);
  }
  return points;
}

double Distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The farthest any point of `from` lies from its nearest point of `to`.
double FarthestMiss(const std::vector<Point>& from, const std::vector<Point>& to) {
  double farthest = 0;
  for (const Point& p : from) {
    double nearest = 1e30;
    for (const Point& q : to) nearest = std::min(nearest, Distance(p, q));
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

struct IqmCase {
  std::string name;
  std::string path;  // empty: the written column
  size_t minBones;
};

// Imports the case's file, poses its vertices with the skeleton it gives, and
// compares them with the import library's own export of the file.
void ExpectPosesAsTheLibraryPlacesIt(const IqmCase& c, const fixtures::TempDir& dir) {
  SCOPED_TRACE(c.name);
  ImportResult result;
  const Status status = ImportScene(c.path, {}, result);
  ASSERT_TRUE(status.ok()) << status.ToString();
  ASSERT_FALSE(result.skeleton.empty());
  std::vector<int32_t> table;
  EXPECT_GE(import_test::ReadBones(result.skeleton, table).size(), c.minBones);
  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(result.model, c.path).ok());
  EXPECT_EQ(table.size(), model.Vertices().size());  // every position in one bone

  // Back to scene units: 4 fractional bits, then the scale.
  std::vector<Point> posed = import_test::PosedVertices(model, result.skeleton);
  for (Point& p : posed) {
    for (float& v : p) v /= 16 * result.scale;
  }
  const std::vector<Point> library = LibraryExport(c.path, dir);
  ASSERT_FALSE(library.empty());
  // Rounding to 1/16 of an output unit, and float posing: within 2/16.
  const double tolerance = 2.0 / (16 * result.scale);
  EXPECT_LE(FarthestMiss(posed, library), tolerance);
  EXPECT_LE(FarthestMiss(library, posed), tolerance);
}

TEST(ImportIqm, PosedVerticesMatchTheLibrarysOwnExport) {
  fixtures::TempDir dir;
  WriteBytes(dir / "column.iqm", fixtures::BentColumnIqm().Write());
  if (!std::filesystem::exists(kAssimpTool)) GTEST_SKIP() << "install assimp-utils";
  const IqmCase cases[] = {{"written column", dir / "column.iqm", 3}, {"mrfixit", kMrFixit, 40}};
  for (const IqmCase& c : cases) {
    if (std::filesystem::exists(c.path)) ExpectPosesAsTheLibraryPlacesIt(c, dir);  // else assimp-testmodels missing
  }
}

// Minetest's characters carry keys past their clip's end, which the converter
// does not read: they convert, and pose as the library places them.
TEST(ImportB3d, CharactersWithFaultyMotionPoseAsTheLibraryPlacesThem) {
  fixtures::TempDir dir;
  if (!std::filesystem::exists(kAssimpTool)) GTEST_SKIP() << "install assimp-utils";
  const std::string games = "/usr/share/games/minetest/games/";
  const IqmCase cases[] = {
      {"character", games + "minetest_game/mods/player_api/models/character.b3d", 6},
      {"cart", games + "minetest_game/mods/carts/models/carts_cart.b3d", 1},
      {"formspec character", games + "devtest/mods/testformspec/models/testformspec_character.b3d", 6}};
  for (const IqmCase& c : cases) {
    if (!std::filesystem::exists(c.path)) GTEST_SKIP() << c.path << " is missing; install minetest-data";
    ExpectPosesAsTheLibraryPlacesIt(c, dir);
  }
}

// Where a point in joint j's own frame lies in the IQM file's frame, by the
// test's own sums: scale, rotate by the normalised quaternion, translate, up
// the chain of parents.
Point PlaceFromJoint(const fixtures::IqmFixture& f, int32_t j, Point p) {
  for (; j >= 0; j = f.joints[static_cast<size_t>(j)].parent) {
    const fixtures::IqmJointFixture& joint = f.joints[static_cast<size_t>(j)];
    const auto& q = joint.rotate;
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    const double v[3] = {p[0] * joint.scale[0], p[1] * joint.scale[1], p[2] * joint.scale[2]};
    // v + 2w (u x v) + 2 u x (u x v)
    const double c[3] = {y * v[2] - z * v[1], z * v[0] - x * v[2], x * v[1] - y * v[0]};
    const double cc[3] = {y * c[2] - z * c[1], z * c[0] - x * c[2], x * c[1] - y * c[0]};
    for (int k = 0; k < 3; ++k) p[k] = static_cast<float>(v[k] + 2 * w * c[k] + 2 * cc[k] + joint.translate[k]);
  }
  return p;
}

aiMatrix4x4 GlobalTransform(const aiNode* node) {
  aiMatrix4x4 m;
  for (; node; node = node->mParent) m = node->mTransformation * m;
  return m;
}

// The skeleton attached to a scene built here, whose one mesh holds the IQM
// vertices in reverse order, once as stored and once turned from Z up to Y
// up: every joint node sits where the joint does, in the mesh's frame; every
// bone's offset undoes its node; each vertex keeps exactly its weights.
TEST(ImportIqm, AttachedJointsSitWhereTheFilePutsThemInTheMeshesFrame) {
  fixtures::IqmFixture fixture = fixtures::BentColumnIqm();
  for (float& c : fixture.joints[0].rotate) c *= 2;  // a file's quaternion need not be unit
  fixture.joints[1].scale = {1, 2, 0.5f};
  // Rings mirrored in y would still match, each vertex to its mirror image.
  for (size_t v = 0; v < fixture.positions.size(); ++v) fixture.positions[v][1] += 0.01f * static_cast<float>(v);
  const fixtures::Bytes bytes = fixture.Write();
  IqmSkeleton iqm;
  ASSERT_TRUE(ReadIqmSkeleton(bytes.data(), bytes.size(), "column.iqm", iqm).ok());
  struct Frame {
    const char* name;
    Point (*apply)(const Point&);
  };
  const Frame frames[] = {{"as stored", [](const Point& p) { return p; }}, {"turned to Y up", [](const Point& p) {
                                                                              return Point{p[0], p[2], -p[1]};
                                                                            }}};
  const size_t count = fixture.positions.size();
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.name);
    aiScene scene;
    scene.mRootNode = new aiNode("root");
    scene.mNumMeshes = 1;
    scene.mMeshes = new aiMesh* [1] { new aiMesh };
    aiMesh& mesh = *scene.mMeshes[0];
    mesh.mNumVertices = static_cast<unsigned>(count);
    mesh.mVertices = new aiVector3D[count];
    for (size_t v = 0; v < count; ++v) {
      const Point p = frame.apply(fixture.positions[count - 1 - v]);
      mesh.mVertices[v] = aiVector3D(p[0], p[1], p[2]);
    }
    std::vector<std::string> warnings;
    AttachIqmSkeleton(iqm, scene, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(scene.mRootNode->mNumChildren, 2u);  // Hips and Spare

    for (size_t j = 0; j < fixture.joints.size(); ++j) {
      const aiNode* node = scene.mRootNode->FindNode(fixture.joints[j].name.c_str());
      ASSERT_NE(node, nullptr) << j;
      const aiMatrix4x4 global = GlobalTransform(node);
      for (const Point& local : {Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 1, 0}, Point{0, 0, 1}}) {
        const Point want = frame.apply(PlaceFromJoint(fixture, static_cast<int32_t>(j), local));
        const aiVector3D got = global * aiVector3D(local[0], local[1], local[2]);
        EXPECT_LE(Distance({got.x, got.y, got.z}, want), 1e-5) << fixture.joints[j].name;
      }
    }
    std::map<std::pair<std::string, unsigned>, float> weights, want;
    for (size_t v = 0; v < count; ++v) {
      for (size_t k = 0; k < kIqmInfluences; ++k) {
        const float w = fixture.blendWeight[count - 1 - v][k];
        if (w > 0) want[{fixture.joints[fixture.blendIndex[count - 1 - v][k]].name, v}] = w;
      }
    }
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
      const aiBone& bone = *mesh.mBones[b];
      const aiMatrix4x4 undone = GlobalTransform(scene.mRootNode->FindNode(bone.mName)) * bone.mOffsetMatrix;
      EXPECT_TRUE(undone.Equal(aiMatrix4x4(), 1e-5f)) << bone.mName.C_Str();
      for (unsigned k = 0; k < bone.mNumWeights; ++k) {
        weights[{bone.mName.C_Str(), bone.mWeights[k].mVertexId}] = bone.mWeights[k].mWeight;
      }
    }
    EXPECT_EQ(weights, want);
  }
}

TEST(ImportIqm, BrokenFilesAreRefusedWithWhatIsWrong) {
  const fixtures::Bytes good = fixtures::BentColumnIqm().Write();
  IqmSkeleton iqm;
  ASSERT_TRUE(ReadIqmSkeleton(good.data(), good.size(), "good.iqm", iqm).ok());
  EXPECT_EQ(iqm.joints.size(), 4u);
  EXPECT_EQ(iqm.joints[2].name, "Neck");
  EXPECT_EQ(iqm.blendIndex.size(), 16u * kIqmInfluences);

  struct Case {
    const char* what;
    void (*edit)(fixtures::IqmFixture&);
    const char* message;
  };
  const Case cases[] = {
      {"parent out of range", [](fixtures::IqmFixture& f) { f.joints[1].parent = 7; },
       "parent 7 is not one of the 4 joints"},
      {"cycle", [](fixtures::IqmFixture& f) { f.joints[0].parent = 2; }, "form a cycle"},
      {"blend index", [](fixtures::IqmFixture& f) { f.blendIndex[3][0] = 9; },
       "vertex 3: blend index 9 is not one of the 4 joints"},
      {"parent one past the last", [](fixtures::IqmFixture& f) { f.joints[3].parent = 4; },
       "joint 3 \"Spare\": parent 4 is not one of the 4 joints"},
      {"parent below -1", [](fixtures::IqmFixture& f) { f.joints[1].parent = -2; }, "parent -2 is not one of"},
      {"blend index one past the last", [](fixtures::IqmFixture& f) { f.blendIndex[5][1] = 4; },
       "vertex 5: blend index 4 is not one of the 4 joints"},
      {"not finite", [](fixtures::IqmFixture& f) { f.joints[2].translate[1] = NAN; }, "not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::IqmFixture fixture = fixtures::BentColumnIqm();
    c.edit(fixture);
    const fixtures::Bytes bytes = fixture.Write();
    const Status status = ReadIqmSkeleton(bytes.data(), bytes.size(), "bad.iqm", iqm);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.file, "bad.iqm");
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    EXPECT_TRUE(iqm.joints.empty());
  }
  // Header and table fields set in the written bytes.
  const auto field = [&good](int k) { return fixtures::GetU32(good, 16 + 4 * static_cast<size_t>(k)); };
  const uint32_t textCount = field(3), meshOffset = field(6), arrayOffset = field(9), jointOffset = field(14);
  struct ByteCase {
    const char* what;
    size_t at;
    uint32_t value;
    std::string message;
  };
  const ByteCase byteCases[] = {
      {"name far outside the text", jointOffset, 0x7F00, "outside the"},
      {"name just past the text", jointOffset, textCount,
       "joint 0: name at text offset " + std::to_string(textCount) + " is outside the " + std::to_string(textCount) +
           " bytes of text"},
      {"text ending inside the last name", 16 + 4 * 3, fixtures::GetU32(good, jointOffset + 3 * 48) + 5,
       "joint 3: name has no terminating zero inside the text"},
      {"mesh beyond the vertices", meshOffset + 12, 200, "mesh 0: vertices 0 to 200 are beyond the 16 vertices"},
      {"mesh one past the vertices", meshOffset + 8, 1, "vertices 1 to 17 are beyond the 16 vertices"},
      {"mesh end past 2^32", meshOffset + 8, 0xFFFFFFF0u, "vertices 4294967280 to 4294967296 are beyond"},
      {"too many joints", 16 + 4 * 13, 65540, "has 65540 joints, more than the 32768 bones a pose file holds"},
      {"as many joints as bones", 16 + 4 * 13, 32768, "the joints (32768 records of 48 bytes at byte"},
      {"version", 16, 3, "IQM file: version 3 is not 2"},
      {"two-component positions", arrayOffset + 12, 2, "has no position array of three floats per vertex"},
      {"half-float blend weights", arrayOffset + 40 + 8, 6, "the blend weight array has format 6, which is not read"},
      {"float blend indices", arrayOffset + 20 + 8, 7, "the blend index array has format 7, which is not read"},
  };
  for (const ByteCase& c : byteCases) {
    SCOPED_TRACE(c.what);
    fixtures::Bytes bytes = good;
    for (int k = 0; k < 4; ++k) bytes[c.at + static_cast<size_t>(k)] = static_cast<uint8_t>(c.value >> (8 * k));
    const Status status = ReadIqmSkeleton(bytes.data(), bytes.size(), "b", iqm);
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
  }
}

// What a file may hold that is not wrong: an index under a zero weight,
// blend arrays of fewer than four components, no weight array at all.
TEST(ImportIqm, UnusualButSoundBlendArraysAreRead) {
  fixtures::IqmFixture fixture = fixtures::BentColumnIqm();
  fixture.blendIndex[3][2] = 9;  // weight 0
  fixture.blendIndex[6][3] = 200;
  fixtures::Bytes bytes = fixture.Write();
  IqmSkeleton iqm;
  Status status = ReadIqmSkeleton(bytes.data(), bytes.size(), "zero.iqm", iqm);
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_EQ(iqm.blendIndex[3 * kIqmInfluences + 2], 0u);

  fixture = fixtures::BentColumnIqm();
  fixture.blendSize = 2;
  bytes = fixture.Write();
  status = ReadIqmSkeleton(bytes.data(), bytes.size(), "pairs.iqm", iqm);
  ASSERT_TRUE(status.ok()) << status.ToString();
  for (size_t v = 0; v < fixture.positions.size(); ++v) {
    for (size_t k = 0; k < kIqmInfluences; ++k) {
      const bool held = k < 2 && fixture.blendWeight[v][k] > 0;
      EXPECT_EQ(iqm.blendIndex[v * kIqmInfluences + k], held ? fixture.blendIndex[v][k] : 0u) << v;
      EXPECT_EQ(iqm.blendWeight[v * kIqmInfluences + k], held ? fixture.blendWeight[v][k] : 0.0f) << v;
    }
  }

  bytes = fixtures::BentColumnIqm().Write();
  const size_t weightArray = fixtures::GetU32(bytes, 16 + 4 * 9) + 40;
  bytes[weightArray] = 6;  // a custom array now, not weights
  status = ReadIqmSkeleton(bytes.data(), bytes.size(), "unweighted.iqm", iqm);
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_TRUE(iqm.blendIndex.empty());
  EXPECT_EQ(iqm.joints.size(), 4u);

  // A second position array, of bytes, after the first: the first counts.
  bytes = fixtures::BentColumnIqm().Write();
  bytes[fixtures::GetU32(bytes, 16 + 4 * 9) + 20] = 0;  // the blend index array
  status = ReadIqmSkeleton(bytes.data(), bytes.size(), "two.iqm", iqm);
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_TRUE(iqm.blendIndex.empty());
  ASSERT_EQ(iqm.positions.size(), 16u * 3);
  EXPECT_EQ(iqm.positions[15 * 3 + 2], 3.0f);
}

// 2^31 vertices of a 2^31-float stride make 2^64 bytes, 0 when wrapped. Read
// in a child, so that a reader which takes them for 0 ends there.
TEST(ImportIqm, AnArrayWhoseSizeWrapsPastTwoToThe64IsRefused) {
  fixtures::Bytes bytes = fixtures::BentColumnIqm().Write();
  const size_t positionArray = fixtures::GetU32(bytes, 16 + 4 * 9);
  for (const size_t at : {size_t{16 + 4 * 8}, positionArray + 12}) {
    for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = k == 3 ? 0x80 : 0;
  }
  ChildLimits limits;
  limits.memoryBytes = uint64_t{512} << 20;
  limits.timeout = std::chrono::seconds(20);
  const ChildOutcome outcome = RunInChild(limits, [&bytes] {
    IqmSkeleton iqm;
    const std::string message = ReadIqmSkeleton(bytes.data(), bytes.size(), "wide.iqm", iqm).message;
    return std::vector<uint8_t>(message.begin(), message.end());
  });
  ASSERT_EQ(outcome.ending, ChildEnding::kReplied);
  EXPECT_NE(std::string(outcome.reply.begin(), outcome.reply.end())
                .find("the position array (2147483648 vertices of 8589934592 bytes at byte"),
            std::string::npos);
}

TEST(ImportIqm, EveryPrefixFailsCleanly) {
  const fixtures::Bytes good = fixtures::BentColumnIqm().Write();
  for (size_t size = 0; size < good.size(); ++size) {
    const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    IqmSkeleton iqm;
    EXPECT_FALSE(ReadIqmSkeleton(prefix.data(), prefix.size(), "cut.iqm", iqm).ok()) << size;
  }
}

TEST(ImportIqm, SkeletonsThatDoNotComeThroughAreNamed) {
  fixtures::TempDir dir;
  fixtures::IqmFixture unweighted = fixtures::BentColumnIqm();
  unweighted.blendIndex.clear();
  unweighted.blendWeight.clear();
  WriteBytes(dir / "unweighted.iqm", unweighted.Write());
  fixtures::IqmFixture jointless = unweighted;
  jointless.joints.clear();
  WriteBytes(dir / "static.iqm", jointless.Write());
  struct Case {
    std::string file, warning;
  };
  for (const Case& c : {Case{"unweighted.iqm", "has 4 joints but no blend arrays"},
                        Case{"static.iqm", "no skeleton came through, though iqm files can carry one"}}) {
    SCOPED_TRACE(c.file);
    ImportResult result;
    const Status status = ImportScene(dir / c.file, {}, result);
    ASSERT_TRUE(status.ok()) << status.ToString();
    EXPECT_TRUE(result.skeleton.empty());
    EXPECT_TRUE(HasWarning(result, c.warning));
    int mentions = 0;
    for (const std::string& w : result.warnings) mentions += w.find("skeleton came through") != std::string::npos;
    EXPECT_EQ(mentions, 1);
  }
  // A broken IQM file is refused, even though the import library reads its mesh.
  fixtures::IqmFixture cyclic = fixtures::BentColumnIqm();
  cyclic.joints[0].parent = 1;
  WriteBytes(dir / "cyclic.iqm", cyclic.Write());
  ImportResult result;
  const Status status = ImportScene(dir / "cyclic.iqm", {}, result);
  EXPECT_NE(status.message.find("IQM file: joint"), std::string::npos) << status.message;
  EXPECT_TRUE(result.model.empty());
}

// A static model in a format that could carry bones is ordinary; only motion
// without bones shows that a skeleton was lost.
TEST(ImportIqm, OnlyMotionWithoutBonesWarnsInGeneralFormats) {
  fixtures::TempDir dir;
  // One triangle, and a node animation moving it: 36 bytes of positions, 8 of
  // key times, 24 of translations.
  std::vector<float> data = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0};
  std::string bytes(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(float));
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (size_t k = 0; k < bytes.size(); k += 3) {
    uint32_t word = static_cast<uint8_t>(bytes[k]) << 16;
    if (k + 1 < bytes.size()) word |= static_cast<uint8_t>(bytes[k + 1]) << 8;
    if (k + 2 < bytes.size()) word |= static_cast<uint8_t>(bytes[k + 2]);
    for (size_t c = 0; c < 4; ++c) base64 += k + c <= bytes.size() ? kAlphabet[(word >> (18 - 6 * c)) & 63] : '=';
  }
  const std::string mesh = R"("asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
    "nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
    "buffers":[{"byteLength":68,"uri":"data:application/octet-stream;base64,)" +
                           base64 + R"("}],
    "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":8},
                   {"buffer":0,"byteOffset":44,"byteLength":24}],
    "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                 {"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
                 {"bufferView":2,"componentType":5126,"count":2,"type":"VEC3"}])";
  const std::string motion = R"(,"animations":[{"samplers":[{"input":1,"output":2}],
    "channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]}])";
  struct Case {
    std::string file, json;
    bool warns;
  };
  for (const Case& c :
       {Case{"still.gltf", "{" + mesh + "}", false}, Case{"moving.gltf", "{" + mesh + motion + "}", true}}) {
    SCOPED_TRACE(c.file);
    std::ofstream(dir / c.file) << c.json;
    ImportResult result;
    const Status status = ImportScene(dir / c.file, {}, result);
    ASSERT_TRUE(status.ok()) << status.ToString();
    EXPECT_EQ(HasWarning(result, "no skeleton came through, though gltf files can carry one and this one has motion"),
              c.warns);
    if (!c.warns) {
      EXPECT_FALSE(HasWarning(result, "skeleton came through"));
    }
  }
}

TEST(ImportIqm, JointsThatMatchNoImportedVertexAreLeftOutWithAWarning) {
  const fixtures::Bytes bytes = fixtures::BentColumnIqm().Write();
  IqmSkeleton iqm;
  ASSERT_TRUE(ReadIqmSkeleton(bytes.data(), bytes.size(), "column.iqm", iqm).ok());
  // One imported mesh whose only vertex lies where no IQM vertex does.
  aiScene scene;
  scene.mRootNode = new aiNode("root");
  scene.mNumMeshes = 1;
  scene.mMeshes = new aiMesh* [1] { new aiMesh };
  scene.mMeshes[0]->mNumVertices = 1;
  scene.mMeshes[0]->mVertices = new aiVector3D[1]{aiVector3D(7, 7, 7)};
  std::vector<std::string> warnings;
  AttachIqmSkeleton(iqm, scene, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("4 joints cannot be tied to the imported meshes"), std::string::npos) << warnings[0];
  EXPECT_EQ(scene.mRootNode->mNumChildren, 0u);
  EXPECT_EQ(scene.mMeshes[0]->mNumBones, 0u);
}

TEST(ImportIqm, RepeatedJointNamesGetTheFirstFreeSuffix) {
  IqmSkeleton iqm;
  for (const char* name : {"a", "a", "a~2", "a", "", "b", "a"}) iqm.joints.push_back({.name = name});
  aiScene scene;
  scene.mRootNode = new aiNode("a~3");
  const std::vector<std::string> expected = {"a", "a~2", "a~2~2", "a~4", "joint 4", "b", "a~5"};
  EXPECT_EQ(UniqueNodeNames(iqm, scene), expected);
}

// Tens of thousands of joints of one long name: naming them must not take
// time quadratic in their number (it took minutes).
TEST(ImportIqm, ManyJointsOfOneNameImportQuickly) {
  fixtures::TempDir dir;
  fixtures::IqmFixture fixture = fixtures::BentColumnIqm();
  const std::string name(255, 'j');
  for (auto& joint : fixture.joints) joint.name = name;
  while (fixture.joints.size() < 32768) fixture.joints.push_back({.name = name});
  WriteBytes(dir / "many.iqm", fixture.Write());
  const auto start = std::chrono::steady_clock::now();
  ImportResult result;
  const Status status = ImportScene(dir / "many.iqm", {}, result);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_FALSE(result.skeleton.empty());
  EXPECT_LT(took.count(), 20.0);  // generous for a loaded machine; a second when idle
}

TEST(ImportSkeletonOnly, MotionFilesAreRefused) {
  const std::string bvh = "/usr/share/assimp/models/BVH/01_01.bvh";
  if (!std::filesystem::exists(bvh)) GTEST_SKIP() << "install assimp-testmodels";
  ImportResult result;
  const Status status = ImportScene(bvh, {}, result);
  EXPECT_EQ(status.file, bvh);
  EXPECT_NE(status.message.find("holds only a skeleton and its motion, no mesh to convert"), std::string::npos)
      << status.message;
  EXPECT_TRUE(result.model.empty());
}

}  // namespace
}  // namespace stripconv
