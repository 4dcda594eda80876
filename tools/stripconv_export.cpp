// stripconv-export INPUT OUTBASE: writes OUTBASE.model (and OUTBASE.skeleton
// when the scene has bones) from any format the import library reads.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/depfile.h"
#include "cli/cli_style.h"
#include "cli/import_options_cli.h"
#include "cli/simplify_options_cli.h"
#include "import/import_sandbox.h"
#include "import/scene_import.h"
#include "io/binary_file.h"
#include "io/escaped_text.h"
#include "io/file_set_commit.h"
#include "model/model_file.h"
#include "simplify/model_simplify.h"
#include "skeleton/skeleton.h"

namespace {

// Runs one export from command line to files on disk. ParseArguments fills an ExportRequest, the
// import produces the model and skeleton bytes in an ImportResult, SimplifyExport optionally
// replaces the model bytes in memory, and CommitOutputs hands all the outputs over as one set.
// Outputs are committed only after the earlier steps succeed, and each failure ends the run with a
// single report and a nonzero status.
constexpr const char* kDescription =
    "Writes a 3D scene (glTF, FBX, OBJ, Collada, ...; stripconv --formats lists them)\n"
    "as a model export OUTBASE.model, with its textures as TIM images, and, when the\n"
    "scene has bones, a skeleton file OUTBASE.skeleton. Both then convert with\n"
    "stripconv. Exit status: 0 written, 1 failed, 2 usage error.";

// Returns the exit status for a failed run, so main can report and leave in one statement.
int Report(const stripconv::Status& status) {
  std::fprintf(stderr, "stripconv-export: %s\n", stripconv::PrintableName(status.ToString()).c_str());
  return 1;
}

// Gives status 2, which keeps a wrong command line apart from a failed export, status 1.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "stripconv-export: %s\ntry 'stripconv-export --help'\n",
               stripconv::PrintableName(message).c_str());
  return 2;
}

int PrintToStdout(const std::string& text) { return stripconv::cli::PrintToStdout("stripconv-export", text); }

// Filled by ParseArguments and only read afterwards. An empty depfile means that none was asked
// for.
struct ExportRequest {
  std::string input, outputBase, depfile;
  bool verbose = false, quiet = false;
  stripconv::ImportOptions options;
  stripconv::SimplifyOptions simplify;
};

// Returns the exit status when the run ends here, or -1 to go on.
int ParseArguments(int argc, char** argv, ExportRequest& request) {
  CLI::App app(kDescription, "stripconv-export");
  app.formatter(std::make_shared<stripconv::cli::HelpFormatter>("stripconv-export [options] INPUT OUTBASE"));
  // Holds the raw option text until parsing is over. The options write into the variables bound to
  // them, so these have to outlive app.parse.
  std::string up;
  app.add_option("INPUT", request.input, "the scene to read")->required();
  app.add_option("OUTBASE", request.outputBase, "output base name")->required();
  app.add_flag("-v,--verbose", request.verbose, "say which scale was used and what was written");
  app.add_flag("-q,--quiet", request.quiet, "print no warnings");
  stripconv::AddImportOptions(app, request.options, up);
  stripconv::AddSimplifyOptions(app, request.simplify);
  app.add_option("--depfile", request.depfile, "also write a Make-style depfile listing every file read")
      ->type_name("FILE");
  app.set_version_flag("--version", std::string("stripconv-export ") + STRIPCONV_VERSION, "print the version and exit");
  app.get_help_ptr()->description("print this help and exit");
  // CLI11 reports help and version requests as exceptions too. ParseError is the base class of the
  // others, so its handler has to stay last or it would turn --help into a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return PrintToStdout(app.help());
  } catch (const CLI::CallForVersion&) {
    return PrintToStdout(std::string("stripconv-export ") + STRIPCONV_VERSION + "\n");
  } catch (const CLI::ExtrasError& error) {
    return UsageError(stripconv::cli::ExtrasMessage(error));
  } catch (const CLI::RequiredError&) {
    return UsageError("expected INPUT OUTBASE");
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  const std::string& outputBase = request.outputBase;
  // The suffixes are appended directly, so "out/" would give "out/.model", a file with no base
  // name.
  if (outputBase.empty() || outputBase.back() == '/') {
    return UsageError("OUTBASE '" + outputBase + "' is not a base name: give one such as out/model");
  }
  // These settings depend on several options, so they are derived once parsing has filled them all
  // in.
  stripconv::ApplyUpAxis(up, request.options);
  request.options.verbose = request.verbose;
  // Tells the import that simplification follows; main makes the same Asked() test before it calls
  // SimplifyExport.
  request.options.simplifyAfter = request.simplify.Asked();
  return -1;
}

