// A strict reader of mesh files and the decoder of their strips.

#include "mesh/mesh_file_reader.h"

#include <cstring>

#include "base/mesh_types.h"
#include "io/binary_file.h"
#include "io/little_endian.h"

namespace stripconv {

namespace {

// Reads a mesh file front to back and accepts just the layout in which each section starts where
// the one before it ends: header, vertices, face normals, strips, group table, textures, texture
// offset table. ReadMeshFile runs the section readers in that order, and each relies on sizes or
// positions that earlier ones have already checked. The first failure writes a message into a
// shared error string and stops the read. DecodeMeshTriangles works later on the parsed contents,
// replaying slot loads to turn strips back into triangles.
constexpr size_t kHeaderSize = sizeof(MeshFileHeader);
constexpr size_t kTextureNameSize = 32;
constexpr uint32_t kTimIdentifier = 0x10;
constexpr uint16_t kPadWord = 0xFFFF;

// Takes an unsigned value, so a negative number would print as a huge one; messages that may have
// to show a negative go through std::to_string directly.
std::string Str(uint64_t value) { return std::to_string(value); }

// Carries what a strip record does not say about itself: whether its entries have texture words
// and whether its face normal base counts both come from the owning group's flags.
struct StripContext {
  int32_t group;
  int32_t strip;
  bool textured;
  bool smooth;
  int32_t vertexCount;
  uint32_t* faceNormalCounter;  // running base of the flat strips
};

std::string StripName(const StripContext& c) { return "group " + Str(c.group) + " strip " + Str(c.strip); }

// Reads one record of 16-bit words: load count, a vertex and slot pair for each load, length, face
// normal base, then the entries. With 4 loads and 4 textured entries that is 1 + 8 + 2 + 8 = 19
// words, or 38 bytes. On success the cursor stands at the next record.
bool ReadStrip(ByteCursor& cursor, const StripContext& c, MeshFileStrip& strip, std::string& error) {
  strip.offset = cursor.Position();
  const std::string where = StripName(c) + " at offset " + Str(strip.offset);
  if (!cursor.Has(2)) {
    error = where + ": the strip section ends before the load count";
    return false;
  }
  const uint16_t loadCount = cursor.Next<uint16_t>();
  if (loadCount > kVertexCacheSize) {
    error = where + ": " + Str(loadCount) + " loads, more than the " + Str(kVertexCacheSize) + " cache slots";
    return false;
  }
  // Loads, then length and face normal base.
  if (!cursor.Has((uint64_t{loadCount} * 2 + 2) * 2)) {
    error = where + ": " + Str(loadCount) + " loads run past the end of the strip section";
    return false;
  }
  // Tracks this strip's own loads only. Replacing a vertex that an earlier strip left in a slot is
  // normal, but a second load into the same slot would lose the first before any entry could read
  // it.
  bool slotFilled[kVertexCacheSize] = {};
  strip.loads.reserve(loadCount);
  for (uint16_t i = 0; i < loadCount; ++i) {
    // The reads in this loop and the two after it need no check of their own, because the test
    // above covered them together: 3 loads need (3 * 2 + 2) * 2 = 16 bytes.
    const uint16_t vertex = cursor.Next<uint16_t>();
    const uint16_t slot = cursor.Next<uint16_t>();
    if (vertex >= c.vertexCount) {
      error = where + ": load " + Str(i) + " names vertex " + Str(vertex) + ", beyond the " +
              Str(static_cast<uint32_t>(c.vertexCount)) + " vertices";
      return false;
    }
    if (slot >= kVertexCacheSize) {
      error = where + ": load " + Str(i) + " puts vertex " + Str(vertex) + " into slot " + Str(slot) + ", beyond the " +
              Str(kVertexCacheSize) + " cache slots";
      return false;
    }
    if (slotFilled[slot]) {
      error = where + ": load " + Str(i) + " fills slot " + Str(slot) +
              " a second time, evicting a vertex of its own strip";
      return false;
    }
    slotFilled[slot] = true;
    strip.loads.emplace_back(vertex, slot);
  }
  strip.length = cursor.Next<uint16_t>();
  strip.faceNormalBase = cursor.Next<uint16_t>();
  // A strip of n entries draws n - 2 triangles, so 3 is the shortest that draws one. The minimum
  // also keeps the subtraction that advances the face normal counter from wrapping.
  if (strip.length < 3 || strip.length > kMaxStripLength) {
    error = where + ": length " + Str(strip.length) + " is outside 3 to " + Str(kMaxStripLength) + " entries";
    return false;
  }
  // Flat strips take consecutive face normals across the whole file, so each base must equal the
  // number of triangles in the flat strips before it. After flat strips of 5 and 4 entries the
  // next base is 3 + 2 = 5. The comparison uses the low 16 bits, the width of the field. A smooth
  // strip's base is read but ignored, and it leaves the counter alone.
  if (!c.smooth) {
    const uint16_t expected = static_cast<uint16_t>(*c.faceNormalCounter);
    if (strip.faceNormalBase != expected) {
      error = where + ": face normal base " + Str(strip.faceNormalBase) + ", expected " + Str(expected);
      return false;
    }
    *c.faceNormalCounter += strip.length - 2u;
  }
  // A textured entry is two words, slot then texture coordinate, and an untextured one is the slot
  // alone. Five textured entries therefore take 10 words, or 20 bytes.
  const uint64_t entryWords = uint64_t{strip.length} * (c.textured ? 2 : 1);
  if (!cursor.Has(entryWords * 2)) {
    error = where + ": " + Str(strip.length) + " entries run past the end of the strip section";
    return false;
  }
  strip.slots.reserve(strip.length);
  if (c.textured) strip.uvs.reserve(strip.length);
  for (uint16_t j = 0; j < strip.length; ++j) {
    const uint16_t slot = cursor.Next<uint16_t>();
    // Only the range is tested here. Whether the slot holds a vertex depends on loads from earlier
    // strips too, so DecodeMeshTriangles finds that out when it replays them.
    if (slot >= kVertexCacheSize) {
      error = where + ": entry " + Str(j) + " reads slot " + Str(slot) + ", beyond the " + Str(kVertexCacheSize) +
              " cache slots";
      return false;
    }
    strip.slots.push_back(slot);
    if (c.textured) strip.uvs.push_back(cursor.Next<uint16_t>());
  }
  return true;
}

// Later code casts the header counts to unsigned types for its size arithmetic, which keeps their
// value only because negative counts are refused here.
bool CheckCount(const char* what, int32_t count, std::string& error) {
  if (count >= 0) return true;
  error = std::string("header: ") + what + " " + std::to_string(count) + " is negative";
  return false;
}

bool ReadHeader(const uint8_t* data, size_t size, MeshFileContents& out, std::string& error) {
  if (size < kHeaderSize) {
    error = "is " + Str(size) + " bytes, shorter than the " + Str(kHeaderSize) + "-byte header";
    return false;
  }
  // The bytes are copied straight into the struct, so its layout in memory must match the file's,
  // and data itself needs no particular alignment.
  std::memcpy(&out.header, data, kHeaderSize);
  const MeshFileHeader& h = out.header;
  return CheckCount("vertex count", h.vertexCount, error) &&
         CheckCount("face normal count", h.faceNormalCount, error) && CheckCount("group count", h.groupCount, error) &&
         CheckCount("texture count", h.textureCount, error);
}

// Compares a header offset with the position already worked out from the preceding sections. The
// stored offset is never used to locate the section, so gaps and overlaps are both refused.
bool ExpectOffset(const char* section, int32_t actual, uint64_t expected, std::string& error) {
  if (actual >= 0 && static_cast<uint64_t>(actual) == expected) return true;
  error = std::string("header: ") + section + " offset is " + std::to_string(actual) + ", expected " + Str(expected);
  return false;
}

template <typename Record>
bool ReadRecords(const uint8_t* data, size_t size, size_t offset, int32_t count, const char* what,
                 std::vector<Record>& out, std::string& error) {
  // The product is taken in 64 bits so that a large count cannot wrap to a small size and pass the
  // test. The count must already be known not to be negative.
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(count)} * sizeof(Record);
  if (!FitsWithin(offset, bytes, size)) {
    error = Str(static_cast<uint32_t>(count)) + " " + what + " at offset " + Str(offset) + " need " + Str(bytes) +
            " bytes, only " + Str(offset <= size ? size - offset : 0) + " remain";
    return false;
  }
  // Resizing comes after the size test, so a false count cannot ask for more records than the file
  // has bytes for.
  out.resize(static_cast<size_t>(count));
  // An empty vector may return a null pointer from data(), which memcpy must not be given even for
  // zero bytes.
  if (bytes > 0) std::memcpy(out.data(), data + offset, static_cast<size_t>(bytes));
  return true;
}

// The group table lies behind the strips but is read first, because the group records give the
// strip counts and the flags needed to parse them. The strips' total size is not stored, so the
// offset is only bounded here; ReadStrips later checks that it is exact.
bool ReadGroupTable(const uint8_t* data, size_t size, size_t stripStart, MeshFileContents& out, std::string& error) {
  const int32_t groupOffset = out.header.groupOffset;
  if (groupOffset < 0 || static_cast<size_t>(groupOffset) < stripStart || static_cast<size_t>(groupOffset) > size) {
    error = "header: group table offset " + std::to_string(groupOffset) +
            " lies outside the file after the face normals at " + Str(stripStart);
    return false;
  }
  if (groupOffset % 4 != 0) {
    error = "header: group table offset " + std::to_string(groupOffset) + " is not a multiple of 4";
    return false;
  }
  std::vector<GroupRecord> records;
  if (!ReadRecords(data, size, static_cast<size_t>(groupOffset), out.header.groupCount, "groups", records, error)) {
    return false;
  }
  out.groups.resize(records.size());
  for (size_t g = 0; g < records.size(); ++g) out.groups[g].record = records[g];
  return true;
}

bool ReadStrips(const uint8_t* data, size_t stripStart, MeshFileContents& out, std::string& error) {
  const size_t groupOffset = static_cast<size_t>(out.header.groupOffset);
  // The cursor is limited to the group table's start, so a strip that is too long fails there and
  // does not read group records as entries.
  ByteCursor cursor(data, groupOffset, stripStart);
  uint32_t faceNormalCounter = 0;
  for (size_t g = 0; g < out.groups.size(); ++g) {
    MeshFileGroup& group = out.groups[g];
    const int32_t stripOffset = group.record.stripOffset;
    // Groups must list their strips in file order without gaps. A group with no strips must still
    // give the current position.
    if (stripOffset < 0 || static_cast<size_t>(stripOffset) != cursor.Position()) {
      error = "group " + Str(g) + ": strips start at " + std::to_string(stripOffset) + ", expected " +
              Str(cursor.Position());
      return false;
    }
    const uint16_t stripCount = group.StripCount();
    // A strip record takes at least 6 words: no loads, length, base, 3 entries.
    if (uint64_t{stripCount} * 12 > cursor.Remaining()) {
      error = "group " + Str(g) + ": " + Str(stripCount) + " strips cannot fit in the strip section";
      return false;
    }
    // The test above bounds this allocation: with 1200 bytes left, at most 100 strips get through.
    group.strips.resize(stripCount);
    for (uint16_t s = 0; s < stripCount; ++s) {
      // All strips share one counter through this pointer, so the face normal bases run on from
      // group to group.
      const StripContext context{static_cast<int32_t>(g), s, group.Textured(), group.Smooth(), out.header.vertexCount,
                                 &faceNormalCounter};
      if (!ReadStrip(cursor, context, group.strips[s], error)) return false;
    }
  }
  const size_t end = cursor.Position();
  out.stripSectionSize = end - stripStart;
  // Strips are made of 16-bit words, so they can end two bytes short of a multiple of 4. An end at
  // 1002 needs a pad word and puts the group table at 1004; an end at 1000 needs none.
  out.padWord = end % 4 == 2;
  const size_t expectedGroupOffset = end + (out.padWord ? 2 : 0);
  if (groupOffset != expectedGroupOffset) {
    error = "the strips end at " + Str(end) + ", so the group table should start at " + Str(expectedGroupOffset) +
            ", not " + Str(groupOffset);
    return false;
  }
  // Reading two bytes at end stays inside the file, because the group table was just shown to
  // start right after them and its offset was checked against the file size.
  if (out.padWord && LoadLittleEndian<uint16_t>(data + end) != kPadWord) {
    error = "pad word at " + Str(end) + " is " + Str(LoadLittleEndian<uint16_t>(data + end)) + ", not 0xFFFF";
    return false;
  }
  // The counter includes degenerate triangles, so they have face normals in the file as well. A
  // flat strip of 7 entries accounts for 5 normals whatever its corners are.
  if (faceNormalCounter != static_cast<uint32_t>(out.header.faceNormalCount)) {
    error = "the flat groups draw " + Str(faceNormalCounter) + " triangles, but the file holds " +
            Str(static_cast<uint32_t>(out.header.faceNormalCount)) + " face normals";
    return false;
  }
  return true;
}

// One texture's name and TIM image at position, which moves past them.
bool ReadTexture(const uint8_t* data, size_t size, size_t t, size_t& position, MeshFileTexture& texture,
                 std::string& error) {
  texture.offset = position;
  const std::string where = "texture " + Str(t) + " at offset " + Str(position);
  if (!FitsWithin(position, kTextureNameSize, size)) {
    error = where + ": the file ends inside the name";
    return false;
  }
  std::memcpy(texture.name.data(), data + position, kTextureNameSize);
  position += kTextureNameSize;
  std::string timError;
  // The image is parsed from its own first byte, so the offsets in the geometry are relative to
  // the image and not to the file.
  if (!ReadTimGeometry(data + position, size - position, texture.geometry, timError)) {
    error = where + ": " + timError;
    return false;
  }
  // byteSize has been checked against the remaining bytes by ReadTimGeometry, so the copy stays in
  // bounds. The next texture's name follows directly, with no padding.
  texture.tim.assign(data + position, data + position + texture.geometry.byteSize);
  position += texture.geometry.byteSize;
  return true;
}

// The offset table ends the file and lists each texture where it starts.
bool ReadTextureTable(const uint8_t* data, size_t size, size_t position, const MeshFileContents& out,
                      std::string& error) {
  // By now position is the end of the last texture, or of the group table when there are no
  // textures.
  if (!ExpectOffset("texture offset table", out.header.textureTableOffset, position, error)) return false;
  const uint64_t tableBytes = uint64_t{out.textures.size()} * 4;
  if (!FitsWithin(position, tableBytes, size)) {
    error = "the texture offset table at " + Str(position) + " needs " + Str(tableBytes) + " bytes, only " +
            Str(size - position) + " remain";
    return false;
  }
  // The size must match exactly, so bytes left over after the table are refused too.
  if (size - position != tableBytes) {
    error = "the file is " + Str(size) + " bytes, but it should end at " + Str(position + tableBytes) +
            " after the texture offset table";
    return false;
  }
  for (size_t t = 0; t < out.textures.size(); ++t) {
    const uint32_t listed = LoadLittleEndian<uint32_t>(data + position + 4 * t);
    if (listed != out.textures[t].offset) {
      error = "texture offset table: texture " + Str(t) + " is listed at " + Str(listed) + ", but it starts at " +
              Str(out.textures[t].offset);
      return false;
    }
  }
  return true;
}

bool ReadTextures(const uint8_t* data, size_t size, MeshFileContents& out, std::string& error) {
  const MeshFileHeader& h = out.header;
  // This cannot pass the end of the file, since ReadGroupTable has already fitted the records in.
  // The subtractions from size below depend on that.
  size_t position = static_cast<size_t>(h.groupOffset) + sizeof(GroupRecord) * out.groups.size();
  out.textureSectionOffset = position;
  // A texture takes at least its name, two TIM words, an image block header
  // and its offset table entry.
  const uint64_t textureCount = static_cast<uint32_t>(h.textureCount);
  // The minimum comes to 56 bytes for each texture, so 560 remaining bytes allow at most ten.
  // Testing it first keeps the resize in proportion to the file.
  if (textureCount * (kTextureNameSize + 8 + 12 + 4) > size - position) {
    error = Str(textureCount) + " textures cannot fit in the " + Str(size - position) + " bytes after the group table";
    return false;
  }
  out.textures.resize(textureCount);
  for (size_t t = 0; t < textureCount; ++t) {
    if (!ReadTexture(data, size, t, position, out.textures[t], error)) return false;
  }
  return ReadTextureTable(data, size, position, out, error);
}

// The CLUT and image blocks share one layout: length, x, y, width, height.
bool ReadTimBlock(const uint8_t* data, size_t size, size_t offset, const char* what, int16_t& x, int16_t& y,
                  int16_t& width, int16_t& height, size_t& dataSize, std::string& error) {
  if (!FitsWithin(offset, 12, size)) {
    error = std::string("the image ends inside its ") + what + " block header";
    return false;
  }
  // The block's length word at offset is skipped; the data size is worked out from width and
  // height instead.
  x = LoadLittleEndian<int16_t>(data + offset + 4);
  y = LoadLittleEndian<int16_t>(data + offset + 6);
  width = LoadLittleEndian<int16_t>(data + offset + 8);
  height = LoadLittleEndian<int16_t>(data + offset + 10);
  if (width < 0 || height < 0) {
    error =
        std::string(what) + " block is " + std::to_string(width) + " x " + std::to_string(height) + ", a negative size";
    return false;
  }
  // Width counts 16-bit units, hence the factor of 2: a block 16 wide and 1 high holds 32 bytes. A
  // zero width or height is accepted and gives no data.
  const uint64_t bytes = uint64_t{static_cast<uint16_t>(width)} * static_cast<uint16_t>(height) * 2;
  if (!FitsWithin(offset + 12, bytes, size)) {
    error = std::string("the ") + what + " data at " + Str(offset + 12) + " needs " + Str(bytes) + " bytes, only " +
            Str(size - offset - 12) + " remain";
    return false;
  }
  dataSize = static_cast<size_t>(bytes);
  return true;
}

}  // namespace

