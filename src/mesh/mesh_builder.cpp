// MeshBuilder: welding the output vertices and finding the groups' strips.

#include "mesh/mesh_builder.h"

#include <string>

#include "simplify/model_simplify.h"

namespace stripconv {

Status MeshBuilder::Prepare(int32_t positionShift, int32_t normalShift) {
  STRIPCONV_RETURN_IF_ERROR(PrepareGroups(positionShift, normalShift));
  FindStrips();
  return Status::Ok();
}

Status MeshBuilder::PrepareGroups(int32_t positionShift, int32_t normalShift) {
  if (simplifyOptions_.Asked()) {
    simplifyFigures_ = SimplifyModelFaces(model_, skeleton_, simplifyOptions_);
    simplified_ = true;
  }
  STRIPCONV_RETURN_IF_ERROR(model_.Quantise(positionShift, normalShift));
  normalShift_ = normalShift;
  positionShift_ = positionShift;
  GatherFaces();
  STRIPCONV_RETURN_IF_ERROR(CheckVertexLimits());
  STRIPCONV_RETURN_IF_ERROR(GroupVerticesByBone());
  // Set again when the output is assembled; known now, so that the pose
  // file's limits can be checked before the search too.
  skeleton_.SetCoordinateShifts(model_.CoordinateShift(), positionShift_);
  strips_ = std::make_unique<StripSet>(TriangleCount(), stripOptions_);
  for (const TriangleRecord& record : triangles_) strips_->AddTriangle(record);
  return CheckStripLimits();
}

static TriangleRecord MaterialWords(const ModelFace& face) {
  TriangleRecord record{};
  const bool textured = face.flags & kFaceTextured;
  record.texturedMarker = textured ? 1 : kUnset;
  record.textureIndex = static_cast<int32_t>(face.textureIndex);
  record.materialFlags = ((face.flags & kFaceSmooth) ? kMaterialSmooth : 0) | (textured ? kMaterialTextured : 0) |
                         ((face.flags & kFaceColoured) ? kMaterialColoured : 0);
  return record;
}

// Welds the corners of every kept face into output vertices keyed by
// (position, normal or unset, colour or unset).
void MeshBuilder::GatherFaces() {
  const std::vector<ModelFace>& faces = model_.Faces();
  TripleTable table(static_cast<int32_t>(faces.size() * 3));
  triangles_.clear();
  triangles_.reserve(faces.size());
  for (const ModelFace& face : faces) {
    if (face.flags & kFaceSkip) continue;
    TriangleRecord record = MaterialWords(face);
    for (int corner = 0; corner < 3; ++corner) {
      const TripleKey key = {static_cast<int32_t>(face.position[corner]),
                             (face.flags & kFaceSmooth) ? static_cast<int32_t>(face.normal[corner]) : kUnset,
                             (face.flags & kFaceColoured) ? static_cast<int32_t>(face.colour[corner]) : kUnset};
      record.vertex[corner] = table.FindOrAdd(key);
      record.uv[corner] =
          (face.flags & kFaceTextured) ? static_cast<int32_t>(face.u[corner] | (face.v[corner] << 8)) : kUnset;
    }
    triangles_.push_back(record);
  }
  vertexKeys_.clear();
  vertexKeys_.reserve(static_cast<size_t>(table.Count()));
  for (const TripleKey& key : table.Export()) vertexKeys_.push_back({key[0], key[1], key[2]});
}

// Vertex indices and counts are unsigned 16-bit words in the mesh file and
// int16 in the pose file; refuse rather than wrap, before the long search.
Status MeshBuilder::CheckVertexLimits() const {
  const int32_t limit = skeleton_.AsSkeleton() ? kMaxSkinnedVertices : kMaxMeshVertices;
  if (VertexCount() <= limit) return Status::Ok();
  return Status::Fail(model_.DisplayName(), std::to_string(VertexCount()) + " output vertices, more than the " +
                                                std::to_string(limit) + " that the " +
                                                (skeleton_.AsSkeleton() ? "pose file's int16" : "mesh file's 16-bit") +
                                                " vertex indices hold; " + SimplifyToFit(VertexCount(), limit));
}

// Renumbers the output vertices bone by bone, keeping their order within a
// bone, so that every bone's vertices form one contiguous range.
Status MeshBuilder::GroupVerticesByBone() {
  const int32_t boneCount = skeleton_.BoneCount();
  const int32_t vertexCount = VertexCount();
  std::vector<int32_t> boneOf(static_cast<size_t>(vertexCount));
  std::vector<int32_t> first(static_cast<size_t>(boneCount) + 1, 0);
  for (int32_t v = 0; v < vertexCount; ++v) {
    const int32_t position = vertexKeys_[v].position;
    const int32_t bone = skeleton_.BoneOfVertex(position);
    if (bone < 0 || bone >= boneCount) {
      return Status::Fail(skeleton_.DisplayName(),
                          "model vertex " + std::to_string(position) + " is in no bone's part of the vertex table");
    }
    boneOf[v] = bone;
    ++first[bone + 1];
  }
  for (int32_t b = 0; b < boneCount; ++b) first[b + 1] += first[b];

  std::vector<int32_t> newIndex(static_cast<size_t>(vertexCount));
  std::vector<int32_t> next(first.begin(), first.end() - 1);
  for (int32_t v = 0; v < vertexCount; ++v) newIndex[v] = next[boneOf[v]]++;

  for (TriangleRecord& record : triangles_) {
    for (int32_t& vertex : record.vertex) vertex = newIndex[vertex];
  }
  std::vector<VertexKey> moved(vertexKeys_.size());
  for (int32_t v = 0; v < vertexCount; ++v) moved[newIndex[v]] = vertexKeys_[v];
  vertexKeys_ = std::move(moved);

  for (int32_t b = 0; b < boneCount; ++b) {
    skeleton_.SetBoneVertexRange(b, first[b], first[b + 1] - first[b]);
  }
  multiBone_ = boneCount > 1;
  return Status::Ok();
}

// The exact strip counts and face normal indices come out of the search, so
// these are lower bounds on them: whatever is refused here, the checks that
// the output makes later refuse as well, only after minutes or hours of
// search on a big mesh.
Status MeshBuilder::CheckStripLimits() const {
  const std::vector<StripBound> bounds = strips_->BoundStrips(kMaxStripLength);
  int64_t flat = 0;
  for (size_t g = 0; g < bounds.size(); ++g) {
    if (bounds[g].fewestStrips > kMaxGroupStrips) {
      return Status::Fail(model_.DisplayName(), "material group " + std::to_string(g) + " has at least " +
                                                    std::to_string(bounds[g].fewestStrips) + " strips (" +
                                                    std::to_string(bounds[g].drawnTriangles) +
                                                    " triangles), more than the 32767 a group holds");
    }
    if (!(strips_->GroupMaterialFlags(static_cast<int32_t>(g)) & kMaterialSmooth)) flat += bounds[g].drawnTriangles;
  }
  // The last flat strip starts after every flat triangle but its own, and a
  // strip draws at most kMaxStripLength - 2.
  if (flat - (kMaxStripLength - 2) > kMaxFaceNormalBase) {
    return Status::Fail(model_.DisplayName(),
                        "more than 65536 flat-shaded triangles before the last strip; "
                        "its face normal index does not fit 16 bits; " +
                            std::string(kSimplifyFlatToFit));
  }
  return Status::Ok();
}

void MeshBuilder::FindStrips() {
  strips_->Build(kMaxStripLength);
  strips_->ScheduleStrips(kVertexCacheSize);
}

}  // namespace stripconv
