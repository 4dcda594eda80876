#include "inspect/mesh_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/mesh_file_fixture.h"
#include "inspect/bitmap_font.h"
#include "inspect/mesh_textures.h"
#include "mesh/mesh_file_reader.h"

namespace stripconv {
namespace {

using inspect::Canvas;
using inspect::kBackground;
using inspect::Point3;
using inspect::RenderOptions;
using inspect::ScreenPoint;
using inspect::View;

// A vertex of a rigid mesh file, given in the display frame (y up): the file
// holds it half-turned about X.
MeshVertex Turned(int16_t x, int16_t y, int16_t z) {
  return MeshVertex{x, static_cast<int16_t>(-y), static_cast<int16_t>(-z), 0, 0, 4096, 0, 0};
}

fixtures::MeshStripFixture Triangle(uint16_t first, std::vector<uint16_t> uvs = {}) {
  fixtures::MeshStripFixture strip;
  for (uint16_t k = 0; k < 3; ++k) {
    strip.loads.push_back({static_cast<uint16_t>(first + k), static_cast<uint16_t>(first + k)});
    strip.slots.push_back(static_cast<uint16_t>(first + k));
  }
  strip.uvs = std::move(uvs);
  return strip;
}

MeshFileContents Read(const fixtures::MeshFileFixture& fixture) {
  const fixtures::Bytes bytes = fixture.Build();
  MeshFileContents mesh;
  const Status status = ReadMeshFile(bytes.data(), bytes.size(), "m.dsm", mesh);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return mesh;
}

std::vector<DrawnTriangle> Drawn(const MeshFileContents& mesh) {
  std::vector<DrawnTriangle> drawn;
  EXPECT_TRUE(DecodeMeshTriangles(mesh, drawn).ok());
  return drawn;
}

bool IsBackground(const Canvas& canvas, double x, double y) {
  return canvas.At(TruncateToInt32(std::floor(x)), TruncateToInt32(std::floor(y))) == kBackground;
}

// Signed distance of p from the line a-b, positive on c's side.
double Side(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, double x, double y) {
  const auto cross = [&](double px, double py) { return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x); };
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  return cross(x, y) / length * (cross(c.x, c.y) > 0 ? 1 : -1);
}

TEST(InspectRender, PixelsAreColouredExactlyWhereTheTriangleProjects) {
  fixtures::MeshFileFixture fixture;
  fixture.vertices = {Turned(-300, -200, 0), Turned(500, -100, 40), Turned(-100, 400, -40)};
  fixture.groups.push_back({0, 0, {Triangle(0)}});
  fixture.FillFaceNormals();
  const MeshFileContents mesh = Read(fixture);
  const std::vector<DrawnTriangle> drawn = Drawn(mesh);
  RenderOptions options;
  options.width = 200;
  options.height = 160;
  const Canvas canvas = inspect::RenderMesh(mesh, inspect::StoredFrame(mesh, true), drawn, {}, {}, options);
  const inspect::Projection projection = inspect::MeshProjection(inspect::StoredFrame(mesh, true), drawn, {}, options);
  ScreenPoint p[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = projection.Project(inspect::DisplayPosition(mesh.vertices[k], true));
  }
  // The fit keeps the whole triangle below the legend band.
  const int32_t band = inspect::LayOutLegend({}, options).Height();
  for (const ScreenPoint& q : p) {
    EXPECT_GE(q.y, band);
    EXPECT_LE(q.y, options.height);
  }
  // Pixels whose centre is clearly inside are coloured, clearly outside are
  // background; the edges themselves are left alone.
  size_t inside = 0, outside = 0;
  for (int32_t y = band; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const double d = std::fmin(Side(p[0], p[1], p[2], cx, cy),
                                 std::fmin(Side(p[1], p[2], p[0], cx, cy), Side(p[2], p[0], p[1], cx, cy)));
      if (d > 1) {
        ++inside;
        EXPECT_FALSE(IsBackground(canvas, cx, cy)) << x << ", " << y;
      } else if (d < -1) {
        ++outside;
        EXPECT_TRUE(IsBackground(canvas, cx, cy)) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(inside, 2000u);
  EXPECT_GT(outside, 2000u);
  // The legend is drawn in the band, and only there.
  size_t legend = 0;
  for (int32_t y = 0; y < band; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) legend += canvas.At(x, y) == inspect::kLegendColour;
  }
  EXPECT_GT(legend, 100u);

  // A picture too short for the legend gives the mesh all of its height.
  options.width = 400;
  options.height = 40;
  EXPECT_EQ(inspect::LayOutLegend({}, options).Height(), 0);
  const inspect::Projection low = inspect::MeshProjection(inspect::StoredFrame(mesh, true), drawn, {}, options);
  for (int k = 0; k < 3; ++k) {
    const ScreenPoint q = low.Project(inspect::DisplayPosition(mesh.vertices[k], true));
    EXPECT_GE(q.y, 0);
    EXPECT_LE(q.y, options.height);
  }
  const Canvas lowCanvas = inspect::RenderMesh(mesh, inspect::StoredFrame(mesh, true), drawn, {}, {}, options);
  size_t lowLegend = 0;
  for (int32_t y = 0; y < lowCanvas.height; ++y) {
    for (int32_t x = 0; x < lowCanvas.width; ++x) {
      lowLegend += lowCanvas.At(x, y) == inspect::kLegendColour;
    }
  }
  EXPECT_EQ(lowLegend, 0u);
}

TEST(InspectRender, ViewsKeepTheModelUpright) {
  // In the display frame: a at the origin, b to the right, c above and in
  // front of a.
  const Point3 a{0, 0, 0}, b{100, 0, 0}, c{0, 100, 50};
  struct Case {
    View view;
    int cRightOfA;  // -1 left, 0 same column, 1 right
    int cAboveA;
    int bRightOfA;
  };
  const Case cases[] = {
      {View::kFront, 0, 1, 1},
      {View::kSide, -1, 1, 0},  // seen from +x, the front is to the left
      {View::kTop, 0, -1, 1},   // seen from above, the front is at the bottom
      {View::kIso, -1, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(inspect::ViewName(k.view));
    const inspect::Projection projection(k.view, {a, b, c}, 0, 0, 100, 100);
    const ScreenPoint pa = projection.Project(a), pb = projection.Project(b), pc = projection.Project(c);
    const auto sign = [](double v) { return std::fabs(v) < 1e-9 ? 0 : (v > 0 ? 1 : -1); };
    EXPECT_EQ(sign(pc.x - pa.x), k.cRightOfA);
    EXPECT_EQ(sign(pa.y - pc.y), k.cAboveA);  // screen y grows downwards
    EXPECT_EQ(sign(pb.x - pa.x), k.bRightOfA);
    for (const ScreenPoint& q : {pa, pb, pc}) {
      EXPECT_GE(q.x, 5 - 1e-9);
      EXPECT_LE(q.x, 95 + 1e-9);
      EXPECT_GE(q.y, 5 - 1e-9);
      EXPECT_LE(q.y, 95 + 1e-9);
    }
  }
  // A skinned mesh file keeps the model's orientation; a rigid one is turned back.
  const MeshVertex unturned{0, 100, 50, 0, 0, 4096, 0, 0};
  const Point3 kept = inspect::DisplayPosition(unturned, false);
  const Point3 back = inspect::DisplayPosition(Turned(0, 100, 50), true);
  EXPECT_EQ(kept.y, 100);
  EXPECT_EQ(kept.z, 50);
  EXPECT_EQ(back.y, 100);
  EXPECT_EQ(back.z, 50);
}

TEST(InspectRender, TexturedGroupsShowTheirTexelsAndTransparency) {
  // A 2 x 1 texture: a red texel and a transparent one. The left triangle
  // samples the red texel, the right one the transparent texel.
  fixtures::TimImage tim;
  tim.mode = 2;
  tim.storedWidth = 2;
  tim.height = 1;
  fixtures::Bytes bytes = fixtures::BuildTim(tim);
  const size_t pixels = bytes.size() - 4;
  const uint8_t texels[4] = {0x1F, 0x00, 0x00, 0x00};
  for (size_t i = 0; i < 4; ++i) bytes[pixels + i] = texels[i];
  fixtures::MeshFileFixture fixture;
  fixture.vertices = {Turned(0, 0, 0),   Turned(100, 0, 0), Turned(0, 100, 0),
                      Turned(200, 0, 0), Turned(300, 0, 0), Turned(200, 100, 0)};
  fixture.groups.push_back({3, 0, {Triangle(0, {0, 0, 0})}});
  fixture.groups.push_back({3, 0, {Triangle(3, {1, 1, 1})}});
  fixture.textures.push_back({"Bollocks", bytes});
  const MeshFileContents mesh = Read(fixture);
  const std::vector<DrawnTriangle> drawn = Drawn(mesh);
  std::map<size_t, RgbaImage> textures;
  ASSERT_TRUE(inspect::DecodeUsedTextures(mesh, textures).ok());

  RenderOptions options;
  options.width = options.height = 128;
  const inspect::Projection projection = inspect::MeshProjection(inspect::StoredFrame(mesh, true), drawn, {}, options);
  const auto pixelAt = [&](const Canvas& canvas, int16_t x, int16_t y) {
    const ScreenPoint s = projection.Project(inspect::DisplayPosition(Turned(x, y, 0), true));
    return canvas.At(TruncateToInt32(s.x), TruncateToInt32(s.y));
  };
  options.textured = true;
  const Canvas textured = inspect::RenderMesh(mesh, inspect::StoredFrame(mesh, true), drawn, textures, {}, options);
  const inspect::Rgb red = pixelAt(textured, 25, 25);
  EXPECT_GT(red[0], 150);  // lit, so not quite full red
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(red[2], 0);
  EXPECT_EQ(pixelAt(textured, 225, 25), kBackground);
  // Without textures both strips are flat-shaded, each in its own colour.
  options.textured = false;
  const Canvas flat = inspect::RenderMesh(mesh, inspect::StoredFrame(mesh, true), drawn, textures, {}, options);
  EXPECT_NE(pixelAt(flat, 25, 25), kBackground);
  EXPECT_NE(pixelAt(flat, 225, 25), kBackground);
  EXPECT_NE(pixelAt(flat, 25, 25), pixelAt(flat, 225, 25));
}

TEST(InspectRender, FontHasEveryLegendCharacter) {
  // A character missing from the font would show as the box glyph.
  const std::string legend =
      "0123456789 drawn triangles strips entries loads per triangle view .,-"
      "front side top iso";
  for (char c : legend) {
    bool differs = c == ' ';
    for (int32_t row = 0; row < inspect::kGlyphHeight && !differs; ++row) {
      for (int32_t column = 0; column < inspect::kGlyphWidth; ++column) {
        differs = differs || inspect::GlyphPixel(c, column, row) != inspect::GlyphPixel('\x01', column, row);
      }
    }
    EXPECT_TRUE(differs) << "'" << c << "'";
  }
}

// A triangle facing +z in the display frame, with one colour word per corner.
MeshFileContents ColouredTriangle(const std::array<uint32_t, 3>& words, int16_t flags) {
  fixtures::MeshFileFixture fixture;
  const int16_t corners[3][2] = {{0, 0}, {300, 0}, {0, 300}};
  for (size_t k = 0; k < 3; ++k) {
    MeshVertex v = Turned(corners[k][0], corners[k][1], 0);
    v.colourLow = static_cast<int16_t>(words[k] & 0xFFFF);
    v.colourHigh = static_cast<int16_t>(words[k] >> 16);
    fixture.vertices.push_back(v);
  }
  fixture.groups.push_back({flags, 0, {Triangle(0)}});
  fixture.FillFaceNormals();
  return Read(fixture);
}

// A 128-pixel picture of a rigid mesh, read at points of the model's plane z = 0.
struct Picture128 {
  Picture128(const MeshFileContents& mesh, bool textured)
      : drawn(Drawn(mesh)),
        frame(inspect::StoredFrame(mesh, true)),
        options(Options(textured)),
        canvas(inspect::RenderMesh(mesh, frame, drawn, {}, {}, options)),
        projection(inspect::MeshProjection(frame, drawn, {}, options)) {}
  static RenderOptions Options(bool textured) {
    RenderOptions o;
    o.width = o.height = 128;
    o.textured = textured;
    return o;
  }
  auto At(double x, double y) const {
    const ScreenPoint s = projection.Project({x, y, 0});
    return canvas.At(TruncateToInt32(s.x), TruncateToInt32(s.y));
  }
  std::vector<DrawnTriangle> drawn;
  inspect::VertexFrame frame;
  RenderOptions options;
  Canvas canvas;
  inspect::Projection projection;
};

TEST(InspectRender, ColouredGroupsShowTheirVertexColoursLit) {
  // Red, green and blue corners (R in bits 0-7, G 8-15, B 16-23).
  const MeshFileContents mesh = ColouredTriangle({0x0000FF, 0x00FF00, 0xFF0000}, 4);
  const Picture128 textured(mesh, true);
  // Near each corner its own channel leads.
  EXPECT_GT(textured.At(10, 10)[0], 150);
  EXPECT_LT(textured.At(10, 10)[1], 40);
  EXPECT_GT(textured.At(280, 10)[1], 150);
  EXPECT_GT(textured.At(10, 280)[2], 150);
  // In the strip view the same group shows one strip colour all over.
  const Picture128 strips(mesh, false);
  EXPECT_EQ(strips.At(10, 10), strips.At(10, 280));
}

// With --textured a group without texels must not look like the strip view:
// a plain group is grey, a textured group whose image is missing magenta.
TEST(InspectRender, TexturedViewShowsPlainAndMissingImagesApart) {
  const struct {
    int16_t flags;  // the textured one names texture 0 of a file that has none
    bool magenta;
  } kCases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const auto& c : kCases) {
    const auto pixel = Picture128(ColouredTriangle({0, 0, 0}, c.flags), true).At(60, 60);
    if (c.magenta) {
      EXPECT_EQ(pixel[1], 0) << c.flags;
      EXPECT_EQ(pixel[0], pixel[2]) << c.flags;
      EXPECT_GT(pixel[0], 80) << c.flags;
    } else {
      EXPECT_EQ(pixel[0], pixel[1]) << c.flags;
      EXPECT_EQ(pixel[1], pixel[2]) << c.flags;
      EXPECT_GT(pixel[0], 60) << c.flags;
    }
  }
}

TEST(InspectRender, TexturesAreLitLikeTheStripView) {
  // One red texel on a triangle turned 60 degrees away from the viewer.
  fixtures::TimImage tim;
  tim.mode = 2;
  tim.storedWidth = 1;
  tim.height = 1;
  fixtures::Bytes bytes = fixtures::BuildTim(tim);
  bytes[bytes.size() - 2] = 0x1F;
  bytes[bytes.size() - 1] = 0x00;
  fixtures::MeshFileFixture fixture;
  fixture.vertices = {Turned(0, 0, 0), Turned(100, 0, -173), Turned(0, 200, 0)};
  fixture.groups.push_back({2, 0, {Triangle(0, {0, 0, 0})}});
  fixture.FillFaceNormals();
  fixture.textures.push_back({"Bollocks", bytes});
  const MeshFileContents mesh = Read(fixture);
  const std::vector<DrawnTriangle> drawn = Drawn(mesh);
  std::map<size_t, RgbaImage> textures;
  ASSERT_TRUE(inspect::DecodeUsedTextures(mesh, textures).ok());
  RenderOptions options;
  options.width = options.height = 128;
  options.textured = true;
  const Canvas canvas = inspect::RenderMesh(mesh, inspect::StoredFrame(mesh, true), drawn, textures, {}, options);
  const inspect::Projection projection = inspect::MeshProjection(inspect::StoredFrame(mesh, true), drawn, {}, options);
  const ScreenPoint s = projection.Project({20, 40, -35});
  const inspect::Rgb pixel = canvas.At(TruncateToInt32(s.x), TruncateToInt32(s.y));
  // Full red, lit as the strip view lights the same face.
  options.textured = false;
  const Canvas strips = inspect::RenderMesh(mesh, inspect::StoredFrame(mesh, true), drawn, textures, {}, options);
  const inspect::Rgb stripPixel = strips.At(TruncateToInt32(s.x), TruncateToInt32(s.y));
  const inspect::Rgb stripColour = inspect::StripColour(0);
  EXPECT_NEAR(pixel[0] / 255.0, stripPixel[0] / static_cast<double>(stripColour[0]), 0.02);
  EXPECT_LT(pixel[0], 250);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], 0);
}

