#include "strip/optimize/optimize_open_triangles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace stripconv {
namespace {

// The open set against a sort of every unused triangle by (valence, number),
// through the runs' own mix of lookups, valences falling and triangles used,
// over valences on both sides of the bit sets' limit.
TEST(OptimizeOpenTriangles, GivesTheLowestUnusedTrianglesAsASortWould) {
  for (const int32_t maxValence : {3, 9}) {
    std::mt19937 random(static_cast<uint32_t>(maxValence));
    const int32_t n = 700;  // more than one word of bits, not a whole number of them
    std::vector<int32_t> valence(n);
    for (int32_t& v : valence) v = static_cast<int32_t>(random() % static_cast<uint32_t>(maxValence + 1));
    std::vector<bool> used(n, false);
    OpenTriangles open(valence);
    const auto current = [&](int32_t t, int32_t v) {
      return !used[static_cast<std::size_t>(t)] && valence[static_cast<std::size_t>(t)] == v;
    };
    for (int step = 0; step < 3000; ++step) {
      const int32_t t = static_cast<int32_t>(random() % n);
      const std::size_t at = static_cast<std::size_t>(t);
      if (used[at]) continue;
      if (random() % 3 == 0) {
        open.Remove(t, valence[at]);
        used[at] = true;
      } else if (valence[at] > 0) {
        open.Move(t, valence[at], valence[at] - 1);
        --valence[at];
      }
      if (step % 50 != 0) continue;
      const std::size_t wanted = 1 + random() % 40;
      std::vector<int32_t> got;
      open.Lowest(wanted, got, current);
      std::vector<std::pair<int32_t, int32_t>> all;
      for (int32_t u = 0; u < n; ++u) {
        if (!used[static_cast<std::size_t>(u)]) all.push_back({valence[static_cast<std::size_t>(u)], u});
      }
      std::sort(all.begin(), all.end());
      std::vector<int32_t> expected;
      for (std::size_t i = 0; i < std::min(wanted, all.size()); ++i) expected.push_back(all[i].second);
      ASSERT_EQ(got, expected) << "max valence " << maxValence << ", step " << step;
    }
  }
}

}  // namespace
}  // namespace stripconv
