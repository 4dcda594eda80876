/*
 * Runs the built stripconv and its companion exporter as separate processes and checks what a
 * caller sees: exit status, stdout, stderr and the files written. Status 0 means converted,
 * perhaps with a warning; 1 means that a file or the output failed; 2 means that the command line
 * itself was wrong, and then a pointer to the help follows. The number of file names decides their
 * roles: two are MODEL OUT, three are MODEL SKELETON OUT. Most tests start from a small valid
 * model and skeleton, made anew for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/run_command.h"
#include "sample_model/fixture_writer.h"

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

// Builds a skeleton that fits QuadModel: its single bone is the root and covers all four vertex
// table entries. A table that left a model vertex out would be refused.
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
  // Runs the command, by default without setting a working directory. A test needs `cwd` only when
  // it passes relative file names.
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
  // rfind with position 0 asks whether the text begins with this word; the version after it is
  // left open.
  EXPECT_EQ(version.out.rfind("stripconv ", 0), 0u);
}

TEST_F(CommandLine, HelpShowsDefaultsAndValueNamesWithinEightyColumns) {
  const std::string help = Run({"--help"}).out;
  for (const char* shown :
       {"Usage: stripconv [options] MODEL [SKELETON] OUT", "-j,--jobs N", "(default: every", "--texture-depth 4|8|16",
        "(default: 16)", "--texture-size 8|16|32|64|128|256", "--up +y|-y|+z|-z|+x|-x", "--report FILE", "--formats"}) {
    EXPECT_NE(help.find(shown), std::string::npos) << shown << "\n" << help;
  }
  // These words must not occur anywhere in the help. The search is for substrings and respects
  // case, so a word in capitals such as "HINT" in a new help text would fail the test through
  // "INT".
  for (const char* noise : {"INT", "FLOAT", "TEXT", " in [", "FILE ...", "Positionals"}) {
    EXPECT_EQ(help.find(noise), std::string::npos) << noise << "\n" << help;
  }
  size_t start = 0;
  // Measures each line without its newline, in bytes. For "ab\ncd\n", end is 2 and then 5 while
  // start is 0 and then 3, so both lines count as 2.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

TEST_F(CommandLine, TextThatCannotReachStdoutIsAFailure) {
  for (const char* flag : {"--help", "--version", "--formats"}) {
    // sh takes the first argument after the script as $0, so the command's path needs no quoting
    // inside the script. /dev/full accepts being opened but fails each write with "No space left
    // on device", so the command has to check that its text really went out before it returns 0.
    const auto result = RunCommand("/bin/sh", {"-c", std::string("\"$0\" ") + flag + " >/dev/full", STRIPCONV_BINARY});
    EXPECT_EQ(result.exitStatus, 1) << flag;
    EXPECT_EQ(result.err, "stripconv: cannot write to standard output: No space left on device\n") << flag;
  }
}

// One line that says what is wrong, one that says where to look, status 2,
// and nothing written.
TEST_F(CommandLine, UsageErrorsAreOneLineAndAPointerToTheHelp) {
  const std::string model = dir / "model.bin";
  // The expected text is exact, and an option is named by its long form even when it was given as
  // -j. The empty row stands for a call without arguments. The last row gives three files, so "/"
  // is in the place of OUT there as well.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "expected MODEL [SKELETON] OUT"},
      {{model}, "expected MODEL [SKELETON] OUT"},
      {{"--no-such-option", model, dir / "out"}, "unknown option --no-such-option"},
      {{"-j", "abc", model, dir / "out"}, "--jobs: 'abc' is not a whole number"},
      {{"--jobs", "0", model, dir / "out"}, "--jobs: '0' is not between 1 and 256"},
      {{"-j", "2.5", model, dir / "out"}, "--jobs: '2.5' is not a whole number"},
      {{"--scale", "big", model, dir / "out"}, "--scale: 'big' is not a number"},
      {{"--scale", "0", model, dir / "out"}, "--scale: '0' is not between 1e-06 and 1e+06"},
      {{"--texture-depth", "5", model, dir / "out"}, "--texture-depth: '5' is not one of 4, 8, 16"},
      {{"--texture-size", "100", model, dir / "out"}, "--texture-size: '100' is not one of 8, 16, 32, 64, 128, 256"},
      {{"--up", "w", model, dir / "out"}, "--up: 'w' is not one of +y, -y, +z, -z, +x, -x, y, z, x"},
      {{model, ""}, "OUT is empty: give the base name of the output files, such as out/model"},
      {{model, dir / "sub/"},
       "OUT '" + dir / "sub/" + "' ends in '/': give the base name of the output files, such as " + dir / "sub/model"},
      {{model, dir / "bones.bin", "/"}, "OUT '/' ends in '/': give the base name of the output files, such as /model"},
  };
  // The folder must exist, so that the row with "sub/" is refused for its form and not because the
  // folder is missing.
  std::filesystem::create_directory(dir / "sub");
  for (const auto& [args, message] : cases) {
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 2) << message;
    EXPECT_EQ(result.err, "stripconv: " + message + "\ntry 'stripconv --help'\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(FileExists(dir / "out.dsm"));
  // This is the hidden file that an empty base name in sub would have produced.
  EXPECT_FALSE(FileExists(dir / "sub/.dsm"));
}

TEST_F(CommandLine, TwoFilesWriteOnlyTheMeshQuietly) {
  const auto result = Run({dir / "model.bin", dir / "out"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // Joining both streams checks in one step that neither has any text.
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_TRUE(FileExists(dir / "out.dsm"));
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
}

TEST_F(CommandLine, ImportOptionsOnAModelExportGetOneWarning) {
  // Two options without effect must share one warning, and the conversion still succeeds. The runs
  // below mark the limits: -q silences it, a scene does use the options, and a model read under
  // --model-export gets the warning again.
  const auto result = Run({"--scale", "2", "--up", "z", dir / "model.bin", dir / "out"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err,
            "stripconv: " + dir / "model.bin" + ": warning: --scale and --up have no effect on a model export\n");
  EXPECT_EQ(Run({"-q", "--texture-depth", "8", dir / "model.bin", dir / "out"}).err, "");
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
  ASSERT_TRUE(fixtures::WriteFile(dir / "tri.obj", Bytes(obj.begin(), obj.end())));
  EXPECT_EQ(Run({"--scale", "2", dir / "tri.obj", dir / "tri"}).err, "");
  const auto forced = Run({"--model-export", "--texture-depth", "4", dir / "model.bin", dir / "forced"});
  EXPECT_NE(forced.err.find("--texture-depth has no effect on a model export"), std::string::npos) << forced.err;
}

TEST_F(CommandLine, ScenesAreImportedByExtensionUnlessForcedOtherwise) {
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
  ASSERT_TRUE(fixtures::WriteFile(dir / "quad.obj", Bytes(obj.begin(), obj.end())));
  const auto imported = Run({dir / "quad.obj", dir / "scene"});
  EXPECT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_TRUE(FileExists(dir / "scene.dsm"));
  EXPECT_FALSE(FileExists(dir / "scene.dbp"));  // no bones

  // Forced to be read as a model export, the scene's text has no valid header, so the file itself
  // is refused with status 1. Giving a skeleton along with a scene, below, is a fault of the
  // command line and gives 2.
  const auto forced = Run({"--model-export", dir / "quad.obj", dir / "raw"});
  EXPECT_EQ(forced.exitStatus, 1);
  EXPECT_EQ(forced.err.rfind("stripconv: " + dir / "quad.obj" + ": ", 0), 0u) << forced.err;

  const auto withSkeleton = Run({dir / "quad.obj", dir / "bones.bin", dir / "out"});
  EXPECT_EQ(withSkeleton.exitStatus, 2);
  EXPECT_NE(withSkeleton.err.find("a scene brings its own skeleton"), std::string::npos);
}

// Goes from scene to output by two routes, through the exporter's model file and directly, and
// requires the same bytes. Both must therefore use the same import defaults. The triangle has no
// bones, so no skeleton file may appear beside the model.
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
  // The number of jobs may change only the time taken, never the result. For --optimize no
  // equality is asked, since it may find other strips; it only has to succeed quietly.
  EXPECT_EQ(fixtures::ReadFile(dir / "one.dsm"), fixtures::ReadFile(dir / "three.dsm"));
  const auto optimized = Run({"--optimize", dir / "model.bin", dir / "optimized"});
  EXPECT_EQ(optimized.exitStatus, 0) << optimized.err;
  EXPECT_EQ(optimized.err, "");
  EXPECT_TRUE(FileExists(dir / "optimized.dsm"));
}

// From four files on, the count no longer means that a skeleton was given: the second file is OUT,
// as with two. The ignored names do not exist, so the successful run also shows that they are not
// opened as input.
TEST_F(CommandLine, FourOrMoreFilesUseOnlyTheFirstTwoAndNameTheRest) {
  const auto result = Run({dir / "model.bin", dir / "out", dir / "missing1", dir / "missing2"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "stripconv: warning: only the first two of 4 files count (MODEL OUT); ignored: " +
                            dir / "missing1" + " and " + dir / "missing2" + "\n");
  EXPECT_TRUE(FileExists(dir / "out.dsm"));
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
  EXPECT_EQ(Run({"-q", dir / "model.bin", dir / "out", "a", "b", "c"}).err, "");
}

TEST_F(CommandLine, OptionsAreTakenOutBeforeCountingAndDoubleDashEndsThem) {
  ASSERT_TRUE(fixtures::WriteFile(dir / "-model.bin", QuadModel()));
  // The names are relative because a full path would begin with "/" and never look like an option.
  // The working directory is therefore set to the folder that holds -model.bin.
  const auto result = Run({"--", "-model.bin", "-out"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(FileExists(dir / "-out.dsm"));
}

TEST_F(CommandLine, BaseNamesGetTheSuffixWhateverTheyEndInAndWhateverTheirLength) {
  // A suffix given with OUT is kept, as callers may rely on, and named once.
  for (const char* out : {"out.dsm", "out.dbp"}) {
    const auto run = Run({dir / "model.bin", dir / out});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(FileExists(dir / out + ".dsm"));
    EXPECT_EQ(run.err, "stripconv: warning: OUT is a base name: '" + dir / out + "' writes " + dir / out +
                           ".dsm (give '" + dir / "out' to write " + dir / "out.dsm)\n");
  }
  EXPECT_EQ(Run({dir / "model.bin", dir / "out.dsmx"}).err, "");

  std::string deep = dir.path();
  // Six folders of 60 letters and a name of 200 give a path of more than 560 characters, while
  // each part stays below the usual limit of 255. A fixed path buffer of 256 or 300 bytes would
  // not be enough.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, 'd');
  std::filesystem::create_directories(deep);
  const std::string base = deep + "/" + std::string(200, 'b');
  ASSERT_GT(base.size(), 300u);
  EXPECT_EQ(Run({dir / "model.bin", base}).exitStatus, 0);
  EXPECT_TRUE(FileExists(base + ".dsm"));
}

TEST_F(CommandLine, FailuresNameTheFileAndLeaveEarlierOutputAlone) {
  // Written once and not renewed between the cases, so a case that damaged it would fail its own
  // check and those after it.
  ASSERT_TRUE(fixtures::WriteFile(dir / "out.dsm", Bytes{'o', 'l', 'd'}));
  // 20 bytes are fewer than a model's 40-byte header.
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
    // One newline in all means that the failure is told in one line, without the pointer to the
    // help that usage errors get.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(fixtures::ReadFile(dir / "out.dsm"), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(FileExists(dir / "out.dbp"));
  }
}

TEST_F(CommandLine, UnwritableOutputsFailWithTheSystemsReason) {
  // A folder under the mesh's own name blocks the second case. It also blocks the skinned run
  // below, where the pose file could be written but must not be, as it would be left without its
  // mesh.
  std::filesystem::create_directory(dir / "out.dsm");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "no-such-folder/out", "No such file or directory"},
      {dir / "out", "is a directory"},
  };
  for (const auto& [base, reason] : cases) {
    const auto result = Run({dir / "model.bin", base});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(base + ".dsm: cannot be written: " + reason), std::string::npos) << result.err;
  }
  // No pose file without its mesh.
  const auto skinned = Run({dir / "model.bin", dir / "bones.bin", dir / "out"});
  EXPECT_EQ(skinned.exitStatus, 1);
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
}

// A MODEL that the model export reader refuses, under an extension that no
// importer takes, is most likely a scene in a format this build cannot read.
TEST_F(CommandLine, UnreadableFormatsAreNamedAsSuch) {
  // 300 bytes are longer than the model header, so the refusal has to come from the content and
  // not from the length.
  const Bytes garbage(300, 'j');
  for (const char* name : {"jellyfish.jobj", "robot.m3d"}) ASSERT_TRUE(fixtures::WriteFile(dir / name, garbage));
  ASSERT_TRUE(fixtures::WriteFile(dir / "quad.foo", QuadModel()));
  // The reason depends on the order of the checks. A missing file gets the system's message even
  // with an unknown extension, so its existence is settled before its format is judged. The
  // robot.m3d row expects an import library that knows the format by name but was built without
  // its reader.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{dir / "jellyfish.jobj", dir / "out"},
       "is not a model export, and no importer reads .jobj files (stripconv --formats lists them)"},
      {{dir / "robot.m3d", dir / "out"},
       "is not a model export, and this build of the import library has no reader for .m3d files "
       "(Model 3D; stripconv --formats lists what it reads)"},
      {{dir / "missing.jobj", dir / "out"}, "No such file or directory"},
      {{dir / "missing.obj", dir / "out"}, "No such file or directory"},
      {{dir / "missing.gltf", dir / "out"}, "No such file or directory"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = Run(args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "stripconv: " + args[0] + ": " + message + "\n");
  }
  // Forced, the reader's own reason stands; a good model export converts
  // whatever its extension.
  const auto forced = Run({"--model-export", dir / "jellyfish.jobj", dir / "out"});
  EXPECT_EQ(forced.exitStatus, 1);
  EXPECT_EQ(forced.err.find("importer"), std::string::npos) << forced.err;
  EXPECT_EQ(Run({dir / "quad.foo", dir / "out"}).exitStatus, 0);
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
}

TEST_F(CommandLine, FormatsListsWhatThisBuildReads) {
  const auto result = Run({"--formats"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  // The spaces on both sides make each entry match a whole extension, and .gltf and .glb must
  // stand side by side.
  for (const char* listed : {" .obj ", " .gltf .glb ", " .fbx ", " .dae "}) {
    EXPECT_NE(result.out.find(listed), std::string::npos) << listed << "\n" << result.out;
  }
  EXPECT_EQ(result.out.find(".jobj"), std::string::npos);
}

// Repeats for the exporter the rules that stripconv follows: status 0, 1 or 2, messages that begin
// with the program's own name, -q for silence and the pointer to the help. It is a plain TEST, so
// it makes its own folder and does not get the files that CommandLine sets up.
TEST(ExportCommandLine, HasTheSameConventionsAsStripconv) {
  const std::string exporter =
      (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / "stripconv-export").string();
  TempDir dir;
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
  ASSERT_TRUE(fixtures::WriteFile(dir / "tri.obj", Bytes(obj.begin(), obj.end())));

  const auto version = RunCommand(exporter, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("stripconv-export ", 0), 0u);
  const auto verbose = RunCommand(exporter, {"-v", dir / "tri.obj", dir / "tri"});
  EXPECT_EQ(verbose.exitStatus, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("stripconv-export: " + dir / "tri.obj" + ": scale "), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("wrote " + dir / "tri.model"), std::string::npos) << verbose.err;

  // A missing image is a warning; -q keeps it off stderr.
  const std::string textured =
      "mtllib tri.mtl\nusemtl skin\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n";
  const std::string mtl = "newmtl skin\nmap_Kd missing.png\n";
  // The material file must be called tri.mtl, since the scene asks for it by that name. The image
  // it names is left out on purpose.
  ASSERT_TRUE(fixtures::WriteFile(dir / "skin.obj", Bytes(textured.begin(), textured.end())));
  ASSERT_TRUE(fixtures::WriteFile(dir / "tri.mtl", Bytes(mtl.begin(), mtl.end())));
  const auto warned = RunCommand(exporter, {dir / "skin.obj", dir / "skin"});
  EXPECT_EQ(warned.exitStatus, 0);
  EXPECT_NE(warned.err.find(": warning: "), std::string::npos) << warned.err;
  const auto quiet = RunCommand(exporter, {"-q", dir / "skin.obj", dir / "skin"});
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.err, "");

  // -j is a valid option of stripconv but not of the exporter, so it must be reported as unknown
  // here.
  const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
      {{dir / "tri.obj"}, "expected INPUT OUTBASE"},
      {{"-j", "2", dir / "tri.obj", dir / "x"}, "unknown option -j"},
      {{"--texture-depth", "3", dir / "tri.obj", dir / "x"}, "--texture-depth: '3' is not one of 4, 8, 16"},
      {{"--texture-size", "512", dir / "tri.obj", dir / "x"},
       "--texture-size: '512' is not one of 8, 16, 32, 64, 128, 256"},
      {{dir / "tri.obj", dir / "sub/"},
       "OUTBASE '" + dir / "sub/" + "' is not a base name: give one such as out/model"},
  };
  for (const auto& [args, message] : usage) {
    const auto result = RunCommand(exporter, args);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "stripconv-export: " + message + "\ntry 'stripconv-export --help'\n");
  }
  const auto missing = RunCommand(exporter, {dir / "missing.obj", dir / "x"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err, "stripconv-export: " + dir / "missing.obj" + ": No such file or directory\n");
}

// A model export converted without the skeleton beside it is a heap of parts.
TEST_F(CommandLine, AModelExportWithItsSkeletonBesideButNotGivenWarns) {
  // The first run has no skeleton beside the model and must stay silent. The second differs only
  // in snout.skeleton, which has the same base name, so the warning comes from that file's
  // presence. It remains a warning with status 0, and giving the skeleton as the second of three
  // files removes it.
  ASSERT_TRUE(fixtures::WriteFile(dir / "snout.model", QuadModel()));
  const auto alone = Run({dir / "snout.model", dir / "out"});
  EXPECT_EQ(alone.exitStatus, 0);
  EXPECT_EQ(alone.err, "");
  ASSERT_TRUE(fixtures::WriteFile(dir / "snout.skeleton", OneBoneSkeleton()));
  const auto warned = Run({dir / "snout.model", dir / "out"});
  EXPECT_EQ(warned.exitStatus, 0);
  EXPECT_EQ(warned.err, "stripconv: " + dir / "snout.model" + ": warning: no skeleton given, though " +
                            dir / "snout.skeleton" + " lies beside it; give MODEL SKELETON OUT to convert it " +
                            "with its bones\n");
  const auto given = Run({dir / "snout.model", dir / "snout.skeleton", dir / "out"});
  EXPECT_EQ(given.exitStatus, 0);
  EXPECT_EQ(given.err, "");
}

}  // namespace
}  // namespace stripconv
