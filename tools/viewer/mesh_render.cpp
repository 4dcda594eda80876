/*
 * Turns decoded mesh triangles into an RGB canvas with a two-line legend on top. RenderMesh first
 * fits the corners of the given triangles into the area below the legend, then fills the triangles
 * in list order, either from their group's texture or in one flat colour per strip, dimmed by the
 * angle to the viewer. LegendHeight decides both how much room the projection leaves and whether
 * the legend is drawn, so the two can't disagree.
 */
#include "viewer/mesh_render.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "viewer/bitmap_font.h"
#include "viewer/mesh_textures.h"
#include "math/fixed_point.h"

namespace stripconv::inspect {

namespace {

// Both sides must reach 320 for double-size text: 320x320 gives 2, 640x300 gives 1.
int32_t LegendScale(const RenderOptions& options) {
  return options.width >= 320 && options.height >= 320 ? 2 : 1;
}

// Adding 0.5 before truncating rounds to the nearest step, so 0.5 becomes 128. Values outside 0 to
// 1 are clamped.
uint8_t Channel(double value) {
  return static_cast<uint8_t>(std::clamp(TruncateToInt32(value * 255.0 + 0.5), 0, 255));
}

// The hue must not be negative, or the sector would index before the table. For hue 0.13,
// saturation 0.6 and value 0.95, h is 0.78, sector 0, and the row {value, t, p} gives {242, 210,
// 97}.
Rgb FromHsv(double hue, double saturation, double value) {
  const double h = hue * 6.0;
  const int32_t sector = TruncateToInt32(std::floor(h)) % 6;
  const double f = h - std::floor(h);
  const double p = value * (1 - saturation), q = value * (1 - saturation * f),
               t = value * (1 - saturation * (1 - f));
  const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                            {p, q, value}, {t, p, value}, {value, p, q}};
  return {Channel(rgb[sector][0]), Channel(rgb[sector][1]), Channel(rgb[sector][2])};
}

// Dividing by 255 undoes the scaling that Channel applies: 242 at factor 0.45 gives 109.
Rgb Scaled(Rgb colour, double factor) {
  return {Channel(colour[0] * factor / 255.0), Channel(colour[1] * factor / 255.0),
          Channel(colour[2] * factor / 255.0)};
}

// With no triangles drawn there is no ratio, so "-" stands in for a division by zero.
std::string Ratio(uint64_t amount, uint64_t drawn) {
  if (drawn == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                static_cast<double>(amount) / static_cast<double>(drawn));
  return text;
}

void DrawLegend(Canvas& canvas, const StripFigures& totals, const RenderOptions& options) {
  const int32_t scale = LegendScale(options);
  const int32_t lineHeight = (kGlyphHeight + 3) * scale;
  const int32_t left = 4 * scale, top = 4 * scale;
  const std::string first = std::to_string(totals.Drawn()) + " triangles  " +
                            std::to_string(totals.strips) + " strips  " +
                            ViewName(options.view);
  const std::string second = Ratio(totals.entries, totals.Drawn()) + " entries  " +
                             Ratio(totals.loads, totals.Drawn()) + " loads per triangle";
  DrawText(canvas, left, top, scale, first, kLegendColour);
  DrawText(canvas, left, top + lineHeight, scale, second, kLegendColour);
}

// Flat shading with a light at the viewer: faces seen edge-on are darkest,
// but never as dark as the background.
double Brightness(const Point3 corners[3], const Projection& projection) {
  const Point3 n = Cross(Minus(corners[1], corners[0]), Minus(corners[2], corners[0]));
  const double length = std::sqrt(Dot(n, n));
  // A triangle without area has no normal; returning here avoids dividing by zero. Written as a
  // negation, the test catches NaN as well.
  if (!(length > 0)) return 1.0;
  // The absolute value gives both windings of a face the same shade.
  return 0.45 + 0.55 * std::fabs(Dot(n, projection.TowardsViewer())) / length;
}

int32_t Wrap(double coordinate, int32_t size) {
  // Rounding down rather than towards zero matters below zero: with size 64, -0.5 becomes -1,
  // whose remainder is -1, and adding the size gives 63. The size must not be zero.
  const int32_t texel = TruncateToInt32(std::floor(coordinate)) % size;
  return texel < 0 ? texel + size : texel;
}

}  // namespace

