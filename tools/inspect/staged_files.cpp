// Writes a set of output files so that they appear together.

#include "inspect/staged_files.h"

#include "io/file_set_commit.h"

namespace stripconv::inspect {

void StagedFiles::Add(const std::string& path, std::vector<uint8_t> bytes) {
  auto writer = std::make_unique<BinaryFileWriter>(path);
  writer->Write(bytes.data(), bytes.size());
  writers_.push_back(std::move(writer));
}

void StagedFiles::Add(const std::string& path, const std::string& text) {
  auto writer = std::make_unique<BinaryFileWriter>(path);
  writer->Write(text.data(), text.size());
  writers_.push_back(std::move(writer));
}

Status StagedFiles::CommitAll() {
  // A folder in the way only shows at the rename, when others may be in place.
  for (const auto& writer : writers_) {
    if (Status status = CheckWritableOutput(writer->Path()); !status.ok()) return status;
  }
  std::vector<BinaryFileWriter*> files;
  for (const auto& writer : writers_) files.push_back(writer.get());
  return CommitFileSet(files);
}

}  // namespace stripconv::inspect
