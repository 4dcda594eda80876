// The exact mapping rules of the importer, pinned down on tiny OBJ files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/run_command.h"
#include "import/scene_import.h"
#include "import/tim_encode.h"
#include "import_test_files.h"
#include "imported_scene.h"
#include "mesh/mesh_file_reader.h"
#include "model/model_file.h"

namespace stripconv {
namespace {

using import_test::HasWarning;
using import_test::Import;
using import_test::Imported;

using import_test::Rgba;
using import_test::WriteText;
using import_test::WriteTga;

// Three faces: a flat plain one, a textured one and a smooth one; the largest
// coordinate is 4, on the third.
constexpr char kObj[] = R"(mtllib scene.mtl
v 0 0 0
v 2 0 0
v 0 1 0
v 0 0 -4
vt 0 0
vt 1 0
vt 0 1
vn 0 0 1
vn -1 0 0
vn -0.6 0 0.8
usemtl plain
f 1//1 2//1 3//1
usemtl textured
f 1/1/1 2/2/1 3/3/1
usemtl plain
f 1//2 3//3 4//2
)";

// The textured material's white Kd leaves its faces without the colour flag, while the plain Kd of
// 1, 0.5, 0 has to show up in the colour words.
constexpr char kMtl[] = R"(newmtl plain
Kd 1 0.5 0
newmtl textured
Kd 1 1 1
map_Kd tex.tga
)";

// GoogleTest builds a new fixture for each test, so each one gets its own directory and may
// overwrite the texture without disturbing the others.
class ImportMapping : public ::testing::Test {
 protected:
  // The OBJ names its MTL and the MTL names its image by bare file name, so all three must sit in
  // the same directory before a test calls Import.
  void SetUp() override {
    WriteText(dir / "scene.obj", kObj);
    WriteText(dir / "scene.mtl", kMtl);
    // Top row red, opaque black; bottom row blue, transparent.
    WriteTga(dir / "tex.tga", 4, 2,
             {{255, 0, 0, 255},
              {255, 0, 0, 255},
              {255, 0, 0, 255},
              {0, 0, 0, 255},
              {0, 0, 255, 255},
              {0, 0, 255, 255},
              {0, 0, 255, 255},
              {9, 9, 9, 0}});
  }
  fixtures::TempDir dir;
};

