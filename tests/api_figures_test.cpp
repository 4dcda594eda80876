// The library's figures and warnings against what the command line reports
// for the same input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "figures_agreement.h"
#include "fixtures/run_command.h"
#include "import_test_files.h"
#include "sample_model/fixture_writer.h"
#include "sample_model/sample_model.h"
#include "stripconv/stripconv.h"

namespace stripconv {
namespace {

using figures_test::Messages;
using figures_test::NumberAfter;
using fixtures::TempDir;

// Holds the report as raw text. Figures are found by searching for a key's exact spelling, quotes,
// colon and space included, so the lookups rely on the report's layout.
struct Reported {
  std::string json;
  // The search starts where `after` first occurs, or at the top when it is empty. Callers pass a
  // section's opening text for a key whose place in the report matters, such as "repeated" inside
  // "triangles".
  long long Count(const std::string& key, const std::string& after = "") const {
    return NumberAfter(json, "\"" + key + "\": ", after.empty() ? 0 : json.find(after));
  }
  // Groups are counted by their "materialFlags" entries rather than read from a total.
  int Groups() const { return static_cast<int>(figures_test::AllAfter(json, "\"materialFlags\": ", ",").size()); }
};

// Runs the command line with a report and returns its text. The exit status is checked with EXPECT
// because ASSERT needs a function that returns void. The report is r.json in dir, so a second call
// with the same dir replaces it.
Reported ReportOf(const TempDir& dir, const std::string& model) {
  const auto run = fixtures::RunCommand(STRIPCONV_BINARY, {"--report", dir / "r.json", model, dir / "cli"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return {figures_test::ReadText(dir / "r.json")};
}

// Compares the library's figures with the report one by one, then checks two sums within the
// library's own figures, which would catch a mistake that both sides share.
void ExpectSameFigures(const Figures& f, const Reported& r) {
  EXPECT_EQ(f.trianglesRead, r.Count("read"));
  EXPECT_EQ(f.trianglesDrawn, r.Count("drawn"));
  EXPECT_EQ(f.droppedRepeated, r.Count("repeated", "\"triangles\": {"));
  EXPECT_EQ(f.droppedCollapsed, r.Count("collapsed", "\"triangles\": {"));
  EXPECT_EQ(f.droppedSkipped, r.Count("skipped"));
  EXPECT_EQ(f.droppedSimplified, r.Count("simplified", "\"triangles\": {"));
  // The line break and two-space indent pick out the "vertices" key at that depth of the report.
  EXPECT_EQ(f.vertices, r.Count("vertices", "\n  \"vertices\""));
  const std::string totals = "\"totals\": {";
  EXPECT_EQ(f.strips, r.Count("strips", totals));
  EXPECT_EQ(f.stripTriangles, r.Count("stripTriangles", totals));
  EXPECT_EQ(f.swaps, r.Count("swaps", totals));
  EXPECT_EQ(f.entries, r.Count("entries", totals));
  EXPECT_EQ(f.loads, r.Count("loads", totals));
  // A swap counts as a strip triangle but draws nothing new, so drawn triangles are the strip
  // triangles less the swaps.
  EXPECT_EQ(f.trianglesDrawn, f.stripTriangles - f.swaps);
  // Every triangle read is either drawn or counted under one cause. In the scene test below, 4
  // read = 2 drawn + 1 repeated + 1 collapsed.
  EXPECT_EQ(f.trianglesRead,
            f.trianglesDrawn + f.droppedRepeated + f.droppedCollapsed + f.droppedSkipped + f.droppedSimplified);
}

TEST(LibraryApiFigures, ConvertReportsWhatTheCommandLineReports) {
  TempDir dir;
  // The sample model with one face repeated, so a drop and its warning show.
  fixtures::ModelFixture model = fixtures::SampleModel();
  model.faces.push_back(model.faces.front());
  const fixtures::Bytes bytes = model.Build();
  ASSERT_TRUE(fixtures::WriteFile(dir / "m.bin", bytes));
  const Reported cli = ReportOf(dir, dir / "m.bin");
  Options options;
  // The library gets bytes, not a path, so it is given the path as a name; the warnings are later
  // compared word for word with the command line's.
  options.modelName = dir / "m.bin";
  const Result result = Convert(bytes, {}, options);
  ASSERT_TRUE(result.ok) << result.error;
  ExpectSameFigures(result.figures, cli);
  // Agreement alone would also hold if both sides missed the repeated face, so the count is
  // pinned.
  EXPECT_EQ(result.figures.droppedRepeated, 1);
  EXPECT_EQ(result.figures.groups, cli.Groups());
  EXPECT_EQ(result.figures.sceneScale, 0.0f);
  EXPECT_EQ(result.warnings, Messages(cli.json));
}

TEST(LibraryApiFigures, ConvertSceneCountsTheFacesTheImportLeftOut) {
  TempDir dir;
  // A square drawn twice (one copy dropped as repeated) and a sliver that
  // collapses to a point at the scale that fills 16 bits with the square.
  import_test::WriteText(dir / "s.obj",
                         "v 0 0 0\nv 1000 0 0\nv 1000 1000 0\nv 0 1000 0\n"
                         "v 5 5 0\nv 5.00001 5 0\nv 5 5.00001 0\n"
                         "f 1 2 3\nf 1 3 4\nf 1 2 3\nf 5 6 7\n");
  const Reported cli = ReportOf(dir, dir / "s.obj");
  const Result result = ConvertScene(dir / "s.obj");
  ASSERT_TRUE(result.ok) << result.error;
  ExpectSameFigures(result.figures, cli);
  // The file's four faces are two halves of the square, a copy of the first half and the sliver.
  // Even at 65 steps per unit, the sliver's 0.00001 is less than a thousandth of a step.
  EXPECT_EQ(result.figures.trianglesRead, 4);
  EXPECT_EQ(result.figures.droppedRepeated, 1);
  EXPECT_EQ(result.figures.droppedCollapsed, 1);
  EXPECT_EQ(result.figures.trianglesDrawn, 2);
  EXPECT_EQ(result.figures.groups, 1);
  EXPECT_EQ(cli.Groups(), 1);
  // The offset 14 is the length of the key with its quotes, colon and space. The 24 characters may
  // run past the number, as stod stops at the first one that cannot belong to it.
  EXPECT_FLOAT_EQ(result.figures.sceneScale,
                  static_cast<float>(std::stod(cli.json.substr(cli.json.find("\"sceneScale\": ") + 14, 24))));
  EXPECT_GT(result.figures.sceneScale, 0.0f);
  EXPECT_EQ(result.warnings, Messages(cli.json));
}

// Simplified, the figures still add up, with the triangles taken away as a cause.
TEST(LibraryApiFigures, SimplifiedScenesReportWhatTheCommandLineReports) {
  TempDir dir;
  std::string obj;
  constexpr int kSide = 12;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) obj += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  }
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // OBJ indices start at 1 and a row has 13 vertices. For x = y = 0 the corners are a = 1, b =
      // 2, c = 14 and d = 15, giving faces 1 2 15 and 1 15 14.
      const int a = y * (kSide + 1) + x + 1, b = a + 1, c = a + kSide + 1, d = c + 1;
      obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\nf " + std::to_string(a) +
             " " + std::to_string(d) + " " + std::to_string(c) + "\n";
    }
  }
  import_test::WriteText(dir / "grid.obj", obj);
  // ReportOf takes no extra options, so the command is run directly here.
  const auto run = fixtures::RunCommand(
      STRIPCONV_BINARY, {"--max-triangles", "100", "--report", dir / "r.json", dir / "grid.obj", dir / "cli"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Reported cli{figures_test::ReadText(dir / "r.json")};
  Options options;
  options.maxTriangles = 100;
  const Result result = ConvertScene(dir / "grid.obj", options);
  ASSERT_TRUE(result.ok) << result.error;
  ExpectSameFigures(result.figures, cli);
  EXPECT_TRUE(result.figures.simplified);
  // 2 * 12 * 12 is 288 triangles, so reaching 100 or fewer takes away at least 188.
  EXPECT_EQ(result.figures.trianglesBeforeSimplify, 2 * kSide * kSide);
  EXPECT_LE(result.figures.trianglesAfterSimplify, 100);
  EXPECT_EQ(result.figures.droppedSimplified,
            result.figures.trianglesBeforeSimplify - result.figures.trianglesAfterSimplify);
  EXPECT_GT(result.figures.droppedSimplified, 0);
}

}  // namespace
}  // namespace stripconv
