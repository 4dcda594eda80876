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

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<std::string> FilesOfRun(const ConvertRequest& request) {
  std::vector<std::string> files;
  if (!request.modelBytes) files.push_back(request.modelPath);
  if (!request.skeletonPath.empty() && !request.skeletonBytes) files.push_back(request.skeletonPath);
  files.insert(files.end(), request.filesRead.begin(), request.filesRead.end());
  return files;
}

Status LoadSkeleton(const ConvertRequest& request, std::unique_ptr<SkeletonSource>& skeleton) {
  if (request.skeletonPath.empty()) {
    skeleton = std::make_unique<EmptySkeleton>();
    return Status::Ok();
  }
  auto fileSkeleton = std::make_unique<Skeleton>();
  STRIPCONV_RETURN_IF_ERROR(request.skeletonBytes
                                ? fileSkeleton->LoadBytes(*request.skeletonBytes, request.skeletonPath)
                                : fileSkeleton->LoadFile(request.skeletonPath));
  skeleton = std::move(fileSkeleton);
  return Status::Ok();
}

// The files of one run, written together.
struct RunOutputs {
  BinaryFileWriter mesh;
  BinaryFileWriter pose;
  BinaryFileWriter depfile;
  BinaryFileWriter report;
  bool skinned;
  bool listed;    // a depfile was asked for
  bool reported;  // and a report
};

// Fail before the long strip search when an output cannot be written.
Status CheckOutputsWritable(const RunOutputs& out, const std::vector<std::string>& targets,
                            const std::vector<std::string>& inputs) {
  STRIPCONV_RETURN_IF_ERROR(CheckWritableOutput(out.mesh.Path()));
  if (out.skinned) STRIPCONV_RETURN_IF_ERROR(CheckWritableOutput(out.pose.Path()));
  if (out.listed) {
    STRIPCONV_RETURN_IF_ERROR(CheckDepfilePath(out.depfile.Path(), targets));
    STRIPCONV_RETURN_IF_ERROR(CheckDepfileNames(targets, inputs));
  }
  return Status::Ok();
}

// One change on disk: a failure, or a concurrent run to the same OUT,
// leaves no mismatched pair behind, and an unskinned mesh takes away the
// pose file that an earlier skinned run left beside it.
Status CommitOutputs(RunOutputs& out, ConvertReport* report) {
  const Clock::time_point writeStart = Clock::now();
  std::vector<BinaryFileWriter*> files = {&out.mesh};
  std::vector<std::string> stale;
  if (out.skinned) {
    files.push_back(&out.pose);
  } else {
    stale.push_back(out.pose.Path());
  }
  if (out.listed) files.push_back(&out.depfile);
  if (out.reported) files.push_back(&out.report);
  std::vector<std::string> removed;
  const Status status = CommitFileSet(files, stale, &removed);
  if (report) {
    report->writeSeconds += SecondsSince(writeStart);
    report->removedFiles = std::move(removed);
  }
  return status;
}

}  // namespace

Status ConvertModel(ModelFile& model, SkeletonSource& skeleton, BinaryFileWriter& mesh, BinaryFileWriter* pose,
                    ConvertReport* report, const StripSearchOptions& strips, const SimplifyOptions& simplify) {
  MeshBuilder builder(model, skeleton, strips, simplify);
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
    report->simplifyAsked = simplify;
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
  RunOutputs out{BinaryFileWriter(request.outputBase + ".dsm"),
                 BinaryFileWriter(request.outputBase + ".dbp"),
                 BinaryFileWriter(request.depfilePath),
                 BinaryFileWriter(request.reportPath),
                 !request.skeletonPath.empty(),
                 !request.depfilePath.empty(),
                 !request.reportPath.empty() && request.reportText};
  ConvertReport ownFigures;  // the report needs them even when the caller does not
  if (!report && out.reported) report = &ownFigures;
  std::vector<std::string> targets{out.mesh.Path()};
  if (out.skinned) targets.push_back(out.pose.Path());
  STRIPCONV_RETURN_IF_ERROR(CheckOutputsWritable(out, targets, FilesOfRun(request)));
  // A run killed while committing into OUT is finished first, so that even a
  // failing run leaves a whole set.
  std::vector<std::string> outputs{out.mesh.Path(), out.pose.Path()};
  if (out.listed) outputs.push_back(out.depfile.Path());
  if (out.reported) outputs.push_back(out.report.Path());
  STRIPCONV_RETURN_IF_ERROR(RecoverFileSet(outputs));

  const Clock::time_point loadStart = Clock::now();
  ModelFile model;
  STRIPCONV_RETURN_IF_ERROR(request.modelBytes ? model.LoadBytes(*request.modelBytes, request.modelPath)
                                               : model.LoadFile(request.modelPath));
  std::unique_ptr<SkeletonSource> skeleton;
  STRIPCONV_RETURN_IF_ERROR(LoadSkeleton(request, skeleton));
  if (report) report->loadSeconds = SecondsSince(loadStart);

  STRIPCONV_RETURN_IF_ERROR(ConvertModel(model, *skeleton, out.mesh, out.skinned ? &out.pose : nullptr, report,
                                         request.strips, request.simplify));
  if (out.listed) STRIPCONV_RETURN_IF_ERROR(FormatDepfile(targets, FilesOfRun(request), out.depfile));
  if (out.reported) {
    const std::string text = request.reportText(*report);
    out.report.Write(text.data(), text.size());
  }
  return CommitOutputs(out, report);
}

}  // namespace stripconv
