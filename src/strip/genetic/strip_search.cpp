// The genetic strip search over one group's graph.

#include "strip/genetic/strip_search.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "strip/core/strip_thread_pool.h"
#include "strip/genetic/strip_builder.h"
#include "strip/genetic/strip_decoder.h"

namespace stripconv {

// The draw before each ordinal is where a cut flag would be chosen. No flag
// is ever set, but the draw stays so that the sequence of draws is unchanged.
// Both draw from a copy of the generator: a gene store could alias the
// generator's state, which would then go through memory between draws.
void Randomise(Genome& genome, StripRandom& random) {
  StripRandom local = random;
  const int32_t n = genome.geneCount();
  Gene* genes = genome.genes.data();
  for (int32_t i = 0; i < n; ++i) {
    local.Unit();
    genes[i] = MakeGene(local.Int(n - i), false);
  }
  random = local;
}

int32_t MutationCount(int32_t geneCount, float rate) {
  return TruncateToInt32(static_cast<double>(geneCount) * static_cast<double>(rate));
}

void Mutate(Genome& genome, float rate, StripRandom& random) {
  StripRandom local = random;
  const int32_t n = genome.geneCount();
  const int32_t mutations = MutationCount(n, rate);
  Gene* genes = genome.genes.data();
  for (int32_t m = 0; m < mutations; ++m) {
    const int32_t p = local.Int(n) - 1;
    local.Unit();
    genes[p] = MakeGene(local.Int(n - p), false);
  }
  random = local;
}

int32_t DrawCrossingPoint(const Genome& genome, const Genome& other, StripRandom& random) {
  // Without genes the draw can give m = -1, which takes nothing from genome.
  return std::clamp(random.Int(genome.geneCount()) - 1, 0, std::min(genome.geneCount(), other.geneCount()));
}

void CrossAt(const Genome& genome, const Genome& other, int32_t crossing, Genome& child) {
  child.genes.resize(other.genes.size());
  std::copy(genome.genes.begin(), genome.genes.begin() + crossing, child.genes.begin());
  std::copy(other.genes.begin() + crossing, other.genes.end(), child.genes.begin() + crossing);
}

void CrossoverInto(const Genome& genome, const Genome& other, StripRandom& random, Genome& child) {
  CrossAt(genome, other, DrawCrossingPoint(genome, other, random), child);
}

Genome Crossover(const Genome& genome, const Genome& other, StripRandom& random) {
  Genome child;
  CrossoverInto(genome, other, random, child);
  return child;
}

void GeneticSearch::EvaluateAll(std::vector<Genome>& genomes, const std::function<void(std::size_t)>& prepare) {
  batch_.clear();
  for (Genome& genome : genomes) batch_.push_back(&genome);
  evaluator_.EvaluateAll(batch_, prepare);
}

// Each genome is randomised from the generator as the ones before it leave
// it, and the generator is left as all of them leave it.
void GeneticSearch::CreatePopulation(int32_t geneCount) {
  population_.assign(kPopulationSize, Genome(geneCount));
  const StripRandom first = random_;
  const uint64_t drawsEach = 2 * static_cast<uint64_t>(std::max(geneCount, 0));
  random_.Skip(drawsEach * kPopulationSize);
  EvaluateAll(population_, [this, first, drawsEach](std::size_t i) {
    StripRandom random = first;
    random.Skip(drawsEach * i);
    Randomise(population_[i], random);
  });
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
  // Every child is bred from the population as it stood at the start, so
  // the extremes stay the same until the children are offered.
  // The draws of selection and crossing come in order here; a mutation
  // always makes the same number, which the generator skips.
  offspring_.resize(kOffspringCount);
  breeding_.resize(kOffspringCount);
  const CostExtremes start = FindExtremes();
  for (Breeding& breeding : breeding_) {
    breeding.first = SelectParent(-1, start.maxCost, start.minCost);
    breeding.second = SelectParent(breeding.first, start.maxCost, start.minCost);
    const Genome& second = population_[static_cast<std::size_t>(breeding.second)];
    breeding.crossing = DrawCrossingPoint(population_[static_cast<std::size_t>(breeding.first)], second, random_);
    breeding.mutation = random_;
    random_.Skip(3 * static_cast<uint64_t>(std::max(MutationCount(second.geneCount(), kMutationRate), 0)));
  }
  EvaluateAll(offspring_, [this](std::size_t k) {
    const Breeding& breeding = breeding_[k];
    CrossAt(population_[static_cast<std::size_t>(breeding.first)],
            population_[static_cast<std::size_t>(breeding.second)], breeding.crossing, offspring_[k]);
    StripRandom random = breeding.mutation;
    Mutate(offspring_[k], kMutationRate, random);
  });
  // A child that enters leaves the displaced genome's genes for reuse.
  for (Genome& child : offspring_) {
    const CostExtremes extremes = FindExtremes();
    if (child.cost < extremes.maxCost) std::swap(population_[static_cast<std::size_t>(extremes.maxIndex)], child);
  }
  return FindExtremes().minCost;
}

Genome GeneticSearch::Run(int32_t geneCount, const std::function<void(int32_t, float)>& onGeneration) {
  CreatePopulation(geneCount);
  for (int32_t g = 0; g < kGenerationCount; ++g) {
    const float best = RunGeneration();
    if (onGeneration) onGeneration(g + 1, best);
  }
  return population_[static_cast<std::size_t>(FindExtremes().minIndex)];
}

namespace {

// One decoder per thread over one shared graph.
class PooledEvaluator : public GenomeEvaluator {
 public:
  // Below this many genes a batch is scored sooner in the calling thread
  // than the workers wake up (about 10 ns a gene, against tens of
  // microseconds to wake a sleeping thread).
  static constexpr int32_t kThreadedGeneCount = 1024;