// The two flags decide how a group's strips are read. Smooth strips use no face normals, and
// textured ones carry a coordinate word with every entry.
bool MeshFileGroup::Smooth() const { return (record.materialFlags & kMaterialSmooth) != 0; }
bool MeshFileGroup::Textured() const { return (record.materialFlags & kMaterialTextured) != 0; }

bool ReadTimGeometry(const uint8_t* data, size_t size, TimGeometry& out, std::string& error) {
  // Clearing first leaves the CLUT fields at zero for an image that has none, even when the caller
  // reuses the struct.
  out = TimGeometry{};
  if (size < 8) {
    error = "the image ends inside its first two words";
    return false;
  }
  const uint32_t identifier = LoadLittleEndian<uint32_t>(data + 0);
  if (identifier != kTimIdentifier) {
    error = "image identifier is " + Str(identifier) + ", not 16";
    return false;
  }
  out.flags = LoadLittleEndian<uint32_t>(data + 4);
  // The low two bits give the pixel depth: 0 means 4 bits, and 1, 2 and 3 mean 8, 16 and 24.
  const uint32_t mode = out.flags & 3;
  out.bitsPerPixel = mode == 0 ? 4 : mode * 8;
  size_t position = 8;
  out.hasClut = (out.flags & 8) != 0;
  // The CLUT block, when present, comes before the image block, so its size must be known before
  // the image can be found.
  if (out.hasClut) {
    if (!ReadTimBlock(data, size, position, "CLUT", out.clutX, out.clutY, out.clutWidth, out.clutHeight,
                      out.clutDataSize, error)) {
      return false;
    }
    out.clutDataOffset = position + 12;
    position = out.clutDataOffset + out.clutDataSize;
  }
  if (!ReadTimBlock(data, size, position, "image", out.x, out.y, out.storedWidth, out.height, out.pixelDataSize,
                    error)) {
    return false;
  }
  const int32_t stored = out.storedWidth;
  // Converts 16-bit units to pixels. A stored width of 64 is 256 pixels at 4 bits, 128 at 8, 64 at
  // 16, and 128 / 3 = 42 at 24, where the remainder is dropped.
  switch (mode) {
    case 0: out.width = stored * 4; break;
    case 1: out.width = stored * 2; break;
    case 2: out.width = stored; break;
    default: out.width = stored * 2 / 3; break;
  }
  out.pixelDataOffset = position + 12;
  out.byteSize = out.pixelDataOffset + out.pixelDataSize;
  return true;
}

