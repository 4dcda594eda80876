// Pins the bytes the converter writes today: a changed rounding, ordering or
// layout rule anywhere shows up here, even where every structural test passes.
// When a change is meant to alter the output, the failure prints the new
// table entry to paste.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/convert.h"
#include "fixtures/byte_digest.h"
#include "fixtures/run_command.h"
#include "import/scene_import.h"
#include "import_test_files.h"
#include "mesh/mesh_file_reader.h"
#include "model/model_file.h"
#include "sample_model/fixture_writer.h"
#include "sample_model/sample_model.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

using fixtures::DigestText;

constexpr char kAssimp[] = "/usr/share/assimp/models/";
constexpr char kGlmark[] = "/usr/share/glmark2/models/";

// Every pinned file, with its size and FNV-1a 64 digest as DigestText prints
// them. The real scenes' files are named by the scene's path.
struct Pin {
  std::string file;
  const char* digest;
};
const Pin kPins[] = {
    {"sample.dsm", "{11952, 0xe10baba64d996bd8}"},
    {"leaning patch.dsm", "{264, 0x18ac35c124c2dee4}"},
    {"bent sheet.dsm", "{472, 0xd4da9fa440d8b2af}"},
    {"bent sheet.dbp", "{478, 0x6c4098d149eea110}"},
    {"texel quad.model", "{488, 0xb00d5d76e423789b}"},
    {kAssimp + std::string("Collada/duck.dae.dsm"), "{213392, 0x554d29281882a1da}"},
    {kAssimp + std::string("Collada/sphere.dae.dsm"), "{11216, 0x7b472beeceedcf72}"},
    {kGlmark + std::string("asteroid-low.3ds.dsm"), "{7140, 0x08d1907c80997715}"},
    {kAssimp + std::string("X/Testwuson.X.dsm"), "{62332, 0xa5fffef4c92f14cf}"},
    {kAssimp + std::string("X/Testwuson.X.dbp"), "{31358, 0x0aa6bbfb2d1a8a96}"},
    {kAssimp + std::string("IQM/mrfixit.iqm.dsm"), "{317608, 0x85b11791d90fca0f}"},
    {kAssimp + std::string("IQM/mrfixit.iqm.dbp"), "{23660, 0xe3206de6050cb3c0}"},
};

void ExpectPinned(const std::string& file, const std::vector<uint8_t>& bytes) {
  const std::string digest = DigestText(bytes);
  for (const Pin& pin : kPins) {
    if (pin.file != file) continue;
    EXPECT_EQ(digest, pin.digest) << file << "'s bytes changed; if that is meant, its entry becomes \"" << digest
                                  << "\"";
    return;
  }
  ADD_FAILURE() << file << " has no pin; add {\"" << file << "\", \"" << digest << "\"}";
}

struct Output {
  std::vector<uint8_t> mesh;
  std::vector<uint8_t> pose;  // empty without bones
};

Output Convert(ModelFile& model, SkeletonSource& skeleton, bool skinned) {
  BinaryFileWriter mesh, pose;
  const Status status = ConvertModel(model, skeleton, mesh, skinned ? &pose : nullptr);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return {mesh.Bytes(), skinned ? pose.Bytes() : std::vector<uint8_t>{}};
}

Output ConvertRigid(const fixtures::ModelFixture& input) {
  ModelFile model;
  const Status loaded = model.LoadBytes(input.Build(), "model.bin");
  EXPECT_TRUE(loaded.ok()) << loaded.ToString();
  EmptySkeleton skeleton;
  return Convert(model, skeleton, false);
}

MeshFileContents ReadBack(const std::vector<uint8_t>& bytes) {
  MeshFileContents contents;
  const Status status = ReadMeshFile(bytes.data(), bytes.size(), "out.dsm", contents);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return contents;
}

TEST(OutputPin, SampleModelMesh) { ExpectPinned("sample.dsm", ConvertRigid(fixtures::SampleModel()).mesh); }

