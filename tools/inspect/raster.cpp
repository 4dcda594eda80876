// A small software rasteriser with a depth buffer.

#include "inspect/raster.h"

#include <limits>

namespace stripconv::inspect {

// Fills a canvas with its background and gives access to single pixels. Depth starts at minus
// infinity, so any finite depth is nearer and an untouched pixel does not count as covered.
Canvas::Canvas(int32_t w, int32_t h, Rgb background)
    : width(w),
      height(h),
      rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3),
      depth(static_cast<size_t>(w) * static_cast<size_t>(h), -std::numeric_limits<double>::infinity()) {
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = background[0];
    rgb[i + 1] = background[1];
    rgb[i + 2] = background[2];
  }
}

Rgb Canvas::At(int32_t x, int32_t y) const {
  // Unlike Set, this needs a pixel inside the canvas.
  const size_t i = Index(x, y) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

void Canvas::Set(int32_t x, int32_t y, Rgb colour) {
  // Depth is left alone, so setting a colour does not make a pixel covered.
  if (!Inside(x, y)) return;
  const size_t i = Index(x, y) * 3;
  rgb[i] = colour[0];
  rgb[i + 1] = colour[1];
  rgb[i + 2] = colour[2];
}

}  // namespace stripconv::inspect
