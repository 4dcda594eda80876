// The interior edges not yet taken while a genome is decoded.

#pragma once

#include <cstdint>
#include <vector>

#include "strip/genetic/decode_kernel.h"
#include "strip/genetic/strip_genome.h"

namespace stripconv {

// The interior edges not yet taken while a genome is decoded, as a two-level
// rank set: edge e is bit e % 64 of word e / 64, the words in blocks of
// kRankBlockWords. Per word it keeps the edges left in the words before it in
// its block, per block the edges left in the blocks before it. Both counts
// never fall along the array and the padding past the last edge holds the
// full count, so the entries below an ordinal are exactly those before its
// block (or word), and every entry at or past it loses the edge taken: one
// pass of compares answers the one and updates the other, with no chain of
// dependent loads as in a tree descent.
inline constexpr int32_t kRankBlockWords = 64;  // 4096 edges: a word's count fits 16 bits

struct EdgeRankSet {
  explicit EdgeRankSet(int32_t edgeCount = 0);

  int32_t BlockCount() const { return static_cast<int32_t>(words.size()) / kRankBlockWords; }

  std::vector<uint64_t> words;
  std::vector<int16_t> wordPrefix;
  std::vector<int32_t> blockPrefix;  // padded to a multiple of 8 with the full count
};

// Decodes part of the order of a genome: order[j] is the edge that genes[j]
// picks, the ordinal-th of the edges not yet taken, of which there are
// edgesLeft before genes[0]. set starts full (a copy of one made for the
// edge count) and is emptied by decoding the whole genome in parts, in
// order. Ordinals outside the edges left are clamped into them, so any gene
// sequence names every edge once.
void DecodeEdgeOrder(DecodeKernel kernel, const Gene* genes, int32_t count, int32_t edgesLeft, EdgeRankSet& set,
                     int32_t* order);

}  // namespace stripconv