// A smooth 3x3 patch whose normals lean every way. The rigid half turn keeps
// x and negates y and z, so both signs of every component reach the rounding.
fixtures::ModelFixture LeaningPatch() {
  fixtures::ModelFixture m;
  for (int16_t row = 0; row < 3; ++row) {
    for (int16_t column = 0; column < 3; ++column) {
      m.vertices.push_back({static_cast<int16_t>(column * 40 - 40), static_cast<int16_t>(row * 40 - 40),
                            static_cast<int16_t>((row * column) % 3 * 9 - 7)});
      m.normals.push_back({static_cast<int16_t>((column - 1) * 1700 - row * 130),
                           static_cast<int16_t>((1 - row) * 1900 + column * 70),
                           static_cast<int16_t>(3000 - row * 2500)});
    }
  }
  for (uint32_t row = 0; row < 2; ++row) {
    for (uint32_t column = 0; column < 2; ++column) {
      const uint32_t a = row * 3 + column, b = a + 1, c = a + 4, d = a + 3;
      for (auto corners : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
        fixtures::Face& f = m.AddFace(corners[0], corners[1], corners[2], fixtures::kSmooth);
        for (int k = 0; k < 3; ++k) f.normal[k] = corners[k];
      }
    }
  }
  return m;
}

TEST(OutputPin, SmoothRigidNormalsWithNegativeComponents) {
  const Output out = ConvertRigid(LeaningPatch());
  const MeshFileContents contents = ReadBack(out.mesh);
  // x, y, z, nx, ny, nz of each output vertex, in file order.
  const std::vector<std::array<int16_t, 6>> expected = {
      {-38, 39, 6, -1767, -1976, -3120}, {0, 39, 6, 0, -2247, -3423},      {0, 0, -1, -1019, -549, -3927},
      {-38, 0, 6, -3949, 0, -1079},      {40, 39, 6, 1738, -2085, -3066},  {40, 0, -10, 3889, -346, -1237},
      {0, -39, -10, -389, 2751, 3007},   {-38, -39, 6, -2370, 2299, 2420}, {40, -39, -1, 1948, 2379, 2704},
  };
  std::vector<std::array<int16_t, 6>> vertices;
  for (const MeshVertex& v : contents.vertices) vertices.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz});
  EXPECT_EQ(vertices, expected);
  ExpectPinned("leaning patch.dsm", out.mesh);
}

// A bent 3x6 sheet over three bones, each turned, with smooth normals and
// rows shared between bones, so that both files carry turned normals.
struct SkinnedInput {
  fixtures::ModelFixture model;
  fixtures::SkeletonFixture skeleton;
};

SkinnedInput BentSheet() {
  SkinnedInput s;
  for (int16_t row = 0; row < 6; ++row) {
    for (int16_t column = 0; column < 3; ++column) {
      s.model.vertices.push_back({static_cast<int16_t>(column * 24 - 24), static_cast<int16_t>(row * 20),
                                  static_cast<int16_t>(row * row * 2 - column * 5)});
      s.model.normals.push_back({static_cast<int16_t>((column - 1) * 900 + row * 50),
                                 static_cast<int16_t>(-row * 600 + 1100), static_cast<int16_t>(2500 - column * 1400)});
    }
  }
  for (uint32_t row = 0; row < 5; ++row) {
    for (uint32_t column = 0; column < 2; ++column) {
      const uint32_t a = row * 3 + column, b = a + 1, c = a + 4, d = a + 3;
      for (auto corners : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
        fixtures::Face& f = s.model.AddFace(corners[0], corners[1], corners[2], fixtures::kSmooth);
        for (int k = 0; k < 3; ++k) f.normal[k] = corners[k];
      }
    }
  }
  // Rows 0-1 to Hips, 2-3 to Spine, 4-5 to Neck; the table lists Neck first.
  for (int32_t v = 12; v < 18; ++v) s.skeleton.vertexTable.push_back(v);
  for (int32_t v = 0; v < 12; ++v) s.skeleton.vertexTable.push_back(v);
  s.skeleton.bones.push_back({"Neck", "Spine", 0, 6, {300, 0, -700, 0}, {0, 40, 0}});
  s.skeleton.bones.push_back({"Hips", "Root Node", 6, 12, {0, 0, 0, 0}, {0, 0, 0}});
  s.skeleton.bones.push_back({"Spine", "Hips", 12, 18, {0, 512, 0, 0}, {0, 40, -3}});
  return s;
}

