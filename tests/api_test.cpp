/*
 * Runs conversions through the library and, for most of them, runs the command-line binary on the
 * same input, then demands identical bytes or identical error text. Inputs are written to a
 * temporary directory, and the command writes its output there under the stem "cli", so successive
 * runs in one test share those names. Where agreement could hide an option that both sides ignore,
 * the result is also compared with a default conversion. The remaining tests cover concurrent
 * calls, exact failure messages and the choice of scene files by name.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  // The pose stays empty when the command wrote no pose file, which matches an empty Result::pose.
  Bytes mesh, pose;
};

// The arguments are taken by value because the output stem is appended as the last one. A failed
// run is recorded with EXPECT, since a function that returns a value cannot use ASSERT.
CommandOutput RunStripconv(const TempDir& dir, std::vector<std::string> args) {
  args.push_back(dir / "cli");
  const auto run = RunCommand(STRIPCONV_BINARY, args);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  CommandOutput out{fixtures::ReadFile(dir / "cli.dsm"), {}};
  // A cli.dbp left by an earlier run in the same directory would be taken for this run's pose.
  // Loops that convert skinned input therefore delete it after each round.
  if (fixtures::FileExists(dir / "cli.dbp")) out.pose = fixtures::ReadFile(dir / "cli.dbp");
  return out;
}

TEST(LibraryApi, ConvertGivesTheCommandLinesBytes) {
  TempDir dir;
  const Bytes sample = fixtures::SampleModel().Build();
  ASSERT_TRUE(fixtures::WriteFile(dir / "sample.bin", sample));
  for (const bool optimize : {false, true}) {
    Options options;
    // The command below is given no job count, so equal bytes also show that two jobs change
    // nothing in the output.
    options.jobs = 2;
    options.optimize = optimize;
    const Result result = Convert(sample, {}, options);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> args{dir / "sample.bin"};
    // The flag goes in front of the input path, and RunStripconv then adds the output stem at the
    // end.
    if (optimize) args.insert(args.begin(), "--optimize");
    const CommandOutput cli = RunStripconv(dir, args);
    EXPECT_EQ(result.mesh, cli.mesh) << "optimize " << optimize;
    // No skeleton was passed, so there is no pose to write.
    EXPECT_TRUE(result.pose.empty());
    EXPECT_TRUE(result.error.empty());
  }
  for (const fixtures::SmallInput& input : fixtures::SmallInputs()) {
    // The sample above covers models without a skeleton; the skinned inputs add the second
    // argument and the pose bytes.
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
  // The quad uses a texture that exists, while the triangle's material names gone.png, which is
  // not written. The conversion must still succeed, with one warning and without listing the
  // absent image among the files read.
  import_test::WriteText(dir / "quad.obj",
                         "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n"
                         "usemtl bare\nf 1 3 2\n");
  import_test::WriteText(dir / "quad.mtl", "newmtl skin\nmap_Kd skin.tga\nnewmtl bare\nmap_Kd gone.png\n");
  import_test::WriteTga(dir / "skin.tga", 2, 1, {{255, 0, 0, 255}, {0, 0, 255, 128}});
  Options options;
  options.textureDepth = 8;
  options.scale = 100;
  const Result result = ConvertScene(dir / "quad.obj", options);
  ASSERT_TRUE(result.ok) << result.error;
  const CommandOutput cli = RunStripconv(dir, {"--texture-depth", "8", "--scale", "100", dir / "quad.obj"});
  EXPECT_EQ(result.mesh, cli.mesh);
  EXPECT_TRUE(result.pose.empty());
  // The order is part of the check: the scene first, then its material library, then the texture.
  EXPECT_EQ(result.filesRead, (std::vector<std::string>{dir / "quad.obj", dir / "quad.mtl", dir / "skin.tga"}));
  // ASSERT stops the test here if the count is wrong, so the next line cannot index an empty list.
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("gone.png"), std::string::npos) << result.warnings[0];

  // Replaces the 2 by 1 image with a 32 by 16 one, because a texture size of 8 needs something
  // larger than 8 to shrink.
  import_test::WriteTga(dir / "skin.tga", 32, 16, std::vector<import_test::Rgba>(32 * 16, {9, 9, 9, 255}));
  Options small = options;
  small.textureSize = 8;
  const Result scaled = ConvertScene(dir / "quad.obj", small);
  ASSERT_TRUE(scaled.ok) << scaled.error;
  EXPECT_EQ(
      scaled.mesh,
      RunStripconv(dir, {"--texture-depth", "8", "--texture-size", "8", "--scale", "100", dir / "quad.obj"}).mesh);
  // Converts the larger image again without the size option. Different bytes prove that the option
  // took effect and was not merely ignored by both sides.
  EXPECT_NE(scaled.mesh, ConvertScene(dir / "quad.obj", options).mesh);
}

// A strip of three quads without normals, folded by 30 and then 90 degrees
// across x, with one quad textured: each import option changes its bytes.
void WriteFoldedScene(const TempDir& dir) {
  // The four vertex rows have (y, z) of (0, 0), (1, 0), (1.866, 0.5) and (1.366, 1.366). The quads
  // between them run at 0, 30 and 120 degrees, which gives the folds of 30 and 90. No normals are
  // given, so the crease angle decides how they are made.
  import_test::WriteText(dir / "fold.obj",
                         "mtllib fold.mtl\n"
                         "v 0 0 0\nv 3 0 0\nv 0 1 0\nv 3 1 0\nv 0 1.866 0.5\nv 3 1.866 0.5\n"
                         "v 0 1.366 1.366\nv 3 1.366 1.366\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                         "usemtl plain\nf 1 2 4 3\nf 3 4 6 5\nusemtl skin\nf 5/1 6/2 8/3 7/4\n");
  import_test::WriteText(dir / "fold.mtl", "newmtl plain\nnewmtl skin\nmap_Kd skin.tga\n");
  std::vector<import_test::Rgba> texels;
  // Red rises in steps of 16 from 0 to 240, so the sixteen texels all have different colours.
  for (int i = 0; i < 16; ++i) texels.push_back({static_cast<uint8_t>(i * 16), 40, static_cast<uint8_t>(255 - i), 255});
  import_test::WriteTga(dir / "skin.tga", 4, 4, texels);
}

// Each option alone, set as the API and as the command line take it.
TEST(LibraryApi, EveryOptionGivesTheCommandLinesBytes) {
  TempDir dir;
  WriteFoldedScene(dir);
  const Result defaults = ConvertScene(dir / "fold.obj");
  ASSERT_TRUE(defaults.ok) << defaults.error;
  // Every case below is measured against the default bytes, so the test stops here if these
  // already disagree.
  ASSERT_EQ(RunStripconv(dir, {dir / "fold.obj"}).mesh, defaults.mesh);
  // Each row pairs a setter with the equivalent arguments. The crease angles lie on either side of
  // both folds: 20 is below 30 and 90, and 120 is above them. The 4 by 4 texture already fits a
  // size of 8, so that row expects no change, as do the job and import limit rows.
  const struct {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*set)(Options&);
    std::vector<std::string> args;
    // Set when the option must leave this scene's bytes alone. False requires a difference, so an
    // option that neither side applies fails the test.
    bool sameAsDefaults;
  } kCases[] = {
      {"flat", [](Options& o) { o.flat = true; }, {"--flat"}, false},
      {"crease 20", [](Options& o) { o.creaseDegrees = 20; }, {"--crease", "20"}, false},
      {"crease 120", [](Options& o) { o.creaseDegrees = 120; }, {"--crease", "120"}, false},
      {"up z", [](Options& o) { o.up = 'z'; }, {"--up", "z"}, false},
      {"up -z", [](Options& o) { o.up = 'z', o.upNegative = true; }, {"--up", "-z"}, false},
      {"up -y", [](Options& o) { o.up = 'y', o.upNegative = true; }, {"--up", "-y"}, false},
      {"up x", [](Options& o) { o.up = 'x'; }, {"--up", "x"}, false},
      {"scale", [](Options& o) { o.scale = 7; }, {"--scale", "7"}, false},
      {"texture depth 4", [](Options& o) { o.textureDepth = 4; }, {"--texture-depth", "4"}, false},
      {"texture depth 8", [](Options& o) { o.textureDepth = 8; }, {"--texture-depth", "8"}, false},
      {"optimize", [](Options& o) { o.optimize = true; }, {"--optimize"}, false},
      {"one job", [](Options& o) { o.jobs = 1; }, {"-j", "1"}, true},
      {"most jobs", [](Options& o) { o.jobs = 256; }, {"-j", "256"}, true},
      {"least import memory", [](Options& o) { o.importMemoryMib = 64; }, {"--import-memory", "64"}, true},
      {"shortest import time", [](Options& o) { o.importTimeoutSeconds = 1; }, {"--import-timeout", "1"}, true},
      {"texture size 8", [](Options& o) { o.textureSize = 8; }, {"--texture-size", "8"}, true},
      // The fold's every edge is a border, which simplification keeps; the
      // figures tests show it at work through the library.
      {"max triangles", [](Options& o) { o.maxTriangles = 3; }, {"--max-triangles", "3"}, true},
      {"simplify ratio", [](Options& o) { o.simplify = 0.5; }, {"--simplify", "0.5"}, true},
      {"max error", [](Options& o) { o.maxError = 0.5; }, {"--max-error", "0.5"}, true},
  };
  for (const auto& c : kCases) {
    // Adds the case name to any failure reported inside this round of the loop.
    SCOPED_TRACE(c.name);
    Options options;
    c.set(options);
    const Result result = ConvertScene(dir / "fold.obj", options);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> args = c.args;
    args.push_back(dir / "fold.obj");
    EXPECT_EQ(result.mesh, RunStripconv(dir, args).mesh);
    // Compares two truth values: whether the bytes equal the defaults, and whether they are meant
    // to.
    EXPECT_EQ(result.mesh == defaults.mesh, c.sameAsDefaults);
  }
}

// Values at the ends of each range are taken, as the command line takes them.
TEST(LibraryApi, OptionsAtTheirLimitsAreAccepted) {
  TempDir dir;
  WriteFoldedScene(dir);
  // Whether a limit value can be converted for this scene is left open, so the rows carry no
  // expected result.
  const struct {
    const char* name;
    void (*set)(Options&);
    std::vector<std::string> args;
  } kCases[] = {
      {"least scale", [](Options& o) { o.scale = 1e-6f; }, {"--scale", "1e-6"}},
      {"most scale", [](Options& o) { o.scale = 1e6f; }, {"--scale", "1e6"}},
      {"crease 0", [](Options& o) { o.creaseDegrees = 0; }, {"--crease", "0"}},
      {"crease 180", [](Options& o) { o.creaseDegrees = 180; }, {"--crease", "180"}},
      {"most import memory", [](Options& o) { o.importMemoryMib = 16777216; }, {"--import-memory", "16777216"}},
      {"longest import time", [](Options& o) { o.importTimeoutSeconds = 604800; }, {"--import-timeout", "604800"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Options options;
    c.set(options);
    // The result is not asserted yet, because the command's exit status decides below which
    // outcome is right.
    const Result result = ConvertScene(dir / "fold.obj", options);
    std::vector<std::string> args = c.args;
    // RunStripconv expects success, so the command is run directly and both the input and the
    // output stem are added here.
    args.insert(args.end(), {dir / "fold.obj", dir / "cli"});
    const auto run = RunCommand(STRIPCONV_BINARY, args);
    // Both sides must succeed with the same mesh or fail with the same message. The command's line
    // is the library's error with "stripconv: " in front and a line break behind.
    if (run.exitStatus == 0) {
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(result.mesh, fixtures::ReadFile(dir / "cli.dsm"));
    } else {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ("stripconv: " + result.error + "\n", run.err);
    }
  }
}

// The memory limit reaches the import: a scene too big for the least limit
// fails as it does on the command line.
TEST(LibraryApi, TheImportMemoryLimitIsTheCommandLines) {
  TempDir dir;
  std::string obj;
  // 300 by 300 gives 90,000 vertices, and the face loop runs from 1 to 89,699. Faces at the end of
  // a row reach into the next one, which does no harm, as only the size of the scene matters here.
  constexpr int kSide = 300;
  for (int i = 0; i < kSide; ++i) {
    for (int j = 0; j < kSide; ++j) obj += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
  }
  for (int a = 1; a + kSide + 1 <= kSide * kSide; ++a) {
    obj += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + kSide) + "\n";
  }
  import_test::WriteText(dir / "grid.obj", obj);
  Options options;
  // 64 MiB is the smallest limit accepted; 63 is among the refused values further down.
  options.importMemoryMib = 64;
  const Result result = ConvertScene(dir / "grid.obj", options);
  EXPECT_FALSE(result.ok);
  // The sanitizers' allocator reports its own out-of-memory and aborts.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(result.error,
            dir / "grid.obj" + ": the import needs more than its 64 MiB of memory; --import-memory MIB allows more");
#endif
  // Needs no fixed wording, so the two messages are compared in sanitizer builds as well.
  const auto run = RunCommand(STRIPCONV_BINARY, {"--import-memory", "64", dir / "grid.obj", dir / "cli"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "stripconv: " + result.error + "\n");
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
    // GTEST_SKIP leaves the whole test, not just this round, so one missing scene also skips those
    // after it.
    if (!std::filesystem::exists(scene.path)) GTEST_SKIP() << scene.path << ": install assimp-testmodels";
    const Result result = ConvertScene(scene.path);
    ASSERT_TRUE(result.ok) << result.error;
    const CommandOutput cli = RunStripconv(dir, {scene.path});
    EXPECT_EQ(result.mesh, cli.mesh) << scene.path;
    EXPECT_EQ(result.pose, cli.pose) << scene.path;
    // A pose must be present exactly when the scene is skinned.
    EXPECT_EQ(result.pose.empty(), !scene.skinned) << scene.path;
    ASSERT_FALSE(result.filesRead.empty());
    EXPECT_EQ(result.filesRead[0], scene.path);
    if (!scene.filesRead.empty()) {
      EXPECT_EQ(result.filesRead, scene.filesRead);
    }
    // Without this, a later scene that writes no pose would be compared with the pose of the one
    // before it.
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
  // One conversion of each kind, finished before any thread starts, gives the bytes that the
  // concurrent ones must match.
  const Result scene = ConvertScene(dir / "quad.obj", options);
  const Result model = Convert(sample, {}, options);
  ASSERT_TRUE(scene.ok && model.ok) << scene.error << model.error;

  // The vectors have their full size before the threads start. Each thread writes just its own
  // index, so nothing is reallocated and no lock is needed.
  std::vector<Result> scenes(4), models(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < scenes.size(); ++i) {
    // The index is copied because the loop goes on changing it. The rest is captured by reference,
    // which holds because the threads are joined before those objects go out of scope.
    threads.emplace_back([&, i] {
      scenes[i] = ConvertScene(dir / "quad.obj", options);
      models[i] = Convert(sample, {}, options);
    });
  }
  // The results may be read only after the join, which also orders the threads' writes before the
  // comparisons.
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].mesh, scene.mesh) << i;
    EXPECT_EQ(models[i].mesh, model.mesh) << i;
  }
}

TEST(LibraryApi, FailuresAreOneLineThatNamesTheInput) {
  TempDir dir;
  const Bytes sample = fixtures::SampleModel().Build();
  // The names appear in the messages; Convert works on the bytes passed to it, so no such files
  // have to exist.
  Options named;
  named.modelName = "crate.model";
  named.skeletonName = "crate.skeleton";
  Options badJobs;
  // One above the upper limit of 256; -1 further down is one below the lower limit of 0.
  badJobs.jobs = 257;
  Options badScale;
  // NaN compares false with everything, so a check that merely asks whether the scale is too small
  // or too large would let it through.
  badScale.scale = std::nanf("");
  Options badDepth;
  badDepth.textureDepth = 5;
  Options badSize;
  // 512 is a power of two, so it is the upper bound of 256 that refuses it.
  badSize.textureSize = 512;
  Options badUp;
  badUp.up = 'w';
  Options smallScale;
  // The nearest float below the limit. The message still prints it as 1e-06, because the
  // difference is lost in the printed digits.
  smallScale.scale = std::nextafter(1e-6f, 0.0f);
  Options wideCrease;
  wideCrease.creaseDegrees = std::nextafter(180.0, 181.0);
  Options negativeCrease;
  negativeCrease.creaseDegrees = -0.0001;
  Options fewMib, manyMib, noSeconds, tooManySeconds;
  // These four values sit one step outside the accepted ranges of 64 to 16777216 MiB and 1 to
  // 604800 seconds, whose ends the limits test above uses, apart from 64 and 1.
  fewMib.importMemoryMib = 63;
  manyMib.importMemoryMib = 16777217;
  noSeconds.importTimeoutSeconds = 0;
  tooManySeconds.importTimeoutSeconds = 604801;
  Options negativeJobs;
  negativeJobs.jobs = -1;
  import_test::WriteText(dir / "tri.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
  // The conversions run while this table is built, and the loop just inspects them. A bad job
  // count is reported without an input name, while the other messages begin with one.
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
      {"texture size", ConvertScene(dir / "tri.obj", badSize),
       dir / "tri.obj" + ": texture size 512 is not a power of two from 8 to 256"},
      {"up axis", ConvertScene(dir / "tri.obj", badUp), dir / "tri.obj" + ": up axis 'w' is not x, y, z or 0"},
      {"negative jobs", ConvertScene(dir / "tri.obj", negativeJobs), "jobs -1 is not between 0 and 256"},
      {"small scale", ConvertScene(dir / "tri.obj", smallScale),
       dir / "tri.obj" + ": scale 1e-06 is not 0 (chosen) or between 1e-06 and 1e+06"},
      {"wide crease", ConvertScene(dir / "tri.obj", wideCrease),
       dir / "tri.obj" + ": crease angle is not between 0 and 180 degrees"},
      {"negative crease", ConvertScene(dir / "tri.obj", negativeCrease),
       dir / "tri.obj" + ": crease angle is not between 0 and 180 degrees"},
      {"63 MiB", ConvertScene(dir / "tri.obj", fewMib),
       dir / "tri.obj" + ": the import's memory or time limit is out of range"},
      {"16777217 MiB", ConvertScene(dir / "tri.obj", manyMib),
       dir / "tri.obj" + ": the import's memory or time limit is out of range"},
      {"0 s", ConvertScene(dir / "tri.obj", noSeconds),
       dir / "tri.obj" + ": the import's memory or time limit is out of range"},
      {"604801 s", ConvertScene(dir / "tri.obj", tooManySeconds),
       dir / "tri.obj" + ": the import's memory or time limit is out of range"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(c.result.ok) << c.what;
    EXPECT_EQ(c.result.error, c.error) << c.what;
    // A failed conversion must hand back no partial output.
    EXPECT_TRUE(c.result.mesh.empty() && c.result.pose.empty()) << c.what;
  }
  // Inputs over the file limit are refused before a byte is read: the span
  // only reserves address space.
  constexpr size_t kOver = (size_t{256} << 20) + 1;
  // The mapping is one byte over 256 MiB. As no page is touched, it takes up address space but
  // hardly any memory.
  void* reserved = ::mmap(nullptr, kOver, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  const std::span<const uint8_t> huge(static_cast<const uint8_t*>(reserved), kOver);
  const std::string over = ": is 268435457 bytes, over the limit of 268435456 bytes";
  EXPECT_EQ(Convert(huge, {}, named).error, "crate.model" + over);
  // The model is valid here, so the message must come from the skeleton's own size check.
  EXPECT_EQ(Convert(sample, huge, named).error, "crate.skeleton" + over);
  ::munmap(reserved, kOver);

  // The import library crashes on a glTF skin without its bind matrices; the caller must not.
  const std::string skin = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
  // If the file is not installed, the stream yields nothing and the text stays empty. The search
  // then finds no match and the block below is passed over.
  std::ifstream in(skin, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  std::string crasher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search starts at "skins", so the key found is the first one from there on.
  const size_t matrices = crasher.find("\"inverseBindMatrices\"", crasher.find("\"skins\""));
  if (matrices != std::string::npos) {  // else assimp-testmodels is missing
    // Renaming the key hides the matrices from the importer. Both spellings are 21 characters with
    // their quotes, so the rest of the file stays where it was.
    import_test::WriteText(dir / "crash.gltf", crasher.replace(matrices, 21, "\"inverseBindMatrice_\""));
    const Result crashed = ConvertScene(dir / "crash.gltf");
    EXPECT_FALSE(crashed.ok);
    // A sanitizer's own report ends the child in its own way.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(crashed.error.rfind(dir / "crash.gltf" + ": the import library crashed on this file (SIG", 0), 0u)
        << crashed.error;
#endif
    // rfind with position 0 tests for a prefix. The name of the input must lead the message in
    // every build, whatever ended the import.
    EXPECT_EQ(crashed.error.rfind(dir / "crash.gltf" + ": ", 0), 0u) << crashed.error;
  }
  // The command line's own line for a missing scene, not the import library's.
  const Result missing = ConvertScene(dir / "missing.obj");
  EXPECT_FALSE(missing.ok);
  const auto cli = RunCommand(STRIPCONV_BINARY, {dir / "missing.obj", dir / "out"});
  // The command adds its own prefix and line break, and the next check makes sure that the
  // library's error contains no line break itself.
  EXPECT_EQ("stripconv: " + missing.error + "\n", cli.err);
  EXPECT_EQ(missing.error.find('\n'), std::string::npos);
}

TEST(LibraryApi, IsSceneFollowsTheCommandLine) {
  // The samples include an upper-case extension and a directory with a dot in its name, so the
  // test must ignore case and look at the last extension.
  for (const char* scene : {"a.obj", "b.GLTF", "c.dae", "d.fbx", "dir.x/e.3ds"}) EXPECT_TRUE(IsScene(scene)) << scene;
  // Besides the program's own formats, a name without an extension and an unknown one must be
  // refused as scenes.
  for (const char* own : {"a.model", "b.bin", "c.skeleton", "d.dsm", "e.dbp", "f.tim", "noextension", "g.txt"}) {
    EXPECT_FALSE(IsScene(own)) << own;
  }
  // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(Version(), STRIPCONV_VERSION);
}

}  // namespace
}  // namespace stripconv
