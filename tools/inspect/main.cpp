// stripconv-inspect: a readable summary of a mesh file and, optionally, its
// pose file; on request also an OBJ export, a rendered picture and a page to
// turn the model in. Malformed input is reported on one line and never
// trusted.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_style.h"
#include "inspect/html_page.h"
#include "inspect/mesh_render.h"
#include "inspect/mesh_textures.h"
#include "inspect/obj_export.h"
#include "inspect/png_file.h"
#include "inspect/pose_match.h"
#include "inspect/report.h"
#include "inspect/staged_files.h"
#include "inspect/vertex_frame.h"
#include "io/escaped_text.h"
#include "io/file_set_commit.h"

namespace {

constexpr char kTool[] = "stripconv-inspect";
// The help text of --size and the message of its check spell out 32 and 4096 by hand, so a change
// to either limit must be made there too.
constexpr int32_t kMinPictureSide = 32;
constexpr int32_t kMaxPictureSide = 4096;

// Exit status 1 stands for input that could not be read or exports that could not be written;
// ParseArguments returns 2 for a bad command line, so a script can tell them apart.
int Fail(const stripconv::Status& status) {
  std::fprintf(stderr, "%s: %s\n", kTool, stripconv::PrintableName(status.ToString()).c_str());
  return 1;
}

// "WxH", both sides within the limits.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  // Parses one side from the characters in [begin, end). For "640x480" x is 3, so the calls cover
  // [0, 3) and [4, 7).
  const auto side = [&](size_t begin, size_t end, int32_t& out) {
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const auto [ptr, error] = std::from_chars(first, last, out);
    // The ptr == last test demands that the whole range is digits: "640x480x2" splits at the first
    // x, and the second side stops at the next one and is refused. A number too large for int32_t
    // comes back as an error. On false, width and height may already have been written, so callers
    // must not use them.
    return begin < end && error == std::errc() && ptr == last && out >= kMinPictureSide && out <= kMaxPictureSide;
  };
  return side(0, x, width) && side(x + 1, text.size(), height);
}

// The option texts are kept as typed: ParseArguments only checks the size, view and background,
// and WriteExports parses them again. An empty path means that the output was not asked for.
// posePath may also be filled in later by PoseBeside.
struct Arguments {
  std::string meshPath, posePath, objPath, pngPath, htmlPath;
  std::string sizeText = "512x512";
  std::string viewText = "front";
  std::string backgroundText;
  bool json = false, textured = false, boneSpace = false, verbose = false, quiet = false;
  bool Exports() const { return !objPath.empty() || !pngPath.empty() || !htmlPath.empty(); }
};

// Follows the convention of CLI11 checks: an empty string accepts the value, any other is the
// error message. The strict size comparison refuses a bare ".obj", which has no name before its
// suffix. Case matters, so "a.OBJ" is refused.
std::string MustEndIn(const std::string& path, const std::string& suffix) {
  return path.size() > suffix.size() && path.ends_with(suffix) ? std::string() : "must end in " + suffix;
}

