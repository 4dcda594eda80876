// The stripconv command line: options, usage errors, the run and what it prints.

#include "cli/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/progress_bar.h"
#include "app/run_report.h"
#include "cli/batch_run.h"
#include "cli/cli_style.h"
#include "cli/import_options_cli.h"
#include "cli/simplify_options_cli.h"
#include "import/file_extension.h"
#include "import/import_sandbox.h"
#include "import/scene_formats.h"
#include "import/scene_import.h"
#include "io/escaped_text.h"
#include "model/model_file.h"
#include "strip/strip_options.h"

namespace stripconv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage = "stripconv [options] MODEL [SKELETON] OUT";
constexpr const char* kStdoutName = "-";  // --report - writes to standard output

constexpr const char* kDescription =
    "Converts a model export (and optionally a skeleton file), or a scene, into a\n"
    "mesh file OUT.dsm (and a pose file OUT.dbp) for the 62-slot strip renderer.\n\n"
    "  stripconv [options] MODEL OUT\n"
    "  stripconv [options] MODEL SKELETON OUT\n"
    "  stripconv [options] --out-dir DIR MODEL...\n\n"
    "With three files the second is the skeleton; with two, or more than three,\n"
    "only the first two count. A MODEL in a format the scene import reads (glTF,\n"
    "FBX, OBJ, Collada, ...; see --formats) is imported first; a scene with bones\n"
    "writes OUT.dbp as well. Exit status: 0 written, 1 failed, 2 usage error.";

struct Arguments {
  std::vector<std::string> files;
  bool verbose = false;
  bool quiet = false;
  bool modelExport = false;
  bool optimize = false;
  bool formats = false;
  int32_t jobs = 0;  // every core the process may use
  std::string reportPath;
  ImportOptions import;
  SimplifyOptions simplify;
  std::string up;
  std::string depfile;
  std::string outDir;
  std::string pose;  // "yes" or "no": whether the run must write OUT.dbp; "": as the model has it
  bool sameScale = false;
  bool summaryLine = false;                       // a batch's own run: one line on stdout after success
  bool printScale = false;                        // a batch's probe: the scene's scale on stdout, nothing written
  std::vector<const CLI::Option*> importOptions;  // for the warning when they have no effect
};

void Describe(CLI::App& app, Arguments& a) {
  app.formatter(std::make_shared<cli::HelpFormatter>(kUsage));
  app.add_option("files", a.files, "MODEL [SKELETON] OUT")->group("");
  app.add_flag("-v,--verbose", a.verbose, "print the run's figures and stage times on stderr");
  app.add_flag("-q,--quiet", a.quiet, "print no warnings and no progress line");
  app.add_option("-j,--jobs", a.jobs,
                 "threads for the strip search, 1 to 256 (default: every core, " + std::to_string(UsableCoreCount()) +
                     " here); the output is the same for any N")
      ->type_name("N")
      ->check(cli::WholeNumber(1, 256));
  app.add_flag("--optimize", a.optimize,
               "strips for the fewest entries and cache loads instead of the genetic search's");
  AddSimplifyOptions(app, a.simplify);
  app.add_flag("--model-export", a.modelExport, "read MODEL as a model export whatever its extension");
  app.add_option("--report", a.reportPath, "write the run's figures as JSON to FILE ('-': standard output)")
      ->type_name("FILE");
  app.add_flag("--formats", a.formats, "list the scene formats this build reads, and exit");
  const size_t before = app.get_options().size();
  AddImportOptions(app, a.import, a.up);
  const std::vector<CLI::Option*> all = app.get_options();
  a.importOptions.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  app.add_option("--depfile", a.depfile, "also write a Make-style depfile listing every file read")->type_name("FILE");
  app.add_option("--out-dir", a.outDir,
                 "convert each of the files given, all of them MODELs, into DIR/<name>.dsm (and .dbp), "
                 "in parallel, with one summary line each; the exit status is the worst run's")
      ->type_name("DIR");
  app.add_flag("--same-scale", a.sameScale,
               "with --out-dir: convert every scene at one scale, the largest one's automatic scale, so "
               "that the parts of a model keep their sizes (the summary lines show it)");
  app.add_option("--pose", a.pose,
                 "yes: the run must write OUT.dbp, and fails for a model without bones; no: it must "
                 "not, and fails for one with bones (for build tools that declare their outputs)")
      ->type_name("yes|no")
      ->check(cli::OneOf({"yes", "no"}));
  app.add_flag("--summary-line", a.summaryLine)->group("");
  app.add_flag("--print-scale", a.printScale)->group("");
  app.set_version_flag("--version", std::string("stripconv ") + STRIPCONV_VERSION, "print the version and exit");
  app.get_help_ptr()->description("print this help and exit");
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "stripconv: %s\ntry 'stripconv --help'\n", PrintableName(message).c_str());
  return 2;
}

