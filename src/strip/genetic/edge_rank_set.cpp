// The rank set of untaken interior edges, portable and wide kernels.

#include "strip/genetic/edge_rank_set.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "strip/genetic/kernel_target.h"

namespace stripconv {

EdgeRankSet::EdgeRankSet(int32_t edgeCount) {
  const std::size_t count = static_cast<std::size_t>(std::max(edgeCount, 0));
  const std::size_t blockCount = std::max<std::size_t>((count + 64 * kRankBlockWords - 1) / (64 * kRankBlockWords), 1);
  words.assign(blockCount * kRankBlockWords, 0);
  for (std::size_t e = 0; e < count; ++e) words[e / 64] |= uint64_t{1} << (e % 64);
  wordPrefix.assign(words.size(), 0);
  blockPrefix.assign((blockCount + 7) / 8 * 8, static_cast<int32_t>(count));
  int32_t before = 0;
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (w % kRankBlockWords == 0) blockPrefix[w / kRankBlockWords] = before;
    wordPrefix[w] = static_cast<int16_t>(before - blockPrefix[w / kRankBlockWords]);
    before += std::popcount(words[w]);
  }
}

namespace {

// Genomes made by the search always hold valid ordinals; clamping keeps a
// hand-made one inside the edges that are left.
inline int32_t ClampedOrdinal(Gene gene, int32_t left) {
  const int32_t ordinal = GeneOrdinal(gene);
  return ordinal < 1 ? 1 : (ordinal > left ? left : ordinal);
}

// Bit counts without relying on a popcount instruction, which the baseline
// target lacks: the bytes' counts, then their running sums.
inline uint64_t ByteCounts(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555u);
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  return (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
}

constexpr std::array<std::array<uint8_t, 8>, 256> MakeSelectInByte() {
  std::array<std::array<uint8_t, 8>, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((value >> bit) & 1) {
        table[static_cast<std::size_t>(value)][static_cast<std::size_t>(r++)] = static_cast<uint8_t>(bit);
      }
    }
  }
  return table;
}
constexpr std::array<std::array<uint8_t, 8>, 256> kSelectInByte = MakeSelectInByte();

// The position of the r-th set bit of w, r from 1 to its bit count: the byte
// whose running count first reaches r, then a table within that byte.
inline int32_t SelectBitPortable(uint64_t w, int32_t r) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  const uint64_t sums = ByteCounts(w) * kOnes;  // byte i: set bits in bytes 0 to i
  // Byte i of the difference keeps its high bit exactly when sums_i >= r.
  const uint64_t reached = ((sums | kHigh) - static_cast<uint64_t>(r) * kOnes) & kHigh;
  const int32_t byte = std::countr_zero(reached) / 8;
  const int32_t before = static_cast<int32_t>(((sums << 8) >> (8 * byte)) & 0xff);
  const uint8_t value = static_cast<uint8_t>(w >> (8 * byte));
  return 8 * byte + kSelectInByte[value][static_cast<std::size_t>(r - before - 1)];
}

// The entries of prefix (size a multiple of 8) below value; each other entry
// drops by one. Comparing against value - 1 gives the drop itself as the
// mask. kSimd picks SSE2 where the compiler targets it.
template <bool kSimd>
inline int32_t RankAndDropPortable(int32_t* prefix, int32_t size, int32_t value) {
#if defined(__SSE2__)
  if constexpr (kSimd) {
    const __m128i floor = _mm_set1_epi32(value - 1);
    __m128i past = _mm_setzero_si128();
    for (int32_t i = 0; i < size; i += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(prefix + i);
      const __m128i x = _mm_loadu_si128(p);
      const __m128i drop = _mm_cmpgt_epi32(x, floor);
      _mm_storeu_si128(p, _mm_add_epi32(x, drop));
      past = _mm_sub_epi32(past, drop);
    }
    past = _mm_add_epi32(past, _mm_shuffle_epi32(past, _MM_SHUFFLE(1, 0, 3, 2)));
    past = _mm_add_epi32(past, _mm_shuffle_epi32(past, _MM_SHUFFLE(2, 3, 0, 1)));
    return size - _mm_cvtsi128_si32(past);
  }
#endif
  int32_t below = 0;
  for (int32_t i = 0; i < size; ++i) {
    const bool lt = prefix[i] < value;
    below += lt;
    prefix[i] -= !lt;
  }
  return below;
}

