/*
 * Checks the dependency rules behind --depfile at two levels. Direct calls test escaping, the
 * refusal of names and the exact rule text, while whole runs of the built programs in a temporary
 * folder test exit status, error text and which files are left. Those runs start from inputs the
 * tests write themselves, a textured quad or skinned sample models, and compare the rule byte for
 * byte. The last two tests give rules to the real ninja and make, found through PATH, and skip
 * when a tool they need is absent.
 */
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

// Copies the raw bytes unchanged, so comparisons with the result also cover backslashes and the
// final newline.
std::string Text(const std::string& path) {
  const fixtures::Bytes bytes = fixtures::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// The other programs are expected in a "tools" folder beside the main binary, so a change to the
// build layout must be matched here.
std::string Tool(const std::string& name) {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / name).string();
}

// A textured quad whose texture name holds every character a depfile escapes.
constexpr const char* kOddTexture = "odd $tex #1:x.tga";

void WriteTexturedQuad(const TempDir& dir, const std::string& texture = kOddTexture) {
  import_test::WriteText(dir / "quad.obj",
                         "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n");
  // The name goes into the material file unescaped and is also the file name on disk, so the
  // importer has to take the rest of the line, spaces and '#' included, as one name.
  import_test::WriteText(dir / "quad.mtl", "newmtl skin\nmap_Kd " + texture + "\n");
  import_test::WriteTga(dir / texture, 2, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}});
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

TEST(Depfile, RuleListsEachInputOnceAndRefusesNamesThatWouldBeMisread) {
  BinaryFileWriter out("x.d");
  // Empty names are dropped and a repeated name keeps its first place, so four inputs give two
  // lines. The order is otherwise that of the caller, and both targets share one rule.
  ASSERT_TRUE(FormatDepfile({"a.dsm", "", "a.dbp"}, {"m.obj", "t.png", "", "m.obj"}, out).ok());
  const std::string text(out.Bytes().begin(), out.Bytes().end());
  EXPECT_EQ(text, "a.dsm a.dbp: \\\n  m.obj \\\n  t.png\n");

  // Beyond single bytes, which the make and ninja test below covers.
  const struct {
    // Chooses the side of the rule the name is tried on. It matters for '%', which make treats as
    // a pattern in a target: "out%.dsm" is refused there, while "100%.png" passes as an input
    // below.
    bool target;
    const char* name;
    const char* why;
  } kRefused[] = {
      {false, "new\nline.png", "the \\x0A in its name"}, {false, "m.mtl;date>INJECTED.png", "the ';' in its name"},
      {true, "out%.dsm", "the '%' in its name"},         {false, "a\\#b.png", "a '\\' before '#'"},
      {false, "a\\:b.png", "a '\\' before ':'"},         {false, "a\\$b.png", "a '\\' before '$'"},
      {false, "dir\\", "a name ending in '\\'"},         {false, "drive:", "a name ending in ':'"},
      {false, "space ", "a name ending in ' '"},         {false, "~user/t.png", "a name starting with '~'"},
      {false, "t[12].png", "the \"[...]\" in its name"}, {false, "lib(member)", "a name ending in \"(...)\""},
  };
  for (const auto& c : kRefused) {
    BinaryFileWriter refused("x.d");
    const std::vector<std::string> names{c.name};
    const Status status =
        c.target ? FormatDepfile(names, {"in.png"}, refused) : FormatDepfile({"a.dsm"}, names, refused);
    EXPECT_EQ(status.file, c.name);
    EXPECT_EQ(status.message, std::string("cannot be listed in the depfile: make and ninja cannot both read ") + c.why);
    // A refusal has to come before the first byte is written, so a caller never holds half a rule.
    EXPECT_EQ(refused.Size(), 0u);
  }
  // Near misses of the refusals above: a bracket that is never closed, parentheses that do not end
  // the name, a '~' that is not first, and backslashes before ordinary characters.
  for (const char* fine : {"100%.png", "t (1).png", "t[1.png", "a~b.png", "(x)y.png", "a\\b.png", "\\\\srv\\t.png"}) {
    BinaryFileWriter accepted("x.d");
    EXPECT_TRUE(FormatDepfile({"a.dsm"}, {fine}, accepted).ok()) << fine;
  }
}

