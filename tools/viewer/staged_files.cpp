// Writes a set of output files so that they appear together.

#include "viewer/staged_files.h"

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
  for (size_t i = 0; i < writers_.size(); ++i) {
    if (Status status = writers_[i]->Stage(); !status.ok()) {
      for (size_t k = 0; k < i; ++k) writers_[k]->Discard();
      return status;
    }
  }
  for (const auto& writer : writers_) {
    if (Status status = writer->Commit(); !status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace stripconv::inspect
