// The stripconv command line: options, usage errors, the run and what it prints.

#include "app/cli.h"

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
#include "import/cli_style.h"
#include "import/import_options_cli.h"
#include "import/import_sandbox.h"
#include "import/scene_formats.h"
#include "import/scene_import.h"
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
    "  stripconv [options] MODEL SKELETON OUT\n\n"
    "With three files the second is the skeleton; with two, or more than three,\n"
    "only the first two count. A MODEL in a format the scene import reads (glTF,\n"
    "FBX, OBJ, Collada, ...; see --formats) is imported first; a scene with bones\n"
    "writes OUT.dbp as well. Exit status: 0 written, 1 failed, 2 usage error.";

// CLI11 writes the parsed values straight into these fields through the references bound in
// Describe, so the defaults here are what the run uses for an option that is not given.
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
  // Kept apart from import as plain text; ImportInto folds it into its own copy of the import
  // options through ApplyUpAxis.
  std::string up;
  std::string depfile;
  std::vector<const CLI::Option*> importOptions;  // for the warning when they have no effect
};

// Binds each option to a field of a, so a has to outlive the parse. In return a.importOptions
// points at options that app owns, so app has to outlive a.
void Describe(CLI::App& app, Arguments& a) {
  app.formatter(std::make_shared<cli::HelpFormatter>(kUsage));
  // An empty group hides the positional files from the option list of the help; kUsage and
  // kDescription explain them instead.
  app.add_option("files", a.files, "MODEL [SKELETON] OUT")->group("");
  app.add_flag("-v,--verbose", a.verbose, "print the run's figures and stage times on stderr");
  app.add_flag("-q,--quiet", a.quiet, "print no warnings and no progress line");
  // The accepted range starts at 1, so a jobs value of 0 after parsing means that -j was not
  // given.
  app.add_option("-j,--jobs", a.jobs,
                 "threads for the strip search, 1 to 256 (default: every core, " +
                     std::to_string(UsableCoreCount()) + " here); the output is the same for any N")
      ->type_name("N")
      ->check(cli::WholeNumber(1, 256));
  app.add_flag("--optimize", a.optimize,
               "strips for the fewest entries and cache loads instead of the genetic search's");
  app.add_flag("--model-export", a.modelExport, "read MODEL as a model export whatever its extension");
  app.add_option("--report", a.reportPath, "write the run's figures as JSON to FILE ('-': standard output)")
      ->type_name("FILE");
  app.add_flag("--formats", a.formats, "list the scene formats this build reads, and exit");
  // Import options are recognised by their position: whatever AddImportOptions appends after this
  // count is one. An option of another kind must be added before this line or after the list is
  // taken, as --depfile is, or it would be reported as having no effect on a model export.
  const size_t before = app.get_options().size();
  AddImportOptions(app, a.import, a.up);
  const std::vector<CLI::Option*> all = app.get_options();
  a.importOptions.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  app.add_option("--depfile", a.depfile, "also write a Make-style depfile listing every file read")
      ->type_name("FILE");
  app.set_version_flag("--version", std::string("stripconv ") + STRIPCONV_VERSION,
                       "print the version and exit");
  app.get_help_ptr()->description("print this help and exit");
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "stripconv: %s\ntry 'stripconv --help'\n", message.c_str());
  return 2;
}

int Failure(const Status& status) {
  std::fprintf(stderr, "stripconv: %s\n", status.ToString().c_str());
  return 1;
}

// Help, version and format lists go to stdout; a stdout that cannot take
// them (a full disk, a closed pipe) is a failure, not a success.
int PrintToStdout(const std::string& text) {
  // Cleared first, so that a value left by an earlier call is not blamed for this failure; if it
  // is still 0 afterwards the message falls back to "write error".
  errno = 0;
  if (cli::WriteAll(stdout, text)) return 0;
  std::fprintf(stderr, "stripconv: cannot write to standard output: %s\n",
               errno != 0 ? std::strerror(errno) : "write error");
  return 1;
}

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

// One name gives "a", two give "a and b", three give "a, b and c"; an empty list gives an empty
// text.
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
  // Every later files[0] and files[1] relies on this check having passed.
  if (a.files.size() < 2) return "expected MODEL [SKELETON] OUT";
  // Exactly three files put OUT last; two, or four and more, put it second. CommandLineWarnings
  // and PrepareRequest choose in the same way, and the three places have to agree.
  const std::string& out = a.files.size() == 3 ? a.files[2] : a.files[1];
  if (out.empty()) return "OUT is empty: give the base name of the output files, such as out/model";
  // The suffixes are appended directly to OUT, so "build/" would name the file "build/.dsm"; the
  // message suggests "build/model".
  if (out.back() == '/') {
    return "OUT '" + out + "' ends in '/': give the base name of the output files, such as " + out + "model";
  }
  // With four or more files only MODEL and OUT count, so a scene passes here and the surplus is
  // merely warned about.
  if (a.files.size() == 3 && scene) return "a scene brings its own skeleton: give MODEL OUT";
  return {};
}

