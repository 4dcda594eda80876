/*
 * Runs the built stripconv-inspect as a child process on small mesh and pose files and checks what
 * its user sees: exit status, stdout, stderr and the files left behind. Most tests write the same
 * one-triangle mesh into a temporary directory of their own, pass paths in that directory as
 * arguments and look there for the results, reading pictures back through libpng. The expected
 * statuses are 0 for success, 2 for a wrong command line and 1 for input or output that fails.
 * Error texts are matched by their beginning or a part, except where the whole text is compared.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/mesh_file_fixture.h"
#include "fixtures/pose_file_fixture.h"
#include "fixtures/run_command.h"
#include "inspect/mesh_render.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::CommandResult;
using fixtures::TempDir;

// The path is worked out from the main program's: with STRIPCONV_BINARY at build/stripconv it is
// build/tools/inspect/stripconv-inspect. The tests therefore depend on the layout of the build
// directory.
std::string InspectBinary() {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / "inspect" / "stripconv-inspect").string();
}

CommandResult Inspect(const std::vector<std::string>& args) { return fixtures::RunCommand(InspectBinary(), args); }

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Rows follow each other from the top without padding, four bytes a pixel: in a picture 96 wide,
  // At(1, 2) starts at byte (2 * 96 + 1) * 4 = 772. The caller keeps x and y inside the picture.
  const uint8_t* At(int32_t x, int32_t y) const {
    return rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  }
};

bool ReadPng(const std::string& path, Picture& out) {
  png_image image;
  // libpng's simplified reader expects a zeroed structure with its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format has to be chosen between the two calls: PNG_IMAGE_SIZE depends on it as well as on
  // the width and height just read from the header. A 2 x 1 picture gives 8 bytes in RGBA, and the
  // row stride of 0 below means tightly packed rows, as At() expects.
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// One textured triangle on a 16-bit 2 x 1 texture whose second texel is
// transparent.
Bytes TexturedTriangle() {
  fixtures::TimImage tim;
  tim.mode = 2;
  tim.storedWidth = 2;
  tim.height = 1;
  Bytes image = fixtures::BuildTim(tim);
  const uint8_t texels[4] = {0x1F, 0x00, 0x00, 0x00};
  // The two 16-bit pixels are the last four bytes of the image, low byte first: 0x001F is full
  // red, as red has the lowest five bits, and 0x0000 is the transparent one.
  std::memcpy(image.data() + image.size() - 4, texels, 4);
  fixtures::MeshFileFixture mesh;
  mesh.vertices = {MeshVertex{0, 0, 0, 0, 0, 4096, 0, 0}, MeshVertex{160, 0, 0, 0, 0, 4096, 0, 0},
                   MeshVertex{0, -160, 0, 0, 0, 4096, 0, 0}};
  fixtures::MeshStripFixture strip;
  // A load pairs a vertex with the slot it goes into, and the strip then names slots. The low byte
  // of a uv is u and the high byte v, so the third corner, with uv 1, lies on the second texel.
  strip.loads = {{0, 0}, {1, 1}, {2, 2}};
  strip.slots = {0, 1, 2};
  strip.uvs = {0, 0, 1};
  // Flag 2 makes the group textured, and the 0 after it is the index of the texture added below.
  mesh.groups.push_back({2, 0, {strip}});
  mesh.FillFaceNormals();
  mesh.textures.push_back({"Bollocks", image});
  return mesh.Build();
}

TEST(InspectExportCli, WritesAPictureAndAnObjWithItsTextures) {
  TempDir dir;
  const std::string mesh = dir / "m.dsm";
  ASSERT_TRUE(fixtures::WriteFile(mesh, TexturedTriangle()));
  // The -v is needed for the summary checked below, since a run that exports files prints none by
  // default.
  const CommandResult run = Inspect(
      {mesh, "--png", dir / "p.png", "--size", "96x64", "--view", "iso", "--textured", "--obj", dir / "o.obj", "-v"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("1 strips, 1 drawn triangles"), std::string::npos) << run.out;

  Picture picture;
  ASSERT_TRUE(ReadPng(dir / "p.png", picture));
  ASSERT_EQ(picture.width, 96);
  ASSERT_EQ(picture.height, 64);
  // Counts pixels that are neither background nor legend, so the legend alone cannot pass for a
  // drawn model. The comparison adds 1 or 0.
  size_t drawn = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.At(x, y);
      const inspect::Rgb rgb{p[0], p[1], p[2]};
      drawn += rgb != inspect::kBackground && rgb != inspect::kLegendColour;
      EXPECT_EQ(p[3], 255);
    }
  }
  // A loose lower bound out of 96 * 64 = 6144 pixels, which leaves the exact edges of the triangle
  // open.
  EXPECT_GT(drawn, 50u);
  const uint8_t* corner = picture.At(picture.width - 1, picture.height - 1);
  EXPECT_EQ((inspect::Rgb{corner[0], corner[1], corner[2]}), inspect::kBackground);

  for (const char* name : {"o.obj", "o.mtl"}) EXPECT_TRUE(fixtures::FileExists(dir / name)) << name;
  Picture texture;
  // The texture's file name is built from the OBJ's: "o.obj" gives "o_texture_0.png", where 0 is
  // the texture's index.
  ASSERT_TRUE(ReadPng(dir / "o_texture_0.png", texture));
  ASSERT_EQ(texture.width, 2);
  ASSERT_EQ(texture.height, 1);
  // Five-bit red 31 widens to 255 with full alpha, and the zero texel keeps alpha 0 in the file.
  EXPECT_EQ(std::vector<uint8_t>(texture.rgba.begin(), texture.rgba.end()),
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
}

TEST(InspectExportCli, OnlyASkinnedMeshKeepsItsOrientation) {
  TempDir dir;
  const std::string mesh = dir / "m.dsm";
  ASSERT_TRUE(fixtures::WriteFile(mesh, TexturedTriangle()));
  fixtures::PoseFileFixture twoBones;
  twoBones.bones = {{"Hips", {}, {0, 0, 0, 4096}, {}, 0, 2, 1, 0, {}, {}},
                    {"Leg", {}, {0, 0, 0, 4096}, {}, 2, 3, 0, 0, {}, {}}};
  // No smooth group, so no normals: every vertex is in the shared list.
  twoBones.sharedVertices = {0, 1, 2};
  fixtures::PoseFileFixture oneBone;
  oneBone.bones = {{"Hips", {}, {0, 0, 0, 4096}, {}, 0, 3, 0, 0, {}, {}}};
  const std::string skinned = dir / "two.dbp", rigid = dir / "one.dbp";
  ASSERT_TRUE(fixtures::WriteFile(skinned, twoBones.Build()));
  ASSERT_TRUE(fixtures::WriteFile(rigid, oneBone.Build()));
  struct Case {
    std::vector<std::string> poseArgs;
    std::string thirdVertex;  // stored as (0, -160, 0)
  };
  // The third vertex is stored at y -160, which is -10 in units of 16. Without a pose, or with a
  // pose of one bone, the export turns the model and y becomes 10; with two bones it stays -10. A
  // pose file alone is thus not enough to make a mesh skinned.
  const Case cases[] = {
      {{}, "v 0.0000 10.0000 0.0000\n"},
      {{rigid}, "v 0.0000 10.0000 0.0000\n"},
      {{skinned}, "v 0.0000 -10.0000 0.0000\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {mesh};
    args.insert(args.end(), c.poseArgs.begin(), c.poseArgs.end());
    args.insert(args.end(), {"--obj", dir / "o.obj"});
    const CommandResult run = Inspect(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Bytes obj = fixtures::ReadFile(dir / "o.obj");
    EXPECT_NE(std::string(obj.begin(), obj.end()).find(c.thirdVertex), std::string::npos) << c.thirdVertex;
  }
}

TEST(InspectExportCli, UsageErrorsExitTwo) {
  TempDir dir;
  const std::string mesh = dir / "m.dsm";
  ASSERT_TRUE(fixtures::WriteFile(mesh, TexturedTriangle()));
  // In order: a size without a height, a width too small, a height too large, text after the size,
  // an unknown view, two picture options without a picture to apply them to, and an OBJ path with
  // another extension.
  const std::vector<std::vector<std::string>> cases = {
      {mesh, "--png", dir / "p.png", "--size", "512"},
      {mesh, "--png", dir / "p.png", "--size", "16x512"},
      {mesh, "--png", dir / "p.png", "--size", "512x5000"},
      {mesh, "--png", dir / "p.png", "--size", "64x64x"},
      {mesh, "--png", dir / "p.png", "--view", "back"},
      {mesh, "--textured"},
      {mesh, "--view", "top"},
      {mesh, "--obj", dir / "o.txt"},
  };
  for (const auto& args : cases) {
    const CommandResult run = Inspect(args);
    EXPECT_EQ(run.exitStatus, 2) << args.back() << "\n" << run.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("stripconv-inspect: ", 0), 0u) << run.err;
    // The first five cases name p.png, so a bad option has to be found before any picture is
    // written.
    EXPECT_FALSE(fixtures::FileExists(dir / "p.png"));
  }
  const CommandResult bare = Inspect({});
  EXPECT_EQ(bare.exitStatus, 2);
  EXPECT_EQ(bare.err,
            "stripconv-inspect: expected MESH [POSE], the mesh file to inspect\n"
            "try 'stripconv-inspect --help'\n");
}

// A scene given where a mesh file belongs is named for what it is not.
TEST(InspectExportCli, AFileOfAnotherKindIsNotAMeshFile) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(
      dir / "s.dae", fixtures::Bytes{'<', '?',  'x', 'm', 'l', ' ',  'v', 'e', 'r', 's', 'i', 'o', 'n', '=',
                                     '"', '1',  '"', '?', '>', '\n', '<', 'C', 'O', 'L', 'L', 'A', 'D', 'A',
                                     '>', '\n', ' ', ' ', ' ', ' ',  ' ', ' ', ' ', ' ', ' ', '\n'}));
  const CommandResult run = Inspect({dir / "s.dae"});
  // The command line itself is well formed, so the status is 1 and not the 2 of a usage error.
  EXPECT_EQ(run.exitStatus, 1);
  // The / operator binds tighter than +, so dir / "s.dae" is joined to a path before the texts
  // around it are added.
  EXPECT_EQ(run.err.rfind("stripconv-inspect: " + dir / "s.dae" + ": is not a mesh file (header: vertex section", 0),
            0u)
      << run.err;
}

TEST(InspectExportCli, FailuresGiveOneLineAndNoSummary) {
  TempDir dir;
  const std::string good = dir / "m.dsm";
  ASSERT_TRUE(fixtures::WriteFile(good, TexturedTriangle()));
  Bytes truncated = TexturedTriangle();
  // One missing byte at the end is enough for the reader to refuse the file.
  truncated.resize(truncated.size() - 1);
  const std::string cut = dir / "cut.dsm";
  ASSERT_TRUE(fixtures::WriteFile(cut, truncated));
  // An 8-bit texture whose fixture pixels index far beyond its 4-entry CLUT.
  fixtures::MeshFileFixture badTexture;
  badTexture.vertices = {MeshVertex{0, 0, 0, 0, 0, 4096, 0, 0}, MeshVertex{16, 0, 0, 0, 0, 4096, 0, 0},
                         MeshVertex{0, 16, 0, 0, 0, 4096, 0, 0}};
  fixtures::MeshStripFixture strip;
  strip.loads = {{0, 0}, {1, 1}, {2, 2}};
  strip.slots = {0, 1, 2};
  strip.uvs = {0, 0, 0};
  badTexture.groups.push_back({3, 0, {strip}});
  fixtures::TimImage tim;
  tim.mode = 1;
  tim.clut = true;
  tim.clutWidth = 4;
  // The stored width counts 16-bit units, so 1 means two 8-bit pixels in the row.
  tim.storedWidth = 1;
  tim.height = 1;
  badTexture.textures.push_back({"Bollocks", fixtures::BuildTim(tim)});
  const std::string bad = dir / "bad.dsm";
  ASSERT_TRUE(fixtures::WriteFile(bad, badTexture.Build()));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The second case names the texture and not the OBJ, as the texture is the first output that
  // cannot be created in a missing directory. The last two reach the same bad texture through the
  // picture and through the OBJ.
  const Case cases[] = {
      {{cut, "--png", dir / "p.png"}, cut + ": "},
      {{good, "--obj", dir / "missing/o.obj"}, dir / "missing/o_texture_0.png"},
      {{bad, "--png", dir / "p.png", "--textured"}, bad + ": texture 0: pixel (0, 0) uses CLUT"},
      {{bad, "--obj", dir / "o.obj"}, "beyond the 4 entries"},
  };
  for (const Case& c : cases) {
    const CommandResult run = Inspect(c.args);
    EXPECT_EQ(run.exitStatus, 1) << c.message;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(run.err.rfind("stripconv-inspect: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The first line break is also the last character, so the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  EXPECT_FALSE(fixtures::FileExists(dir / "p.png"));
  EXPECT_FALSE(fixtures::FileExists(dir / "o.obj"));
}

// Summaries, help and versions that cannot reach stdout fail with one line.
TEST(InspectExportCli, TextThatCannotReachStdoutIsAFailure) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "m.dsm", TexturedTriangle()));
  const std::string exporter =
      (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / "stripconv-export").string();
  const struct {
    std::string tool, name, args;
  } kCases[] = {
      {InspectBinary(), "stripconv-inspect", dir / "m.dsm"},
      {InspectBinary(), "stripconv-inspect", "--json " + dir / "m.dsm"},
      {InspectBinary(), "stripconv-inspect", "--help"},
      {InspectBinary(), "stripconv-inspect", "--version"},
      {exporter, "stripconv-export", "--help"},
      {exporter, "stripconv-export", "--version"},
  };
  for (const auto& c : kCases) {
    // With sh -c, the argument after the command text becomes $0, so the quoted tool path survives
    // spaces while c.args is split into words by the shell. On Linux each write to /dev/full fails
    // with "No space left on device". Buffered output may meet that error only when flushed, so
    // the tools have to check the flush too.
    const auto result = fixtures::RunCommand("/bin/sh", {"-c", "\"$0\" " + c.args + " >/dev/full", c.tool});
    EXPECT_EQ(result.exitStatus, 1) << c.name << " " << c.args;
    EXPECT_EQ(result.err, c.name + ": cannot write to standard output: No space left on device\n") << c.args;
  }
}

TEST(InspectExportCli, ExportsAreSilentUnlessAsked) {
  TempDir dir;
  const std::string mesh = dir / "m.dsm";
  ASSERT_TRUE(fixtures::WriteFile(mesh, TexturedTriangle()));
  struct Case {
    std::vector<std::string> args;
    bool summary;
    std::string warning;  // empty: stderr stays empty
  };
  // A textured group that names a texture the file does not have.
  fixtures::MeshFileFixture missing;
  missing.AddVertices(3);
  fixtures::MeshStripFixture strip;
  strip.loads = {{0, 0}, {1, 1}, {2, 2}};
  strip.slots = {0, 1, 2};
  strip.uvs = {0, 0, 0};
  missing.groups.push_back({2, 5, {strip}});
  missing.FillFaceNormals();
  const std::string noTexture = dir / "missing.dsm";
  ASSERT_TRUE(fixtures::WriteFile(noTexture, missing.Build()));
  const std::string png = dir / "p.png", obj = dir / "o.obj", html = dir / "v.html";
  // The summary appears with -v or when no output is asked for, and -q drops the warnings. The
  // texture warning is expected with --textured, where the missing texture would have been used.
  const Case cases[] = {
      {{mesh, "--png", png}, false, ""},
      {{mesh, "--obj", obj, "--html", html}, false, ""},
      {{mesh, "--png", png, "-v"}, true, ""},
      {{mesh, "--png", png, "--bone-space"},
       false,
       "stripconv-inspect: " + mesh + ": warning: --bone-space changes nothing without a pose file"},
      {{mesh, "--png", png, "--bone-space", "-q"}, false, ""},
      {{mesh}, true, ""},
      {{noTexture, "--png", png, "--textured"},
       false,
       "stripconv-inspect: " + noTexture +
           ": warning: group 0 names texture 5, which the file does not have; it is drawn "
           "untextured\n"},
      {{noTexture, "--png", png, "-q"}, false, ""},
  };
  for (const Case& c : cases) {
    const CommandResult run = Inspect(c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Comparing the search result with c.summary checks both ways: a missing summary fails, and so
    // does an unwanted one.
    EXPECT_EQ(run.out.find("1 strips, 1 drawn triangles") != std::string::npos, c.summary) << run.out;
    if (c.warning.empty()) {
      EXPECT_TRUE(run.err.empty()) << run.err;
    } else {
      EXPECT_EQ(run.err.rfind(c.warning, 0), 0u) << run.err;
    }
  }
  const CommandResult version = Inspect({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, std::string("stripconv-inspect ") + STRIPCONV_VERSION + "\n");
}

TEST(InspectExportCli, OutputsAppearTogetherOrNotAtAll) {
  TempDir dir;
  const std::string mesh = dir / "m.dsm";
  ASSERT_TRUE(fixtures::WriteFile(mesh, TexturedTriangle()));
  // An earlier OBJ stays as it was when the material library cannot be written.
  ASSERT_TRUE(fixtures::WriteFile(dir / "o.obj", Bytes{'o', 'l', 'd'}));
  // A directory in the place of o.mtl makes that write fail even for root, whom file permissions
  // would not stop.
  std::filesystem::create_directory(dir / "o.mtl");
  const CommandResult run = Inspect({mesh, "--obj", dir / "o.obj", "--png", dir / "p.png"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err.rfind("stripconv-inspect: " + dir / "o.mtl" + ": ", 0), 0u) << run.err;
  EXPECT_EQ(fixtures::ReadFile(dir / "o.obj"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(fixtures::FileExists(dir / "o_texture_0.png"));
  EXPECT_FALSE(fixtures::FileExists(dir / "p.png"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // Outputs prepared under hidden temporary names would show up here if the failed run left them
    // behind.
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

}  // namespace
}  // namespace stripconv
