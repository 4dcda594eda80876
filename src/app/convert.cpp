// One conversion from loaded inputs to the committed mesh, pose and depfile.

#include "app/convert.h"

#include <chrono>
#include <memory>

#include "app/depfile.h"
#include "io/file_set_commit.h"
#include "mesh/mesh_builder.h"
#include "skeleton/skeleton.h"

namespace stripconv {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> FilesOfRun(const ConvertRequest& request) {
  std::vector<std::string> files;
  if (!request.modelBytes) files.push_back(request.modelPath);
  if (!request.skeletonPath.empty() && !request.skeletonBytes) files.push_back(request.skeletonPath);
  files.insert(files.end(), request.filesRead.begin(), request.filesRead.end());
  return files;
}

}  // namespace

Status ConvertModel(ModelFile& model, SkeletonSource& skeleton, BinaryFileWriter& mesh,
                    BinaryFileWriter* pose, ConvertReport* report,
                    const StripSearchOptions& strips) {
  MeshBuilder builder(model, skeleton, strips);
  Clock::time_point start = Clock::now();
  // Every limit that does not depend on the strips is checked before the
  // search, so that a refusal comes at once.
  STRIPCONV_RETURN_IF_ERROR(builder.PrepareGroups(kPositionShift, kNormalShift));
  Skeleton* poseSkeleton = pose ? skeleton.AsSkeleton() : nullptr;
  if (poseSkeleton) STRIPCONV_RETURN_IF_ERROR(poseSkeleton->CheckPoseFits(pose->Path()));
  builder.FindStrips();
  if (report) {
    report->prepareSeconds = SecondsSince(start);
    CountConversion(model, builder, *report);
  }
  start = Clock::now();
  Status status = builder.WriteMesh(mesh);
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
  BinaryFileWriter depfile(request.depfilePath);
  const bool listed = !request.depfilePath.empty();
  std::vector<std::string> targets{mesh.Path()};
  if (skinned) targets.push_back(pose.Path());
  // Fail before the long strip search when an output cannot be written.
  STRIPCONV_RETURN_IF_ERROR(CheckWritableOutput(mesh.Path()));
  if (skinned) STRIPCONV_RETURN_IF_ERROR(CheckWritableOutput(pose.Path()));
  if (listed) STRIPCONV_RETURN_IF_ERROR(CheckDepfilePath(depfile.Path(), targets));

  const Clock::time_point loadStart = Clock::now();
  ModelFile model;
  STRIPCONV_RETURN_IF_ERROR(request.modelBytes ? model.LoadBytes(*request.modelBytes, request.modelPath)
                                                : model.LoadFile(request.modelPath));

  std::unique_ptr<SkeletonSource> skeleton;
  if (skinned) {
    auto fileSkeleton = std::make_unique<Skeleton>();
    STRIPCONV_RETURN_IF_ERROR(request.skeletonBytes
                                  ? fileSkeleton->LoadBytes(*request.skeletonBytes, request.skeletonPath)
                                  : fileSkeleton->LoadFile(request.skeletonPath));
    skeleton = std::move(fileSkeleton);
  } else {
    skeleton = std::make_unique<EmptySkeleton>();
  }

  if (report) report->loadSeconds = SecondsSince(loadStart);

  STRIPCONV_RETURN_IF_ERROR(
      ConvertModel(model, *skeleton, mesh, skinned ? &pose : nullptr, report, request.strips));
  if (listed) STRIPCONV_RETURN_IF_ERROR(FormatDepfile(targets, FilesOfRun(request), depfile));

  const Clock::time_point writeStart = Clock::now();

  // One change on disk: a failure, or a concurrent run to the same OUT,
  // leaves no mismatched pair behind, and an unskinned mesh takes away the
  // pose file that an earlier skinned run left beside it.
  std::vector<BinaryFileWriter*> files = {&mesh};
  std::vector<std::string> stale;
  if (skinned) {
    files.push_back(&pose);
  } else {
    stale.push_back(pose.Path());
  }
  if (listed) files.push_back(&depfile);
  std::vector<std::string> removed;
  const Status status = CommitFileSet(files, stale, &removed);
  if (report) {
    report->writeSeconds += SecondsSince(writeStart);
    report->removedFiles = std::move(removed);
  }
  return status;
}

}  // namespace stripconv
