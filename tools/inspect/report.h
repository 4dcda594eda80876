#pragma once

// The figures that stripconv-inspect shows, gathered once from the parsed
// files and rendered as text or as JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/status.h"
#include "mesh/mesh_file_reader.h"
#include "skeleton/pose_file_reader.h"
#include "strip/strip_figures.h"

namespace stripconv::inspect {

struct Section {
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::optional<uint64_t> count;
};

// Strip figures of one group or of the whole file, counted by the same rule
// as the converter's -v and --report: the ratios are per drawn triangle.
using stripconv::StripFigures;

struct GroupSummary {
  uint64_t recordOffset = 0;
  int16_t materialFlags = 0;
  int32_t textureIndex = 0;
  bool textured = false;
  std::optional<size_t> texture;  // textured, and the index names a texture of the file
  uint64_t stripOffset = 0;
  StripFigures figures;
};

struct MeshSummary {
  std::string file;
  uint64_t size = 0;
  std::vector<Section> sections;
  bool padWord = false;
  std::vector<GroupSummary> groups;
  StripFigures totals;
  const MeshFileContents* contents = nullptr;
};

struct BoneSummary {
  int32_t parent = -1;
  int32_t depth = 0;
};

struct PoseSummary {
  std::string file;
  const PoseFileContents* contents = nullptr;
  std::vector<BoneSummary> bones;
};

// Fails when the strips do not decode, or when the pose file names vertices
// that the mesh file does not have.
Status SummariseMesh(const MeshFileContents& mesh, MeshSummary& out);
Status SummarisePose(const PoseFileContents& pose, const std::string& file, const MeshFileContents& mesh,
                     PoseSummary& out);

std::string RenderText(const MeshSummary& mesh, const PoseSummary* pose);
// A JSON string of the bytes up to the first zero, as RenderJson writes names.
std::string JsonQuoted(const std::string& text);
std::string RenderJson(const MeshSummary& mesh, const PoseSummary* pose);

}  // namespace stripconv::inspect
