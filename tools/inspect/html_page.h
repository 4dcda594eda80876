#pragma once

// A self-contained page that shows a mesh file in the browser: the drawn
// triangles, textures and figures embedded as JSON beside our own WebGL
// script (page/viewer.js), so that it works offline and fetches nothing.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "inspect/report.h"
#include "inspect/vertex_frame.h"
#include "io/status.h"
#include "mesh/mesh_file_reader.h"
#include "model/tim_decode.h"

namespace stripconv::inspect {

// drawn: the triangles the renderer draws, swaps left out.
Status BuildPage(const MeshFileContents& mesh, const VertexFrame& frame, const std::vector<DrawnTriangle>& drawn,
                 const std::map<size_t, RgbaImage>& textures, const MeshSummary& summary, const PoseSummary* pose,
                 std::string& page);

std::string Base64(const uint8_t* bytes, size_t size);

}  // namespace stripconv::inspect
