#include "app/convert.h"

#include <memory>

#include "mesh/mesh_builder.h"
#include "skeleton/skeleton.h"

namespace stripconv {

Status ConvertModel(ModelFile& model, SkeletonSource& skeleton, BinaryFileWriter& mesh,
                    BinaryFileWriter* pose) {
  MeshBuilder builder(model, skeleton);
  Status status = builder.Prepare(kPositionShift, kNormalShift);
  if (status.ok()) status = builder.WriteMesh(mesh);
  if (status.ok() && pose) status = skeleton.WritePose(*pose);
  return status;
}

Status ConvertFiles(const ConvertRequest& request) {
  const bool skinned = !request.skeletonPath.empty();
  BinaryFileWriter mesh(request.outputBase + ".dsm");
  BinaryFileWriter pose(request.outputBase + ".dbp");
  // Fail before the long strip search when an output cannot be written.
  Status status = CheckWritableOutput(mesh.Path());
  if (status.ok() && skinned) status = CheckWritableOutput(pose.Path());
  if (!status.ok()) return status;

  ModelFile model;
  status = model.LoadFile(request.modelPath);
  if (!status.ok()) return status;

  std::unique_ptr<SkeletonSource> skeleton;
  if (skinned) {
    auto fileSkeleton = std::make_unique<Skeleton>();
    status = fileSkeleton->LoadFile(request.skeletonPath);
    if (!status.ok()) return status;
    skeleton = std::move(fileSkeleton);
  } else {
    skeleton = std::make_unique<EmptySkeleton>();
  }

  status = ConvertModel(model, *skeleton, mesh, skinned ? &pose : nullptr);
  if (!status.ok()) return status;

  // Both files are staged before either replaces its predecessor, so a
  // failure leaves no mismatched pair behind.
  status = mesh.Stage();
  if (status.ok() && skinned) status = pose.Stage();
  if (status.ok()) status = mesh.Commit();
  if (status.ok() && skinned) status = pose.Commit();
  return status;
}

}  // namespace stripconv