// The options of a batch, as each of its runs takes them: every option given
// but the batch's own and the files.
BatchRequest DescribeBatch(const CLI::App& app, const Arguments& a) {
  BatchRequest batch{a.files, a.outDir, a.sameScale, a.jobs, {}};
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    if (option->count() == 0 || !option->nonpositional() || name == "--out-dir" || name == "--same-scale" ||
        name == "--jobs") {
      continue;
    }
    if (option->get_expected_max() == 0) {  // a flag
      batch.options.push_back(name);
      continue;
    }
    for (const std::string& value : option->results()) batch.options.insert(batch.options.end(), {name, value});
  }
  return batch;
}

int Failure(const Status& status) {
  std::fprintf(stderr, "stripconv: %s\n", PrintableName(status.ToString()).c_str());
  return 1;
}

// Help, version and format lists go to stdout; a stdout that cannot take
// them (a full disk, a closed pipe) is a failure, not a success.
int PrintToStdout(const std::string& text) { return cli::PrintToStdout("stripconv", text); }

std::string FormatsText() {
  std::string text = "Scene formats this build reads through the Open Asset Import Library:\n";
  for (const SceneFormat& format : ReadableSceneFormats()) {
    std::string extensions;
    for (const std::string& e : format.extensions) extensions += (extensions.empty() ? "" : " ") + e;
    char line[256];
    std::snprintf(line, sizeof line, "  %-24s %s\n", extensions.c_str(), format.name.c_str());
    text += line;
  }
  text +=
      "Files ending in .model or .bin, or without an extension, are model exports;\n"
      "--model-export reads any MODEL as one.\n";
  return text;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

void Warn(std::vector<RunWarning>& warnings, const std::string& file, const std::string& message) {
  warnings.push_back({file, message});
}

// Checked before anything runs, so a bad command line costs nothing.
std::string CheckFiles(const Arguments& a, bool scene) {
  if (a.files.size() < 2) return "expected MODEL [SKELETON] OUT";
  const std::string& out = a.files.size() == 3 ? a.files[2] : a.files[1];
  if (out.empty()) return "OUT is empty: give the base name of the output files, such as out/model";
  if (out.back() == '/') {
    return "OUT '" + out + "' ends in '/': give the base name of the output files, such as " + out + "model";
  }
  if (a.files.size() == 3 && scene) return "a scene brings its own skeleton: give MODEL OUT";
  // What a shell glob gives: OUT.dsm written beside the second model, which is
  // never converted. Names without these extensions may be meant as they are.
  std::error_code ignored;
  if ((IsImportable(out) || HasExtension(out, ".model") || HasExtension(out, ".skeleton")) &&
      std::filesystem::is_regular_file(out, ignored)) {
    return "OUT '" + out + "' is an existing model or scene, not an output base name; to convert " +
           "several files give --out-dir DIR";
  }
  return {};
}

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

// The report must not replace what the run reads or writes.
std::string CheckReportPath(const Arguments& a, const ConvertRequest& request) {
  if (a.reportPath.empty() || a.reportPath == kStdoutName) return {};
  const std::string& base = request.outputBase;
  for (const std::string& other : {request.modelPath, request.skeletonPath, base + ".dsm", base + ".dbp", a.depfile}) {
    if (!other.empty() && SamePath(a.reportPath, other)) {
      return "--report: " + a.reportPath + " would overwrite an input or an output";
    }
  }
  return {};
}

// What the command line asks for that will not happen.
std::vector<RunWarning> CommandLineWarnings(const Arguments& a, bool scene, const std::string& model) {
  std::vector<RunWarning> warnings;
  if (a.files.size() > 3) {
    const std::vector<std::string> ignored(a.files.begin() + 2, a.files.end());
    Warn(warnings, "",
         "only the first two of " + std::to_string(a.files.size()) +
             " files count (MODEL OUT); ignored: " + JoinNames(ignored));
  }
  const std::string& out = a.files.size() == 3 ? a.files[2] : a.files[1];
  for (const char* suffix : {".dsm", ".dbp"}) {
    if (out.ends_with(suffix)) {
      const std::string base = out.substr(0, out.size() - 4);
      Warn(warnings, "",
           "OUT is a base name: '" + out + "' writes " + out + ".dsm (give '" + base + "' to write " + base + ".dsm)");
    }
  }
  if (scene) return warnings;
  // A model export's skeleton has the same stem; without it the mesh is a
  // heap of parts in the space of their bones.
  const std::filesystem::path skeleton = std::filesystem::path(model).replace_extension(".skeleton");
  std::error_code ignored;
  if (a.files.size() != 3 && skeleton != model && std::filesystem::is_regular_file(skeleton, ignored)) {
    Warn(warnings, model,
         "no skeleton given, though " + skeleton.string() + " lies beside it; give MODEL " +
             "SKELETON OUT to convert it with its bones");
  }
  std::vector<std::string> given;
  for (const CLI::Option* option : a.importOptions) {
    if (option->count() > 0) given.push_back(option->get_name());
  }
  if (!given.empty()) {
    Warn(warnings, model, JoinNames(given) + (given.size() == 1 ? " has" : " have") + " no effect on a model export");
  }
  return warnings;
}

RunFacts DescribeRun(const Arguments& a, bool scene, const ConvertRequest& request, float sceneScale) {
  RunFacts facts;
  facts.model = request.modelPath;
  facts.skeleton = scene ? std::string() : request.skeletonPath;
  facts.scene = scene;
  facts.sceneScale = sceneScale;
  facts.optimize = a.optimize;
  facts.jobs = a.jobs;
  facts.mesh = request.outputBase + ".dsm";
  if (!request.skeletonPath.empty()) facts.pose = request.outputBase + ".dbp";
  return facts;
}

// Imports a scene into memory; the request then reads its bytes, and a
// scene with bones brings its own skeleton.
Status ImportInto(const Arguments& a, ImportResult& imported, ConvertRequest& request,
                  std::vector<RunWarning>& warnings) {
  // The import library's own message for a missing file is vaguer.
  Status status = CheckInputFile(request.modelPath);
  if (!status.ok()) return status;
  ImportOptions options = a.import;
  ApplyUpAxis(a.up, options);
  options.simplifyAfter = a.simplify.Asked();
  status = ImportSceneIsolated(request.modelPath, options, imported);
  if (!status.ok()) return status;
  for (const std::string& warning : imported.warnings) Warn(warnings, request.modelPath, warning);
  request.modelBytes = &imported.model;
  if (!imported.skeleton.empty()) {
    request.skeletonPath = request.modelPath;
    request.skeletonBytes = &imported.skeleton;
  }
  return Status::Ok();
}

// A file that the model export reader refuses, under an extension that is
// not the converter's own, was most likely meant for an importer.
void ExplainUnknownFormat(const std::string& model, Status& status) {
  if (status.file != model) return;
  const std::string why = WhyNotImportable(model);
  if (why.empty()) return;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(model, bytes).ok()) return;  // the file itself is at fault
  ModelFile probe;
  if (!probe.LoadBytes(std::move(bytes), model).ok()) status.message = why;
}

