#pragma once

// Reads an imported skeleton file back and poses the model's vertices with
// it, as the renderer will: each bone's world transform rebuilt from its
// stored angles and offsets.

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "math/matrix4.h"
#include "model/model_file.h"

namespace stripconv::import_test {

struct RawBone {
  std::string name, parent;
  int32_t begin, end;
  int16_t rotation[4];
  int32_t translation[3];
};

inline std::vector<RawBone> ReadBones(const std::vector<uint8_t>& file, std::vector<int32_t>& table) {
  int32_t count = 0;
  std::memcpy(&count, file.data(), 4);
  table.resize(static_cast<size_t>(count));
  std::memcpy(table.data(), file.data() + 4, table.size() * 4);
  std::vector<RawBone> bones;
  for (size_t at = 4 + table.size() * 4; at + 104 <= file.size(); at += 104) {
    RawBone b{};
    b.name.assign(reinterpret_cast<const char*>(&file[at]));
    b.parent.assign(reinterpret_cast<const char*>(&file[at + 32]));
    std::memcpy(&b.begin, &file[at + 64], 4);
    std::memcpy(&b.end, &file[at + 68], 4);
    std::memcpy(b.rotation, &file[at + 72], 8);
    std::memcpy(b.translation, &file[at + 80], 12);
    bones.push_back(b);
  }
  return bones;
}

inline Matrix4 RotationXYZ(float ax, float ay, float az) {
  Matrix4 x, y, z;
  x.SetRotationX(ax);
  y.SetRotationY(ay);
  z.SetRotationZ(az);
  return x.Multiply(y).Multiply(z);
}

inline Matrix4 Local(const RawBone& b) {
  Matrix4 m = RotationXYZ(AngleToRadians(b.rotation[0]), AngleToRadians(b.rotation[1]), AngleToRadians(b.rotation[2]));
  m.AddTranslation({static_cast<float>(b.translation[0]), static_cast<float>(b.translation[1]),
                    static_cast<float>(b.translation[2])});
  return m;
}

// Every model vertex of the vertex table, posed, in model position units.
// The importer writes parents before their children.
inline std::vector<std::array<float, 3>> PosedVertices(const ModelFile& model, const std::vector<uint8_t>& skeleton) {
  std::vector<int32_t> table;
  const std::vector<RawBone> bones = ReadBones(skeleton, table);
  std::map<std::string, Matrix4> world;
  std::vector<std::array<float, 3>> posed;
  for (const RawBone& b : bones) {
    const auto parent = world.find(b.parent);
    const Matrix4 w = parent == world.end() ? Local(b) : parent->second.Multiply(Local(b));
    world[b.name] = w;
    for (int32_t i = b.begin; i < b.end; ++i) {
      const ModelVertex& v = model.Vertices().at(static_cast<size_t>(table.at(static_cast<size_t>(i))));
      const Vector3 p = TransformPoint(w, {float(v.x), float(v.y), float(v.z)});
      posed.push_back({p.x, p.y, p.z});
    }
  }
  return posed;
}

}  // namespace stripconv::import_test
