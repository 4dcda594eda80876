#include "strip/strip_search.h"

#include <limits>
#include <utility>

#include "strip/strip_builder.h"
#include "strip/strip_decoder.h"

namespace stripconv {

// The draw before each ordinal is where a cut flag would be chosen. No flag
// is ever set, but the draw stays so that the sequence of draws is unchanged.
void Randomise(Genome& genome, StripRandom& random) {
  const int32_t n = genome.geneCount();
  for (int32_t i = 0; i < n; ++i) {
    random.Unit();
    genome.genes[static_cast<std::size_t>(i)] = MakeGene(random.Int(n - i), false);
  }
}

void Mutate(Genome& genome, float rate, StripRandom& random) {
  const int32_t n = genome.geneCount();
  const int32_t mutations = TruncateToInt32(static_cast<double>(n) * static_cast<double>(rate));
  for (int32_t m = 0; m < mutations; ++m) {
    const int32_t p = random.Int(n) - 1;
    random.Unit();
    genome.genes[static_cast<std::size_t>(p)] = MakeGene(random.Int(n - p), false);
  }
}

Genome Crossover(const Genome& genome, const Genome& other, StripRandom& random) {
  Genome child = other;
  const int32_t m = random.Int(genome.geneCount()) - 1;
  for (int32_t i = 0; i < m; ++i) child.genes[static_cast<std::size_t>(i)] = genome.genes[static_cast<std::size_t>(i)];
  return child;
}

void GeneticSearch::CreatePopulation(int32_t geneCount) {
  population_.clear();
  population_.reserve(kPopulationSize);
  for (int32_t i = 0; i < kPopulationSize; ++i) {
    Genome genome(geneCount);
    Randomise(genome, random_);
    evaluator_.Evaluate(genome);
    population_.push_back(std::move(genome));
  }
}

// Ties go to the highest index on both sides.
CostExtremes GeneticSearch::FindExtremes() const {
  CostExtremes extremes{-std::numeric_limits<float>::max(), 0, std::numeric_limits<float>::max(), 0};
  for (int32_t i = 0; i < static_cast<int32_t>(population_.size()); ++i) {
    const float cost = population_[static_cast<std::size_t>(i)].cost;
    if (cost <= extremes.minCost) {
      extremes.minCost = cost;
      extremes.minIndex = i;
    }
    if (cost >= extremes.maxCost) {
      extremes.maxCost = cost;
      extremes.maxIndex = i;
    }
  }
  return extremes;
}

// The threshold t is 1 for the best cost and 0 for the worst, so the worst is
// never taken. With all costs equal t is NaN, the comparison fails, and the
// first genome examined is taken.
int32_t GeneticSearch::SelectParent(int32_t excluded, float maxCost, float minCost) {
  const int32_t size = static_cast<int32_t>(population_.size());
  for (int32_t pass = 0; pass < kSelectionPasses; ++pass) {
    for (int32_t j = 0; j < size; ++j) {
      if (j == excluded) continue;
      const float u = random_.Unit();
      const double spread = static_cast<double>(minCost) - static_cast<double>(maxCost);
      const float t = static_cast<float>(
          (static_cast<double>(population_[static_cast<std::size_t>(j)].cost) - static_cast<double>(maxCost)) / spread);
      if (!(u >= t)) return j;
    }
  }
  return 0;
}

float GeneticSearch::RunGeneration() {
  // Every child is bred from the population as it stood at the start.
  std::vector<Genome> offspring;
  offspring.reserve(kOffspringCount);
  for (int32_t k = 0; k < kOffspringCount; ++k) {
    const CostExtremes extremes = FindExtremes();
    const int32_t p1 = SelectParent(-1, extremes.maxCost, extremes.minCost);
    const int32_t p2 = SelectParent(p1, extremes.maxCost, extremes.minCost);
    Genome child = Crossover(population_[static_cast<std::size_t>(p1)], population_[static_cast<std::size_t>(p2)], random_);
    Mutate(child, kMutationRate, random_);
    evaluator_.Evaluate(child);
    offspring.push_back(std::move(child));
  }
  for (Genome& child : offspring) {
    const CostExtremes extremes = FindExtremes();
    if (child.cost < extremes.maxCost) population_[static_cast<std::size_t>(extremes.maxIndex)] = std::move(child);
  }
  return FindExtremes().minCost;
}

Genome GeneticSearch::Run(int32_t geneCount) {
  CreatePopulation(geneCount);
  for (int32_t g = 0; g < kGenerationCount; ++g) RunGeneration();
  return population_[static_cast<std::size_t>(FindExtremes().minIndex)];
}

StripSearchResult RunStripSearch(StripBuilder& builder, int32_t maxStripLength, StripRandom& random) {
  builder.SplitEdges();
  StripDecoder decoder(builder, maxStripLength);
  GeneticSearch search(decoder, random);
  const Genome best = search.Run(builder.InteriorCount());
  decoder.BuildFromGenome(best);

  StripSearchResult result;
  result.vertexTotal = best.vertexTotal;
  result.swapCount = best.swapCount;
  result.strips.reserve(static_cast<std::size_t>(decoder.StripCount()));
  for (int32_t k = 0; k < decoder.StripCount(); ++k) result.strips.push_back(decoder.StripAt(k).corners);
  return result;
}

}  // namespace stripconv
