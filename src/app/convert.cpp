#include "app/convert.h"

#include <chrono>
#include <memory>

#include "mesh/mesh_builder.h"
#include "skeleton/skeleton.h"

namespace stripconv {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

Status ConvertModel(ModelFile& model, SkeletonSource& skeleton, BinaryFileWriter& mesh,
                    BinaryFileWriter* pose, ConvertReport* report,
                    const StripSearchOptions& strips) {
  MeshBuilder builder(model, skeleton, strips);
  Clock::time_point start = Clock::now();
  Status status = builder.Prepare(kPositionShift, kNormalShift);
  if (!status.ok()) return status;
  if (report) {
    report->prepareSeconds = SecondsSince(start);
    CountConversion(model, builder, *report);
  }
  start = Clock::now();
  status = builder.WriteMesh(mesh);
  if (status.ok() && pose) status = skeleton.WritePose(*pose);
  if (report) {
    report->writeSeconds = SecondsSince(start);
    report->meshBytes = static_cast<int64_t>(mesh.Size());
    report->poseBytes = pose ? static_cast<int64_t>(pose->Size()) : 0;
  }
  return status;
}

Status ConvertFiles(const ConvertRequest& request, ConvertReport* report) {
  const bool skinned = !request.skeletonPath.empty();
  BinaryFileWriter mesh(request.outputBase + ".dsm");
  BinaryFileWriter pose(request.outputBase + ".dbp");
  // Fail before the long strip search when an output cannot be written.
  Status status = CheckWritableOutput(mesh.Path());
  if (status.ok() && skinned) status = CheckWritableOutput(pose.Path());
  if (!status.ok()) return status;

  const Clock::time_point loadStart = Clock::now();
  ModelFile model;
  status = request.modelBytes ? model.LoadBytes(*request.modelBytes, request.modelPath)
                              : model.LoadFile(request.modelPath);
  if (!status.ok()) return status;

  std::unique_ptr<SkeletonSource> skeleton;
  if (skinned) {
    auto fileSkeleton = std::make_unique<Skeleton>();
    status = request.skeletonBytes
                 ? fileSkeleton->LoadBytes(*request.skeletonBytes, request.skeletonPath)
                 : fileSkeleton->LoadFile(request.skeletonPath);
    if (!status.ok()) return status;
    skeleton = std::move(fileSkeleton);
  } else {
    skeleton = std::make_unique<EmptySkeleton>();
  }

  if (report) report->loadSeconds = SecondsSince(loadStart);

  status = ConvertModel(model, *skeleton, mesh, skinned ? &pose : nullptr, report, request.strips);
  if (!status.ok()) return status;

  const Clock::time_point writeStart = Clock::now();

  // Both files are staged before either replaces its predecessor, so a
  // failure leaves no mismatched pair behind.
  status = mesh.Stage();
  if (status.ok() && skinned) status = pose.Stage();
  if (status.ok()) status = mesh.Commit();
  if (status.ok() && skinned) status = pose.Commit();
  if (report) report->writeSeconds += SecondsSince(writeStart);
  return status;
}

}  // namespace stripconv
