// File names holding every control byte, through every message the tools
// print: each message stays one line, and no byte of the name reaches the
// terminal unescaped.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/run_command.h"
#include "io/escaped_text.h"
#include "sample_model/fixture_writer.h"
#include "stripconv/stripconv.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::TempDir;

// The other tools are found relative to the folder that holds the converter's binary.
std::string ToolBinary(const std::string& relative) {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / relative).string();
}

// Every byte from 1 to 31, DEL, the C1 control that starts an escape
// sequence, and a byte that is not UTF-8.
std::string HostileName() {
  // The loop starts at 1 because a zero byte would end the path. The plain letters in front give
  // the escaped text a recognisable start.
  std::string name = "bad";
  for (char c = 1; c < 32; ++c) name += c;
  return name + "\x7f\xc2\x9b\xff" + "name";
}

// The name's beginning as it must appear in print, with real backslashes. Three escapes are enough
// to show that the name was printed and not dropped.
constexpr char kEscapedStart[] = "bad\\x01\\x02\\x03";

// A square of side 16, split along the diagonal from 0 to 2. Repeating the first triangle keeps
// the model convertible but draws exactly one warning.
Bytes QuadModel(bool repeated) {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}};
  model.AddFace(0, 1, 2);
  model.AddFace(0, 2, 3);
  if (repeated) model.AddFace(0, 1, 2);
  return model.Build();
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each line is one of the tool's own, the escaped name is in the text, and
// nothing but the line ends is a control byte. lines 0: any number.
void ExpectOneLinePerMessage(const std::string& tool, const std::string& text, size_t lines) {
  // ASSERT leaves the function here, because back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find(kEscapedStart), std::string::npos) << text;
  for (const char c : text) {
    // A plain char may be signed, and then 0xFF would compare as -1 and count as a control byte.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << "byte " << int{byte} << " in " << text;
  }
  // Both bytes of this pair are above 0x7F and pass the loop, so the pair is searched for
  // separately.
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
  std::istringstream in(text);
  size_t count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    // rfind with position 0 matches only at the start of the line. A name that broke a line would
    // leave a rest without the tool's prefix, which fails here.
    EXPECT_TRUE(line.rfind(tool + ": ", 0) == 0 || line == "try '" + tool + " --help'") << line;
  }
  if (lines > 0) {
    EXPECT_EQ(count, lines) << text;
  }
}

