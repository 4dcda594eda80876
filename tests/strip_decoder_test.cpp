#include "strip/genetic/strip_decoder.h"
#include "strip/reference/strip_reference_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fixtures/strip_meshes.h"
#include "strip/strip_set.h"

namespace stripconv {
namespace {

using fixtures::Tri;

struct Decoded {
  std::vector<std::vector<int32_t>> strips;  // newest first
  int32_t vertexTotal = 0;
  int32_t swapCount = 0;
  float cost = 0.0f;
};

// The production decoder and the literal reference must pass the same cases.
template <typename Decoder>
struct Graph {
  explicit Graph(const std::vector<Tri>& tris) : builder(static_cast<int32_t>(tris.size())) {
    for (const Tri& t : tris) builder.AddTriangle(t[0], t[1], t[2]);
    builder.SplitEdges();
    decoder = std::make_unique<Decoder>(builder, kMaxStripLength);
  }

  Decoded Decode(Genome genome) {
    decoder->Evaluate(genome);
    decoder->BuildFromGenome(genome);
    Decoded out{{}, genome.vertexTotal, genome.swapCount, genome.cost};
    for (int32_t k = 0; k < decoder->StripCount(); ++k) out.strips.push_back(decoder->StripAt(k).corners);
    return out;
  }
  Decoded Decode() { return Decode(Genome(builder.InteriorCount())); }

