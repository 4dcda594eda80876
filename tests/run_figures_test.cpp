// The figures a run prints (-v, --report) and its warnings about triangles
// that draw nothing, through the built binaries.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_report.h"
#include "figures_agreement.h"
#include "fixtures/run_command.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using figures_test::NumberAfter;
using fixtures::Bytes;
using fixtures::RunCommand;
using fixtures::TempDir;

// The four corners of a 16-unit square and no faces. Each case adds its own triangles over vertex
// indices 0 to 3, so the expected counts depend on those triangles alone.
fixtures::ModelFixture Square() {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}};
  return model;
}

// One model with the figures a run must report for it. In every case read equals repeated +
// collapsed + skipped + drawn, as in 4 = 2 + 0 + 0 + 2 for the double-sided square; a new case has
// to balance the same way.
struct DropCase {
  const char* name;
  Bytes model;
  // DropCases fills these by position, so their order here must match the numbers in its
  // initialisers.
  long long read, repeated, collapsed, skipped, drawn;
  std::vector<std::string> warnings;  // after "stripconv: FILE: warning: "
};

// The order matters to callers: other tests take DropCases()[0] as the double-sided square and
// rely on its 2 repeated and 2 drawn triangles. Where a case expects two warnings, the one for
// repeated triangles comes first.
std::vector<DropCase> DropCases() {
  std::vector<DropCase> cases;
  {
    // Both sides of a square: the back faces repeat the front's corners.
    fixtures::ModelFixture m = Square();
    m.AddFace(0, 1, 2);
    m.AddFace(0, 2, 3);
    // The same three vertices as the first face with the winding reversed. It counts as repeated,
    // so the comparison must ignore the order of the corners.
    m.AddFace(2, 1, 0);
    m.AddFace(3, 2, 0);
    cases.push_back({"double-sided",
                     m.Build(),
                     4,
                     2,
                     0,
                     0,
                     2,
                     {"2 of 4 triangles dropped: they repeat an earlier triangle's corners"}});
  }
  {
    fixtures::ModelFixture m = Square();
    m.AddFace(0, 1, 2);
    m.AddFace(0, 0, 1);
    // This one repeats the first face in the same winding. With the collapsed face before it, a
    // single model yields both warnings, each in its singular wording.
    m.AddFace(0, 1, 2);
    cases.push_back({"collapsed and repeated",
                     m.Build(),
                     3,
                     1,
                     1,
                     0,
                     1,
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
    // Corners 0 and 1 both lie on vertex 0 and now differ only in u. The triangle still has no
    // area, so it is expected under collapsed although it is not removed before the strips are
    // built.
    seam.u[1] = 3;
    cases.push_back(
        {"textured seam", m.Build(), 2, 0, 1, 0, 1, {"1 of 2 triangles dropped: it has two corners on one vertex"}});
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

// Each case runs with and without --optimize against the same numbers, so optimizing must not
// change what is dropped or why. The whole of stderr is compared, not searched, so a warning
// printed twice or any extra line fails the test.
TEST(RunFigures, DroppedTrianglesAreCountedByCauseAndWarnedAboutOnce) {
  for (const DropCase& c : DropCases()) {
    for (const char* mode : {"", "--optimize"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      TempDir dir;
      ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", c.model));
      std::vector<std::string> args = {"--report", dir / "report.json", dir / "model.bin", dir / "out"};
      // The plain mode is an empty string and must not be passed on, or the program would receive
      // an empty argument.
      if (*mode) args.insert(args.begin(), mode);
      const auto run = RunCommand(STRIPCONV_BINARY, args);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      std::string expected;
      // The / binds tighter than +, so the path is joined first and the text is then built around
      // it.
      for (const std::string& w : c.warnings) expected += "stripconv: " + dir / "model.bin" + ": warning: " + w + "\n";
      EXPECT_EQ(run.err, expected);

      const std::string report = figures_test::ReadText(dir / "report.json");
      // The label includes the closing quote and colon, so that "drawn" cannot match
      // "drawnTriangles" further on in the report.
      EXPECT_EQ(NumberAfter(report, "\"read\": "), c.read) << report;
      EXPECT_EQ(NumberAfter(report, "\"drawn\": "), c.drawn);
      const figures_test::Dropped dropped = figures_test::ReportedDrops(report);
      EXPECT_EQ(dropped.repeated, c.repeated);
      EXPECT_EQ(dropped.collapsed, c.collapsed);
      EXPECT_EQ(dropped.skipped, c.skipped);
      // The report holds the bare messages in the same order, without the program and file prefix
      // that stderr puts before them.
      EXPECT_EQ(figures_test::Messages(report), c.warnings);

      // -q keeps the warnings off stderr, not out of the report.
      args.insert(args.begin(), "-q");
      // The arguments still name the same report.json, so this run replaces the report that is
      // read back below.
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
  // Three adjacent lines are matched as one piece, which pins their order too. One strip of 4
  // entries gives 4 - 2 = 2 triangles, and 4 entries or 4 loads over 2 drawn triangles give 2.000
  // each.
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
    // A missing file ends the test here as skipped, but the generated cases above have already
    // been checked by then.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing; install assimp-testmodels";
    figures_test::ExpectFiguresAgree(path, {"--optimize"});
  }
}

// The whole document for figures made by hand: a group that draws nothing
// has no ratios (null, not nan), names are escaped byte by byte, and the
// lists are separated without a trailing comma.
TEST(RunFigures, ReportJsonIsPinnedForFiguresMadeByHand) {
  RunFacts facts;
  facts.model = "dir/a \"b\"\\c\td\x7f\xc3\xa9.obj";
  facts.scene = true;
  facts.sceneScale = 0.25f;
  // Added to the report's own figures: read becomes 4 + 3 = 7 and collapsed 2 + 3 = 5, while group
  // 0 still shows its own 2.
  facts.importCollapsed = 3;  // read and collapsed in the totals, in no group
  facts.optimize = true;
  // Zero jobs is printed as null; the second half of the test sets 1 and expects the number.
  facts.jobs = 0;
  facts.mesh = "out.dsm";
  facts.importSeconds = 0.5;
  facts.totalSeconds = 1.25;
  facts.warnings = {{"dir/x.png", "first"}, {"", "second"}};
  ConvertReport r;
  r.trianglesRead = 4;
  // The order is skipped, repeated, collapsed, which differs from the order printed. These figures
  // need not balance: the JSON says 2 drawn, although 7 - 0 - 5 - 1 is 1, so drawn is not worked
  // out by subtracting the drops.
  r.dropped = {1, 0, 2};
  r.vertices = 5;
  GroupReport drawsNothing;
  drawsNothing.materialFlags = kMaterialSmooth;
  drawsNothing.dropped.collapsed = 2;
  GroupReport drawn;
  drawn.materialFlags = kMaterialTextured | kMaterialColoured;
  drawn.textureIndex = 1;
  // Strips, strip triangles, swaps, entries and loads. Drawn triangles are the 3 strip triangles
  // less the 1 swap, so the ratios are 7 / 2 = 3.500 and 5 / 2 = 2.500. The values all differ, so
  // two exchanged fields would show.
  drawn.figures = {2, 3, 1, 7, 5};
  r.groups = {drawsNothing, drawn};
  r.totals = drawn.figures;
  r.textures = {{"skin", 8, 16, 32, 784, 640, 0, 0, 480, false}, {"tile", 4, 8, 8, 96, 704, 0, 256, 481, true}};
  r.meshBytes = 300;
  r.loadSeconds = 0.125;
  r.prepareSeconds = 0.0625;
  r.writeSeconds = 0.001;
  // The version is joined in from the build's macro, so a new version number does not break the
  // comparison.
  const std::string expected =
      "{\n  \"schema\": 1,\n  \"tool\": \"stripconv " STRIPCONV_VERSION
      "\",\n"
      "  \"inputs\": {\"model\": \"dir/a \\\"b\\\"\\\\c\\u0009d\\u007f\xc3\xa9.obj\", \"skeleton\": null, "
      "\"kind\": \"scene\", \"sceneScale\": 0.25, \"optimize\": true, \"jobs\": null},\n"
      "  \"outputs\": {\"mesh\": \"out.dsm\", \"meshSize\": 300, \"pose\": null, \"poseSize\": null},\n"
      "  \"triangles\": {\"read\": 7, \"drawn\": 2, \"dropped\": {\"repeated\": 0, \"collapsed\": 5, \"skipped\": 1, "
      "\"simplified\": 0}},\n"
      "  \"simplify\": null,\n"
      "  \"vertices\": 5,\n  \"groups\": [\n"
      "    {\"index\": 0, \"materialFlags\": 1, \"smooth\": true, \"textured\": false, \"coloured\": false, "
      "\"textureIndex\": 0, \"dropped\": {\"repeated\": 0, \"collapsed\": 2}, \"strips\": 0, \"triangles\": 0, "
      "\"stripTriangles\": 0, \"swaps\": 0, \"drawnTriangles\": 0, \"entries\": 0, \"loads\": 0, "
      "\"entriesPerTriangle\": null, "
      "\"loadsPerTriangle\": null},\n"
      "    {\"index\": 1, \"materialFlags\": 6, \"smooth\": false, \"textured\": true, \"coloured\": true, "
      "\"textureIndex\": 1, \"dropped\": {\"repeated\": 0, \"collapsed\": 0}, \"strips\": 2, \"triangles\": 3, "
      "\"stripTriangles\": 3, \"swaps\": 1, \"drawnTriangles\": 2, \"entries\": 7, \"loads\": 5, "
      "\"entriesPerTriangle\": 3.500, "
      "\"loadsPerTriangle\": 2.500}\n"
      "  ],\n  \"totals\": {\"strips\": 2, \"triangles\": 3, \"stripTriangles\": 3, \"swaps\": 1, \"drawnTriangles\": "
      "2, \"entries\": 7, "
      "\"loads\": 5, \"entriesPerTriangle\": 3.500, \"loadsPerTriangle\": 2.500},\n  \"textures\": [\n"
      "    {\"index\": 0, \"name\": \"skin\", \"bitsPerPixel\": 8, \"width\": 16, \"height\": 32, \"imageSize\": 784, "
      "\"x\": 640, \"y\": 0, \"clutX\": 0, \"clutY\": 480, \"overlaps\": false},\n"
      "    {\"index\": 1, \"name\": \"tile\", \"bitsPerPixel\": 4, \"width\": 8, \"height\": 8, \"imageSize\": 96, "
      "\"x\": 704, \"y\": 0, \"clutX\": 256, \"clutY\": 481, \"overlaps\": true}\n"
      "  ],\n  \"timings\": {\"import\": 0.500000, \"load\": 0.125000, \"strips\": 0.062500, \"write\": 0.001000, "
      "\"total\": 1.250000},\n"
      "  \"warnings\": [\n    {\"file\": \"dir/x.png\", \"message\": \"first\"},\n"
      "    {\"file\": null, \"message\": \"second\"}\n  ]\n}\n";
  EXPECT_EQ(ReportJson(facts, r), expected);

  // A model export run on one thread, without warnings or a drawn triangle.
  facts.scene = false;
  // The import time and scene scale keep their values from above, yet both must print as null once
  // scene is false.
  facts.jobs = 1;
  facts.skeleton = "s.bin";
  facts.pose = "out.dbp";
  facts.warnings.clear();
  r.poseBytes = 40;
  r.groups = {drawsNothing};
  r.totals = {};
  r.textures.clear();
  const std::string json = ReportJson(facts, r);
  // An empty texture list still spans two lines while an empty warning list is a bare []. The last
  // fragment runs on into "textures", so it pins the null ratios of the totals and not just those
  // of the group.
  for (const char* part :
       {"\"skeleton\": \"s.bin\", \"kind\": \"model export\", \"sceneScale\": null, "
        "\"optimize\": true, \"jobs\": 1}",
        "\"pose\": \"out.dbp\", \"poseSize\": 40}", "\"textures\": [\n  ],", "\"timings\": {\"import\": null,",
        "\"warnings\": []\n}\n", "\"entriesPerTriangle\": null, \"loadsPerTriangle\": null},\n  \"textures\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
  // The text output writes a dash where the JSON has null.
  EXPECT_NE(VerboseText(facts, r).find("stripconv: - entries and - loads per drawn triangle\n"), std::string::npos);
}

TEST(RunFigures, ReportIsRefusedWhereItWouldOverwriteAFileAndFailsLikeAnyOutput) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", DropCases()[0].model));
  // The first target is the input itself, the second the mesh that the output name "out" leads to.
  // Both are refused with status 2, whereas a report that cannot be opened gives status 1.
  for (const std::string& target : {dir / "model.bin", dir / "out.dsm"}) {
    const auto run = RunCommand(STRIPCONV_BINARY, {"--report", target, dir / "model.bin", dir / "out"});
    EXPECT_EQ(run.exitStatus, 2) << target;
    EXPECT_NE(run.err.find("would overwrite"), std::string::npos) << run.err;
  }
  // The directory "no" is never created, so opening the report fails.
  const auto unwritable =
      RunCommand(STRIPCONV_BINARY, {"--report", dir / "no/report.json", dir / "model.bin", dir / "out"});
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_EQ(unwritable.err,
            "stripconv: " + dir / "no/report.json" + ": cannot be written: No such file or directory\n");
  // All three runs share the output name "out", so this also shows that the two refused runs left
  // no mesh behind.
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
  // Timings differ from run to run, so the comparison stops before them; the warnings come after
  // and are left out as well. Both runs must name the same model and output, since those paths are
  // in the part compared.
  const auto Figures = [](const std::string& json) { return json.substr(0, json.find("\"timings\"")); };
  EXPECT_EQ(Figures(run.out), Figures(written));
  EXPECT_EQ(run.out.back(), '\n');
}

}  // namespace
}  // namespace stripconv
