// Writes a skeleton file: the bones the converter reads beside a model export.

#include "skeleton/skeleton_writer.h"

#include <algorithm>
#include <cstring>

#include "io/byte_sink.h"

namespace stripconv {

namespace {

// A zero-terminated name in a 32-byte field, zero-filled.
void PutName(ByteSink& sink, const std::string& name) {
  char field[32] = {};
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), 31));
  sink.Raw(field, sizeof field);
}

}  // namespace

std::vector<uint8_t> WriteSkeletonFile(const SkeletonExport& skeleton) {
  std::vector<uint8_t> out;
  ByteSink sink(out);
  sink.I32(static_cast<int32_t>(skeleton.vertexTable.size()));
  for (int32_t v : skeleton.vertexTable) sink.I32(v);
  for (const SkeletonBone& bone : skeleton.bones) {
    PutName(sink, bone.name);
    PutName(sink, bone.parentName);
    sink.I32(bone.vertexBegin);
    sink.I32(bone.vertexEnd);
    for (int16_t r : bone.rotation) sink.I16(r);
    sink.I16(0);
    for (int32_t t : bone.translation) sink.I32(t);
    sink.U32(0);   // reserved
    sink.I32(-1);  // links are rebuilt by the loader
    sink.I32(-1);
  }
  return out;
}

}  // namespace stripconv
