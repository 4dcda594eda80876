// Many models at once: --out-dir, --same-scale, and the shell glob that
// would otherwise overwrite a second model beside itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/run_command.h"
#include "import_test_files.h"
#include "io/binary_file.h"

namespace stripconv {
namespace {

using fixtures::FileExists;
using fixtures::RunCommand;
using fixtures::TempDir;
using import_test::WriteText;

fixtures::CommandResult Stripconv(const std::vector<std::string>& args) { return RunCommand(STRIPCONV_BINARY, args); }

// Reads a whole output file for comparison. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value; a failed read is recorded and the comparison still runs.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes).ok()) << path;
  return bytes;
}

// A triangle whose largest coordinate is `size`.
std::string Triangle(int size) {
  const std::string s = std::to_string(size);
  return "v 0 0 0\nv " + s + " 0 0\nv 0 " + s + " 0\nf 1 2 3\n";
}

// Puts three scenes into a folder that each test gets anew: two triangles whose sizes differ by a
// factor of ten, which makes their automatic scales differ, and one whose only face names the same
// vertex three times and cannot be converted.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(dir / "car.obj", Triangle(10));
    WriteText(dir / "wheel.obj", Triangle(1));
    WriteText(dir / "broken.obj", "v 0 0 0\nf 1 1 1\n");
  }
  TempDir dir;
};

// Without --out-dir the second file stands where OUT belongs, so an expanded glob would take a
// model for the output name. That is refused as a usage error, status 2. export.model is empty, so
// its name and its existence must be enough to refuse it, while the existing notes.txt is still
// accepted as a base name.
TEST_F(Batch, AGlobOfModelsIsRefusedAndWritesNothing) {
  WriteText(dir / "c.obj", Triangle(2));
  WriteText(dir / "export.model", "");
  const std::vector<std::vector<std::string>> kCases = {
      {dir / "car.obj", dir / "wheel.obj", dir / "c.obj", dir / "broken.obj"},
      {dir / "car.obj", dir / "wheel.obj"},
      {dir / "car.obj", dir / "export.model"},
  };
  for (const std::vector<std::string>& args : kCases) {
    SCOPED_TRACE(args[1]);
    const fixtures::CommandResult run = Stripconv(args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("is an existing model or scene, not an output base name; to convert several "
                           "files give --out-dir DIR"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(args[1] + ".dsm"));
  }
  // A base name that is not there yet, or names no model, is as before.
  WriteText(dir / "notes.txt", "");
  EXPECT_EQ(Stripconv({dir / "car.obj", dir / "notes.txt"}).exitStatus, 0);
  EXPECT_TRUE(FileExists(dir / "notes.txt.dsm"));
}

TEST_F(Batch, EachModelGoesIntoTheFolderWithALineAndTheWorstStatus) {
  // The broken model stands between two good ones, so wheel.obj shows that a failure does not end
  // the batch, and status 1 shows that a later success does not hide it. The scales follow from
  // the sizes: 1875 / 10 = 187.5 and 1875 / 1 = 1875.
  const fixtures::CommandResult run =
      Stripconv({"--out-dir", dir / "out", "-q", dir / "car.obj", dir / "broken.obj", dir / "wheel.obj"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.out.find(dir / "car.obj: wrote " + dir / "out/car.dsm, 1 drawn triangle, scale 187.5\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(dir / "wheel.obj: wrote " + dir / "out/wheel.dsm, 1 drawn triangle, scale 1875\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("broken"), std::string::npos);
  // rfind with position 0 can only match at the start. Together with the count of newlines it
  // proves that the failure is the only thing on stderr.
  EXPECT_EQ(run.err.rfind("stripconv: " + dir / "broken.obj: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(FileExists(dir / "out/broken.dsm"));
  // The bytes of a run of its own, whatever the options passed on.
  for (const std::string name : {"car", "wheel"}) {
    ASSERT_EQ(Stripconv({"-q", dir / (name + ".obj"), dir / name}).exitStatus, 0);
    EXPECT_EQ(Bytes(dir / ("out/" + name + ".dsm")), Bytes(dir / (name + ".dsm"))) << name;
  }
  ASSERT_EQ(Stripconv({"--out-dir", dir / "flat", "--flat", "--scale", "2", dir / "car.obj"}).exitStatus, 0);
  ASSERT_EQ(Stripconv({"--flat", "--scale", "2", dir / "car.obj", dir / "car2"}).exitStatus, 0);
  EXPECT_EQ(Bytes(dir / "flat/car.dsm"), Bytes(dir / "car2.dsm"));

  const std::string skin = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
  // This part stands last because the skip leaves the test here; the checks above have run by
  // then. The scene has bones, so it must give a pose file too.
  if (!std::filesystem::exists(skin)) GTEST_SKIP() << "install assimp-testmodels";
  const fixtures::CommandResult skinned = Stripconv({"--out-dir", dir / "skin", skin});
  EXPECT_EQ(skinned.exitStatus, 0) << skinned.err;
  EXPECT_TRUE(FileExists(dir / "skin/simple_skin.dsm") && FileExists(dir / "skin/simple_skin.dbp"));
  EXPECT_NE(skinned.out.find("and " + dir / "skin/simple_skin.dbp"), std::string::npos) << skinned.out;
}

TEST_F(Batch, SameScaleGivesEveryPartTheLargestOnesScale) {
  // The small wheel comes first on purpose: its scale depends on the car, which comes later, so
  // the models must all be measured before the first is converted. The car, being the largest,
  // must come out as in a run of its own, and the wheel as if 187.5 had been given with --scale.
  const fixtures::CommandResult run =
      Stripconv({"--out-dir", dir / "out", "--same-scale", dir / "wheel.obj", dir / "car.obj"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("wheel.dsm, 1 drawn triangle, scale 187.5\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("car.dsm, 1 drawn triangle, scale 187.5\n"), std::string::npos) << run.out;
  ASSERT_EQ(Stripconv({"--scale", "187.5", dir / "wheel.obj", dir / "wheel"}).exitStatus, 0);
  EXPECT_EQ(Bytes(dir / "out/wheel.dsm"), Bytes(dir / "wheel.dsm"));
  ASSERT_EQ(Stripconv({dir / "car.obj", dir / "car"}).exitStatus, 0);
  EXPECT_EQ(Bytes(dir / "out/car.dsm"), Bytes(dir / "car.dsm"));
}

TEST_F(Batch, OptionsThatCannotHoldAreUsageErrors) {
  std::filesystem::create_directories(dir / "sub");
  WriteText(dir / "sub/car.fbx", "");
  // Each message is only a part of the expected error. car.obj and sub/car.fbx differ in folder
  // and extension but would both become out/car.dsm; the .fbx file is empty, so the clash must be
  // found from the names.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"--out-dir", dir / "out"}, "--out-dir: give one or more MODEL files"},
      {{"--out-dir", dir / "out", dir / "car.obj", dir / "sub/car.fbx"}, "car.fbx would both write "},
      {{"--out-dir", dir / "out", "--report", dir / "r.json", dir / "car.obj"},
       "--report and --depfile take one MODEL"},
      {{"--out-dir", dir / "out", "--same-scale", "--scale", "2", dir / "car.obj"}, "--same-scale chooses the scale"},
      {{"--same-scale", dir / "car.obj", dir / "car"}, "--same-scale takes --out-dir DIR"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const fixtures::CommandResult run = Stripconv(c.args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Usage errors have to be found before the output folder is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
}  // namespace stripconv
