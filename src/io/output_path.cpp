// Follows output links to their targets and names staging files that fit.

#include "io/output_path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace stripconv {

namespace {

// Works out where an output really lands and which hidden names go beside it. ResolveOutputTarget
// walks the symbolic links to the final file; the hidden names are built from the path they are
// given, so they need that resolved target to lie in the folder where the rename happens. Staging
// and journal names share HiddenNameBeside, and IsStagingNameOf rebuilds the same pattern to
// recognise leftovers, so a change of naming reaches both sides. No state is kept between calls.
constexpr const char* kStagingSuffix = ".XXXXXX";

std::string CannotBeWritten(int error) { return std::string("cannot be written: ") + std::strerror(error); }

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

long LongestNameIn(const std::string& folder) {
  errno = 0;
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both for an error and for a folder without a fixed limit.
  return longest > 0 ? longest : NAME_MAX;
}

Status ResolveOutputTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0;; ++hop) {
    struct stat info {};
    // A failed lstat also ends the walk with success: an output not yet there, or the missing end
    // of a dangling link, is a valid target.
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return Status::Ok();
    // Tested after lstat, so a chain of exactly 40 links passes and a 41st link is refused.
    if (hop == kMaxLinkHops) return Status::Fail(path, CannotBeWritten(ELOOP));
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return Status::Fail(path, CannotBeWritten(errno));
    // readlink cuts a long link without an error, so a full buffer counts as too long; an empty
    // link would break next.front() below.
    if (static_cast<size_t>(length) == link.size() || length == 0) {
      return Status::Fail(path, CannotBeWritten(length == 0 ? ENOENT : ENAMETOOLONG));
    }
    const std::string next(link.data(), static_cast<size_t>(length));
    // A link out/a that reads ../b gives out/../b. The dots stay, since removing them as text goes
    // wrong where out is itself a link.
    target = next.front() == '/' ? next : FolderOf(target) + "/" + next;
  }
}

Status CheckTargetKind(const std::string& path, const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    return Status::Ok();
  }
  return Status::Fail(path, "cannot be written: is not a regular file");
}

namespace {

std::string HiddenNameBeside(const std::string& target, const std::string& suffix) {
  const std::string folder = FolderOf(target);
  std::string name = std::filesystem::path(target).filename().string();
  // The 1 is the leading dot. With a limit of 255, a staging suffix of 7 bytes leaves 247 for the
  // name and ".journal" leaves 246.
  const long room = LongestNameIn(folder) - 1 - static_cast<long>(suffix.size());
  if (static_cast<long>(name.size()) > room) name.resize(static_cast<size_t>(room > 1 ? room : 1));
  return folder + "/." + name + suffix;
}

}  // namespace

std::string StagingPattern(const std::string& target) { return HiddenNameBeside(target, kStagingSuffix); }

std::string JournalPath(const std::string& target) { return HiddenNameBeside(target, ".journal"); }

bool IsStagingNameOf(const std::string& name, const std::string& target) {
  const std::string pattern = std::filesystem::path(StagingPattern(target)).filename().string();
  // For target a the pattern .a.XXXXXX has 9 bytes, so stem is 9 - 7 + 1 = 3 and covers ".a.";
  // only the six bytes after it may vary.
  const size_t stem = pattern.size() - std::strlen(kStagingSuffix) + 1;  // up to the dot
  if (name.size() != pattern.size() || name.compare(0, stem, pattern, 0, stem) != 0) return false;
  for (size_t i = stem; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace stripconv
