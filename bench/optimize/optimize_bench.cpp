// Prints entries and loads per triangle of the default strip search, of
// --optimize, and of two meshoptimizer pipelines cut to the same strip length
// and counted against the same 62-slot cache, on the same welded triangles.
//
//   stripconv_optimize_bench [--weight W] [--threads N] [--default-max T] [--generated] [model ...]
//
// Model files go through the scene import and the mesh builder, as in the
// converter. Without them it uses models of glmark2-data and
// assimp-testmodels and a few generated meshes (only those with --generated). The default search runs on
// N threads (default 2) and only on meshes of at most T triangles (0: all).
// The times are those of the mesh builder's Prepare in each mode.

#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_meshes.h"
#include "mesh/mesh_builder.h"
#include "base/triple_table.h"
#include "model/model_file.h"
#include "skeleton/skeleton_source.h"
#include "strip/strip_optimizer.h"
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

// One material group as the strip set sees it: corner triples, newest
// triangle first, and the output vertex of every corner.
struct CornerGroup {
  std::vector<CornerTriangle> triangles;
  std::vector<int32_t> cornerVertex;
  std::vector<CornerTriangle> admitted;
};

std::vector<CornerGroup> MakeGroups(const std::vector<TriangleRecord>& records) {
  const int32_t n = static_cast<int32_t>(records.size());
  TripleTable keys(n);
  std::vector<std::vector<int32_t>> members;
  for (int32_t i = 0; i < n; ++i) {
    const TriangleRecord& r = records[static_cast<std::size_t>(i)];
    const int32_t g = keys.FindOrAdd({r.texturedMarker, r.textureIndex, r.materialFlags});
    if (g >= static_cast<int32_t>(members.size())) members.resize(static_cast<std::size_t>(g) + 1);
    members[static_cast<std::size_t>(g)].push_back(i);
  }
  std::vector<CornerGroup> groups(members.size());
  for (std::size_t g = 0; g < members.size(); ++g) {
    const bool textured = (keys.Entry(static_cast<int32_t>(g))[0] & 1) != 0;
    TripleTable corners(3 * n);
    for (auto it = members[g].rbegin(); it != members[g].rend(); ++it) {
      const TriangleRecord& r = records[static_cast<std::size_t>(*it)];
      CornerTriangle t{};
      for (int k = 0; k < 3; ++k) t[static_cast<std::size_t>(k)] = corners.FindOrAdd({r.vertex[k], textured ? r.uv[k] : kUnset, kUnset});
      groups[g].triangles.push_back(t);
    }
    for (const TripleKey& key : corners.Export()) groups[g].cornerVertex.push_back(key[0]);
    groups[g].admitted = AdmitTriangles(groups[g].triangles);
  }
  return groups;
}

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
    CornerTriangle t = (j % 2 == 0) ? CornerTriangle{e[j - 2], e[j - 1], e[j]} : CornerTriangle{e[j - 2], e[j], e[j - 1]};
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

