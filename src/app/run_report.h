#pragma once

// The run's figures as text for -v and as JSON for --report. Strip figures
// use the inspector's definitions: ratios are per drawn triangle.

#include <string>
#include <vector>

#include "app/convert_report.h"

namespace stripconv {

inline constexpr int kRunReportSchema = 1;

struct RunWarning {
  std::string file;  // empty when no one file is at fault
  std::string message;
};

struct RunFacts {
  std::string model;
  std::string skeleton;         // empty without one
  bool scene = false;           // imported through the scene import
  float sceneScale = 0;         // with a scene: the scale used
  int64_t importCollapsed = 0;  // faces the scene import left out: they collapse at that scale
  bool optimize = false;
  int32_t jobs = 0;  // 0: every core
  std::string mesh;  // output paths
  std::string pose;  // empty without a pose file
  double importSeconds = 0;
  double totalSeconds = 0;
  std::vector<RunWarning> warnings;
};

// A scene scale as -v and the batch's lines print it, to six digits.
std::string ScaleText(float scale);

// The faces that the scene import left out count as read and collapsed, so
// that read = drawn + dropped holds for what the scene itself held; the
// triangles that simplification took away are dropped too.
struct TriangleCounts {
  int64_t read = 0;
  DroppedTriangles dropped;
  int64_t simplified = 0;
  int64_t Dropped() const { return dropped.Total() + simplified; }
};
TriangleCounts CountTriangles(const RunFacts& facts, const ConvertReport& report);

// "stripconv: FILE: warning: ..." lines for the triangles that draw nothing.
std::vector<RunWarning> DroppedTriangleWarnings(const std::string& model, const ConvertReport& report);

std::string VerboseText(const RunFacts& facts, const ConvertReport& report);
std::string ReportJson(const RunFacts& facts, const ConvertReport& report);

}  // namespace stripconv
