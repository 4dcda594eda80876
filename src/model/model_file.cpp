// Loads and checks a model export: its arrays and texture chunks.

#include "model/model_file.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "io/binary_file.h"
#include "io/little_endian.h"
#include "math/fixed_point.h"

namespace stripconv {

namespace {

// Normals are stored with 12 fractional bits whatever the output shift is.
constexpr float kNormalInScale = 1.0f / 4096.0f;

// Uses the first 6 bytes of an 8-byte record; the last two are not read.
ModelVertex ReadVertex(const uint8_t* p) {
  return {LoadLittleEndian<int16_t>(p), LoadLittleEndian<int16_t>(p + 2), LoadLittleEndian<int16_t>(p + 4)};
}

// Decodes one 56-byte record, field by field, at fixed byte offsets: the last colour starts at 44
// + 8 = 52 and ends the record at 56. Indices are taken as stored; CheckFaceIndices judges them
// afterwards. WriteFace must change together with this layout.
ModelFace ReadFace(const uint8_t* p) {
  ModelFace face{};
  face.flags = LoadLittleEndian<uint32_t>(p);
  face.textureIndex = LoadLittleEndian<uint32_t>(p + 4);
  for (int c = 0; c < 3; ++c) {
    face.position[c] = LoadLittleEndian<uint32_t>(p + 8 + 4 * c);
    face.normal[c] = LoadLittleEndian<uint32_t>(p + 20 + 4 * c);
    face.u[c] = LoadLittleEndian<uint16_t>(p + 32 + 2 * c);
    face.v[c] = LoadLittleEndian<uint16_t>(p + 38 + 2 * c);
    face.colour[c] = LoadLittleEndian<uint32_t>(p + 44 + 4 * c);
  }
  return face;
}

// ReadFace's inverse.
void WriteFace(uint8_t* p, const ModelFace& face) {
  StoreLittleEndian(p, face.flags);
  StoreLittleEndian(p + 4, face.textureIndex);
  for (int c = 0; c < 3; ++c) {
    StoreLittleEndian(p + 8 + 4 * c, face.position[c]);
    StoreLittleEndian(p + 20 + 4 * c, face.normal[c]);
    StoreLittleEndian(p + 32 + 2 * c, face.u[c]);
    StoreLittleEndian(p + 38 + 2 * c, face.v[c]);
    StoreLittleEndian(p + 44 + 4 * c, face.colour[c]);
  }
}

// Prints without fraction or exponent, for error messages: 40000.0 gives "40000". Quantise's
// values stay below 2^47 in size, at most 15 digits and a sign, so the buffer suffices.
std::string IntegerText(double truncated) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, truncated, std::chars_format::fixed, 0);
  return std::string(text, result.ptr);
}

// 2^(shift AND 31) as a float; exact for every shift.
float PowerOfTwo(uint32_t shift) { return std::ldexp(1.0f, static_cast<int>(shift & 31u)); }

}  // namespace

// A file that cannot be read also discards the model loaded before, leaving only the path as the
// display name.
Status ModelFile::LoadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (Status status = ReadWholeFile(path, bytes); !status.ok()) {
    Clear();
    displayName_ = path;
    return status;
  }
  return LoadBytes(std::move(bytes), path);
}

// Runs the stages in an order they depend on: the header gives the array bounds, the arrays give
// the faces to check, and the texture chain starts from the header's counts. The first failure
// skips the rest.
Status ModelFile::LoadBytes(std::vector<uint8_t> bytes, std::string displayName) {
  Clear();
  displayName_ = std::move(displayName);
  // The bytes get their final owner before any texture is parsed, because the textures keep
  // pointing into this buffer.
  image_ = std::move(bytes);
  Status status = ReadHeader();
  if (status.ok()) status = ReadArrays();
  if (status.ok()) status = CheckFaceIndices();
  if (status.ok()) status = ReadTextureChain();
  if (!status.ok()) {
    // Clear resets the display name too, so it is set aside and put back; an empty model can still
    // say which file was refused.
    std::string name = std::move(displayName_);
    Clear();
    displayName_ = std::move(name);
    return status;
  }
  loaded_ = true;
  return Status::Ok();
}

// Assigning a fresh object resets every member, including any added later.
void ModelFile::Clear() { *this = ModelFile(); }

Status ModelFile::Fail(std::string message) const { return Status::Fail(displayName_, std::move(message)); }

// Reads seven 32-bit words, file bytes 12 to 39. The one length check covers them all, and the
// values themselves are judged in ReadArrays.
Status ModelFile::ReadHeader() {
  if (image_.size() < kModelHeaderEnd) {
    return Fail("is " + std::to_string(image_.size()) + " bytes long, too short for the " +
                std::to_string(kModelHeaderEnd) + "-byte header");
  }
  const uint8_t* p = image_.data() + kModelHeaderOffset;
  header_.vertexOffset = LoadLittleEndian<uint32_t>(p);
  header_.vertexCount = LoadLittleEndian<uint32_t>(p + 4);
  header_.normalOffset = LoadLittleEndian<uint32_t>(p + 8);
  header_.normalCount = LoadLittleEndian<uint32_t>(p + 12);
  header_.faceOffset = LoadLittleEndian<uint32_t>(p + 16);
  header_.faceCount = LoadLittleEndian<uint32_t>(p + 20);
  header_.coordinateShift = LoadLittleEndian<uint32_t>(p + 24);
  return Status::Ok();
}

