// Where the mesh builder gets its bones: a skeleton file, or one bone.

#pragma once

#include <cstdint>
#include <string>

#include "io/binary_file.h"
#include "io/status.h"

namespace stripconv {

class Skeleton;

// The bone provider that the mesh builder and the output step consult. A bone
// index is a position in hierarchy order; -1 stands for no bone.
class SkeletonSource {
 public:
  virtual ~SkeletonSource() = default;

  virtual int32_t BoneOfVertex(int32_t modelVertex) const = 0;
  virtual int32_t BoneCount() const = 0;
  virtual void SetBoneVertexRange(int32_t bone, int32_t first, int32_t count) = 0;
  virtual void SetCoordinateShifts(int32_t modelShift, int32_t positionShift) = 0;
  // Assembles the pose file into the writer; the caller puts it on disk.
  virtual Status WritePose(BinaryFileWriter& writer) = 0;

  // The skinned road needs operations only a file skeleton has.
  virtual Skeleton* AsSkeleton() { return nullptr; }
  // The file the bones came from, for messages.
  virtual std::string DisplayName() const { return {}; }
};

// One bone that owns every vertex; no pose file.
class EmptySkeleton final : public SkeletonSource {
 public:
  int32_t BoneOfVertex(int32_t) const override { return 0; }
  int32_t BoneCount() const override { return 1; }
  void SetBoneVertexRange(int32_t, int32_t, int32_t) override {}
  void SetCoordinateShifts(int32_t, int32_t) override {}
  Status WritePose(BinaryFileWriter&) override { return Status::Ok(); }
};

}  // namespace stripconv
