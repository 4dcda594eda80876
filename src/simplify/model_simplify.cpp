// A model export's faces handed to the simplifier and taken back.

#include "simplify/model_simplify.h"

#include <array>
#include <vector>

#include "base/mesh_types.h"

namespace stripconv {

namespace {

bool Has(const ModelFace& face, uint32_t flag) { return (face.flags & flag) != 0; }

// What makes a corner's output vertex besides its position; two corners
// that differ here are a split the simplifier keeps.
SimplifyCorner CornerOf(const ModelFace& face, int c) {
  return {static_cast<int32_t>(face.position[c]),
          {Has(face, kFaceSmooth) ? static_cast<int32_t>(face.normal[c]) : kUnset,
           Has(face, kFaceColoured) ? static_cast<int32_t>(face.colour[c]) : kUnset,
           Has(face, kFaceTextured) ? static_cast<int32_t>(face.u[c] | (face.v[c] << 8)) : kUnset}};
}

// Smooth and flat faces of one material simplify together, a flat corner
// being a split of its own.
std::array<int32_t, 3> MaterialOf(const ModelFace& face) {
  return {Has(face, kFaceTextured) ? 1 : kUnset, static_cast<int32_t>(face.textureIndex),
          static_cast<int32_t>(face.flags & (kFaceTextured | kFaceColoured))};
}

// Where a collapse joins smooth and flat faces in one triangle, the triangle
// is flat, since a smooth face needs every corner's normal.
const ModelFace& ShadingSource(const std::vector<ModelFace>& faces, const std::vector<size_t>& slot,
                               const std::array<CornerSource, 3>& corners) {
  for (const CornerSource& c : corners) {
    if (!Has(faces[slot[c.triangle]], kFaceSmooth)) return faces[slot[c.triangle]];
  }
  return faces[slot[corners[0].triangle]];
}

}  // namespace

SimplifyFigures SimplifyModelFaces(ModelFile& model, const SkeletonSource& bones, const SimplifyOptions& options) {
  std::vector<ModelFace>& faces = model.Faces();
  SimplifyMesh mesh;
  for (const ModelVertex& v : model.Vertices()) {
    mesh.positions.push_back({static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
  }
  if (bones.BoneCount() > 1) {
    for (size_t p = 0; p < mesh.positions.size(); ++p) {
      mesh.partOfPosition.push_back(bones.BoneOfVertex(static_cast<int32_t>(p)));
    }
  }
  std::vector<size_t> slot;  // the face of each simplifier triangle
  for (size_t f = 0; f < faces.size(); ++f) {
    if (Has(faces[f], kFaceSkip)) continue;
    slot.push_back(f);
    mesh.triangles.push_back(
        {MaterialOf(faces[f]), {CornerOf(faces[f], 0), CornerOf(faces[f], 1), CornerOf(faces[f], 2)}});
  }
  const SimplifiedMesh out = SimplifyTriangles(mesh, options);
  std::vector<ModelFace> kept;
  kept.reserve(out.triangles.size());
  for (const std::array<CornerSource, 3>& corners : out.triangles) {
    ModelFace face = ShadingSource(faces, slot, corners);
    for (int c = 0; c < 3; ++c) {
      const ModelFace& source = faces[slot[corners[c].triangle]];
      const int from = corners[c].corner;
      face.position[c] = source.position[from];
      face.normal[c] = source.normal[from];
      face.u[c] = source.u[from];
      face.v[c] = source.v[from];
      face.colour[c] = source.colour[from];
    }
    kept.push_back(face);
  }
  for (size_t k = 0; k < slot.size(); ++k) {
    if (k < kept.size()) {
      faces[slot[k]] = kept[k];
    } else {
      faces[slot[k]].flags |= kFaceSkip;
    }
  }
  return out.figures;
}

}  // namespace stripconv
