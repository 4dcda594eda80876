#pragma once

// What each fuzz target does with one input. The libFuzzer targets and the
// regression test call the same functions, so a replayed input takes exactly
// the path that once failed.
//
// Every function returns true when the outputs it checks are consistent; a
// crash, a sanitizer report or a false return is a fault. Refusing an input
// is never a fault.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/convert.h"
#include "import/iqm_reader.h"
#include "io/binary_file.h"
#include "mesh/mesh_builder.h"
#include "mesh/mesh_file_reader.h"
#include "model/model_file.h"
#include "skeleton/pose_file_reader.h"
#include "skeleton/skeleton.h"

namespace stripconv::fuzz {

// The genetic strip search runs thousands of evaluations per material group,
// so a conversion input is kept small enough to finish in milliseconds.
inline constexpr size_t kMaxConversionInput = 4096;
inline constexpr size_t kMaxConversionFaces = 16;

inline std::vector<uint8_t> Copy(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }

inline bool FuzzModelLoader(const uint8_t* data, size_t size) {
  ModelFile model;
  if (!model.LoadBytes(Copy(data, size), "fuzz.model").ok()) {
    return !model.IsLoaded() && model.Faces().empty();
  }
  for (int32_t i = 0; i < model.TextureCount(); ++i) {
    const TimTexture& texture = model.Texture(i);
    if (texture.ByteSize() < 0 || texture.PixelDataSize() < 0) return false;
  }
  (void)model.Quantise(kPositionShift, kNormalShift);
  return true;
}

inline bool FuzzSkeletonLoader(const uint8_t* data, size_t size) {
  Skeleton skeleton;
  if (!skeleton.LoadBytes(Copy(data, size), "fuzz.skl").ok()) return true;
  // The hierarchy order puts every parent before its children.
  const std::vector<BoneRecord>& bones = skeleton.Bones();
  for (size_t i = 0; i < bones.size(); ++i) {
    for (int32_t k = bones[i].firstChild; k != kNoBone; k = bones[static_cast<size_t>(k)].nextSibling) {
      if (k <= static_cast<int32_t>(i) || k >= static_cast<int32_t>(bones.size())) return false;
    }
  }
  int32_t shift = 0;
  if (size >= 4) std::memcpy(&shift, data + size - 4, sizeof shift);
  skeleton.SetCoordinateShifts(shift, kPositionShift);
  (void)skeleton.WorldMatrices();
  for (int32_t v : skeleton.VertexTable()) (void)skeleton.BoneOfVertex(v);
  (void)skeleton.BoneOfVertex(-1);
  return true;
}

inline bool FuzzMeshReader(const uint8_t* data, size_t size) {
  MeshFileContents mesh;
  if (!ReadMeshFile(data, size, "fuzz.dsm", mesh).ok()) return mesh.groups.empty();
  std::vector<DrawnTriangle> triangles;
  (void)DecodeMeshTriangles(mesh, triangles, DecodeOptions{true});
  return true;
}

inline bool FuzzPoseReader(const uint8_t* data, size_t size) {
  PoseFileContents pose;
  if (!ReadPoseFile(data, size, "fuzz.dbp", pose).ok()) return pose.bones.empty();
  const std::vector<int32_t> depths = PoseBoneDepths(pose);
  if (depths.size() != pose.bones.size()) return false;
  for (const PoseFileBone& bone : pose.bones) (void)PrintableBoneName(bone.name);
  return true;
}

// A skeleton read from an IQM file only holds joints, ranges and blend
// indices that lie inside it.
inline bool FuzzIqmReader(const uint8_t* data, size_t size) {
  IqmSkeleton iqm;
  if (!ReadIqmSkeleton(data, size, "fuzz.iqm", iqm).ok()) return iqm.joints.empty() && iqm.positions.empty();
  const size_t vertices = iqm.positions.size() / 3;
  for (const IqmJoint& joint : iqm.joints) {
    if (joint.parent < -1 || joint.parent >= static_cast<int64_t>(iqm.joints.size())) return false;
  }
  for (const IqmMeshRange& mesh : iqm.meshes) {
    if (uint64_t{mesh.firstVertex} + mesh.vertexCount > vertices) return false;
  }
  if (!iqm.blendIndex.empty() && iqm.blendIndex.size() != vertices * kIqmInfluences) return false;
  for (uint32_t index : iqm.blendIndex) {
    if (index >= iqm.joints.size()) return false;
  }
  return true;
}

// The input is one flag byte (bit 0: a skeleton follows), a 16-bit model
// length, the model, and the skeleton in the remaining bytes.
struct ConversionInput {
  std::vector<uint8_t> model;
  std::vector<uint8_t> skeleton;
  bool skinned = false;
  bool simplified = false;  // to half its triangles
};

inline bool SplitConversionInput(const uint8_t* data, size_t size, ConversionInput& out) {
  if (size < 3 || size > kMaxConversionInput) return false;
  uint16_t modelLength;
  std::memcpy(&modelLength, data + 1, sizeof modelLength);
  if (modelLength > size - 3) return false;
  out.skinned = (data[0] & 1) != 0;
  out.simplified = (data[0] & 2) != 0;
  out.model = Copy(data + 3, modelLength);
  out.skeleton = Copy(data + 3 + modelLength, size - 3 - modelLength);
  return true;
}

inline std::vector<uint8_t> JoinConversionInput(const std::vector<uint8_t>& model,
                                                const std::vector<uint8_t>* skeleton) {
  std::vector<uint8_t> out{static_cast<uint8_t>(skeleton ? 1 : 0), static_cast<uint8_t>(model.size() & 0xFF),
                           static_cast<uint8_t>(model.size() >> 8)};
  out.insert(out.end(), model.begin(), model.end());
  if (skeleton) out.insert(out.end(), skeleton->begin(), skeleton->end());
  return out;
}

// A conversion that succeeds must write files that the strict readers accept
// and whose strips decode.
inline bool FuzzConversion(const uint8_t* data, size_t size) {
  ConversionInput input;
  if (!SplitConversionInput(data, size, input)) return true;
  ModelFile model;
  if (!model.LoadBytes(std::move(input.model), "fuzz.model").ok()) return true;
  if (model.Faces().size() > kMaxConversionFaces) return true;
  Skeleton fileSkeleton;
  EmptySkeleton noSkeleton;
  SkeletonSource* skeleton = &noSkeleton;
  if (input.skinned) {
    if (!fileSkeleton.LoadBytes(input.skeleton, "fuzz.skl").ok()) return true;
    skeleton = &fileSkeleton;
  }
  BinaryFileWriter mesh, pose;
  SimplifyOptions simplify;
  if (input.simplified) simplify.ratio = 0.5;
  if (!ConvertModel(model, *skeleton, mesh, input.skinned ? &pose : nullptr, nullptr, {}, simplify).ok()) return true;

  MeshFileContents meshContents;
  if (!ReadMeshFile(mesh.Bytes().data(), mesh.Size(), "fuzz.dsm", meshContents).ok()) return false;
  std::vector<DrawnTriangle> triangles;
  if (!DecodeMeshTriangles(meshContents, triangles).ok()) return false;
  if (input.skinned) {
    PoseFileContents poseContents;
    if (!ReadPoseFile(pose.Bytes().data(), pose.Size(), "fuzz.dbp", poseContents).ok()) return false;
  }
  return true;
}

struct FuzzTarget {
  const char* name;  // also the folder of its seeds and its regression inputs
  bool (*run)(const uint8_t* data, size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"model_loader", FuzzModelLoader}, {"skeleton_loader", FuzzSkeletonLoader}, {"conversion", FuzzConversion},
    {"mesh_reader", FuzzMeshReader},   {"pose_reader", FuzzPoseReader},         {"iqm_reader", FuzzIqmReader},
};

}  // namespace stripconv::fuzz