void PrintWarnings(const std::vector<RunWarning>& warnings) {
  for (const RunWarning& w : warnings) {
    if (w.file.empty()) {
      std::fprintf(stderr, "stripconv: warning: %s\n", PrintableName(w.message).c_str());
    } else {
      std::fprintf(stderr, "stripconv: %s: warning: %s\n", PrintableName(w.file).c_str(),
                   PrintableName(w.message).c_str());
    }
  }
}

constexpr int kGoOn = -1;  // from a phase that has not ended the run

// Returns the exit status when the run ends here, or kGoOn.
int ParseArguments(CLI::App& app, int argc, char** argv, const Arguments& a) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return PrintToStdout(app.help());
  } catch (const CLI::CallForVersion&) {
    return PrintToStdout(std::string("stripconv ") + STRIPCONV_VERSION + "\n");
  } catch (const CLI::ExtrasError& error) {
    return UsageError(cli::ExtrasMessage(error));
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  if (a.formats) return PrintToStdout(FormatsText());
  if (a.sameScale && a.outDir.empty()) return UsageError("--same-scale takes --out-dir DIR");
  if (!a.outDir.empty()) {
    if (!a.reportPath.empty() || !a.depfile.empty())
      return UsageError("--report and --depfile take one MODEL, not --out-dir");
    if (a.sameScale && a.import.scale != 0) return UsageError("--same-scale chooses the scale: give it or --scale");
  }
  return kGoOn;
}

