// Draws a mesh file's triangles into a canvas, shaded or textured.

#include "inspect/mesh_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/mesh_types.h"
#include "inspect/bitmap_font.h"
#include "inspect/mesh_textures.h"
#include "math/fixed_point.h"

namespace stripconv::inspect {

namespace {

// Below this mean brightness (the largest channel, 0-255) of its pixels a
// model reads badly on the dark background.
constexpr double kDarkModel = 80;

// The light, as right, up and towards-the-viewer parts of a unit vector; the
// page's script lights with the same values.
constexpr Point3 kLightInView = {-0.3, 0.6, 0.7416198487095663};
constexpr double kAmbient = 0.4;

uint8_t Channel(double value) { return static_cast<uint8_t>(std::clamp(TruncateToInt32(value * 255.0 + 0.5), 0, 255)); }

Rgb FromHsv(double hue, double saturation, double value) {
  const double h = hue * 6.0;
  const int32_t sector = TruncateToInt32(std::floor(h)) % 6;
  const double f = h - std::floor(h);
  const double p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
  const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q}};
  return {Channel(rgb[sector][0]), Channel(rgb[sector][1]), Channel(rgb[sector][2])};
}

Rgb Scaled(Rgb colour, double factor) {
  return {Channel(colour[0] * factor / 255.0), Channel(colour[1] * factor / 255.0),
          Channel(colour[2] * factor / 255.0)};
}

std::string Ratio(uint64_t amount, uint64_t drawn) {
  if (drawn == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(amount) / static_cast<double>(drawn));
  return text;
}

int32_t LineHeight(int32_t scale) { return (kGlyphHeight + 3) * scale; }

bool IsLight(Rgb colour) { return std::max({colour[0], colour[1], colour[2]}) >= 128; }

// Flat shading with a light from the upper left, in front: a light at the
// viewer would show the three faces of a cube in the iso view alike. Faces
// turned from the light keep an ambient share, so nothing is as dark as the
// background.
double Brightness(const Point3 corners[3], const Projection& projection) {
  const Point3 n = Cross(Minus(corners[1], corners[0]), Minus(corners[2], corners[0]));
  const double length = std::sqrt(Dot(n, n));
  if (!(length > 0)) return 1.0;
  // Both sides are drawn; light the side that faces the viewer.
  const double facing = Dot(n, projection.TowardsViewer()) < 0 ? -1.0 : 1.0;
  const Point3 light = projection.ViewDirection(kLightInView);
  return kAmbient + (1 - kAmbient) * std::max(0.0, facing * Dot(n, light) / length);
}

int32_t Wrap(double coordinate, int32_t size) {
  const int32_t texel = TruncateToInt32(std::floor(coordinate)) % size;
  return texel < 0 ? texel + size : texel;
}

double Interpolate(const double w[3], double a, double b, double c) { return w[0] * a + w[1] * b + w[2] * c; }

// Paints every pixel that no triangle drew: the requested background, or
// one that stands apart from the model's own brightness.
Rgb FillBackground(Canvas& canvas, const RenderOptions& options) {
  Rgb background = kBackground;
  if (options.background) {
    background = *options.background;
  } else {
    double sum = 0;
    size_t count = 0;
    for (int32_t y = 0; y < canvas.height; ++y) {
      for (int32_t x = 0; x < canvas.width; ++x) {
        if (!canvas.Covered(x, y)) continue;
        const Rgb c = canvas.At(x, y);
        sum += std::max({c[0], c[1], c[2]});
        ++count;
      }
    }
    if (count > 0 && sum / static_cast<double>(count) < kDarkModel) background = kLightBackground;
  }
  if (background == kBackground) return background;
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) {
      if (!canvas.Covered(x, y)) canvas.Set(x, y, background);
    }
  }
  return background;
}

}  // namespace

std::optional<Rgb> ParseColour(const std::string& text) {
  const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (digits.size() != 6) return std::nullopt;
  Rgb colour{};
  for (size_t i = 0; i < 3; ++i) {
    int32_t value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = digits[2 * i + k];
      int32_t digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    colour[i] = static_cast<uint8_t>(value);
  }
  return colour;
}

int32_t Legend::Height() const {
  if (scale == 0) return 0;
  return 8 * scale + static_cast<int32_t>(lines.size()) * LineHeight(scale);
}

Legend LayOutLegend(const StripFigures& totals, const RenderOptions& options) {
  Legend legend;
  legend.lines = {std::to_string(totals.Drawn()) + " drawn triangles  " + std::to_string(totals.strips) + " strips",
                  Ratio(totals.entries, totals.Drawn()) + " entries  " + Ratio(totals.loads, totals.Drawn()) + " loads",
                  std::string("per drawn triangle, ") + ViewName(options.view) + " view"};
  size_t longest = 0;
  for (const std::string& line : legend.lines) longest = std::max(longest, line.size());
  const int32_t textWidth = static_cast<int32_t>(longest) * kGlyphAdvance;
  const int32_t largest = std::max(1, std::min(options.width, options.height) / 256);
  for (int32_t scale = largest; scale >= 1; --scale) {
    legend.scale = scale;
    // The band takes at most a quarter of the height, so the model keeps the rest.
    if ((textWidth + 8) * scale <= options.width && 4 * legend.Height() <= options.height) {
      return legend;
    }
  }
  legend.scale = 0;
  return legend;
}

