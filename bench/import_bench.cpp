// The cost of importing in a child process: the same real scenes imported,
// and imported and converted, in process and through the sandboxed import,
// alternating round by round so that both see the same load on a shared
// machine. Each round runs in a fresh forked worker, as a stripconv run
// starts from a fresh process: an import in the benchmark's own warm heap
// would flatter the in-process side. Counters give each side's mean seconds
// and their ratio (isolated / in process).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/convert.h"
#include "import/import_sandbox.h"
#include "import/scene_import.h"
#include "io/binary_file.h"
#include "model/model_file.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

const char* const kScenes[] = {
    "/usr/share/assimp/models/Collada/duck.dae",
    "/usr/share/assimp/models/OBJ/WusonOBJ.obj",
    "/usr/share/assimp/models/X/BCN_Epileptic.X",
};

using Import = Status (*)(const std::string&, const ImportOptions&, ImportResult&);

// Import, and with `convert` the whole conversion into memory buffers.
bool Run(Import import, const std::string& path, bool convert) {
  ImportResult imported;
  if (!import(path, {}, imported).ok()) return false;
  if (!convert) return true;
  ModelFile model;
  if (!model.LoadBytes(imported.model, path).ok()) return false;
  std::unique_ptr<SkeletonSource> skeleton;
  if (imported.skeleton.empty()) {
    skeleton = std::make_unique<EmptySkeleton>();
  } else {
    auto bones = std::make_unique<Skeleton>();
    if (!bones->LoadBytes(imported.skeleton, path).ok()) return false;
    skeleton = std::move(bones);
  }
  BinaryFileWriter mesh, pose;
  return ConvertModel(model, *skeleton, mesh, imported.skeleton.empty() ? nullptr : &pose).ok();
}

double Seconds(Import import, const std::string& path, bool convert, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t worker = ::fork();
  if (worker == 0) ::_exit(Run(import, path, convert) ? 0 : 1);
  int status = -1;
  if (worker < 0 || ::waitpid(worker, &status, 0) != worker || status != 0) ok = false;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChildCost(benchmark::State& state) {
  const std::string path = kScenes[state.range(0)];
  const bool convert = state.range(1) != 0;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("install assimp-testmodels");
    return;
  }
  state.SetLabel(std::filesystem::path(path).filename().string() + (convert ? " converted" : " imported"));
  double inProcess = 0, isolated = 0;
  std::vector<double> ratios;  // of each round, whose median resists a busy moment
  bool ok = true;
  for (auto _ : state) {
    const double direct = Seconds(ImportScene, path, convert, ok);
    const double child = Seconds(ImportSceneIsolated, path, convert, ok);
    inProcess += direct;
    isolated += child;
    ratios.push_back(child / direct);
  }
  if (!ok) state.SkipWithError("the scene did not import or convert");
  const double rounds = static_cast<double>(state.iterations());
  std::sort(ratios.begin(), ratios.end());
  state.counters["in_process_s"] = inProcess / rounds;
  state.counters["isolated_s"] = isolated / rounds;
  state.counters["ratio"] = isolated / inProcess;
  state.counters["median_ratio"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_ChildCost)->ArgsProduct({{0, 1, 2}, {0}})->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildCost)->ArgsProduct({{0, 1, 2}, {1}})->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stripconv

BENCHMARK_MAIN();
