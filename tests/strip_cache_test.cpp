#include "strip/vertex_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace stripconv {
namespace {

Strip StripOf(std::vector<int32_t> vertices) {
  Strip strip;
  strip.uvs.assign(vertices.size(), kUnset);
  strip.vertices = std::move(vertices);
  return strip;
}

std::vector<std::pair<int32_t, int32_t>> Loads(const Strip& strip) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const VertexLoad& load : strip.loads) out.emplace_back(load.vertex, load.slot);
  return out;
}

using LoadList = std::vector<std::pair<int32_t, int32_t>>;

TEST(StripCache, FirstStripLoadsEachVertexOnceInOrderOfFirstUse) {
  VertexCache cache(kVertexCacheSize);
  std::vector<Strip> strips = {StripOf({5, 7, 5, 9})};
  std::vector<int32_t> order;
  EXPECT_EQ(ScheduleGroup(strips, order, cache, kMaxStripLength), 3);
  EXPECT_EQ(order, std::vector<int32_t>{0});
  EXPECT_EQ(Loads(strips[0]), (LoadList{{5, 0}, {7, 1}, {9, 2}}));
  EXPECT_EQ(strips[0].slots, (std::vector<int32_t>{0, 1, 0, 2}));
}

TEST(StripCache, FewestMissesFirstAndTiesToTheLowestIndex) {
  VertexCache cache(kVertexCacheSize);
  std::vector<Strip> first = {StripOf({1, 2, 3}), StripOf({4, 5, 6})};
  std::vector<int32_t> order;
  ScheduleGroup(first, order, cache, kMaxStripLength);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1}));

  // The cache carries over: the next group's strip on 4, 5, 6 needs no load.
  std::vector<Strip> second = {StripOf({7, 8, 9, 10}), StripOf({7, 8, 1}), StripOf({6, 4, 5})};
  EXPECT_EQ(ScheduleGroup(second, order, cache, kMaxStripLength), 4);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(second[2].loadCount(), 0);
  EXPECT_EQ(second[2].slots, (std::vector<int32_t>{5, 3, 4}));
  EXPECT_EQ(Loads(second[1]), (LoadList{{7, 6}, {8, 7}}));
  EXPECT_EQ(Loads(second[0]), (LoadList{{9, 8}, {10, 9}}));
}

TEST(StripCache, LoadsEvictTheLeastRecentlyUsedSlotNotTouchedByTheStrip) {
  VertexCache cache(4);
  std::vector<int32_t> order;
  std::vector<Strip> a = {StripOf({0, 1, 2})};
  ScheduleGroup(a, order, cache, kMaxStripLength);
  // Slot 3 has never been used; of slots 1 and 2 (both last used by the first
  // strip) the lower index goes first. Slot 0 holds 0, which this strip needs.
  std::vector<Strip> b = {StripOf({3, 4, 0})};
  ScheduleGroup(b, order, cache, kMaxStripLength);
  EXPECT_EQ(Loads(b[0]), (LoadList{{3, 3}, {4, 1}}));
  EXPECT_EQ(b[0].slots, (std::vector<int32_t>{3, 1, 0}));
  // Slot 2 is the oldest, but the strip refreshes it before loading.
  std::vector<Strip> c = {StripOf({5, 6, 2})};
  ScheduleGroup(c, order, cache, kMaxStripLength);
  EXPECT_EQ(Loads(c[0]), (LoadList{{5, 0}, {6, 1}}));
  EXPECT_EQ(c[0].slots, (std::vector<int32_t>{0, 1, 2}));
}

TEST(StripCache, GroupWithoutStripsLeavesTheCacheAlone) {
  VertexCache cache(kVertexCacheSize);
  std::vector<Strip> none;
  std::vector<int32_t> order;
  EXPECT_EQ(ScheduleGroup(none, order, cache, kMaxStripLength), 0);
  EXPECT_EQ(cache.Clock(), 0);
  EXPECT_TRUE(order.empty());
}

}  // namespace
}  // namespace stripconv
