// Exports a mesh file as OBJ with its materials and textures.

#include "inspect/obj_export.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/mesh_types.h"
#include "inspect/mesh_render.h"
#include "inspect/mesh_textures.h"
#include "inspect/png_file.h"
#include "inspect/view.h"
#include "io/escaped_text.h"

namespace stripconv::inspect {

namespace {

// Turns a decoded mesh into OBJ and MTL text and queues both for writing, together with PNG
// textures. AddObjFiles checks the name, derives one stem and uses it for the queued files as well
// as in BuildObj, so that the names inside the texts match the files. BuildObj walks the faces
// before it joins the document, because that walk is what fills the texture coordinate lines. OBJ
// numbers its vertices, coordinates and normals from 1, so indices gain 1 on the way out.
std::string Line(const char* prefix, double a, double b, double c, const char* format) {
  char text[160];
  std::snprintf(text, sizeof text, format, prefix, a, b, c);
  return text;
}

bool IsZero(const Point3& p) { return p.x == 0 && p.y == 0 && p.z == 0; }

// Texture coordinates in first-use order, one per texture and word.
class TexCoords {
 public:
  size_t Index(size_t texture, uint16_t word, const RgbaImage& image) {
    // A new pair gets the map's size before insertion plus 1, which is also the place of its vt
    // line. A known pair keeps its number and adds no line.
    const auto [found, added] = indices_.try_emplace({texture, word}, indices_.size() + 1);
    if (added) {
      // In a 64 x 32 image, word 0x0203 has u 3 and v 2, giving 3.5 / 64 = 0.054688 and 1 - 2.5 /
      // 32 = 0.921875.
      const double u = ((word & 0xFF) + 0.5) / image.width;
      const double v = 1.0 - ((word >> 8) + 0.5) / image.height;
      char text[80];
      std::snprintf(text, sizeof text, "vt %.6f %.6f\n", u, v);
      lines_ += text;
    }
    return found->second;
  }
  const std::string& Lines() const { return lines_; }

 private:
  std::map<std::pair<size_t, uint16_t>, size_t> indices_;
  std::string lines_;
};

std::string Material(size_t g, const MeshFileContents& mesh, const std::map<size_t, RgbaImage>& textures,
                     const std::string& stem) {
  const MeshFileGroup& group = mesh.groups[g];
  std::string text = "newmtl group_" + std::to_string(g) + "\n";
  const bool mapped = GroupTexture(group, textures) != nullptr;
  const Rgb colour = StripColour(g);
  // Viewers multiply Kd by the map, so a mapped material stays white to leave the texels
  // unchanged.
  text += mapped ? Line("Kd", 1, 1, 1, "%s %.4f %.4f %.4f\n")
                 : Line("Kd", colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, "%s %.4f %.4f %.4f\n");
  text += "Ka 0.0000 0.0000 0.0000\nKs 0.0000 0.0000 0.0000\nd 1\nillum 1\n";
  if (mapped) {
    text += "map_Kd " + TextureFileName(stem, static_cast<size_t>(group.record.textureIndex)) + "\n";
  }
  return text + "\n";
}

// The vertices that a coloured group draws.
std::vector<bool> ColouredVertices(const MeshFileContents& mesh, const std::vector<DrawnTriangle>& drawn) {
  std::vector<bool> coloured(mesh.vertices.size(), false);
  for (const DrawnTriangle& t : drawn) {
    if (t.degenerate || !(mesh.groups[static_cast<size_t>(t.group)].record.materialFlags & kMaterialColoured)) {
      continue;
    }
    for (uint16_t v : t.vertex) coloured[v] = true;
  }
  return coloured;
}

}  // namespace

std::string CompanionStem(const std::string& stem) {
  std::string safe = stem;
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    // Comparing as unsigned keeps bytes above 0x7F, such as those of UTF-8 letters; as signed
    // characters they would count as below the blank. "my part#1" becomes "my_part_1".
    if (byte <= ' ' || byte == 0x7F || c == '#' || c == '\\') c = '_';
  }
  return safe;
}

std::string TextureFileName(const std::string& stem, size_t texture) {
  return stem + "_texture_" + std::to_string(texture) + ".png";
}

