// MeshBuilder turns a loaded model and its bones into the mesh file's records.

#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "base/mesh_records.h"
#include "base/mesh_types.h"
#include "base/triple_table.h"
#include "io/binary_file.h"
#include "io/status.h"
#include "math/vector3.h"
#include "model/model_file.h"
#include "simplify/mesh_simplify.h"
#include "skeleton/skeleton_source.h"
#include "strip/strip_set.h"

namespace stripconv {

inline constexpr int32_t kPositionShift = 4;
inline constexpr int32_t kNormalShift = 12;
inline constexpr int32_t kMaxMeshVertices = 65536;
inline constexpr int32_t kMaxSkinnedVertices = 32768;
// A flat strip's first face normal index is an unsigned 16-bit word.
inline constexpr int64_t kMaxFaceNormalBase = 0xFFFF;

// Turns a loaded model into what the mesh file needs: one triangle record per
// kept face, welded output vertices grouped by bone, and scheduled strips.
// Refers to the model and the skeleton source without owning them.
class MeshBuilder {
 public:
  MeshBuilder(ModelFile& model, SkeletonSource& skeleton, StripSearchOptions strips = {}, SimplifyOptions simplify = {})
      : model_(model), skeleton_(skeleton), stripOptions_(std::move(strips)), simplifyOptions_(simplify) {}

  // PrepareGroups, then FindStrips.
  Status Prepare(int32_t positionShift = kPositionShift, int32_t normalShift = kNormalShift);
  // Simplifies when asked, quantises, welds the output vertices, groups them by bone and the
  // triangles by material, and refuses what the mesh file could not hold
  // whatever strips the search finds: everything short of the long search.
  Status PrepareGroups(int32_t positionShift = kPositionShift, int32_t normalShift = kNormalShift);
  // The strip search and the scheduling, after PrepareGroups.
  void FindStrips();
  // Assembles the output records and the whole mesh file into the writer.
  Status WriteMesh(BinaryFileWriter& writer);

  int32_t TriangleCount() const { return static_cast<int32_t>(triangles_.size()); }
  const std::vector<TriangleRecord>& Triangles() const { return triangles_; }
  int32_t VertexCount() const { return static_cast<int32_t>(vertexKeys_.size()); }
  const std::vector<VertexKey>& VertexKeys() const { return vertexKeys_; }
  bool MultiBone() const { return multiBone_; }
  const StripSet& Strips() const { return *strips_; }
  // What simplification reached; null when it was not asked for.
  const SimplifyFigures* Simplified() const { return simplified_ ? &simplifyFigures_ : nullptr; }

 private:
  void GatherFaces();
  Status CheckVertexLimits() const;
  Status GroupVerticesByBone();
  Status CheckStripLimits() const;

  Status AssembleOutput();
  Status RotateRigidMesh();
  void AddGroupFaceNormals(int32_t group);
  void AddFaceNormal(int32_t i0, int32_t i1, int32_t i2);
  void BuildSkinningData(Skeleton& skeleton);
  void AccumulateGroupNormals(int32_t group, const std::vector<Vector3>& posed, std::vector<Vector3>& normals) const;
  void CollectBoneVertexSets(int32_t group, const Skeleton& skeleton, std::vector<TripleTable>& boneTables) const;
  Status WriteStrips(BinaryFileWriter& writer);

  ModelFile& model_;
  SkeletonSource& skeleton_;
  StripSearchOptions stripOptions_;
  SimplifyOptions simplifyOptions_;
  SimplifyFigures simplifyFigures_;
  bool simplified_ = false;
  std::vector<TriangleRecord> triangles_;
  std::vector<VertexKey> vertexKeys_;
  std::unique_ptr<StripSet> strips_;
  int32_t normalShift_ = kNormalShift;
  bool multiBone_ = false;
  int32_t positionShift_ = kPositionShift;
  std::vector<MeshVertex> outputVertices_;
  std::vector<GroupRecord> groups_;
  std::vector<FaceNormal> faceNormals_;
};

}  // namespace stripconv
