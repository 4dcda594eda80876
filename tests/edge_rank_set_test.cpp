// Ordinal decoding against a plain scan of the edges left, for every kernel
// this processor runs, across word and block boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "strip/genetic/decode_kernel.h"
#include "strip/genetic/edge_rank_set.h"
#include "strip/genetic/strip_random.h"

namespace stripconv {
namespace {

// The slow reference: each ordinal is clamped to the edges left, then counted off over the free
// ones. Ordinals 2, 3, 1, 9 over four edges give 1, 3, 0, 2, the 9 being clamped to 1.
std::vector<int32_t> ScanOrder(const std::vector<Gene>& genes) {
  const int32_t count = static_cast<int32_t>(genes.size());
  std::vector<bool> taken(genes.size(), false);
  std::vector<int32_t> order;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t ordinal = std::clamp(GeneOrdinal(genes[static_cast<std::size_t>(i)]), 1, count - i);
    int32_t seen = 0;
    for (int32_t e = 0; e < count; ++e) {
      // The order of the test matters: a taken edge is skipped before the counter moves, so only
      // free edges are counted.
      if (taken[static_cast<std::size_t>(e)] || ++seen < ordinal) continue;
      taken[static_cast<std::size_t>(e)] = true;
      order.push_back(e);
      break;
    }
  }
  return order;
}

std::vector<int32_t> KernelOrder(DecodeKernel kernel, const std::vector<Gene>& genes, int32_t part) {
  const int32_t count = static_cast<int32_t>(genes.size());
  const EdgeRankSet full(count);
  EdgeRankSet set = full;
  std::vector<int32_t> order(genes.size());
  // One set serves all the calls, each told how many edges are still left, so the result must not
  // depend on the part size. The last part may be short: 65 genes in sevens end with 2.
  for (int32_t begin = 0; begin < count; begin += part) {
    const int32_t n = std::min(part, count - begin);
    DecodeEdgeOrder(kernel, genes.data() + begin, n, count - begin, set, order.data() + begin);
  }
  return order;
}

// Random ordinals, the extremes, and ordinals out of range, which clamp.
std::vector<Gene> GenesFor(int32_t count, int32_t style, StripRandom& random) {
  std::vector<Gene> genes;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t left = count - i;
    // The shift is done in 64 bits so it cannot overflow, and the remainder plus one lies in 1 to
    // left.
    int32_t ordinal = 1 + static_cast<int32_t>((static_cast<int64_t>(random.Draw()) << 15 | random.Draw()) % left);
    if (style == 1) ordinal = left;
    if (style == 2) ordinal = 1;
    // Zero falls below the range and the other values above it, so both ends of the clamp are
    // used.
    if (style == 3) ordinal = i % 3 == 0 ? 0 : left + 5 + i;
    // The flag varies although the reference reads only the ordinal, so a kernel that lets it leak
    // into the order fails.
    genes.push_back(MakeGene(ordinal, i % 5 == 0));
  }
  return genes;
}

TEST(EdgeRankSet, EveryKernelDecodesAsAPlainScan) {
  StripRandom random;
  // One word, one block, one block exactly full, several blocks.
  for (int32_t count : {1, 2, 63, 64, 65, 4095, 4096, 4097, 9000}) {
    for (int32_t style = 0; style < 4; ++style) {
      const std::vector<Gene> genes = GenesFor(count, style, random);
      const std::vector<int32_t> expected = ScanOrder(genes);
      for (DecodeKernel kernel : RunnableDecodeKernels()) {
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel) << ", " << count << " edges, style "
                                        << style);
        EXPECT_EQ(KernelOrder(kernel, genes, 256), expected);
        // Parts of 7 start at positions that do not line up with 64-bit words.
        EXPECT_EQ(KernelOrder(kernel, genes, 7), expected);
      }
    }
  }
}

TEST(EdgeRankSet, FullSetCountsEveryEdgeOnce) {
  for (int32_t count : {0, 1, 4096, 4097, 70000}) {
    const EdgeRankSet set(count);
    int32_t bits = 0;
    for (uint64_t word : set.words) bits += __builtin_popcountll(word);
    // A bit set past the last edge would raise this sum, so the tail of the last word must be
    // clear.
    EXPECT_EQ(bits, count);
    EXPECT_EQ(set.blockPrefix.size() % 8, 0u);
    // Blocks hold 4096 edges, rounded up: 4097 needs 2 and 70000 needs 18, while an empty set
    // still has 1.
    EXPECT_EQ(set.BlockCount(), std::max(1, (count + 4095) / 4096));
  }
}

// The best kernel is one the processor runs; where PDEP is microcoded it is
// never the AVX2 one, whose select leans on PDEP.
TEST(DecodeKernel, PdepRuleByVendorAndFamily) {
  struct Case {
    const char* vendor;
    int family;
    bool microcoded;
  };
  const Case cases[] = {
      {"AuthenticAMD", 0x15, true},  {"AuthenticAMD", 0x17, true},  {"AuthenticAMD", 0x19, false},
      {"AuthenticAMD", 0x1a, false}, {"HygonGenuine", 0x18, true},  {"GenuineIntel", 0x06, false},
      {"GenuineIntel", 0x13, false}, {"CentaurHauls", 0x06, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PdepIsMicrocoded(c.vendor, c.family), c.microcoded) << c.vendor << " family " << c.family;
  }
  const std::vector<DecodeKernel> runnable = RunnableDecodeKernels();
  // Stops the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ(runnable.front(), DecodeKernel::kScalar);
  EXPECT_NE(std::find(runnable.begin(), runnable.end(), BestDecodeKernel()), runnable.end());
}

}  // namespace
}  // namespace stripconv