TEST(InspectRender, BackgroundStandsApartFromADarkModel) {
  const MeshFileContents dark = ColouredTriangle({0x101010, 0x101010, 0x101010}, 4);
  const std::vector<DrawnTriangle> drawn = Drawn(dark);
  const inspect::VertexFrame frame = inspect::StoredFrame(dark, true);
  struct Case {
    bool textured;
    std::optional<inspect::Rgb> background;
    inspect::Rgb expected;
  };
  const Case cases[] = {
      {true, std::nullopt, inspect::kLightBackground},
      {false, std::nullopt, kBackground},  // strip colours are bright
      {true, inspect::Rgb{0, 0, 255}, inspect::Rgb{0, 0, 255}},
  };
  for (const Case& c : cases) {
    RenderOptions options;
    options.width = options.height = 64;
    options.textured = c.textured;
    options.background = c.background;
    const Canvas canvas = inspect::RenderMesh(dark, frame, drawn, {}, {}, options);
    EXPECT_EQ(canvas.At(63, 0), c.expected) << c.textured;
  }
  EXPECT_EQ(inspect::ParseColour("#1a2B3c"), (inspect::Rgb{0x1a, 0x2b, 0x3c}));
  EXPECT_EQ(inspect::ParseColour("ffffff"), (inspect::Rgb{255, 255, 255}));
  for (const char* bad : {"", "#12345", "1234567", "12345g", "#-12345"}) {
    EXPECT_FALSE(inspect::ParseColour(bad)) << bad;
  }
}

TEST(InspectRender, LegendScalesWithThePictureOrIsLeftOut) {
  inspect::StripFigures totals;
  totals.strips = 12345;
  totals.triangles = 99999;
  totals.entries = 150000;
  totals.loads = 90000;
  struct Case {
    int32_t width, height, scale;
  };
  const Case cases[] = {
      {64, 64, 0}, {200, 40, 0}, {256, 256, 1}, {512, 512, 2}, {4096, 512, 2}, {1024, 1024, 4}, {4096, 4096, 16},
  };
  for (const Case& c : cases) {
    RenderOptions options;
    options.width = c.width;
    options.height = c.height;
    const inspect::Legend legend = inspect::LayOutLegend(totals, options);
    EXPECT_EQ(legend.scale, c.scale) << c.width << "x" << c.height;
    EXPECT_LE(4 * legend.Height(), c.height);
  }
}

}  // namespace
}  // namespace stripconv
