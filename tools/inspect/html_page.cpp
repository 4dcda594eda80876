// The self-contained inspection page: the model as JSON beside the viewer script.

#include "inspect/html_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/mesh_types.h"
#include "inspect/mesh_render.h"
#include "inspect/mesh_textures.h"
#include "inspect/page_assets.h"
#include "inspect/png_file.h"

namespace stripconv::inspect {

namespace {

// Encodes the elements' memory as it stands, in the machine's byte order, so the reader must use
// the same element type and order. T has to be a plain number type.
template <typename T>
std::string Base64Of(const std::vector<T>& values) {
  return "\"" + Base64(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T)) + "\"";
}

// JSON has no way to write infinity or NaN, so such values become 0. Six significant digits always
// fit the buffer.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", std::isfinite(value) ? value : 0.0);
  return text;
}

// Inside a <script> element only "</" could end it early; JSON text keeps
// '<' in strings alone, where \u003c means the same.
std::string ScriptSafe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// Works in a single pass, so the '&' of an inserted entity is not escaped again. Quotes are
// replaced too, which lets the result stand in a double-quoted attribute.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Fills each @NAME@ marker of the template; the values are not searched, so
// a marker in a file name stays text.
std::string FillTemplate(const std::string& text, const std::map<std::string, std::string>& values) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('@', at);
    // A marker without a closing '@' ends up as values.end(), just like an unknown name, so both
    // are copied as text.
    const size_t close = open == std::string::npos ? open : text.find('@', open + 1);
    const auto value = close == std::string::npos ? values.end() : values.find(text.substr(open + 1, close - open - 1));
    if (value == values.end()) {
      // Only the text up to and including the opening '@' is copied, because the '@' that closed
      // this attempt may open a real marker. In "a@b@TITLE@" the name "b" is unknown, so "a@" is
      // copied and the search resumes at "b", where it then finds TITLE. With no '@' left, the
      // rest is copied and the loop ends.
      const size_t end = open == std::string::npos ? text.size() : open + 1;
      out.append(text, at, end - at);
      at = end;
      continue;
    }
    out.append(text, at, open - at);
    out += value->second;
    at = close + 1;
  }
  return out;
}

// Writes each strip as an array in a fixed order: group, strip, slot count, load count, triangles,
// triangles not drawn, the slots, the load pairs. Strips follow one another in file order, which
// is the numbering that TriangleArrays uses for its strip indices.
std::string StripsJson(const MeshFileContents& mesh, const std::vector<DrawnTriangle>& drawn) {
  std::vector<std::vector<uint32_t>> drawnPerStrip(mesh.groups.size());
  for (size_t g = 0; g < mesh.groups.size(); ++g) drawnPerStrip[g].assign(mesh.groups[g].strips.size(), 0);
  for (const DrawnTriangle& t : drawn) {
    // Degenerate triangles are counted here as well, so they do not appear among the triangles not
    // drawn.
    ++drawnPerStrip[static_cast<size_t>(t.group)][static_cast<size_t>(t.strip)];
  }
  std::string json = "[";
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    for (size_t s = 0; s < mesh.groups[g].strips.size(); ++s) {
      const MeshFileStrip& strip = mesh.groups[g].strips[s];
      // A strip of n corners makes n - 2 triangles. The test keeps lengths 0 and 1 from wrapping
      // round to a huge unsigned number.
      const uint32_t triangles = strip.length >= 2 ? strip.length - 2u : 0u;
      json += json.size() > 1 ? ",\n" : "\n";
      // A length of 7 with 4 triangles drawn writes 5 triangles and 1 not drawn. The std::min
      // keeps the difference from wrapping if more were drawn than the length allows.
      json += "[" + std::to_string(g) + "," + std::to_string(s) + "," + std::to_string(strip.slots.size()) + "," +
              std::to_string(strip.loads.size()) + "," + std::to_string(triangles) + "," +
              std::to_string(triangles - std::min(triangles, drawnPerStrip[g][s])) + ",[";
      for (size_t k = 0; k < strip.slots.size(); ++k) {
        json += (k ? "," : "") + std::to_string(strip.slots[k]);
      }
      json += "],[";
      for (size_t k = 0; k < strip.loads.size(); ++k) {
        json +=
            (k ? ",[" : "[") + std::to_string(strip.loads[k].first) + "," + std::to_string(strip.loads[k].second) + "]";
      }
      json += "]]";
    }
  }
  return json + "]";
}

