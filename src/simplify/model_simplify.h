// Simplification of a loaded model export's faces, in place.

#pragma once

#include "model/model_file.h"
#include "simplify/mesh_simplify.h"
#include "skeleton/skeleton_source.h"

namespace stripconv {

// Simplifies the kept faces on the model's positions: one simplifier vertex
// per distinct corner (position, and normal, colour and uv where the face
// has them), one part per material and bone. The kept faces take the first
// slots of the kept ones, in the simplifier's order; the other slots are
// marked skipped. Every kept corner is a corner of the source, with its
// position (and so its bone), normal, colour and uv.
SimplifyFigures SimplifyModelFaces(ModelFile& model, const SkeletonSource& bones, const SimplifyOptions& options);

}  // namespace stripconv
