// Where an output really goes: symbolic links followed to their target, the
// target's folder, and a hidden staging name beside it that fits the folder.
#pragma once

#include <string>

#include "io/status.h"

namespace stripconv {

// Symbolic links followed before a path is refused as a loop, as the kernel does.
inline constexpr int kMaxLinkHops = 40;

// The folder that holds path ("." for a bare name).
std::string FolderOf(const std::string& path);

// Follows path while it is a symbolic link, each relative link read against
// the folder of the link, and gives the file that a write through it
// replaces or creates. A path that is not a link is its own target. Fails
// (naming path) on a loop, an unreadable link or a link too long to read.
Status ResolveOutputTarget(const std::string& path, std::string& target);

// Refuses, naming path, a target that is there but is neither a regular file
// nor a folder (which the rename reports itself): a link to a device or a
// FIFO must not put a regular file in its place.
Status CheckTargetKind(const std::string& path, const std::string& target);

// The mkstemp pattern of a hidden staging file beside target:
// ".NAME.XXXXXX", with NAME cut short where the whole would not fit the
// folder's longest file name.
std::string StagingPattern(const std::string& target);

// The hidden file ".NAME.journal" beside target, NAME cut short as above,
// that records a commit of a set whose first output goes to target.
std::string JournalPath(const std::string& target);

// Whether name (a bare file name) is one that StagingPattern(target) can
// give: what a staging run left when it was killed.
bool IsStagingNameOf(const std::string& name, const std::string& target);

// The longest file name that the folder takes (NAME_MAX when unknown).
long LongestNameIn(const std::string& folder);

}  // namespace stripconv