Status ReadMeshFile(const uint8_t* data, size_t size, const std::string& displayName, MeshFileContents& out) {
  out = MeshFileContents{};
  out.displayName = displayName;
  out.fileSize = size;
  std::string error;
  // The status is built before out is cleared, and clearing out also resets the header that h
  // refers to below, so a call to fail must be followed by a return.
  const auto fail = [&] {
    Status status = Status::Fail(displayName, error);
    out = MeshFileContents{};
    out.displayName = displayName;
    return status;
  };
  if (!ReadHeader(data, size, out, error)) return fail();
  const MeshFileHeader& h = out.header;
  if (!ExpectOffset("vertex section", h.vertexOffset, kHeaderSize, error)) {
    // The vertices always follow the header, so this word is as near to a
    // signature as the format has: a file that fails it is something else.
    error = "is not a mesh file (" + error + ")";
    return fail();
  }
  if (!ReadRecords(data, size, kHeaderSize, h.vertexCount, "vertices", out.vertices, error)) {
    return fail();
  }
  // Uses the number of vertices actually read, which equals the header count once ReadRecords has
  // succeeded. Each later section start builds on the one before it in the same way.
  const size_t normalOffset = kHeaderSize + sizeof(MeshVertex) * out.vertices.size();
  if (!ExpectOffset("face normal section", h.faceNormalOffset, normalOffset, error)) {
    return fail();
  }
  if (!ReadRecords(data, size, normalOffset, h.faceNormalCount, "face normals", out.faceNormals, error)) {
    return fail();
  }
  const size_t stripStart = normalOffset + sizeof(FaceNormal) * out.faceNormals.size();
  out.stripSectionOffset = stripStart;
  if (!ReadGroupTable(data, size, stripStart, out, error)) return fail();
  if (!ReadStrips(data, stripStart, out, error)) return fail();
  if (!ReadTextures(data, size, out, error)) return fail();
  return Status::Ok();
}

