// One conversion: the request, its figures and the calls that run it.

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/convert_report.h"
#include "io/binary_file.h"
#include "io/status.h"
#include "model/model_file.h"
#include "simplify/mesh_simplify.h"
#include "skeleton/skeleton_source.h"
#include "strip/strip_options.h"

namespace stripconv {

struct ConvertRequest {
  std::string modelPath;
  std::string skeletonPath;  // empty: no skeleton, no pose file
  std::string outputBase;    // writes outputBase + ".dsm" (and ".dbp")
  // Inputs already in memory (an imported scene) instead of the files; the
  // paths still name them in messages.
  const std::vector<uint8_t>* modelBytes = nullptr;
  const std::vector<uint8_t>* skeletonBytes = nullptr;
  StripSearchOptions strips;  // threads, optimize, progress
  SimplifyOptions simplify;   // none asked: the model's faces as they are
  // When set, a depfile listing every file the run read goes there with the
  // outputs: the paths above that were read from disk, and filesRead (the
  // files behind an imported scene).
  std::string depfilePath;
  std::vector<std::string> filesRead;
  // When set, the text that reportText makes of the run's figures goes to
  // reportPath with the outputs, so that it is written with them or not at all.
  std::string reportPath;
  std::function<std::string(const ConvertReport&)> reportText;
};

// Converts a loaded model into the mesh file (and, with a file skeleton, the
// pose file), assembled in the writers' buffers. Nothing touches the disk.
Status ConvertModel(ModelFile& model, SkeletonSource& skeleton, BinaryFileWriter& mesh, BinaryFileWriter* pose,
                    ConvertReport* report = nullptr, const StripSearchOptions& strips = {},
                    const SimplifyOptions& simplify = {});

// The whole run: loads the inputs, converts, and puts the outputs on disk
// only when everything succeeded, replacing earlier files atomically.
Status ConvertFiles(const ConvertRequest& request, ConvertReport* report = nullptr);

}  // namespace stripconv
