// The library API: in-process conversions through the command line's own run.

#include "stripconv/stripconv.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "app/convert.h"
#include "app/run_report.h"
#include "import/import_sandbox.h"
#include "import/scene_import.h"
#include "io/binary_file.h"
#include "io/escaped_text.h"
#include "model/model_file.h"
#include "skeleton/skeleton.h"

namespace stripconv {

namespace {

constexpr int kMaxJobs = 256;
constexpr float kMinScale = 1e-6f;
constexpr float kMaxScale = 1e6f;

// Every scene import of the API goes through here, so that the command
// line's protection around the import applies to the library too.
Status ImportForConversion(const std::string& path, const ImportOptions& options, ImportResult& imported) {
  return ImportSceneIsolated(path, options, imported);
}

// The mesh and pose of a failed result stay empty and ok stays false, as the header promises. The
// whole text goes through PrintableName, since it may hold a file name from outside.
Result Failed(const Status& status) {
  Result result;
  result.error = PrintableName(status.ToString());
  return result;
}

// Checks what both entry points share. A negative ratio or error means not asked for, so -1
// passes, 0.5 passes and 1.5 is refused. No input is at fault here, hence the empty name.
Status CheckOptions(const Options& options) {
  if (options.jobs < 0 || options.jobs > kMaxJobs) {
    return Status::Fail("",
                        "jobs " + std::to_string(options.jobs) + " is not between 0 and " + std::to_string(kMaxJobs));
  }
  // A NaN fails both tests.
  const bool ratioOk = options.simplify < 0 || options.simplify <= 1;
  const bool errorOk = options.maxError < 0 || options.maxError <= 1;
  if (!ratioOk || !errorOk) {
    return Status::Fail("", "simplify ratio or max error is not negative (none) or between 0 and 1");
  }
  return Status::Ok();
}

// Negative values are passed on unchanged, as they are what says that a limit was not asked for.
SimplifyOptions SimplifyAsked(const Options& options) {
  SimplifyOptions simplify;
  simplify.maxTriangles = options.maxTriangles;
  simplify.ratio = options.simplify;
  simplify.maxError = options.maxError;
  return simplify;
}

Status CheckImportOptions(const std::string& path, const Options& options) {
  if (options.up != 0 && options.up != 'x' && options.up != 'y' && options.up != 'z') {
    return Status::Fail(path, "up axis '" + std::string(1, options.up) + "' is not x, y, z or 0");
  }
  // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
  if (!(options.creaseDegrees >= 0 && options.creaseDegrees <= 180)) {
    return Status::Fail(path, "crease angle is not between 0 and 180 degrees");
  }
  // The upper limits are 16777216 MiB (1 << 24) and 604800 seconds (seven days), the ranges given
  // in the header.
  if (options.importMemoryMib < 64 || options.importMemoryMib > (uint64_t{1} << 24) ||
      options.importTimeoutSeconds < 1 || options.importTimeoutSeconds > 7 * 24 * 3600) {
    return Status::Fail(path, "the import's memory or time limit is out of range");
  }
  const float scale = options.scale;
  // Zero lies outside the range but is let through, as it asks the import to choose the scale. A
  // negative scale or a NaN falls through to the error.
  if (scale == 0 || (scale >= kMinScale && scale <= kMaxScale)) return Status::Ok();
  char text[96];
  std::snprintf(text, sizeof text, "scale %g is not 0 (chosen) or between %g and %g", static_cast<double>(scale),
                static_cast<double>(kMinScale), static_cast<double>(kMaxScale));
  return Status::Fail(path, text);
}

// The same limit as for files on disk, before anything is copied.
Status CheckInputSize(const std::string& name, size_t size) {
  // An input of exactly the limit still passes.
  if (size <= static_cast<size_t>(kMaxInputFileSize)) return Status::Ok();
  return Status::Fail(
      name, "is " + std::to_string(size) + " bytes, over the limit of " + std::to_string(kMaxInputFileSize) + " bytes");
}

StripSearchOptions StripOptions(const Options& options) {
  StripSearchOptions strips;
  strips.threads = options.jobs;
  strips.optimize = options.optimize;
  return strips;
}

// The command line's figures and dropped-triangle warnings, from the same counts.
void Describe(const ConvertReport& report, const RunFacts& facts, Result& result) {
  // The facts are needed besides the report because triangles that the import already dropped as
  // collapsed are known only there.
  const TriangleCounts counts = CountTriangles(facts, report);
  Figures& f = result.figures;
  f.trianglesRead = counts.read;
  f.trianglesDrawn = report.totals.Drawn();
  f.droppedRepeated = counts.dropped.repeated;
  f.droppedCollapsed = counts.dropped.collapsed;
  f.droppedSkipped = counts.dropped.skipped;
  f.droppedSimplified = counts.simplified;
  f.simplified = report.simplified;
  f.trianglesBeforeSimplify = report.simplify.before;
  f.trianglesAfterSimplify = report.simplify.after;
  f.simplifyError = report.simplify.error;
  f.vertices = report.vertices;
  f.groups = static_cast<std::int32_t>(report.groups.size());
  f.strips = report.totals.strips;
  f.stripTriangles = report.totals.triangles;
  f.swaps = report.totals.swaps;
  f.entries = report.totals.entries;
  f.loads = report.totals.loads;
  f.sceneScale = facts.sceneScale;
  // Appended after any warnings already present; ConvertScene puts the import's own in front
  // afterwards.
  for (const RunWarning& w : DroppedTriangleWarnings(facts.model, report)) result.warnings.push_back(w.message);
}

// Loads both inputs and converts them in memory, as the command line's run does.
Result ConvertLoaded(std::vector<uint8_t> modelBytes, const std::string& modelName,
                     const std::vector<uint8_t>* skeletonBytes, const std::string& skeletonName, const Options& options,
                     const RunFacts& facts) {
  // A null skeletonBytes decides three things together: EmptySkeleton stands in as the source,
  // ConvertModel gets no pose writer, and the pose of the result stays empty. Each step returns on
  // its first error.
  ModelFile model;
  Status status = model.LoadBytes(std::move(modelBytes), modelName);
  if (!status.ok()) return Failed(status);
  std::unique_ptr<SkeletonSource> skeleton;
  if (skeletonBytes) {
    // Kept as a Skeleton until it has loaded, because the bytes are loaded through that type;
    // after that only the SkeletonSource interface is needed.
    auto fileSkeleton = std::make_unique<Skeleton>();
    status = fileSkeleton->LoadBytes(*skeletonBytes, skeletonName);
    if (!status.ok()) return Failed(status);
    skeleton = std::move(fileSkeleton);
  } else {
    skeleton = std::make_unique<EmptySkeleton>();
  }
  BinaryFileWriter mesh, pose;
  ConvertReport report;
  status = ConvertModel(model, *skeleton, mesh, skeletonBytes ? &pose : nullptr, &report, StripOptions(options),
                        SimplifyAsked(options));
  if (!status.ok()) return Failed(status);
  // Built only after the conversion has succeeded, so bytes from a run that failed halfway never
  // reach the caller.
  Result result;
  result.ok = true;
  result.mesh = mesh.Bytes();
  if (skeletonBytes) result.pose = pose.Bytes();
  Describe(report, facts, result);
  return result;
}

// Turns exceptions into failed results for the noexcept entry points, where one that escaped would
// end the process. bad_alloc must be caught first: it derives from std::exception, whose handler
// would otherwise take it and report the library's own text.
template <typename Run>
Result Guarded(Run run) noexcept {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return Failed(Status::Fail("", "out of memory"));
  } catch (const std::exception& error) {
    return Failed(Status::Fail("", error.what()));
  }
}

}  // namespace