// Returns the exit status of a usage error or of --help and --version, or -1
// to go on.
int ParseArguments(int argc, char** argv, Arguments& a) {
  CLI::App app{
      "Summarises a mesh file (.dsm) and, optionally, its pose file (.dbp);\n"
      "exports it as OBJ, draws it as PNG or writes a page to turn it in.\n"
      "Without a POSE, the .dbp beside the mesh is used when there is one."};
  app.formatter(std::make_shared<stripconv::cli::HelpFormatter>("stripconv-inspect [options] MESH [POSE]"));
  app.set_version_flag("--version", std::string(kTool) + " " + STRIPCONV_VERSION, "print the version and exit");
  app.get_help_ptr()->description("print this help and exit");
  // An empty group name keeps a positional out of the option list in the help; the usage line
  // given to the formatter names both instead.
  app.add_option("MESH", a.meshPath, "mesh file")->group("");
  app.add_option("POSE", a.posePath, "pose file (default: the MESH's .dbp beside it, if there is one)")->group("");
  app.add_flag("--json", a.json, "print the figures as JSON");
  app.add_flag("-v,--verbose", a.verbose, "print the summary also when writing exports");
  app.add_flag("-q,--quiet", a.quiet, "print no warnings");
  app.add_flag("--bone-space", a.boneSpace, "show a skinned mesh's vertices as stored, in the space of their bones");
  app.add_option("--obj", a.objPath, "write an OBJ file, its .mtl and PNG textures")
      ->type_name("OUT.obj")
      ->check([](const std::string& p) { return MustEndIn(p, ".obj"); });
  app.add_option("--html", a.htmlPath, "write a self-contained page that shows the model")
      ->type_name("OUT.html")
      ->check([](const std::string& p) { return MustEndIn(p, ".html"); });
  CLI::Option* png = app.add_option("--png", a.pngPath, "draw the mesh into a PNG file")->type_name("OUT.png");
  // needs(png) makes the option an error without --png. It looks at what was given on the command
  // line, so the defaults in Arguments do not set it off.
  app.add_option("--size", a.sizeText, "picture size WxH, each side 32 to 4096 (default: 512x512)")
      ->type_name("WxH")
      ->needs(png)
      ->check([](const std::string& text) {
        int32_t w = 0, h = 0;
        return ParseSize(text, w, h) ? std::string() : std::string("expected WxH, 32 to 4096");
      });
  app.add_option("--view", a.viewText, "the direction of view (default: front)")
      ->type_name("front|side|top|iso")
      ->needs(png)
      ->check(stripconv::cli::OneOf({"front", "side", "top", "iso"}));
  app.add_flag("--textured", a.textured, "draw textures and vertex colours")->needs(png);
  app.add_option("--background", a.backgroundText,
                 "background colour in hexadecimal (default: dark, or light behind a dark model)")
      ->type_name("RRGGBB")
      ->needs(png)
      ->check([](const std::string& text) {
        // ParseColour also takes a leading '#', so "#20242C" passes as well as "20242C".
        return stripconv::inspect::ParseColour(text) ? std::string() : std::string("expected RRGGBB in hexadecimal");
      });
  try {
    // CLI11 reports --help and --version as exceptions derived from ParseError, so their handlers
    // must stand before the general one; after it they would end as usage errors with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return stripconv::cli::PrintToStdout(kTool, app.help());
  } catch (const CLI::CallForVersion&) {
    return stripconv::cli::PrintToStdout(kTool, std::string(kTool) + " " + STRIPCONV_VERSION + "\n");
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\ntry '%s --help'\n", kTool, stripconv::PrintableName(e.what()).c_str(), kTool);
    return 2;
  }
  // MESH is not marked as required, so parsing succeeds without it and this test gives the
  // message. It also catches an empty argument.
  if (a.meshPath.empty()) {
    std::fprintf(stderr, "%s: expected MESH [POSE], the mesh file to inspect\ntry '%s --help'\n", kTool, kTool);
    return 2;
  }
  return -1;
}

// Warnings and notes go to stderr, which leaves stdout to the report, so --json output can be
// piped even when there is something to warn about.
void Warn(const Arguments& a, const std::string& file, const std::string& message) {
  if (a.quiet) return;
  std::fprintf(stderr, "%s: %s: warning: %s\n", kTool, stripconv::PrintableName(file).c_str(),
               stripconv::PrintableName(message).c_str());
}

// Differs from Warn in leaving out the word "warning"; --quiet silences both.
void Note(const Arguments& a, const std::string& file, const std::string& message) {
  if (!a.quiet) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool, stripconv::PrintableName(file).c_str(),
                 stripconv::PrintableName(message).c_str());
  }
}

