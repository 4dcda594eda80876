#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "app/convert.h"
#include "import/import_options_cli.h"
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

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app(kDescription, "stripconv");
  std::vector<std::string> files;
  app.add_option("files", files, "MODEL [SKELETON] OUT")->type_name("FILE");
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose, "Print the run's figures and stage times on stderr");
  bool modelExport = false;
  app.add_flag("--model-export", modelExport,
               "Read MODEL as a model export whatever its extension");
  ImportOptions importOptions;
  std::string up;
  AddImportOptions(app, importOptions, up);
  app.set_version_flag("--version", std::string("stripconv ") + STRIPCONV_VERSION);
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
  if (files.size() < 2) return UsageError(app, "expected MODEL [SKELETON] OUT");

  ConvertRequest request;
  request.modelPath = files[0];
  const bool scene = !modelExport && IsImportable(files[0]);
  if (files.size() == 3 && scene) {
    return UsageError(app, "a scene brings its own skeleton: give MODEL OUT");
  }
  if (files.size() == 3) {
    request.skeletonPath = files[1];
    request.outputBase = files[2];
  } else {
    request.outputBase = files[1];
  }

  ImportResult imported;
  if (scene) {
    ApplyUpAxis(up, importOptions);
    const Status status = ImportScene(files[0], importOptions, imported);
    if (!status.ok()) return Failure(status);
    for (const std::string& warning : imported.warnings) {
      std::fprintf(stderr, "stripconv: %s: warning: %s\n", files[0].c_str(), warning.c_str());
    }
    request.modelBytes = &imported.model;
    if (!imported.skeleton.empty()) {
      request.skeletonPath = files[0];
      request.skeletonBytes = &imported.skeleton;
    }
  }

  ConvertReport report;
  const Status status = ConvertFiles(request, &report);
  if (!status.ok()) return Failure(status);
  if (verbose) {
    if (scene) std::fprintf(stderr, "stripconv: scene scale %g\n", static_cast<double>(imported.scale));
    PrintReport(report);
  }
  return 0;
}

}  // namespace stripconv
