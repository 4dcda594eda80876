// Stages, removes and renames a set of outputs under folder locks.

#include "io/file_set_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "io/output_path.h"

namespace stripconv {

namespace {

// Exclusive flocks on a set of folders, taken in the order of their inode
// numbers so that two runs locking overlapping sets cannot deadlock, and
// released when the descriptors close.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::string>& folders) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> opened;
    for (const std::string& folder : folders) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      // A folder that cannot be opened is reported by the staging step.
      if (fd < 0) continue;
      struct stat info {};
      if (::fstat(fd, &info) != 0) {
        ::close(fd);
        continue;
      }
      opened.push_back({{info.st_dev, info.st_ino}, fd});
    }
    std::sort(opened.begin(), opened.end());
    for (size_t i = 0; i < opened.size(); ++i) {
      // One process's second flock on the same folder would wait for its first.
      if (i > 0 && opened[i].first == opened[i - 1].first) {
        ::close(opened[i].second);
        continue;
      }
      fds_.push_back(opened[i].second);
      // Where a file system has no locks the commit goes ahead unserialised.
      while (::flock(fds_.back(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLocks() {
    for (int fd : fds_) ::close(fd);
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

 private:
  std::vector<int> fds_;
};

std::vector<std::string> FoldersInvolved(const std::vector<BinaryFileWriter*>& files,
                                         const std::vector<std::string>& stale) {
  std::vector<std::string> folders;
  for (const BinaryFileWriter* file : files) {
    folders.push_back(FolderOf(file->Path()));
    std::string target;
    if (ResolveOutputTarget(file->Path(), target).ok()) folders.push_back(FolderOf(target));
  }
  for (const std::string& path : stale) folders.push_back(FolderOf(path));
  return folders;
}

// Removes the name if it is a file an earlier run could have written.
// Returns false, with errno, when it is there but cannot be removed.
bool RemoveStale(const std::string& path, bool& wasThere) {
  wasThere = false;
  struct stat info {};
  // A name too long for its folder cannot be there either.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return true;
  if (::unlink(path.c_str()) != 0) return errno == ENOENT;
  wasThere = true;
  return true;
}

void DiscardAll(const std::vector<BinaryFileWriter*>& files) {
  for (BinaryFileWriter* file : files) file->Discard();
}

}  // namespace

Status CommitFileSet(const std::vector<BinaryFileWriter*>& files, const std::vector<std::string>& stale,
                     std::vector<std::string>* removed) {
  const FolderLocks locks(FoldersInvolved(files, stale));
  for (BinaryFileWriter* file : files) {
    Status staged = file->Stage();
    if (!staged.ok()) {
      DiscardAll(files);
      return staged;
    }
  }
  // Before any rename, so that a stale file that cannot go leaves the
  // earlier set as it was.
  for (const std::string& path : stale) {
    bool wasThere = false;
    if (!RemoveStale(path, wasThere)) {
      const int error = errno;
      DiscardAll(files);
      return Status::Fail(path, std::string("is left from an earlier run and cannot be removed: ") +
                                    std::strerror(error));
    }
    if (wasThere && removed) removed->push_back(path);
  }
  for (BinaryFileWriter* file : files) {
    Status committed = file->Commit();
    if (!committed.ok()) {
      DiscardAll(files);
      return committed;
    }
  }
  return Status::Ok();
}

}  // namespace stripconv
