/*
 * Checks ModelFile::Quantise, which rewrites the loaded positions at a requested number of
 * fractional bits and scales normals to unit length. Each case loads a fresh fixture first,
 * because quantisation changes the model in place. The expected values fit one rule for positions
 * and normals alike: add one half, then cut toward zero. A position that does not fit 16 bits is
 * refused if a kept face uses it and wraps otherwise.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/model_file.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::ModelFixture;
using fixtures::Vec3i;

// One vertex, used by a face, with the value in all three components.
ModelFile LoadOneVertex(uint32_t coordinateShift, int16_t value) {
  // The face makes the vertex count as used, so a value out of range would be refused instead of
  // wrapped.
  ModelFixture fixture;
  fixture.coordinateShift = coordinateShift;
  fixture.vertices = {{value, value, value}};
  fixture.AddFace(0, 0, 0);
  ModelFile model;
  EXPECT_TRUE(model.LoadBytes(fixture.Build(), "q.model").ok());
  return model;
}

TEST(ModelQuantise, PositionsRoundHalfUpTowardZero) {
  struct Case {
    uint32_t coordinateShift;
    int32_t positionShift;
    int16_t stored;
    int16_t expected;
  };
  // Multiplies by 2^(positionShift - coordinateShift), then rounds: from shift 1 to 0, 5 is 2.5 +
  // 0.5 = 3, while -5 is -2.5 + 0.5 = -2. Whole negative values move as well: -16 + 0.5 = -15.5 is
  // cut to -15. Shift counts use their low 5 bits on both sides, so 36 acts as 4.
  const Case cases[] = {
      {4, 4, 5, 5},           {4, 4, 0, 0},   {4, 4, -1, 0},        {4, 4, -16, -15},       {0, 4, -1, -15},
      {0, 4, 3, 48},          {0, 0, -4, -3}, {1, 0, -5, -2},       {1, 0, 5, 3},           {8, 4, 24, 2},
      {8, 4, -24, -1},        {8, 4, 7, 0},   {36, 4, -1, 0},  // only the low 5 bits of the shift count
      {0x80000020, 4, 2, 32}, {4, 36, 3, 3},  {0, 0, 32767, 32767}, {0, 0, -32768, -32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.coordinateShift << " -> " << c.positionShift << ", stored "
                                    << c.stored);
    ModelFile model = LoadOneVertex(c.coordinateShift, c.stored);
    ASSERT_TRUE(model.Quantise(c.positionShift, 12).ok());
    const ModelVertex& v = model.Vertices()[0];
    EXPECT_EQ(v.x, c.expected);
    EXPECT_EQ(v.y, c.expected);
    EXPECT_EQ(v.z, c.expected);
  }
}

// Wrapping would move a drawn vertex across the model, so that is refused;
// a vertex no kept face uses keeps the low 16 bits.
TEST(ModelQuantise, OutOfRangeWrapsOnlyWhenUnused) {
  ModelFixture fixture;
  fixture.coordinateShift = 0;
  fixture.vertices = {{1, 2, 3}, {2500, -2500, 0}, {0, 0, 0}};
  fixture.AddFace(0, 2, 0);
  fixture.AddFace(0, 1, 2, fixtures::kSkip);
  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(fixture.Build(), "q.model").ok());
  ASSERT_TRUE(model.Quantise(4, 12).ok());
  // 2500 x 16 = 40000, and 40000 - 65536 = -25536. For y, -40000 rounds to -39999 first and then
  // wraps to 25537.
  EXPECT_EQ(model.Vertices()[1].x, -25536);  // 40000
  EXPECT_EQ(model.Vertices()[1].y, 25537);   // -39999
  EXPECT_EQ(model.Vertices()[0].z, 48);

  fixture.vertices = {{1, 2, 3}, {0, 2500, 0}, {-2100, 0, 0}};
  fixture.normals = {{0, 0, 2048}};
  // The first face already uses vertex 2; this one makes vertex 1 count as used too, so both now
  // hold a value that has to be refused. The message names the lower one.
  fixture.AddFace(2, 1, 0);
  ASSERT_TRUE(model.LoadBytes(fixture.Build(), "q.model").ok());
  const Status status = model.Quantise(4, 12);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.file, "q.model");
  EXPECT_EQ(status.message, "vertex 1: y = 40000 does not fit 16 bits after quantisation");
  // Nothing is changed by a refused quantisation.
  EXPECT_EQ(model.Vertices()[0].x, 1);
  EXPECT_EQ(model.Vertices()[2].x, -2100);
  // A finished quantisation would have stretched this normal to 4096, so the range check has to
  // come before any write to either array.
  EXPECT_EQ(model.Normals()[0].z, 2048);

  // With vertex 1 repaired, the check reaches vertex 2: -2100 x 16 = -33600, rounded to -33599.
  fixture.vertices[1].y = 0;
  ASSERT_TRUE(model.LoadBytes(fixture.Build(), "q.model").ok());
  EXPECT_EQ(model.Quantise(4, 12).message, "vertex 2: x = -33599 does not fit 16 bits after quantisation");
}

TEST(ModelQuantise, NormalsBecomeUnitLength) {
  struct Case {
    Vec3i stored;
    int32_t normalShift;
    Vec3i expected;
  };
  // {0, 3, 4} has length 5, so its parts are 0.6 x 4096 = 2457.6 and 0.8 x 4096 = 3276.8, rounded
  // to 2458 and 3277; the negative ones are cut to -2457 and -3276. The zero normal has no
  // direction and stays zero.
  const Case cases[] = {
      {{4096, 0, 0}, 12, {4096, 0, 0}},
      {{2048, 0, 0}, 12, {4096, 0, 0}},
      {{0, 3, 4}, 12, {0, 2458, 3277}},
      {{-3, 0, -4}, 12, {-2457, 0, -3276}},
      {{1, 1, 1}, 12, {2365, 2365, 2365}},
      {{100, -200, 300}, 12, {1095, -2188, 3284}},
      {{0, 0, 0}, 12, {0, 0, 0}},
      // The input is read at 4096 = 1.0 whatever the output shift.
      {{0, 3, 4}, 8, {0, 154, 205}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored.x << "," << c.stored.y << "," << c.stored.z << " shift "
                                    << c.normalShift);
    ModelFixture fixture;
    fixture.normals = {c.stored};
    ModelFile model;
    ASSERT_TRUE(model.LoadBytes(fixture.Build(), "n.model").ok());
    ASSERT_TRUE(model.Quantise(4, c.normalShift).ok());
    const ModelVertex& n = model.Normals()[0];
    EXPECT_EQ(n.x, c.expected.x);
    EXPECT_EQ(n.y, c.expected.y);
    EXPECT_EQ(n.z, c.expected.z);
  }
}

}  // namespace
}  // namespace stripconv
