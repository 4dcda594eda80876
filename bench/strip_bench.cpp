// Strip search and scheduling: the production path against the literal
// reference, on generated models of one material group and on a mixed model.
//
// Sizes are triangle counts. BM_Convert* runs a whole StripSet conversion
// (grouping, search, strips, scheduling); BM_Evaluate* scores one genome.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/triple_table.h"
#include "strip/core/strip_thread_pool.h"
#include "strip/core/vertex_cache.h"
#include "strip/genetic/strip_builder.h"
#include "strip/genetic/strip_decoder.h"
#include "strip/genetic/strip_search.h"
#include "strip/reference/strip_reference_decoder.h"
#include "strip/reference/strip_reference_scheduler.h"
#include "strip/strip_set.h"

namespace stripconv {
namespace {

constexpr int64_t kGenomesPerGroup = kPopulationSize + int64_t{kGenerationCount} * kOffspringCount;

uint32_t NextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

TriangleRecord Record(int32_t a, int32_t b, int32_t c, int32_t textured, int32_t texture, int32_t flags,
                      int32_t ua = kUnset, int32_t ub = kUnset, int32_t uc = kUnset) {
  return TriangleRecord{textured, texture, flags, {a, b, c}, {ua, ub, uc}};
}

// A closed torus of about n triangles (a width x height grid wrapped both
// ways, every edge shared by two triangles), its triangles in a shuffled
// order as exported models tend to have them.
std::vector<TriangleRecord> Torus(int32_t n, int32_t firstVertex, int32_t flags, uint32_t seed) {
  int32_t height = 4;
  while (2 * (2 * height) * (2 * height) <= n) height *= 2;
  const int32_t width = std::max(n / (2 * height), 3);
  const auto at = [&](int32_t x, int32_t y) { return firstVertex + (y % height) * width + x % width; };
  std::vector<TriangleRecord> tris;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      tris.push_back(Record(at(x, y), at(x, y + 1), at(x + 1, y), kUnset, 0, flags));
      tris.push_back(Record(at(x + 1, y), at(x, y + 1), at(x + 1, y + 1), kUnset, 0, flags));
    }
  }
  uint32_t state = seed;
  for (std::size_t i = tris.size(); i > 1; --i) std::swap(tris[i - 1], tris[NextRandom(state) % i]);
  return tris;
}

// A textured w x h grid whose uvs break along every eighth column: a seam.
std::vector<TriangleRecord> SeamedGrid(int32_t width, int32_t height, int32_t firstVertex, int32_t texture) {
  const auto at = [&](int32_t x, int32_t y) { return firstVertex + y * (width + 1) + x; };
  std::vector<TriangleRecord> tris;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t island = x / 8;
      const auto uv = [&](int32_t cx, int32_t cy) { return (cx + island) | (cy << 8); };
      tris.push_back(Record(at(x, y), at(x, y + 1), at(x + 1, y), 1, texture, 2, uv(x, y), uv(x, y + 1), uv(x + 1, y)));
      tris.push_back(Record(at(x + 1, y), at(x, y + 1), at(x + 1, y + 1), 1, texture, 2, uv(x + 1, y), uv(x, y + 1),
                            uv(x + 1, y + 1)));
    }
  }
  return tris;
}

// Several material groups of different sizes, kinds and orders, interleaved
// as a model's faces would be.
std::vector<TriangleRecord> MixedModel() {
  std::vector<std::vector<TriangleRecord>> parts = {
      Torus(4096, 0, 1, 11),     SeamedGrid(48, 24, 20000, 0), SeamedGrid(32, 16, 30000, 1),
      Torus(1024, 40000, 4, 12), Torus(256, 50000, 0, 13),     SeamedGrid(8, 4, 60000, 2),
  };
  for (int32_t i = 0; i < 6; ++i)
    parts.push_back({Record(70000 + 3 * i, 70001 + 3 * i, 70002 + 3 * i, kUnset, 0, 8 + i)});
  std::vector<TriangleRecord> model;
  uint32_t state = 5;
  for (bool left = true; left;) {
    left = false;
    for (std::vector<TriangleRecord>& part : parts) {
      for (uint32_t take = 1 + NextRandom(state) % 16; take > 0 && !part.empty(); --take) {
        model.push_back(part.back());
        part.pop_back();
      }
      left = left || !part.empty();
    }
  }
  return model;
}

int32_t ConvertFast(const std::vector<TriangleRecord>& records, int32_t threads) {
  StripSet set(static_cast<int32_t>(records.size()), StripSearchOptions::WithThreads(threads));
  for (const TriangleRecord& r : records) set.AddTriangle(r);
  set.Build(kMaxStripLength);
  set.ScheduleStrips(kVertexCacheSize);
  return set.TotalLoads();
}

