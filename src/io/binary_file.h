// Reading whole files, and writers that stage their bytes until committed.

#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "io/status.h"

namespace stripconv {

// Reads existing files in binary mode; never creates one.
class BinaryFileReader {
 public:
  explicit BinaryFileReader(const std::string& path);
  ~BinaryFileReader() { Close(); }

  bool IsOpen() const { return open_; }
  // The file's length; the read position is unchanged. -1 when unknown.
  int64_t Size();
  // Reads count bytes at the current position; false on a short read.
  bool Read(void* destination, size_t count);
  void Close();

 private:
  std::ifstream stream_;
  bool open_ = false;
};

// Larger input files are refused before anything is allocated for them.
inline constexpr int64_t kMaxInputFileSize = int64_t{256} << 20;

// Refuses a missing path, a folder, a FIFO or a device, as ReadWholeFile
// does, without reading; for inputs that another library opens.
Status CheckInputFile(const std::string& path);

// Loads a whole regular file, refusing missing, unreadable and oversized
// files, folders, FIFOs and devices with a message that names the path.
Status ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, int64_t maxSize = kMaxInputFileSize);

// Assembles a file in memory, with random access, and puts it on disk in one
// go. The file appears atomically: the bytes go to a temporary file in the
// same folder, which is then renamed over the target, so a failed or killed
// run never leaves a truncated file or destroys an earlier good one. A path
// that is a symbolic link is written through: its target is replaced, from a
// temporary file beside the target. Files that belong together are put on
// disk with CommitFileSet (io/file_set_commit.h).
class BinaryFileWriter {
 public:
  explicit BinaryFileWriter(std::string path = {});
  ~BinaryFileWriter();
  BinaryFileWriter(const BinaryFileWriter&) = delete;
  BinaryFileWriter& operator=(const BinaryFileWriter&) = delete;

  // Copies bytes at the position, growing the buffer as needed.
  void Write(const void* source, size_t count);
  void WriteU16(uint16_t value);
  void WriteI16(int16_t value) { WriteU16(static_cast<uint16_t>(value)); }
  void WriteI32(int32_t value);
  void Seek(size_t offset) { position_ = offset; }
  size_t Tell() const { return position_; }
  size_t Size() const { return buffer_.size(); }
  const std::vector<uint8_t>& Bytes() const { return buffer_; }
  const std::string& Path() const { return path_; }
  // Once staged: the file that Commit replaces, and the staged file.
  const std::string& Target() const { return target_; }
  const std::string& StagedPath() const { return stagedPath_; }

  // Writes the bytes to a temporary file beside the target and syncs it.
  // Messages name Path(), the path as given, also when a link leads elsewhere.
  Status Stage();
  // Renames the staged file over the target.
  Status Commit();
  // Stage, then Commit.
  Status Close();
  // Removes a staged file that was not committed.
  void Discard();

 private:
  std::string path_;
  std::string target_;  // path_ with its symbolic links followed, once staged
  std::string stagedPath_;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
};

// Whether a new file could be created at path (through its symbolic links):
// its folder exists and is writable, the name fits the folder, and the path
// is not a folder itself. Checked before long work.
Status CheckWritableOutput(const std::string& path);

// Writes all of data to fd, going on after short writes and EINTR; false on
// any other error, with errno set.
bool WriteAllToDescriptor(int fd, const uint8_t* data, size_t size);

}  // namespace stripconv
