#pragma once

// A tiny 5 x 7 bitmap font for the legend of rendered pictures: digits,
// capital letters and a little punctuation. Lower-case letters are drawn as
// capitals; any other character as a box.

#include <cstdint>
#include <string>

#include "inspect/raster.h"

namespace stripconv::inspect {

inline constexpr int32_t kGlyphWidth = 5;
inline constexpr int32_t kGlyphHeight = 7;
inline constexpr int32_t kGlyphAdvance = 6;  // one column of space between glyphs

// Draws text with its top-left corner at (x, y), each font pixel a
// scale x scale square; pixels off the canvas are left out.
void DrawText(Canvas& canvas, int32_t x, int32_t y, int32_t scale, const std::string& text, Rgb colour);

// Whether font pixel (column, row) of the glyph for c is set.
bool GlyphPixel(char c, int32_t column, int32_t row);

}  // namespace stripconv::inspect
