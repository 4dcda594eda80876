// Prints entries and loads per triangle of the default strip search, of
// --optimize, and of two meshoptimizer pipelines cut to the same strip length
// and counted against the same 62-slot cache, on the same welded triangles,
// with the floor that no strips can go below, and the times.
//
//   stripconv_optimize_bench [--weight W] [--threads N] [--default-max T] [--generated]
//                            [--random TRIANGLES] [--digests] [model or level.bsp ...]
//
// Model files go through the scene import and the mesh builder, as in the
// converter; .bsp levels through the level reader and the mesh builder.
// Without them it uses models of glmark2-data and assimp-testmodels, levels
// of openarena-081-maps and a few generated meshes (only those with
// --generated); real levels have a total of their own. Corners are split by
// (vertex, texture word) in textured groups for every mode, so meshoptimizer's strips never cross a seam, and
// loads are counted per output vertex. The default search runs on N threads
// (default 2) and only on meshes of at most T triangles (0: all), timed as
// the mesh builder's Prepare. The optimizer and meshoptimizer are timed on
// the strip stage alone, the fastest of several calls on small meshes; the
// optimizer on one thread and on N. --digests prints a digest of each mesh's
// --optimize strips to standard error.

#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/triple_table.h"
#include "bench_groups.h"
#include "bench_meshes.h"
#include "io/binary_file.h"
#include "level_generator.h"
#include "level_meshes.h"
#include "mesh/mesh_builder.h"
#include "model/model_file.h"
#include "skeleton/skeleton_source.h"
#include "strip/core/strip_thread_pool.h"
#include "strip/core/triangle_admission.h"
#include "strip/optimize/optimize_group_prepare.h"
#include "strip/optimize/strip_optimizer.h"
#include "strip/strip_set.h"

