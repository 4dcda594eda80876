// The record, beside a set of outputs, of the renames and removals that put
// the set in place, so that the next run can finish a commit that was killed.
#pragma once

#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv {

// One change of a commit: a staged file renamed over its target, or (with
// no staged file) a stale file removed. Paths are absolute, so that a run
// from another folder can finish it.
struct CommitChange {
  std::string staged;  // empty for a removal
  std::string target;
};

// Puts the journal at path atomically, and syncs it and its folder, so that
// it is whole and on disk before the first change it records.
Status WriteJournal(const std::string& path, const std::vector<CommitChange>& changes);

// Reads the journal at path into changes; found is false when there is none.
Status ReadJournal(const std::string& path, std::vector<CommitChange>& changes, bool& found);

// Makes the changes of a journal that are not made yet: the removals first,
// then every rename whose staged file is still there, each folder synced
// after. Running it again changes nothing. removed, when given, gets the
// files removed.
Status FinishChanges(const std::vector<CommitChange>& changes, std::vector<std::string>* removed = nullptr);

// Removes the journal once all its changes are on disk.
Status RemoveJournal(const std::string& path);

// Removes the name path when it is a regular file or a link that an earlier
// run could have written (adding it to removed, when given); fails only
// when it is there and cannot be removed.
Status RemoveStaleFile(const std::string& path, std::vector<std::string>* removed);

// Syncs a folder, so that the renames in it survive a power cut.
void SyncFolder(const std::string& folder);

}  // namespace stripconv
