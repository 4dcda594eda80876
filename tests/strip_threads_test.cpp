#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures/strip_meshes.h"
#include "strip/core/strip_thread_pool.h"
#include "strip/strip_set.h"

namespace stripconv {
namespace {

using fixtures::Tri;
constexpr int32_t U = kUnset;

TEST(StripThreads, PoolRunsEveryTaskOnceOnItsOwnWorkers) {
  for (int32_t threads : {1, 3, 8}) {
    StripThreadPool pool(threads);
    for (int32_t count : {0, 1, 5, 80, 256}) {
      std::vector<std::atomic<int32_t>> calls(static_cast<std::size_t>(count));
      std::atomic<int32_t> badWorker{0};
      pool.Run(count, [&](int32_t worker, int32_t index) {
        if (worker < 0 || worker >= threads) ++badWorker;
        ++calls[static_cast<std::size_t>(index)];
      });
      for (const std::atomic<int32_t>& c : calls)
        ASSERT_EQ(c.load(), 1) << threads << " threads, " << count << " tasks";
      EXPECT_EQ(badWorker.load(), 0);
    }
  }
}

// A task that runs a batch of its own gets it on its thread, as its worker,
// since the pool is busy with the outer batch.
TEST(StripThreads, ARunFromWithinATaskRunsOnThatTasksThread) {
  StripThreadPool pool(4);
  constexpr int32_t kOuter = 8, kInner = 16;
  std::vector<std::atomic<int32_t>> calls(static_cast<std::size_t>(kOuter * kInner));
  std::atomic<int32_t> elsewhere{0};
  pool.Run(kOuter, [&](int32_t worker, int32_t outer) {
    const std::thread::id thread = std::this_thread::get_id();
    pool.Run(kInner, [&](int32_t innerWorker, int32_t inner) {
      if (innerWorker != worker || std::this_thread::get_id() != thread) ++elsewhere;
      ++calls[static_cast<std::size_t>(outer * kInner + inner)];
    });
  });
  for (const std::atomic<int32_t>& c : calls) EXPECT_EQ(c.load(), 1);
  EXPECT_EQ(elsewhere.load(), 0);
  // The same for preparing and finishing in order, which must not wait there
  // for items that only its own thread can prepare.
  std::vector<std::vector<int32_t>> finished(kOuter);
  pool.Run(kOuter, [&](int32_t, int32_t outer) {
    PrepareAndFinishInOrder(
        &pool, kInner, [](int32_t) {}, [&](int32_t i) { finished[static_cast<std::size_t>(outer)].push_back(i); });
  });
  for (const std::vector<int32_t>& f : finished) EXPECT_EQ(f.size(), static_cast<std::size_t>(kInner));
}

TEST(StripThreads, GroupsArePreparedSideBySideAndFinishedInOrder) {
  for (int32_t threads : {1, 3, 8}) {
    StripThreadPool pool(threads);
    for (int32_t count : {0, 1, 2, 60}) {
      std::vector<std::atomic<int32_t>> prepared(static_cast<std::size_t>(count));
      std::vector<int32_t> finished;
      int32_t finishedEarly = 0;
      PrepareAndFinishInOrder(
          &pool, count,
          [&](int32_t i) {
            // Early ones slow, so that later ones are ready first.
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++prepared[static_cast<std::size_t>(i)];
          },
          [&](int32_t i) {
            if (prepared[static_cast<std::size_t>(i)].load() != 1) ++finishedEarly;
            finished.push_back(i);
          });
      std::vector<int32_t> inOrder(static_cast<std::size_t>(count));
      for (int32_t i = 0; i < count; ++i) inOrder[static_cast<std::size_t>(i)] = i;
      EXPECT_EQ(finished, inOrder) << threads << " threads, " << count << " items";
      EXPECT_EQ(finishedEarly, 0) << threads << " threads, " << count << " items";
      for (const std::atomic<int32_t>& p : prepared) EXPECT_EQ(p.load(), 1);
    }
  }
}

struct Drawn {
  std::vector<TripleKey> keys;
  std::vector<std::vector<int32_t>> vertices, uvs, slots, loads;
  bool operator==(const Drawn&) const = default;
};

Drawn BuildWith(const std::vector<TriangleRecord>& records, int32_t threads, bool optimize = false) {
  StripSearchOptions options = StripSearchOptions::WithThreads(threads);
  options.optimize = optimize;
  StripSet set(static_cast<int32_t>(records.size()), options);
  for (const TriangleRecord& r : records) set.AddTriangle(r);
  set.Build(kMaxStripLength);
  set.ScheduleStrips(kVertexCacheSize);
  Drawn out;
  for (int32_t g = 0; g < set.GroupCount(); ++g) {
    out.keys.push_back(set.GroupKey(g));
    for (int32_t p = 0; p < set.StripCount(g); ++p) {
      const Strip& strip = set.GetStrip(g, p);
      out.vertices.push_back(strip.vertices);
      out.uvs.push_back(strip.uvs);
      out.slots.push_back(strip.slots);
      std::vector<int32_t> loads;
      for (const VertexLoad& load : strip.loads) loads.insert(loads.end(), {load.vertex, load.slot});
      out.loads.push_back(loads);
    }
  }
  return out;
}

// Three groups searched one after another, so the draws carry across them.
std::vector<TriangleRecord> ThreeGroups() {
  std::vector<TriangleRecord> records;
  for (const Tri& t : fixtures::Grid(16, 12)) records.push_back(fixtures::MakeRecord(t, U, 0, 1));
  for (const Tri& t : fixtures::Soup(5, 90, 300)) {
    records.push_back(fixtures::MakeRecord(t, 1, 2, 2, {t[0] % 3, t[1] % 3, t[2] % 3}));
  }
  for (const Tri& t : fixtures::ClosedFan(70))
    records.push_back(fixtures::MakeRecord({t[0] + 500, t[1] + 500, t[2] + 500}, U, 0, 4));
  return records;
}

TEST(StripThreads, StripsAndLoadsDoNotDependOnTheThreadCount) {
  const std::vector<TriangleRecord> records = ThreeGroups();
  const Drawn single = BuildWith(records, 1);
  ASSERT_EQ(single.keys.size(), 3u);
  for (int32_t threads : {2, 5, 0}) EXPECT_TRUE(BuildWith(records, threads) == single) << threads << " threads";
}

// The optimizer's parameter sets run on the threads: a large group, a
// small one (many more sets) and a soup, the cache carried across them.
// The same three groups after a grid big enough that the mesh runs on its
// budget (one set for the grid, several for the small groups) and the
// groups are made ready on other threads while earlier ones are stripped.
std::vector<TriangleRecord> LargeMesh() {
  std::vector<TriangleRecord> records;
  for (const Tri& t : fixtures::Grid(60, 45))
    records.push_back(fixtures::MakeRecord({t[0] + 1000, t[1] + 1000, t[2] + 1000}, U, 0, 6));
  for (const TriangleRecord& r : ThreeGroups()) records.push_back(r);
  return records;
}

TEST(StripThreads, OptimizedStripsDoNotDependOnTheThreadCount) {
  for (const std::vector<TriangleRecord>& records : {ThreeGroups(), LargeMesh()}) {
    const Drawn single = BuildWith(records, 1, true);
    ASSERT_EQ(single.keys.size(), records.size() > 5000 ? 4u : 3u);
    for (int32_t threads : {2, 5, 0}) EXPECT_TRUE(BuildWith(records, threads, true) == single) << threads << " threads";
  }
}

// A large mesh whose second group runs three sets of 1,000 triangles: the
// thread that strips the groups runs them itself while others prepare.
TEST(StripThreads, SetsRunFromTheThreadThatStripsTheGroupsDoNotDependOnTheThreadCount) {
  std::vector<TriangleRecord> records;
  for (const Tri& t : fixtures::Grid(100, 100)) records.push_back(fixtures::MakeRecord(t, U, 0, 1));
  for (const Tri& t : fixtures::Grid(25, 20))
    records.push_back(fixtures::MakeRecord({t[0] + 20000, t[1] + 20000, t[2] + 20000}, U, 0, 2));
  const Drawn single = BuildWith(records, 1, true);
  ASSERT_EQ(single.keys.size(), 2u);
  for (int32_t threads : {2, 5}) EXPECT_TRUE(BuildWith(records, threads, true) == single) << threads << " threads";
}

}  // namespace
}  // namespace stripconv
