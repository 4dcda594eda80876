// Puts a set of output files on disk as one change, serialised with every
// other run that writes into the same folders.
#pragma once

#include <functional>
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
//
// A kill at any moment leaves the old set or, once the set is staged, a
// journal beside the first file (see io/commit_journal.h) from which the
// next commit or RecoverFileSet on that file makes the whole new set; either
// clears away staging files that killed runs left. INT, TERM and HUP wait
// until the commit is over, and one that arrives while staging discards
// what was staged. probe, when given, is called after each step that
// changes the disk (for tests that stop the process there).
using CommitStepProbe = std::function<void()>;
Status CommitFileSet(const std::vector<BinaryFileWriter*>& files, const std::vector<std::string>& stale = {},
                     std::vector<std::string>* removed = nullptr, const CommitStepProbe& probe = {});

// Finishes, under the same locks, a commit of a set whose first file is
// paths.front() that a killed run left half done, and removes what killed
// runs staged for any of paths: for a run or a reader before it relies on
// the set being whole.
Status RecoverFileSet(const std::vector<std::string>& paths);

}  // namespace stripconv
