#include "strip/core/vertex_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/mesh_types.h"
#include "strip/reference/strip_reference_scheduler.h"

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

// Each case runs on the production scheduler and on the literal reference.
using Scheduler = int32_t (*)(std::vector<Strip>&, std::vector<int32_t>&, VertexCache&);
struct NamedScheduler {
  const char* name;
  Scheduler schedule;
};
const NamedScheduler kSchedulers[] = {{"fast", ScheduleGroup}, {"reference", ReferenceScheduleGroup}};

TEST(StripCache, FirstStripLoadsEachVertexOnceInOrderOfFirstUse) {
  for (const NamedScheduler& scheduler : kSchedulers) {
    SCOPED_TRACE(scheduler.name);
    VertexCache cache(kVertexCacheSize);
    std::vector<Strip> strips = {StripOf({5, 7, 5, 9})};
    std::vector<int32_t> order;
    EXPECT_EQ(scheduler.schedule(strips, order, cache), 3);
    EXPECT_EQ(order, std::vector<int32_t>{0});
    EXPECT_EQ(Loads(strips[0]), (LoadList{{5, 0}, {7, 1}, {9, 2}}));
    EXPECT_EQ(strips[0].slots, (std::vector<int32_t>{0, 1, 0, 2}));
  }
}

TEST(StripCache, FewestMissesFirstAndTiesToTheLowestIndex) {
  for (const NamedScheduler& scheduler : kSchedulers) {
    SCOPED_TRACE(scheduler.name);
    VertexCache cache(kVertexCacheSize);
    std::vector<Strip> first = {StripOf({1, 2, 3}), StripOf({4, 5, 6})};
    std::vector<int32_t> order;
    scheduler.schedule(first, order, cache);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1}));

    // The cache carries over: the next group's strip on 4, 5, 6 needs no load.
    std::vector<Strip> second = {StripOf({7, 8, 9, 10}), StripOf({7, 8, 1}), StripOf({6, 4, 5})};
    EXPECT_EQ(scheduler.schedule(second, order, cache), 4);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(second[2].loadCount(), 0);
    EXPECT_EQ(second[2].slots, (std::vector<int32_t>{5, 3, 4}));
    EXPECT_EQ(Loads(second[1]), (LoadList{{7, 6}, {8, 7}}));
    EXPECT_EQ(Loads(second[0]), (LoadList{{9, 8}, {10, 9}}));
  }
}

TEST(StripCache, LoadsEvictTheLeastRecentlyUsedSlotNotTouchedByTheStrip) {
  for (const NamedScheduler& scheduler : kSchedulers) {
    SCOPED_TRACE(scheduler.name);
    VertexCache cache(4);
    std::vector<int32_t> order;
    std::vector<Strip> a = {StripOf({0, 1, 2})};
    scheduler.schedule(a, order, cache);
    // Slot 3 has never been used; of slots 1 and 2 (both last used by the first
    // strip) the lower index goes first. Slot 0 holds 0, which this strip needs.
    std::vector<Strip> b = {StripOf({3, 4, 0})};
    scheduler.schedule(b, order, cache);
    EXPECT_EQ(Loads(b[0]), (LoadList{{3, 3}, {4, 1}}));
    EXPECT_EQ(b[0].slots, (std::vector<int32_t>{3, 1, 0}));
    // Slot 2 is the oldest, but the strip refreshes it before loading.
    std::vector<Strip> c = {StripOf({5, 6, 2})};
    scheduler.schedule(c, order, cache);
    EXPECT_EQ(Loads(c[0]), (LoadList{{5, 0}, {6, 1}}));
    EXPECT_EQ(c[0].slots, (std::vector<int32_t>{0, 1, 2}));
  }
}

TEST(StripCache, GroupWithoutStripsLeavesTheCacheAlone) {
  for (const NamedScheduler& scheduler : kSchedulers) {
    SCOPED_TRACE(scheduler.name);
    VertexCache cache(kVertexCacheSize);
    std::vector<Strip> none;
    std::vector<int32_t> order;
    EXPECT_EQ(scheduler.schedule(none, order, cache), 0);
    EXPECT_EQ(cache.Clock(), 0);
    EXPECT_TRUE(order.empty());
  }
}