// The request from the files given, and the warnings the command line itself
// earns; returns the exit status when it is refused, or kGoOn.
int PrepareRequest(const Arguments& a, bool scene, ConvertRequest& request, std::vector<RunWarning>& warnings) {
  if (const std::string problem = CheckFiles(a, scene); !problem.empty()) return UsageError(problem);
  request.modelPath = a.files[0];
  request.outputBase = a.files.size() == 3 ? a.files[2] : a.files[1];
  if (a.files.size() == 3) request.skeletonPath = a.files[1];
  if (const std::string problem = CheckReportPath(a, request); !problem.empty()) return UsageError(problem);
  warnings = CommandLineWarnings(a, scene, request.modelPath);
  if (!a.reportPath.empty() && a.reportPath != kStdoutName) {
    const Status writable = CheckWritableOutput(a.reportPath);
    if (!writable.ok()) return Failure(writable);
  }
  return kGoOn;
}

Status ConvertWithProgress(const Arguments& a, ConvertRequest& request, ConvertReport& report) {
  request.strips.threads = a.jobs;
  request.strips.optimize = a.optimize;
  request.simplify = a.simplify;
  ProgressBar progress(stderr, !a.quiet && ::isatty(STDERR_FILENO) != 0);
  request.strips.progress = [&progress](const StripProgress& p) {
    progress.Update({p.group, p.groupCount, p.generation, p.generationCount, p.bestCost, p.share});
  };
  const Status status = ConvertFiles(request, &report);
  progress.Finish();
  return status;
}

// Every warning of the run: the command line's and the import's, then the
// dropped triangles'.
std::vector<RunWarning> AllWarnings(const ConvertRequest& request, const ConvertReport& report,
                                    std::vector<RunWarning> warnings) {
  for (RunWarning& w : DroppedTriangleWarnings(request.modelPath, report)) warnings.push_back(std::move(w));
  return warnings;
}

// Only after success, so that a failure is one line.
void PrintRunWarnings(const Arguments& a, const std::vector<RunWarning>& earlier, const std::vector<RunWarning>& all) {
  if (!a.quiet) PrintWarnings(earlier);
  // With -v the figures name every cause already.
  if (!a.quiet && !a.verbose) PrintWarnings({all.begin() + static_cast<std::ptrdiff_t>(earlier.size()), all.end()});
}

