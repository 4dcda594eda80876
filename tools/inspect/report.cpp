// The figures stripconv-inspect shows, as text or JSON.

#include "inspect/report.h"

#include <cstdio>

#include "base/mesh_types.h"
#include "inspect/mesh_textures.h"
#include "io/escaped_text.h"

namespace stripconv::inspect {

namespace {

// Gathers the figures of a mesh file, and of a pose file when there is one, and prints them as
// indented text or as JSON. SummariseMesh and SummarisePose run first and do the steps that can
// fail, namely decoding strips and checking vertex numbers. They store pointers to the contents
// they are given, so those must outlive the summaries. RenderText and RenderJson then read the
// summaries and, through the pointers, the contents. Texture overlaps are not stored but worked
// out by each renderer.
std::string Str(uint64_t value) { return std::to_string(value); }

// Figures per drawn triangle, or nothing when no triangle is drawn.
std::optional<double> PerTriangle(uint64_t amount, const StripFigures& f) {
  // A group made of swaps alone has no ratio; returning nothing keeps a division by zero out of
  // the reports.
  if (f.Drawn() == 0) return std::nullopt;
  return static_cast<double>(amount) / static_cast<double>(f.Drawn());
}

// The caller chooses the word for a missing value: "-" in the text report and an unquoted null in
// JSON.
std::string Ratio(std::optional<double> value, const char* none) {
  if (!value) return none;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *value);
  return text;
}

// Names are raw bytes up to the first zero; anything unprintable is escaped.
std::string NameText(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && bytes[i] != 0; ++i) {
    const uint8_t c = bytes[i];
    // Quotes and backslashes are escaped too, because the reports print the name between quotes
    // and a backslash starts an escape. Byte 0x0A becomes \x0a.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  return text;
}

// Names are raw bytes up to the first zero.
std::string JsonString(const uint8_t* bytes, size_t size) {
  size_t length = 0;
  while (length < size && bytes[length] != 0) ++length;
  // A name that fills its array has no closing zero, so the length is passed along. The qualifier
  // calls the outer namespace's function, whose result already has its quotes.
  return stripconv::JsonString(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// Going through the byte overload means that this text, too, ends at its first zero byte.
std::string JsonString(const std::string& s) {
  return JsonString(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string TextureName(const MeshFileTexture& t) { return NameText(t.name.data(), t.name.size()); }

std::string FlagWords(int16_t flags) {
  // One flag decides between the two words, so exactly one of them appears; the others are added
  // only when set.
  std::string words = (flags & kMaterialSmooth) ? "smooth" : "flat";
  if (flags & kMaterialTextured) words += " textured";
  if (flags & kMaterialColoured) words += " coloured";
  return words;
}

std::string Hex16(int16_t value) {
  char text[8];
  // Without the step through uint16_t a negative value would widen to eight digits and be cut off
  // by the buffer. With it, -1 prints as 0xffff.
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(static_cast<uint16_t>(value)));
  return text;
}

}  // namespace

namespace {

// Works out each section's place and size from the header's offsets and the element counts. The
// record sizes are written out here, so they must follow the file format: 10 vertices take 160
// bytes from offset 32.
std::vector<Section> MeshSections(const MeshFileContents& mesh) {
  const MeshFileHeader& h = mesh.header;
  const uint64_t stripEnd = mesh.stripSectionOffset + mesh.stripSectionSize;
  const uint64_t textureTable = static_cast<uint64_t>(h.textureTableOffset);
  uint64_t stripCount = 0;
  // The strip section is known only by its bytes, so its strips are counted over the groups.
  for (const MeshFileGroup& group : mesh.groups) stripCount += group.strips.size();
  // The pad word is listed even when there is none, with size 0. The textures' size is the
  // distance from their start to the texture table, which therefore must not lie before them.
  return {
      {"header", 0, sizeof(MeshFileHeader), std::nullopt},
      {"vertices", 32, 16 * mesh.vertices.size(), mesh.vertices.size()},
      {"faceNormals", static_cast<uint64_t>(h.faceNormalOffset), 8 * mesh.faceNormals.size(), mesh.faceNormals.size()},
      {"strips", mesh.stripSectionOffset, mesh.stripSectionSize, stripCount},
      {"padWord", stripEnd, mesh.padWord ? 2u : 0u, std::nullopt},
      {"groups", static_cast<uint64_t>(h.groupOffset), 16 * mesh.groups.size(), mesh.groups.size()},
      {"textures", mesh.textureSectionOffset, textureTable - mesh.textureSectionOffset, mesh.textures.size()},
      {"textureTable", textureTable, 4 * mesh.textures.size(), mesh.textures.size()},
  };
}

// All but the swaps, which only decoding the strips finds.
GroupSummary SummariseGroup(const MeshFileContents& mesh, size_t g) {
  const MeshFileGroup& group = mesh.groups[g];
  GroupSummary s;
  // With the group records at 1000, that of group 2 is at 1032.
  s.recordOffset = static_cast<uint64_t>(mesh.header.groupOffset) + 16 * g;
  s.materialFlags = group.record.materialFlags;
  s.textureIndex = group.record.textureIndex;
  s.textured = group.Textured();
  // The raw index is kept beside this checked one, so the reports can tell an index that names no
  // texture from an untextured group.
  if (s.textured && s.textureIndex >= 0 && static_cast<size_t>(s.textureIndex) < mesh.textures.size()) {
    s.texture = static_cast<size_t>(s.textureIndex);
  }
  s.stripOffset = static_cast<uint64_t>(group.record.stripOffset);
  s.figures.strips = group.strips.size();
  for (const MeshFileStrip& strip : group.strips) {
    // A strip of n entries forms n - 2 triangles, swaps included: lengths 5 and 3 give 4 triangles
    // and 8 entries. The subtraction is unsigned and would wrap for a length below 2.
    s.figures.triangles += strip.length - 2u;
    s.figures.entries += strip.length;
    s.figures.loads += strip.loads.size();
  }
  return s;
}

}  // namespace

// Starts from an empty summary. If decoding fails, the file figures and sections are set but the
// groups and totals are still empty.
Status SummariseMesh(const MeshFileContents& mesh, MeshSummary& out) {
  out = MeshSummary{};
  out.file = mesh.displayName;
  out.size = mesh.fileSize;
  out.contents = &mesh;
  out.padWord = mesh.padWord;
  out.sections = MeshSections(mesh);
  std::vector<DrawnTriangle> triangles;
  // The option makes the decoder return swaps as degenerate triangles as well, and the count below
  // depends on them.
  STRIPCONV_RETURN_IF_ERROR(DecodeMeshTriangles(mesh, triangles, DecodeOptions{true}));
  for (size_t g = 0; g < mesh.groups.size(); ++g) out.groups.push_back(SummariseGroup(mesh, g));
  for (const DrawnTriangle& t : triangles) {
    if (t.degenerate) ++out.groups[static_cast<size_t>(t.group)].figures.swaps;
  }
  // The totals are added up last, because the swaps reach the groups only in the loop above.
  for (const GroupSummary& s : out.groups) AddStripFigures(out.totals, s.figures);
  return Status::Ok();
}

// Checks every vertex number in the pose against the mesh before it derives depths and parents. A
// failure therefore leaves out with just the file name and the contents pointer.
Status SummarisePose(const PoseFileContents& pose, const std::string& file, const MeshFileContents& mesh,
                     PoseSummary& out) {
  out = PoseSummary{};
  out.file = file;
  out.contents = &pose;
  const size_t vertexCount = mesh.vertices.size();
  const auto beyond = [&](const std::string& what, uint64_t vertex) {
    return Status::Fail(file, what + " names vertex " + Str(vertex) + ", beyond the " + Str(vertexCount) +
                                  " vertices of " + mesh.displayName);
  };
  for (size_t b = 0; b < pose.bones.size(); ++b) {
    const std::string where = "bone " + Str(b) + " (\"" + PrintableBoneName(pose.bones[b].name) + "\")";
    // The end is exclusive, so it may equal the vertex count, and the message names the last
    // vertex of the range. An end of 12 with 10 vertices is reported as vertex 11.
    if (pose.bones[b].vertexEnd > vertexCount) {
      return beyond(where + ": vertex range", pose.bones[b].vertexEnd - 1u);
    }
    for (const auto* list : {&pose.normals[b].shared, &pose.normals[b].exclusive}) {
      for (const PoseFileNormal& n : *list) {
        // This names a vertex itself and not an end, so a number equal to the count is already
        // beyond.
        if (n.vertex >= vertexCount) return beyond(where + ": a normal", n.vertex);
      }
    }
  }
  for (uint16_t v : pose.sharedVertices) {
    if (v >= vertexCount) return beyond("the shared vertex list", v);
  }
  const std::vector<int32_t> depths = PoseBoneDepths(pose);
  out.bones.resize(pose.bones.size());
  for (size_t b = 0; b < pose.bones.size(); ++b) {
    out.bones[b].depth = depths[b];
    const PoseFileBone& bone = pose.bones[b];
    // Bones link only to their first child and next sibling, so parents are handed along: if bone
    // 0 has child 1 and bone 1 has sibling 2, bone 2 copies parent 0 from bone 1. A single pass is
    // enough only when links point to later bones. Link 0 means none, so bone 0 cannot be a child.
    if (bone.firstChild != 0) out.bones[bone.firstChild].parent = static_cast<int32_t>(b);
    if (bone.nextSibling != 0) out.bones[bone.nextSibling].parent = out.bones[b].parent;
  }
  return Status::Ok();
}

namespace {

std::string SectionsText(const MeshSummary& mesh) {
  std::string text;
  char line[160];
  // The widths must match those of the rows below, or the columns no longer line up.
  std::snprintf(line, sizeof line, "  %-14s %10s %10s %8s\n", "section", "offset", "size", "count");
  text += line;
  for (const Section& s : mesh.sections) {
    // The casts match %llu on platforms where uint64_t is another type. The temporary string of
    // the count lives until the call ends, so its pointer is still valid inside it.
    std::snprintf(line, sizeof line, "  %-14s %10llu %10llu %8s\n", s.name.c_str(),
                  static_cast<unsigned long long>(s.offset), static_cast<unsigned long long>(s.size),
                  s.count ? Str(*s.count).c_str() : "");
    text += line;
  }
  return text;
}

// Words the figures alike for a group and for the total. The ratios divide by drawn triangles and
// not by strip triangles, so 12 entries over 6 drawn ones print as 2.000 however many swaps there
// are.
std::string FiguresText(const StripFigures& f) {
  return Str(f.strips) + " strips, " + Str(f.Drawn()) + " drawn triangles, " + Str(f.triangles) + " strip triangles (" +
         Str(f.swaps) + " swaps), " + Str(f.entries) + " entries, " + Str(f.loads) + " loads, " +
         Ratio(PerTriangle(f.entries, f), "-") + " entries and " + Ratio(PerTriangle(f.loads, f), "-") +
         " loads per drawn triangle";
}

std::string GroupsText(const MeshSummary& mesh) {
  std::string text = "groups: " + Str(mesh.groups.size()) + "\n";
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    const GroupSummary& s = mesh.groups[g];
    std::string texture = "none";
    // A valid texture is shown by number and name, an index that names none by its raw value. An
    // untextured group stays at "none" whatever index its record holds.
    if (s.texture) {
      texture = Str(*s.texture) + " \"" + TextureName(mesh.contents->textures[*s.texture]) + "\"";
    } else if (s.textured) {
      // Str takes an unsigned value and would print -1 as a huge number.
      texture = std::to_string(s.textureIndex) + " (not in the file)";
    }
    text += "  group " + Str(g) + ": flags " + Hex16(s.materialFlags) + " " + FlagWords(s.materialFlags) +
            ", texture " + texture + ", strips at " + Str(s.stripOffset) + "\n    " + FiguresText(s.figures) + "\n";
  }
  return text + "  total: " + FiguresText(mesh.totals) + "\n";
}

std::string TexturesText(const MeshFileContents& mesh) {
  const std::vector<MeshFileTexture>& textures = mesh.textures;
  const std::vector<bool> overlapping = OverlappingTextures(mesh);
  std::string text = "textures: " + Str(textures.size());
  std::string listed;
  for (size_t t = 0; t < overlapping.size(); ++t) {
    // The separator comes before all but the first number, as in "0, 3, 4". An empty list later
    // drops the whole clause.
    if (overlapping[t]) listed += (listed.empty() ? "" : ", ") + Str(t);
  }
  if (!listed.empty()) text += "; overlapping in the frame buffer: " + listed;
  text += "\n";
  for (size_t t = 0; t < textures.size(); ++t) {
    const MeshFileTexture& texture = textures[t];
    const TimGeometry& g = texture.geometry;
    text += "  texture " + Str(t) + " \"" + TextureName(texture) + "\" at " + Str(texture.offset) + ", image " +
            Str(g.byteSize) + " bytes: " + Str(g.bitsPerPixel) + " bpp, " + std::to_string(g.width) + " x " +
            std::to_string(g.height) + " px at (" + std::to_string(g.x) + ", " + std::to_string(g.y) + ")";
    if (g.hasClut) {
      text += ", CLUT " + std::to_string(g.clutWidth) + " x " + std::to_string(g.clutHeight) + " at (" +
              std::to_string(g.clutX) + ", " + std::to_string(g.clutY) + ")";
    }
    if (overlapping[t]) text += ", overlaps in the frame buffer";
    text += "\n";
  }
  return text;
}

std::string PoseText(const PoseSummary& pose) {
  // p holds what the file says and pose.bones what was derived from it; both are indexed by the
  // same bone number.
  const PoseFileContents& p = *pose.contents;
  std::string text = "pose " + PrintableName(pose.file) + " (" + Str(p.fileSize) + " bytes): " + Str(p.bones.size()) +
                     " bones, model shift " + std::to_string(p.modelShift) + ", " + Str(p.sharedVertices.size()) +
                     " shared vertices\n";
  for (size_t b = 0; b < p.bones.size(); ++b) {
    const PoseFileBone& bone = p.bones[b];
    // The indent shows the hierarchy: a bone at depth 3 starts after 8 spaces. Bones keep their
    // file order, so the tree reads well only if children follow their parents there. A negative
    // depth would turn into a huge length.
    text += std::string(2 + 2 * static_cast<size_t>(pose.bones[b].depth), ' ') + Str(b) + " " +
            PrintableBoneName(bone.name) + ": vertices " + Str(bone.vertexBegin) + " to " + Str(bone.vertexEnd) + " (" +
            Str(bone.vertexEnd - bone.vertexBegin) + "), normals " + Str(p.normals[b].shared.size()) + " shared + " +
            Str(p.normals[b].exclusive.size()) + " exclusive\n";
  }
  return text;
}

}  // namespace

// A null pose ends the report after the textures. The mesh summary must come from a successful
// SummariseMesh, since its contents pointer is followed without a test.
std::string RenderText(const MeshSummary& mesh, const PoseSummary* pose) {
  std::string text = "mesh " + PrintableName(mesh.file) + " (" + Str(mesh.size) + " bytes)\n";
  text += SectionsText(mesh);
  text += GroupsText(mesh);
  text += TexturesText(*mesh.contents);
  if (pose) text += PoseText(*pose);
  return text;
}

namespace {

// Returns members without braces, so that a group can append them to its own and the totals can
// wrap them alone. "triangles" and "stripTriangles" carry the same number, swaps included;
// "drawnTriangles" is the one the ratios divide by.
std::string JsonFigures(const StripFigures& f) {
  return "\"strips\": " + Str(f.strips) + ", \"triangles\": " + Str(f.triangles) +
         ", \"stripTriangles\": " + Str(f.triangles) + ", \"swaps\": " + Str(f.swaps) +
         ", \"drawnTriangles\": " + Str(f.Drawn()) + ", \"entries\": " + Str(f.entries) +
         ", \"loads\": " + Str(f.loads) + ", \"entriesPerTriangle\": " + Ratio(PerTriangle(f.entries, f), "null") +
         ", \"loadsPerTriangle\": " + Ratio(PerTriangle(f.loads, f), "null");
}

template <typename Array>
std::string JsonArray(const Array& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    // The values 1, -2 and 3 give [1, -2, 3], and an empty array gives [].
    text += (i ? ", " : "") + std::to_string(values[i]);
  }
  return text + "]";
}

// A link of 0 ends a chain and does not point to bone 0, so it becomes null.
std::string JsonLink(uint16_t link) { return link == 0 ? "null" : Str(link); }

}  // namespace

// Gives callers outside this file the same quoting, as the JsonString overloads here are local to
// it.
std::string JsonQuoted(const std::string& text) { return JsonString(text); }

namespace {

std::string JsonSections(const std::vector<Section>& sections) {
  std::string j = "    \"sections\": [\n";
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    // Section names go in without escaping, because they are the fixed words set in MeshSections.
    // JSON allows no comma after the last element, hence the test at the end.
    j += "      {\"name\": \"" + s.name + "\", \"offset\": " + Str(s.offset) + ", \"size\": " + Str(s.size) +
         ", \"count\": " + (s.count ? Str(*s.count) : "null") + "}" + (i + 1 < sections.size() ? ",\n" : "\n");
  }
  return j + "    ],\n";
}

std::string JsonGroups(const std::vector<GroupSummary>& groups) {
  std::string j = "    \"groups\": [\n";
  for (size_t g = 0; g < groups.size(); ++g) {
    const GroupSummary& s = groups[g];
    // The flags are printed as unsigned, so the number has the same bits as the hexadecimal form
    // in the text report. "textureIndex" is the raw signed value, while "texture" is null unless
    // that index names a texture of the file.
    j += "      {\"index\": " + Str(g) + ", \"offset\": " + Str(s.recordOffset) +
         ", \"materialFlags\": " + std::to_string(static_cast<uint16_t>(s.materialFlags)) +
         ", \"smooth\": " + ((s.materialFlags & kMaterialSmooth) ? "true" : "false") +
         ", \"textured\": " + (s.textured ? "true" : "false") +
         ", \"coloured\": " + ((s.materialFlags & kMaterialColoured) ? "true" : "false") +
         ", \"textureIndex\": " + std::to_string(s.textureIndex) +
         ", \"texture\": " + (s.texture ? Str(*s.texture) : "null") + ", \"stripOffset\": " + Str(s.stripOffset) +
         ", " + JsonFigures(s.figures) + "}" + (g + 1 < groups.size() ? ",\n" : "\n");
  }
  return j + "    ],\n";
}

std::string JsonTexture(const MeshFileTexture& texture, size_t t, bool overlaps) {
  const TimGeometry& g = texture.geometry;
  std::string j = "      {\"index\": " + Str(t) + ", \"offset\": " + Str(texture.offset) +
                  ", \"name\": " + JsonString(texture.name.data(), texture.name.size()) +
                  ", \"imageSize\": " + Str(g.byteSize) + ", \"bitsPerPixel\": " + Str(g.bitsPerPixel) +
                  ", \"x\": " + std::to_string(g.x) + ", \"y\": " + std::to_string(g.y) +
                  ", \"width\": " + std::to_string(g.width) + ", \"height\": " + std::to_string(g.height) +
                  ", \"clut\": ";
  // The key is written in both cases, so a reader finds either an object or null.
  if (g.hasClut) {
    j += "{\"x\": " + std::to_string(g.clutX) + ", \"y\": " + std::to_string(g.clutY) +
         ", \"width\": " + std::to_string(g.clutWidth) + ", \"height\": " + std::to_string(g.clutHeight) + "}";
  } else {
    j += "null";
  }
  return j + ", \"overlaps\": " + (overlaps ? "true" : "false") + "}";
}

std::string JsonTextures(const MeshFileContents& mesh) {
  const std::vector<MeshFileTexture>& textures = mesh.textures;
  const std::vector<bool> overlapping = OverlappingTextures(mesh);
  std::string j = "    \"textures\": [\n";
  for (size_t t = 0; t < textures.size(); ++t) {
    // This relies on OverlappingTextures giving one flag per texture, in table order.
    j += JsonTexture(textures[t], t, overlapping[t]) + (t + 1 < textures.size() ? ",\n" : "\n");
  }
  // There is no comma here, unlike after the sections and groups, because this is the last member
  // of the mesh object. Adding a member after it means adding one.
  return j + "    ]\n";
}

std::string JsonBone(const PoseSummary& pose, size_t b) {
  const PoseFileContents& p = *pose.contents;
  const PoseFileBone& bone = p.bones[b];
  // A negative parent marks a bone without one and becomes null. The raw links are printed beside
  // the derived parent and depth, and the two normals entries are counts, not lists.
  return "      {\"index\": " + Str(b) + ", \"name\": " + JsonString(bone.name) +
         ", \"parent\": " + (pose.bones[b].parent < 0 ? "null" : std::to_string(pose.bones[b].parent)) +
         ", \"depth\": " + std::to_string(pose.bones[b].depth) + ", \"firstChild\": " + JsonLink(bone.firstChild) +
         ", \"nextSibling\": " + JsonLink(bone.nextSibling) + ", \"vertexBegin\": " + Str(bone.vertexBegin) +
         ", \"vertexEnd\": " + Str(bone.vertexEnd) + ", \"rotation\": " + JsonArray(bone.rotation) +
         ", \"quaternion\": " + JsonArray(bone.quaternion) + ", \"translation\": " + JsonArray(bone.translation) +
         ", \"sharedNormals\": " + Str(p.normals[b].shared.size()) +
         ", \"exclusiveNormals\": " + Str(p.normals[b].exclusive.size()) + "}";
}

std::string JsonPose(const PoseSummary& pose) {
  const PoseFileContents& p = *pose.contents;
  std::string j = "{\n    \"file\": " + JsonString(pose.file) + ",\n    \"size\": " + Str(p.fileSize) +
                  ",\n    \"boneCount\": " + Str(p.bones.size()) +
                  ",\n    \"modelShift\": " + std::to_string(p.modelShift) +
                  ",\n    \"sharedVertexCount\": " + Str(p.sharedVertices.size()) + ",\n    \"bones\": [\n";
  for (size_t b = 0; b < p.bones.size(); ++b) {
    j += JsonBone(pose, b) + (b + 1 < p.bones.size() ? ",\n" : "\n");
  }
  // Ends without a line break, which RenderJson adds for an object and for null alike.
  return j + "    ]\n  }";
}

}  // namespace

// Joins the pieces in a fixed order; each brings its own indentation and closing comma, so moving
// one can break the syntax.
std::string RenderJson(const MeshSummary& mesh, const PoseSummary* pose) {
  std::string j = "{\n  \"schema\": 1,\n  \"mesh\": {\n";
  j += "    \"file\": " + JsonString(mesh.file) + ",\n    \"size\": " + Str(mesh.size) + ",\n";
  j += "    \"padWord\": " + std::string(mesh.padWord ? "true" : "false") + ",\n";
  j += JsonSections(mesh.sections);
  j += JsonGroups(mesh.groups);
  j += "    \"totals\": {" + JsonFigures(mesh.totals) + "},\n";
  j += JsonTextures(*mesh.contents);
  j += "  },\n  \"pose\": ";
  // The "pose" key stays when there is no pose file and then holds null.
  return j + (pose ? JsonPose(*pose) : std::string("null")) + "\n}\n";
}

}  // namespace stripconv::inspect
