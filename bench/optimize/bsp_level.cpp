// Reads the textures, vertices, mesh vertices and faces of an "IBSP" version 46 level.

#include "bsp_level.h"

#include <cstring>

#include "io/little_endian.h"

namespace stripconv::bench {
namespace {

// Turns the bytes of a level into textures, vertices and a flat triangle list. The header's
// directory yields four bounds-checked views into the input, textures and vertices are copied out,
// and then each face is checked and its mesh vertices are resolved to level-wide vertex numbers.
// Faces of other types, or whose texture is flagged as not drawn, are only counted. The first
// error ends the parse and may leave the level partly filled.
constexpr int32_t kVersion = 46;
constexpr std::size_t kLumpCount = 17;
// Magic and version take 8 bytes, then each lump has a 4-byte offset and a 4-byte length, 144
// bytes in all. Lump 13 therefore has its offset at byte 112 and its length at 116.
constexpr std::size_t kHeaderSize = 8 + 8 * kLumpCount;
enum Lump : std::size_t { kTextures = 1, kVertexes = 10, kMeshVerts = 11, kFaces = 13 };
constexpr std::size_t kTextureSize = 72;  // name[64], surface flags, contents
constexpr std::size_t kVertexSize = 44;   // position, uv, lightmap uv, normal, colour
constexpr std::size_t kFaceSize = 104;
constexpr int32_t kSurfaceNoDraw = 0x80;
constexpr int32_t kPolygon = 1, kMesh = 3;

// Borrows from the file's bytes and is valid only as long as they are; count is in records, not
// bytes.
struct LumpView {
  const uint8_t* data = nullptr;
  std::size_t count = 0;
};

// The caller must already have checked that the whole header is present, since the directory entry
// is read without a test. The view is set only on success.
Status ReadLump(const std::vector<uint8_t>& bytes, const std::string& name, std::size_t lump, std::size_t recordSize,
                LumpView& view) {
  const int32_t offset = LoadLittleEndian<int32_t>(bytes.data() + 8 + 8 * lump);
  const int32_t length = LoadLittleEndian<int32_t>(bytes.data() + 12 + 8 * lump);
  // Negative values are ruled out before the casts, which would turn them into huge unsigned
  // numbers.
  if (offset < 0 || length < 0 ||
      !FitsWithin(static_cast<std::size_t>(offset), static_cast<uint64_t>(length), bytes.size())) {
    return Status::Fail(name, "lump " + std::to_string(lump) + " (offset " + std::to_string(offset) + ", " +
                                  std::to_string(length) + " bytes) lies outside the file's " +
                                  std::to_string(bytes.size()) + " bytes");
  }
  if (static_cast<std::size_t>(length) % recordSize != 0) {
    return Status::Fail(name, "lump " + std::to_string(lump) + " is " + std::to_string(length) +
                                  " bytes, not a whole number of " + std::to_string(recordSize) + "-byte records");
  }
  view.data = bytes.data() + offset;
  view.count = static_cast<std::size_t>(length) / recordSize;
  return Status::Ok();
}

template <std::size_t N>
std::array<float, N> Floats(const uint8_t* p) {
  std::array<float, N> out{};
  for (std::size_t k = 0; k < N; ++k) out[k] = LoadLittleEndian<float>(p + 4 * k);
  return out;
}

}  // namespace

Status ParseBsp(const std::vector<uint8_t>& bytes, const std::string& name, BspLevel& level) {
  level = {};
  // The size test comes first, so that the magic, the version and the directory entries can all be
  // read within the buffer.
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "IBSP", 4) != 0) {
    return Status::Fail(name, "not an IBSP level");
  }
  const int32_t version = LoadLittleEndian<int32_t>(bytes.data() + 4);
  if (version != kVersion) return Status::Fail(name, "IBSP version " + std::to_string(version) + ", not 46");
  LumpView textures, vertices, meshVerts, faces;
  STRIPCONV_RETURN_IF_ERROR(ReadLump(bytes, name, kTextures, kTextureSize, textures));
  STRIPCONV_RETURN_IF_ERROR(ReadLump(bytes, name, kVertexes, kVertexSize, vertices));
  STRIPCONV_RETURN_IF_ERROR(ReadLump(bytes, name, kMeshVerts, 4, meshVerts));
  STRIPCONV_RETURN_IF_ERROR(ReadLump(bytes, name, kFaces, kFaceSize, faces));
  std::vector<bool> drawn(textures.count);
  for (std::size_t t = 0; t < textures.count; ++t) {
    const char* text = reinterpret_cast<const char*>(textures.data + kTextureSize * t);
    // A name may fill all 64 bytes without a terminator, so the length search is capped there.
    level.textures.emplace_back(text, strnlen(text, 64));
    drawn[t] = (LoadLittleEndian<int32_t>(textures.data + kTextureSize * t + 64) & kSurfaceNoDraw) == 0;
  }
  for (std::size_t v = 0; v < vertices.count; ++v) {
    const uint8_t* p = vertices.data + kVertexSize * v;
    // Bytes 20 to 27 hold the lightmap uv, which is skipped, so the normal starts at 28; the
    // colour after it is not read either.
    level.vertices.push_back({Floats<3>(p), Floats<2>(p + 12), Floats<3>(p + 28)});
  }
  for (std::size_t f = 0; f < faces.count; ++f) {
    const uint8_t* p = faces.data + kFaceSize * f;
    const std::string where = "face " + std::to_string(f) + ": ";
    const int32_t texture = LoadLittleEndian<int32_t>(p);
    const int32_t type = LoadLittleEndian<int32_t>(p + 8);
    const int32_t firstVertex = LoadLittleEndian<int32_t>(p + 12);
    const int32_t vertexCount = LoadLittleEndian<int32_t>(p + 16);
    const int32_t firstMeshVert = LoadLittleEndian<int32_t>(p + 20);
    const int32_t meshVertCount = LoadLittleEndian<int32_t>(p + 24);
    // The type is tested before the ranges, so a face of another type is skipped without its
    // texture or vertex ranges being checked.
    if (type != kPolygon && type != kMesh) {
      ++level.skippedFaces;
      continue;
    }
    if (texture < 0 || static_cast<std::size_t>(texture) >= textures.count) {
      return Status::Fail(name, where + "texture " + std::to_string(texture) + " is beyond the " +
                                    std::to_string(textures.count) + " textures");
    }
    if (firstVertex < 0 || vertexCount < 0 ||
        !FitsWithin(static_cast<std::size_t>(firstVertex), static_cast<uint64_t>(vertexCount), vertices.count)) {
      return Status::Fail(name, where + "vertices " + std::to_string(firstVertex) + " + " +
                                    std::to_string(vertexCount) + " run past the " + std::to_string(vertices.count) +
                                    " vertices");
    }
    // Once this passes, the index sums below stay within the mesh vertex list, and a count
    // divisible by three lets the loop take whole triangles.
    if (firstMeshVert < 0 || meshVertCount < 0 || meshVertCount % 3 != 0 ||
        !FitsWithin(static_cast<std::size_t>(firstMeshVert), static_cast<uint64_t>(meshVertCount), meshVerts.count)) {
      return Status::Fail(name, where + "mesh vertices " + std::to_string(firstMeshVert) + " + " +
                                    std::to_string(meshVertCount) + " are not whole triangles within the " +
                                    std::to_string(meshVerts.count) + " mesh vertices");
    }
    // Tested after the range checks, so a face that is not drawn still fails the parse if its
    // ranges are bad. The texture index was checked above, which makes this lookup valid.
    if (!drawn[static_cast<std::size_t>(texture)]) {
      ++level.skippedFaces;
      continue;
    }
    for (int32_t m = 0; m < meshVertCount; m += 3) {
      // The face number is the position in the file's face lump, so skipped faces leave gaps in
      // the numbering.
      BspTriangle triangle{texture, static_cast<int32_t>(f), {}};
      for (int32_t k = 0; k < 3; ++k) {
        // Mesh vertices count from the face's first vertex. With firstVertex 20 and vertexCount 4,
        // a local index of 2 becomes vertex 22, while 4 is rejected even if the level has a vertex
        // 24.
        const int32_t local =
            LoadLittleEndian<int32_t>(meshVerts.data + 4 * static_cast<std::size_t>(firstMeshVert + m + k));
        if (local < 0 || local >= vertexCount) {
          return Status::Fail(name, where + "mesh vertex " + std::to_string(local) + " is beyond the face's " +
                                        std::to_string(vertexCount) + " vertices");
        }
        triangle.vertex[static_cast<std::size_t>(k)] = firstVertex + local;
      }
      level.triangles.push_back(triangle);
    }
  }
  return Status::Ok();
}

}  // namespace stripconv::bench
