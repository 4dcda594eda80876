#pragma once

// Converts a file with the built stripconv (-v and --report) and reads the
// result back with the built stripconv-inspect --json, then checks that every
// figure the three show in common is the same.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/run_command.h"
#include "sample_model/fixture_writer.h"

namespace stripconv::figures_test {

inline std::string ToolPath(const char* relative) {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / relative).string();
}

inline std::string ReadText(const std::string& path) {
  const fixtures::Bytes bytes = fixtures::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The text after each occurrence of marker, up to the first character of
// stops (or the end).
inline std::vector<std::string> AllAfter(const std::string& text, const std::string& marker, const char* stops) {
  std::vector<std::string> found;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const size_t begin = at + marker.size();
    found.push_back(text.substr(begin, text.find_first_of(stops, begin) - begin));
  }
  return found;
}

// The whole number after the first occurrence of marker (from `from` on), or -1.
inline long long NumberAfter(const std::string& text, const std::string& marker, size_t from = 0) {
  const size_t at = text.find(marker, from);
  if (at == std::string::npos) return -1;
  return std::stoll(text.substr(at + marker.size(), 20));
}

inline std::vector<std::string> Messages(const std::string& report) {
  return AllAfter(report, "\"message\": \"", "\"");
}

// The strip figures of each group and then of the totals, as both JSON
// documents write them, from "strips" to "loadsPerTriangle".
inline std::vector<std::string> StripFigureObjects(const std::string& json) {
  return AllAfter(json, "\"strips\": ", "}");
}

// Each texture's field after its bitsPerPixel, which both documents write first.
inline std::vector<long long> TextureFields(const std::string& json, const std::string& field) {
  std::vector<long long> values;
  for (size_t at = json.find("\"bitsPerPixel\": "); at != std::string::npos;
       at = json.find("\"bitsPerPixel\": ", at + 1)) {
    values.push_back(NumberAfter(json, field, at));
  }
  return values;
}

// Each texture's name: the last "name" before its bitsPerPixel.
inline std::vector<std::string> TextureNames(const std::string& json) {
  std::vector<std::string> names;
  for (size_t at = json.find("\"bitsPerPixel\": "); at != std::string::npos;
       at = json.find("\"bitsPerPixel\": ", at + 1)) {
    const size_t name = json.rfind("\"name\": \"", at) + 9;
    names.push_back(json.substr(name, json.find('"', name) - name));
  }
  return names;
}

struct Dropped {
  long long repeated = -1, collapsed = -1, skipped = -1;
};

// The run's drops by cause, from the report's "triangles" object.
inline Dropped ReportedDrops(const std::string& report) {
  const size_t at = report.find("\"triangles\": {\"read\"");
  if (at == std::string::npos) return {};
  return {NumberAfter(report, "\"repeated\": ", at), NumberAfter(report, "\"collapsed\": ", at),
          NumberAfter(report, "\"skipped\": ", at)};
}

struct Verbose {
  long long read = -1, dropped = -1, repeated = -1, collapsed = -1, skipped = -1, drawn = -1;
  long long vertices = -1, groups = -1, strips = -1, stripTriangles = -1, swaps = -1, entries = -1, loads = -1;
  std::string groupsWord, entriesPerTriangle, loadsPerTriangle;
};

