#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "fixtures/run_command.h"
#include "fixtures/small_inputs.h"
#include "import_test_files.h"
#include "sample_model/fixture_writer.h"
#include "sample_model/sample_model.h"
#include "stripconv/stripconv.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::RunCommand;
using fixtures::TempDir;

// The command line's bytes for the same files and options.
struct CommandOutput {
  Bytes mesh, pose;
};

CommandOutput RunStripconv(const TempDir& dir, std::vector<std::string> args) {
  args.push_back(dir / "cli");
  const auto run = RunCommand(STRIPCONV_BINARY, args);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  CommandOutput out{fixtures::ReadFile(dir / "cli.dsm"), {}};
  if (fixtures::FileExists(dir / "cli.dbp")) out.pose = fixtures::ReadFile(dir / "cli.dbp");
  return out;
}

TEST(LibraryApi, ConvertGivesTheCommandLinesBytes) {
  TempDir dir;
  const Bytes sample = fixtures::SampleModel().Build();
  ASSERT_TRUE(fixtures::WriteFile(dir / "sample.bin", sample));
  for (const bool optimize : {false, true}) {
    Options options;
    options.jobs = 2;
    options.optimize = optimize;
    const Result result = Convert(sample, {}, options);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> args{dir / "sample.bin"};
    if (optimize) args.insert(args.begin(), "--optimize");
    const CommandOutput cli = RunStripconv(dir, args);
    EXPECT_EQ(result.mesh, cli.mesh) << "optimize " << optimize;
    EXPECT_TRUE(result.pose.empty());
    EXPECT_TRUE(result.error.empty());
  }
  for (const fixtures::SmallInput& input : fixtures::SmallInputs()) {
    if (!input.skinned) continue;
    const Bytes model = input.model.Build(), skeleton = input.skeleton.Build();
    ASSERT_TRUE(fixtures::WriteFile(dir / "m.bin", model));
    ASSERT_TRUE(fixtures::WriteFile(dir / "s.bin", skeleton));
    const Result result = Convert(model, skeleton);
    ASSERT_TRUE(result.ok) << result.error;
    const CommandOutput cli = RunStripconv(dir, {dir / "m.bin", dir / "s.bin"});
    EXPECT_EQ(result.mesh, cli.mesh) << input.name;
    EXPECT_EQ(result.pose, cli.pose) << input.name;
    std::filesystem::remove(dir / "cli.dbp");
  }
}

TEST(LibraryApi, ConvertSceneGivesTheCommandLinesBytesAndTheFilesItRead) {
  TempDir dir;
  import_test::WriteText(dir / "quad.obj",
                         "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n"
                         "usemtl bare\nf 1 3 2\n");
  import_test::WriteText(dir / "quad.mtl",
                         "newmtl skin\nmap_Kd skin.tga\nnewmtl bare\nmap_Kd gone.png\n");
  import_test::WriteTga(dir / "skin.tga", 2, 1, {{255, 0, 0, 255}, {0, 0, 255, 128}});
  Options options;
  options.textureDepth = 8;
  options.scale = 100;
  const Result result = ConvertScene(dir / "quad.obj", options);
  ASSERT_TRUE(result.ok) << result.error;
  const CommandOutput cli =
      RunStripconv(dir, {"--texture-depth", "8", "--scale", "100", dir / "quad.obj"});
  EXPECT_EQ(result.mesh, cli.mesh);
  EXPECT_TRUE(result.pose.empty());
  EXPECT_EQ(result.filesRead,
            (std::vector<std::string>{dir / "quad.obj", dir / "quad.mtl", dir / "skin.tga"}));
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("gone.png"), std::string::npos) << result.warnings[0];
}

// Real scenes, with their buffers and images, skinned or not.
TEST(LibraryApi, RealScenesGiveTheCommandLinesBytes) {
  const std::string box = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/";
  const struct {
    std::string path;
    bool skinned;
    std::vector<std::string> filesRead;  // empty: not checked beyond the scene itself
  } kScenes[] = {
      {box + "BoxTextured.gltf",
       false,
       {box + "BoxTextured.gltf", box + "BoxTextured0.bin", box + "CesiumLogoFlat.png"}},
      {"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf", true, {}},
      {"/usr/share/assimp/models/MD5/SimpleCube.md5mesh", true, {}},
  };
  TempDir dir;
  for (const auto& scene : kScenes) {
    if (!std::filesystem::exists(scene.path))
      GTEST_SKIP() << scene.path << ": install assimp-testmodels";
    const Result result = ConvertScene(scene.path);
    ASSERT_TRUE(result.ok) << result.error;
    const CommandOutput cli = RunStripconv(dir, {scene.path});
    EXPECT_EQ(result.mesh, cli.mesh) << scene.path;
    EXPECT_EQ(result.pose, cli.pose) << scene.path;
    EXPECT_EQ(result.pose.empty(), !scene.skinned) << scene.path;
    ASSERT_FALSE(result.filesRead.empty());
    EXPECT_EQ(result.filesRead[0], scene.path);
    if (!scene.filesRead.empty()) {
      EXPECT_EQ(result.filesRead, scene.filesRead);
    }
    std::filesystem::remove(dir / "cli.dbp");
  }
}