namespace stripconv::bench {
namespace {

struct Figures {
  bool ran = false;
  int64_t entries = 0;
  int64_t loads = 0;
  double seconds = 0;
  void Add(const Figures& other) {
    ran = other.ran;
    entries += other.entries;
    loads += other.loads;
    seconds += other.seconds;
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Figures Count(const StripSet& set, double seconds) {
  Figures f;
  f.seconds = seconds;
  for (int32_t g = 0; g < set.GroupCount(); ++g) {
    for (int32_t s = 0; s < set.StripCount(g); ++s) f.entries += set.GetStrip(g, s).length();
  }
  f.loads = set.TotalLoads();
  f.ran = true;
  return f;
}

// A generated mesh: its records straight into a strip set.
Figures RunStripSet(const std::vector<TriangleRecord>& records, const StripSearchOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  StripSet set(static_cast<int32_t>(records.size()), options);
  for (const TriangleRecord& r : records) set.AddTriangle(r);
  set.Build(kMaxStripLength);
  set.ScheduleStrips(kVertexCacheSize);
  return Count(set, Seconds(start));
}

// A model file: loaded and prepared as the converter prepares it.
Figures RunModel(const std::vector<uint8_t>& bytes, const StripSearchOptions& options) {
  ModelFile model;
  if (!model.LoadBytes(bytes, "model").ok()) return {};
  EmptySkeleton skeleton;
  MeshBuilder builder(model, skeleton, options);
  const auto start = std::chrono::steady_clock::now();
  if (!builder.Prepare().ok()) return {};
  return Count(builder.Strips(), Seconds(start));
}

Figures RunMode(const BenchMesh& mesh, const StripSearchOptions& options) {
  return mesh.real ? RunModel(mesh.model, options) : RunStripSet(mesh.records, options);
}

// The triangles a strip draws, each rotated to its smallest corner.
void Draw(const std::vector<int32_t>& e, std::vector<CornerTriangle>& out) {
  for (std::size_t j = 2; j < e.size(); ++j) {
    if (e[j] == e[j - 2] || e[j] == e[j - 1] || e[j - 1] == e[j - 2]) continue;
    CornerTriangle t =
        (j % 2 == 0) ? CornerTriangle{e[j - 2], e[j - 1], e[j]} : CornerTriangle{e[j - 2], e[j], e[j - 1]};
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    out.push_back(t);
  }
}

bool SameTriangles(std::vector<CornerTriangle> drawn, const std::vector<CornerTriangle>& admitted) {
  std::vector<CornerTriangle> want;
  for (CornerTriangle t : admitted) {
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    want.push_back(t);
  }
  std::sort(drawn.begin(), drawn.end());
  std::sort(want.begin(), want.end());
  return drawn == want;
}

// Calls run until it has taken about kTimedSeconds in all (at most kMaxRuns
// times) and returns its fastest time: one call on a small mesh is too short
// to time on a shared machine.
template <typename Run>
double FastestSeconds(Run run) {
  constexpr double kTimedSeconds = 0.3;
  constexpr int kMaxRuns = 20;
  double fastest = 0, spent = 0;
  for (int k = 0; k < kMaxRuns && spent < kTimedSeconds; ++k) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const double seconds = Seconds(start);
    fastest = k == 0 ? seconds : std::min(fastest, seconds);
    spent += seconds;
  }
  return fastest;
}

// Times a and b call for call in turn, until each has taken about
// kTimedSeconds (at most kMaxRuns pairs), and gives each one's fastest
// time: a load on the shared machine then falls on both alike, which
// timing one after the other does not give.
template <typename A, typename B>
void FastestSideBySide(A a, B b, double& aSeconds, double& bSeconds) {
  constexpr double kTimedSeconds = 0.3;
  constexpr int kMaxRuns = 40;
  double aSpent = 0, bSpent = 0;
  for (int k = 0; k < kMaxRuns && (aSpent < kTimedSeconds || bSpent < kTimedSeconds); ++k) {
    auto start = std::chrono::steady_clock::now();
    a();
    const double aTook = Seconds(start);
    start = std::chrono::steady_clock::now();
    b();
    const double bTook = Seconds(start);
    aSeconds = k == 0 ? aTook : std::min(aSeconds, aTook);
    bSeconds = k == 0 ? bTook : std::min(bSeconds, bTook);
    aSpent += aTook;
    bSpent += bTook;
  }
}

std::vector<std::vector<OptimizedStrip>> OptimizeAll(const std::vector<CornerGroup>& groups, double weight,
                                                     StripThreadPool* pool) {
  OptimizerCache cache;
  OptimizeOptions options;
  options.loadWeight = weight;
  for (const CornerGroup& g : groups) options.meshTriangles += static_cast<int64_t>(g.triangles.size());
  options.meshGroups = static_cast<int32_t>(groups.size());
  // As the converter does it: the groups made ready side by side, then
  // stripped in order.
  std::vector<PreparedGroup> ready(groups.size());
  std::vector<std::vector<OptimizedStrip>> results(groups.size());
  PrepareAndFinishInOrder(
      PrepareGroupsAhead(options) ? pool : nullptr, static_cast<int32_t>(groups.size()),
      [&](int32_t g) {
        const CornerGroup& group = groups[static_cast<std::size_t>(g)];
        ready[static_cast<std::size_t>(g)] = PrepareGroup(AdmitTriangles(group.triangles), group.cornerVertex, options);
      },
      [&](int32_t g) {
        const std::size_t at = static_cast<std::size_t>(g);
        results[at] = StripPreparedGroup(ready[at], groups[at].cornerVertex, cache, options, pool);
        ready[at] = PreparedGroup();
      });
  return results;
}

bool SameStrips(const std::vector<std::vector<OptimizedStrip>>& a, const std::vector<std::vector<OptimizedStrip>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t g = 0; g < a.size(); ++g) {
    if (a[g].size() != b[g].size()) return false;
    for (std::size_t s = 0; s < a[g].size(); ++s) {
      if (a[g][s].corners != b[g][s].corners || a[g][s].slots != b[g][s].slots) return false;
    }
  }
  return true;
}

// The direct call on one thread, checked and timed, and on pool's threads,
// timed and checked to give the same strips.
// FNV-1a over every strip's corners, slots and loads, so that a change meant
// to keep the strips can be checked to keep them exactly.
uint64_t StripsDigest(const std::vector<std::vector<OptimizedStrip>>& groups) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      h ^= static_cast<uint64_t>((static_cast<uint32_t>(value) >> shift) & 0xffu);
      h *= 1099511628211ull;
    }
  };
  for (const std::vector<OptimizedStrip>& strips : groups) {
    for (const OptimizedStrip& s : strips) {
      mix(static_cast<int32_t>(s.corners.size()));
      for (int32_t c : s.corners) mix(c);
      for (int32_t slot : s.slots) mix(slot);
      for (const VertexLoad& load : s.loads) {
        mix(load.vertex);
        mix(load.slot);
      }
    }
  }
  return h;
}

