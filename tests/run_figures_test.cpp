// The figures a run prints (-v, --report) and its warnings about triangles
// that draw nothing, through the built binaries.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "figures_agreement.h"
#include "fixtures/run_command.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using figures_test::NumberAfter;
using fixtures::Bytes;
using fixtures::RunCommand;
using fixtures::TempDir;

fixtures::ModelFixture Square() {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}};
  return model;
}

struct DropCase {
  const char* name;
  Bytes model;
  long long read, repeated, collapsed, skipped, drawn;
  std::vector<std::string> warnings;  // after "stripconv: FILE: warning: "
};

std::vector<DropCase> DropCases() {
  std::vector<DropCase> cases;
  {
    // Both sides of a square: the back faces repeat the front's corners.
    fixtures::ModelFixture m = Square();
    m.AddFace(0, 1, 2);
    m.AddFace(0, 2, 3);
    m.AddFace(2, 1, 0);
    m.AddFace(3, 2, 0);
    cases.push_back({"double-sided", m.Build(), 4, 2, 0, 0, 2,
                     {"2 of 4 triangles dropped: they repeat an earlier triangle's corners"}});
  }
  {
    fixtures::ModelFixture m = Square();
    m.AddFace(0, 1, 2);
    m.AddFace(0, 0, 1);
    m.AddFace(0, 1, 2);
    cases.push_back({"collapsed and repeated", m.Build(), 3, 1, 1, 0, 1,
                     {"1 of 3 triangles dropped: it repeats an earlier triangle's corners",
                      "1 of 3 triangles dropped: it has two corners on one vertex"}});
  }
  {
    // Two corners on one vertex with different texels stay apart as strip
    // corners, so the face is kept; it still draws nothing.
    fixtures::ModelFixture m = Square();
    m.textures.push_back(fixtures::BuildTim({}));
    m.AddFace(0, 1, 2, fixtures::kTextured);
    fixtures::Face& seam = m.AddFace(0, 0, 3, fixtures::kTextured);
    seam.u[1] = 3;
    cases.push_back({"textured seam", m.Build(), 2, 0, 1, 0, 1,
                     {"1 of 2 triangles dropped: it has two corners on one vertex"}});
  }
  {
    // Skipping is the file's own request: counted, not warned about.
    fixtures::ModelFixture m = Square();
    m.AddFace(0, 1, 2);
    m.AddFace(0, 2, 3, fixtures::kSkip);
    cases.push_back({"skipped", m.Build(), 2, 0, 0, 1, 1, {}});
  }
  return cases;
}

TEST(RunFigures, DroppedTrianglesAreCountedByCauseAndWarnedAboutOnce) {
  for (const DropCase& c : DropCases()) {
    for (const char* mode : {"", "--optimize"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      TempDir dir;
      ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", c.model));
      std::vector<std::string> args = {"--report", dir / "report.json", dir / "model.bin", dir / "out"};
      if (*mode) args.insert(args.begin(), mode);
      const auto run = RunCommand(STRIPCONV_BINARY, args);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      std::string expected;
      for (const std::string& w : c.warnings) expected += "stripconv: " + dir / "model.bin" + ": warning: " + w + "\n";
      EXPECT_EQ(run.err, expected);

      const std::string report = figures_test::ReadText(dir / "report.json");
      EXPECT_EQ(NumberAfter(report, "\"read\": "), c.read) << report;
      EXPECT_EQ(NumberAfter(report, "\"drawn\": "), c.drawn);
      const figures_test::Dropped dropped = figures_test::ReportedDrops(report);
      EXPECT_EQ(dropped.repeated, c.repeated);
      EXPECT_EQ(dropped.collapsed, c.collapsed);
      EXPECT_EQ(dropped.skipped, c.skipped);
      EXPECT_EQ(figures_test::Messages(report), c.warnings);

      // -q keeps the warnings off stderr, not out of the report.
      args.insert(args.begin(), "-q");
      const auto quiet = RunCommand(STRIPCONV_BINARY, args);
      EXPECT_EQ(quiet.exitStatus, 0);
      EXPECT_EQ(quiet.err, "");
      EXPECT_EQ(figures_test::Messages(figures_test::ReadText(dir / "report.json")), c.warnings);
    }
  }
}

TEST(RunFigures, VerboseFiguresArePerDrawnTriangle) {
  // The double-sided square draws 2 triangles from 4 entries and 4 loads.
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", DropCases()[0].model));
  const auto run = RunCommand(STRIPCONV_BINARY, {"-v", dir / "model.bin", dir / "out"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("stripconv: triangles: 4 read, 2 dropped (2 repeated, 0 collapsed, 0 skipped), 2 drawn\n"
                         "stripconv: 4 vertices, 1 group, 1 strips, 2 strip triangles (0 swaps), 4 entries, 4 loads\n"
                         "stripconv: 2.000 entries and 2.000 loads per drawn triangle\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << "-v names the causes itself";
}

TEST(RunFigures, ReportInspectorAndVerboseAgree) {
  for (const DropCase& c : DropCases()) {
    TempDir dir;
    ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", c.model));
    figures_test::ExpectFiguresAgree(dir / "model.bin", {});
    figures_test::ExpectFiguresAgree(dir / "model.bin", {"--optimize"});
  }
  // Real files that repeat triangles, as exporters write them.
  for (const char* path : {"/usr/share/assimp/models/STL/Wuson.stl", "/usr/share/assimp/models/OBJ/box_longline.obj"}) {
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing; install assimp-testmodels";
    figures_test::ExpectFiguresAgree(path, {"--optimize"});
  }
}

TEST(RunFigures, ReportIsRefusedWhereItWouldOverwriteAFileAndFailsLikeAnyOutput) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", DropCases()[0].model));
  for (const std::string& target : {dir / "model.bin", dir / "out.dsm"}) {
    const auto run = RunCommand(STRIPCONV_BINARY, {"--report", target, dir / "model.bin", dir / "out"});
    EXPECT_EQ(run.exitStatus, 2) << target;
    EXPECT_NE(run.err.find("would overwrite"), std::string::npos) << run.err;
  }
  const auto unwritable = RunCommand(STRIPCONV_BINARY, {"--report", dir / "no/report.json", dir / "model.bin", dir / "out"});
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_EQ(unwritable.err, "stripconv: " + dir / "no/report.json" + ": cannot be written: No such file or directory\n");
  EXPECT_FALSE(fixtures::FileExists(dir / "out.dsm"));
}

// "-" is standard output, not a file of that name; the JSON is the file's.
TEST(RunFigures, ReportToStandardOutput) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", DropCases()[0].model));
  const auto run = RunCommand(STRIPCONV_BINARY, {"--report", "-", dir / "model.bin", dir / "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_FALSE(fixtures::FileExists(dir / "-"));
  const auto file = RunCommand(STRIPCONV_BINARY, {"--report", dir / "r.json", dir / "model.bin", dir / "out"});
  ASSERT_EQ(file.exitStatus, 0) << file.err;
  const std::string written = figures_test::ReadText(dir / "r.json");
  const auto Figures = [](const std::string& json) { return json.substr(0, json.find("\"timings\"")); };
  EXPECT_EQ(Figures(run.out), Figures(written));
  EXPECT_EQ(run.out.back(), '\n');
}

}  // namespace
}  // namespace stripconv