TEST(OutputPin, SkinnedMeshAndPose) {
  const SkinnedInput input = BentSheet();
  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(input.model.Build(), "model.bin").ok());
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.LoadBytes(input.skeleton.Build(), "bones.bin").ok());
  const Output out = Convert(model, skeleton, true);
  ExpectPinned("bent sheet.dsm", out.mesh);
  ExpectPinned("bent sheet.dbp", out.pose);
}

// Texels round to the nearest of the image's columns and rows; none of these
// uvs lands on an edge or half way, and each would truncate to a neighbour.
TEST(OutputPin, TexelsFromUvsInsideTheRange) {
  fixtures::TempDir dir;
  import_test::WriteText(dir / "quad.obj", R"(mtllib quad.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0.31 0.6
vt 0.65 0.05
vt 0.93 0.45
vt 0.125 0.875
usemtl textured
f 1/1 2/2 3/3
f 1/1 3/3 4/4
)");
  import_test::WriteText(dir / "quad.mtl", "newmtl textured\nKd 1 1 1\nmap_Kd tex.tga\n");
  std::vector<import_test::Rgba> pixels(16 * 8);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = {static_cast<uint8_t>(i * 2), 90, 200, 255};
  import_test::WriteTga(dir / "tex.tga", 16, 8, pixels);

  ImportResult result;
  const Status status = ImportScene(dir / "quad.obj", {}, result);
  ASSERT_TRUE(status.ok()) << status.ToString();
  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(result.model, "quad.obj").ok());
  // u and v of each face's corners, in the export's corner order.
  const std::vector<std::array<uint16_t, 6>> expected = {{5, 14, 10, 3, 4, 7}, {5, 2, 14, 3, 1, 4}};
  std::vector<std::array<uint16_t, 6>> texels;
  for (const ModelFace& f : model.Faces()) texels.push_back({f.u[0], f.u[1], f.u[2], f.v[0], f.v[1], f.v[2]});
  EXPECT_EQ(texels, expected);
  ExpectPinned("texel quad.model", result.model);
}

// Real scenes with normals, uvs inside 0..1 and shared corners, from
// assimp-testmodels and glmark2-data.
struct Scene {
  std::string path;
  bool skinned;
};

const Scene kScenes[] = {
    {kAssimp + std::string("Collada/duck.dae"), false}, {kAssimp + std::string("Collada/sphere.dae"), false},
    {kGlmark + std::string("asteroid-low.3ds"), false}, {kAssimp + std::string("X/Testwuson.X"), true},
    {kAssimp + std::string("IQM/mrfixit.iqm"), true},  // joints and weights by our own IQM reader
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.path; }

class OutputPinScene : public ::testing::TestWithParam<Scene> {};

TEST_P(OutputPinScene, MeshAndPoseDigests) {
  const Scene& scene = GetParam();
  if (!std::filesystem::exists(scene.path)) GTEST_SKIP() << scene.path << " is missing";
  ImportResult result;
  const Status status = ImportScene(scene.path, {}, result);
  ASSERT_TRUE(status.ok()) << status.ToString();
  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(result.model, scene.path).ok());
  ASSERT_EQ(!result.skeleton.empty(), scene.skinned);
  std::unique_ptr<SkeletonSource> skeleton = std::make_unique<EmptySkeleton>();
  if (scene.skinned) {
    auto bones = std::make_unique<Skeleton>();
    ASSERT_TRUE(bones->LoadBytes(result.skeleton, scene.path).ok());
    skeleton = std::move(bones);
  }
  const Output out = Convert(model, *skeleton, scene.skinned);
  ExpectPinned(scene.path + ".dsm", out.mesh);
  if (scene.skinned) ExpectPinned(scene.path + ".dbp", out.pose);
}

INSTANTIATE_TEST_SUITE_P(Files, OutputPinScene, ::testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& info) {
                           std::string name = std::filesystem::path(info.param.path).stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace stripconv