Result Convert(std::span<const std::uint8_t> model, std::span<const std::uint8_t> skeleton,
               const Options& options) noexcept {
  // Capturing by reference is fine because Guarded runs the lambda before Convert returns. Each
  // check runs only if those before it passed, so the first error is the one reported.
  return Guarded([&] {
    Status status = CheckOptions(options);
    if (status.ok()) status = CheckInputSize(options.modelName, model.size());
    if (status.ok()) status = CheckInputSize(options.skeletonName, skeleton.size());
    if (!status.ok()) return Failed(status);
    const std::vector<uint8_t> skeletonBytes(skeleton.begin(), skeleton.end());
    RunFacts facts;
    facts.model = options.modelName;
    // An empty skeleton span becomes a null pointer, since ConvertLoaded would try to load a
    // pointer to an empty vector as a skeleton file.
    return ConvertLoaded({model.begin(), model.end()}, options.modelName, skeleton.empty() ? nullptr : &skeletonBytes,
                         options.skeletonName, options, facts);
  });
}

Result ConvertScene(const std::string& path, const Options& options) noexcept {
  return Guarded([&] {
    // The options and the file are checked before the import starts its child process, so a bad
    // value costs nothing.
    Status status = CheckOptions(options);
    if (status.ok()) status = CheckImportOptions(path, options);
    // The same message as the command line's for a missing scene; the import
    // library's own is vaguer.
    if (status.ok()) status = CheckInputFile(path);
    if (!status.ok()) return Failed(status);
    // The direction of up is split into an axis and a sign: "--up -z" arrives as 'z' with
    // upNegative and becomes 'z' with -1. simplifyAfter tells the import that a simplification
    // follows, which lets a scene without bones have more positions.
    ImportOptions import;
    import.scale = options.scale;
    import.up = options.up;
    import.upSign = options.upNegative ? -1 : 1;
    import.textureDepth = options.textureDepth;
    import.textureSize = options.textureSize;
    import.creaseDegrees = options.creaseDegrees;
    import.flat = options.flat;
    import.memoryLimitMib = options.importMemoryMib;
    import.timeoutSeconds = options.importTimeoutSeconds;
    import.simplifyAfter = SimplifyAsked(options).Asked();
    ImportResult imported;
    status = ImportForConversion(path, import, imported);
    if (!status.ok()) return Failed(status);
    const bool skinned = !imported.skeleton.empty();
    RunFacts facts;
    facts.model = path;
    facts.sceneScale = imported.scale;
    facts.importCollapsed = static_cast<int64_t>(imported.collapsedFaces);
    // The skeleton comes out of the same scene, so path names both inputs in errors. Moving the
    // model out leaves imported.skeleton intact for the pointer beside it.
    Result result =
        ConvertLoaded(std::move(imported.model), path, skinned ? &imported.skeleton : nullptr, path, options, facts);
    std::vector<std::string> sceneWarnings;
    for (const std::string& warning : imported.warnings) sceneWarnings.push_back(PrintableName(warning));
    // Import warnings go first, in the order in which things happened. They are added even when
    // the conversion failed, whereas filesRead is given only on success.
    result.warnings.insert(result.warnings.begin(), sceneWarnings.begin(), sceneWarnings.end());
    if (result.ok) result.filesRead = std::move(imported.filesRead);
    return result;
  });
}

// Any exception counts as not a scene, because the function is noexcept and has no way to report
// an error.
bool IsScene(const std::string& path) noexcept {
  try {
    return IsImportable(path);
  } catch (...) {
    return false;
  }
}

const char* Version() noexcept { return STRIPCONV_VERSION; }

}  // namespace stripconv