// Compares resolved paths rather than spelling. The weak form also accepts a path whose last parts
// do not exist yet, as is usual for outputs before a first run.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

// The report must not replace what the run reads or writes.
std::string CheckReportPath(const Arguments& a, const ConvertRequest& request) {
  if (a.reportPath.empty() || a.reportPath == kStdoutName) return {};
  const std::string& base = request.outputBase;
  // Whether a scene has bones is not known before its import, so the .dbp name is guarded even if
  // no pose file comes of it. An empty skeletonPath is passed over below.
  for (const std::string& other : {request.modelPath, request.skeletonPath, base + ".dsm", base + ".dbp"}) {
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
    // For the files A B C D this takes C and D, and the warning ends in "ignored: C and D".
    const std::vector<std::string> ignored(a.files.begin() + 2, a.files.end());
    Warn(warnings, "", "only the first two of " + std::to_string(a.files.size()) +
                           " files count (MODEL OUT); ignored: " + JoinNames(ignored));
  }
  const std::string& out = a.files.size() == 3 ? a.files[2] : a.files[1];
  for (const char* suffix : {".dsm", ".dbp"}) {
    if (out.ends_with(suffix)) {
      // Both suffixes are four characters long. With OUT "out/m.dsm" the run writes
      // "out/m.dsm.dsm", and the warning offers "out/m" instead.
      const std::string base = out.substr(0, out.size() - 4);
      Warn(warnings, "", "OUT is a base name: '" + out + "' writes " + out + ".dsm (give '" + base + "' to write " +
                             base + ".dsm)");
    }
  }
  // Import options do apply to a scene, so the check below is for model exports alone.
  if (scene) return warnings;
  std::vector<std::string> given;
  for (const CLI::Option* option : a.importOptions) {
    if (option->count() > 0) given.push_back(option->get_name());
  }
  if (!given.empty()) {
    Warn(warnings, model, JoinNames(given) + (given.size() == 1 ? " has" : " have") + " no effect on a model export");
  }
  return warnings;
}

// Needs the request as it stands after the import, because a skeleton path set there is what adds
// the pose file to the facts. For a scene that path merely repeats the model's, so the skeleton is
// left blank.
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
  status = ImportSceneIsolated(request.modelPath, options, imported);
  if (!status.ok()) return status;
  for (const std::string& warning : imported.warnings) Warn(warnings, request.modelPath, warning);
  // The request borrows these buffers instead of copying them, so imported has to stay alive and
  // unchanged until ConvertFiles returns.
  request.modelBytes = &imported.model;
  if (!imported.skeleton.empty()) {
    // A skeleton path that is not empty is what makes ConvertFiles write a pose file. The bytes
    // set next to it keep the scene from being opened as a skeleton file.
    request.skeletonPath = request.modelPath;
    request.skeletonBytes = &imported.skeleton;
  }
  return Status::Ok();
}

// A file that the model export reader refuses, under an extension that is
// not the converter's own, was most likely meant for an importer.
void ExplainUnknownFormat(const std::string& model, Status& status) {
  // A failure that names another file, such as the skeleton or an output, keeps its own message.
  if (status.file != model) return;
  const std::string why = WhyNotImportable(model);
  if (why.empty()) return;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(model, bytes).ok()) return;  // the file itself is at fault
  ModelFile probe;
  // Loading the bytes again separates the causes: if they load as a model export, the run failed
  // at a later stage and its message stands; if they do not, the format is the likelier
  // explanation.
  if (!probe.LoadBytes(std::move(bytes), model).ok()) status.message = why;
}

Status WriteReport(const std::string& path, const std::string& json) {
  BinaryFileWriter writer(path);
  writer.Write(json.data(), json.size());
  Status status = writer.Stage();
  // Commit runs only after Stage has succeeded; the status returned is that of the first step to
  // fail.
  if (status.ok()) status = writer.Commit();
  return status;
}

void PrintWarnings(const std::vector<RunWarning>& warnings) {
  for (const RunWarning& w : warnings) {
    // Warnings about the command line itself carry no file name.
    if (w.file.empty()) {
      std::fprintf(stderr, "stripconv: warning: %s\n", w.message.c_str());
    } else {
      std::fprintf(stderr, "stripconv: %s: warning: %s\n", w.file.c_str(), w.message.c_str());
    }
  }
}

// Negative, so it cannot be mistaken for the exit statuses 0, 1 and 2.
constexpr int kGoOn = -1;  // from a phase that has not ended the run