// seconds and poolSeconds are timed side by side, so that their ratio is
// the gain from the threads.
Figures RunOptimize(const std::vector<CornerGroup>& groups, double weight, StripThreadPool& pool, double& poolSeconds,
                    bool& valid, uint64_t& digest) {
  Figures f;
  std::vector<std::vector<OptimizedStrip>> results;
  std::vector<std::vector<OptimizedStrip>> pooled;
  FastestSideBySide([&] { results = OptimizeAll(groups, weight, nullptr); },
                    [&] { pooled = OptimizeAll(groups, weight, &pool); }, f.seconds, poolSeconds);
  valid = SameStrips(results, pooled);
  digest = StripsDigest(results);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<CornerTriangle> drawn;
    for (const OptimizedStrip& s : results[g]) {
      if (s.corners.size() > static_cast<std::size_t>(kMaxStripLength)) valid = false;
      f.entries += static_cast<int64_t>(s.corners.size());
      f.loads += static_cast<int64_t>(s.loads.size());
      Draw(s.corners, drawn);
    }
    if (!SameTriangles(drawn, groups[g].admitted)) valid = false;
  }
  f.ran = true;
  return f;
}

// The least any strips could cost: 60 triangles per strip of 62 entries in
// each group, and every output vertex loaded once. Counted once per mesh, not
// once per group: the cache carries from group to group, so a vertex that
// two groups share may be loaded only once.
Figures Floor(const std::vector<CornerGroup>& groups) {
  Figures f;
  constexpr int64_t kTrianglesPerStrip = kMaxStripLength - 2;
  std::vector<int32_t> vertices;
  for (const CornerGroup& g : groups) {
    const int64_t n = static_cast<int64_t>(g.admitted.size());
    f.entries += n + 2 * ((n + kTrianglesPerStrip - 1) / kTrianglesPerStrip);
    for (const CornerTriangle& t : g.admitted) {
      for (int32_t c : t) vertices.push_back(g.cornerVertex[static_cast<std::size_t>(c)]);
    }
  }
  std::sort(vertices.begin(), vertices.end());
  f.loads = std::unique(vertices.begin(), vertices.end()) - vertices.begin();
  f.ran = true;
  return f;
}

