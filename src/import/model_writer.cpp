// Writes an imported scene as a model export and a skeleton file.

#include "import/model_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace stripconv {

// Serialises a model export and a skeleton file into byte vectors held in memory. Both writers
// append through a ByteSink, which refers to the caller's vector, so the order of the calls is the
// file layout. Numbers are copied as they lie in memory, hence the little-endian requirement here.
static_assert(std::endian::native == std::endian::little);

namespace {

class ByteSink {
 public:
  explicit ByteSink(std::vector<uint8_t>& out) : out_(out) {}
  void U16(uint16_t v) { Raw(&v, 2); }
  void I16(int16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void Raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }
  // A zero-terminated name in a 32-byte field, zero-filled.
  void Name(const std::string& name) {
    // The copy stops at 31 bytes, so the last byte stays zero; names that differ only after that
    // come out the same.
    char field[32] = {};
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), 31));
    Raw(field, sizeof field);
  }

 private:
  std::vector<uint8_t>& out_;
};

void PutVertex(ByteSink& sink, const ModelVertex& v) {
  sink.I16(v.x);
  sink.I16(v.y);
  sink.I16(v.z);
  // Fills the record to 8 bytes, the stride kModelVertexSize has to match for the offsets to hold.
  sink.U16(0);
}

}  // namespace

std::vector<uint8_t> WriteModelExport(const ModelExport& model) {
  std::vector<uint8_t> out(kModelHeaderOffset, 0);
  ByteSink sink(out);
  // Offsets count from kModelHeaderOffset, not from the start of the file. The seven words below
  // take 28 bytes, so 10 vertices of 8 bytes put the normals at 28 + 80 = 108.
  const uint32_t vertexOffset = kModelHeaderEnd - kModelHeaderOffset;
  const uint32_t normalOffset =
      vertexOffset + static_cast<uint32_t>(kModelVertexSize * model.vertices.size());
  const uint32_t faceOffset =
      normalOffset + static_cast<uint32_t>(kModelVertexSize * model.normals.size());
  sink.U32(vertexOffset);
  sink.U32(static_cast<uint32_t>(model.vertices.size()));
  sink.U32(normalOffset);
  sink.U32(static_cast<uint32_t>(model.normals.size()));
  sink.U32(faceOffset);
  sink.U32(static_cast<uint32_t>(model.faces.size()));
  sink.U32(model.coordinateShift);
  for (const ModelVertex& v : model.vertices) PutVertex(sink, v);
  for (const ModelVertex& n : model.normals) PutVertex(sink, n);
  for (const ModelFace& f : model.faces) {
    sink.U32(f.flags);
    sink.U32(f.textureIndex);
    for (uint32_t p : f.position) sink.U32(p);
    for (uint32_t n : f.normal) sink.U32(n);
    for (uint16_t u : f.u) sink.U16(u);
    for (uint16_t v : f.v) sink.U16(v);
    for (uint32_t c : f.colour) sink.U32(c);
  }
  for (const std::vector<uint8_t>& tim : model.textures) {
    sink.U32(kTextureChunkTag);
    // Counts the image alone: 100 bytes of TIM make a 112-byte chunk. No padding follows.
    sink.U32(static_cast<uint32_t>(tim.size()));
    sink.U32(0);
    sink.Raw(tim.data(), tim.size());
  }
  return out;
}

std::vector<uint8_t> WriteSkeletonFile(const SkeletonExport& skeleton) {
  std::vector<uint8_t> out;
  ByteSink sink(out);
  sink.I32(static_cast<int32_t>(skeleton.vertexTable.size()));
  for (int32_t v : skeleton.vertexTable) sink.I32(v);
  // No bone count is written; the 104-byte records simply run to the end.
  for (const SkeletonBone& bone : skeleton.bones) {
    sink.Name(bone.name);
    sink.Name(bone.parentName);
    sink.I32(bone.vertexBegin);
    sink.I32(bone.vertexEnd);
    for (int16_t r : bone.rotation) sink.I16(r);
    // Pads the three angles to 8 bytes, which keeps the translation on a 4-byte boundary.
    sink.I16(0);
    for (int32_t t : bone.translation) sink.I32(t);
    sink.U32(0);  // reserved
    sink.I32(-1);  // links are rebuilt by the loader
    sink.I32(-1);
  }
  return out;
}

}  // namespace stripconv
