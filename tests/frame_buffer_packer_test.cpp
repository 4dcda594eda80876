// The frame-buffer layout of a model's TIM images: shelves kept where they fit,
// and the packer on sets cut from a known placement that shelves cannot hold.

#include "import/frame_buffer_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace stripconv {
namespace {

constexpr int32_t kPageColumns = 6;  // of 64 units, right of the display area

// Columns count steps of 64 units from the left edge of the area beside the display, while rows
// are single rows, so a piece of 2 columns and 32 rows covers 128 by 32 units.
struct Cell {
  int32_t column, row, columns, rows;
};

// Cuts a rectangle of page columns and rows into pieces by straight cuts, at
// multiples of minRows as texture heights mostly are; a model has at most 100.
void Cut(const Cell& area, int32_t minRows, std::mt19937& random, std::vector<Cell>& pieces) {
  const bool canSplitColumns = area.columns > 1;
  // Two times minRows, so that both halves of a cut keep at least minRows.
  const bool canSplitRows = area.rows >= 2 * minRows;
  // The limit counts the pieces of the whole set, since callers pass one list to several cuts.
  // Once 80 are reached, each area still waiting in the recursion is added whole, so a set can end
  // somewhat above 80.
  if ((!canSplitColumns && !canSplitRows) || pieces.size() >= 80 ||
      (area.columns * area.rows <= 256 && random() % 3 == 0)) {
    pieces.push_back(area);
    return;
  }
  if (canSplitColumns && (!canSplitRows || random() % 2 == 0)) {
    const int32_t left = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(area.columns - 1));
    Cut({area.column, area.row, left, area.rows}, minRows, random, pieces);
    Cut({area.column + left, area.row, area.columns - left, area.rows}, minRows, random, pieces);
    return;
  }
  // Reached only when the rows can be split, so the divisor is at least 1. With 256 rows and
  // minRows 16 it is 15, and top runs from 16 to 240.
  const int32_t top = minRows * (1 + static_cast<int32_t>(random() % static_cast<uint32_t>(area.rows / minRows - 1)));
  Cut({area.column, area.row, area.columns, top}, minRows, random, pieces);
  Cut({area.column, area.row + top, area.columns, area.rows - top}, minRows, random, pieces);
}

// An image that takes exactly the piece's page columns, at a depth that can.
TextureBlock BlockFor(const Cell& piece, std::mt19937& random) {
  const int32_t maxUnits = piece.columns * 64;
  // Takes off at most 63 units, so the image still needs every column of its piece: two columns
  // give 65 to 128 units.
  const int32_t units = maxUnits - static_cast<int32_t>(random() % 64);
  std::vector<int32_t> depths = {16};  // 256 texels at most
  // A unit holds two texels at 8 bits and four at 4 bits, so 128 and 64 units are the widest that
  // stay within 256 texels.
  if (maxUnits <= 128) depths.push_back(8);
  if (maxUnits <= 64) depths.push_back(4);
  const int32_t depth = depths[random() % depths.size()];
  return {units, piece.rows, depth == 4 ? 16 : depth == 8 ? 256 : 0};
}

// An image for every piece, shuffled.
std::vector<TextureBlock> SetFromPlacement(const std::vector<Cell>& pieces, std::mt19937& random) {
  std::vector<TextureBlock> blocks;
  for (const Cell& piece : pieces) blocks.push_back(BlockFor(piece, random));
  std::shuffle(blocks.begin(), blocks.end(), random);
  return blocks;
}

// Twelve strips, each one column wide and 256 rows high, which can therefore be cut only across.
std::vector<Cell> TallThin(std::mt19937& random) {
  std::vector<Cell> pieces;
  for (int32_t pageRow = 0; pageRow < 2; ++pageRow) {
    for (int32_t column = 0; column < kPageColumns; ++column) {
      Cut({column, pageRow * 256, 1, 256}, 16, random, pieces);
    }
  }
  return pieces;
}

