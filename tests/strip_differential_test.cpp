// The production decoder and search against the literal reference, on
// generated meshes from one triangle to a couple of thousand.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/strip_meshes.h"
#include "strip/core/strip_thread_pool.h"
#include "strip/genetic/strip_builder.h"
#include "strip/genetic/strip_decoder.h"
#include "strip/genetic/strip_search.h"
#include "strip/reference/strip_reference_decoder.h"
#include "strip/strip_set.h"

namespace stripconv {
namespace {

using fixtures::Tri;

struct Mesh {
  std::string name;
  std::vector<Tri> tris;
};

// A closed sphere: a fan at each pole and quads between the rings.
std::vector<Tri> Sphere(int32_t segments, int32_t rings) {
  const int32_t south = 1 + segments * (rings - 1);
  const auto at = [segments](int32_t ring, int32_t s) { return 1 + (ring - 1) * segments + s % segments; };
  std::vector<Tri> tris;
  for (int32_t s = 0; s < segments; ++s) tris.push_back({0, at(1, s), at(1, s + 1)});
  for (int32_t r = 1; r + 1 < rings; ++r) {
    for (int32_t s = 0; s < segments; ++s) {
      tris.push_back({at(r, s), at(r + 1, s), at(r, s + 1)});
      tris.push_back({at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)});
    }
  }
  for (int32_t s = 0; s < segments; ++s) tris.push_back({south, at(rings - 1, s + 1), at(rings - 1, s)});
  return tris;
}

// Every fifth triangle turned over: its shared edges run the same way as
// their neighbours'.
std::vector<Tri> Flipped(std::vector<Tri> tris) {
  for (std::size_t i = 0; i < tris.size(); i += 5) std::swap(tris[i][1], tris[i][2]);
  return tris;
}

// Fins on some edges make them non-manifold; repeats in both windings and a
// degenerate triangle are rejected by the builder.
std::vector<Tri> Untidy(std::vector<Tri> tris) {
  const std::size_t n = tris.size();
  int32_t fresh = 0;  // corner numbers stay dense, as the corner table makes them
  for (const Tri& t : tris) fresh = std::max({fresh, t[0] + 1, t[1] + 1, t[2] + 1});
  for (std::size_t i = 0; i < n; i += 7) tris.push_back({tris[i][0], tris[i][1], fresh++});
  for (std::size_t i = 3; i < n; i += 11) tris.push_back({tris[i][1], tris[i][2], tris[i][0]});
  for (std::size_t i = 5; i < n; i += 13) tris.push_back({tris[i][0], tris[i][2], tris[i][1]});
  tris.push_back({tris[0][0], tris[0][0], tris[0][1]});
  return tris;
}

// A vertex on a texture seam becomes two corners: the right half of the grid
// gets its own corners along the seam column, so no strip crosses it.
std::vector<Tri> Seamed(int32_t width, int32_t height) {
  std::vector<Tri> tris = fixtures::Grid(width, height);
  const int32_t seam = width / 2;
  for (std::size_t i = 0; i < tris.size(); ++i) {
    const bool right = static_cast<int32_t>(i % (2 * static_cast<std::size_t>(width))) / 2 >= seam;
    for (int32_t& v : tris[i]) {
      if (right && v % (width + 1) == seam) v += (width + 1) * (height + 1);
    }
  }
  return tris;
}

std::vector<Mesh> SmallMeshes() {
  return {
      {"one triangle", {{4, 5, 6}}},
      {"pair", {{0, 1, 2}, {2, 1, 3}}},
      {"fan", fixtures::Fan(9)},
      {"ring", fixtures::ClosedFan(8)},
      {"grid", fixtures::Grid(5, 4)},
      {"sphere", Sphere(6, 4)},
      {"flipped grid", Flipped(fixtures::Grid(4, 4))},
      {"untidy grid", Untidy(fixtures::Grid(5, 3))},
      {"seamed grid", Seamed(6, 3)},
      {"soup", fixtures::Soup(3, 14, 40)},
  };
}

std::vector<Mesh> LargeMeshes() {
  return {
      {"grid", fixtures::Grid(40, 25)},
      {"sphere", Sphere(40, 26)},
      {"long ring", fixtures::ClosedFan(300)},
      {"long fan", fixtures::Fan(301)},
      {"flipped grid", Flipped(fixtures::Grid(30, 20))},
      {"untidy sphere", Untidy(Sphere(30, 20))},
      {"seamed grid", Seamed(32, 24)},
      {"soup", fixtures::Soup(11, 500, 2000)},
      {"dense soup", fixtures::Soup(12, 60, 1200)},
  };
}

struct Graph {
  explicit Graph(const std::vector<Tri>& tris) : builder(static_cast<int32_t>(tris.size())) {
    for (const Tri& t : tris) builder.AddTriangle(t[0], t[1], t[2]);
    builder.SplitEdges();
  }
  StripBuilder builder;
};

template <typename Decoder>
std::vector<std::vector<int32_t>> StripsOf(Decoder& decoder, const Genome& genome) {
  decoder.BuildFromGenome(genome);
  std::vector<std::vector<int32_t>> strips;
  for (int32_t k = 0; k < decoder.StripCount(); ++k) strips.push_back(decoder.StripAt(k).corners);
  return strips;
}

// Scores with the production decoder and checks every sampleEvery-th genome
// against the reference.
class CheckingEvaluator : public GenomeEvaluator {
 public:
  CheckingEvaluator(const StripBuilder& builder, int32_t sampleEvery)
      : fast(builder, kMaxStripLength), reference(builder, kMaxStripLength), sampleEvery_(sampleEvery) {}