ObjDocument BuildObj(const MeshFileContents& mesh, const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn,
                     const std::map<size_t, RgbaImage>& textures, const std::string& stem) {
  const size_t vertexCount = mesh.vertices.size();
  const std::vector<Point3>& vertexNormals = frame.normals;
  const std::vector<Point3>& faceNormals = frame.faceNormals;
  std::string positions, normals;
  const std::vector<bool> coloured = ColouredVertices(mesh, drawn);
  const bool anyColoured = std::find(coloured.begin(), coloured.end(), true) != coloured.end();
  for (size_t v = 0; v < vertexCount; ++v) {
    const Point3& p = frame.positions[v];
    positions += Line("v", p.x / 16, p.y / 16, p.z / 16, "%s %.4f %.4f %.4f");
    if (anyColoured) {
      const Rgb c = coloured[v] ? VertexColour(mesh.vertices[v]) : Rgb{255, 255, 255};
      // The empty prefix leaves just the format's blank, which parts the colour from the position
      // on the same line.
      positions += Line("", c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, "%s %.4f %.4f %.4f");
    }
    positions += "\n";
  }
  // Vertex normals must come first: the faces find face normal n after them, at vertexCount + n +
  // 1.
  for (const auto* list : {&vertexNormals, &faceNormals}) {
    for (const Point3& n : *list) {
      normals += Line("vn", n.x / 4096, n.y / 4096, n.z / 4096, "%s %.6f %.6f %.6f\n");
    }
  }

  TexCoords texCoords;
  std::string faces;
  int32_t currentGroup = -1;
  size_t written = 0;
  for (const DrawnTriangle& t : drawn) {
    if (t.degenerate) continue;
    const MeshFileGroup& group = mesh.groups[static_cast<size_t>(t.group)];
    // Starting from -1 makes the first drawn triangle open its group. A group with nothing but
    // swaps gets no g line, though its material is still written.
    if (t.group != currentGroup) {
      currentGroup = t.group;
      faces += "g group_" + std::to_string(t.group) + "\nusemtl group_" + std::to_string(t.group) + "\n";
    }
    const RgbaImage* texture = GroupTexture(group, textures);
    // A face normal index outside the list falls back to the vertex normals.
    const bool flat = t.faceNormal >= 0 && static_cast<size_t>(t.faceNormal) < faceNormals.size();
    bool withNormals = true;
    // All three corners are tested before any is written, because the corners of one face must
    // share one form.
    for (uint16_t v : t.vertex) {
      const Point3& n = flat ? faceNormals[static_cast<size_t>(t.faceNormal)] : vertexNormals[v];
      withNormals = withNormals && !IsZero(n);
    }
    faces += "f";
    for (int k : {0, 2, 1}) {
      faces += " " + std::to_string(t.vertex[k] + 1);
      // A corner is 5 alone, 5/2 with a texture, 5//9 with a normal and 5/2/9 with both, so the
      // first slash is needed even when only a normal follows.
      if (texture == nullptr && !withNormals) continue;
      faces += "/";
      if (texture != nullptr) {
        faces += std::to_string(texCoords.Index(static_cast<size_t>(group.record.textureIndex), t.uv[k], *texture));
      }
      if (withNormals) {
        // With 100 vertices, face normal 4 is written as 105.
        const size_t n = flat ? vertexCount + static_cast<size_t>(t.faceNormal) : t.vertex[k];
        faces += "/" + std::to_string(n + 1);
      }
    }
    faces += "\n";
    ++written;
  }

  ObjDocument document;
  document.obj = "# " + PrintableName(mesh.displayName) + ": " + std::to_string(vertexCount) + " vertices, " +
                 std::to_string(written) + " triangles in " + std::to_string(mesh.groups.size()) +
                 " groups\n# x right, y up, z towards the front; 16 position units to 1\n";
  document.obj += "mtllib " + stem + ".mtl\n" + positions + texCoords.Lines() + normals + faces;
  document.mtl = "# materials of " + stem + ".obj, one per group\n\n";
  for (size_t g = 0; g < mesh.groups.size(); ++g) document.mtl += Material(g, mesh, textures, stem);
  return document;
}

Status AddObjFiles(const std::string& objPath, const MeshFileContents& mesh, const VertexFrame& frame,
                   const std::vector<DrawnTriangle>& drawn, const std::map<size_t, RgbaImage>& textures,
                   StagedFiles& files) {
  const std::filesystem::path path(objPath);
  // The comparison is case-sensitive, so "a.OBJ" is refused. A bare ".obj" is too, since it counts
  // as a stem without an extension.
  if (path.extension() != ".obj" || path.stem().empty()) {
    return Status::Fail(objPath, "an OBJ file name must end in .obj");
  }
  const std::string stem = CompanionStem(path.stem().string());
  const std::filesystem::path folder = path.parent_path();
  for (const auto& [index, image] : textures) {
    const std::string texturePath = (folder / TextureFileName(stem, index)).string();
    std::vector<uint8_t> encoded;
    // On a failure the PNGs added so far stay in files, without an OBJ or MTL.
    STRIPCONV_RETURN_IF_ERROR(EncodePng(texturePath, image.width, image.height, 4, image.pixels, encoded));
    files.Add(texturePath, std::move(encoded));
  }
  ObjDocument document = BuildObj(mesh, frame, drawn, textures, stem);
  files.Add((folder / (stem + ".mtl")).string(), std::move(document.mtl));
  // The OBJ keeps the name it was given; only its companions use the changed stem.
  files.Add(objPath, std::move(document.obj));
  return Status::Ok();
}

}  // namespace stripconv::inspect