// The same over one block's word counts. The entries below value come first,
// so their count is that of the trailing zeros of the drop mask.
template <bool kSimd>
inline int32_t RankAndDropBlockPortable(int16_t* prefix, int32_t value) {
#if defined(__SSE2__)
  if constexpr (kSimd) {
    static_assert(kRankBlockWords == 64);
    const __m128i floor = _mm_set1_epi16(static_cast<int16_t>(value - 1));
    __m128i* p = reinterpret_cast<__m128i*>(prefix);
    const auto drop = [&](int32_t v) {
      const __m128i x = _mm_loadu_si128(p + v);
      const __m128i d = _mm_cmpgt_epi16(x, floor);
      _mm_storeu_si128(p + v, _mm_add_epi16(x, d));
      return d;
    };
    const auto mask = [&](int32_t v) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(drop(v), drop(v + 1)))));
    };
    const uint64_t dropped = mask(0) | mask(2) << 16 | mask(4) << 32 | mask(6) << 48;
    return std::countr_zero(dropped);
  }
#endif
  int32_t below = 0;
  for (int32_t i = 0; i < kRankBlockWords; ++i) {
    const bool lt = prefix[i] < value;
    below += lt;
    prefix[i] = static_cast<int16_t>(prefix[i] - !lt);
  }
  return below;
}

// With one block, every ordinal falls in block 0 and its count stays 0.
template <bool kOneBlock, bool kSimd>
void DecodePortable(const Gene* genes, int32_t count, int32_t edgesLeft, EdgeRankSet& set, int32_t* order) {
  int32_t* blocks = set.blockPrefix.data();
  const int32_t blockEntries = static_cast<int32_t>(set.blockPrefix.size());
  for (int32_t i = 0; i < count; ++i) {
    int32_t rest = ClampedOrdinal(genes[i], edgesLeft - i);
    int32_t block = 0;
    if constexpr (!kOneBlock) {
      block = RankAndDropPortable<kSimd>(blocks, blockEntries, rest) - 1;
      rest -= blocks[block];
    }
    int16_t* counts = set.wordPrefix.data() + static_cast<std::ptrdiff_t>(kRankBlockWords) * block;
    const int32_t inBlock = RankAndDropBlockPortable<kSimd>(counts, rest) - 1;
    rest -= counts[inBlock];
    const int32_t word = kRankBlockWords * block + inBlock;
    uint64_t& bits = set.words[static_cast<std::size_t>(word)];
    const int32_t bit = SelectBitPortable(bits, rest);
    bits &= ~(uint64_t{1} << bit);
    order[i] = 64 * word + bit;
  }
}

#if defined(STRIPCONV_X86)
// The largest of the 16-bit entries of v, none of them negative.
STRIPCONV_WIDE inline int32_t LargestEntry16(__m256i v) {
  __m128i x = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_max_epi16(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_max_epi16(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
  x = _mm_max_epi16(x, _mm_srli_epi32(x, 16));
  return _mm_cvtsi128_si32(x) & 0xffff;
}

STRIPCONV_WIDE inline int32_t LargestEntry32(__m256i v) {
  __m128i x = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_max_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_max_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(x);
}

// Where an ordinal falls among counts that never fall along the array: the
// last entry below it, and that entry's count. The count is the largest of
// those below, taken from the registers: reading it back from memory would
// wait on a store that the processor cannot forward to a part of itself.
struct Found {
  int32_t index;
  int32_t before;
};

STRIPCONV_WIDE inline Found RankAndDropWide(int32_t* prefix, int32_t size, int32_t value) {
  const __m256i floor = _mm256_set1_epi32(value - 1);
  __m256i largest = _mm256_setzero_si256();
  int32_t past = 0;
  for (int32_t i = 0; i < size; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(prefix + i);
    const __m256i x = _mm256_loadu_si256(p);
    const __m256i drop = _mm256_cmpgt_epi32(x, floor);
    largest = _mm256_max_epi32(largest, _mm256_andnot_si256(drop, x));
    _mm256_storeu_si256(p, _mm256_add_epi32(x, drop));
    past += _mm_popcnt_u32(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(drop))));
  }
  return {size - past - 1, LargestEntry32(largest)};
}

// One block's 64 word counts, in four registers. Written out rather than as
// an array, which the compiler would keep in memory.
struct BlockCounts {
  __m256i c0, c1, c2, c3;
};

STRIPCONV_WIDE inline BlockCounts LoadCounts(const int16_t* counts) {
  const __m256i* p = reinterpret_cast<const __m256i*>(counts);
  return {_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1), _mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3)};
}

STRIPCONV_WIDE inline void StoreCounts(const BlockCounts& block, int16_t* counts) {
  __m256i* p = reinterpret_cast<__m256i*>(counts);
  _mm256_storeu_si256(p, block.c0);
  _mm256_storeu_si256(p + 1, block.c1);
  _mm256_storeu_si256(p + 2, block.c2);
  _mm256_storeu_si256(p + 3, block.c3);
}