  void Evaluate(Genome& genome) override {
    fast.Evaluate(genome);
    if (calls_++ % sampleEvery_ != 0) return;
    Genome copy = genome;
    reference.Evaluate(copy);
    ++checked;
    if (copy.vertexTotal != genome.vertexTotal || copy.swapCount != genome.swapCount || copy.cost != genome.cost) {
      ++mismatches;
    }
  }

  StripDecoder fast;
  ReferenceStripDecoder reference;
  int32_t checked = 0;
  int32_t mismatches = 0;

 private:
  int32_t sampleEvery_;
  int32_t calls_ = 0;
};

void ExpectSameStrips(CheckingEvaluator& evaluator, const Genome& genome) {
  EXPECT_EQ(StripsOf(evaluator.fast, genome), StripsOf(evaluator.reference, genome));
}

// Genomes the search never makes: random orders with random cut flags.
void CheckRandomGenomes(const Mesh& mesh, DecodeKernel kernel) {
  SCOPED_TRACE(testing::Message() << mesh.name << ", kernel " << static_cast<int>(kernel));
  Graph graph(mesh.tris);
  CheckingEvaluator evaluator(graph.builder, 1);
  evaluator.fast.SetKernel(kernel);
  StripRandom random;
  for (int32_t round = 0; round < 6; ++round) {
    Genome genome(graph.builder.InteriorCount());
    Randomise(genome, random);
    for (Gene& gene : genome.genes) {
      if (round > 0 && random.Draw() % round == 0) gene |= kGeneCutBit;
    }
    evaluator.Evaluate(genome);
    ExpectSameStrips(evaluator, genome);
  }
  EXPECT_EQ(evaluator.mismatches, 0);
}

TEST(StripDifferential, RandomGenomesWithCutFlagsDecodeAlike) {
  std::vector<Mesh> meshes = SmallMeshes();
  for (Mesh& m : LargeMeshes()) meshes.push_back(std::move(m));
  for (const Mesh& mesh : meshes) {
    for (DecodeKernel kernel : RunnableDecodeKernels()) CheckRandomGenomes(mesh, kernel);
  }
}

// Small meshes: every genome of a whole search is checked, and the whole
// production search (strips, counts and the draws it made) matches a search
// that runs on the reference alone.
TEST(StripDifferential, WholeSearchesAgreeOnSmallMeshes) {
  for (const Mesh& mesh : SmallMeshes()) {
    SCOPED_TRACE(mesh.name);
    Graph checkedGraph(mesh.tris);
    CheckingEvaluator evaluator(checkedGraph.builder, 1);
    StripRandom checkedRandom;
    GeneticSearch checkedSearch(evaluator, checkedRandom);
    const Genome best = checkedSearch.Run(checkedGraph.builder.InteriorCount());
    EXPECT_EQ(evaluator.mismatches, 0);
    EXPECT_EQ(evaluator.checked, kPopulationSize + kGenerationCount * kOffspringCount);
    ExpectSameStrips(evaluator, best);

    Graph referenceGraph(mesh.tris);
    ReferenceStripDecoder reference(referenceGraph.builder, kMaxStripLength);
    StripRandom referenceRandom;
    GeneticSearch referenceSearch(reference, referenceRandom);
    const Genome referenceBest = referenceSearch.Run(referenceGraph.builder.InteriorCount());

    const std::vector<std::vector<int32_t>> referenceStrips = StripsOf(reference, referenceBest);
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      StripThreadPool pool(threads);
      Graph productionGraph(mesh.tris);
      StripRandom productionRandom;
      const StripSearchResult result =
          RunStripSearch(productionGraph.builder, kMaxStripLength, productionRandom, &pool);
      EXPECT_EQ(result.strips, referenceStrips);
      EXPECT_EQ(result.vertexTotal, referenceBest.vertexTotal);
      EXPECT_EQ(result.swapCount, referenceBest.swapCount);
      EXPECT_EQ(productionRandom.State(), referenceRandom.State());
    }
  }
}

// Large meshes: the reference is too slow for whole searches, so it checks a
// sample of the genomes that the first generations of a search evaluate, and
// the strips of the best genome so far.
void CheckSampledGenomes(const Mesh& mesh, DecodeKernel kernel) {
  constexpr int32_t kGenerations = 20;
  SCOPED_TRACE(testing::Message() << mesh.name << ", kernel " << static_cast<int>(kernel));
  Graph graph(mesh.tris);
  CheckingEvaluator evaluator(graph.builder, 97);
  evaluator.fast.SetKernel(kernel);
  StripRandom random;
  GeneticSearch search(evaluator, random);
  search.CreatePopulation(graph.builder.InteriorCount());
  for (int32_t g = 0; g < kGenerations; ++g) search.RunGeneration();
  EXPECT_GE(evaluator.checked, (kPopulationSize + kGenerations * kOffspringCount) / 97);
  EXPECT_EQ(evaluator.mismatches, 0);
  ExpectSameStrips(evaluator, search.Population()[static_cast<std::size_t>(search.FindExtremes().minIndex)]);
}

TEST(StripDifferential, SampledGenomesAgreeOnLargeMeshes) {
  for (const Mesh& mesh : LargeMeshes()) {
    for (DecodeKernel kernel : RunnableDecodeKernels()) CheckSampledGenomes(mesh, kernel);
  }
}

}  // namespace
}  // namespace stripconv