// With a largest coordinate of 4 the scale is 30000 / 16 / 4 = 468.75 stored units before the
// fractional bits. A coordinate of 2 then becomes 2 * 468.75 * 16 = 15000, and 1 becomes 7500.
TEST_F(ImportMapping, FacesKeepTheirShapeWithReversedWindingAndAutomaticScale) {
  Imported in = Import(dir / "scene.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  EXPECT_TRUE(in.result.skeleton.empty());
  // The largest coordinate, 4, is stored as 30000 at 4 fractional bits.
  EXPECT_FLOAT_EQ(in.result.scale, 30000.0f / 16 / 4);
  EXPECT_EQ(in.model.CoordinateShift(), 4);
  ASSERT_EQ(in.model.Faces().size(), 3u);
  const auto& vertices = in.model.Vertices();
  // Faces hold indices into the shared vertex list; at() throws on a bad index, so a broken face
  // fails the test instead of reading stray memory.
  auto at = [&](const ModelFace& f, int c) { return vertices.at(f.position[c]); };
  // Input corners (0,0,0), (2,0,0), (0,1,0) come out as corners 0, 2, 1.
  const ModelFace& first = in.model.Faces()[0];
  EXPECT_EQ(at(first, 0).x, 0);
  EXPECT_EQ(at(first, 1).y, 7500);
  EXPECT_EQ(at(first, 2).x, 15000);
  const ModelFace& third = in.model.Faces()[2];
  // The third face lists positions 1, 3, 4. Reversal puts its last input corner, (0,0,-4), at
  // corner 1, so the sign survives along with the size.
  EXPECT_EQ(at(third, 1).z, -30000);
  // Equal positions are stored once: four corners' worth of places in all.
  EXPECT_EQ(vertices.size(), 4u);
}

// Covers how a face's flags, colour, normals and texel coordinates follow from its material and
// its corners. All per-corner checks use the output order 0, 2, 1.
TEST_F(ImportMapping, FlatSmoothTexturedAndMaterialIndex) {
  Imported in = Import(dir / "scene.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  const auto& faces = in.model.Faces();
  ASSERT_EQ(faces.size(), 3u);
  // The plain material's Kd colours its faces; the first one's normals all
  // equal the face normal.
  EXPECT_EQ(faces[0].flags, kFaceColoured);
  EXPECT_EQ(faces[1].flags, kFaceTextured);
  // The third face's own normal is (-1,0,0), but its middle input corner uses (-0.6,0,0.8). One
  // differing corner is enough to make the whole face smooth.
  EXPECT_EQ(faces[2].flags, kFaceSmooth | kFaceColoured);
  // Red is the low byte: 1 gives FF, 0.5 * 255 = 127.5 rounds up to 80 hex, and blue stays 0.
  for (const uint32_t colour : faces[2].colour) EXPECT_EQ(colour, 0x0080FFu);
  // Untextured faces carry a texture index too. It is shared by faces of one material and differs
  // between materials, so it must not be read as proof that an image exists.
  EXPECT_EQ(faces[0].textureIndex, faces[2].textureIndex);
  EXPECT_NE(faces[0].textureIndex, faces[1].textureIndex);
  // Smooth corners carry unit normals at 4096 = 1.0, in reversed order too.
  const ModelVertex& n1 = in.model.Normals().at(faces[2].normal[1]);
  EXPECT_EQ(n1.x, -4096);
  const ModelVertex& n2 = in.model.Normals().at(faces[2].normal[2]);
  // This is the middle input corner: -0.6 * 4096 = -2457.6 and 0.8 * 4096 = 3276.8, both rounded
  // to the nearest integer rather than truncated.
  EXPECT_EQ(n2.x, -2458);
  EXPECT_EQ(n2.z, 3277);

  // u = round(u * (width - 1)); v flipped: the bottom-left corner is (0, 1).
  const ModelFace& t = faces[1];
  // For the 4x2 image u spans 0 to 3 and v spans 0 to 1. Input (0,0) is the bottom-left, so after
  // the flip it lands on the last row, v = 1.
  EXPECT_EQ(t.u[0], 0);
  EXPECT_EQ(t.v[0], 1);
  EXPECT_EQ(t.u[1], 0);  // input corner 2: (0, 1) at the top
  EXPECT_EQ(t.v[1], 0);
  EXPECT_EQ(t.u[2], 3);  // input corner 1: (1, 0)
  EXPECT_EQ(t.v[2], 1);
}

TEST_F(ImportMapping, EachMaterialWithAnImageGetsATimInMaterialOrder) {
  Imported in = Import(dir / "scene.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  const uint32_t textured = in.model.Faces()[1].textureIndex;
  // With one TIM in the model this pins the textured index to 0, although the plain material comes
  // first in the MTL.
  ASSERT_LT(textured, static_cast<uint32_t>(in.model.TextureCount()));
  const TimTexture& image = in.model.Texture(static_cast<int32_t>(textured));
  EXPECT_EQ(image.BitsPerPixel(), 16u);
  EXPECT_EQ(image.ImageWidth(), 4);
  EXPECT_EQ(image.ImageHeight(), 2);
  const uint8_t* p = image.PixelData();
  // Pixels are two bytes with five bits per channel and red lowest, so a row of four takes 8
  // bytes: offset 6 is the last pixel of the top row and offset 8 the first of the bottom row.
  EXPECT_EQ(import_test::ReadU16(p + 0), 0x001F);   // red, top row first
  // A word of 0x0000 means transparent, so opaque black needs the top bit set to stay distinct
  // from the last pixel.
  EXPECT_EQ(import_test::ReadU16(p + 6), 0x8000);   // opaque black stays visible
  EXPECT_EQ(import_test::ReadU16(p + 8), 0x7C00);   // blue
  EXPECT_EQ(import_test::ReadU16(p + 14), 0x0000);  // transparent
  // The plain material, without an image, gets no TIM.
  EXPECT_EQ(in.model.TextureCount(), 1);
}

// The longer side shrinks to the size limit and the other side follows, rounded down but never
// below one texel. For 300x10, a limit of 256 gives 8.53, so 8; 64 gives 2.13, so 2; 8 gives 0.27,
// which is raised to 1.
TEST_F(ImportMapping, PalettedDepthsAndScalingDown) {
  std::vector<Rgba> wide(300 * 10);
  // The cast wraps red after 255, giving 256 distinct colours in the source, far more than the 16
  // entries of a 4-bit palette.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = {static_cast<uint8_t>(i), 40, 200, 255};
  WriteTga(dir / "tex.tga", 300, 10, wide);
  struct Case {
    int depth;
    uint32_t bitsPerPixel;
    // Zero stands for no CLUT; otherwise the width is two to the power of the depth, 16 or 256.
    int16_t clutWidth;
    int size;  // --texture-size
    int32_t width, height;
  };
  for (const Case& c : {Case{16, 16, 0, 256, 256, 8}, Case{8, 8, 256, 256, 256, 8}, Case{4, 4, 16, 256, 256, 8},
                        Case{16, 16, 0, 64, 64, 2}, Case{4, 4, 16, 8, 8, 1}}) {
    SCOPED_TRACE(std::to_string(c.depth) + " bits, size " + std::to_string(c.size));
    ImportOptions options;
    options.textureDepth = c.depth;
    options.textureSize = c.size;
    Imported in = Import(dir / "scene.obj", options);
    ASSERT_TRUE(in.status.ok()) << in.status.ToString();
    EXPECT_TRUE(HasWarning(in.result, "scaled down to " + std::to_string(c.width) + "x" + std::to_string(c.height)));
    const TimTexture& image = in.model.Texture(static_cast<int32_t>(in.model.Faces()[1].textureIndex));
    EXPECT_EQ(image.BitsPerPixel(), c.bitsPerPixel);
    EXPECT_EQ(image.HasClut(), c.clutWidth > 0);
    if (c.clutWidth > 0) {
      EXPECT_EQ(image.ClutWidth(), c.clutWidth);
    }
    EXPECT_EQ(image.ImageWidth(), c.width);
    EXPECT_EQ(image.ImageHeight(), c.height);
    // u runs over the scaled image's texels.
    EXPECT_EQ(in.model.Faces()[1].u[2], c.width - 1);
  }
}

// The three numbers after each position are that vertex's red, green and blue. The colours must
// move with the reversed corners, so blue from input corner 2 appears at corner 1.
TEST(ImportColours, VertexColoursBecomeColourWordsRedInTheLowByte) {
  fixtures::TempDir dir;
  WriteText(dir / "c.obj", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n");
  Imported in = Import(dir / "c.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  ASSERT_EQ(in.model.Faces().size(), 1u);
  const ModelFace& f = in.model.Faces()[0];
  EXPECT_EQ(f.flags, kFaceColoured);  // no normals: flat
  EXPECT_EQ(f.colour[0], 0x0000FFu);
  EXPECT_EQ(f.colour[1], 0xFF0000u);  // corners 1 and 2 swap places
  EXPECT_EQ(f.colour[2], 0x00FF00u);
  EXPECT_EQ(in.model.TextureCount(), 0);
}

// The third vertex is (0,0,2), so a scale of 10 stores 2 * 10 * 16 = 320 and 0.5 stores 16. With z
// up that value moves to y; with no axis chosen the result equals y up.
TEST(ImportAxes, ScaleAndUpAxisOptions) {
  fixtures::TempDir dir;
  WriteText(dir / "z.obj", "v 0 0 0\nv 1 0 0\nv 0 0 2\nf 1 2 3\n");
  struct Case {
    char up;
    float scale;
    int16_t y, z;  // of the third input corner, stored as face corner 1
  };
  for (const Case& c : {Case{0, 10, 0, 320}, Case{'y', 10, 0, 320}, Case{'z', 10, 320, 0}, Case{'z', 0.5f, 16, 0}}) {
    // An unset axis is a zero character, printed as a dash so the trace text holds no embedded
    // null.
    SCOPED_TRACE(std::string(1, c.up ? c.up : '-') + " " + std::to_string(c.scale));
    ImportOptions options;
    options.up = c.up;
    options.scale = c.scale;
    Imported in = Import(dir / "z.obj", options);
    ASSERT_TRUE(in.status.ok()) << in.status.ToString();
    EXPECT_FLOAT_EQ(in.result.scale, c.scale);
    const ModelVertex& p = in.model.Vertices().at(in.model.Faces()[0].position[1]);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.z, c.z);
  }
}

TEST(ImportErrors, RefusalsNameTheFile) {
  fixtures::TempDir dir;
  WriteText(dir / "junk.obj", "this is not a model\n");
  WriteText(dir / "ok.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  WriteText(dir / "lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
  std::string many = "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
  std::string mtl;
  // 101 materials, each used by a face, is one more than the limit in the expected message.
  for (int m = 0; m < 101; ++m) {
    many += "usemtl m" + std::to_string(m) + "\nf 1 2 3\n";
    mtl += "newmtl m" + std::to_string(m) + "\nKd 1 1 1\n";
  }
  // This line falls under the last newmtl, so a single material has an image. The refusal still
  // comes, which shows that the limit is not a count of images.
  mtl += "map_Kd tex.tga\n";
  WriteText(dir / "many.obj", many);
  WriteText(dir / "many.mtl", mtl);
  WriteTga(dir / "tex.tga", 1, 1, {{1, 2, 3, 255}});
  struct Case {
    std::string file;
    ImportOptions options;
    std::string part;  // of the message
  };
  ImportOptions depth5;
  depth5.textureDepth = 5;
  ImportOptions size100;
  size100.textureSize = 100;
  ImportOptions negative;
  negative.scale = -1;
  ImportOptions huge;
  // The largest coordinate in ok.obj is 1, and 1 * 4096 * 16 = 65536 exceeds the signed 16-bit
  // maximum of 32767.
  huge.scale = 4096;
  const std::vector<Case> cases = {
      {dir / "missing.obj", {}, "cannot be imported"},
      {dir / "junk.obj", {}, "cannot be imported"},
      {dir / "lines.obj", {}, ""},
      {dir / "ok.obj", depth5, "texture depth 5"},
      {dir / "ok.obj", size100, "texture size 100 is not a power of two from 8 to 256"},
      {dir / "ok.obj", negative, "not a positive number"},
      {dir / "ok.obj", huge, "beyond the 16-bit range"},
      {dir / "many.obj", {}, "at most 100 textures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ImportResult result;
    // Every refusal must carry the path of the scene passed in and leave the model bytes empty, so
    // a caller cannot write out half a result.
    const Status status = ImportScene(c.file, c.options, result);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.file, c.file);
    EXPECT_NE(status.message.find(c.part), std::string::npos) << status.message;
    EXPECT_TRUE(result.model.empty());
  }
}

// A missing image must not stop the import. The path uses Windows separators, and the warning has
// to keep at least the file name; the face loses its textured flag even though it has texture
// coordinates.
TEST(ImportErrors, MissingImageIsAWarningAndLeavesFacesUntextured) {
  fixtures::TempDir dir;
  WriteText(dir / "m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl a\nf 1/1 2/1 3/1\n");
  WriteText(dir / "m.mtl", "newmtl a\nmap_Kd C:\\textures\\gone.png\n");
  Imported in = Import(dir / "m.obj");
  ASSERT_TRUE(in.status.ok()) << in.status.ToString();
  EXPECT_TRUE(HasWarning(in.result, "gone.png"));
  EXPECT_EQ(in.model.Faces().at(0).flags & kFaceTextured, 0u);
  EXPECT_EQ(in.model.TextureCount(), 0);
}

// Only the name is examined, since none of these files exist here. Letter case does not matter,
// and a name with no extension is refused.
TEST(ImportFormats, IsImportableByExtension) {
  for (const char* yes : {"a.gltf", "a.GLB", "dir/a.fbx", "a.obj", "a.dae", "a.3ds", "a.ply"}) {
    EXPECT_TRUE(IsImportable(yes)) << yes;
  }
  for (const char* no : {"a.model", "a.bin", "a.skeleton", "a.dsm", "model", "a.txt"}) {
    EXPECT_FALSE(IsImportable(no)) << no;
  }
}

}  // namespace
}  // namespace stripconv
