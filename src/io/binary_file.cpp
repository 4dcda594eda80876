// Reading whole files and writing staged ones that are put in place atomically.

#include "io/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "io/output_path.h"

namespace stripconv {

namespace {

// Loads whole files into memory, and puts buffered output on disk in two steps. ReadWholeFile
// checks the kind of file before opening it and the size before allocating. A writer gathers bytes
// at a seekable position, Stage writes them to a temporary file, and Commit renames that over the
// target. Commit needs a successful Stage before it, and stagedPath_ is non-empty just while a
// staged file waits to be committed or discarded.
std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

bool WriteAllToDescriptor(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      // Interrupted before any byte went out, so the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

BinaryFileReader::BinaryFileReader(const std::string& path) {
  stream_.open(path, std::ios::binary | std::ios::in);
  open_ = stream_.is_open();
}

int64_t BinaryFileReader::Size() {
  if (!open_) return -1;
  const std::streampos here = stream_.tellg();
  stream_.seekg(0, std::ios::end);
  const std::streampos end = stream_.tellg();
  // Goes back to the saved position, so that a Read after Size continues where it was.
  stream_.seekg(here, std::ios::beg);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

bool BinaryFileReader::Read(void* destination, size_t count) {
  if (!open_) return false;
  stream_.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
  return static_cast<size_t>(stream_.gcount()) == count;
}

void BinaryFileReader::Close() {
  if (!open_) return;
  stream_.close();
  open_ = false;
}

Status CheckInputFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &info) != 0) return Status::Fail(path, SystemReason(errno));
  if (S_ISDIR(info.st_mode)) return Status::Fail(path, "is a directory, not a file");
  // Opening a FIFO would block until a writer appears, and devices have no size.
  if (!S_ISREG(info.st_mode)) return Status::Fail(path, "is not a regular file");
  return Status::Ok();
}

Status ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, int64_t maxSize) {
  STRIPCONV_RETURN_IF_ERROR(CheckInputFile(path));
  BinaryFileReader reader(path);
  if (!reader.IsOpen()) return Status::Fail(path, "cannot be opened for reading");
  const int64_t size = reader.Size();
  if (size < 0) return Status::Fail(path, "cannot be read");
  if (size > maxSize) {
    return Status::Fail(
        path, "is " + std::to_string(size) + " bytes, over the limit of " + std::to_string(maxSize) + " bytes");
  }
  bytes.assign(static_cast<size_t>(size), 0);
  if (size > 0 && !reader.Read(bytes.data(), bytes.size())) {
    return Status::Fail(path, "cannot be read");
  }
  return Status::Ok();
}

BinaryFileWriter::BinaryFileWriter(std::string path) : path_(std::move(path)) {}

BinaryFileWriter::~BinaryFileWriter() { Discard(); }

void BinaryFileWriter::Write(const void* source, size_t count) {
  // Returning here means that a Seek past the end does not grow the buffer until real bytes
  // follow.
  if (count == 0) return;
  // Testing the position first keeps the subtraction from wrapping. Writing 2 bytes at position 10
  // of a 4-byte buffer grows it to 12, and resize fills bytes 4 to 9 with zeros.
  if (position_ > buffer_.size() || count > buffer_.size() - position_) {
    buffer_.resize(position_ + count);
  }
  std::memcpy(buffer_.data() + position_, source, count);
  position_ += count;
}

void BinaryFileWriter::WriteU16(uint16_t value) { Write(&value, sizeof value); }

void BinaryFileWriter::WriteI32(int32_t value) { Write(&value, sizeof value); }

Status BinaryFileWriter::Stage() {
  // Staging a second time would otherwise leave the first temporary file behind.
  Discard();
  // Through a symbolic link the target is replaced, staged in its own folder
  // so that the rename stays on one file system.
  Status resolved = ResolveOutputTarget(path_, target_);
  if (resolved.ok()) resolved = CheckTargetKind(path_, target_);
  if (!resolved.ok()) return resolved;
  std::string pattern = StagingPattern(target_);
  // mkostemp replaces the placeholder in pattern with the name it created, so from here on pattern
  // is the staged file's path.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Status::Fail(path_, "cannot be written: " + SystemReason(errno));
  // mkstemp creates 0600; new outputs get the usual permissions under the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  // The sync comes before any rename, so the target's name cannot come to stand for data that is
  // not yet on disk.
  const bool written = WriteAllToDescriptor(fd, buffer_.data(), buffer_.size()) && ::fsync(fd) == 0;
  // Saved now because close may overwrite errno; the earlier error is the one reported.
  const int writeError = errno;
  // close stands first in the condition so that the descriptor is released even when writing
  // failed.
  if (::close(fd) != 0 || !written) {
    ::unlink(pattern.c_str());
    return Status::Fail(path_, "cannot be written: " + SystemReason(written ? errno : writeError));
  }
  // Set only once the file is complete, so Commit never sees a partial one.
  stagedPath_ = pattern;
  return Status::Ok();
}

Status BinaryFileWriter::Commit() {
  if (stagedPath_.empty()) return Status::Fail(path_, "nothing staged to write");
  if (::rename(stagedPath_.c_str(), target_.c_str()) != 0) {
    // Discard calls unlink, which may change errno.
    const int error = errno;
    Discard();
    return Status::Fail(path_, "cannot be written: " + SystemReason(error));
  }
  // The staged name no longer exists. Clearing it leaves the destructor nothing to unlink and
  // makes a second Commit fail.
  stagedPath_.clear();
  return Status::Ok();
}

Status BinaryFileWriter::Close() {
  STRIPCONV_RETURN_IF_ERROR(Stage());
  return Commit();
}

void BinaryFileWriter::Discard() {
  if (stagedPath_.empty()) return;
  ::unlink(stagedPath_.c_str());
  stagedPath_.clear();
}

Status CheckWritableOutput(const std::string& path) {
  std::string target;
  STRIPCONV_RETURN_IF_ERROR(ResolveOutputTarget(path, target));
  struct stat info {};
  // A failing stat is no error here, since the output need not exist yet.
  if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return Status::Fail(path, "cannot be written: is a directory");
  }
  STRIPCONV_RETURN_IF_ERROR(CheckTargetKind(path, target));
  const std::string folder = FolderOf(target);
  if (::stat(folder.c_str(), &info) != 0) {
    return Status::Fail(path, "cannot be written: " + SystemReason(errno));
  }
  if (!S_ISDIR(info.st_mode)) return Status::Fail(path, "cannot be written: " + SystemReason(ENOTDIR));
  // Creating the temporary file and renaming it both change the folder, so it is the folder that
  // needs write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return Status::Fail(path, "cannot be written: " + SystemReason(errno));
  }
  const std::string name = std::filesystem::path(target).filename().string();
  if (static_cast<long>(name.size()) > LongestNameIn(folder)) {
    return Status::Fail(path, "cannot be written: " + SystemReason(ENAMETOOLONG));
  }
  return Status::Ok();
}

}  // namespace stripconv
