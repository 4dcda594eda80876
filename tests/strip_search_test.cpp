/*
 * Pins down the random generator and the genetic search that draws from it. Many checks compare a
 * generator's state with that of a fresh one moved on by a known number of draws, so a step that
 * draws once too often fails even when its result looks right. Scripted evaluators supply the
 * costs, which lets selection, replacement and breeding be tested without building strips. The
 * last test joins the pieces by replaying whole generations from the single steps.
 */
#include "strip/genetic/strip_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "strip/genetic/strip_random.h"

namespace stripconv {
namespace {

// The state after n draws from a fresh generator.
uint32_t StateAfter(int32_t draws) {
  StripRandom random;
  for (int32_t i = 0; i < draws; ++i) random.Draw();
  return random.State();
}

std::vector<int32_t> Ordinals(const Genome& genome) {
  std::vector<int32_t> out;
  // The ordinal leaves out the cut flag, so tests that care about cuts check GeneCut as well.
  for (Gene gene : genome.genes) out.push_back(GeneOrdinal(gene));
  return out;
}

TEST(StripRandom, DrawsTheFixedSequenceFromOne) {
  StripRandom random;
  std::vector<int32_t> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(random.Draw());
  EXPECT_EQ(draws, (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
}

TEST(StripRandom, UnitAndIntRoundThroughSinglePrecision) {
  EXPECT_EQ(StripRandom::UnitFromDraw(0), 0.0f);
  EXPECT_EQ(StripRandom::UnitFromDraw(32767), 1.0f);
  struct Case {
    int32_t n, draw, expected;
  };
  // The cases fit 1 + floor(u x (n - 1)) with u = draw / 32767: for n = 5 and draw 18467, u x 4 is
  // about 2.25, which gives 3. For n = 2 the upper value needs the top draw.
  const Case cases[] = {
      {1, 32767, 1},
      {2, 32766, 1},
      {2, 32767, 2},
      {5, 18467, 3},
      // 31 x 1057 / 32767 is exactly 1, but u rounds down to below 1/31.
      {32, 1057, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripRandom::IntFromUnit(c.n, StripRandom::UnitFromDraw(c.draw)), c.expected)
        << "n " << c.n << ", draw " << c.draw;
  }
}

TEST(StripRandom, SkipMovesOnAsThatManyDraws) {
  for (uint64_t count : {0u, 1u, 2u, 3u, 31u, 32u, 1000u, 123457u}) {
    StripRandom skipped(77u);
    StripRandom drawn(77u);
    skipped.Skip(count);
    for (uint64_t i = 0; i < count; ++i) drawn.Draw();
    EXPECT_EQ(skipped.State(), drawn.State()) << count << " draws";
  }
}

TEST(StripSearch, RandomiseSpendsAnUnusedDrawBeforeEachOrdinal) {
  StripRandom random;
  Genome genome(5);
  // Gene g of 5 has the range 1 to 5 - g. Gene 1 gets draw 26500, so 26500 / 32767 x 3 is about
  // 2.43 and the ordinal is 3.
  Randomise(genome, random);
  // Ordinals from draws 18467, 26500, 15724, 29358 and 24464.
  EXPECT_EQ(Ordinals(genome), (std::vector<int32_t>{3, 3, 1, 1, 1}));
  for (Gene gene : genome.genes) EXPECT_FALSE(GeneCut(gene));
  EXPECT_EQ(random.State(), StateAfter(10));
}

TEST(StripSearch, MutationCountIsATenthOfTheGenesRoundedDown) {
  struct Case {
    int32_t genes, mutations;
  };
  for (const Case& c : {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{25, 2}, Case{30, 3}}) {
    StripRandom random;
    Genome genome(c.genes);
    Mutate(genome, kMutationRate, random);
    // Each mutation costs three draws, so the state counts mutations even if one leaves its gene
    // as it was. For 25 genes that is 2 mutations and 6 draws.
    EXPECT_EQ(random.State(), StateAfter(3 * c.mutations)) << c.genes << " genes";
  }
}

TEST(StripSearch, MutatedGeneStaysInItsRange) {
  StripRandom random;
  Genome genome(10);
  for (int i = 0; i < 200; ++i) {
    // Ten genes give one mutation a round, so after the first round at least nine genes are still
    // as constructed. A new Genome must therefore hold ordinals in range already.
    Mutate(genome, kMutationRate, random);
    for (int32_t g = 0; g < 10; ++g) {
      const int32_t ordinal = GeneOrdinal(genome.genes[static_cast<size_t>(g)]);
      ASSERT_GE(ordinal, 1);
      ASSERT_LE(ordinal, 10 - g);
    }
  }
}

TEST(StripSearch, CrossoverTakesHeadFromThisAndTailFromOther) {
  Genome a(6), b(6);
  for (int32_t i = 0; i < 6; ++i) {
    a.genes[static_cast<size_t>(i)] = MakeGene(10 + i, false);
    // Only the last gene of b is cut, which shows below that the flag travels with its gene.
    b.genes[static_cast<size_t>(i)] = MakeGene(20 + i, i == 5);
  }
  // The first draw 41 gives m = 0: a copy of other.
  StripRandom random;
  EXPECT_EQ(Crossover(a, b, random).genes, b.genes);
  // 18467 gives m = 2.
  const Genome child = Crossover(a, b, random);
  EXPECT_EQ(Ordinals(child), (std::vector<int32_t>{10, 11, 22, 23, 24, 25}));
  EXPECT_TRUE(GeneCut(child.genes[5]));
}

// Scores by a fixed rule so the search can be watched without a graph.
class FakeEvaluator : public GenomeEvaluator {
 public:
  explicit FakeEvaluator(bool falling) : falling_(falling) {}
  void Evaluate(Genome& genome) override {
    // The falling cost depends on the number of earlier calls alone, 1000 for the first and 999
    // for the next, so it records the order of evaluation.
    genome.cost = falling_ ? 1000.0f - static_cast<float>(calls_) : 2.0f;
    ++calls_;
  }

 private:
  bool falling_;
  int32_t calls_ = 0;
};

void SetCosts(GeneticSearch& search, std::vector<float> costs) {
  // Filling the population directly spends no draws and makes no evaluator calls, so the state
  // checks count selection alone.
  search.Population().assign(costs.size(), Genome(0));
  for (size_t i = 0; i < costs.size(); ++i) search.Population()[i].cost = costs[i];
}

TEST(StripSearch, ExtremesGoToTheHighestIndexOnTies) {
  FakeEvaluator evaluator(false);
  StripRandom random;
  GeneticSearch search(evaluator, random);
  SetCosts(search, {2.0f, 1.0f, 3.0f, 1.0f, 3.0f, 2.0f});
  const CostExtremes extremes = search.FindExtremes();
  EXPECT_EQ(extremes.minCost, 1.0f);
  EXPECT_EQ(extremes.minIndex, 3);
  EXPECT_EQ(extremes.maxCost, 3.0f);
  EXPECT_EQ(extremes.maxIndex, 4);
}

TEST(StripSearch, EqualCostsSelectTheFirstTwoGenomes) {
  FakeEvaluator evaluator(false);
  StripRandom random;
  GeneticSearch search(evaluator, random);
  SetCosts(search, std::vector<float>(kPopulationSize, 2.0f));
  // An excluded index of -1 matches no genome. The costs that follow are the maximum, then the
  // minimum.
  const int32_t p1 = search.SelectParent(-1, 2.0f, 2.0f);
  const int32_t p2 = search.SelectParent(p1, 2.0f, 2.0f);
  EXPECT_EQ(p1, 0);
  EXPECT_EQ(p2, 1);
  // One draw each: the excluded genome takes none.
  EXPECT_EQ(random.State(), StateAfter(2));
}

TEST(StripSearch, SelectionGivesUpAfterAHundredPassesWithTheFirstGenome) {
  FakeEvaluator evaluator(false);
  StripRandom random;
  GeneticSearch search(evaluator, random);
  // Only the excluded genome is better than the worst, which is never taken.
  std::vector<float> costs(kPopulationSize, 5.0f);
  costs[0] = 1.0f;
  SetCosts(search, costs);
  // The fallback returns index 0 although it is the excluded one, so both parents of a child can
  // be the same genome.
  EXPECT_EQ(search.SelectParent(0, 5.0f, 1.0f), 0);
  EXPECT_EQ(random.State(), StateAfter(kSelectionPasses * (kPopulationSize - 1)));
}

TEST(StripSearch, ChildOnlyReplacesTheWorstWhenStrictlyBetter) {
  {
    // Every child ties with the worst and is dropped.
    FakeEvaluator evaluator(false);
    StripRandom random;
    GeneticSearch search(evaluator, random);
    search.CreatePopulation(12);
    // All costs are 2 here and could not reveal a replacement, so the genes are compared.
    std::vector<std::vector<Gene>> before;
    for (const Genome& g : search.Population()) before.push_back(g.genes);
    search.RunGeneration();
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(search.Population()[i].genes, before[i]);
  }
  {
    // Costs fall with every evaluation: the population starts at 1000 down to
    // 745, and each child in turn replaces the current worst.
    FakeEvaluator evaluator(true);
    StripRandom random;
    GeneticSearch search(evaluator, random);
    search.CreatePopulation(12);
    // Calls 0 to 255 score the population and 256 to 335 the 80 children, so the last child has
    // the lowest cost, 665.
    EXPECT_EQ(search.RunGeneration(), 1000.0f - 335.0f);
    // The starting costs fall as the index rises, so the worst genome left is at index k when
    // child k arrives with cost 744 - k.
    for (int32_t k = 0; k < kOffspringCount; ++k) {
      EXPECT_EQ(search.Population()[static_cast<size_t>(k)].cost, 1000.0f - 256.0f - static_cast<float>(k));
    }
    EXPECT_EQ(search.Population()[kOffspringCount].cost, 1000.0f - kOffspringCount);
  }
}

TEST(StripSearch, EmptyGenomesDrawOnlyForSelectionAndCrossover) {
  FakeEvaluator evaluator(false);
  StripRandom random;
  GeneticSearch search(evaluator, random);
  search.CreatePopulation(0);
  EXPECT_EQ(random.State(), 1u);
  search.RunGeneration();
  // Two parent selections and one crossover make three draws a child. Equal costs keep each
  // selection to a single draw.
  EXPECT_EQ(random.State(), StateAfter(kOffspringCount * 3));
}

// Costs that follow the genes, so that selection has something to choose.
class GeneHashEvaluator : public GenomeEvaluator {
 public:
  void Evaluate(Genome& genome) override {
    uint32_t hash = 2166136261u;
    for (Gene gene : genome.genes) hash = (hash ^ gene) * 16777619u;
    // Costs are whole numbers from 0 to 999, exact as floats. They depend on the genes alone, so
    // both searches can share this evaluator whatever order they score in.
    genome.cost = static_cast<float>(hash % 1000u);
  }
};

// The search breeds children where it scores them, from draws made ahead;
// the steps done one at a time, in the order of the draws, give the same
// populations and leave the generator in the same state.
TEST(StripSearch, GenerationsBreedAsTheStepsInOrderWould) {
  constexpr int32_t kGenes = 40;
  GeneHashEvaluator evaluator;
  StripRandom searchRandom;
  GeneticSearch search(evaluator, searchRandom);
  search.CreatePopulation(kGenes);

  StripRandom random;
  GeneticSearch steps(evaluator, random);
  // This is a reference to the population inside steps, so what is written here is what
  // FindExtremes and SelectParent read.
  std::vector<Genome>& population = steps.Population();
  population.assign(kPopulationSize, Genome(kGenes));
  for (Genome& genome : population) {
    Randomise(genome, random);
    evaluator.Evaluate(genome);
  }
  for (int32_t generation = 0; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    // Comparing before breeding makes round 0 check the starting populations and round 3 the
    // outcome of three generations.
    ASSERT_EQ(searchRandom.State(), random.State());
    for (std::size_t i = 0; i < population.size(); ++i) {
      ASSERT_EQ(search.Population()[i].genes, population[i].genes);
      ASSERT_EQ(search.Population()[i].cost, population[i].cost);
    }
    search.RunGeneration();
    // These extremes serve every selection of the generation, and children are held back until all
    // are bred, so no child becomes a parent in its own generation.
    const CostExtremes start = steps.FindExtremes();
    std::vector<Genome> children;
    for (int32_t k = 0; k < kOffspringCount; ++k) {
      const int32_t p1 = steps.SelectParent(-1, start.maxCost, start.minCost);
      const int32_t p2 = steps.SelectParent(p1, start.maxCost, start.minCost);
      Genome child =
          Crossover(population[static_cast<std::size_t>(p1)], population[static_cast<std::size_t>(p2)], random);
      Mutate(child, kMutationRate, random);
      evaluator.Evaluate(child);
      children.push_back(std::move(child));
    }
    for (Genome& child : children) {
      // Each replacement can change which genome is worst, so the extremes are found again for
      // every child, in breeding order.
      const CostExtremes extremes = steps.FindExtremes();
      if (child.cost < extremes.maxCost) population[static_cast<std::size_t>(extremes.maxIndex)] = child;
    }
  }
}

}  // namespace
}  // namespace stripconv