// OUT.dbp beside OUT.dsm, when there is one.
bool PoseBeside(const std::string& meshPath, std::string& posePath) {
  if (!meshPath.ends_with(".dsm")) return false;
  // The 4 is the length of ".dsm": "models/cat.dsm" becomes "models/cat.dbp". posePath is left
  // untouched unless that file exists.
  const std::string beside = meshPath.substr(0, meshPath.size() - 4) + ".dbp";
  // The overload with an error code does not throw; a path that cannot be examined counts as
  // having no pose file.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(beside, ignored)) return false;
  posePath = beside;
  return true;
}

void WarnAboutMissingTextures(const Arguments& a, const stripconv::MeshFileContents& mesh) {
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    const int32_t index = mesh.groups[g].record.textureIndex;
    // Plain groups and groups whose index lies within the texture list are passed over; a negative
    // index counts as missing, like one past the end.
    if (!mesh.groups[g].Textured() || (index >= 0 && static_cast<size_t>(index) < mesh.textures.size())) {
      continue;
    }
    Warn(a, mesh.displayName,
         "group " + std::to_string(g) + " names texture " + std::to_string(index) +
             ", which the file does not have; it is drawn untextured");
  }
}

void WarnAboutOverlappingTextures(const Arguments& a, const stripconv::MeshFileContents& mesh) {
  const std::vector<bool> overlapping = stripconv::inspect::OverlappingTextures(mesh);
  std::string listed;
  for (size_t t = 0; t < overlapping.size(); ++t) {
    // Flags of true, false, true give "0, 2", so one warning covers the whole file.
    if (overlapping[t]) listed += (listed.empty() ? "" : ", ") + std::to_string(t);
  }
  if (listed.empty()) return;
  Warn(a, mesh.displayName,
       "textures " + listed + " overlap in the frame buffer; the picture and the page hatch their faces");
}

