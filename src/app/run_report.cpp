// The run's figures as text for -v and as JSON for --report.

#include "app/run_report.h"

#include <cstdio>
#include <optional>

#include "base/mesh_types.h"
#include "io/escaped_text.h"

namespace stripconv {

namespace {

// Turns the facts of a run and the conversion's report into warnings, a text summary and a JSON
// document, all built by appending to strings. VerboseText and ReportJson both take their triangle
// totals from CountTriangles, so the two agree, while the figures of single groups come straight
// from the group reports. The small helpers settle how a value is spelled, above all when it is
// absent: null in JSON, a dash or no mention in the text. Nothing is printed here and no state is
// kept between calls.
std::string Str(int64_t value) { return std::to_string(value); }

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Nine significant digits tell any two floats apart, so a float widened to double can be read back
// exactly: 0.1f comes out as 0.100000001.
std::string Real(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// With nothing drawn there is no ratio, rather than a division by zero; Ratio then puts in the
// word its caller chose.
std::optional<double> PerDrawnTriangle(int64_t amount, const StripFigures& f) {
  if (f.Drawn() <= 0) return std::nullopt;
  return static_cast<double>(amount) / static_cast<double>(f.Drawn());
}

// 150 entries over 120 drawn triangles print as "1.250".
std::string Ratio(std::optional<double> value, const char* none) { return value ? Fixed(*value, 3) : none; }

// An empty path means that there is no such file, so it becomes a bare null and not an empty JSON
// string.
std::string JsonPathOrNull(const std::string& path) { return path.empty() ? "null" : JsonString(path); }
const char* Bool(bool value) { return value ? "true" : "false"; }

std::string OptionalInt(std::optional<int32_t> value) { return value ? Str(*value) : "null"; }

// Returns members without braces, so that a group can put them after its own members and the
// totals can wrap them alone. Both ratios divide by Drawn(), not by the strip triangles printed
// beside it.
std::string JsonFigures(const StripFigures& f) {
  return "\"strips\": " + Str(f.strips) + ", \"triangles\": " + Str(f.triangles) +
         ", \"stripTriangles\": " + Str(f.triangles) + ", \"swaps\": " + Str(f.swaps) +
         ", \"drawnTriangles\": " + Str(f.Drawn()) + ", \"entries\": " + Str(f.entries) +
         ", \"loads\": " + Str(f.loads) + ", \"entriesPerTriangle\": " + Ratio(PerDrawnTriangle(f.entries, f), "null") +
         ", \"loadsPerTriangle\": " + Ratio(PerDrawnTriangle(f.loads, f), "null");
}

// The run's totals take the skipped faces and the simplified-away triangles too.
std::string JsonDropped(const DroppedTriangles& d, bool totals, int64_t simplified = 0) {
  std::string j = "{\"repeated\": " + Str(d.repeated) + ", \"collapsed\": " + Str(d.collapsed);
  // Only the totals know these two counts; a group's object leaves the members out instead of
  // printing zeros.
  if (totals) j += ", \"skipped\": " + Str(d.skipped) + ", \"simplified\": " + Str(simplified);
  return j + "}";
}

// The caller says whether the value was given, since the number alone does not show it.
std::string NumberOrNull(double value, bool given) { return given ? Real(value) : "null"; }

std::string JsonSimplify(const ConvertReport& r) {
  if (!r.simplified) return "null";
  const SimplifyOptions& asked = r.simplifyAsked;
  // A negative option was not asked for and becomes null, while 0 counts as asked. The tests here
  // must match those in SimplifyText.
  return "{\"maxTriangles\": " + (asked.maxTriangles >= 0 ? Str(asked.maxTriangles) : "null") +
         ", \"ratio\": " + NumberOrNull(asked.ratio, asked.ratio >= 0) +
         ", \"maxError\": " + NumberOrNull(asked.maxError, asked.maxError >= 0) +
         ", \"before\": " + Str(r.simplify.before) + ", \"after\": " + Str(r.simplify.after) +
         ", \"error\": " + Real(r.simplify.error) + "}";
}

// What was asked and reached, for -v.
std::string SimplifyText(const ConvertReport& r) {
  const SimplifyOptions& asked = r.simplifyAsked;
  // Collects only the limits that were asked for. Each later part puts a comma first only if
  // something is there already: a ratio of 0.5 and an error of 0.25 give "ratio 0.5, error 0.25".
  std::string wish;
  if (asked.maxTriangles >= 0) wish += "at most " + Str(asked.maxTriangles) + " triangles";
  if (asked.ratio >= 0) wish += (wish.empty() ? "" : ", ") + std::string("ratio ") + Real(asked.ratio);
  if (asked.maxError >= 0) wish += (wish.empty() ? "" : ", ") + std::string("error ") + Real(asked.maxError);
  return "stripconv: simplified " + Str(r.simplify.before) + " triangles to " + Str(r.simplify.after) +
         " (asked: " + wish + "), error " + Fixed(r.simplify.error, 5) + " of the diagonal\n";
}

// A count of 0 takes the plural.
std::string OneOrMany(int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

}  // namespace

std::string ScaleText(float scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(scale));
  return text;
}

TriangleCounts CountTriangles(const RunFacts& facts, const ConvertReport& report) {
  // With 100 triangles read and 4 faces left out by the import, read becomes 104 and collapsed
  // grows by the same 4, so the difference between read and dropped stays as it was.
  TriangleCounts counts{report.trianglesRead + facts.importCollapsed, report.dropped,
                        report.simplify.before - report.simplify.after};
  // Changes the copy in counts; the report keeps the conversion's own figure.
  counts.dropped.collapsed += facts.importCollapsed;
  return counts;
}

// Works from the report alone, without the faces the scene import left out: both the dropped
// counts and the "of" total are the conversion's own. A kind with no dropped triangles gives no
// warning, so the result may be empty.
std::vector<RunWarning> DroppedTriangleWarnings(const std::string& model, const ConvertReport& report) {
  std::vector<RunWarning> warnings;
  const std::string of = " of " + Str(report.trianglesRead) + " triangles dropped: ";
  const DroppedTriangles& d = report.dropped;
  if (d.repeated > 0) {
    // Reads, for instance, "3 of 100 triangles dropped: they repeat an earlier triangle's
    // corners".
    warnings.push_back({model, Str(d.repeated) + of + OneOrMany(d.repeated, "it repeats", "they repeat") +
                                   " an earlier triangle's corners"});
  }
  if (d.collapsed > 0) {
    warnings.push_back(
        {model, Str(d.collapsed) + of + OneOrMany(d.collapsed, "it has", "they have") + " two corners on one vertex"});
  }
  return warnings;
}

std::string VerboseText(const RunFacts& facts, const ConvertReport& r) {
  const TriangleCounts counts = CountTriangles(facts, r);
  const DroppedTriangles& d = counts.dropped;
  const StripFigures& t = r.totals;
  const auto groups = static_cast<int64_t>(r.groups.size());
  // Dropped() includes the simplified triangles, so the parts in the brackets add up to it; the
  // simplified part is named only when simplification ran.
  std::string text = "stripconv: triangles: " + Str(counts.read) + " read, " + Str(counts.Dropped()) + " dropped (" +
                     Str(d.repeated) + " repeated, " + Str(d.collapsed) + " collapsed, " + Str(d.skipped) + " skipped" +
                     (r.simplified ? ", " + Str(counts.simplified) + " simplified" : "") + "), " + Str(t.Drawn()) +
                     " drawn\n";
  if (r.simplified) text += SimplifyText(r);
  text += "stripconv: " + Str(r.vertices) + " vertices, " + Str(groups) + OneOrMany(groups, " group, ", " groups, ") +
          Str(t.strips) + " strips, " + Str(t.triangles) + " strip triangles (" + Str(t.swaps) + " swaps), " +
          Str(t.entries) + " entries, " + Str(t.loads) + " loads\n";
  // The dash stands in when nothing was drawn.
  text += "stripconv: " + Ratio(PerDrawnTriangle(t.entries, t), "-") + " entries and " +
          Ratio(PerDrawnTriangle(t.loads, t), "-") + " loads per drawn triangle\n";
  if (facts.scene) text += "stripconv: scene scale " + ScaleText(facts.sceneScale) + "\n";
  text += "stripconv: ";
  // The import time belongs to scenes only; the other three times are printed for each run.
  if (facts.scene) text += "import " + Fixed(facts.importSeconds, 3) + " s, ";
  text += "load " + Fixed(r.loadSeconds, 3) + " s, strips " + Fixed(r.prepareSeconds, 3) + " s, write " +
          Fixed(r.writeSeconds, 3) + " s\n";
  return text;
}

// Commas and line breaks are placed by hand: each section ends with its own comma except the last,
// the warnings, so a new section should go in before them. Names and messages pass through
// JsonString, which adds their quotes.
std::string ReportJson(const RunFacts& facts, const ConvertReport& r) {
  std::string j = "{\n  \"schema\": " + std::to_string(kRunReportSchema) + ",\n";
  j += "  \"tool\": " + JsonString(std::string("stripconv ") + STRIPCONV_VERSION) + ",\n";
  // The scale goes through Real and not ScaleText, as six digits could not give the float back. A
  // job count of 0 becomes null.
  j += "  \"inputs\": {\"model\": " + JsonString(facts.model) + ", \"skeleton\": " + JsonPathOrNull(facts.skeleton) +
       ", \"kind\": \"" + (facts.scene ? "scene" : "model export") +
       "\", \"sceneScale\": " + (facts.scene ? Real(static_cast<double>(facts.sceneScale)) : "null") +
       ", \"optimize\": " + Bool(facts.optimize) + ", \"jobs\": " + (facts.jobs > 0 ? Str(facts.jobs) : "null") +
       "},\n";
  // The pose size depends on whether a pose path is set, not on the byte count, so an absent file
  // gives null and not 0.
  j += "  \"outputs\": {\"mesh\": " + JsonString(facts.mesh) + ", \"meshSize\": " + Str(r.meshBytes) +
       ", \"pose\": " + JsonPathOrNull(facts.pose) +
       ", \"poseSize\": " + (facts.pose.empty() ? "null" : Str(r.poseBytes)) + "},\n";
  const TriangleCounts counts = CountTriangles(facts, r);
  j += "  \"triangles\": {\"read\": " + Str(counts.read) + ", \"drawn\": " + Str(r.totals.Drawn()) +
       ", \"dropped\": " + JsonDropped(counts.dropped, true, counts.simplified) + "},\n";
  j += "  \"simplify\": " + JsonSimplify(r) + ",\n";
  j += "  \"vertices\": " + Str(r.vertices) + ",\n  \"groups\": [\n";
  // The comma follows each group but the last; with no groups the array holds only a line break.
  for (size_t g = 0; g < r.groups.size(); ++g) {
    const GroupReport& group = r.groups[g];
    const int32_t flags = group.materialFlags;
    // Printed as an unsigned 16-bit word, so a negative value shows its bit pattern: -1 prints as
    // 65535. The tests below use the plain value, and any set bit makes Bool print true.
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
         ", \"height\": " + Str(texture.height) + ", \"imageSize\": " + Str(texture.imageSize) +
         ", \"x\": " + Str(texture.x) + ", \"y\": " + Str(texture.y) + ", \"clutX\": " + OptionalInt(texture.clutX) +
         ", \"clutY\": " + OptionalInt(texture.clutY) + ", \"overlaps\": " + Bool(texture.overlaps) + "}" +
         (t + 1 < r.textures.size() ? ",\n" : "\n");
  }
  // Times have six decimals here and three in the text. Without a scene the import time is null,
  // which tells it from an import that took no time.
  j += "  ],\n  \"timings\": {\"import\": " + (facts.scene ? Fixed(facts.importSeconds, 6) : "null") +
       ", \"load\": " + Fixed(r.loadSeconds, 6) + ", \"strips\": " + Fixed(r.prepareSeconds, 6) +
       ", \"write\": " + Fixed(r.writeSeconds, 6) + ", \"total\": " + Fixed(facts.totalSeconds, 6) + "},\n";
  j += "  \"warnings\": [";
  for (size_t w = 0; w < facts.warnings.size(); ++w) {
    // Here the separator comes before each entry, so the first one gets only the line break.
    j += std::string(w == 0 ? "\n" : ",\n") + "    {\"file\": " + JsonPathOrNull(facts.warnings[w].file) +
         ", \"message\": " + JsonString(facts.warnings[w].message) + "}";
  }
  // Without warnings the bracket closes on the same line, as "[]".
  j += facts.warnings.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return j;
}

}  // namespace stripconv