// Cuts a strip into pieces of at most kMaxStripLength entries; each piece
// starts two entries before the previous one ended, at an even offset so the
// winding carries over.
void CutStrip(const std::vector<unsigned int>& strip, std::vector<std::vector<int32_t>>& out) {
  const std::size_t step = static_cast<std::size_t>(kMaxStripLength) - 2;
  for (std::size_t at = 0; at + 2 < strip.size(); at += step) {
    const std::size_t end = std::min(strip.size(), at + static_cast<std::size_t>(kMaxStripLength));
    out.emplace_back(strip.begin() + static_cast<std::ptrdiff_t>(at), strip.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

// Times the pipeline, then cuts its strips to kMaxStripLength and draws them
// in its order through the same cache as the optimizer, loads counted per
// output vertex.
Figures RunMeshopt(const std::vector<CornerGroup>& groups, bool stripOrder, bool& valid) {
  Figures f;
  std::vector<std::vector<unsigned int>> stripped;
  f.seconds = FastestSeconds([&] { stripped = MeshoptStrips(groups, stripOrder); });
  OptimizerCache cache;
  valid = true;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const CornerGroup& g = groups[k];
    std::vector<std::vector<int32_t>> pieces;
    std::vector<unsigned int> current;
    for (std::size_t i = 0; i <= stripped[k].size(); ++i) {
      if (i == stripped[k].size() || stripped[k][i] == kRestart) {
        CutStrip(current, pieces);
        current.clear();
      } else {
        current.push_back(stripped[k][i]);
      }
    }
    std::vector<CornerTriangle> drawn;
    for (const std::vector<int32_t>& piece : pieces) {
      std::vector<int32_t> vertices;
      for (int32_t c : piece) vertices.push_back(g.cornerVertex[static_cast<std::size_t>(c)]);
      std::vector<int32_t> slots;
      std::vector<VertexLoad> loads;
      cache.Draw(vertices, slots, loads);
      f.entries += static_cast<int64_t>(piece.size());
      f.loads += static_cast<int64_t>(loads.size());
      Draw(piece, drawn);
    }
    if (!SameTriangles(drawn, g.admitted)) valid = false;
  }
  f.ran = true;
  return f;
}

std::string PerTriangle(const Figures& f, int64_t triangles) {
  if (!f.ran || triangles == 0) return "    -       -";
  char text[64];
  std::snprintf(text, sizeof text, "%5.3f / %5.3f", static_cast<double>(f.entries) / static_cast<double>(triangles),
                static_cast<double>(f.loads) / static_cast<double>(triangles));
  return text;
}

struct Row {
  std::string name;
  int64_t triangles = 0;
  Figures floor, byDefault, optimize, meshoptStrip, meshoptCache;
  double optimizePoolSeconds = 0;
  double optimizeBesidePool = 0;  // one thread, timed side by side with the pool
};

// "yes", or by how many entries and loads --optimize misses its targets.
std::string Verdict(const Row& r) {
  const int64_t extraEntries = r.optimize.entries - r.meshoptStrip.entries;
  const int64_t extraLoads = r.optimize.loads - r.meshoptCache.loads;
  if (extraEntries <= 0 && extraLoads <= 0) return "yes";
  std::string text;
  if (extraEntries > 0) text += "entries +" + std::to_string(extraEntries);
  if (extraLoads > 0) text += std::string(text.empty() ? "" : ", ") + "loads +" + std::to_string(extraLoads);
  return text;
}

std::string Ratio(double a, double b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", b > 0 ? a / b : 0.0);
  return text;
}

void PrintRow(const Row& r) {
  char defaultSeconds[32] = "-";
  if (r.byDefault.ran) std::snprintf(defaultSeconds, sizeof defaultSeconds, "%.2f", r.byDefault.seconds);
  std::printf("| %s | %lld | %s | %s | **%s** | %s | %s | %s | %.4f | %.4f | %.5f | %s | %s | %s | %s |\n",
              r.name.c_str(), static_cast<long long>(r.triangles), PerTriangle(r.floor, r.triangles).c_str(),
              PerTriangle(r.byDefault, r.triangles).c_str(), PerTriangle(r.optimize, r.triangles).c_str(),
              PerTriangle(r.meshoptStrip, r.triangles).c_str(), PerTriangle(r.meshoptCache, r.triangles).c_str(),
              defaultSeconds, r.optimize.seconds, r.optimizePoolSeconds, r.meshoptStrip.seconds,
              Ratio(r.optimize.seconds, r.meshoptStrip.seconds).c_str(),
              Ratio(r.optimizePoolSeconds, r.meshoptStrip.seconds).c_str(),
              Ratio(r.optimizeBesidePool, r.optimizePoolSeconds).c_str(), Verdict(r).c_str());
}

void Accumulate(Row& total, const Row& row) {
  total.triangles += row.triangles;
  total.floor.Add(row.floor);
  total.byDefault.ran = total.byDefault.ran && row.byDefault.ran;
  total.byDefault.entries += row.byDefault.entries;
  total.byDefault.loads += row.byDefault.loads;
  total.byDefault.seconds += row.byDefault.seconds;
  total.optimize.Add(row.optimize);
  total.optimizePoolSeconds += row.optimizePoolSeconds;
  total.optimizeBesidePool += row.optimizeBesidePool;
  total.meshoptStrip.Add(row.meshoptStrip);
  total.meshoptCache.Add(row.meshoptCache);
}

// The game levels of kLevelArchive, or one line saying why there are none.
void AddDefaultLevels(std::vector<BenchMesh>& meshes) {
  std::vector<uint8_t> archive;
  if (const Status read = ReadWholeFile(kLevelArchive, archive); !read.ok()) {
    std::fprintf(stderr, "skipping the game levels (package openarena-081-maps): %s\n", read.ToString().c_str());
    return;
  }
  for (const std::string& name : DefaultLevelNames()) {
    BenchMesh mesh;
    const Status status = LoadArchiveLevel(archive, kLevelArchive, name, mesh);
    if (status.ok()) {
      meshes.push_back(std::move(mesh));
    } else {
      std::fprintf(stderr, "skipping %s\n", status.ToString().c_str());
    }
  }
}

// A level's size in groups and uv islands.
std::string IslandRow(const std::string& name, int64_t triangles, const std::vector<CornerGroup>& groups) {
  std::vector<int32_t> islands;
  int64_t total = 0;
  for (const CornerGroup& g : groups) {
    islands.push_back(CountIslands(g));
    total += islands.back();
  }
  std::sort(islands.begin(), islands.end());
  char text[256];
  std::snprintf(text, sizeof text, "| %s | %lld | %zu | %lld | %.2f | %d, %d |\n", name.c_str(),
                static_cast<long long>(triangles), groups.size(), static_cast<long long>(total),
                total > 0 ? static_cast<double>(triangles) / static_cast<double>(total) : 0.0,
                islands.empty() ? 0 : islands[islands.size() / 2], islands.empty() ? 0 : islands.back());
  return text;
}

}  // namespace
}  // namespace stripconv::bench

