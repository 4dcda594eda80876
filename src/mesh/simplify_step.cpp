// MeshBuilder: the welded triangles handed to the simplifier and taken back.

#include "mesh/mesh_builder.h"

namespace stripconv {

namespace {

// Everything a corner's output vertex carries besides its position; two
// corners that differ here are a split the simplifier keeps.
SimplifyCorner CornerOf(const VertexKey& key, int32_t uv) { return {key.position, {key.normal, key.colour, uv}}; }

}  // namespace

// Smooth and flat faces of one material simplify together, a flat corner
// being a split of its own; where a collapse joins them in one triangle, the
// triangle is flat, since a smooth face needs every corner's normal.
int32_t MeshBuilder::ShadingSource(const std::array<CornerSource, 3>& corners) const {
  for (const CornerSource& c : corners) {
    if (!(triangles_[c.triangle].materialFlags & kMaterialSmooth)) return c.triangle;
  }
  return corners[0].triangle;
}

// Simplifies on the model's positions, with one simplifier vertex per
// distinct (output vertex, uv) and one part per material (shading aside) and
// bone: every kept
// corner is a corner of the source, with its vertex, uv and bone.
void MeshBuilder::SimplifyFaces() {
  if (!simplifyOptions_.Asked()) return;
  SimplifyMesh mesh;
  const std::vector<ModelVertex>& vertices = model_.Vertices();
  mesh.positions.reserve(vertices.size());
  for (const ModelVertex& v : vertices) {
    mesh.positions.push_back({static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
  }
  if (skeleton_.BoneCount() > 1) {
    mesh.partOfPosition.resize(vertices.size());
    for (size_t p = 0; p < vertices.size(); ++p) {
      mesh.partOfPosition[p] = skeleton_.BoneOfVertex(static_cast<int32_t>(p));
    }
  }
  mesh.triangles.reserve(triangles_.size());
  for (const TriangleRecord& r : triangles_) {
    mesh.triangles.push_back({{r.texturedMarker, r.textureIndex, r.materialFlags & ~kMaterialSmooth},
                              {CornerOf(vertexKeys_[r.vertex[0]], r.uv[0]),
                               CornerOf(vertexKeys_[r.vertex[1]], r.uv[1]),
                               CornerOf(vertexKeys_[r.vertex[2]], r.uv[2])}});
  }
  const SimplifiedMesh out = SimplifyTriangles(mesh, simplifyOptions_);
  std::vector<TriangleRecord> kept;
  kept.reserve(out.triangles.size());
  for (const std::array<CornerSource, 3>& corners : out.triangles) {
    TriangleRecord record = triangles_[ShadingSource(corners)];
    for (int c = 0; c < 3; ++c) {
      const TriangleRecord& source = triangles_[corners[c].triangle];
      record.vertex[c] = source.vertex[corners[c].corner];
      record.uv[c] = source.uv[corners[c].corner];
    }
    kept.push_back(record);
  }
  triangles_ = std::move(kept);
  KeepUsedVertices();
  simplifyFigures_ = out.figures;
  simplified_ = true;
}

// Drops the output vertices that no kept triangle uses and numbers the others
// in the order the kept triangles first use them, as welding the kept
// triangles alone would.
void MeshBuilder::KeepUsedVertices() {
  std::vector<int32_t> newIndex(vertexKeys_.size(), -1);
  std::vector<VertexKey> used;
  for (TriangleRecord& record : triangles_) {
    for (int32_t& vertex : record.vertex) {
      if (newIndex[vertex] < 0) {
        newIndex[vertex] = static_cast<int32_t>(used.size());
        used.push_back(vertexKeys_[vertex]);
      }
      vertex = newIndex[vertex];
    }
  }
  vertexKeys_ = std::move(used);
}

}  // namespace stripconv
