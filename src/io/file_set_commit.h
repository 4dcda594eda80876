// Puts a set of output files on disk as one change, serialised with every
// other run that writes into the same folders.
#pragma once

#include <string>
#include <vector>

#include "io/binary_file.h"
#include "io/status.h"

namespace stripconv {

// Stages every writer, removes each stale path (a file of an earlier run
// that this run does not write; only a regular file or a symbolic link, and
// only the name itself), then renames every staged file over its target.
// The whole step holds an exclusive advisory lock (flock) on each folder
// involved, so concurrent runs to the same outputs never mix their files,
// and the lock leaves nothing on disk. Nothing is replaced or removed
// unless every file was staged. removed, when given, gets the stale paths
// that were removed.
Status CommitFileSet(const std::vector<BinaryFileWriter*>& files,
                     const std::vector<std::string>& stale = {},
                     std::vector<std::string>* removed = nullptr);

}  // namespace stripconv
