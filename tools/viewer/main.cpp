// stripconv-inspect: a readable summary of a mesh file and, optionally, its
// pose file; on request also an OBJ export and a rendered picture. Malformed
// input is reported on one line and never trusted.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "viewer/report.h"
#include "viewer/mesh_render.h"
#include "viewer/mesh_textures.h"
#include "viewer/obj_export.h"
#include "viewer/png_file.h"

namespace {

// Both limits are inclusive. The numbers are repeated as text in the help and error message of
// --size, so a change here must be made there too.
constexpr int32_t kMinPictureSide = 32;
constexpr int32_t kMaxPictureSide = 4096;

// Gives exit code 1 for files that can't be read, decoded or written; main uses 2 for a bad
// command line.
int Fail(const stripconv::Status& status) {
  std::fprintf(stderr, "stripconv-inspect: %s\n", status.ToString().c_str());
  return 1;
}

// "WxH", both sides within the limits.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  // Splits at the first 'x', so in "512x512x3" the height part is "512x3". Parsing that stops at
  // the second 'x', short of the end, and the text is refused.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const auto side = [&](size_t begin, size_t end, int32_t& out) {
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const auto [ptr, error] = std::from_chars(first, last, out);
    // The ptr == last test refuses trailing characters, and a number too large for int32_t sets
    // error. A minus sign does parse, but the range test then rejects the value.
    return begin < end && error == std::errc() && ptr == last && out >= kMinPictureSide &&
           out <= kMaxPictureSide;
  };
  // The width is stored before the height is looked at, so after a false return the outputs may be
  // half written and must not be used.
  return side(0, x, width) && side(x + 1, text.size(), height);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Summarises a mesh file (.dsm) and, optionally, its pose file (.dbp); "
               "exports it as OBJ or draws it as PNG."};
  std::string meshPath;
  std::string posePath;
  std::string objPath;
  std::string pngPath;
  std::string sizeText = "512x512";
  std::string viewText = "front";
  bool json = false;
  bool textured = false;
  app.add_option("MESH", meshPath, "mesh file")->required();
  app.add_option("POSE", posePath, "pose file");
  app.add_flag("--json", json, "print the figures as JSON");
  app.add_option("--obj", objPath, "write an OBJ file, its .mtl and PNG textures")
      ->check([](const std::string& path) {
        // CLI11 takes an empty string from a check as success and any other text as the error
        // message. The length test refuses a bare ".obj" with no name before it.
        return path.size() > 4 && path.ends_with(".obj") ? std::string()
                                                         : std::string("must end in .obj");
      });
  CLI::Option* png = app.add_option("--png", pngPath, "draw the mesh into a PNG file");
  app.add_option("--size", sizeText, "picture size WxH, each side 32 to 4096")
      ->needs(png)
      ->check([](const std::string& text) {
        int32_t w = 0, h = 0;
        return ParseSize(text, w, h) ? std::string() : std::string("expected WxH, 32 to 4096");
      });
  app.add_option("--view", viewText, "front, side, top or iso")
      ->needs(png)
      ->check(CLI::IsMember({"front", "side", "top", "iso"}));
  app.add_flag("--textured", textured, "draw textured groups with their textures")->needs(png);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the error and returns 0 for --help. All other codes are folded
    // into 2, which keeps them apart from the 1 of Fail.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  using namespace stripconv;
  MeshFileContents mesh;
  Status status = ReadMeshFile(meshPath, mesh);
  if (!status.ok()) return Fail(status);
  inspect::MeshSummary meshSummary;
  status = inspect::SummariseMesh(mesh, meshSummary);
  if (!status.ok()) return Fail(status);

  PoseFileContents pose;
  inspect::PoseSummary poseSummary;
  const bool withPose = !posePath.empty();
  if (withPose) {
    status = ReadPoseFile(posePath, pose);
    if (!status.ok()) return Fail(status);
    status = inspect::SummarisePose(pose, posePath, mesh, poseSummary);
    if (!status.ok()) return Fail(status);
  }

  // Triangles are decoded only when an export is wanted, so a plain report doesn't depend on that
  // step succeeding.
  if (!objPath.empty() || !pngPath.empty()) {
    // Only a skinned mesh, which has a pose file of two or more bones, keeps
    // the model's own orientation.
    const bool halfTurned = !(withPose && pose.bones.size() >= 2);
    std::vector<DrawnTriangle> drawn;
    status = DecodeMeshTriangles(mesh, drawn);
    if (!status.ok()) return Fail(status);
    std::map<size_t, RgbaImage> textures;
    // An untextured PNG leaves this map empty, which is fine because RenderMesh looks into it only
    // when options.textured is set.
    if (!objPath.empty() || textured) {
      status = inspect::DecodeUsedTextures(mesh, textures);
      if (!status.ok()) return Fail(status);
    }
    if (!objPath.empty()) {
      status = inspect::WriteObjFiles(objPath, mesh, drawn, textures, halfTurned);
      if (!status.ok()) return Fail(status);
    }
    if (!pngPath.empty()) {
      inspect::RenderOptions options;
      // The result can be ignored: the --size check has already accepted a given text, and the
      // default "512x512" is in range.
      ParseSize(sizeText, options.width, options.height);
      // The dereference relies on the --view check, whose list must hold only names that ParseView
      // knows. A new view has to be added in both places.
      options.view = *inspect::ParseView(viewText);
      options.textured = textured;
      options.halfTurned = halfTurned;
      const inspect::Canvas canvas =
          inspect::RenderMesh(mesh, drawn, textures, meshSummary.totals, options);
      status = inspect::WritePng(pngPath, canvas.width, canvas.height, 3, canvas.rgb);
      if (!status.ok()) return Fail(status);
    }
  }

  // A null pointer tells the report functions that no pose file was given.
  const inspect::PoseSummary* posePart = withPose ? &poseSummary : nullptr;
  const std::string report = json ? inspect::RenderJson(meshSummary, posePart)
                                  : inspect::RenderText(meshSummary, posePart);
  // The report comes last, so a failed export returns before it is printed. Flushing here lets an
  // error in writing the buffered text reach the exit code.
  std::fwrite(report.data(), 1, report.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
