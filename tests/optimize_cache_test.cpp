// The optimizer's cache model against the shared strip-drawing rule.

#include "strip/optimize/optimize_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "strip/core/vertex_cache.h"

namespace stripconv {
namespace {

// Strips of 1 to 62 entries, short ones most often, over vertex pools of a
// few sizes: few vertices keep most of them resident, many evict on every
// strip, and vertices that collide in the slot table exercise its removal.
TEST(OptimizerCache, DrawsAsTheSharedRuleDoes) {
  std::mt19937 random(26);
  for (const int32_t pool : {40, 200, 5000}) {
    OptimizerCache optimizer;
    VertexCache reference(OptimizerCache::kSlotCount);
    std::vector<int32_t> slots, referenceSlots;
    std::vector<VertexLoad> loads, referenceLoads;
    for (int strip = 0; strip < 4000; ++strip) {
      const int32_t length =
          strip % 5 == 0 ? 1 + static_cast<int32_t>(random() % 62) : 3 + static_cast<int32_t>(random() % 6);
      std::vector<int32_t> vertices;
      while (static_cast<int32_t>(vertices.size()) < length) {
        // Multiples of 256 share a home in the table.
        const int32_t v = strip % 7 == 0 ? 256 * static_cast<int32_t>(random() % 40)
                                         : static_cast<int32_t>(random() % static_cast<uint32_t>(pool));
        vertices.push_back(v);
      }
      optimizer.Draw(vertices, slots, loads);
      DrawStrip(vertices, referenceSlots, referenceLoads, reference, [](int32_t, int32_t) {});
      ASSERT_EQ(slots, referenceSlots) << "pool " << pool << ", strip " << strip;
      ASSERT_EQ(loads.size(), referenceLoads.size()) << "pool " << pool << ", strip " << strip;
      for (std::size_t i = 0; i < loads.size(); ++i) {
        ASSERT_EQ(loads[i].vertex, referenceLoads[i].vertex);
        ASSERT_EQ(loads[i].slot, referenceLoads[i].slot);
      }
      for (int32_t slot = 0; slot < OptimizerCache::kSlotCount; ++slot) {
        const int32_t resident = optimizer.Resident(slot);
        ASSERT_EQ(resident == OptimizerCache::kEmpty ? -1 : optimizer.Find(resident),
                  reference.Occupied(slot) ? reference.FindResident(reference.Resident(slot)) : -1);
      }
    }
  }
}

}  // namespace
}  // namespace stripconv