std::string GroupsJson(const MeshFileContents& mesh, const std::map<size_t, RgbaImage>& textures) {
  const std::vector<bool> overlapping = OverlappingTextures(mesh);
  std::string json = "[";
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    const MeshFileGroup& group = mesh.groups[g];
    // A group gets a texture index only if GroupTexture finds an image for it, so the page is not
    // sent to an entry missing from the texture table. The index is written as a string to match
    // the keys made by TexturesJson.
    const bool mapped = GroupTexture(group, textures) != nullptr;
    json += std::string(g ? "," : "") + "{\"smooth\":" + (group.Smooth() ? "true" : "false") +
            ",\"textured\":" + (group.Textured() ? "true" : "false") +
            ",\"coloured\":" + ((group.record.materialFlags & kMaterialColoured) ? "true" : "false") +
            ",\"texture\":" + (mapped ? "\"" + std::to_string(group.record.textureIndex) + "\"" : "null") +
            ",\"overlapped\":" + (GroupTextureOverlaps(group, overlapping) ? "true" : "false") + "}";
  }
  return json + "]";
}

// Writes an object from texture index to PNG data URI, so the page needs no other files. If an
// image cannot be encoded, the status is returned and json is left unfinished; the caller must not
// use it.
Status TexturesJson(const std::map<size_t, RgbaImage>& textures, const std::string& file, std::string& json) {
  json = "{";
  for (const auto& [index, image] : textures) {
    std::vector<uint8_t> png;
    if (Status status = EncodePng(file, image.width, image.height, 4, image.pixels, png); !status.ok()) {
      return status;
    }
    json += std::string(json.size() > 1 ? "," : "") + "\"" + std::to_string(index) + "\":\"data:image/png;base64," +
            Base64(png.data(), png.size()) + "\"";
  }
  json += "}";
  return Status::Ok();
}

// Per vertex, as the script takes them: positions in model units, unit
// normals (zero where the file has none) and colours.
std::string VertexArrays(const MeshFileContents& mesh, const VertexFrame& frame) {
  // All three arrays follow the order of mesh.vertices, so one corner index from TriangleArrays
  // serves for each of them.
  std::vector<float> positions, normals;
  std::vector<uint8_t> colours;
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    const Point3& p = frame.positions[v];
    const Point3& n = frame.normals[v];
    const double length = std::sqrt(Dot(n, n));
    // A zero normal keeps scale 0 and stays zero, where a division would give NaN.
    const double scale = length > 0 ? 1 / length : 0;
    // Frame positions count sixteenths of a model unit. The bounds in TriangleArrays are divided
    // by 16 too, and the two must stay in step.
    positions.insert(positions.end(),
                     {static_cast<float>(p.x / 16), static_cast<float>(p.y / 16), static_cast<float>(p.z / 16)});
    normals.insert(normals.end(),
                   {static_cast<float>(n.x * scale), static_cast<float>(n.y * scale), static_cast<float>(n.z * scale)});
    const Rgb c = VertexColour(mesh.vertices[v]);
    colours.insert(colours.end(), c.begin(), c.end());
  }
  return ",\n\"positions\":" + Base64Of(positions) + ",\n\"normals\":" + Base64Of(normals) +
         ",\n\"colours\":" + Base64Of(colours);
}

