// Writes a model export: the format the converter reads, from an imported scene.

#include "model/model_writer.h"

#include "io/byte_sink.h"

namespace stripconv {

namespace {

// Serialises a ModelExport into one byte buffer: a zeroed lead-in, a header of offsets and counts,
// the vertex, normal and face arrays, then one tagged chunk per texture. The header comes before
// the arrays, so their offsets are worked out from the vector sizes first. PutVertex serves
// positions and normals alike, and its four 16-bit values have to add up to kModelVertexSize for
// those offsets to hold.
void PutVertex(ByteSink& sink, const ModelVertex& v) {
  sink.I16(v.x);
  sink.I16(v.y);
  sink.I16(v.z);
  sink.U16(0);
}

}  // namespace

std::vector<uint8_t> WriteModelExport(const ModelExport& model) {
  std::vector<uint8_t> out(kModelHeaderOffset, 0);
  ByteSink sink(out);
  // Offsets count from kModelHeaderOffset, not from the start of the buffer, so the first one is
  // just the header's length.
  const uint32_t vertexOffset = kModelHeaderEnd - kModelHeaderOffset;
  const uint32_t normalOffset = vertexOffset + static_cast<uint32_t>(kModelVertexSize * model.vertices.size());
  const uint32_t faceOffset = normalOffset + static_cast<uint32_t>(kModelVertexSize * model.normals.size());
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
    sink.U32(static_cast<uint32_t>(tim.size()));
    sink.U32(0);
    sink.Raw(tim.data(), tim.size());
  }
  return out;
}

}  // namespace stripconv