Status ModelFile::ReadArrays() {
  struct Array {
    const char* name;
    uint32_t offset, count;
    size_t recordSize;
  };
  const Array arrays[] = {
      {"vertex", header_.vertexOffset, header_.vertexCount, kModelVertexSize},
      {"normal", header_.normalOffset, header_.normalCount, kModelVertexSize},
      {"face", header_.faceOffset, header_.faceCount, kModelFaceSize},
  };
  // Every array must lie inside the file before anything is allocated for it.
  const uint64_t size = image_.size();
  for (const Array& array : arrays) {
    const uint64_t start = kModelHeaderOffset + uint64_t{array.offset};
    const uint64_t length = uint64_t{array.count} * array.recordSize;
    // Testing start first keeps size - start from wrapping, and 64-bit values keep count times
    // record size from overflowing. In a 100-byte file, an array at byte 60 may hold five 8-byte
    // records, ending exactly at 100; a sixth is refused.
    if (start > size || length > size - start) {
      return Fail("the " + std::string(array.name) + " array (" + std::to_string(array.count) + " records of " +
                  std::to_string(array.recordSize) + " bytes at byte " + std::to_string(start) +
                  ") reaches past the end of the file (" + std::to_string(size) + " bytes)");
    }
  }
  const uint8_t* base = image_.data() + kModelHeaderOffset;
  vertices_.resize(header_.vertexCount);
  for (size_t i = 0; i < vertices_.size(); ++i) {
    vertices_[i] = ReadVertex(base + header_.vertexOffset + i * kModelVertexSize);
  }
  normals_.resize(header_.normalCount);
  for (size_t i = 0; i < normals_.size(); ++i) {
    normals_[i] = ReadVertex(base + header_.normalOffset + i * kModelVertexSize);
  }
  faces_.resize(header_.faceCount);
  for (size_t i = 0; i < faces_.size(); ++i) {
    faces_[i] = ReadFace(base + header_.faceOffset + i * kModelFaceSize);
  }
  return Status::Ok();
}

// Overwrites the face records in a copy of the file, so bytes outside the face array stay as
// loaded, and quantised vertices or normals do not appear. The faces must still number at most
// header_.faceCount, the size that was checked against the file.
std::vector<uint8_t> ModelFile::BytesWithFaces() const {
  std::vector<uint8_t> bytes = image_;
  uint8_t* base = bytes.data() + kModelHeaderOffset + header_.faceOffset;
  for (size_t i = 0; i < faces_.size(); ++i) WriteFace(base + i * kModelFaceSize, faces_[i]);
  return bytes;
}

Status ModelFile::CheckFaceIndices() const {
  for (size_t i = 0; i < faces_.size(); ++i) {
    const ModelFace& face = faces_[i];
    // A skipped face may hold indices out of range, so code that walks the faces has to test
    // kFaceSkip before using them.
    if (face.flags & kFaceSkip) continue;
    for (int c = 0; c < 3; ++c) {
      if (face.position[c] >= header_.vertexCount) {
        return Fail("face " + std::to_string(i) + ": position index " + std::to_string(face.position[c]) +
                    " is beyond the " + std::to_string(header_.vertexCount) + " vertices");
      }
      // A face that is not smooth passes with any normal index, so its normals must not be looked
      // up.
      if ((face.flags & kFaceSmooth) && face.normal[c] >= header_.normalCount) {
        return Fail("face " + std::to_string(i) + ": normal index " + std::to_string(face.normal[c]) +
                    " is beyond the " + std::to_string(header_.normalCount) + " normals");
      }
    }
  }
  return Status::Ok();
}

