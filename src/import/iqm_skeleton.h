#pragma once

// Gives an imported IQM scene the joints and vertex weights that the import
// library does not read: joint nodes under the scene's root, and one bone per
// joint and mesh, so that the usual bone rules apply to them.

#include <string>
#include <vector>

#include "import/iqm_reader.h"
#include "io/status.h"

struct aiScene;

namespace stripconv {

// Reads the IQM file at path again with our own reader and attaches its
// skeleton to scene. A file that cannot be read is refused; joints that
// cannot be tied to the imported meshes leave the scene unskinned, with a
// warning.
Status AttachIqmSkeleton(const std::string& path, aiScene& scene, std::vector<std::string>& warnings);

// The same, from an IQM skeleton already read.
void AttachIqmSkeleton(const IqmSkeleton& iqm, aiScene& scene, std::vector<std::string>& warnings);

// Joint names as node names: bones are found by node name, so they must be
// unique and must not be taken by another node. A repeated name gets the
// first free "~2", "~3", ... after it.
std::vector<std::string> UniqueNodeNames(const IqmSkeleton& iqm, const aiScene& scene);

}  // namespace stripconv
