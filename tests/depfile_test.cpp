#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/depfile.h"
#include "fixtures/run_command.h"
#include "fixtures/small_inputs.h"
#include "import_test_files.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::FileExists;
using fixtures::RunCommand;
using fixtures::TempDir;

std::string Text(const std::string& path) {
  const fixtures::Bytes bytes = fixtures::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

std::string Tool(const std::string& name) {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / name).string();
}

// A textured quad whose texture name holds every character a depfile escapes.
constexpr const char* kOddTexture = "odd $tex #1:x.tga";

void WriteTexturedQuad(const TempDir& dir) {
  import_test::WriteText(dir / "quad.obj",
                         "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n");
  import_test::WriteText(dir / "quad.mtl",
                         std::string("newmtl skin\nmap_Kd ") + kOddTexture + "\n");
  import_test::WriteTga(dir / kOddTexture, 2, 2,
                        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}});
}

TEST(Depfile, PathsAreEscapedForMakeAndNinja) {
  const struct {
    const char* path;
    const char* escaped;
  } kCases[] = {
      {"models/crate.png", "models/crate.png"},
      {"my models/crate 2.png", "my\\ models/crate\\ 2.png"},
      {"price$1.png", "price$$1.png"},
      {"take#3.png", "take\\#3.png"},
      {"c:/x.png", "c\\:/x.png"},
      {"a\\ b", "a\\\\\\ b"},  // the backslash before a space is doubled
      {"a\\#b", "a\\\\\\#b"},
      {"back\\slash", "back\\slash"},  // and left alone elsewhere
  };
  for (const auto& c : kCases) EXPECT_EQ(EscapeDepfilePath(c.path), c.escaped) << c.path;
}

TEST(Depfile, RuleListsEachInputOnceAndRefusesLineBreaks) {
  BinaryFileWriter out("x.d");
  ASSERT_TRUE(FormatDepfile({"a.dsm", "", "a.dbp"}, {"m.obj", "t.png", "", "m.obj"}, out).ok());
  const std::string text(out.Bytes().begin(), out.Bytes().end());
  EXPECT_EQ(text, "a.dsm a.dbp: \\\n  m.obj \\\n  t.png\n");

  for (const char* bad : {"new\nline.png", "tab\tbed.png", "carriage\r.png"}) {
    BinaryFileWriter refused("x.d");
    const Status status = FormatDepfile({"a.dsm"}, {bad}, refused);
    EXPECT_EQ(status.file, "x.d");
    EXPECT_NE(status.message.find("cannot list"), std::string::npos) << status.message;
    EXPECT_EQ(refused.Size(), 0u);
  }
}

TEST(Depfile, SceneRunsListTheSceneItsMaterialsAndItsImages) {
  TempDir dir;
  WriteTexturedQuad(dir);
  const std::string inputs = ": \\\n  " + EscapeDepfilePath(dir / "quad.obj") + " \\\n  " +
                             EscapeDepfilePath(dir / "quad.mtl") + " \\\n  " +
                             EscapeDepfilePath(dir / kOddTexture) + "\n";
  const auto run =
      RunCommand(STRIPCONV_BINARY, {"--depfile", dir / "out.d", dir / "quad.obj", dir / "out"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(Text(dir / "out.d"), EscapeDepfilePath(dir / "out.dsm") + inputs);

  const auto exported = RunCommand(Tool("stripconv-export"),
                                   {"--depfile", dir / "export.d", dir / "quad.obj", dir / "quad"});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_EQ(Text(dir / "export.d"), EscapeDepfilePath(dir / "quad.model") + inputs);
}

TEST(Depfile, ModelExportRunsListTheModelAndTheSkeleton) {
  TempDir dir;
  for (const fixtures::SmallInput& input : fixtures::SmallInputs()) {
    if (!input.skinned) continue;
    ASSERT_TRUE(fixtures::WriteFile(dir / "m.bin", input.model.Build()));
    ASSERT_TRUE(fixtures::WriteFile(dir / "s.bin", input.skeleton.Build()));
    const auto run =
        RunCommand(STRIPCONV_BINARY, {"--depfile", "rule.d", "m.bin", "s.bin", "out"}, dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(Text(dir / "rule.d"), "out.dsm out.dbp: \\\n  m.bin \\\n  s.bin\n");
  }
}

TEST(Depfile, FailedRunsWriteNoDepfileAndBadDepfilesStopTheRunFirst) {
  TempDir dir;
  import_test::WriteText(dir / "bad.bin", "not a model");
  auto run = RunCommand(STRIPCONV_BINARY, {"--depfile", "rule.d", "bad.bin", "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_FALSE(FileExists(dir / "rule.d"));

  WriteTexturedQuad(dir);
  run =
      RunCommand(STRIPCONV_BINARY, {"--depfile", "missing/rule.d", "quad.obj", "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "stripconv: missing/rule.d: cannot be written: No such file or directory\n");
  EXPECT_FALSE(FileExists(dir / "out.dsm"));

  run = RunCommand(STRIPCONV_BINARY, {"--depfile", "out.dsm", "quad.obj", "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("out.dsm: is an output of the run"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(dir / "out.dsm"));

  run = RunCommand(Tool("stripconv-export"), {"--depfile", "quad.model", "quad.obj", "quad"},
                   dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("quad.model: is an output of the run"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(dir / "quad.model"));
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Ninja itself reads the depfile back: the odd texture name comes through
// whole, touching it reconverts, and a built tree is a no-op.
TEST(Depfile, NinjaTracksEveryFileTheRunRead) {
  const std::string ninja = FindOnPath("ninja");
  if (ninja.empty()) GTEST_SKIP() << "ninja is not installed";
  TempDir dir;
  WriteTexturedQuad(dir);
  import_test::WriteText(dir / "build.ninja",
                         std::string("rule convert\n  command = ") + STRIPCONV_BINARY +
                             " --depfile $out.d $in out\n  depfile = $out.d\n  deps = gcc\n"
                             "build out.dsm: convert quad.obj\n");
  ASSERT_EQ(RunCommand(ninja, {}, dir.path()).exitStatus, 0);
  const auto deps = RunCommand(ninja, {"-t", "deps"}, dir.path());
  EXPECT_NE(deps.out.find(std::string("    ") + kOddTexture + "\n"), std::string::npos) << deps.out;
  EXPECT_NE(RunCommand(ninja, {"-n"}, dir.path()).out.find("no work to do"), std::string::npos);

  std::filesystem::last_write_time(
      dir / kOddTexture, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  const auto dry = RunCommand(ninja, {"-n"}, dir.path());
  EXPECT_NE(dry.out.find("[1/1]"), std::string::npos) << dry.out;
}

}  // namespace
}  // namespace stripconv
