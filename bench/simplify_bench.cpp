// The whole run on a dense scan with --optimize, simplified to 5,000
// triangles and not, side by side: the simplification's run is to stay
// under 2 s.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "stripconv/stripconv.h"

namespace {

// Times pairs of whole conversions of one model, first with a triangle limit and then without, and
// reports the median simplified time and the median ratio between the two.
const std::string kBunny = "/usr/share/glmark2/models/bunny.obj";

double Seconds(const stripconv::Options& options, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  // The call stands left of && so that it still runs after an earlier failure, while ok stays
  // false.
  ok = stripconv::ConvertScene(kBunny, options).ok && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BunnyToFiveThousand(benchmark::State& state) {
  if (!std::filesystem::exists(kBunny)) {
    state.SkipWithError("install glmark2-data");
    return;
  }
  stripconv::Options whole;
  whole.optimize = true;
  // Copied after optimize is set, so the two runs differ only in maxTriangles.
  stripconv::Options simplified = whole;
  simplified.maxTriangles = 5000;
  std::vector<double> seconds, ratios;
  bool ok = true;
  for (auto _ : state) {
    const double reduced = Seconds(simplified, ok);
    const double full = Seconds(whole, ok);
    seconds.push_back(reduced);
    // Below 1 means the simplified run was faster; 0.25 is a quarter of the time.
    ratios.push_back(reduced / full);
  }
  if (!ok) state.SkipWithError("the scan did not convert");
  std::sort(seconds.begin(), seconds.end());
  std::sort(ratios.begin(), ratios.end());
  // Five iterations make index 2 the middle value.
  state.counters["median_simplified_s"] = seconds[seconds.size() / 2];
  state.counters["median_ratio_to_whole"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_BunnyToFiveThousand)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
