#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/fixture_writer.h"
#include "fixtures/run_command.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::FileExists;
using fixtures::RunCommand;
using fixtures::TempDir;

Bytes QuadModel() {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}};
  model.AddFace(0, 1, 2);
  model.AddFace(0, 2, 3);
  return model.Build();
}

Bytes OneBoneSkeleton() {
  fixtures::SkeletonFixture skeleton;
  skeleton.vertexTable = {0, 1, 2, 3};
  skeleton.bones.push_back({"Hips", "Root Node", 0, 4, {0, 0, 0, 0}, {0, 0, 0}});
  return skeleton.Build();
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", QuadModel()));
    ASSERT_TRUE(fixtures::WriteFile(dir / "bones.bin", OneBoneSkeleton()));
  }
  fixtures::CommandResult Run(const std::vector<std::string>& args, const std::string& cwd = {}) {
    return RunCommand(STRIPCONV_BINARY, args, cwd);
  }
  TempDir dir;
};

TEST_F(CommandLine, HelpAndVersionGoToStdoutWithStatusZero) {
  for (const char* flag : {"-h", "--help"}) {
    const auto result = Run({flag});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("MODEL [SKELETON] OUT"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
  const auto version = Run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("stripconv ", 0), 0u);
}

TEST_F(CommandLine, UsageErrorsPrintUsageOnStderrWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {dir / "model.bin"}, {"--no-such-option", dir / "model.bin", dir / "out"},
      {"-j", "0", dir / "model.bin", dir / "out"}};
  for (const auto& args : cases) {
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("Usage"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(FileExists(dir / "out.dsm"));
}

TEST_F(CommandLine, TwoFilesWriteOnlyTheMeshQuietly) {
  const auto result = Run({dir / "model.bin", dir / "out"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_TRUE(FileExists(dir / "out.dsm"));
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
}

TEST_F(CommandLine, VerbosePrintsTheFiguresOnStderr) {
  const auto result = Run({"-v", dir / "model.bin", dir / "out"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("2 triangles, 4 vertices, 1 groups, 1 strips"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("2.000 entries and 2.000 loads per triangle"), std::string::npos);
  EXPECT_NE(result.err.find("strips "), std::string::npos);
}

TEST_F(CommandLine, ScenesAreImportedByExtensionUnlessForcedOtherwise) {
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
  ASSERT_TRUE(fixtures::WriteFile(dir / "quad.obj", Bytes(obj.begin(), obj.end())));
  const auto imported = Run({dir / "quad.obj", dir / "scene"});
  EXPECT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_TRUE(FileExists(dir / "scene.dsm"));
  EXPECT_FALSE(FileExists(dir / "scene.dbp"));  // no bones

  const auto forced = Run({"--model-export", dir / "quad.obj", dir / "raw"});
  EXPECT_EQ(forced.exitStatus, 1);
  EXPECT_EQ(forced.err.rfind("stripconv: " + dir / "quad.obj" + ": ", 0), 0u) << forced.err;

  const auto withSkeleton = Run({dir / "quad.obj", dir / "bones.bin", dir / "out"});
  EXPECT_EQ(withSkeleton.exitStatus, 2);
  EXPECT_NE(withSkeleton.err.find("a scene brings its own skeleton"), std::string::npos);
}

TEST_F(CommandLine, ExportedScenesConvertLikeAnyModelExport) {
  const std::string exporter =
      (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / "stripconv-export").string();
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
  ASSERT_TRUE(fixtures::WriteFile(dir / "tri.obj", Bytes(obj.begin(), obj.end())));
  const auto exported = RunCommand(exporter, {"--verbose", dir / "tri.obj", dir / "tri"});
  EXPECT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_NE(exported.err.find("scale"), std::string::npos);
  EXPECT_FALSE(FileExists(dir / "tri.skeleton"));
  EXPECT_EQ(Run({dir / "tri.model", dir / "tri"}).exitStatus, 0);
  // The same bytes as converting the scene in one step.
  EXPECT_EQ(Run({dir / "tri.obj", dir / "direct"}).exitStatus, 0);
  EXPECT_EQ(fixtures::ReadFile(dir / "tri.dsm"), fixtures::ReadFile(dir / "direct.dsm"));
  EXPECT_EQ(RunCommand(exporter, {dir / "tri.obj"}).exitStatus, 2);
  EXPECT_EQ(RunCommand(exporter, {dir / "missing.obj", dir / "x"}).exitStatus, 1);
}

TEST_F(CommandLine, ThreeFilesWriteMeshAndPose) {
  const auto result = Run({dir / "model.bin", dir / "bones.bin", dir / "out"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(FileExists(dir / "out.dsm"));
  EXPECT_TRUE(FileExists(dir / "out.dbp"));
}

TEST_F(CommandLine, JobsAndOptimizeChangeOnlyWhatTheyShould) {
  ASSERT_EQ(Run({"-j", "1", dir / "model.bin", dir / "one"}).exitStatus, 0);
  ASSERT_EQ(Run({"--jobs", "3", dir / "model.bin", dir / "three"}).exitStatus, 0);
  EXPECT_EQ(fixtures::ReadFile(dir / "one.dsm"), fixtures::ReadFile(dir / "three.dsm"));
  const auto optimized = Run({"--optimize", dir / "model.bin", dir / "optimized"});
  EXPECT_EQ(optimized.exitStatus, 0) << optimized.err;
  EXPECT_EQ(optimized.err, "");
  EXPECT_TRUE(FileExists(dir / "optimized.dsm"));
}

TEST_F(CommandLine, FourOrMoreFilesUseOnlyTheFirstTwo) {
  const auto result = Run({dir / "model.bin", dir / "out", dir / "missing1", dir / "missing2"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(FileExists(dir / "out.dsm"));
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
}

TEST_F(CommandLine, OptionsAreTakenOutBeforeCountingAndDoubleDashEndsThem) {
  ASSERT_TRUE(fixtures::WriteFile(dir / "-model.bin", QuadModel()));
  const auto result = Run({"--", "-model.bin", "-out"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(FileExists(dir / "-out.dsm"));
}

TEST_F(CommandLine, BaseNamesGetTheSuffixWhateverTheyEndInAndWhateverTheirLength) {
  EXPECT_EQ(Run({dir / "model.bin", dir / "out.dsm"}).exitStatus, 0);
  EXPECT_TRUE(FileExists(dir / "out.dsm.dsm"));

  std::string deep = dir.path();
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, 'd');
  std::filesystem::create_directories(deep);
  const std::string base = deep + "/" + std::string(200, 'b');
  ASSERT_GT(base.size(), 300u);
  EXPECT_EQ(Run({dir / "model.bin", base}).exitStatus, 0);
  EXPECT_TRUE(FileExists(base + ".dsm"));
}

TEST_F(CommandLine, FailuresNameTheFileAndLeaveEarlierOutputAlone) {
  ASSERT_TRUE(fixtures::WriteFile(dir / "out.dsm", Bytes{'o', 'l', 'd'}));
  ASSERT_TRUE(fixtures::WriteFile(dir / "short.bin", Bytes(20, 0)));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{dir / "missing.bin", dir / "out"}, dir / "missing.bin"},
      {{dir / "short.bin", dir / "out"}, dir / "short.bin"},
      {{dir / "model.bin", dir / "missing-bones.bin", dir / "out"}, dir / "missing-bones.bin"},
      {{dir.path(), dir / "out"}, dir.path()},
  };
  for (const auto& [args, named] : cases) {
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind("stripconv: " + named + ": ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(fixtures::ReadFile(dir / "out.dsm"), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(FileExists(dir / "out.dbp"));
  }
}

TEST_F(CommandLine, UnwritableOutputsFailWithTheSystemsReason) {
  std::filesystem::create_directory(dir / "out.dsm");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "no-such-folder/out", "No such file or directory"},
      {dir / "out", "is a directory"},
  };
  for (const auto& [base, reason] : cases) {
    const auto result = Run({dir / "model.bin", base});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(base + ".dsm: cannot be written: " + reason), std::string::npos)
        << result.err;
  }
  // No pose file without its mesh.
  const auto skinned = Run({dir / "model.bin", dir / "bones.bin", dir / "out"});
  EXPECT_EQ(skinned.exitStatus, 1);
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
}

}  // namespace
}  // namespace stripconv
