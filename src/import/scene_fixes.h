#pragma once

// The steps that complete an imported scene before it is converted: fixes
// for what the import library's readers of some formats leave out, and the
// bone check between them.

#include <string>

#include "import/scene_import.h"
#include "io/status.h"

struct aiScene;

namespace stripconv {

// Runs the steps in order on the scene read from path, adding their warnings
// to result; the first that fails stops them.
Status FixImportedScene(const std::string& path, aiScene& scene, ImportResult& result);

}  // namespace stripconv