// The OBJ, the picture and the page, staged together and put in place only
// once every file is ready.
stripconv::Status WriteExports(const Arguments& a, const stripconv::MeshFileContents& mesh,
                               const stripconv::PoseFileContents* pose,
                               const stripconv::inspect::MeshSummary& meshSummary,
                               const stripconv::inspect::PoseSummary* poseSummary) {
  using namespace stripconv;
  std::vector<DrawnTriangle> drawn;
  STRIPCONV_RETURN_IF_ERROR(DecodeMeshTriangles(mesh, drawn));
  const bool skinned = inspect::PoseIsSkinned(pose);
  // The pose is applied unless --bone-space asks for the stored positions; without a pose the
  // stored ones are all there is. The OBJ, the picture and the page share this one frame, so they
  // show the same shape.
  const inspect::VertexFrame frame = pose != nullptr && !a.boneSpace ? inspect::PosedFrame(mesh, *pose, drawn, !skinned)
                                                                     : inspect::StoredFrame(mesh, !skinned);
  std::map<size_t, RgbaImage> textures;
  // A picture in strip colours needs no texels, so a texture that fails to decode cannot stop it.
  // The map then stays empty, which RenderMesh allows because it looks up textures only when
  // options.textured is set.
  if (!a.objPath.empty() || !a.htmlPath.empty() || a.textured) {
    STRIPCONV_RETURN_IF_ERROR(inspect::DecodeUsedTextures(mesh, textures));
  }
  inspect::StagedFiles files;
  if (!a.objPath.empty()) {
    STRIPCONV_RETURN_IF_ERROR(inspect::AddObjFiles(a.objPath, mesh, frame, drawn, textures, files));
  }
  if (!a.pngPath.empty()) {
    inspect::RenderOptions options;
    // The result can be ignored because the check on --size has already accepted the text, and the
    // default parses too.
    ParseSize(a.sizeText, options.width, options.height);
    // Dereferencing relies on the OneOf check on --view and on the default "front". A name added
    // to that list must also be known to ParseView, or this reads an empty optional.
    options.view = *inspect::ParseView(a.viewText);
    options.textured = a.textured;
    // Left unset, the background is chosen by RenderMesh from the brightness of the drawn pixels.
    if (!a.backgroundText.empty()) options.background = inspect::ParseColour(a.backgroundText);
    const inspect::Canvas canvas = inspect::RenderMesh(mesh, frame, drawn, textures, meshSummary.totals, options);
    std::vector<uint8_t> encoded;
    STRIPCONV_RETURN_IF_ERROR(inspect::EncodePng(a.pngPath, canvas.width, canvas.height, 3, canvas.rgb, encoded));
    files.Add(a.pngPath, std::move(encoded));
  }
  if (!a.htmlPath.empty()) {
    std::string page;
    STRIPCONV_RETURN_IF_ERROR(inspect::BuildPage(mesh, frame, drawn, textures, meshSummary, poseSummary, page));
    files.Add(a.htmlPath, page);
  }
  return files.CommitAll();
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  // 0 is a finished run, such as --help, and must end the program too, hence >= rather than a test
  // for nonzero.
  if (const int code = ParseArguments(argc, argv, a); code >= 0) return code;

  using namespace stripconv;
  MeshFileContents mesh;
  // A set whose commit a kill interrupted is finished before it is read.
  Status status = RecoverFileSet({a.meshPath, a.posePath.empty() ? a.meshPath : a.posePath});
  if (status.ok()) status = ReadMeshFile(a.meshPath, mesh);
  if (!status.ok()) return Fail(status);
  inspect::MeshSummary meshSummary;
  status = inspect::SummariseMesh(mesh, meshSummary);
  if (!status.ok()) return Fail(status);

  PoseFileContents pose;
  inspect::PoseSummary poseSummary;
  // A pose named by the user wins, since PoseBeside is then not called. PoseBeside writes to
  // a.posePath, so withPose must be worked out after this line.
  const bool besideFound = a.posePath.empty() && PoseBeside(a.meshPath, a.posePath);
  bool withPose = !a.posePath.empty();
  if (withPose) {
    status = ReadPoseFile(a.posePath, pose);
    if (status.ok()) status = inspect::SummarisePose(pose, a.posePath, mesh, poseSummary);
    if (status.ok()) status = inspect::CheckPoseMatchesMesh(pose, a.posePath, mesh);
    // A pose the user named has to work, so its failure ends the run. For one merely found beside
    // the mesh the error stays in status and becomes a warning below.
    if (!status.ok() && !besideFound) return Fail(status);
  }
  if (besideFound) {
    // A skinned mesh drawn without its pose is a heap of parts; the converter
    // writes the two side by side.
    if (status.ok()) {
      Note(a, a.meshPath, "using the pose file " + a.posePath + " beside it");
    } else {
      Warn(a, a.meshPath, "the pose file beside it does not fit (" + status.ToString() + "); not used");
      // From here on withPose alone decides whether the pose is used. Clearing both objects drops
      // whatever a failed read or summary left in them.
      withPose = false;
      pose = {};
      poseSummary = {};
    }
  }
  // WriteExports falls back to the stored positions without a pose, so the flag would make no
  // difference.
  if (a.boneSpace && !withPose) {
    Warn(a, a.meshPath, "--bone-space changes nothing without a pose file");
  }

  if (a.Exports()) {
    // Both warnings concern how faces are drawn, so a run that prints just the report skips them.
    // They come before the writing and appear even if an export fails.
    WarnAboutMissingTextures(a, mesh);
    WarnAboutOverlappingTextures(a, mesh);
    status = WriteExports(a, mesh, withPose ? &pose : nullptr, meshSummary, withPose ? &poseSummary : nullptr);
    if (!status.ok()) return Fail(status);
    // Exports replace the report unless --verbose or --json asks for it as well.
    if (!a.verbose && !a.json) return 0;
  }

  // Null tells the report functions that there is no pose, as it does for WriteExports above.
  const inspect::PoseSummary* posePart = withPose ? &poseSummary : nullptr;
  const std::string report =
      a.json ? inspect::RenderJson(meshSummary, posePart) : inspect::RenderText(meshSummary, posePart);
  return cli::PrintToStdout(kTool, report);
}
