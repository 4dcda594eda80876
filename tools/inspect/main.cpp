// stripconv-inspect: a readable summary of a mesh file and, optionally, its
// pose file. Malformed input is reported on one line and never trusted.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "inspect/inspect_report.h"

namespace {

int Fail(const stripconv::Status& status) {
  std::fprintf(stderr, "stripconv-inspect: %s\n", status.ToString().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Summarises a mesh file (.dsm) and, optionally, its pose file (.dbp)."};
  std::string meshPath;
  std::string posePath;
  bool json = false;
  app.add_option("MESH", meshPath, "mesh file")->required();
  app.add_option("POSE", posePath, "pose file");
  app.add_flag("--json", json, "print the figures as JSON");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  using namespace stripconv;
  MeshFileContents mesh;
  Status status = ReadMeshFile(meshPath, mesh);
  if (!status.ok()) return Fail(status);
  inspect::MeshSummary meshSummary;
  status = inspect::SummariseMesh(mesh, meshSummary);
  if (!status.ok()) return Fail(status);

  PoseFileContents pose;
  inspect::PoseSummary poseSummary;
  const bool withPose = !posePath.empty();
  if (withPose) {
    status = ReadPoseFile(posePath, pose);
    if (!status.ok()) return Fail(status);
    status = inspect::SummarisePose(pose, posePath, mesh, poseSummary);
    if (!status.ok()) return Fail(status);
  }
  const inspect::PoseSummary* posePart = withPose ? &poseSummary : nullptr;
  const std::string report = json ? inspect::RenderJson(meshSummary, posePart)
                                  : inspect::RenderText(meshSummary, posePart);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