Status ReadMeshFile(const std::string& path, MeshFileContents& out) {
  std::vector<uint8_t> bytes;
  STRIPCONV_RETURN_IF_ERROR(ReadWholeFile(path, bytes));
  return ReadMeshFile(bytes.data(), bytes.size(), path, out);
}

// Repeats the range checks of the reader, since the contents are a plain struct that a caller may
// have filled or changed by other means. If it fails, the triangles decoded up to then remain in
// the vector.
Status DecodeMeshTriangles(const MeshFileContents& mesh, std::vector<DrawnTriangle>& triangles,
                           const DecodeOptions& options) {
  triangles.clear();
  // The cache holds 32-bit values so that -1 stays distinct from every 16-bit vertex index,
  // including 65535.
  constexpr int32_t kEmpty = -1;
  int32_t cache[kVertexCacheSize];
  for (int32_t& slot : cache) slot = kEmpty;
  int32_t faceNormal = 0;
  for (size_t g = 0; g < mesh.groups.size(); ++g) {
    const MeshFileGroup& group = mesh.groups[g];
    for (size_t s = 0; s < group.strips.size(); ++s) {
      const MeshFileStrip& strip = group.strips[s];
      for (const auto& [vertex, slot] : strip.loads) {
        if (slot >= kVertexCacheSize || vertex >= mesh.vertices.size()) {
          return Status::Fail(mesh.displayName,
                              "group " + Str(g) + " strip " + Str(s) + ": load outside the cache or the vertices");
        }
        // All of a strip's loads are applied before its first entry is resolved, so an entry sees
        // the final state of the cache for that strip.
        cache[slot] = vertex;
      }
      // At least 3 entries are needed for a triangle, and a textured strip needs one coordinate
      // for each entry because the corner loop indexes both lists alike.
      if (strip.slots.size() < 3 || (group.Textured() && strip.uvs.size() != strip.slots.size())) {
        return Status::Fail(mesh.displayName, "group " + Str(g) + " strip " + Str(s) + ": malformed entries");
      }
      std::vector<uint16_t> vertices(strip.slots.size());
      for (size_t j = 0; j < strip.slots.size(); ++j) {
        const uint16_t slot = strip.slots[j];
        if (slot >= kVertexCacheSize || cache[slot] == kEmpty) {
          return Status::Fail(mesh.displayName, "group " + Str(g) + " strip " + Str(s) + ": entry " + Str(j) +
                                                    " reads slot " + Str(slot) + ", which holds no vertex");
        }
        vertices[j] = static_cast<uint16_t>(cache[slot]);
      }
      for (size_t j = 2; j < vertices.size(); ++j) {
        // Odd entries swap their last two corners to keep the winding.
        const size_t corners[3] = {j - 2, j % 2 == 0 ? j - 1 : j, j % 2 == 0 ? j : j - 1};
        DrawnTriangle triangle;
        triangle.group = static_cast<int32_t>(g);
        triangle.strip = static_cast<int32_t>(s);
        for (int k = 0; k < 3; ++k) {
          triangle.vertex[k] = vertices[corners[k]];
          triangle.uv[k] = group.Textured() ? strip.uvs[corners[k]] : 0;
        }
        // The index advances for degenerate flat triangles as well, even when they are left out of
        // the result. Skipping them would shift the normal of every flat triangle that follows.
        triangle.faceNormal = group.Smooth() ? -1 : faceNormal++;
        // Compares vertex indices and not slots, because two different slots can hold the same
        // vertex.
        triangle.degenerate = triangle.vertex[0] == triangle.vertex[1] || triangle.vertex[1] == triangle.vertex[2] ||
                              triangle.vertex[2] == triangle.vertex[0];
        if (!triangle.degenerate || options.includeDegenerate) triangles.push_back(triangle);
      }
    }
  }
  return Status::Ok();
}

}  // namespace stripconv
