// The optimizer's fixed costs per group (admission, the group mesh and the
// strip bound) and its whole strip stage on one thread, against
// meshoptimizer's whole strip pipeline on the same corner groups: a target
// to run under a profiler one mesh at a time.
//
//   stripconv_fixed_cost_bench [benchmark flags] [model or level.bsp ...]   (bunny.obj without models)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_groups.h"
#include "bench_meshes.h"
#include "level_meshes.h"
#include "strip/core/triangle_admission.h"
#include "strip/optimize/optimize_group_mesh.h"
#include "strip/optimize/strip_optimizer.h"

namespace stripconv::bench {
namespace {

void Admit(benchmark::State& state, const std::vector<CornerGroup>& groups) {
  for (auto _ : state) {
    for (const CornerGroup& g : groups) benchmark::DoNotOptimize(AdmitTriangles(g.triangles));
  }
}

void Build(benchmark::State& state, const std::vector<CornerGroup>& groups) {
  for (auto _ : state) {
    for (const CornerGroup& g : groups) benchmark::DoNotOptimize(BuildMesh(g.admitted, g.cornerVertex));
  }
}

void AdmitAndBuild(benchmark::State& state, const std::vector<CornerGroup>& groups) {
  for (auto _ : state) {
    for (const CornerGroup& g : groups) {
      benchmark::DoNotOptimize(BuildMesh(AdmitTriangles(g.triangles), g.cornerVertex));
    }
  }
}

// All that --optimize does to a group before its runs: admission, the group
// mesh and the strip bound.
void BeforeTheRuns(benchmark::State& state, const std::vector<CornerGroup>& groups) {
  for (auto _ : state) {
    for (const CornerGroup& g : groups) {
      const GroupMesh mesh = BuildMesh(AdmitTriangles(g.triangles), g.cornerVertex);
      benchmark::DoNotOptimize(MinimumStripCount(mesh));
    }
  }
}

// The whole strip stage on one thread, the cache carried from group to group.
void Optimize(benchmark::State& state, const std::vector<CornerGroup>& groups) {
  stripconv::OptimizeOptions options;
  for (const CornerGroup& g : groups) options.meshTriangles += static_cast<int64_t>(g.triangles.size());
  options.meshGroups = static_cast<int32_t>(groups.size());
  for (auto _ : state) {
    stripconv::OptimizerCache cache;
    for (const CornerGroup& g : groups) {
      benchmark::DoNotOptimize(stripconv::OptimizeGroupStrips(g.triangles, g.cornerVertex, cache, options));
    }
  }
}

void MeshoptStripPipeline(benchmark::State& state, const std::vector<CornerGroup>& groups) {
  for (auto _ : state) benchmark::DoNotOptimize(MeshoptStrips(groups, true));
}

}  // namespace
}  // namespace stripconv::bench

int main(int argc, char** argv) {
  using namespace stripconv::bench;
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) paths = {"/usr/share/glmark2/models/bunny.obj"};
  static std::vector<std::vector<CornerGroup>> meshes;  // outlive the registered cases
  meshes.reserve(paths.size());
  for (const std::string& path : paths) {
    BenchMesh mesh;
    const bool bsp = path.size() > 4 && path.compare(path.size() - 4, 4, ".bsp") == 0;
    const stripconv::Status status = bsp ? LoadLevelFile(path, mesh) : ImportMesh(path, mesh);
    if (!status.ok()) {
      std::fprintf(stderr, "skipping %s\n", status.ToString().c_str());
      continue;
    }
    const std::vector<CornerGroup>& groups = meshes.emplace_back(MakeGroups(mesh.records));
    benchmark::RegisterBenchmark(("Admit/" + mesh.name).c_str(), Admit, groups);
    benchmark::RegisterBenchmark(("BuildMesh/" + mesh.name).c_str(), Build, groups);
    benchmark::RegisterBenchmark(("AdmitAndBuildMesh/" + mesh.name).c_str(), AdmitAndBuild, groups);
    benchmark::RegisterBenchmark(("BeforeTheRuns/" + mesh.name).c_str(), BeforeTheRuns, groups);
    benchmark::RegisterBenchmark(("Optimize/" + mesh.name).c_str(), Optimize, groups);
    benchmark::RegisterBenchmark(("MeshoptStripPipeline/" + mesh.name).c_str(), MeshoptStripPipeline, groups);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