// Conversions share no state: threads converting at once get the bytes of
// one conversion alone.
TEST(LibraryApi, ConcurrentConversionsGiveTheSameBytes) {
  TempDir dir;
  import_test::WriteText(dir / "quad.obj",
                         "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n");
  import_test::WriteText(dir / "quad.mtl", "newmtl skin\nmap_Kd skin.tga\n");
  import_test::WriteTga(dir / "skin.tga", 2, 1, {{255, 0, 0, 255}, {0, 0, 255, 128}});
  Options options;
  options.textureDepth = 4;
  const Bytes sample = fixtures::SampleModel().Build();
  const Result scene = ConvertScene(dir / "quad.obj", options);
  const Result model = Convert(sample, {}, options);
  ASSERT_TRUE(scene.ok && model.ok) << scene.error << model.error;

  std::vector<Result> scenes(4), models(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < scenes.size(); ++i) {
    threads.emplace_back([&, i] {
      scenes[i] = ConvertScene(dir / "quad.obj", options);
      models[i] = Convert(sample, {}, options);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].mesh, scene.mesh) << i;
    EXPECT_EQ(models[i].mesh, model.mesh) << i;
  }
}

TEST(LibraryApi, FailuresAreOneLineThatNamesTheInput) {
  TempDir dir;
  const Bytes sample = fixtures::SampleModel().Build();
  Options named;
  named.modelName = "crate.model";
  named.skeletonName = "crate.skeleton";
  Options badJobs;
  badJobs.jobs = 257;
  Options badScale;
  badScale.scale = std::nanf("");
  Options badDepth;
  badDepth.textureDepth = 5;
  Options badUp;
  badUp.up = 'w';
  import_test::WriteText(dir / "tri.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
  // The import library aborts on a face that has no data; the caller must not.
  import_test::WriteText(dir / "crash.ply",
                         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                         "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                         "end_header\n0 0 0\n1 0 0\n0 1 0\n");

  const struct {
    const char* what;
    Result result;
    std::string error;
  } kCases[] = {
      {"truncated model", Convert(std::span(sample).first(39), {}, named),
       "crate.model: is 39 bytes long, too short for the 40-byte header"},
      {"short skeleton", Convert(sample, Bytes{1, 2, 3}, named),
       "crate.skeleton: is 3 bytes long, too short for the vertex table count"},
      {"jobs", Convert(sample, {}, badJobs), "jobs 257 is not between 0 and 256"},
      {"scale", ConvertScene(dir / "tri.obj", badScale),
       dir / "tri.obj" + ": scale nan is not 0 (chosen) or between 1e-06 and 1e+06"},
      {"texture depth", ConvertScene(dir / "tri.obj", badDepth),
       dir / "tri.obj" + ": texture depth 5 is not 4, 8 or 16"},
      {"up axis", ConvertScene(dir / "tri.obj", badUp), dir / "tri.obj" + ": up axis 'w' is not x, y, z or 0"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(c.result.ok) << c.what;
    EXPECT_EQ(c.result.error, c.error) << c.what;
    EXPECT_TRUE(c.result.mesh.empty() && c.result.pose.empty()) << c.what;
  }
  const Result crashed = ConvertScene(dir / "crash.ply");
  EXPECT_FALSE(crashed.ok);
  EXPECT_EQ(crashed.error.rfind(dir / "crash.ply" + ": the import library crashed on this file (SIG", 0), 0u)
      << crashed.error;
  // The command line's own line for a missing scene, not the import library's.
  const Result missing = ConvertScene(dir / "missing.obj");
  EXPECT_FALSE(missing.ok);
  const auto cli = RunCommand(STRIPCONV_BINARY, {dir / "missing.obj", dir / "out"});
  EXPECT_EQ("stripconv: " + missing.error + "\n", cli.err);
  EXPECT_EQ(missing.error.find('\n'), std::string::npos);
}

TEST(LibraryApi, IsSceneFollowsTheCommandLine) {
  for (const char* scene : {"a.obj", "b.GLTF", "c.dae", "d.fbx", "dir.x/e.3ds"})
    EXPECT_TRUE(IsScene(scene)) << scene;
  for (const char* own :
       {"a.model", "b.bin", "c.skeleton", "d.dsm", "e.dbp", "f.tim", "noextension", "g.txt"}) {
    EXPECT_FALSE(IsScene(own)) << own;
  }
  EXPECT_STREQ(Version(), STRIPCONV_VERSION);
}

}  // namespace
}  // namespace stripconv
