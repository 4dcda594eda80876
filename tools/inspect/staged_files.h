#pragma once

// Output files that appear together: every file is staged beside its target
// first, and only once all of them are staged are they renamed into place,
// so a failure part way leaves every earlier file as it was.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/binary_file.h"
#include "io/status.h"

namespace stripconv::inspect {

class StagedFiles {
 public:
  void Add(const std::string& path, std::vector<uint8_t> bytes);
  void Add(const std::string& path, const std::string& text);
  size_t Count() const { return writers_.size(); }
  const std::string& Path(size_t i) const { return writers_[i]->Path(); }

  // Stages every file, then renames them all into place as one set, under
  // the same folder lock and link rules as the converter's own outputs.
  Status CommitAll();

 private:
  std::vector<std::unique_ptr<BinaryFileWriter>> writers_;
};

}  // namespace stripconv::inspect
