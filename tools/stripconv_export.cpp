// stripconv-export INPUT OUTBASE: writes OUTBASE.model (and OUTBASE.skeleton
// when the scene has bones) from any format the import library reads.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "import/import_options_cli.h"
#include "import/import_sandbox.h"
#include "import/scene_import.h"
#include "io/binary_file.h"

namespace {

constexpr const char* kDescription =
    "Writes a 3D scene (glTF, FBX, OBJ, Collada, ...) as a model export OUTBASE.model, with\n"
    "its textures as TIM images, and, when the scene has bones, a skeleton file\n"
    "OUTBASE.skeleton. Both then convert with stripconv.";

int Report(const stripconv::Status& status) {
  std::fprintf(stderr, "stripconv-export: %s\n", status.ToString().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kDescription, "stripconv-export");
  std::string input, outputBase;
  std::string up;
  stripconv::ImportOptions options;
  app.add_option("INPUT", input, "the scene to read")->required();
  app.add_option("OUTBASE", outputBase, "output base name")->required();
  stripconv::AddImportOptions(app, options, up);
  app.add_flag("--verbose", options.verbose, "say which scale was used");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "stripconv-export: %s\n%s", error.what(), app.help().c_str());
    return 2;
  }
  stripconv::ApplyUpAxis(up, options);

  stripconv::ImportResult result;
  stripconv::Status status = stripconv::ImportSceneIsolated(input, options, result);
  if (!status.ok()) return Report(status);

  stripconv::BinaryFileWriter model(outputBase + ".model");
  stripconv::BinaryFileWriter skeleton(outputBase + ".skeleton");
  const bool skinned = !result.skeleton.empty();
  model.Write(result.model.data(), result.model.size());
  if (skinned) skeleton.Write(result.skeleton.data(), result.skeleton.size());
  // Both are staged before either replaces an earlier file.
  status = model.Stage();
  if (status.ok() && skinned) status = skeleton.Stage();
  if (status.ok()) status = model.Commit();
  if (status.ok() && skinned) status = skeleton.Commit();
  if (!status.ok()) {
    model.Discard();
    skeleton.Discard();
    return Report(status);
  }
  // Only after success: a failure is one line.
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "stripconv-export: %s: warning: %s\n", input.c_str(), warning.c_str());
  }
  if (options.verbose) {
    std::fprintf(stderr, "stripconv-export: %s: scale %g (%s)\n", input.c_str(),
                 static_cast<double>(result.scale), options.scale > 0 ? "given" : "chosen");
  }
  return 0;
}