// The literal path for one untextured group: the same corners and search
// draws as StripSet, scored by the reference decoder and scheduled by the
// reference scheduler.
int32_t ConvertReference(const std::vector<TriangleRecord>& records) {
  const int32_t n = static_cast<int32_t>(records.size());
  TripleTable corners(3 * n);
  StripBuilder builder(n);
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    int32_t number[3];
    for (int k = 0; k < 3; ++k) number[k] = corners.FindOrAdd({it->vertex[k], kUnset, kUnset});
    builder.AddTriangle(number[0], number[1], number[2]);
  }
  builder.SplitEdges();
  ReferenceStripDecoder decoder(builder, kMaxStripLength);
  StripRandom random;
  GeneticSearch search(decoder, random);
  const Genome best = search.Run(builder.InteriorCount());
  decoder.BuildFromGenome(best);
  std::vector<Strip> strips(static_cast<std::size_t>(decoder.StripCount()));
  for (int32_t k = 0; k < decoder.StripCount(); ++k) {
    for (int32_t corner : decoder.StripAt(k).corners) {
      strips[static_cast<std::size_t>(k)].vertices.push_back(corners.Entry(corner)[0]);
      strips[static_cast<std::size_t>(k)].uvs.push_back(kUnset);
    }
  }
  std::vector<int32_t> order;
  VertexCache cache(kVertexCacheSize);
  return ReferenceScheduleGroup(strips, order, cache);
}

// Args: triangles, threads (0: every usable core).
void BM_ConvertFast(benchmark::State& state) {
  const std::vector<TriangleRecord> records = Torus(static_cast<int32_t>(state.range(0)), 0, 0, 1);
  const int32_t threads = static_cast<int32_t>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(ConvertFast(records, threads));
  state.counters["triangles"] = static_cast<double>(records.size());
  state.counters["threads"] = threads > 0 ? threads : UsableCoreCount();
  state.counters["per_genome"] =
      benchmark::Counter(static_cast<double>(kGenomesPerGroup),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConvertReference(benchmark::State& state) {
  const std::vector<TriangleRecord> records = Torus(static_cast<int32_t>(state.range(0)), 0, 0, 1);
  for (auto _ : state) benchmark::DoNotOptimize(ConvertReference(records));
  state.counters["triangles"] = static_cast<double>(records.size());
  state.counters["per_genome"] =
      benchmark::Counter(static_cast<double>(kGenomesPerGroup),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConvertMixed(benchmark::State& state) {
  const std::vector<TriangleRecord> records = MixedModel();
  const int32_t threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ConvertFast(records, threads));
  state.counters["triangles"] = static_cast<double>(records.size());
  state.counters["threads"] = threads > 0 ? threads : UsableCoreCount();
}

// One genome scored, cycling through a population drawn as the search draws it.
template <typename Decoder>
void EvaluateGenomes(benchmark::State& state, const std::function<void(Decoder&)>& setUp) {
  const std::vector<TriangleRecord> records = Torus(static_cast<int32_t>(state.range(0)), 0, 0, 1);
  const int32_t n = static_cast<int32_t>(records.size());
  StripBuilder builder(n);
  for (const TriangleRecord& r : records) builder.AddTriangle(r.vertex[0], r.vertex[1], r.vertex[2]);
  builder.SplitEdges();
  Decoder decoder(builder, kMaxStripLength);
  setUp(decoder);
  StripRandom random;
  std::vector<Genome> genomes(16, Genome(builder.InteriorCount()));
  for (Genome& genome : genomes) Randomise(genome, random);
  std::size_t next = 0;
  for (auto _ : state) {
    decoder.Evaluate(genomes[next]);
    benchmark::DoNotOptimize(genomes[next].cost);
    next = (next + 1) % genomes.size();
  }
  state.counters["triangles"] = static_cast<double>(n);
}

template <typename Decoder>
void BM_Evaluate(benchmark::State& state) {
  EvaluateGenomes<Decoder>(state, [](Decoder&) {});
}

// The production decoder on processors without AVX2.
void BM_EvaluateSse2(benchmark::State& state) {
  EvaluateGenomes<StripDecoder>(state, [](StripDecoder& decoder) { decoder.SetKernel(DecodeKernel::kSse2); });
}

// Whole conversions take a while at the larger sizes, so each runs once.
// The short ones run five times, so that on a shared machine they are timed
// over a stretch of its load, as the long literal runs are.
BENCHMARK(BM_ConvertFast)
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_ConvertFast)
    ->Args({16384, 1})
    ->Args({16384, 2})
    ->Args({16384, 0})
    ->Args({65536, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ConvertReference)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ConvertMixed)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Evaluate, StripDecoder)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateSse2)->Arg(2048)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Evaluate, ReferenceStripDecoder)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

}  // namespace
}  // namespace stripconv

BENCHMARK_MAIN();
