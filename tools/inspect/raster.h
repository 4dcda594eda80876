#pragma once

// A small software rasteriser: triangles with a depth buffer into an RGB
// canvas. Pixel (x, y) covers [x, x + 1) x [y, y + 1) and is drawn when its
// centre lies inside the triangle or on its edge.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "inspect/view.h"
#include "math/fixed_point.h"

namespace stripconv::inspect {

using Rgb = std::array<uint8_t, 3>;

struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;   // rows top to bottom
  std::vector<double> depth;  // grows towards the viewer

  Canvas(int32_t w, int32_t h, Rgb background);
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  }
  Rgb At(int32_t x, int32_t y) const;
  void Set(int32_t x, int32_t y, Rgb colour);
  // Whether a triangle has drawn the pixel.
  bool Covered(int32_t x, int32_t y) const { return std::isfinite(depth[Index(x, y)]); }
};

// Calls shade(weights, colour) for every covered pixel that is nearer than
// what the canvas holds, with the pixel centre's barycentric weights of the
// three corners; shade returns false to leave the pixel as it is (a
// transparent texel). Both sides of a triangle are drawn.
template <typename Shade>
void FillTriangle(Canvas& canvas, const std::array<ScreenPoint, 3>& c, Shade shade) {
  const auto edge = [](const ScreenPoint& a, const ScreenPoint& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
  };
  const ScreenPoint &p0 = c[0], &p1 = c[1], &p2 = c[2];
  const double area = edge(p0, p1, p2.x, p2.y);
  if (!(area != 0) || !std::isfinite(area)) return;
  const double minX = std::fmin(p0.x, std::fmin(p1.x, p2.x));
  const double maxX = std::fmax(p0.x, std::fmax(p1.x, p2.x));
  const double minY = std::fmin(p0.y, std::fmin(p1.y, p2.y));
  const double maxY = std::fmax(p0.y, std::fmax(p1.y, p2.y));
  const int32_t x0 = std::max(0, TruncateToInt32(std::floor(minX)));
  const int32_t x1 = std::min(canvas.width - 1, TruncateToInt32(std::ceil(maxX)));
  const int32_t y0 = std::max(0, TruncateToInt32(std::floor(minY)));
  const int32_t y1 = std::min(canvas.height - 1, TruncateToInt32(std::ceil(maxY)));
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Barycentric weights, positive inside whichever way the triangle winds.
      const double w0 = edge(p1, p2, px, py) / area;
      const double w1 = edge(p2, p0, px, py) / area;
      const double w2 = edge(p0, p1, px, py) / area;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const double depth = w0 * p0.depth + w1 * p1.depth + w2 * p2.depth;
      const size_t i = canvas.Index(x, y);
      if (!(depth > canvas.depth[i])) continue;
      Rgb colour{};
      const double weights[3] = {w0, w1, w2};
      if (!shade(weights, colour)) continue;
      canvas.depth[i] = depth;
      canvas.Set(x, y, colour);
    }
  }
}

}  // namespace stripconv::inspect