Projection MeshProjection(const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn, const StripFigures& totals,
                          const RenderOptions& options) {
  std::vector<Point3> points;
  points.reserve(drawn.size() * 3);
  for (const DrawnTriangle& t : drawn) {
    if (t.degenerate) continue;
    for (uint16_t v : t.vertex) points.push_back(frame.positions[v]);
  }
  const double band = LayOutLegend(totals, options).Height();
  return Projection(options.view, points, 0, band, options.width, options.height - band);
}

// What --textured shows where there are no texels: white under vertex
// colours and texels, grey for a plain group, and magenta for a textured
// group whose image is not in the file, so that it cannot pass for a plain
// one or for the strip view.
Rgb PlainColour(const MeshFileGroup& group, const RgbaImage* texture) {
  if (group.Textured() && texture == nullptr) return {255, 0, 255};
  if (group.Textured() || (group.record.materialFlags & kMaterialColoured)) return {255, 255, 255};
  return {200, 200, 200};
}

Rgb StripColour(size_t k) {
  const double golden = 0.618033988749895;
  const double hue = std::fmod(0.13 + golden * static_cast<double>(k), 1.0);
  return FromHsv(hue, 0.6, 0.95);
}

Rgb VertexColour(const MeshVertex& v) {
  const auto low = static_cast<uint16_t>(v.colourLow), high = static_cast<uint16_t>(v.colourHigh);
  return {static_cast<uint8_t>(low & 0xFF), static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(high & 0xFF)};
}

namespace {

// Diagonal stripes over the faces whose texture overlaps another's.
constexpr Rgb kOverlapHatch = {255, 0, 200};

bool OnHatch(const std::array<ScreenPoint, 3>& screen, const double w[3]) {
  const double x = Interpolate(w, screen[0].x, screen[1].x, screen[2].x);
  const double y = Interpolate(w, screen[0].y, screen[1].y, screen[2].y);
  return TruncateToInt32(std::floor((x + y) / 4)) % 2 == 0;
}

}  // namespace

Canvas RenderMesh(const MeshFileContents& mesh, const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn,
                  const std::map<size_t, RgbaImage>& textures, const StripFigures& totals,
                  const RenderOptions& options) {
  Canvas canvas(options.width, options.height, kBackground);
  const Projection projection = MeshProjection(frame, drawn, totals, options);
  // Strips are numbered through the file, group after group.
  std::vector<size_t> firstStrip(mesh.groups.size() + 1, 0);
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    firstStrip[g + 1] = firstStrip[g] + mesh.groups[g].strips.size();
  }
  const std::vector<bool> overlapping = OverlappingTextures(mesh);
  for (const DrawnTriangle& t : drawn) {
    if (t.degenerate) continue;
    const MeshFileGroup& group = mesh.groups[static_cast<size_t>(t.group)];
    const bool hatched = GroupTextureOverlaps(group, overlapping);
    const RgbaImage* texture = options.textured ? GroupTexture(group, textures) : nullptr;
    const bool coloured = options.textured && (group.record.materialFlags & kMaterialColoured);
    const Rgb plain = options.textured ? PlainColour(group, texture) : Rgb{};
    Point3 corners[3];
    std::array<ScreenPoint, 3> screen;
    Rgb colours[3];
    for (int k = 0; k < 3; ++k) {
      corners[k] = frame.positions[t.vertex[k]];
      screen[k] = projection.Project(corners[k]);
      colours[k] = coloured ? VertexColour(mesh.vertices[t.vertex[k]]) : plain;
    }
    const double light = Brightness(corners, projection);
    const auto tint = [&](const double w[3], size_t c) {
      return Interpolate(w, colours[0][c], colours[1][c], colours[2][c]) / 255.0 * light;
    };
    if (texture != nullptr) {
      FillTriangle(canvas, screen, [&](const double w[3], Rgb& out) {
        // Texel centres, so that a corner samples the texel its coordinate names.
        const double u = Interpolate(w, t.uv[0] & 0xFF, t.uv[1] & 0xFF, t.uv[2] & 0xFF) + 0.5;
        const double v = Interpolate(w, t.uv[0] >> 8, t.uv[1] >> 8, t.uv[2] >> 8) + 0.5;
        const uint8_t* texel = texture->At(Wrap(u, texture->width), Wrap(v, texture->height));
        if (texel[3] == 0) return false;
        if (hatched && OnHatch(screen, w)) {
          out = Scaled(kOverlapHatch, light);
          return true;
        }
        for (size_t c = 0; c < 3; ++c) out[c] = Channel(texel[c] * tint(w, c) / 255.0);
        return true;
      });
      continue;
    }
    if (options.textured) {
      FillTriangle(canvas, screen, [&](const double w[3], Rgb& out) {
        for (size_t c = 0; c < 3; ++c) out[c] = Channel(tint(w, c));
        return true;
      });
      continue;
    }
    const Rgb colour =
        Scaled(StripColour(firstStrip[static_cast<size_t>(t.group)] + static_cast<size_t>(t.strip)), light);
    FillTriangle(canvas, screen, [&](const double w[3], Rgb& out) {
      out = hatched && OnHatch(screen, w) ? Scaled(kOverlapHatch, light) : colour;
      return true;
    });
  }
  const Rgb background = FillBackground(canvas, options);
  const Legend legend = LayOutLegend(totals, options);
  const Rgb ink = IsLight(background) ? kDarkLegendColour : kLegendColour;
  for (size_t i = 0; i < legend.lines.size() && legend.scale > 0; ++i) {
    DrawText(canvas, 4 * legend.scale, 4 * legend.scale + static_cast<int32_t>(i) * LineHeight(legend.scale),
             legend.scale, legend.lines[i], ink);
  }
  return canvas;
}

}  // namespace stripconv::inspect
