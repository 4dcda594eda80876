// Writes, reads and finishes the journal of a commit of a set of outputs.

#include "io/commit_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "io/binary_file.h"
#include "io/output_path.h"

namespace stripconv {

namespace {

// Keeps a record on disk of a set of renames and removals, so that a later run can finish them.
// WriteJournal has to return before the first change is made, FinishChanges then applies the list,
// and RemoveJournal comes last. After an interruption, ReadJournal restores the list and
// FinishChanges skips what is already done.
constexpr char kHeader[] = "stripconv commit journal 1";
constexpr char kEnd[] = "end";
constexpr int64_t kMaxJournalSize = int64_t{1} << 20;

// A path cannot contain a zero byte, so fields need no escaping. Removing /a/b is stored as the
// header, an empty field, "/a/b" and the end marker.
void AddField(std::string& text, const std::string& field) {
  text += field;
  text += '\0';
}

Status Damaged(const std::string& path) {
  return Status::Fail(path, "is damaged: it is not a whole journal of an earlier run; remove it to go on");
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

Status RemoveStaleFile(const std::string& path, std::vector<std::string>* removed) {
  // lstat looks at the link itself, so a dangling link is found too, and unlink leaves the file it
  // points to alone.
  struct stat info {};
  // A name too long for its folder cannot be there either.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return Status::Ok();
  } else if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return Status::Ok();
  } else if (::unlink(path.c_str()) == 0) {
    if (removed) removed->push_back(path);
    return Status::Ok();
  } else if (errno == ENOENT) {
    // Something else removed it after the lstat, so it is not added to removed.
    return Status::Ok();
  }
  // Reached after a failed lstat or a failed unlink; errno still belongs to that call.
  return Status::Fail(path, "is left from an earlier run and cannot be removed: " + Reason(errno));
}

// Best effort: a folder that cannot be opened or synced is not reported.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status WriteJournal(const std::string& path, const std::vector<CommitChange>& changes) {
  std::string text;
  AddField(text, kHeader);
  for (const CommitChange& change : changes) {
    AddField(text, change.staged);
    AddField(text, change.target);
  }
  AddField(text, kEnd);
  BinaryFileWriter journal(path);
  journal.Write(text.data(), text.size());
  STRIPCONV_RETURN_IF_ERROR(journal.Close());
  // Close has synced the contents; this makes the journal's name in the folder durable as well.
  SyncFolder(FolderOf(path));
  return Status::Ok();
}

Status ReadJournal(const std::string& path, std::vector<CommitChange>& changes, bool& found) {
  changes.clear();
  struct stat info {};
  found = ::lstat(path.c_str(), &info) == 0;
  if (!found) return Status::Ok();
  std::vector<uint8_t> bytes;
  STRIPCONV_RETURN_IF_ERROR(ReadWholeFile(path, bytes, kMaxJournalSize));
  std::vector<std::string> fields;
  std::string field;
  for (const uint8_t byte : bytes) {
    if (byte != 0) {
      field += static_cast<char>(byte);
      continue;
    }
    fields.push_back(std::move(field));
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    field.clear();
  }
  // Written whole or not at all; anything else is not ours.
  if (!field.empty() || fields.size() < 2 || fields.front() != kHeader || fields.back() != kEnd) {
    return Damaged(path);
  }
  // A field short, the end marker falls into a target, which must be absolute.
  for (size_t i = 1; i + 1 < fields.size(); i += 2) {
    // With the fields header, a, /b, c, end, the second pair takes "end" as its target and is
    // refused. By then changes holds the first pair, so callers must not use it after a failure.
    if (fields[i + 1].empty() || fields[i + 1].front() != '/') return Damaged(path);
    changes.push_back({fields[i], fields[i + 1]});
  }
  return Status::Ok();
}

// Stops at the first failure and keeps the changes made so far. Finished steps are skipped on a
// rerun, so the same list can be passed again.
Status FinishChanges(const std::vector<CommitChange>& changes, std::vector<std::string>* removed) {
  // A set, so that a folder with many changes is synced once.
  std::set<std::string> folders;
  for (const CommitChange& change : changes) {
    if (!change.staged.empty()) continue;
    STRIPCONV_RETURN_IF_ERROR(RemoveStaleFile(change.target, removed));
    folders.insert(FolderOf(change.target));
  }
  for (const CommitChange& change : changes) {
    if (change.staged.empty()) continue;
    struct stat info {};
    // Gone: renamed before the run that wrote the journal stopped.
    if (::lstat(change.staged.c_str(), &info) != 0) continue;
    if (::rename(change.staged.c_str(), change.target.c_str()) != 0) {
      return Status::Fail(change.target, "cannot be written: " + Reason(errno));
    }
    folders.insert(FolderOf(change.target));
  }
  for (const std::string& folder : folders) SyncFolder(folder);
  return Status::Ok();
}

Status RemoveJournal(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Status::Fail(path, "cannot be removed: " + Reason(errno));
  }
  // Not synced: a journal that comes back after a power cut redoes nothing.
  return Status::Ok();
}

}  // namespace stripconv