TEST(PrintedNames, EveryMessageOverAHostileFileNameIsOneLine) {
  TempDir dir;
  const std::string name = HostileName();
  const std::string hostile = dir / name;
  ASSERT_TRUE(fixtures::WriteFile(dir / "quad.bin", QuadModel(false)));
  ASSERT_TRUE(fixtures::WriteFile(hostile + ".bin", QuadModel(true)));
  // Twenty zero bytes exist as a file but do not load as a model, so the error comes from parsing
  // and not from opening.
  ASSERT_TRUE(fixtures::WriteFile(hostile + ".broken.bin", Bytes(20, 0)));
  // The material library does not exist, so the scene converts with warnings instead of failing.
  const std::string obj = "mtllib gone.mtl\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  ASSERT_TRUE(fixtures::WriteFile(hostile + ".obj", Text(obj)));
  ASSERT_TRUE(fixtures::WriteFile(hostile + ".broken.dsm", Bytes(40, 7)));
  // The quad has no bones, so converting it to this base name writes a mesh and must remove the
  // leftover pose file.
  ASSERT_TRUE(fixtures::WriteFile(hostile + ".stale.dbp", Bytes{1}));

  const std::string converter = STRIPCONV_BINARY;
  const std::string inspector = ToolBinary("tools/inspect/stripconv-inspect");
  const std::string exporter = ToolBinary("tools/stripconv-export");
  struct Case {
    const char* what;
    std::string program, tool;
    std::vector<std::string> args;
    int exitStatus;
    size_t lines;
  };
  // Exit status 0 covers success with warnings, 1 a failed run and 2 a wrong command line. The
  // unknown option prints two lines, the error and the hint to try --help. Where the count is 0
  // there must still be some text, since empty output fails the check.
  const std::vector<Case> cases = {
      {"missing input", converter, "stripconv", {hostile + ".missing.bin", dir / "out"}, 1, 1},
      {"missing output folder", converter, "stripconv", {dir / "quad.bin", hostile + "/out"}, 1, 1},
      {"broken input", converter, "stripconv", {hostile + ".broken.bin", dir / "out"}, 1, 1},
      {"missing report folder",
       converter,
       "stripconv",
       {"--report", hostile + "/r.json", dir / "quad.bin", dir / "out"},
       1,
       1},
      {"unknown option", converter, "stripconv", {"--" + name, dir / "quad.bin", dir / "out"}, 2, 2},
      {"warning", converter, "stripconv", {hostile + ".bin", dir / "warned"}, 0, 1},
      {"scene warning", converter, "stripconv", {hostile + ".obj", dir / "scene"}, 0, 0},
      {"-v and a stale pose", converter, "stripconv", {"-v", dir / "quad.bin", hostile + ".stale"}, 0, 0},
      {"inspector, missing", inspector, "stripconv-inspect", {hostile + ".missing.dsm"}, 1, 1},
      {"inspector, broken", inspector, "stripconv-inspect", {hostile + ".broken.dsm"}, 1, 1},
      {"export, missing", exporter, "stripconv-export", {hostile + ".missing.obj", dir / "e"}, 1, 1},
      {"export, -v", exporter, "stripconv-export", {"-v", hostile + ".obj", hostile + ".export"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fixtures::CommandResult run = fixtures::RunCommand(c.program, c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    ExpectOneLinePerMessage(c.tool, run.err, c.lines);
  }
  EXPECT_FALSE(fixtures::FileExists(hostile + ".stale.dbp"));

  // The library's error and warnings are the command line's lines.
  const Result missing = ConvertScene(hostile + ".missing.obj");
  EXPECT_FALSE(missing.ok);
  ExpectOneLinePerMessage("stripconv", "stripconv: " + missing.error + "\n", 1);
  const Result warned = ConvertScene(hostile + ".obj");
  ASSERT_TRUE(warned.ok) << warned.error;
  EXPECT_FALSE(warned.warnings.empty());
  // Escaping a warning again must change nothing, which shows that it holds nothing left to
  // escape.
  for (const std::string& warning : warned.warnings) EXPECT_EQ(warning, PrintableName(warning));

  // The inspector's own report names the mesh on one line too.
  const fixtures::CommandResult report = fixtures::RunCommand(inspector, {hostile + ".stale.dsm"});
  ASSERT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_NE(report.out.find("mesh " + dir / kEscapedStart), std::string::npos) << report.out;
  for (const char c : report.out) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
}

// An OBJ export's statements each stay on their line, and its material
// library is the file written beside it.
TEST(PrintedNames, ObjExportNamesCannotStartAStatement) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "quad.bin", QuadModel(false)));
  // Writes quad.dsm, the input for the export below.
  ASSERT_EQ(fixtures::RunCommand(STRIPCONV_BINARY, {dir / "quad.bin", dir / "quad"}).exitStatus, 0);
  // Unescaped, this name would put a line "mtllib evil.mtl" into the file wherever it is
  // mentioned.
  const std::string obj = dir / ("with space\nmtllib evil.mtl\n#" + HostileName() + ".obj");
  const fixtures::CommandResult run =
      fixtures::RunCommand(ToolBinary("tools/inspect/stripconv-inspect"), {dir / "quad.dsm", "--obj", obj});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::ifstream in(obj);
  std::vector<std::string> libraries;
  for (std::string line; std::getline(in, line);) {
    // A line without a space is taken whole, so an empty line or "#bad" fails the test below. An
    // injected mtllib line would pass it, which is why the libraries are counted afterwards.
    const std::string keyword = line.substr(0, line.find(' '));
    EXPECT_TRUE(keyword == "#" || keyword == "mtllib" || keyword == "v" || keyword == "vn" || keyword == "g" ||
                keyword == "usemtl" || keyword == "f")
        << line;
    // Seven characters are "mtllib" and its space; the rest is the library's name.
    if (keyword == "mtllib") libraries.push_back(line.substr(7));
  }
  ASSERT_EQ(libraries.size(), 1u);
  // A mtllib statement can list several files separated by spaces, so a space would split the name
  // in two.
  EXPECT_EQ(libraries[0].find(' '), std::string::npos) << libraries[0];
  // The name must also lead to the file really written, not just look harmless.
  EXPECT_TRUE(fixtures::FileExists(dir / libraries[0]));
}

}  // namespace
}  // namespace stripconv
