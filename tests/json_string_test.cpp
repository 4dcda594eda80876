// JSON strings: names in UTF-8 come out as they are, other bytes in a form
// that keeps them apart, in the converter's report and the inspector's JSON.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/run_command.h"
#include "io/escaped_text.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

TEST(JsonString, KeepsUtf8AndEscapesEverythingElseReversibly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain \"quoted\" \\ slash/", R"("plain \"quoted\" \\ slash/")"},
      {"\xc3\xa9.obj \xe2\x80\x94 \xf0\x9f\x98\x80", "\"\xc3\xa9.obj \xe2\x80\x94 \xf0\x9f\x98\x80\""},
      {"\n\x01\x1f\x7f", R"("\u000a\u0001\u001f\u007f")"},
      {"c1 \xc2\x80\xc2\x9b", R"("c1 \u0080\u009b")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      // Not UTF-8: a lone byte, a cut sequence, an overlong form, a surrogate.
      {"\xff \xc3 \xc0\xaf \xed\xa0\x80", R"("\udcff \udcc3 \udcc0\udcaf \udced\udca0\udc80")"},
      {"\xe2\x80", R"("\udce2\udc80")"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(JsonString, ReportAndInspectorWriteNamesInUtf8) {
  fixtures::TempDir dir;
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}};
  model.AddFace(0, 1, 2);
  const std::string name = "caf\xc3\xa9";
  ASSERT_TRUE(fixtures::WriteFile(dir / (name + ".bin"), model.Build()));
  const auto run =
      fixtures::RunCommand(STRIPCONV_BINARY, {"--report", dir / "r.json", dir / (name + ".bin"), dir / name});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::ifstream in(dir / "r.json");
  std::stringstream report;
  report << in.rdbuf();
  EXPECT_NE(report.str().find("\"" + dir / name + ".bin\""), std::string::npos) << report.str();
  const std::string inspector =
      (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools/inspect/stripconv-inspect").string();
  const auto json = fixtures::RunCommand(inspector, {"--json", dir / (name + ".dsm")});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_NE(json.out.find("\"" + dir / name + ".dsm\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace stripconv
