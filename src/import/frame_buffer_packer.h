#pragma once

// Places a model's TIM images and their CLUTs in the frame buffer beside the
// display area, without overlap whenever the packer finds a way.

#include <cstdint>
#include <vector>

#include "import/tim_encode.h"
#include "model/frame_buffer_area.h"

namespace stripconv {

inline constexpr int32_t kFrameBufferWidth = 1024;
inline constexpr int32_t kFrameBufferHeight = 512;
inline constexpr int32_t kTextureAreaX = 640;       // right of a 640-wide display area
inline constexpr int32_t kClutRowY = 480;           // CLUT rows below a 480-high display area
inline constexpr int32_t kTexturePageWidth = 64;    // images start on a page's left edge
inline constexpr int32_t kTexturePageHeight = 256;  // and the packer keeps them inside one page row
inline constexpr int32_t kClutAlignment = 16;

// One TIM image as the frame buffer holds it.
struct TextureBlock {
  int32_t storedWidth = 0;  // in 16-bit units, TimStoredWidth of its width and depth
  int32_t height = 0;
  int32_t clutWidth = 0;  // 16 or 256 entries; 0 without CLUT
};

struct FrameBufferPlan {
  std::vector<TimPlacement> places;  // one per block
  std::vector<bool> overlaps;        // its image or CLUT shares units with another
  std::vector<size_t> homeless;      // blocks that found no room and lie over others, in order
  int64_t homelessUnits = 0;         // the packer's homeless images' units
  bool Fits() const { return homeless.empty(); }
};

// The shelves of earlier versions when they hold every block, so that such
// models keep their bytes; otherwise the packer's placement.
FrameBufferPlan PlanFrameBuffer(const std::vector<TextureBlock>& blocks);

// Shelves left to right in block order, each image on a new texture page,
// CLUTs in 256-unit slots below the display area.
FrameBufferPlan ShelfPlan(const std::vector<TextureBlock>& blocks);

// A rectangle packer over texture-page columns: searches for a placement
// without overlap, keeping each image inside one page row. When none is
// found, the most it placed stands and the rest lie over others.
FrameBufferPlan PackedPlan(const std::vector<TextureBlock>& blocks);

std::vector<TextureArea> PlacedAreas(const std::vector<TextureBlock>& blocks, const std::vector<TimPlacement>& places);

}  // namespace stripconv