int main(int argc, char** argv) {
  using namespace stripconv;
  using namespace stripconv::bench;
  double weight = OptimizeOptions{}.loadWeight;
  long defaultMax = 0;
  long threads = 2;
  bool generatedOnly = false;
  bool printDigests = false;
  long randomTriangles = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--weight" && i + 1 < argc) {
      weight = std::strtod(argv[++i], nullptr);
    } else if (arg == "--default-max" && i + 1 < argc) {
      defaultMax = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--random" && i + 1 < argc) {
      randomTriangles = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--digests") {
      printDigests = true;
    } else if (arg == "--generated") {
      generatedOnly = true;
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::strtol(argv[++i], nullptr, 10);
    } else {
      paths.push_back(arg);
    }
  }
  std::vector<BenchMesh> meshes;
  if (paths.empty()) {
    meshes = {Sphere(32, 16),
              Sphere(64, 32),
              Torus(48, 24),
              Grid(64, 64),
              InGroups(Grid(12, 12), 36),
              InGroups(Grid(6, 12), 36),
              InGroups(Grid(24, 6), 36),
              TexturedCube(8),
              GeneratedRooms(4),
              GeneratedRooms(20)};
  }
  if (randomTriangles > 0) meshes.push_back(RandomTriangles(static_cast<int>(randomTriangles), 65536));
  const bool defaultLevels = paths.empty() && !generatedOnly;
  if (defaultLevels) paths = DefaultModelPaths();
  for (const std::string& path : paths) {
    BenchMesh mesh;
    const bool bsp = path.size() > 4 && path.compare(path.size() - 4, 4, ".bsp") == 0;
    const Status status = bsp ? LoadLevelFile(path, mesh) : ImportMesh(path, mesh);
    if (status.ok()) {
      meshes.push_back(std::move(mesh));
    } else {
      std::fprintf(stderr, "skipping %s\n", status.ToString().c_str());
    }
  }
  if (defaultLevels) AddDefaultLevels(meshes);
  StripSearchOptions byDefault;
  byDefault.threads = static_cast<int32_t>(threads);
  StripThreadPool pool(static_cast<int32_t>(threads));

  std::printf(
      "Entries / loads per triangle, load weight %.2f; times in seconds; the optimizer on 1 and %ld threads\n\n",
      weight, threads);
  std::printf(
      "| mesh | triangles | floor | default | --optimize | mo-strip | mo-cache | default s | --optimize s | "
      "-j%ld s | mo-strip s | --optimize / mo-strip | -j%ld / mo-strip | -j1 / -j%ld | targets met |\n",
      threads, threads, threads);
  std::printf("|---|---:|---|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
  Row total, levelTotal;
  total.name = "total, real meshes";
  levelTotal.name = "total, real levels";
  total.byDefault.ran = levelTotal.byDefault.ran = true;
  std::vector<std::string> islandRows;
  bool allValid = true;
  for (const BenchMesh& mesh : meshes) {
    Row row;
    row.name = mesh.name;
    const std::vector<CornerGroup> groups = MakeGroups(mesh.records);
    for (const CornerGroup& g : groups) row.triangles += static_cast<int64_t>(g.admitted.size());
    row.floor = Floor(groups);
    if (defaultMax == 0 || static_cast<long>(mesh.records.size()) <= defaultMax) {
      row.byDefault = RunMode(mesh, byDefault);
    }
    bool valid = true;
    uint64_t digest = 0;
    row.optimize = RunOptimize(groups, weight, pool, row.optimizePoolSeconds, valid, digest);
    row.optimizeBesidePool = row.optimize.seconds;
    if (printDigests)
      std::fprintf(stderr, "digest %016llx %s\n", static_cast<unsigned long long>(digest), mesh.name.c_str());
    allValid = allValid && valid;
    // The converter must give what the direct call gives.
    StripSearchOptions optimize;
    optimize.optimize = true;
    optimize.optimizer.loadWeight = weight;
    const Figures converted = RunMode(mesh, optimize);
    if (converted.entries != row.optimize.entries || converted.loads != row.optimize.loads) allValid = false;
    row.meshoptStrip = RunMeshopt(groups, true, valid);
    allValid = allValid && valid;
    row.meshoptCache = RunMeshopt(groups, false, valid);
    allValid = allValid && valid;
    // The ratio the speed target is on: the two timed side by side.
    FastestSideBySide([&] { OptimizeAll(groups, weight, nullptr); }, [&] { MeshoptStrips(groups, true); },
                      row.optimize.seconds, row.meshoptStrip.seconds);
    PrintRow(row);
    std::fflush(stdout);
    if (mesh.real) Accumulate(mesh.level ? levelTotal : total, row);
    if (mesh.level) islandRows.push_back(IslandRow(mesh.name, row.triangles, groups));
  }
  for (Row* sum : {&total, &levelTotal}) {
    if (sum->triangles == 0) continue;
    sum->name = "**" + sum->name + "**";
    PrintRow(*sum);
  }
  // Exact counts, since a total's change is often smaller than its rounding.
  for (const Row* sum : {&total, &levelTotal}) {
    if (sum->triangles == 0) continue;
    std::printf("\n%s: --optimize %lld entries, %lld loads", sum->name.c_str(),
                static_cast<long long>(sum->optimize.entries), static_cast<long long>(sum->optimize.loads));
  }
  std::printf("\n");
  if (!islandRows.empty()) {
    std::printf(
        "\n| level | triangles | groups | uv islands | triangles per island | islands per group: median, max |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (const std::string& line : islandRows) std::printf("%s", line.c_str());
  }
  if (!allValid)
    std::printf("\nINVALID: strips that do not draw each triangle once, or differ between modes or threads\n");
  return allValid ? 0 : 1;
}