// The packs interleave the two halves of each register, which a count of
// the dropped entries does not mind.
STRIPCONV_WIDE inline Found RankAndDropBlockWide(BlockCounts& block, int32_t value) {
  static_assert(kRankBlockWords == 64);
  const __m256i floor = _mm256_set1_epi16(static_cast<int16_t>(value - 1));
  const __m256i d0 = _mm256_cmpgt_epi16(block.c0, floor);
  const __m256i d1 = _mm256_cmpgt_epi16(block.c1, floor);
  const __m256i d2 = _mm256_cmpgt_epi16(block.c2, floor);
  const __m256i d3 = _mm256_cmpgt_epi16(block.c3, floor);
  const __m256i below =
      _mm256_max_epi16(_mm256_max_epi16(_mm256_andnot_si256(d0, block.c0), _mm256_andnot_si256(d1, block.c1)),
                       _mm256_max_epi16(_mm256_andnot_si256(d2, block.c2), _mm256_andnot_si256(d3, block.c3)));
  block.c0 = _mm256_add_epi16(block.c0, d0);
  block.c1 = _mm256_add_epi16(block.c1, d1);
  block.c2 = _mm256_add_epi16(block.c2, d2);
  block.c3 = _mm256_add_epi16(block.c3, d3);
  const int32_t dropped = _mm_popcnt_u32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(d0, d1)))) +
                          _mm_popcnt_u32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(d2, d3))));
  return {kRankBlockWords - dropped - 1, LargestEntry16(below)};
}

STRIPCONV_WIDE inline int32_t TakeBit(uint64_t* words, int32_t word, int32_t rest) {
  const uint64_t bits = words[word];
  const uint64_t bit = _tzcnt_u64(_pdep_u64(uint64_t{1} << (rest - 1), bits));
  words[word] = bits & ~(uint64_t{1} << bit);
  return 64 * word + static_cast<int32_t>(bit);
}

STRIPCONV_WIDE void DecodeWideBlocks(const Gene* genes, int32_t count, int32_t edgesLeft, EdgeRankSet& set,
                                     int32_t* order) {
  int32_t* blocks = set.blockPrefix.data();
  const int32_t blockEntries = static_cast<int32_t>(set.blockPrefix.size());
  uint64_t* words = set.words.data();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t ordinal = ClampedOrdinal(genes[i], edgesLeft - i);
    const Found block = RankAndDropWide(blocks, blockEntries, ordinal);
    int16_t* counts = set.wordPrefix.data() + static_cast<std::ptrdiff_t>(kRankBlockWords) * block.index;
    BlockCounts loaded = LoadCounts(counts);
    const Found word = RankAndDropBlockWide(loaded, ordinal - block.before);
    StoreCounts(loaded, counts);
    order[i] = TakeBit(words, kRankBlockWords * block.index + word.index, ordinal - block.before - word.before);
  }
}

// With one block its word counts stay in registers, so that one lookup does
// not wait on the stores of the one before.
STRIPCONV_WIDE void DecodeWideOneBlock(const Gene* genes, int32_t count, int32_t edgesLeft, EdgeRankSet& set,
                                       int32_t* order) {
  BlockCounts block = LoadCounts(set.wordPrefix.data());
  uint64_t* words = set.words.data();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t ordinal = ClampedOrdinal(genes[i], edgesLeft - i);
    const Found word = RankAndDropBlockWide(block, ordinal);
    order[i] = TakeBit(words, word.index, ordinal - word.before);
  }
  StoreCounts(block, set.wordPrefix.data());
}
#endif

}  // namespace

void DecodeEdgeOrder(DecodeKernel kernel, const Gene* genes, int32_t count, int32_t edgesLeft, EdgeRankSet& set,
                     int32_t* order) {
  const bool oneBlock = set.BlockCount() == 1;
#if defined(STRIPCONV_X86)
  if (UseAvx2(kernel)) {
    (oneBlock ? DecodeWideOneBlock : DecodeWideBlocks)(genes, count, edgesLeft, set, order);
    return;
  }
#endif
  if (kernel == DecodeKernel::kScalar) {
    (oneBlock ? DecodePortable<true, false> : DecodePortable<false, false>)(genes, count, edgesLeft, set, order);
    return;
  }
  (oneBlock ? DecodePortable<true, true> : DecodePortable<false, true>)(genes, count, edgesLeft, set, order);
}

}  // namespace stripconv