// Returns the exit status when the run ends here, or kGoOn.
int ParseArguments(CLI::App& app, int argc, char** argv, const Arguments& a) {
  try {
    // CLI11 reports help, version and surplus arguments as exceptions derived from ParseError, so
    // their handlers have to stand before the general one, which would otherwise turn --help into
    // a usage error.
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
  // Answered before the files are checked, since --formats needs no MODEL or OUT.
  if (a.formats) return PrintToStdout(FormatsText());
  return kGoOn;
}

// The request from the files given, and the warnings the command line itself
// earns; returns the exit status when it is refused, or kGoOn.
int PrepareRequest(const Arguments& a, bool scene, ConvertRequest& request, std::vector<RunWarning>& warnings) {
  if (const std::string problem = CheckFiles(a, scene); !problem.empty()) return UsageError(problem);
  request.modelPath = a.files[0];
  request.outputBase = a.files.size() == 3 ? a.files[2] : a.files[1];
  if (a.files.size() == 3) request.skeletonPath = a.files[1];
  // Compares against the paths filled in just above, so it cannot move ahead of them.
  if (const std::string problem = CheckReportPath(a, request); !problem.empty()) return UsageError(problem);
  warnings = CommandLineWarnings(a, scene, request.modelPath);
  if (!a.reportPath.empty() && a.reportPath != kStdoutName) {
    // Tried now because the report is written last, after the whole conversion.
    const Status writable = CheckWritableOutput(a.reportPath);
    if (!writable.ok()) return Failure(writable);
  }
  return kGoOn;
}

Status ConvertWithProgress(const Arguments& a, ConvertRequest& request, ConvertReport& report) {
  request.strips.threads = a.jobs;
  request.strips.optimize = a.optimize;
  ProgressBar progress(stderr, !a.quiet && ::isatty(STDERR_FILENO) != 0);
  // The callback refers to the local bar, so it may be called only during the ConvertFiles call
  // below.
  request.strips.progress = [&progress](const StripProgress& p) {
    progress.Update({p.group, p.groupCount, p.generation, p.generationCount, p.bestCost, p.share});
  };
  const Status status = ConvertFiles(request, &report);
  // Finished on failure too, before the caller prints its message to the same stream.
  progress.Finish();
  return status;
}

// Only after success, so that a failure is one line.
void PrintRunWarnings(const Arguments& a, const ConvertRequest& request, const ConvertReport& report,
                      std::vector<RunWarning>& warnings) {
  if (!a.quiet) PrintWarnings(warnings);
  // Marks where the new warnings begin, so that the second print does not repeat the first. They
  // are appended even under -q, because the JSON report lists them as well.
  const size_t printed = warnings.size();
  for (RunWarning& w : DroppedTriangleWarnings(request.modelPath, report)) warnings.push_back(std::move(w));
  // With -v the figures name every cause already.
  if (!a.quiet && !a.verbose) PrintWarnings({warnings.begin() + static_cast<std::ptrdiff_t>(printed), warnings.end()});
}

void PrintVerbose(const RunFacts& facts, const ConvertReport& report) {
  std::fputs(VerboseText(facts, report).c_str(), stderr);
  for (const std::string& file : report.removedFiles) {
    std::fprintf(stderr, "stripconv: removed the stale %s (this model has no skeleton)\n", file.c_str());
  }
}

}  // namespace

// Runs the phases in order: parse, prepare the request, import a scene, convert, then report. Each
// phase can end the run with its own exit status.
int RunCommandLine(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  CLI::App app(kDescription, "stripconv");
  Arguments a;
  Describe(app, a);
  if (const int exitStatus = ParseArguments(app, argc, argv, a); exitStatus != kGoOn) return exitStatus;
  // --model-export overrides the extension. The list may still be empty here; CheckFiles refuses
  // that next.
  const bool scene = !a.files.empty() && !a.modelExport && IsImportable(a.files[0]);
  ConvertRequest request;
  std::vector<RunWarning> warnings;
  if (const int exitStatus = PrepareRequest(a, scene, request, warnings); exitStatus != kGoOn) return exitStatus;

  ImportResult imported;
  const Clock::time_point importStart = Clock::now();
  Status status = scene ? ImportInto(a, imported, request, warnings) : Status::Ok();
  const double importSeconds = std::chrono::duration<double>(Clock::now() - importStart).count();
  if (!status.ok()) return Failure(status);
  request.depfilePath = a.depfile;
  request.filesRead = imported.filesRead;

  ConvertReport report;
  status = ConvertWithProgress(a, request, report);
  if (!status.ok()) {
    // With --model-export the user has stated the format, so the reader's own message is kept.
    if (!scene && !a.modelExport) ExplainUnknownFormat(request.modelPath, status);
    return Failure(status);
  }
  PrintRunWarnings(a, request, report, warnings);

  RunFacts facts = DescribeRun(a, scene, request, imported.scale);
  facts.importCollapsed = static_cast<int64_t>(imported.collapsedFaces);
  facts.importSeconds = importSeconds;
  // Copied after PrintRunWarnings, which adds the warnings about dropped triangles.
  facts.warnings = warnings;
  if (a.verbose) PrintVerbose(facts, report);
  if (!a.reportPath.empty()) {
    facts.totalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (a.reportPath == kStdoutName) return PrintToStdout(ReportJson(facts, report));
    // The mesh is already in place by now, so a failure here exits with 1 but leaves the converted
    // files.
    status = WriteReport(a.reportPath, ReportJson(facts, report));
    if (!status.ok()) return Failure(status);
  }
  return 0;
}

}  // namespace stripconv