// Random groups over a shared pool of vertices, so strips hit, miss and evict
// each other's vertices, scheduled one after another on one cache.
TEST(StripCache, FastSchedulerMatchesTheReference) {
  struct Case {
    int32_t cacheSize, maxLength, vertexPool, groups, stripsPerGroup;
  };
  const Case cases[] = {{kVertexCacheSize, kMaxStripLength, 400, 4, 120}, {16, 16, 60, 3, 200}, {62, 62, 40, 2, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cache " << c.cacheSize << ", pool " << c.vertexPool);
    uint32_t state = 7u * static_cast<uint32_t>(c.vertexPool);
    const auto next = [&state](int32_t bound) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(bound));
    };
    VertexCache fastCache(c.cacheSize), referenceCache(c.cacheSize);
    for (int32_t g = 0; g < c.groups; ++g) {
      std::vector<Strip> fast;
      const int32_t base = next(c.vertexPool);
      for (int32_t j = 0; j < c.stripsPerGroup; ++j) {
        std::vector<int32_t> vertices;
        const int32_t length = 3 + next(c.maxLength - 2);
        for (int32_t l = 0; l < length; ++l) {
          // A swap now and then repeats the entry two places back.
          const bool swap = l >= 2 && next(5) == 0;
          vertices.push_back(swap ? vertices[static_cast<std::size_t>(l - 2)]
                                  : (base + next(c.vertexPool / 2)) % c.vertexPool);
        }
        fast.push_back(StripOf(vertices));
      }
      std::vector<Strip> reference = fast;
      std::vector<int32_t> fastOrder, referenceOrder;
      EXPECT_EQ(ScheduleGroup(fast, fastOrder, fastCache),
                ReferenceScheduleGroup(reference, referenceOrder, referenceCache));
      ASSERT_EQ(fastOrder, referenceOrder) << "group " << g;
      for (std::size_t j = 0; j < fast.size(); ++j) {
        ASSERT_EQ(fast[j].slots, reference[j].slots) << "group " << g << ", strip " << j;
        ASSERT_EQ(Loads(fast[j]), Loads(reference[j])) << "group " << g << ", strip " << j;
      }
    }
  }
}

// DrawStrip looks slots up in a table rather than the cache; a cache or strip
// too big for the table scans the cache. Either way it must pick the slots of
// the literal rule: refresh every resident, then touch the rest in order.
TEST(StripCache, DrawingAStripMatchesTouchingEachVertex) {
  for (const int32_t cacheSize : {4, kVertexCacheSize, 100}) {
    SCOPED_TRACE(testing::Message() << "cache " << cacheSize);
    uint32_t state = 11u * static_cast<uint32_t>(cacheSize);
    const auto next = [&state](int32_t bound) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(bound));
    };
    VertexCache drawn(cacheSize), touched(cacheSize);
    for (int32_t s = 0; s < 300; ++s) {
      // Vertices from a window no wider than the cache, so that they fit.
      const int32_t base = next(3 * cacheSize);
      std::vector<int32_t> vertices;
      const int32_t length = 3 + next(kMaxStripLength - 2);
      for (int32_t l = 0; l < length; ++l) vertices.push_back(base + next(cacheSize));
      std::vector<int32_t> slots;
      std::vector<VertexLoad> loads;
      DrawStrip(vertices, slots, loads, drawn, [](int32_t, int32_t) {});

      touched.Tick();
      std::vector<int32_t> expectedSlots(vertices.size(), -1);
      LoadList expectedLoads;
      for (size_t l = 0; l < vertices.size(); ++l) {
        if (touched.FindResident(vertices[l]) >= 0) expectedSlots[l] = touched.Touch(vertices[l]);
      }
      for (size_t l = 0; l < vertices.size(); ++l) {
        if (expectedSlots[l] >= 0) continue;
        const bool resident = touched.FindResident(vertices[l]) >= 0;
        expectedSlots[l] = touched.Touch(vertices[l]);
        if (!resident) expectedLoads.emplace_back(vertices[l], expectedSlots[l]);
      }
      ASSERT_EQ(slots, expectedSlots) << "strip " << s;
      LoadList madeLoads;
      for (const VertexLoad& load : loads) madeLoads.emplace_back(load.vertex, load.slot);
      ASSERT_EQ(madeLoads, expectedLoads) << "strip " << s;
    }
  }
}

}  // namespace
}  // namespace stripconv