// A scene whose texture name would put a recipe into a Makefile that
// includes the depfile is refused before anything is written.
TEST(Depfile, ANameThatWouldBecomeARecipeStopsTheRun) {
  TempDir dir;
  WriteTexturedQuad(dir, "m.mtl;date>INJECTED.png");
  // Relative names and a working folder keep the temporary path out of the error text, which can
  // then be compared whole.
  const auto run = RunCommand(STRIPCONV_BINARY, {"--depfile", "out.d", "quad.obj", "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, std::string("stripconv: m.mtl;date>INJECTED.png") +
                         ": cannot be listed in the depfile: make and ninja cannot both read the ';' in its name\n");
  EXPECT_FALSE(FileExists(dir / "out.d"));
  EXPECT_FALSE(FileExists(dir / "out.dsm"));
}

TEST(Depfile, SceneRunsListTheSceneItsMaterialsAndItsImages) {
  TempDir dir;
  WriteTexturedQuad(dir);
  // Both programs read the same three files in the same order, scene, material, image, so this
  // tail serves both rules and only the target differs.
  const std::string inputs = ": \\\n  " + EscapeDepfilePath(dir / "quad.obj") + " \\\n  " +
                             EscapeDepfilePath(dir / "quad.mtl") + " \\\n  " + EscapeDepfilePath(dir / kOddTexture) +
                             "\n";
  const auto run = RunCommand(STRIPCONV_BINARY, {"--depfile", dir / "out.d", dir / "quad.obj", dir / "out"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(Text(dir / "out.d"), EscapeDepfilePath(dir / "out.dsm") + inputs);

  const auto exported =
      RunCommand(Tool("stripconv-export"), {"--depfile", dir / "export.d", dir / "quad.obj", dir / "quad"});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_EQ(Text(dir / "export.d"), EscapeDepfilePath(dir / "quad.model") + inputs);
}

TEST(Depfile, ModelExportRunsListTheModelAndTheSkeleton) {
  TempDir dir;
  for (const fixtures::SmallInput& input : fixtures::SmallInputs()) {
    // Inputs without a skeleton are passed over, since the expected rule names both files.
    if (!input.skinned) continue;
    ASSERT_TRUE(fixtures::WriteFile(dir / "m.bin", input.model.Build()));
    ASSERT_TRUE(fixtures::WriteFile(dir / "s.bin", input.skeleton.Build()));
    const auto run = RunCommand(STRIPCONV_BINARY, {"--depfile", "rule.d", "m.bin", "s.bin", "out"}, dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The run has two outputs, so both stand before the colon. The text is the same for each
    // sample because the rule holds names, not contents.
    EXPECT_EQ(Text(dir / "rule.d"), "out.dsm out.dbp: \\\n  m.bin \\\n  s.bin\n");
  }
}

// The runs share one folder, and several checks rely on out.dsm still being absent, so a run that
// succeeds must not be put before them.
TEST(Depfile, FailedRunsWriteNoDepfileAndBadDepfilesStopTheRunFirst) {
  TempDir dir;
  import_test::WriteText(dir / "bad.bin", "not a model");
  auto run = RunCommand(STRIPCONV_BINARY, {"--depfile", "rule.d", "bad.bin", "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_FALSE(FileExists(dir / "rule.d"));

  WriteTexturedQuad(dir);
  // The scene is good here and only the depfile's folder is absent. That no model appears shows
  // the depfile is tried before the output is written.
  run = RunCommand(STRIPCONV_BINARY, {"--depfile", "missing/rule.d", "quad.obj", "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "stripconv: missing/rule.d: cannot be written: No such file or directory\n");
  EXPECT_FALSE(FileExists(dir / "out.dsm"));

  // The base name "out" gives out.dsm, so the depfile and the model would be the same file.
  run = RunCommand(STRIPCONV_BINARY, {"--depfile", "out.dsm", "quad.obj", "out"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("out.dsm: is an output of the run"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(dir / "out.dsm"));

  run = RunCommand(Tool("stripconv-export"), {"--depfile", "quad.model", "quad.obj", "quad"}, dir.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("quad.model: is an output of the run"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(dir / "quad.model"));
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH gives a null pointer, which a string cannot be built from. It is read as empty,
  // so no folder is searched and the result is an empty string.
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
  // With deps = gcc, ninja loads the depfile into its own log and then removes it, so later checks
  // ask ninja for the names and do not open the file.
  import_test::WriteText(dir / "build.ninja", std::string("rule convert\n  command = ") + STRIPCONV_BINARY +
                                                  " --depfile $out.d $in out\n  depfile = $out.d\n  deps = gcc\n"
                                                  "build out.dsm: convert quad.obj\n");
  const auto built = RunCommand(ninja, {}, dir.path());
  ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
  const auto deps = RunCommand(ninja, {"-t", "deps"}, dir.path());
  // Ninja prints each dependency unescaped after four spaces, so the name must match its spelling
  // on disk.
  EXPECT_NE(deps.out.find(std::string("    ") + kOddTexture + "\n"), std::string::npos) << deps.out;
  EXPECT_NE(RunCommand(ninja, {"-n"}, dir.path()).out.find("no work to do"), std::string::npos);

  // The time is set ahead of the clock so that the texture is newer than the output even where
  // file times are coarse.
  std::filesystem::last_write_time(dir / kOddTexture,
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  // A dry run plans the work without doing it, and "[1/1]" means the one build step is due again.
  const auto dry = RunCommand(ninja, {"-n"}, dir.path());
  EXPECT_NE(dry.out.find("[1/1]"), std::string::npos) << dry.out;
}

// The name as a build.ninja line spells it.
std::string NinjaPath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    // Ninja's own escape is a '$' in front, unlike the depfile's backslash: "o:t.dsm" becomes
    // "o$:t.dsm".
    if (c == '$' || c == ' ' || c == ':') out += '$';
    out += c;
  }
  return out;
}

std::string Joined(const std::vector<std::string>& names, const std::string& between) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : between) + name;
  return text;
}

// Every byte in an input name and in an output name: each is either refused
// or read back exactly by make (through -include, as a build includes it)
// and by ninja (through deps = gcc), and make finds no recipe in any. The
// accepted inputs share one rule; each accepted output has its own.
TEST(Depfile, MakeAndNinjaReadEveryAcceptedNameBackExactly) {
  const std::string make = FindOnPath("make");
  const std::string ninja = FindOnPath("ninja");
  if (make.empty() || ninja.empty()) GTEST_SKIP() << "make and ninja are needed";
  TempDir dir;
  std::vector<std::string> inputs;
  std::vector<std::string> targets;
  int refused = 0;
  // Zero cannot occur in a file name and '/' would split it into folders, which leaves 254 bytes
  // to try.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    const char c = static_cast<char>(byte);
    const std::string input = dir / (std::string("i") + c + "n.png");
    const std::string target = std::string("o") + c + "t.dsm";
    if (CheckDepfileNames({"all.dsm"}, {input}).ok()) {
      inputs.push_back(input);
      // The file has to exist, because make reports a prerequisite that is absent and has no rule,
      // and its error output must stay empty.
      ASSERT_TRUE(fixtures::WriteFile(input, {}));
    } else {
      ++refused;
    }
    if (CheckDepfileNames({target}, {dir / "in.png"}).ok()) {
      targets.push_back(target);
    } else {
      ++refused;
    }
  }
  ASSERT_TRUE(fixtures::WriteFile(dir / "in.png", {}));
  std::vector<std::pair<std::string, std::vector<std::string>>> rules = {{"all.dsm", inputs}};
  for (const std::string& target : targets) rules.push_back({target, {dir / "in.png"}});

  std::string makefile;
  // The command only copies a prepared rule to where ninja expects the depfile, so make and ninja
  // read the same bytes.
  std::string manifest = "rule copy\n  command = cp $src $dep\n  depfile = $dep\n  deps = gcc\n";
  for (size_t i = 0; i < rules.size(); ++i) {
    BinaryFileWriter depfile("rule.d");
    ASSERT_TRUE(FormatDepfile({rules[i].first}, rules[i].second, depfile).ok());
    const std::string name = "rule" + std::to_string(i);
    import_test::WriteText(dir / (name + ".src"), std::string(depfile.Bytes().begin(), depfile.Bytes().end()));
    makefile += "-include " + name + ".src\n";
    manifest += "build " + NinjaPath(rules[i].first) + ": copy\n  src = " + name + ".src\n  dep = " + name + ".d\n";
  }
  import_test::WriteText(dir / "Makefile", makefile);
  import_test::WriteText(dir / "build.ninja", manifest);

  // -p prints what make has read, -q runs nothing, and -r drops the built-in rules, whose recipes
  // would upset the search below. The exit status goes unchecked because -q reports an outdated
  // target through it.
  const auto made = RunCommand(make, {"-pqr", "-f", "Makefile"}, dir.path());
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.out.find("recipe to execute"), std::string::npos);
  const auto built = RunCommand(ninja, {}, dir.path());
  ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
  const auto deps = RunCommand(ninja, {"-t", "deps"}, dir.path());
  int misread = 0;
  for (const auto& [target, listed] : rules) {
    const bool makeReads = made.out.find("\n" + target + ": " + Joined(listed, " ") + "\n") != std::string::npos;
    // The comma ends the count, so 3 cannot match 30.
    const std::string ninjaLog = target + ": #deps " + std::to_string(listed.size()) + ",";
    const size_t at = deps.out.find("\n" + ninjaLog);
    // The first record in the listing has no newline before it.
    bool ninjaReads = at != std::string::npos || deps.out.starts_with(ninjaLog);
    for (const std::string& input : listed) {
      ninjaReads = ninjaReads && deps.out.find("\n    " + input + "\n") != std::string::npos;
    }
    if (!makeReads || !ninjaReads) {
      ++misread;
      ADD_FAILURE() << target << (makeReads ? "" : " misread by make") << (ninjaReads ? "" : " misread by ninja");
    }
  }
  EXPECT_EQ(misread, 0);
  // 254 bytes on two sides make 508 names, each either accepted or refused, so none is lost
  // unnoticed.
  EXPECT_EQ(inputs.size() + targets.size() + static_cast<size_t>(refused), 2u * 254);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace stripconv