// The chain starts where the three arrays end when they lie back to back
// behind the header, whatever the offsets say.
Status ModelFile::ReadTextureChain() {
  const uint64_t size = image_.size();
  // With 2 vertices, 2 normals and 1 face the chain starts at 40 + 8 * 4 + 56 = 128.
  uint64_t position = kModelHeaderEnd + kModelVertexSize * (uint64_t{header_.vertexCount} + header_.normalCount) +
                      kModelFaceSize * uint64_t{header_.faceCount};
  // The position comes from the counts alone and can lie past the end, so it is compared before
  // the subtraction, which would otherwise wrap. A missing tag or fewer than 4 bytes left ends the
  // chain without an error.
  while (position <= size && size - position >= 4 &&
         LoadLittleEndian<uint32_t>(image_.data() + position) == kTextureChunkTag) {
    const std::string where =
        "texture chunk " + std::to_string(textures_.size()) + " at byte " + std::to_string(position);
    if (size - position < kTextureChunkHeaderSize) {
      return Fail(where + ": the chunk header is cut short (" + std::to_string(size - position) + " of " +
                  std::to_string(kTextureChunkHeaderSize) + " bytes)");
    }
    // Tested before a chunk is added, so 100 chunks load and the tag of a 101st is refused.
    if (textures_.size() == static_cast<size_t>(kMaxTextures)) {
      return Fail("more than " + std::to_string(kMaxTextures) + " texture chunks");
    }
    const uint32_t length = LoadLittleEndian<uint32_t>(image_.data() + position + 4);
    const uint64_t payload = position + kTextureChunkHeaderSize;
    // The header check above guarantees that payload is at most size, so this subtraction cannot
    // wrap.
    if (length > size - payload) {
      return Fail(where + ": the payload of " + std::to_string(length) + " bytes reaches past the end of the file (" +
                  std::to_string(size) + " bytes)");
    }
    TimTexture texture;
    if (Status status = texture.Parse(image_.data() + payload, length); !status.ok()) {
      return Fail(where + ": " + status.message);
    }
    // All textures get the same name, so it cannot tell them apart; their index does.
    texture.SetName(kTextureName);
    textures_.push_back(texture);
    // The next chunk is expected directly behind the payload, with no padding skipped.
    position = payload + length;
  }
  return Status::Ok();
}

// The range is only asserted, so in a build with NDEBUG the caller alone answers for the index.
const TimTexture& ModelFile::Texture(int32_t index) const {
  assert(index >= 0 && index < TextureCount());
  return textures_[static_cast<size_t>(index)];
}

// Returns one flag for each vertex, 1 where a face that is not skipped uses it. Quantise refuses
// an overflow only for those.
std::vector<uint8_t> ModelFile::UsedVertices() const {
  std::vector<uint8_t> used(vertices_.size(), 0);
  for (const ModelFace& face : faces_) {
    if (face.flags & kFaceSkip) continue;
    // Loading checked the indices; the guard keeps an edited vertex array safe.
    for (uint32_t index : face.position) {
      if (index < used.size()) used[index] = 1;
    }
  }
  return used;
}

// Call it once for each load: header_.coordinateShift keeps describing the positions as loaded, so
// a second call would scale them again.
Status ModelFile::Quantise(int32_t positionShift, int32_t normalShift) {
  // Products are formed in double and rounded only when stored: add 0.5,
  // truncate toward zero, keep the low 16 bits.
  const double inScale = 1.0f / PowerOfTwo(header_.coordinateShift);
  const double positionScale = PowerOfTwo(static_cast<uint32_t>(positionShift));
  const std::vector<uint8_t> used = UsedVertices();
  // Results gather in a separate array, and normals are touched only after every position has
  // passed, so a refusal leaves the model as it was.
  std::vector<ModelVertex> positions(vertices_.size());
  for (size_t i = 0; i < vertices_.size(); ++i) {
    const int16_t in[3] = {vertices_[i].x, vertices_[i].y, vertices_[i].z};
    int16_t out[3];
    for (int axis = 0; axis < 3; ++axis) {
      // With coordinateShift 8 and positionShift 4, a stored 1000 gives 1000 / 256 * 16 + 0.5 =
      // 63. For -1000 the sum is -62, so halves round upwards.
      const double value = in[axis] * inScale * positionScale + 0.5;
      // A wrapped position would move the vertex across the model.
      if (used[i] && !FitsInt16(value)) {
        return Fail("vertex " + std::to_string(i) + ": " + "xyz"[axis] + " = " + IntegerText(TruncateFinite(value)) +
                    " does not fit 16 bits after quantisation");
      }
      // Only a vertex that no kept face uses can wrap here, and then it is not drawn.
      out[axis] = TruncateLow16(value);
    }
    positions[i] = {out[0], out[1], out[2]};
  }
  vertices_ = std::move(positions);

  const double normalScale = PowerOfTwo(static_cast<uint32_t>(normalShift));
  for (ModelVertex& normal : normals_) {
    const float x = static_cast<float>(normal.x) * kNormalInScale;
    const float y = static_cast<float>(normal.y) * kNormalInScale;
    const float z = static_cast<float>(normal.z) * kNormalInScale;
    const double length = std::sqrt(double{x} * x + double{y} * y + double{z} * z);
    // A zero-length normal gives NaN components, which are stored as 0.
    const float inverse = length > 0 ? static_cast<float>(1.0 / length) : std::numeric_limits<float>::quiet_NaN();
    // Scales to unit length and to the output shift in one step: (0, 0, 2048) is read as 0.5, its
    // inverse length is 2, and with normalShift 12 z is stored as 4096.
    normal.x = RoundLow16(double{x} * inverse * normalScale);
    normal.y = RoundLow16(double{y} * inverse * normalScale);
    normal.z = RoundLow16(double{z} * inverse * normalScale);
  }
  return Status::Ok();
}

}  // namespace stripconv
