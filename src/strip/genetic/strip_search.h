// The genetic strip search: its result and its evaluators.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "strip/genetic/strip_genome.h"
#include "strip/genetic/strip_random.h"

namespace stripconv {

class StripBuilder;
class StripThreadPool;

inline constexpr int32_t kPopulationSize = 256;
inline constexpr int32_t kOffspringCount = 80;
inline constexpr int32_t kGenerationCount = 200;
inline constexpr int32_t kSelectionPasses = 100;
inline constexpr float kMutationRate = 0.1f;

// The operations on one genome that draw from the generator.
void Randomise(Genome& genome, StripRandom& random);           // two draws a gene
void Mutate(Genome& genome, float rate, StripRandom& random);  // three draws a mutation
int32_t MutationCount(int32_t geneCount, float rate);
// This genome gives the genes before the crossing point, other the rest.
Genome Crossover(const Genome& genome, const Genome& other, StripRandom& random);
// The same into a child whose genes are reused, in its two steps: the one
// draw, and the copying.
void CrossoverInto(const Genome& genome, const Genome& other, StripRandom& random, Genome& child);
int32_t DrawCrossingPoint(const Genome& genome, const Genome& other, StripRandom& random);
void CrossAt(const Genome& genome, const Genome& other, int32_t crossing, Genome& child);

struct CostExtremes {
  float maxCost;
  int32_t maxIndex;
  float minCost;
  int32_t minIndex;
};

// A steady-state genetic search over edge orders: every generation breeds
// children from cost-weighted parents and lets each child replace the worst
// genome when it is strictly better. No draw depends on the cost of a genome
// that is still unscored, so each batch (the first population, a
// generation's children) is drawn in order first and then scored at once.
// The 336 genomes' gene arrays are made once and then reused.
class GeneticSearch {
 public:
  GeneticSearch(GenomeEvaluator& evaluator, StripRandom& random) : evaluator_(evaluator), random_(random) {}

  // Returns the best genome of the final population.
  // onGeneration, when set, hears each generation's number and best cost.
  Genome Run(int32_t geneCount, const std::function<void(int32_t, float)>& onGeneration = {});

  // The steps of Run, open for tests.
  void CreatePopulation(int32_t geneCount);
  float RunGeneration();
  CostExtremes FindExtremes() const;
  // excluded is an index into the population, or -1.
  int32_t SelectParent(int32_t excluded, float maxCost, float minCost);

  std::vector<Genome>& Population() { return population_; }

 private:
  void EvaluateAll(std::vector<Genome>& genomes, const std::function<void(std::size_t)>& prepare);

  // What a child is bred from: its draws are made in order before any child
  // is bred, so that breeding can run where the child is scored.
  struct Breeding {
    int32_t first = 0;
    int32_t second = 0;
    int32_t crossing = 0;
    StripRandom mutation;  // the generator as the child's mutation finds it
  };

  GenomeEvaluator& evaluator_;
  StripRandom& random_;
  std::vector<Genome> population_;
  std::vector<Genome> offspring_;  // a generation's children, then the genomes they displaced
  std::vector<Genome*> batch_;
  std::vector<Breeding> breeding_;
};

struct StripSearchResult {
  std::vector<std::vector<int32_t>> strips;  // corner numbers, newest strip first
  int32_t vertexTotal = 0;                   // of the best genome's counting walk
  int32_t swapCount = 0;
};

// Splits the builder's edges, searches for the best edge order and builds its
// strips. The builder must hold at least one admitted triangle. With a pool,
// genomes are scored on its threads; the result does not change.
StripSearchResult RunStripSearch(StripBuilder& builder, int32_t maxStripLength, StripRandom& random,
                                 StripThreadPool* pool = nullptr,
                                 const std::function<void(int32_t, float)>& onGeneration = {});

}  // namespace stripconv
