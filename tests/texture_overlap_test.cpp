// Textures that overlap in the frame buffer, as the run report, the
// inspector's text and JSON, and its picture show them, from a model export
// whose TIM images overlap by construction.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "figures_agreement.h"
#include "fixtures/run_command.h"
#include "inspect/mesh_render.h"
#include "inspect/mesh_textures.h"
#include "mesh/mesh_file_reader.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::RunCommand;
using fixtures::TempDir;

// The inspector is looked up relative to the converter's own binary, so both must come from one
// build tree with the tool under tools/inspect.
std::string InspectPath() {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools/inspect/stripconv-inspect").string();
}

// Counts every place where part begins, moving on by one character after each hit, so hits may
// share characters. The tests compare with exact counts, which catches a line printed twice as
// well as one left out.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Texture 1's CLUT lies on texture 0's image, texture 3's on its own image;
// texture 2 is apart. The left triangle draws with texture 0, the right one
// with texture 2.
fixtures::Bytes OverlappingModel() {
  fixtures::ModelFixture model;
  // Two triangles of the same size with a wide gap between them: one spans x 0 to 64, the other
  // 256 to 320. The middle of the model, x = 160, falls in the gap, which lets the picture test
  // tell them apart by canvas half.
  model.vertices = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {256, 0, 0}, {320, 0, 0}, {256, 64, 0}};
  fixtures::TimImage apart, under;
  // Eight stored units by eight rows from x = 640, so this image covers columns 640 to 647 and
  // rows 0 to 7.
  under.x = 640;
  under.storedWidth = under.height = 8;
  fixtures::TimImage paletted = fixtures::FourBitTim(4, 4);
  paletted.x = 768;
  // The CLUT starts at (640, 2), inside the image above, while the paletted image itself sits
  // clear of it at x = 768.
  paletted.clutX = 640;
  paletted.clutY = 2;
  apart.x = 832;
  fixtures::TimImage onItself = fixtures::FourBitTim(4, 4);
  // The image is four rows high and its CLUT starts in the same column on row 3, the last of them,
  // so this texture overlaps with no other texture involved.
  onItself.x = onItself.clutX = 896;
  onItself.clutY = 3;
  // The order here gives the texture indices that the faces below and the expected messages use.
  model.textures = {fixtures::BuildTim(under), fixtures::BuildTim(paletted), fixtures::BuildTim(apart),
                    fixtures::BuildTim(onItself)};
  model.AddFace(0, 1, 2, fixtures::kTextured).textureIndex = 0;
  model.AddFace(3, 4, 5, fixtures::kTextured).textureIndex = 2;
  return model.Build();
}

TEST(TextureOverlap, ReportAndInspectorNameTheOverlappingTextures) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", OverlappingModel()));
  const auto run = RunCommand(STRIPCONV_BINARY, {"--report", dir / "report.json", dir / "model.bin", dir / "out"});
  // Without a successful conversion there is no report and no out.dsm, so the checks below would
  // only repeat this failure.
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string report = figures_test::ReadText(dir / "report.json");
  // Position and verdict are matched as one string, so a flag attached to the wrong texture fails
  // even if the number of flags is right.
  EXPECT_EQ(Count(report, "\"x\": 640, \"y\": 0, \"clutX\": null, \"clutY\": null, \"overlaps\": true}"), 1) << report;
  EXPECT_EQ(Count(report, "\"x\": 768, \"y\": 0, \"clutX\": 640, \"clutY\": 2, \"overlaps\": true}"), 1) << report;
  EXPECT_EQ(Count(report, "\"x\": 832, \"y\": 0, \"clutX\": null, \"clutY\": null, \"overlaps\": false}"), 1) << report;

  // The inspector sees only the converted file, so its answers also show that the frame buffer
  // positions survive the conversion.
  const auto text = RunCommand(InspectPath(), {dir / "out.dsm"});
  EXPECT_EQ(Count(text.out, "textures: 4; overlapping in the frame buffer: 0, 1, 3\n"), 1) << text.out;
  EXPECT_EQ(Count(text.out, ", overlaps in the frame buffer\n"), 3) << text.out;
  const auto json = RunCommand(InspectPath(), {"--json", dir / "out.dsm"});
  EXPECT_EQ(Count(json.out, "\"overlaps\": true}"), 3) << json.out;
  EXPECT_EQ(Count(json.out, "\"overlaps\": false}"), 1) << json.out;
  const auto picture = RunCommand(InspectPath(), {dir / "out.dsm", "--png", dir / "out.png"});
  // Overlap is a warning on the error stream; the picture is still written and the exit status
  // stays 0.
  EXPECT_EQ(picture.exitStatus, 0);
  EXPECT_EQ(Count(picture.err, "warning: textures 0, 1, 3 overlap in the frame buffer"), 1) << picture.err;
  ASSERT_EQ(RunCommand(InspectPath(), {"-q", dir / "out.dsm", "--html", dir / "out.html"}).exitStatus, 0);
  const std::string page = figures_test::ReadText(dir / "out.html");
  // The page flags groups, not textures. The two faces use textures 0 and 2, so one group is
  // overlapped and one is not, although three of the four textures overlap.
  EXPECT_EQ(Count(page, "\"overlapped\":true"), 1);
  EXPECT_EQ(Count(page, "\"overlapped\":false"), 1);
}

TEST(TextureOverlap, PictureHatchesOnlyTheFacesOfOverlappingTextures) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", OverlappingModel()));
  ASSERT_EQ(RunCommand(STRIPCONV_BINARY, {dir / "model.bin", dir / "out"}).exitStatus, 0);
  const fixtures::Bytes bytes = fixtures::ReadFile(dir / "out.dsm");
  MeshFileContents mesh;
  ASSERT_TRUE(ReadMeshFile(bytes.data(), bytes.size(), "out.dsm", mesh).ok());
  std::vector<DrawnTriangle> drawn;
  ASSERT_TRUE(DecodeMeshTriangles(mesh, drawn).ok());
  std::map<size_t, RgbaImage> textures;
  ASSERT_TRUE(inspect::DecodeUsedTextures(mesh, textures).ok());
  // The hatch has to show both over texels and over plain strip colours, so both ways of drawing
  // are checked.
  for (bool textured : {false, true}) {
    SCOPED_TRACE(textured ? "textured" : "strips");
    inspect::RenderOptions options;
    options.width = 256;
    options.height = 128;
    options.textured = textured;
    const inspect::Canvas canvas =
        inspect::RenderMesh(mesh, inspect::StoredFrame(mesh, false), drawn, textures, {}, options);
    // The hatch has no green; neither strip colours nor these texels lack it.
    size_t left = 0, right = 0, rightDrawn = 0;
    for (int32_t y = 0; y < canvas.height; ++y) {
      for (int32_t x = 0; x < canvas.width; ++x) {
        const inspect::Rgb p = canvas.At(x, y);
        // Counts the covered pixels of the right half whatever their colour, before the colour
        // test below skips most of them.
        rightDrawn += x >= canvas.width / 2 && canvas.Covered(x, y);
        // Keeps pixels with red and blue but no green. Black pixels fail the test too, so an empty
        // background is not taken for hatch.
        if (p[1] != 0 || p[0] == 0 || p[2] == 0) continue;
        (x < canvas.width / 2 ? left : right) += 1;
      }
    }
    EXPECT_GT(left, 100u);
    EXPECT_EQ(right, 0u);
    // Without this check, a right triangle that was never drawn would also give a hatch count of
    // 0.
    EXPECT_GT(rightDrawn, 100u);
  }
}

}  // namespace
}  // namespace stripconv
