// The run's figures as text for -v and as JSON for --report.

#include "app/run_report.h"

#include <cstdio>
#include <optional>

#include "base/mesh_types.h"

namespace stripconv {

namespace {

std::string Str(int64_t value) { return std::to_string(value); }

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Real(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::optional<double> PerDrawnTriangle(int64_t amount, const StripFigures& f) {
  if (f.Drawn() <= 0) return std::nullopt;
  return static_cast<double>(amount) / static_cast<double>(f.Drawn());
}

std::string Ratio(std::optional<double> value, const char* none) { return value ? Fixed(*value, 3) : none; }

// Bytes outside printable ASCII become \u00XX, as in the inspector's JSON.
std::string JsonString(const std::string& s) {
  std::string text = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      text += ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string JsonPathOrNull(const std::string& path) { return path.empty() ? "null" : JsonString(path); }
const char* Bool(bool value) { return value ? "true" : "false"; }

std::string JsonFigures(const StripFigures& f) {
  return "\"strips\": " + Str(f.strips) + ", \"triangles\": " + Str(f.triangles) +
         ", \"stripTriangles\": " + Str(f.triangles) + ", \"swaps\": " + Str(f.swaps) +
         ", \"drawnTriangles\": " + Str(f.Drawn()) + ", \"entries\": " + Str(f.entries) +
         ", \"loads\": " + Str(f.loads) + ", \"entriesPerTriangle\": " + Ratio(PerDrawnTriangle(f.entries, f), "null") +
         ", \"loadsPerTriangle\": " + Ratio(PerDrawnTriangle(f.loads, f), "null");
}

std::string JsonDropped(const DroppedTriangles& d, bool withSkipped) {
  std::string j = "{\"repeated\": " + Str(d.repeated) + ", \"collapsed\": " + Str(d.collapsed);
  if (withSkipped) j += ", \"skipped\": " + Str(d.skipped);
  return j + "}";
}

std::string OneOrMany(int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

}  // namespace

TriangleCounts CountTriangles(const RunFacts& facts, const ConvertReport& report) {
  TriangleCounts counts{report.trianglesRead + facts.importCollapsed, report.dropped};
  counts.dropped.collapsed += facts.importCollapsed;
  return counts;
}

std::vector<RunWarning> DroppedTriangleWarnings(const std::string& model, const ConvertReport& report) {
  std::vector<RunWarning> warnings;
  const std::string of = " of " + Str(report.trianglesRead) + " triangles dropped: ";
  const DroppedTriangles& d = report.dropped;
  if (d.repeated > 0) {
    warnings.push_back({model, Str(d.repeated) + of +
                                   OneOrMany(d.repeated, "it repeats", "they repeat") +
                                   " an earlier triangle's corners"});
  }
  if (d.collapsed > 0) {
    warnings.push_back({model, Str(d.collapsed) + of + OneOrMany(d.collapsed, "it has", "they have") +
                                   " two corners on one vertex"});
  }
  return warnings;
}

std::string VerboseText(const RunFacts& facts, const ConvertReport& r) {
  const TriangleCounts counts = CountTriangles(facts, r);
  const DroppedTriangles& d = counts.dropped;
  const StripFigures& t = r.totals;
  const auto groups = static_cast<int64_t>(r.groups.size());
  std::string text = "stripconv: triangles: " + Str(counts.read) + " read, " + Str(d.Total()) +
                     " dropped (" + Str(d.repeated) + " repeated, " + Str(d.collapsed) + " collapsed, " +
                     Str(d.skipped) + " skipped), " + Str(t.Drawn()) + " drawn\n";
  text += "stripconv: " + Str(r.vertices) + " vertices, " + Str(groups) + OneOrMany(groups, " group, ", " groups, ") +
          Str(t.strips) + " strips, " + Str(t.triangles) + " strip triangles (" + Str(t.swaps) + " swaps), " +
          Str(t.entries) + " entries, " + Str(t.loads) + " loads\n";
  text += "stripconv: " + Ratio(PerDrawnTriangle(t.entries, t), "-") + " entries and " +
          Ratio(PerDrawnTriangle(t.loads, t), "-") + " loads per drawn triangle\n";
  if (facts.scene) {
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", static_cast<double>(facts.sceneScale));
    text += "stripconv: scene scale " + std::string(scale) + "\n";
  }
  text += "stripconv: ";
  if (facts.scene) text += "import " + Fixed(facts.importSeconds, 3) + " s, ";
  text += "load " + Fixed(r.loadSeconds, 3) + " s, strips " + Fixed(r.prepareSeconds, 3) + " s, write " +
          Fixed(r.writeSeconds, 3) + " s\n";
  return text;
}

std::string ReportJson(const RunFacts& facts, const ConvertReport& r) {
  std::string j = "{\n  \"schema\": " + std::to_string(kRunReportSchema) + ",\n";
  j += "  \"tool\": " + JsonString(std::string("stripconv ") + STRIPCONV_VERSION) + ",\n";
  j += "  \"inputs\": {\"model\": " + JsonString(facts.model) + ", \"skeleton\": " + JsonPathOrNull(facts.skeleton) +
       ", \"kind\": \"" + (facts.scene ? "scene" : "model export") + "\", \"sceneScale\": " +
       (facts.scene ? Real(static_cast<double>(facts.sceneScale)) : "null") +
       ", \"optimize\": " + Bool(facts.optimize) + ", \"jobs\": " + (facts.jobs > 0 ? Str(facts.jobs) : "null") +
       "},\n";
  j += "  \"outputs\": {\"mesh\": " + JsonString(facts.mesh) + ", \"meshSize\": " + Str(r.meshBytes) +
       ", \"pose\": " + JsonPathOrNull(facts.pose) +
       ", \"poseSize\": " + (facts.pose.empty() ? "null" : Str(r.poseBytes)) + "},\n";
  const TriangleCounts counts = CountTriangles(facts, r);
  j += "  \"triangles\": {\"read\": " + Str(counts.read) + ", \"drawn\": " + Str(r.totals.Drawn()) +
       ", \"dropped\": " + JsonDropped(counts.dropped, true) + "},\n";
  j += "  \"vertices\": " + Str(r.vertices) + ",\n  \"groups\": [\n";
  for (size_t g = 0; g < r.groups.size(); ++g) {
    const GroupReport& group = r.groups[g];
    const int32_t flags = group.materialFlags;
    j += "    {\"index\": " + Str(static_cast<int64_t>(g)) +
         ", \"materialFlags\": " + Str(static_cast<uint16_t>(flags)) +
         ", \"smooth\": " + Bool(flags & kMaterialSmooth) + ", \"textured\": " + Bool(flags & kMaterialTextured) +
         ", \"coloured\": " + Bool(flags & kMaterialColoured) + ", \"textureIndex\": " + Str(group.textureIndex) +
         ", \"dropped\": " + JsonDropped(group.dropped, false) + ", " + JsonFigures(group.figures) + "}" +
         (g + 1 < r.groups.size() ? ",\n" : "\n");
  }
  j += "  ],\n  \"totals\": {" + JsonFigures(r.totals) + "},\n  \"textures\": [\n";
  for (size_t t = 0; t < r.textures.size(); ++t) {
    const TextureReport& texture = r.textures[t];
    j += "    {\"index\": " + Str(static_cast<int64_t>(t)) + ", \"name\": " + JsonString(texture.name) +
         ", \"bitsPerPixel\": " + Str(texture.bitsPerPixel) + ", \"width\": " + Str(texture.width) +
         ", \"height\": " + Str(texture.height) + ", \"imageSize\": " + Str(texture.imageSize) + "}" +
         (t + 1 < r.textures.size() ? ",\n" : "\n");
  }
  j += "  ],\n  \"timings\": {\"import\": " + (facts.scene ? Fixed(facts.importSeconds, 6) : "null") +
       ", \"load\": " + Fixed(r.loadSeconds, 6) + ", \"strips\": " + Fixed(r.prepareSeconds, 6) +
       ", \"write\": " + Fixed(r.writeSeconds, 6) + ", \"total\": " + Fixed(facts.totalSeconds, 6) + "},\n";
  j += "  \"warnings\": [";
  for (size_t w = 0; w < facts.warnings.size(); ++w) {
    j += std::string(w == 0 ? "\n" : ",\n") + "    {\"file\": " + JsonPathOrNull(facts.warnings[w].file) +
         ", \"message\": " + JsonString(facts.warnings[w].message) + "}";
  }
  j += facts.warnings.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return j;
}

}  // namespace stripconv
