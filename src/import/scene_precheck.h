#pragma once

// Inputs on which the import library is known to loop forever are refused
// before it sees them, at once rather than at the time limit.

#include <string>

#include "io/status.h"

namespace stripconv {

// A PLY header without an end_header line.
Status CheckKnownLibraryHangs(const std::string& path);

}  // namespace stripconv