// A build tool declares the outputs before the run: one it does not expect
// would be unknown to it, and one that never comes would rerun every build.
Status CheckPoseAsked(const Arguments& a, const ConvertRequest& request) {
  const bool pose = !request.skeletonPath.empty();
  if (a.pose == "no" && pose) {
    return Status::Fail(request.modelPath, "has bones, so its mesh comes with " + request.outputBase +
                                               ".dbp, which --pose no forbids (in stripconv_add_model, add POSE)");
  }
  if (a.pose == "yes" && !pose) {
    return Status::Fail(request.modelPath, "has no bones, so no " + request.outputBase +
                                               ".dbp is written, which --pose yes asks for (in stripconv_add_model, "
                                               "remove POSE)");
  }
  return Status::Ok();
}

std::string FormatScale(float scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(scale));
  return text;
}

// A batch's line for one model: what it wrote, and the scale that matters when
// parts are converted apart.
std::string SummaryLine(const RunFacts& facts, const ConvertReport& report) {
  std::string line = PrintableName(facts.model) + ": wrote " + PrintableName(facts.mesh) +
                     (facts.pose.empty() ? "" : " and " + PrintableName(facts.pose)) + ", " +
                     std::to_string(report.totals.Drawn()) +
                     (report.totals.Drawn() == 1 ? " drawn triangle" : " drawn triangles");
  if (facts.scene) line += ", scale " + ScaleText(facts.sceneScale);
  return line + "\n";
}

void PrintVerbose(const RunFacts& facts, const ConvertReport& report) {
  std::fputs(VerboseText(facts, report).c_str(), stderr);
  for (const std::string& file : report.removedFiles) {
    std::fprintf(stderr, "stripconv: removed the stale %s (this model has no skeleton)\n", PrintableName(file).c_str());
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  CLI::App app(kDescription, "stripconv");
  Arguments a;
  Describe(app, a);
  if (const int exitStatus = ParseArguments(app, argc, argv, a); exitStatus != kGoOn) return exitStatus;
  if (!a.outDir.empty()) {
    const BatchRequest batch = DescribeBatch(app, a);
    if (const std::string problem = CheckBatch(batch); !problem.empty()) return UsageError(problem);
    return RunBatch(batch);
  }
  const bool scene = !a.files.empty() && !a.modelExport && IsImportable(a.files[0]);
  ConvertRequest request;
  std::vector<RunWarning> warnings;
  if (const int exitStatus = PrepareRequest(a, scene, request, warnings); exitStatus != kGoOn) return exitStatus;

  ImportResult imported;
  const Clock::time_point importStart = Clock::now();
  Status status = scene ? ImportInto(a, imported, request, warnings) : Status::Ok();
  const double importSeconds = std::chrono::duration<double>(Clock::now() - importStart).count();
  if (!status.ok()) return Failure(status);
  status = CheckPoseAsked(a, request);
  if (!status.ok()) return Failure(status);
  if (a.printScale) return PrintToStdout(scene ? FormatScale(imported.scale) + "\n" : "\n");
  request.depfilePath = a.depfile;
  request.filesRead = imported.filesRead;
  const auto factsOf = [&](const ConvertReport& figures) {
    RunFacts facts = DescribeRun(a, scene, request, imported.scale);
    facts.importCollapsed = static_cast<int64_t>(imported.collapsedFaces);
    facts.importSeconds = importSeconds;
    facts.warnings = AllWarnings(request, figures, warnings);
    facts.totalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return facts;
  };
  // Made before the commit, so that the report goes to disk with the outputs;
  // on standard output it follows them.
  if (a.reportPath != kStdoutName) request.reportPath = a.reportPath;
  request.reportText = [&](const ConvertReport& figures) { return ReportJson(factsOf(figures), figures); };

  ConvertReport report;
  status = ConvertWithProgress(a, request, report);
  if (!status.ok()) {
    if (!scene && !a.modelExport) ExplainUnknownFormat(request.modelPath, status);
    return Failure(status);
  }
  const RunFacts facts = factsOf(report);
  PrintRunWarnings(a, warnings, facts.warnings);
  if (a.verbose) PrintVerbose(facts, report);
  if (a.summaryLine) PrintToStdout(SummaryLine(facts, report));
  if (a.reportPath == kStdoutName) return PrintToStdout(ReportJson(facts, report));
  return 0;
}

}  // namespace stripconv
