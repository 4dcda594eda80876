#pragma once

// Exports a mesh file as Wavefront OBJ with a material library and PNG
// textures, so that a converted model opens in common 3D tools.
//
// - Positions and normals are those of a VertexFrame (y up, posed for a
//   skinned mesh), with positions divided by 16 (the file's 4 fractional
//   bits) and normals by 4096. When a group is coloured, every "v" line
//   carries a colour after the position (r g b, 0 to 1): the vertex colour
//   for a vertex that a coloured group draws, white for the others.
// - Each drawn triangle appears once; swap triangles (two equal corners) are
//   left out. The renderer's front faces wind the other way from OBJ's, so
//   each face lists its corners as 0, 2, 1.
// - Flat groups take their face normals from the file, smooth groups their
//   vertex normals; a face with a zero normal at a corner gets none.
// - A texture coordinate word holds u in its low byte and v in its high byte,
//   in texels of the group's texture: vt = ((u + 0.5) / width,
//   1 - (v + 0.5) / height), the centre of that texel with OBJ's v upwards.
// - Material "group_N" belongs to group N; a textured group whose texture is
//   in the file maps it from "STEM_texture_T.png", T being its index in the
//   texture table.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "inspect/staged_files.h"
#include "inspect/vertex_frame.h"
#include "io/status.h"
#include "mesh/mesh_file_reader.h"
#include "model/tim_decode.h"

namespace stripconv::inspect {

struct ObjDocument {
  std::string obj;
  std::string mtl;
};

// stem: the OBJ file's name without folder and extension; names the material
// library and the texture files.
ObjDocument BuildObj(const MeshFileContents& mesh, const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn,
                     const std::map<size_t, RgbaImage>& textures, const std::string& stem);

// The stem the material library and the texture files are named by: the OBJ
// file's, with blanks, control bytes, '#' and '\' made '_', since a name in an
// OBJ or MTL statement ends at a blank and must not start another statement.
std::string CompanionStem(const std::string& stem);

std::string TextureFileName(const std::string& stem, size_t texture);

// Adds OUT.obj, OUT.mtl beside it and a PNG for every texture in textures to
// the files to write. objPath must end in ".obj".
Status AddObjFiles(const std::string& objPath, const MeshFileContents& mesh, const VertexFrame& frame,
                   const std::vector<DrawnTriangle>& drawn, const std::map<size_t, RgbaImage>& textures,
                   StagedFiles& files);

}  // namespace stripconv::inspect
