#pragma once

#include <string>
#include <vector>

#include "io/binary_file.h"
#include "io/status.h"
#include "model/model_file.h"
#include "skeleton/skeleton_source.h"

namespace stripconv {

struct ConvertRequest {
  std::string modelPath;
  std::string skeletonPath;  // empty: no skeleton, no pose file
  std::string outputBase;    // writes outputBase + ".dsm" (and ".dbp")
};

// Converts a loaded model into the mesh file (and, with a file skeleton, the
// pose file), assembled in the writers' buffers. Nothing touches the disk.
Status ConvertModel(ModelFile& model, SkeletonSource& skeleton, BinaryFileWriter& mesh,
                    BinaryFileWriter* pose);

// The whole run: loads the inputs, converts, and puts the outputs on disk
// only when everything succeeded, replacing earlier files atomically.
Status ConvertFiles(const ConvertRequest& request);

}  // namespace stripconv
