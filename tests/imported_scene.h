#pragma once

// A scene imported in-process for the import tests, with its model export
// loaded back through the strict loader, and a look-up of its warnings.

#include <gtest/gtest.h>

#include <string>

#include "import/scene_import.h"
#include "io/status.h"
#include "model/model_file.h"

namespace stripconv::import_test {

struct Imported {
  Status status;
  ImportResult result;
  ModelFile model;
};

inline Imported Import(const std::string& path, const ImportOptions& options = {}) {
  Imported out;
  out.status = ImportScene(path, options, out.result);
  if (out.status.ok()) {
    const Status loaded = out.model.LoadBytes(out.result.model, path);
    EXPECT_TRUE(loaded.ok()) << loaded.ToString();
  }
  return out;
}

inline bool HasWarning(const ImportResult& result, const std::string& part) {
  for (const std::string& w : result.warnings) {
    if (w.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace stripconv::import_test