// Each page row starts as one rectangle of all six columns and is cut on its own, so no piece
// crosses row 256. A smaller minRows allows more and lower pieces.
std::vector<Cell> Guillotine(std::mt19937& random, int32_t minRows) {
  std::vector<Cell> pieces;
  for (int32_t pageRow = 0; pageRow < 2; ++pageRow) Cut({0, pageRow * 256, kPageColumns, 256}, minRows, random, pieces);
  return pieces;
}

// The large piece takes four of the six columns in the upper page row; the two columns beside it
// and the whole lower page row are cut up.
std::vector<Cell> OneLargeManySmall(std::mt19937& random) {
  std::vector<Cell> pieces = {{0, 0, 4, 256}};
  Cut({4, 0, 2, 256}, 16, random, pieces);
  Cut({0, 256, kPageColumns, 256}, 32, random, pieces);
  return pieces;
}

// Checks the frame buffer's rules and overlap on its own, rectangle by rectangle.
void ExpectSoundPlacement(const std::vector<TextureBlock>& blocks, const FrameBufferPlan& plan) {
  // Must stop here on a mismatch, because the loop indexes places by block.
  ASSERT_EQ(plan.places.size(), blocks.size());
  EXPECT_TRUE(plan.Fits());
  std::vector<FrameBufferRect> rects;
  for (size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const TimPlacement& place = plan.places[b];
    EXPECT_GE(place.x, kTextureAreaX);
    EXPECT_EQ(place.x % kTexturePageWidth, 0);
    EXPECT_LE(place.x + blocks[b].storedWidth, kFrameBufferWidth);
    // The first and last row must lie in the same page row: with pages of 256 rows, 16 rows from y
    // 240 end at 255 and pass, while 17 would end in the next page.
    EXPECT_EQ(place.y / kTexturePageHeight, (place.y + blocks[b].height - 1) / kTexturePageHeight);
    EXPECT_LE(place.y + blocks[b].height, kFrameBufferHeight);
    rects.push_back({place.x, place.y, blocks[b].storedWidth, blocks[b].height});
    if (blocks[b].clutWidth == 0) continue;
    EXPECT_EQ(place.clutX % kClutAlignment, 0);
    EXPECT_GE(place.clutY, 0);
    EXPECT_LE(place.clutX + blocks[b].clutWidth, kFrameBufferWidth);
    EXPECT_LT(place.clutY, kFrameBufferHeight);
    const FrameBufferRect clut = {place.clutX, place.clutY, blocks[b].clutWidth, 1};
    EXPECT_FALSE(RectsOverlap(clut, {0, 0, kTextureAreaX, kClutRowY})) << "CLUT in the display area";
    rects.push_back(clut);
  }
  // Images and CLUTs share one list, so a CLUT lying on an image is caught too. The numbers in a
  // failure are places in this list, not block numbers. Rectangles that only touch count as apart.
  for (size_t i = 0; i < rects.size(); ++i) {
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const FrameBufferRect& a = rects[i];
      const FrameBufferRect& b = rects[j];
      const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << "rectangles " << i << " and " << j;
    }
  }
}

// Every set comes from a placement that fills the texture area, so room for its images is known to
// exist.
TEST(FrameBufferPacker, SetsCutFromAFullPlacementThatShelvesCannotHold) {
  struct Case {
    const char* label;
    std::vector<Cell> (*pieces)(std::mt19937&);
  };
  const Case cases[] = {
      {"tall thin", TallThin},
      {"mixed depths", [](std::mt19937& r) { return Guillotine(r, 16); }},
      {"many small", [](std::mt19937& r) { return Guillotine(r, 8); }},
      {"one large, many small", OneLargeManySmall},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::string(c.label) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      const std::vector<TextureBlock> blocks = SetFromPlacement(c.pieces(random), random);
      ASSERT_LE(blocks.size(), 100u);
      // Without this the test could pass on shelves alone, as PlanFrameBuffer keeps them where
      // they fit.
      EXPECT_FALSE(ShelfPlan(blocks).Fits());
      const FrameBufferPlan plan = PlanFrameBuffer(blocks);
      ExpectSoundPlacement(blocks, plan);
      EXPECT_EQ(std::count(plan.overlaps.begin(), plan.overlaps.end(), true), 0);
    }
  }
}