// Per drawn triangle: its corners, their texture coordinates (0 to 1, texel
// centres, rows top down), its strip counted through the file; and the
// bounds of the drawn corners, which the script fits into the view.
std::string TriangleArrays(const MeshFileContents& mesh, const VertexFrame& frame,
                           const std::vector<DrawnTriangle>& drawn, const std::map<size_t, RgbaImage>& textures) {
  // Running total of the strips before each group. Groups of 3 and 2 strips give 0, 3, 5, so strip
  // 1 of group 1 is number 4 in the file.
  std::vector<size_t> firstStrip(mesh.groups.size() + 1, 0);
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    firstStrip[g + 1] = firstStrip[g] + mesh.groups[g].strips.size();
  }
  std::vector<uint16_t> triangles;
  std::vector<float> uvs;
  std::vector<uint32_t> triangleStrip;
  // If no triangle is kept, the bounds stay at zero and are still valid JSON.
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (const DrawnTriangle& t : drawn) {
    // Skipping the whole triangle here keeps the arrays parallel: each one kept adds three
    // corners, six coordinates and one strip number.
    if (t.degenerate) continue;
    const RgbaImage* texture = GroupTexture(mesh.groups[static_cast<size_t>(t.group)], textures);
    for (int k = 0; k < 3; ++k) {
      triangles.push_back(t.vertex[k]);
      // The low byte of uv is the column and the high byte the row. Adding 0.5 aims at the texel's
      // centre: column 3 of a texture 8 wide gives 3.5 / 8 = 0.4375. Corners without a texture get
      // 0.
      uvs.push_back(static_cast<float>(texture ? ((t.uv[k] & 0xFF) + 0.5) / texture->width : 0));
      uvs.push_back(static_cast<float>(texture ? ((t.uv[k] >> 8) + 0.5) / texture->height : 0));
      const Point3& p = frame.positions[t.vertex[k]];
      const double xyz[3] = {p.x / 16, p.y / 16, p.z / 16};
      for (int i = 0; i < 3; ++i) {
        // The corner has already been pushed, so a size of 1 marks the first one. It sets both
        // bounds; otherwise the initial zeros would count as a point of the model.
        const bool first = triangles.size() == 1;
        lo[i] = first ? xyz[i] : std::min(lo[i], xyz[i]);
        hi[i] = first ? xyz[i] : std::max(hi[i], xyz[i]);
      }
    }
    triangleStrip.push_back(
        static_cast<uint32_t>(firstStrip[static_cast<size_t>(t.group)] + static_cast<size_t>(t.strip)));
  }
  return ",\n\"triangles\":" + Base64Of(triangles) + ",\n\"uvs\":" + Base64Of(uvs) +
         ",\n\"triangleStrip\":" + Base64Of(triangleStrip) + ",\n\"bounds\":[[" + Number(lo[0]) + "," + Number(lo[1]) +
         "," + Number(lo[2]) + "],[" + Number(hi[0]) + "," + Number(hi[1]) + "," + Number(hi[2]) + "]]";
}

}  // namespace

// Turns each three bytes into four digits and fills a short last group with '='. The single byte
// 0x4D makes the word 0x4D0000, whose first two digits are 19 and 16, giving "TQ==".
std::string Base64(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    // Bytes past the end count as zero and are not read.
    const uint32_t b0 = bytes[i], b1 = i + 1 < size ? bytes[i + 1] : 0, b2 = i + 2 < size ? bytes[i + 2] : 0;
    const uint32_t word = b0 << 16 | b1 << 8 | b2;
    out += kDigits[word >> 18 & 63];
    out += kDigits[word >> 12 & 63];
    out += i + 1 < size ? kDigits[word >> 6 & 63] : '=';
    out += i + 2 < size ? kDigits[word & 63] : '=';
  }
  return out;
}

// Builds the textures first, since they are the only part that can fail; on an error the page is
// left as it was.
Status BuildPage(const MeshFileContents& mesh, const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn,
                 const std::map<size_t, RgbaImage>& textures, const MeshSummary& summary, const PoseSummary* pose,
                 std::string& page) {
  std::string textureJson;
  if (Status status = TexturesJson(textures, mesh.displayName, textureJson); !status.ok()) {
    return status;
  }
  const std::string data = "{\"summary\":" + RenderJson(summary, pose) + ",\n\"file\":" + JsonQuoted(mesh.displayName) +
                           VertexArrays(mesh, frame) + TriangleArrays(mesh, frame, drawn, textures) +
                           ",\n\"groups\":" + GroupsJson(mesh, textures) + ",\n\"strips\":" + StripsJson(mesh, drawn) +
                           ",\n\"textures\":" + textureJson + "}";
  // Each value is escaped for the place it fills: the title as HTML text, the data as script. The
  // viewer script goes in unchanged, because replacing its '<' signs would break the code.
  page = FillTemplate(
      kPageHtml,
      {{"TITLE", HtmlText(mesh.displayName)}, {"MODEL_DATA", ScriptSafe(data)}, {"VIEWER_SCRIPT", kViewerScript}});
  return Status::Ok();
}

}  // namespace stripconv::inspect
