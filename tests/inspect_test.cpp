/*
 * Runs the built stripconv-inspect tool as a child process and checks its exit code, standard
 * output and standard error. Fixture builders make a small mesh and a matching pose in memory,
 * their bytes are written to per-process temporary files, and the paths go to the tool on a shell
 * command line. The expected texts are worked out from the counts in those two builders, so
 * changing a builder means recomputing them. Both output formats are covered, as are inputs that
 * must be refused.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures/mesh_file_fixture.h"
#include "fixtures/pose_file_fixture.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;

// The tool's path is derived from the converter's: a converter at build/stripconv gives
// build/tools/inspect/stripconv-inspect.
std::string InspectBinary() {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / "inspect" / "stripconv-inspect").string();
}

// Per-process names, so that parallel test runs do not share files.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_" + name;
}

struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

// The arguments are pasted into a shell command as they are, so callers put single quotes around
// their paths. Each call overwrites the same two capture files, so runs within one process must
// follow one another.
ToolRun Inspect(const std::string& arguments) {
  const std::string out = TempPath("inspect_stdout.txt"), err = TempPath("inspect_stderr.txt");
  const std::string command = "'" + InspectBinary() + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ToolRun run;
  // A command that did not exit normally, or could not be started, has no exit code and is
  // reported as -1, which matches neither the 0 nor the 1 the tests expect.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes o = fixtures::ReadFile(out), e = fixtures::ReadFile(err);
  run.out.assign(o.begin(), o.end());
  run.err.assign(e.begin(), e.end());
  return run;
}

// A failed write is recorded as a test failure, but the path is still returned and the test goes
// on.
std::string Write(const std::string& name, const Bytes& bytes) {
  const std::string path = TempPath(name);
  EXPECT_TRUE(fixtures::WriteFile(path, bytes));
  return path;
}

// A flat group with a swap (5 entries, 3 triangles, one a swap), a textured
// smooth group drawing from the cache, and one 8-bit texture.
fixtures::MeshFileFixture Mesh() {
  fixtures::MeshFileFixture mesh;
  mesh.AddVertices(5);
  fixtures::MeshStripFixture flat;
  flat.loads = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  // Each entry from the third on closes a triangle: 0 1 2, then 1 2 1, then 2 1 3. The middle one
  // repeats slot 1 and has no area, which makes it the swap.
  flat.slots = {0, 1, 2, 1, 3};
  fixtures::MeshStripFixture textured;
  textured.loads = {{4, 4}};
  // Slots 2 and 3 still hold what the flat strip loaded, so this triangle needs a single load, for
  // slot 4.
  textured.slots = {2, 3, 4};
  textured.uvs = {1, 2, 3};
  mesh.groups.push_back({0, 0, {flat}});
  mesh.groups.push_back({3, 0, {textured}});
  mesh.FillFaceNormals();
  fixtures::TimImage tim;
  tim.mode = 1;
  // Stored width counts 16-bit units, and at 8 bits per pixel each holds two pixels, so 16 units
  // are reported as 32 px.
  tim.storedWidth = 16;
  tim.height = 16;
  mesh.textures.push_back({"Bollocks", fixtures::BuildTim(tim)});
  return mesh;
}

// Hips holds vertices 0 and 1, which only the flat group draws; Leg holds
// the smooth triangle's three, which are its alone.
fixtures::PoseFileFixture Pose() {
  fixtures::PoseFileFixture pose;
  // The vertex range is half open: 0, 2 covers vertices 0 and 1, and Leg's 2, 5 covers 2, 3 and 4.
  fixtures::PoseBoneFixture root{"Hips", {}, {0, 0, 0, 4096}, {}, 0, 2, 1, 0, {}, {}};
  fixtures::PoseBoneFixture leg{"Leg", {}, {0, 0, 0, 4096}, {}, 2, 5, 0, 0, {}, {}};
  leg.exclusive = {{0, 4096, 0, 2}, {0, 4096, 0, 3}, {0, 4096, 0, 4}};
  pose.bones = {root, leg};
  pose.sharedVertices = {0, 1};
  return pose;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Inspect, TextSummaryShowsSectionsGroupsTexturesAndBones) {
  const std::string mesh = Write("inspect_a.dsm", Mesh().Build());
  const std::string pose = Write("inspect_a.dbp", Pose().Build());
  const ToolRun run = Inspect("'" + mesh + "' '" + pose + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty());
  const std::string& t = run.out;
  EXPECT_TRUE(Contains(t, "vertices               32         80        5")) << t;
  // The five vertices take 16 bytes each, so their section runs from 32 to 112, where the face
  // normals begin.
  EXPECT_TRUE(Contains(t, "faceNormals           112         24        3")) << t;
  EXPECT_TRUE(Contains(t, "group 0: flags 0x0000 flat, texture none")) << t;
  // 5 entries, 4 loads over 2 drawn triangles (the swap draws nothing).
  EXPECT_TRUE(Contains(t,
                       "1 strips, 2 drawn triangles, 3 strip triangles (1 swaps), 5 entries, 4 loads, "
                       "2.500 entries and 2.000 loads per drawn triangle"))
      << t;
  EXPECT_TRUE(Contains(t, "group 1: flags 0x0003 smooth textured, texture 0 \"Bollocks\"")) << t;
  // Both groups together: 5 + 3 entries and 4 + 1 loads over 2 + 1 drawn triangles, and 8 / 3
  // gives 2.667.
  EXPECT_TRUE(Contains(t, "total: 2 strips, 3 drawn triangles, 4 strip triangles (1 swaps), 8 entries, 5 loads, 2.667"))
      << t;
  // The pixels take 16 x 16 x 2 = 512 bytes; the 8-byte TIM header and the 12-byte image block
  // header bring that to 532.
  EXPECT_TRUE(Contains(t, "image 532 bytes: 8 bpp, 32 x 16 px at (640, 0)\n")) << t;
  EXPECT_TRUE(Contains(t, "2 bones, model shift 4, 2 shared vertices")) << t;
  // The leading newline ties the match to the start of a line, so the indentation is checked too:
  // two spaces for the root, two more for its child.
  EXPECT_TRUE(Contains(t, "\n  0 Hips: vertices 0 to 2 (2), normals 0 shared + 0 exclusive")) << t;
  EXPECT_TRUE(Contains(t, "\n    1 Leg: vertices 2 to 5 (3), normals 0 shared + 3 exclusive")) << t;
}

TEST(Inspect, JsonCarriesTheSameFigures) {
  const std::string mesh = Write("inspect_b.dsm", Mesh().Build());
  const std::string pose = Write("inspect_b.dbp", Pose().Build());
  const ToolRun withPose = Inspect("--json '" + mesh + "' '" + pose + "'");
  ASSERT_EQ(withPose.exitCode, 0) << withPose.err;
  const std::string& j = withPose.out;
  EXPECT_TRUE(Contains(j, "\"schema\": 1")) << j;
  EXPECT_TRUE(Contains(j, "{\"name\": \"faceNormals\", \"offset\": 112, \"size\": 24, \"count\": 3}")) << j;
  EXPECT_TRUE(Contains(j,
                       "\"strips\": 1, \"triangles\": 3, \"stripTriangles\": 3, \"swaps\": 1, \"drawnTriangles\": 2, "
                       "\"entries\": 5, \"loads\": 4, \"entriesPerTriangle\": 2.500"))
      << j;
  EXPECT_TRUE(Contains(j,
                       "\"textured\": true, \"coloured\": false, \"textureIndex\": 0, "
                       "\"texture\": 0"))
      << j;
  EXPECT_TRUE(Contains(j, "\"name\": \"Bollocks\", \"imageSize\": 532, \"bitsPerPixel\": 8")) << j;
  EXPECT_TRUE(Contains(j, "\"clut\": null")) << j;
  EXPECT_TRUE(Contains(j,
                       "{\"index\": 1, \"name\": \"Leg\", \"parent\": 0, \"depth\": 1, "
                       "\"firstChild\": null"))
      << j;

  // Written under a stem that has no .dbp beside it, so this run has no pose file either by
  // argument or by matching name.
  const std::string alone = Write("inspect_b_alone.dsm", Mesh().Build());
  const ToolRun meshOnly = Inspect("--json '" + alone + "'");
  ASSERT_EQ(meshOnly.exitCode, 0) << meshOnly.err;
  EXPECT_TRUE(Contains(meshOnly.out, "\"pose\": null")) << meshOnly.out;
}

TEST(Inspect, BadInputGivesOneLineAndExitOne) {
  Bytes truncated = Mesh().Build();
  truncated.resize(truncated.size() - 3);
  const std::string mesh = Write("inspect_c.dsm", Mesh().Build());
  const std::string cut = Write("inspect_cut.dsm", truncated);
  fixtures::PoseFileFixture tooWide = Pose();
  // The mesh has only 5 vertices, so an end of 9 shows up when the pose is compared with it; the
  // expected message therefore names the mesh file.
  tooWide.bones[1].vertexEnd = 9;
  const std::string widePose = Write("inspect_wide.dbp", tooWide.Build());
  const std::string cutPose = Write("inspect_cut.dbp", Bytes(5, 0));
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"'" + cut + "'", "stripconv-inspect: " + cut + ": "},
      {"/nonexistent/m.dsm", "stripconv-inspect: /nonexistent/m.dsm: "},
      {"'" + mesh + "' '" + cutPose + "'", "stripconv-inspect: " + cutPose + ": is 5 bytes"},
      {"'" + mesh + "' '" + widePose + "'", "beyond the 5 vertices of " + mesh},
  };
  for (const Case& c : cases) {
    const ToolRun run = Inspect(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments;
    // Even when the mesh is good and only the pose is refused, no part of a summary may have been
    // printed.
    EXPECT_TRUE(run.out.empty()) << c.arguments;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    // The first newline must be the last character, which means exactly one line. Empty output
    // would pass here too, since both sides wrap to npos, so the message check above is what rules
    // it out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

}  // namespace
}  // namespace stripconv