// Calls PackedPlan directly, so the packer is tested even on sets that shelves could hold.
TEST(FrameBufferPacker, SetsWithRoomToSpare) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Cell> pieces = Guillotine(random, 16);
    // The bound shrinks with the list: of 20 pieces, 4 go, as the loop ends at 16 / 4.
    for (size_t drop = 0; drop < pieces.size() / 4; ++drop) pieces.erase(pieces.begin() + random() % pieces.size());
    const std::vector<TextureBlock> blocks = SetFromPlacement(pieces, random);
    ExpectSoundPlacement(blocks, PackedPlan(blocks));
  }
}

TEST(FrameBufferPacker, ShelvesStayWhereTheyHoldEverything) {
  const std::vector<TextureBlock> blocks = {{128, 128, 0}, {64, 200, 256}, {32, 16, 16}, {256, 256, 0}, {1, 1, 0}};
  const FrameBufferPlan shelves = ShelfPlan(blocks);
  ASSERT_TRUE(shelves.Fits());
  const FrameBufferPlan plan = PlanFrameBuffer(blocks);
  for (size_t b = 0; b < blocks.size(); ++b) {
    EXPECT_EQ(plan.places[b].x, shelves.places[b].x);
    EXPECT_EQ(plan.places[b].y, shelves.places[b].y);
    EXPECT_EQ(plan.places[b].clutX, shelves.places[b].clutX);
    EXPECT_EQ(plan.places[b].clutY, shelves.places[b].clutY);
  }
}

// More 256-entry CLUTs than the rows below the display area hold (two a row).
TEST(FrameBufferPacker, CLUTsBeyondTheRowsBelowTheDisplayGoBesideIt) {
  const std::vector<TextureBlock> blocks(70, TextureBlock{128, 8, 256});
  const FrameBufferPlan plan = PackedPlan(blocks);
  ExpectSoundPlacement(blocks, plan);
  // The other 64 CLUTs fill 32 rows of two, so the space beside the display is used only for the
  // overflow.
  EXPECT_EQ(std::count_if(plan.places.begin(), plan.places.end(),
                          [](const TimPlacement& p) { return p.clutX >= kTextureAreaX; }),
            6);
  ExpectSoundPlacement(blocks, PlanFrameBuffer(blocks));
  const std::vector<TextureBlock> small(100, TextureBlock{16, 16, 16});
  ExpectSoundPlacement(small, PackedPlan(small));
}

// The area beside the display is 384 units wide, so a 256-unit image leaves only 128 in its page
// row and the third image has nowhere to go.
TEST(FrameBufferPacker, WhatFindsNoRoomIsNamedAndMeasured) {
  // Three 256-unit images: one per page row fits beside the display.
  const std::vector<TextureBlock> blocks(3, TextureBlock{256, 256, 0});
  const FrameBufferPlan plan = PlanFrameBuffer(blocks);
  EXPECT_EQ(plan.homeless, (std::vector<size_t>{2}));
  EXPECT_EQ(plan.homelessUnits, 256 * 256);
  // The homeless image still gets a place, and both it and the image it covers are marked. The
  // first two must be apart, so the overlap is the third's doing.
  EXPECT_EQ(std::count(plan.overlaps.begin(), plan.overlaps.end(), true), 2);
  EXPECT_TRUE(plan.overlaps[2]);
  EXPECT_FALSE(
      RectsOverlap({plan.places[0].x, plan.places[0].y, 256, 256}, {plan.places[1].x, plan.places[1].y, 256, 256}));
}

}  // namespace
}  // namespace stripconv