inline Verbose ParseVerbose(const std::string& text) {
  Verbose v;
  const size_t at = text.find("stripconv: triangles: ");
  if (at == std::string::npos) return v;
  char groupsWord[32] = "", entries[32] = "", loads[32] = "";
  std::sscanf(
      text.c_str() + at,
      "stripconv: triangles: %lld read, %lld dropped (%lld repeated, %lld collapsed, %lld skipped), %lld drawn\n"
      "stripconv: %lld vertices, %lld %31[a-z], %lld strips, %lld strip triangles (%lld swaps), %lld entries, "
      "%lld loads\n"
      "stripconv: %31s entries and %31s loads per drawn triangle",
      &v.read, &v.dropped, &v.repeated, &v.collapsed, &v.skipped, &v.drawn, &v.vertices, &v.groups, groupsWord,
      &v.strips, &v.stripTriangles, &v.swaps, &v.entries, &v.loads, entries, loads);
  v.groupsWord = groupsWord;
  v.entriesPerTriangle = entries;
  v.loadsPerTriangle = loads;
  return v;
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
  const fixtures::CommandResult inspected =
      fixtures::RunCommand(ToolPath("tools/inspect/stripconv-inspect"), inspectArgs);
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
  // The stage times have a "strips" of their own.
  const std::vector<std::string> reported = StripFigureObjects(c.report.substr(0, c.report.find("\"timings\"")));
  ASSERT_GE(reported.size(), 2u) << c.report;
  EXPECT_EQ(reported, StripFigureObjects(c.inspect));

  const std::string totals = "\"strips\": " + reported.back();
  const long long drawn = NumberAfter(totals, "\"drawnTriangles\": ");
  const long long read = NumberAfter(c.report, "\"read\": ");
  const Dropped dropped = ReportedDrops(c.report);
  EXPECT_EQ(NumberAfter(c.report, "\"drawn\": "), drawn);
  EXPECT_EQ(read, drawn + dropped.repeated + dropped.collapsed + dropped.skipped);
  EXPECT_EQ(NumberAfter(c.report, "\"meshSize\": "),
            NumberAfter(c.inspect, "\"size\": ", c.inspect.find("\"mesh\": {")));
  const long long vertices = NumberAfter(c.report, "\n  \"vertices\": ");
  EXPECT_EQ(vertices, NumberAfter(c.inspect, "\"count\": ", c.inspect.find("\"name\": \"vertices\"")));
  for (const char* field : {"\"bitsPerPixel\": ", "\"width\": ", "\"height\": "}) {
    EXPECT_EQ(TextureFields(c.report, field), TextureFields(c.inspect, field)) << field;
  }
  EXPECT_EQ(TextureNames(c.report), TextureNames(c.inspect));

  // -v prints the same totals in words.
  const Verbose v = ParseVerbose(c.verbose);
  EXPECT_EQ(v.read, read) << c.verbose;
  EXPECT_EQ(v.drawn, drawn);
  EXPECT_EQ(v.repeated, dropped.repeated);
  EXPECT_EQ(v.collapsed, dropped.collapsed);
  EXPECT_EQ(v.skipped, dropped.skipped);
  EXPECT_EQ(v.dropped, dropped.repeated + dropped.collapsed + dropped.skipped);
  EXPECT_EQ(v.vertices, vertices);
  EXPECT_EQ(v.groups, static_cast<long long>(reported.size() - 1));
  EXPECT_EQ(v.groupsWord, v.groups == 1 ? "group" : "groups");
  EXPECT_EQ(v.strips, NumberAfter(totals, "\"strips\": "));
  EXPECT_EQ(v.stripTriangles, NumberAfter(totals, "\"stripTriangles\": "));
  EXPECT_EQ(v.stripTriangles, NumberAfter(totals, "\"triangles\": "));
  EXPECT_EQ(v.swaps, NumberAfter(totals, "\"swaps\": "));
  EXPECT_EQ(drawn, v.stripTriangles - v.swaps);
  EXPECT_EQ(v.entries, NumberAfter(totals, "\"entries\": "));
  EXPECT_EQ(v.loads, NumberAfter(totals, "\"loads\": "));
  EXPECT_EQ(v.entriesPerTriangle, AllAfter(totals, "\"entriesPerTriangle\": ", ",").at(0));
  EXPECT_EQ(v.loadsPerTriangle, AllAfter(totals, "\"loadsPerTriangle\": ", ",").at(0));
}

}  // namespace stripconv::figures_test
