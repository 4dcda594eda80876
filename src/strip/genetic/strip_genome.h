// A genome of the strip search: one gene per interior edge.

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace stripconv {

// A gene picks one of the interior edges not yet picked by earlier genes
// (ordinal 1 to geneCount - i for gene i), so every gene sequence is a valid
// edge order. The cut flag sits in bit 31 to keep a gene in four bytes.
using Gene = uint32_t;

inline constexpr Gene kGeneCutBit = 0x80000000u;

inline Gene MakeGene(int32_t ordinal, bool cut) { return static_cast<Gene>(ordinal) | (cut ? kGeneCutBit : 0u); }
inline int32_t GeneOrdinal(Gene gene) { return static_cast<int32_t>(gene & ~kGeneCutBit); }
inline bool GeneCut(Gene gene) { return (gene & kGeneCutBit) != 0; }

struct Genome {
  explicit Genome(int32_t geneCount = 0) : genes(static_cast<std::size_t>(geneCount), MakeGene(1, false)) {}

  int32_t geneCount() const { return static_cast<int32_t>(genes.size()); }

  std::vector<Gene> genes;
  float cost = 0.0f;  // lower is better
  int32_t vertexTotal = 0;
  int32_t swapCount = 0;
};

// Stores a counting walk's totals and the cost they give: entries per
// admitted triangle, a swap entry weighing the same as any other.
inline void SetScore(Genome& genome, int32_t vertexTotal, int32_t swapCount, int32_t acceptedCount) {
  genome.vertexTotal = vertexTotal;
  genome.swapCount = swapCount;
  genome.cost = static_cast<float>(static_cast<double>(vertexTotal) / static_cast<double>(acceptedCount));
}

// Scores genomes for the search. Any decoder that gives the same vertexTotal,
// swapCount and cost as ReferenceStripDecoder can stand in: the search then makes the
// same draws and picks the same best genome.
class GenomeEvaluator {
 public:
  virtual ~GenomeEvaluator() = default;
  virtual void Evaluate(Genome& genome) = 0;
  // Scores genomes that do not depend on one another, each right after
  // prepare(i) has made genome i on the same thread; an evaluator may spread
  // them over threads. The default takes them one by one, in order.
  virtual void EvaluateAll(std::span<Genome* const> genomes, const std::function<void(std::size_t)>& prepare) {
    for (std::size_t i = 0; i < genomes.size(); ++i) {
      prepare(i);
      Evaluate(*genomes[i]);
    }
  }
};

}  // namespace stripconv
