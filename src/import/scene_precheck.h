#pragma once

// Inputs on which the import library would block or loop forever are
// refused before it sees them, at once rather than at the time limit.

#include <string>

#include "io/status.h"

namespace stripconv {

// A folder, a FIFO or a device (opening a FIFO blocks until a writer comes),
// and a PLY header without an end_header line. A missing file is left to the
// library, which says so.
Status CheckSceneBeforeImport(const std::string& path);

}  // namespace stripconv