Figures RunOptimize(const std::vector<CornerGroup>& groups, double weight, bool& valid) {
  Figures f;
  OptimizerCache cache;
  OptimizeOptions options;
  options.loadWeight = weight;
  std::vector<std::vector<OptimizedStrip>> results;
  const auto start = std::chrono::steady_clock::now();
  for (const CornerGroup& g : groups) results.push_back(OptimizeGroupStrips(g.triangles, g.cornerVertex, cache, options));
  f.seconds = Seconds(start);
  valid = true;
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

Figures RunMeshopt(const std::vector<CornerGroup>& groups, bool stripOrder, bool& valid) {
  Figures f;
  OptimizerCache cache;
  valid = true;
  for (const CornerGroup& g : groups) {
    if (g.admitted.empty()) continue;
    std::vector<unsigned int> indices;
    for (const CornerTriangle& t : g.admitted) {
      for (int32_t c : t) indices.push_back(static_cast<unsigned int>(c));
    }
    const std::size_t cornerCount = g.cornerVertex.size();
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned int> ordered(indices.size());
    if (stripOrder) {
      meshopt_optimizeVertexCacheStrip(ordered.data(), indices.data(), indices.size(), cornerCount);
    } else {
      meshopt_optimizeVertexCache(ordered.data(), indices.data(), indices.size(), cornerCount);
    }
    std::vector<unsigned int> stripped(meshopt_stripifyBound(indices.size()));
    const unsigned int restart = ~0u;
    stripped.resize(meshopt_stripify(stripped.data(), ordered.data(), ordered.size(), cornerCount, restart));
    f.seconds += Seconds(start);
    std::vector<std::vector<int32_t>> pieces;
    std::vector<unsigned int> current;
    for (std::size_t i = 0; i <= stripped.size(); ++i) {
      if (i == stripped.size() || stripped[i] == restart) {
        CutStrip(current, pieces);
        current.clear();
      } else {
        current.push_back(stripped[i]);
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
  if (!f.ran || triangles == 0) return "    -       -  ";
  char text[64];
  std::snprintf(text, sizeof text, "%5.3f   %5.3f", static_cast<double>(f.entries) / static_cast<double>(triangles),
                static_cast<double>(f.loads) / static_cast<double>(triangles));
  return text;
}

struct Row {
  std::string name;
  int64_t triangles = 0;
  Figures byDefault, optimize, meshoptStrip, meshoptCache;
};

void PrintRow(const Row& r) {
  std::printf("| %-28s | %7lld | %s | %s | %s | %s | %8.3f | %8.3f |\n", r.name.c_str(),
              static_cast<long long>(r.triangles), PerTriangle(r.byDefault, r.triangles).c_str(),
              PerTriangle(r.optimize, r.triangles).c_str(), PerTriangle(r.meshoptStrip, r.triangles).c_str(),
              PerTriangle(r.meshoptCache, r.triangles).c_str(), r.byDefault.ran ? r.byDefault.seconds : 0.0,
              r.optimize.seconds);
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
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--weight" && i + 1 < argc) {
      weight = std::strtod(argv[++i], nullptr);
    } else if (arg == "--default-max" && i + 1 < argc) {
      defaultMax = std::strtol(argv[++i], nullptr, 10);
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
    const std::string glmark = "/usr/share/glmark2/models/";
    const std::string assimp = "/usr/share/assimp/models/";
    paths = {assimp + "OBJ/spider.obj",          assimp + "OBJ/WusonOBJ.obj",   assimp + "Collada/duck.dae",
             assimp + "Collada/teapots.DAE",     assimp + "Collada/earthCylindrical.DAE",
             assimp + "MS3D/jeep1.ms3d",         assimp + "X/BCN_Epileptic.X",  glmark + "asteroid-low.3ds",
             glmark + "horse.3ds",               glmark + "cat.3ds",            glmark + "asteroid-high.3ds",
             glmark + "bunny.obj"};
    if (generatedOnly) paths.clear();
    meshes = {Sphere(32, 16),
              Sphere(64, 32),
              Torus(48, 24),
              Grid(64, 64),
              InGroups(Grid(12, 12), 36),
              InGroups(Grid(6, 12), 36),
              InGroups(Grid(24, 6), 36),
              TexturedCube(8)};
  }
  for (const std::string& path : paths) {
    BenchMesh mesh;
    const Status status = ImportMesh(path, mesh);
    if (status.ok()) {
      meshes.push_back(std::move(mesh));
    } else {
      std::fprintf(stderr, "skipping %s\n", status.ToString().c_str());
    }
  }
  StripSearchOptions byDefault;
  byDefault.threads = static_cast<int32_t>(threads);
  StripSearchOptions optimize;
  optimize.optimize = true;
  optimize.optimizer.loadWeight = weight;

  std::printf("Entries and loads per triangle (load weight %.2f)\n\n", weight);
  std::printf("| %-28s | %7s | %-15s | %-15s | %-15s | %-15s | %8s | %8s |\n", "mesh", "tris", "default e   l",
              "optimize e   l", "mo-strip e   l", "mo-cache e   l", "def s", "opt s");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(9, '-').c_str(),
              std::string(17, '-').c_str(), std::string(17, '-').c_str(), std::string(17, '-').c_str(),
              std::string(17, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str());
  Row total;
  total.name = "total, real meshes";
  bool allDefault = true;
  bool allValid = true;
  for (const BenchMesh& mesh : meshes) {
    Row row;
    row.name = mesh.name;
    const std::vector<CornerGroup> groups = MakeGroups(mesh.records);
    for (const CornerGroup& g : groups) row.triangles += static_cast<int64_t>(g.admitted.size());
    if (defaultMax == 0 || static_cast<long>(mesh.records.size()) <= defaultMax) {
      row.byDefault = RunMode(mesh, byDefault);
    }
    bool valid = true;
    row.optimize = RunMode(mesh, optimize);
    // The direct call checks the strips; the converter's must match it.
    const Figures direct = RunOptimize(groups, weight, valid);
    if (direct.entries != row.optimize.entries || direct.loads != row.optimize.loads) valid = false;
    allValid = allValid && valid;
    row.meshoptStrip = RunMeshopt(groups, true, valid);
    allValid = allValid && valid;
    row.meshoptCache = RunMeshopt(groups, false, valid);
    allValid = allValid && valid;
    PrintRow(row);
    std::fflush(stdout);
    if (!mesh.real) continue;
    total.triangles += row.triangles;
    allDefault = allDefault && row.byDefault.ran;
    total.byDefault.Add(row.byDefault);
    total.optimize.Add(row.optimize);
    total.meshoptStrip.Add(row.meshoptStrip);
    total.meshoptCache.Add(row.meshoptCache);
  }
  total.byDefault.ran = allDefault;
  if (total.triangles > 0) PrintRow(total);
  if (!allValid) std::printf("\nINVALID: some strips do not draw the group's triangles once each\n");
  return allValid ? 0 : 1;
}
