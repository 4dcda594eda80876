// The skeleton of a skinned model: its bones, their transforms and the pose file.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/mesh_records.h"
#include "io/binary_file.h"
#include "io/status.h"
#include "math/matrix4.h"
#include "math/vector3.h"
#include "skeleton/range_cover.h"
#include "skeleton/skeleton_source.h"

namespace stripconv {

inline constexpr int32_t kNoBone = -1;
// The parent name of the top bone in the skeleton file.
inline constexpr char kRootParentName[] = "Root Node";
inline constexpr size_t kBoneRecordSize = 104;
inline constexpr size_t kPoseBoneRecordSize = 64;
// The pose file stores output vertex indices, counts and bone links as int16.
inline constexpr int32_t kMaxPoseVertices = 32768;
inline constexpr int32_t kMaxPoseBones = 32768;

// One bone of the skeleton file. Links are indices into the same array.
struct BoneRecord {
  char name[32];        // zero-terminated, zero-filled after the terminator
  char parentName[32];  // "Root Node" marks the root
  int32_t vertexBegin;  // slice of the vertex table; later first output vertex
  int32_t vertexEnd;
  int16_t rotation[4];  // X, Y, Z angles (4096 per turn) and one carried word
  int32_t translation[3];
  int32_t firstChild = kNoBone;
  int32_t nextSibling = kNoBone;
};

class Skeleton final : public SkeletonSource {
 public:
  Status LoadFile(const std::string& path);
  Status LoadBytes(const std::vector<uint8_t>& bytes, const std::string& displayName);

  int32_t BoneOfVertex(int32_t modelVertex) const override;
  int32_t BoneCount() const override { return static_cast<int32_t>(bones_.size()); }
  void SetBoneVertexRange(int32_t bone, int32_t first, int32_t count) override;
  void SetCoordinateShifts(int32_t modelShift, int32_t positionShift) override;
  Status WritePose(BinaryFileWriter& writer) override;
  Skeleton* AsSkeleton() override { return this; }
  std::string DisplayName() const override { return displayName_; }

  // Moves each output vertex inside a bone's range by that bone's world
  // matrix; entries no range covers keep their value.
  void PoseVertices(const std::vector<MeshVertex>& vertices, std::vector<Vector3>& out) const;
  void KeepVertexNormals(int32_t count, const Vector3* normals);
  void SetBoneVertexList(int32_t bone, int32_t count, const int32_t* vertices);
  // The first bone in hierarchy order whose output range holds the vertex.
  int32_t BoneOfOutputVertex(int32_t outputVertex) const;

  // Refuses what the pose file cannot store (more than 32768 output vertices
  // or bones, values beyond their int16 fields) before anything is written.
  Status CheckPoseFits(const std::string& poseFile) const;

  // Bones in hierarchy order; the index is the bone index everywhere.
  const std::vector<BoneRecord>& Bones() const { return bones_; }
  const std::vector<int32_t>& VertexTable() const { return vertexTable_; }
  float TranslationScale() const { return translationScale_; }
  int32_t ModelShift() const { return modelShift_; }

  // The bone's transform into its parent's space: X * Y * Z, then the
  // scaled translation.
  Matrix4 BoneLocalMatrix(int32_t bone) const;
  // Each bone's transform into model space, the product from the root down.
  std::vector<Matrix4> WorldMatrices() const;

 private:
  void BuildVertexLookup();
  Status WriteBoneRecords(BinaryFileWriter& writer) const;
  Status WriteBoneNormals(BinaryFileWriter& writer) const;

  std::string displayName_;
  std::vector<int32_t> vertexTable_;
  std::vector<BoneRecord> fileBones_;  // file order, as read
  std::vector<BoneRecord> bones_;      // hierarchy order
  float translationScale_ = 1.0f;
  int32_t modelShift_ = 0;
  std::vector<std::vector<int32_t>> boneVertexLists_;
  std::vector<Vector3> normals_;

  // Model vertex -> first table position, sorted by vertex.
  std::vector<std::pair<int32_t, int32_t>> firstTablePosition_;
  FirstCoveringRange sliceOwners_;
  // Rebuilt on the first query after the output ranges change.
  mutable FirstCoveringRange rangeOwners_;
  mutable bool rangeOwnersStale_ = true;
};

// A bone name in double quotes, for messages.
std::string QuotedBoneName(const char* name);

// The fixed-point quaternion (x, y, z, w at 4096 = 1.0) of the rotation
// X * Y * Z for three 16-bit angles.
void BoneRotationQuaternion(const int16_t angles[3], int16_t out[4]);

}  // namespace stripconv