  PooledEvaluator(const std::shared_ptr<const DecoderGraph>& graph, int32_t maxStripLength, StripThreadPool* pool)
      : pool_(pool) {
    const int32_t threads = pool == nullptr ? 1 : pool->ThreadCount();
    decoders_.reserve(static_cast<std::size_t>(threads));
    for (int32_t w = 0; w < threads; ++w) decoders_.emplace_back(graph, maxStripLength);
  }

  // Free once the search is over, to build the strips.
  StripDecoder& First() { return decoders_[0]; }

  void Evaluate(Genome& genome) override { decoders_[0].Evaluate(genome); }

  void EvaluateAll(std::span<Genome* const> genomes, const std::function<void(std::size_t)>& prepare) override {
    if (pool_ == nullptr || decoders_[0].GeneCount() < kThreadedGeneCount) {
      GenomeEvaluator::EvaluateAll(genomes, prepare);
      return;
    }
    pool_->Run(static_cast<int32_t>(genomes.size()), [this, genomes, &prepare](int32_t worker, int32_t index) {
      prepare(static_cast<std::size_t>(index));
      decoders_[static_cast<std::size_t>(worker)].Evaluate(*genomes[static_cast<std::size_t>(index)]);
    });
  }

 private:
  StripThreadPool* pool_;
  std::vector<StripDecoder> decoders_;
};

}  // namespace

StripSearchResult RunStripSearch(StripBuilder& builder, int32_t maxStripLength, StripRandom& random,
                                 StripThreadPool* pool, const std::function<void(int32_t, float)>& onGeneration) {
  builder.SplitEdges();
  PooledEvaluator evaluator(std::make_shared<const DecoderGraph>(builder), maxStripLength, pool);
  GeneticSearch search(evaluator, random);
  const Genome best = search.Run(builder.InteriorCount(), onGeneration);
  StripDecoder& decoder = evaluator.First();
  decoder.BuildFromGenome(best);

  StripSearchResult result;
  result.vertexTotal = best.vertexTotal;
  result.swapCount = best.swapCount;
  result.strips.reserve(static_cast<std::size_t>(decoder.StripCount()));
  for (int32_t k = 0; k < decoder.StripCount(); ++k) result.strips.push_back(decoder.StripAt(k).corners);
  return result;
}

}  // namespace stripconv
