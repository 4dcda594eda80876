// Stages, removes and renames a set of outputs under folder locks.

#include "io/file_set_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "io/commit_journal.h"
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

// Holds back INT, TERM and HUP (those this thread does not block already)
// while the set changes on disk, and lets them through afterwards.
class CatchableSignalsHeld {
 public:
  CatchableSignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~CatchableSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  CatchableSignalsHeld(const CatchableSignalsHeld&) = delete;
  CatchableSignalsHeld& operator=(const CatchableSignalsHeld&) = delete;

  // Whether one of them arrived, to end the run once they are let through.
  bool Arrived() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      if (::sigismember(&pending, signal) == 1 && ::sigismember(&before_, signal) != 1) return true;
    }
    return false;
  }

 private:
  sigset_t before_;
};

std::string TargetOf(const std::string& path) {
  std::string target;
  if (!ResolveOutputTarget(path, target).ok()) target = path;
  return target;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.string();
}

// The folders of the outputs, of their targets, and of the files that an
// unfinished commit recorded beside the first.
std::vector<std::string> FoldersInvolved(const std::vector<std::string>& paths) {
  std::vector<std::string> folders;
  for (const std::string& path : paths) {
    folders.push_back(FolderOf(path));
    folders.push_back(FolderOf(TargetOf(path)));
  }
  if (paths.empty()) return folders;
  std::vector<CommitChange> changes;
  bool found = false;
  if (ReadJournal(JournalPath(TargetOf(paths.front())), changes, found).ok()) {
    for (const CommitChange& change : changes) folders.push_back(FolderOf(change.target));
  }
  return folders;
}

// Removes the staging files that killed runs left beside each target.
void RemoveLeftStagingFiles(const std::vector<std::string>& targets) {
  for (const std::string& target : targets) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FolderOf(target), error)) {
      const std::string name = entry.path().filename().string();
      if (IsStagingNameOf(name, target) && entry.is_regular_file(error)) ::unlink(entry.path().c_str());
    }
  }
}

// Under the locks: finishes the commit that a killed run recorded beside
// the first path, then clears away what killed runs staged.
Status FinishInterruptedCommit(const std::vector<std::string>& paths) {
  if (paths.empty()) return Status::Ok();
  std::vector<std::string> targets;
  for (const std::string& path : paths) targets.push_back(TargetOf(path));
  const std::string journal = JournalPath(targets.front());
  std::vector<CommitChange> changes;
  bool found = false;
  STRIPCONV_RETURN_IF_ERROR(ReadJournal(journal, changes, found));
  if (found) {
    STRIPCONV_RETURN_IF_ERROR(FinishChanges(changes));
    STRIPCONV_RETURN_IF_ERROR(RemoveJournal(journal));
  }
  targets.push_back(journal);
  RemoveLeftStagingFiles(targets);
  return Status::Ok();
}

void DiscardAll(const std::vector<BinaryFileWriter*>& files) {
  for (BinaryFileWriter* file : files) file->Discard();
}

std::vector<std::string> PathsOf(const std::vector<BinaryFileWriter*>& files, const std::vector<std::string>& stale) {
  std::vector<std::string> paths;
  for (const BinaryFileWriter* file : files) paths.push_back(file->Path());
  paths.insert(paths.end(), stale.begin(), stale.end());
  return paths;
}

Status StageAll(const std::vector<BinaryFileWriter*>& files, const CatchableSignalsHeld& signals,
                const CommitStepProbe& probe) {
  for (BinaryFileWriter* file : files) {
    Status staged = file->Stage();
    if (staged.ok() && signals.Arrived()) staged = Status::Fail(file->Path(), "not written: the run was interrupted");
    if (!staged.ok()) {
      DiscardAll(files);
      return staged;
    }
    if (probe) probe();
  }
  return Status::Ok();
}

std::vector<CommitChange> ChangesOf(const std::vector<BinaryFileWriter*>& files,
                                    const std::vector<std::string>& stale) {
  std::vector<CommitChange> changes;
  for (const std::string& path : stale) changes.push_back({"", AbsolutePath(path)});
  for (const BinaryFileWriter* file : files) {
    changes.push_back({AbsolutePath(file->StagedPath()), AbsolutePath(file->Target())});
  }
  return changes;
}

}  // namespace

Status RecoverFileSet(const std::vector<std::string>& paths) {
  const FolderLocks locks(FoldersInvolved(paths));
  const CatchableSignalsHeld signals;
  return FinishInterruptedCommit(paths);
}

Status CommitFileSet(const std::vector<BinaryFileWriter*>& files, const std::vector<std::string>& stale,
                     std::vector<std::string>* removed, const CommitStepProbe& probe) {
  if (files.empty()) return Status::Ok();
  const std::vector<std::string> paths = PathsOf(files, stale);
  const FolderLocks locks(FoldersInvolved(paths));
  const CatchableSignalsHeld signals;
  STRIPCONV_RETURN_IF_ERROR(FinishInterruptedCommit(paths));
  STRIPCONV_RETURN_IF_ERROR(StageAll(files, signals, probe));
  // From here the journal lets the next run finish what a kill interrupts.
  const std::string journal = JournalPath(files.front()->Target());
  if (Status written = WriteJournal(journal, ChangesOf(files, stale)); !written.ok()) {
    DiscardAll(files);
    return written;
  }
  if (probe) probe();
  // Before any rename, so that a stale file that cannot go leaves the
  // earlier set as it was.
  for (const std::string& path : stale) {
    Status gone = RemoveStaleFile(path, removed);
    if (!gone.ok()) {
      DiscardAll(files);
      (void)RemoveJournal(journal);
      return gone;
    }
    if (probe) probe();
  }
  for (BinaryFileWriter* file : files) {
    Status committed = file->Commit();
    if (!committed.ok()) {
      DiscardAll(files);
      (void)RemoveJournal(journal);
      return committed;
    }
    if (probe) probe();
  }
  // The renames reach the disk before the journal that would redo them goes.
  std::set<std::string> folders;
  for (const BinaryFileWriter* file : files) folders.insert(FolderOf(file->Target()));
  for (const std::string& folder : folders) SyncFolder(folder);
  return RemoveJournal(journal);
}

}  // namespace stripconv
