// Turns IBSP levels into model exports the way the scene import turns scenes, and welds them.

#include "level_meshes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "import/uv_wrap.h"
#include "io/binary_file.h"
#include "math/fixed_point.h"
#include "mesh/mesh_builder.h"
#include "model/model_file.h"
#include "model/model_writer.h"
#include "skeleton/skeleton_source.h"
#include "zip_archive.h"

namespace stripconv::bench {
namespace {

// The scene import's constants: the largest coordinate goes to 30000 at 4
// fractional bits, normals are 4096 = 1.0, and a face is smooth when one of
// its corner normals leans more than about a degree from the face's own.
constexpr double kFixedOne = 16.0;
// At 4 fractional bits 30000 stands for 1875 units. It stays below the 32767 that a 16-bit
// coordinate can hold, so the largest coordinate survives the cut to 16 bits in ToModelExport.
constexpr double kTargetMagnitude = 30000.0;
constexpr double kNormalOne = 4096.0;
constexpr double kFlatCosine = 0.9998;
constexpr int kNominalTextureSide = 256;

using Vec = std::array<double, 3>;

Vec Of(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }
Vec Minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec Normalised(const Vec& v) {
  const double length = std::sqrt(Dot(v, v));
  // A vector of no length comes back as zero instead of dividing by zero. FaceIsSmooth relies on
  // this to tell a missing normal from a real one.
  return length > 0 ? Vec{v[0] / length, v[1] / length, v[2] / length} : Vec{0, 0, 0};
}
// Rounds the magnitude and puts the sign back, so that v and -v land on mirrored values and
// geometry symmetric about the origin stays symmetric.
double RoundSymmetric(double v) { return v < 0 ? -RoundHalfUp(-v) : RoundHalfUp(v); }

// The level's faces are wound clockwise seen from the front, as the
// converter takes them; their outward normal is (c2 - c0) x (c1 - c0).
bool FaceIsSmooth(const BspLevel& level, const BspTriangle& t) {
  const BspVertex* v[3];
  for (int k = 0; k < 3; ++k) v[k] = &level.vertices[static_cast<std::size_t>(t.vertex[static_cast<std::size_t>(k)])];
  const Vec p0 = Of(v[0]->position);
  // Corners on one line give a zero normal here, and any non-zero corner normal then counts as
  // leaning from it.
  const Vec faceNormal = Normalised(Cross(Minus(Of(v[2]->position), p0), Minus(Of(v[1]->position), p0)));
  bool smooth = false;
  for (int k = 0; k < 3; ++k) {
    const Vec n = Normalised(Of(v[k]->normal));
    if (Dot(n, n) > 0 && Dot(n, faceNormal) < kFlatCosine) smooth = true;
  }
  // Corners that share one normal shade evenly wherever it points, so their agreement overrides
  // the lean found above. Corners 1 and 2 are compared with corner 0, not with each other; if
  // corner 0 has no normal, the products are 0 and the override does not apply.
  const Vec n0 = Normalised(Of(v[0]->normal));
  if (Dot(n0, Normalised(Of(v[1]->normal))) >= kFlatCosine && Dot(n0, Normalised(Of(v[2]->normal))) >= kFlatCosine) {
    smooth = false;
  }
  return smooth;
}

// Each face shifted by whole repeats into one copy of the image, and clamped
// where it spans more, as the scene import sets texels.
void SetTexels(const BspLevel& level, const BspTriangle& t, ModelFace& out) {
  double u[3], v[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const BspVertex& corner = level.vertices[static_cast<std::size_t>(t.vertex[k])];
    u[k] = corner.uv[0];
    v[k] = corner.uv[1];
  }
  (void)WrapFaceUv(u, v);
  for (int k = 0; k < 3; ++k) {
    // The far edge of the image is texel 255, not 256. A u of 0.5 gives 127.5, which becomes 128;
    // a u of 3.5 that the wrap left alone is clamped to 1 and gives 255.
    out.u[k] =
        static_cast<uint16_t>(TruncateToInt32(RoundHalfUp(std::clamp(u[k], 0.0, 1.0) * (kNominalTextureSide - 1))));
    out.v[k] =
        static_cast<uint16_t>(TruncateToInt32(RoundHalfUp(std::clamp(v[k], 0.0, 1.0) * (kNominalTextureSide - 1))));
  }
}

// Walks the triangles rather than the vertex list, so a vertex that no drawn triangle uses cannot
// shrink the scale. A NaN coordinate fails the comparison inside std::max and is passed over.
double LargestCoordinate(const BspLevel& level) {
  double largest = 0;
  for (const BspTriangle& t : level.triangles) {
    for (int32_t i : t.vertex) {
      for (float c : level.vertices[static_cast<std::size_t>(i)].position)
        largest = std::max(largest, std::fabs(double{c}));
    }
  }
  return largest;
}

ModelExport ToModelExport(const BspLevel& level) {
  ModelExport model;
  const double largest = LargestCoordinate(level);
  // With a largest coordinate of 4000 the scale is 1875 / 4000 = 0.46875, and 4000 ends as 1875 *
  // 16 = 30000. A level with no extent or an infinite coordinate keeps its own units.
  const double scale =
      largest > 0 && std::isfinite(largest) ? static_cast<float>(kTargetMagnitude / kFixedOne / largest) : 1.0;
  // Keyed on the rounded values, so corners that round to the same point share one index. Indices
  // follow first appearance, which keeps the output the same from run to run.
  std::map<std::tuple<int16_t, int16_t, int16_t>, uint32_t> positions, normals;
  const auto index = [](auto& table, std::vector<ModelVertex>& out, ModelVertex v) {
    // The table's value is the position the vertex would get if appended, so the size must be read
    // before push_back; a known vertex keeps its earlier index.
    const auto [at, added] = table.try_emplace({v.x, v.y, v.z}, static_cast<uint32_t>(out.size()));
    if (added) out.push_back(v);
    return at->second;
  };
  const auto quantised = [](const Vec& v, double one) {
    return ModelVertex{TruncateLow16(RoundSymmetric(v[0] * one)), TruncateLow16(RoundSymmetric(v[1] * one)),
                       TruncateLow16(RoundSymmetric(v[2] * one))};
  };
  for (const BspTriangle& t : level.triangles) {
    // Zeroed first, since a flat face leaves its normal indices unset below.
    ModelFace face{};
    face.flags = kFaceTextured;
    face.textureIndex = static_cast<uint32_t>(t.texture);
    const bool smooth = FaceIsSmooth(level, t);
    if (smooth) face.flags |= kFaceSmooth;
    for (std::size_t k = 0; k < 3; ++k) {
      const BspVertex& v = level.vertices[static_cast<std::size_t>(t.vertex[k])];
      const Vec p = Of(v.position);
      face.position[k] =
          index(positions, model.vertices, quantised({p[0] * scale, p[1] * scale, p[2] * scale}, kFixedOne));
      if (smooth) face.normal[k] = index(normals, model.normals, quantised(Normalised(Of(v.normal)), kNormalOne));
    }
    // Equal indices mean equal rounded positions, because index() welds them. Vertices that a
    // dropped face has already added stay in the tables, so no index given out earlier moves.
    if (face.position[0] == face.position[1] || face.position[1] == face.position[2] ||
        face.position[0] == face.position[2]) {
      continue;  // collapsed by the rounding, as the import leaves it out
    }
    SetTexels(level, t, face);
    model.faces.push_back(face);
  }
  return model;
}

}  // namespace

std::vector<std::string> DefaultLevelNames() { return {"oa_ctf2", "oa_bases7", "oa_rpg3dm2", "czest1dm", "czest3ctf"}; }

Status LevelMesh(const BspLevel& level, const std::string& name, BenchMesh& mesh) {
  if (level.triangles.empty()) return Status::Fail(name, "no drawn triangles");
  // The level takes the long way round, written to export bytes and loaded back, so that it meets
  // the same loader as a model file. The bytes stay in the mesh, where a later run can load them
  // again. They are set before the steps that may fail, so a failed call can leave the mesh partly
  // filled.
  mesh.model = WriteModelExport(ToModelExport(level));
  ModelFile model;
  STRIPCONV_RETURN_IF_ERROR(model.LoadBytes(mesh.model, name));
  EmptySkeleton skeleton;
  StripSearchOptions options;
  options.optimize = true;  // only the welded faces are wanted here, and quickly
  MeshBuilder builder(model, skeleton, options);
  STRIPCONV_RETURN_IF_ERROR(builder.Prepare());
  mesh.name = name;
  mesh.real = true;
  mesh.level = true;
  mesh.records = builder.Triangles();
  return Status::Ok();
}

Status LoadArchiveLevel(const std::vector<uint8_t>& archive, const std::string& archivePath, const std::string& name,
                        BenchMesh& mesh) {
  std::vector<ZipEntry> entries;
  STRIPCONV_RETURN_IF_ERROR(ListZip(archive, archivePath, entries));
  // The name must match in full, letter case included: "czest1dm" looks for "maps/czest1dm.bsp".
  const std::string wanted = "maps/" + name + ".bsp";
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == wanted; });
  if (entry == entries.end()) return Status::Fail(archivePath, "has no " + wanted);
  std::vector<uint8_t> bytes;
  STRIPCONV_RETURN_IF_ERROR(ExtractZip(archive, archivePath, *entry, bytes));
  BspLevel level;
  STRIPCONV_RETURN_IF_ERROR(ParseBsp(bytes, wanted, level));
  return LevelMesh(level, name + ".bsp", mesh);
}

Status LoadLevelFile(const std::string& path, BenchMesh& mesh) {
  std::vector<uint8_t> bytes;
  STRIPCONV_RETURN_IF_ERROR(ReadWholeFile(path, bytes));
  BspLevel level;
  STRIPCONV_RETURN_IF_ERROR(ParseBsp(bytes, path, level));
  // Errors up to here carry the full path; from here the mesh goes by its file name, so
  // "levels/a.bsp" becomes "a.bsp". A path without a slash is used whole.
  const std::size_t slash = path.find_last_of('/');
  return LevelMesh(level, slash == std::string::npos ? path : path.substr(slash + 1), mesh);
}

}  // namespace stripconv::bench