  StripBuilder builder;
  std::unique_ptr<Decoder> decoder;
};

template <typename Decoder>
class StripDecoderTest : public testing::Test {};
using Decoders = testing::Types<StripDecoder, ReferenceStripDecoder>;
TYPED_TEST_SUITE(StripDecoderTest, Decoders);

// Corner numbers double as vertices; uvs are all 0.
std::vector<fixtures::DrawnTriangle> Draw(const std::vector<int32_t>& strip) {
  return fixtures::DrawStrip(strip, std::vector<int32_t>(strip.size(), 0));
}

// Every triangle drawn exactly once, in its own winding, and no strip too long.
void ExpectDrawsExactly(const Decoded& decoded, const std::vector<Tri>& tris) {
  std::vector<fixtures::DrawnTriangle> drawn, expected;
  for (const std::vector<int32_t>& strip : decoded.strips) {
    EXPECT_LE(strip.size(), static_cast<size_t>(kMaxStripLength));
    for (const auto& t : Draw(strip)) drawn.push_back(t);
  }
  for (const Tri& t : tris) expected.push_back(fixtures::Canonical({t[0], 0}, {t[1], 0}, {t[2], 0}));
  std::sort(drawn.begin(), drawn.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drawn, expected);
}

TYPED_TEST(StripDecoderTest, SmallGroupsGiveTheirKnownStrips) {
  struct Case {
    const char* name;
    std::vector<Tri> tris;
    std::vector<std::vector<int32_t>> strips;
    int32_t vertexTotal, swapCount;
    float cost;
  };
  // Corners o, p, q, r, s of the fan are 0 to 4.
  const Case cases[] = {
      {"one triangle", {{7, 8, 9}}, {{7, 8, 9}}, 3, 0, 3.0f},
      {"pair (x, y, z), (z, y, w)", {{0, 1, 2}, {2, 1, 3}}, {{3, 2, 1, 0}}, 4, 0, 2.0f},
      {"fan", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {{4, 0, 3, 0, 2, 1}}, 6, 1, 2.0f},
      // The isolated triangle is listed before the walk made after it.
      {"isolated", {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}}, {{3, 2, 1, 0}, {1, 2, 4}}, 7, 0, 7.0f / 3.0f},
      // The shared edge runs the same way in both: each is a strip of its own.
      {"inconsistent winding", {{0, 1, 2}, {1, 2, 3}}, {{0, 1, 2}, {1, 2, 3}}, 6, 0, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph<TypeParam> graph(c.tris);
    const Decoded decoded = graph.Decode();
    EXPECT_EQ(decoded.strips, c.strips);
    EXPECT_EQ(decoded.vertexTotal, c.vertexTotal);
    EXPECT_EQ(decoded.swapCount, c.swapCount);
    EXPECT_EQ(decoded.cost, c.cost);
    ExpectDrawsExactly(decoded, c.tris);
  }
}

TYPED_TEST(StripDecoderTest, CutFlagCutsItsEdge) {
  Graph<TypeParam> graph({{0, 1, 2}, {2, 1, 3}});
  Genome genome(1);
  genome.genes[0] = MakeGene(1, true);
  const Decoded decoded = graph.Decode(genome);
  EXPECT_EQ(graph.decoder->EdgeState(graph.builder.FindEdge(1, 2)), kEdgeCut);
  // Both are lone triangles, met newest first and listed newest first.
  EXPECT_EQ(decoded.strips, (std::vector<std::vector<int32_t>>{{0, 1, 2}, {2, 1, 3}}));
  EXPECT_EQ(decoded.vertexTotal, 6);
}

// A triangle whose three edges are all shared: whatever the gene order, the
// edge decided last would give it a third joined edge and is cut.
TYPED_TEST(StripDecoderTest, EdgeDecidedLastAroundATriangleIsCut) {
  const std::vector<Tri> tris = {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}, {0, 2, 5}};
  Graph<TypeParam> graph(tris);
  ASSERT_EQ(graph.builder.InteriorCount(), 3);
  for (int32_t a = 1; a <= 3; ++a) {
    for (int32_t b = 1; b <= 2; ++b) {
      SCOPED_TRACE(testing::Message() << "ordinals " << a << ", " << b);
      std::vector<int32_t> left = graph.builder.Edges();
      left.erase(left.begin() + (a - 1));
      left.erase(left.begin() + (b - 1));
      Genome genome(3);
      genome.genes = {MakeGene(a, false), MakeGene(b, false), MakeGene(1, false)};
      const Decoded decoded = graph.Decode(genome);
      // The walks leave joined edges crossed; only the cut one stays cut.
      for (int32_t e : graph.builder.Edges()) {
        EXPECT_EQ(graph.decoder->EdgeState(e) == kEdgeCut, e == left[0]);
      }
      ExpectDrawsExactly(decoded, tris);
      EXPECT_EQ(decoded.strips.size(), 2u);
    }
  }
}

TYPED_TEST(StripDecoderTest, RingStartsAtTheFrontAndStopsWhereItStarted) {
  const std::vector<Tri> tris = fixtures::ClosedFan(6);
  Graph<TypeParam> graph(tris);
  const Decoded decoded = graph.Decode();
  ASSERT_EQ(decoded.strips.size(), 1u);
  const std::vector<int32_t>& strip = decoded.strips[0];
  // The newest ring triangle (0, 6, 1) leaves over its edge 0, so it is
  // entered with corners 1 and 0.
  EXPECT_EQ(strip[0], 1);
  EXPECT_EQ(strip[1], 0);
  EXPECT_EQ(static_cast<int32_t>(strip.size()), decoded.vertexTotal);
  ExpectDrawsExactly(decoded, tris);
}

TYPED_TEST(StripDecoderTest, LongRibbonIsCutAtSixtyTwoEntries) {
  const std::vector<Tri> tris = fixtures::Ribbon(70);
  Graph<TypeParam> graph(tris);
  const Decoded decoded = graph.Decode();
  // The counting walk does not cut.
  EXPECT_EQ(decoded.vertexTotal, 72);
  EXPECT_EQ(decoded.swapCount, 0);
  ASSERT_EQ(decoded.strips.size(), 2u);
  const std::vector<int32_t>& first = decoded.strips[1];
  const std::vector<int32_t>& second = decoded.strips[0];
  ASSERT_EQ(first.size(), 62u);
  ASSERT_EQ(second.size(), 12u);
  EXPECT_EQ(second[0], first[60]);
  EXPECT_EQ(second[1], first[61]);
  ExpectDrawsExactly(decoded, tris);
}

TYPED_TEST(StripDecoderTest, SwapAtSixtyOneEntriesStartsANewStripReversed) {
  // Every inner fan triangle needs a swap, always at an odd count.
  const std::vector<Tri> tris = fixtures::Fan(40);
  Graph<TypeParam> graph(tris);
  const Decoded decoded = graph.Decode();
  EXPECT_EQ(decoded.vertexTotal, 80);
  EXPECT_EQ(decoded.swapCount, 38);
  ASSERT_EQ(decoded.strips.size(), 2u);
  const std::vector<int32_t>& first = decoded.strips[1];
  const std::vector<int32_t>& second = decoded.strips[0];
  ASSERT_EQ(first.size(), 61u);
  EXPECT_EQ(second[0], first[60]);
  EXPECT_EQ(second[1], first[59]);
  // The reversed start turns the strip without a swap entry.
  EXPECT_NE(second[2], second[0]);
  EXPECT_EQ(first.size() + second.size(), 80u + 2u - 1u);
  ExpectDrawsExactly(decoded, tris);
}

}  // namespace
}  // namespace stripconv
