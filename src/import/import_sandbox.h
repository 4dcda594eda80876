#pragma once

// The scene import run in a child process, so that a file on which the
// import library crashes, hangs or asks for all memory costs one message.

#include <string>

#include "import/scene_import.h"
#include "io/status.h"

namespace stripconv {

// ImportScene in a forked child under the options' memory and time limits.
// A crash, the time or memory limit, and a short or malformed reply each
// become a Status naming the file; a reply that arrives is checked field by
// field, and its text is made printable. Call it before starting threads.
Status ImportSceneIsolated(const std::string& path, const ImportOptions& options, ImportResult& result);

}  // namespace stripconv
