#pragma once

// Converts a file with the built stripconv (-v and --report) and reads the
// result back with the built stripconv-inspect --json, then checks that every
// figure the three show in common is the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "fixtures/run_command.h"

namespace stripconv::figures_test {

inline std::string ToolPath(const char* relative) {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / relative).string();
}

inline std::string ReadText(const std::string& path) {
  const fixtures::Bytes bytes = fixtures::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Every match of pattern's first group, in order.
inline std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

inline long long Number(const std::string& text, const std::string& pattern) {
  const std::vector<std::string> found = Matches(text, pattern);
  return found.size() == 1 ? std::stoll(found[0]) : -1;
}

// The strip figures of each group and then of the totals, as both JSON
// documents write them.
inline std::vector<std::string> StripFigureObjects(const std::string& json) {
  return Matches(json, R"(("strips": \d+, "triangles": \d+, "swaps": \d+, "drawnTriangles": \d+, )"
                       R"("entries": \d+, "loads": \d+, "entriesPerTriangle": (?:[0-9.]+|null), )"
                       R"("loadsPerTriangle": (?:[0-9.]+|null)))");
}

struct Dropped {
  long long repeated = -1, collapsed = -1, skipped = -1;
};

// The run's drops by cause, from the report's "triangles" object.
inline Dropped ReportedDrops(const std::string& report) {
  const std::regex re(R"("dropped": \{"repeated": (\d+), "collapsed": (\d+), "skipped": (\d+)\})");
  std::smatch m;
  if (!std::regex_search(report, m, re)) return {};
  return {std::stoll(m[1].str()), std::stoll(m[2].str()), std::stoll(m[3].str())};
}

struct Conversion {
  std::string report;   // --report JSON
  std::string verbose;  // -v text
  std::string inspect;  // stripconv-inspect --json
};

inline Conversion ConvertAndInspect(const std::string& model, const std::vector<std::string>& options,
                                    const fixtures::TempDir& dir) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-v", "--report", dir / "report.json", model, dir / "out"});
  const fixtures::CommandResult run = fixtures::RunCommand(STRIPCONV_BINARY, args);
  EXPECT_EQ(run.exitStatus, 0) << model << ": " << run.err;
  Conversion c{ReadText(dir / "report.json"), run.err, {}};
  std::vector<std::string> inspectArgs = {"--json", dir / "out.dsm"};
  if (fixtures::FileExists(dir / "out.dbp")) inspectArgs.push_back(dir / "out.dbp");
  const fixtures::CommandResult inspected = fixtures::RunCommand(ToolPath("tools/viewer/stripconv-inspect"), inspectArgs);
  EXPECT_EQ(inspected.exitStatus, 0) << model << ": " << inspected.err;
  c.inspect = inspected.out;
  return c;
}

// -v, --report and the inspector agree, and every triangle read is either
// drawn or dropped for a named cause.
inline void ExpectFiguresAgree(const std::string& model, const std::vector<std::string>& options) {
  SCOPED_TRACE(model + (options.empty() ? "" : " " + options[0]));
  fixtures::TempDir dir;
  const Conversion c = ConvertAndInspect(model, options, dir);
  const std::vector<std::string> reported = StripFigureObjects(c.report);
  ASSERT_GE(reported.size(), 2u) << c.report;
  EXPECT_EQ(reported, StripFigureObjects(c.inspect));

  const std::string& totals = reported.back();
  const long long drawn = Number(totals, R"("drawnTriangles": (\d+))");
  const long long read = Number(c.report, R"("read": (\d+))");
  EXPECT_EQ(Number(c.report, R"("drawn": (\d+))"), drawn);
  const Dropped dropped = ReportedDrops(c.report);
  EXPECT_EQ(read, drawn + dropped.repeated + dropped.collapsed + dropped.skipped);
  EXPECT_EQ(Number(c.report, R"("meshSize": (\d+))"), Number(c.inspect, R"("size": (\d+),\n    "padWord")"));
  EXPECT_EQ(Number(c.report, R"(\n  "vertices": (\d+))"),
            Number(c.inspect, R"("name": "vertices", "offset": \d+, "size": \d+, "count": (\d+))"));
  EXPECT_EQ(Matches(c.report, R"("bitsPerPixel": (\d+))"), Matches(c.inspect, R"("bitsPerPixel": (\d+))"));
  EXPECT_EQ(Matches(c.report, R"("width": (\d+), "height")"),
            Matches(c.inspect, R"("y": -?\d+, "width": (\d+), "height")"));

  // -v prints the same totals in words.
  const std::string v = c.verbose;
  EXPECT_EQ(Number(v, R"(triangles: (\d+) read)"), read);
  EXPECT_EQ(Number(v, R"(, (\d+) drawn)"), drawn);
  EXPECT_EQ(Number(v, R"((\d+) strips, )"), Number(totals, R"("strips": (\d+))"));
  EXPECT_EQ(Number(v, R"((\d+) entries, )"), Number(totals, R"("entries": (\d+))"));
  EXPECT_EQ(Number(v, R"((\d+) loads\n)"), Number(totals, R"("loads": (\d+))"));
  EXPECT_EQ(Number(v, R"((\d+) vertices)"), Number(c.report, R"(\n  "vertices": (\d+))"));
  EXPECT_EQ(Number(v, R"((\d+) groups)"), static_cast<long long>(reported.size() - 1));
  const std::vector<std::string> ratios = Matches(v, R"(([0-9.]+) entries and [0-9.]+ loads per drawn triangle)");
  ASSERT_EQ(ratios.size(), 1u) << v;
  EXPECT_EQ(ratios[0], Matches(totals, R"("entriesPerTriangle": ([0-9.]+))").at(0));
  EXPECT_EQ(Matches(v, R"(entries and ([0-9.]+) loads per drawn)"),
            Matches(totals, R"("loadsPerTriangle": ([0-9.]+))"));
}

}  // namespace stripconv::figures_test