int32_t LegendHeight(const RenderOptions& options) {
  const int32_t scale = LegendScale(options);
  // Two text lines plus a margin of 4 * scale above and below. DrawLegend uses the same line
  // height and margin, so change them together.
  const int32_t band = 8 * scale + 2 * (kGlyphHeight + 3) * scale;
  // A picture too short for the legend keeps its height for the mesh.
  return 2 * band <= options.height ? band : 0;
}

Projection MeshProjection(const MeshFileContents& mesh, const std::vector<DrawnTriangle>& drawn,
                          const RenderOptions& options) {
  std::vector<Point3> points;
  points.reserve(drawn.size() * 3);
  for (const DrawnTriangle& t : drawn) {
    // Degenerate triangles count here too, although RenderMesh skips them, so their corners can
    // affect the fit.
    for (uint16_t v : t.vertex) points.push_back(DisplayPosition(mesh.vertices[v], options.halfTurned));
  }
  const double band = LegendHeight(options);
  return Projection(options.view, points, 0, band, options.width, options.height - band);
}

Rgb StripColour(size_t k) {
  const double golden = 0.618033988749895;
  // Stepping by the golden ratio's fraction keeps neighbouring strips far apart in hue: k = 0, 1,
  // 2 give about 0.13, 0.75, 0.37.
  const double hue = std::fmod(0.13 + golden * static_cast<double>(k), 1.0);
  return FromHsv(hue, 0.6, 0.95);
}

Canvas RenderMesh(const MeshFileContents& mesh, const std::vector<DrawnTriangle>& drawn,
                  const std::map<size_t, RgbaImage>& textures, const StripFigures& totals,
                  const RenderOptions& options) {
  Canvas canvas(options.width, options.height, kBackground);
  const Projection projection = MeshProjection(mesh, drawn, options);
  // Strips are numbered through the file, group after group.
  std::vector<size_t> firstStrip(mesh.groups.size() + 1, 0);
  // Running totals: groups of 3, 0 and 2 strips give 0, 3, 3, 5. Adding a strip's index within its
  // group yields its number in the file.
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    firstStrip[g + 1] = firstStrip[g] + mesh.groups[g].strips.size();
  }
  for (const DrawnTriangle& t : drawn) {
    if (t.degenerate) continue;
    const MeshFileGroup& group = mesh.groups[static_cast<size_t>(t.group)];
    // Null here, whether textures are off or the group has none, falls through to the strip colour
    // below.
    const RgbaImage* texture = options.textured ? GroupTexture(group, textures) : nullptr;
    Point3 corners[3];
    std::array<RasterCorner, 3> raster;
    for (int k = 0; k < 3; ++k) {
      corners[k] = DisplayPosition(mesh.vertices[t.vertex[k]], options.halfTurned);
      raster[k].point = projection.Project(corners[k]);
      // Texel centres, so that a corner samples the texel its coordinate names.
      raster[k].u = (t.uv[k] & 0xFF) + 0.5;
      // The low byte holds u and the bits above it v, so 0x4020 gives u = 32.5 and v = 64.5.
      raster[k].v = (t.uv[k] >> 8) + 0.5;
    }
    if (texture != nullptr) {
      FillTriangle(canvas, raster, [&](double u, double v, Rgb& colour) {
        const uint8_t* texel = texture->At(Wrap(u, texture->width), Wrap(v, texture->height));
        // Only a zero alpha counts as a hole; any other value is copied at full strength, without
        // blending or shading.
        if (texel[3] == 0) return false;
        colour = {texel[0], texel[1], texel[2]};
        return true;
      });
      continue;
    }
    const Rgb colour =
        Scaled(StripColour(firstStrip[static_cast<size_t>(t.group)] + static_cast<size_t>(t.strip)),
               Brightness(corners, projection));
    FillTriangle(canvas, raster, [&](double, double, Rgb& out) {
      out = colour;
      return true;
    });
  }
  // Drawn after the triangles so that none of them can cover the text.
  if (LegendHeight(options) > 0) DrawLegend(canvas, totals, options);
  return canvas;
}

}  // namespace stripconv::inspect
