#include "app/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/progress_bar.h"
#include "import/import_options_cli.h"
#include "import/import_sandbox.h"
#include "import/scene_import.h"

namespace stripconv {

namespace {

constexpr const char* kDescription =
    "Converts a model export (and optionally a skeleton file) into a mesh file OUT.dsm\n"
    "(and a pose file OUT.dbp) for the 62-slot strip renderer.\n\n"
    "  stripconv [options] MODEL OUT\n"
    "  stripconv [options] MODEL SKELETON OUT\n\n"
    "With three files the second is the skeleton; with two, or more than three, only\n"
    "the first two count. A MODEL in a format the scene import reads (glTF, FBX, OBJ,\n"
    "Collada, ...) is imported first; a scene with bones writes OUT.dbp as well.";

struct Arguments {
  std::vector<std::string> files;
  bool verbose = false;
  bool modelExport = false;
  bool optimize = false;
  int32_t jobs = 0;  // every core the process may use
  ImportOptions import;
  std::string up;
};

void Describe(CLI::App& app, Arguments& a) {
  app.add_option("files", a.files, "MODEL [SKELETON] OUT")->type_name("FILE");
  app.add_flag("-v,--verbose", a.verbose, "Print the run's figures and stage times on stderr");
  app.add_option("-j,--jobs", a.jobs,
                 "Threads for the strip search (default: every core; the output is the same)")
      ->check(CLI::Range(1, 256));
  app.add_flag("--optimize", a.optimize,
               "Strips for the fewest entries and cache loads instead of the genetic search's");
  app.add_flag("--model-export", a.modelExport,
               "Read MODEL as a model export whatever its extension");
  AddImportOptions(app, a.import, a.up);
  app.set_version_flag("--version", std::string("stripconv ") + STRIPCONV_VERSION);
}

void PrintReport(const ConvertReport& r) {
  const double triangles = r.triangles > 0 ? r.triangles : 1;
  std::fprintf(stderr,
               "stripconv: %d triangles, %d vertices, %d groups, %d strips\n"
               "stripconv: %.3f entries and %.3f loads per triangle\n"
               "stripconv: load %.3f s, strips %.3f s, write %.3f s\n",
               r.triangles, r.vertices, r.groups, r.strips, static_cast<double>(r.entries) / triangles,
               static_cast<double>(r.loads) / triangles, r.loadSeconds, r.prepareSeconds,
               r.writeSeconds);
}

int UsageError(const CLI::App& app, const std::string& message) {
  std::fprintf(stderr, "stripconv: %s\n%s", message.c_str(), app.help().c_str());
  return 2;
}

int Failure(const Status& status) {
  std::fprintf(stderr, "stripconv: %s\n", status.ToString().c_str());
  return 1;
}

// Imports a scene into memory; the request then reads its bytes, and a
// scene with bones brings its own skeleton.
Status ImportInto(const Arguments& a, ImportResult& imported, ConvertRequest& request) {
  ImportOptions options = a.import;
  ApplyUpAxis(a.up, options);
  Status status = ImportSceneIsolated(request.modelPath, options, imported);
  if (!status.ok()) return status;
  request.modelBytes = &imported.model;
  if (!imported.skeleton.empty()) {
    request.skeletonPath = request.modelPath;
    request.skeletonBytes = &imported.skeleton;
  }
  return Status::Ok();
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app(kDescription, "stripconv");
  Arguments a;
  Describe(app, a);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("stripconv %s\n", STRIPCONV_VERSION);
    return 0;
  } catch (const CLI::ParseError& error) {
    return UsageError(app, error.what());
  }
  if (a.files.size() < 2) return UsageError(app, "expected MODEL [SKELETON] OUT");
  const bool scene = !a.modelExport && IsImportable(a.files[0]);
  if (a.files.size() == 3 && scene) {
    return UsageError(app, "a scene brings its own skeleton: give MODEL OUT");
  }

  ConvertRequest request;
  request.modelPath = a.files[0];
  request.outputBase = a.files.size() == 3 ? a.files[2] : a.files[1];
  if (a.files.size() == 3) request.skeletonPath = a.files[1];
  ImportResult imported;
  if (scene) {
    const Status status = ImportInto(a, imported, request);
    if (!status.ok()) return Failure(status);
  }

  request.strips.threads = a.jobs;
  request.strips.optimize = a.optimize;
  ProgressBar progress(stderr, ::isatty(STDERR_FILENO) != 0);
  request.strips.progress = [&progress](const StripProgress& p) {
    progress.Update(p.group, p.groupCount, p.generation, p.generationCount, p.bestCost);
  };
  ConvertReport report;
  const Status status = ConvertFiles(request, &report);
  progress.Finish();
  if (!status.ok()) return Failure(status);
  // Only after success: a failure is one line.
  for (const std::string& warning : imported.warnings) {
    std::fprintf(stderr, "stripconv: %s: warning: %s\n", request.modelPath.c_str(), warning.c_str());
  }
  if (a.verbose) {
    if (scene) std::fprintf(stderr, "stripconv: scene scale %g\n", static_cast<double>(imported.scale));
    PrintReport(report);
  }
  return 0;
}

}  // namespace stripconv
