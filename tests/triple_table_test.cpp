#include "base/triple_table.h"

#include <gtest/gtest.h>

namespace stripconv {
namespace {

constexpr int32_t U = kUnset;

TEST(TripleTable, EmptyTableAppendsFirstKeyEvenIfAllUnset) {
  TripleTable table(4);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.FindOrAdd({U, U, U}), 0);
  EXPECT_EQ(table.Count(), 1);
}

TEST(TripleTable, MergeSequencesFillUnsetWords) {
  struct Case {
    std::vector<TripleKey> keys;
    std::vector<int32_t> indices;
    std::vector<TripleKey> entries;
  };
  const Case cases[] = {
      {{{5, U, U}, {5, 7, U}, {5, 8, U}, {5, U, U}}, {0, 0, 1, 0}, {{5, 7, U}, {5, 8, U}}},
      {{{5, 7, U}, {5, U, 9}}, {0, 0}, {{5, 7, 9}}},
      {{{5, 7, U}, {U, U, U}}, {0, 0}, {{5, 7, U}}},
      {{{5, 7, 9}, {6, 7, 9}}, {0, 1}, {{5, 7, 9}, {6, 7, 9}}},
      // A wildcard first word is claimed by the first compatible key, after
      // which that entry is only found under its new first word.
      {{{U, 3, U}, {4, 3, U}, {5, 3, U}, {4, U, U}}, {0, 0, 1, 0}, {{4, 3, U}, {5, 3, U}}},
      // First match wins even when a later entry fits more closely.
      {{{1, 2, U}, {1, 3, 9}, {1, U, 9}}, {0, 1, 0}, {{1, 2, 9}, {1, 3, 9}}},
  };
  for (const Case& c : cases) {
    TripleTable table(8);
    std::vector<int32_t> got;
    for (const TripleKey& key : c.keys) got.push_back(table.FindOrAdd(key));
    EXPECT_EQ(got, c.indices);
    EXPECT_EQ(table.Export(), c.entries);
  }
}

// The first-word index must give the same answers as the plain first-match scan.
TEST(TripleTable, IndexedLookupAgreesWithLinearScan) {
  uint32_t state = 12345;
  auto next = [&state](int32_t n) {
    state = state * 1103515245u + 12345u;
    const int32_t v = static_cast<int32_t>((state >> 16) % static_cast<uint32_t>(n + 1));
    return v == n ? U : v;
  };
  TripleTable table;
  std::vector<TripleKey> reference;
  for (int i = 0; i < 3000; ++i) {
    const TripleKey key = {next(40), next(3), next(3)};
    int32_t expected = -1;
    for (size_t e = 0; e < reference.size() && expected < 0; ++e) {
      bool match = true;
      for (int k = 0; k < 3; ++k) {
        if (key[k] != U && reference[e][k] != U && key[k] != reference[e][k]) match = false;
      }
      if (match) expected = static_cast<int32_t>(e);
    }
    if (expected < 0) {
      reference.push_back(key);
      expected = static_cast<int32_t>(reference.size() - 1);
    } else {
      for (int k = 0; k < 3; ++k) {
        if (key[k] != U) reference[expected][k] = key[k];
      }
    }
    ASSERT_EQ(table.FindOrAdd(key), expected) << "call " << i;
  }
  EXPECT_EQ(table.Export(), reference);
}

}  // namespace
}  // namespace stripconv
