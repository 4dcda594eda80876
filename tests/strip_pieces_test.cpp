// The strip bound before the search: pieces under the links, each stripped
// on its own, maxStripLength - 2 triangles a strip.

#include "strip/core/strip_pieces.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace stripconv {
namespace {

TEST(StripPieces, EachPieceNeedsItsOwnStrips) {
  struct Case {
    std::string name;
    int32_t triangles;
    std::vector<std::array<int32_t, 2>> links;
    int32_t maxStripLength;
    int64_t strips;
  };
  // A chain of 61 triangles, linked newest to oldest.
  std::vector<std::array<int32_t, 2>> chain;
  for (int32_t t = 60; t > 0; --t) chain.push_back({t, t - 1});
  std::vector<std::array<int32_t, 2>> twoPieces = chain;
  twoPieces.erase(twoPieces.begin() + 30);  // {30, 29}: 0-29 and 30-60
  const Case cases[] = {
      {"no triangles", 0, {}, 62, 0},
      {"no links: a strip each", 5, {}, 62, 5},
      {"one piece that fits one strip", 4, {{0, 1}, {1, 2}, {3, 2}}, 62, 1},
      {"repeated and self links change nothing", 3, {{0, 1}, {1, 0}, {2, 2}, {0, 1}}, 62, 2},
      {"60 a strip: a chain of 61 needs two", 61, chain, 62, 2},
      {"a chain of 60 needs one", 60, {chain.begin() + 1, chain.end()}, 62, 1},
      {"pieces of 30 and 31 do not share a strip", 61, twoPieces, 62, 2},
      {"a shorter strip length", 61, chain, 12, 7},
      {"a length below four still draws one a strip", 3, {{0, 1}, {1, 2}}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripPieces pieces(c.triangles);
    for (const auto& [a, b] : c.links) pieces.Join(a, b);
    EXPECT_EQ(pieces.FewestStrips(c.maxStripLength), c.strips);
  }
}

// Links joined in an order that builds long parent chains must still count
// every triangle once.
TEST(StripPieces, ManyTrianglesJoinedInAnyOrder) {
  constexpr int32_t kTriangles = 100000;
  StripPieces forward(kTriangles), backward(kTriangles), paired(kTriangles);
  for (int32_t t = 1; t < kTriangles; ++t) {
    forward.Join(t - 1, t);
    backward.Join(kTriangles - t, kTriangles - t - 1);
  }
  for (int32_t t = 0; t + 1 < kTriangles; t += 2) paired.Join(t, t + 1);
  EXPECT_EQ(forward.FewestStrips(62), (kTriangles + 59) / 60);
  EXPECT_EQ(backward.FewestStrips(62), (kTriangles + 59) / 60);
  EXPECT_EQ(paired.FewestStrips(62), kTriangles / 2);
}

}  // namespace
}  // namespace stripconv