// Writes the model export, the skeleton file of a skinned scene and the
// depfile as one change on disk, as stripconv's own outputs: a scene without
// bones takes away the skeleton file that an earlier export left.
stripconv::Status CommitOutputs(const ExportRequest& request, const stripconv::ImportResult& result,
                                std::vector<std::string>& removed) {
  stripconv::BinaryFileWriter model(request.outputBase + ".model");
  // Created even for a scene without bones, because its path is then needed for the list of stale
  // files.
  stripconv::BinaryFileWriter skeleton(request.outputBase + ".skeleton");
  const bool skinned = !result.skeleton.empty();
  stripconv::BinaryFileWriter depfileWriter(request.depfile);
  // The depfile is checked and formatted before the commit, so a bad depfile path leaves the
  // outputs on disk untouched. Its targets name the skeleton only when one is written.
  if (!request.depfile.empty()) {
    std::vector<std::string> targets{model.Path()};
    if (skinned) targets.push_back(skeleton.Path());
    stripconv::Status status = stripconv::CheckDepfilePath(request.depfile, targets);
    if (status.ok()) status = stripconv::FormatDepfile(targets, result.filesRead, depfileWriter);
    if (!status.ok()) return status;
  }
  model.Write(result.model.data(), result.model.size());
  if (skinned) skeleton.Write(result.skeleton.data(), result.skeleton.size());
  // The list holds pointers to the local writers, so the commit has to finish before this function
  // returns.
  std::vector<stripconv::BinaryFileWriter*> files = {&model};
  std::vector<std::string> stale;
  if (skinned) {
    files.push_back(&skeleton);
  } else {
    stale.push_back(skeleton.Path());
  }
  if (!request.depfile.empty()) files.push_back(&depfileWriter);
  return stripconv::CommitFileSet(files, stale, &removed);
}

// The model export's faces simplified as stripconv would simplify them, so
// that converting the export gives the same mesh file as converting the scene.
stripconv::Status SimplifyExport(const ExportRequest& request, stripconv::ImportResult& result) {
  stripconv::ModelFile model;
  // Parses the bytes that the import just produced instead of a file on disk. A failure here or in
  // the skeleton returns before result.model is changed.
  STRIPCONV_RETURN_IF_ERROR(model.LoadBytes(result.model, request.input));
  stripconv::Skeleton skeleton;
  stripconv::EmptySkeleton oneBone;
  if (!result.skeleton.empty()) STRIPCONV_RETURN_IF_ERROR(skeleton.LoadBytes(result.skeleton, request.input));
  // The cast gives both branches one type, so bones refers to whichever object applies without
  // copying it. Both are declared outside the conditional so that they outlive the reference.
  const stripconv::SkeletonSource& bones =
      result.skeleton.empty() ? static_cast<const stripconv::SkeletonSource&>(oneBone) : skeleton;
  const stripconv::SimplifyFigures figures = stripconv::SimplifyModelFaces(model, bones, request.simplify);
  // Replaces the imported bytes, so CommitOutputs writes the simplified model and ReportWritten
  // gives its size. The skeleton bytes stay as imported.
  result.model = model.BytesWithFaces();
  if (request.verbose) {
    std::fprintf(stderr, "stripconv-export: %s: simplified %lld triangles to %lld, error %.5f of the diagonal\n",
                 request.input.c_str(), static_cast<long long>(figures.before), static_cast<long long>(figures.after),
                 figures.error);
  }
  return stripconv::Status::Ok();
}

// Names the stale files that the commit put in removed, so a bone-free export with no old skeleton
// to remove prints no such line.
void ReportWritten(const ExportRequest& request, const stripconv::ImportResult& result,
                   const std::vector<std::string>& removed) {
  for (const std::string& file : removed) {
    std::fprintf(stderr, "stripconv-export: removed the stale %s (this scene has no bones)\n",
                 stripconv::PrintableName(file).c_str());
  }
  std::string written = request.outputBase + ".model (" + std::to_string(result.model.size()) + " bytes)";
  if (!result.skeleton.empty()) {
    written += " and " + request.outputBase + ".skeleton (" + std::to_string(result.skeleton.size()) + " bytes)";
  }
  std::fprintf(stderr, "stripconv-export: wrote %s\n", stripconv::PrintableName(written).c_str());
}

}  // namespace

// One status runs through checking, import and simplification: each step is skipped once an
// earlier one has failed, so the first failure is the one reported.
int main(int argc, char** argv) {
  ExportRequest request;
  // Zero also ends the run here, after help or version output; only the negative value goes on to
  // the export.
  if (const int exitStatus = ParseArguments(argc, argv, request); exitStatus >= 0) return exitStatus;

  // The import library's own message for a missing file is vaguer.
  stripconv::Status status = stripconv::CheckInputFile(request.input);
  stripconv::ImportResult result;
  if (status.ok()) status = stripconv::ImportSceneIsolated(request.input, request.options, result);
  if (status.ok() && request.simplify.Asked()) status = SimplifyExport(request, result);
  if (!status.ok()) return Report(status);

  std::vector<std::string> removed;
  status = CommitOutputs(request, result, removed);
  // Past this point the outputs are in place, and the remaining messages do not change the exit
  // status.
  if (!status.ok()) return Report(status);
  if (request.verbose) ReportWritten(request, result, removed);
  // Only after success, so that a failure is one line.
  if (!request.quiet) {
    for (const std::string& warning : result.warnings) {
      std::fprintf(stderr, "stripconv-export: %s: warning: %s\n", stripconv::PrintableName(request.input).c_str(),
                   stripconv::PrintableName(warning).c_str());
    }
  }
  // Independent of --quiet, which silences only the warnings: with both flags the scale is still
  // printed.
  if (request.verbose) {
    // A positive scale in the options counts as given; otherwise the label says chosen. The number
    // printed is the one the import returned.
    std::fprintf(stderr, "stripconv-export: %s: scale %g (%s)\n", stripconv::PrintableName(request.input).c_str(),
                 static_cast<double>(result.scale), request.options.scale > 0 ? "given" : "chosen");
  }
  return 0;
}
