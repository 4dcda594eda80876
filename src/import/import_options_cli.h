/*
 * Binds command-line flags to an ImportOptions, so that parsing writes the values straight into it
 * after CLI11 has checked their ranges. The up axis is parsed into a string of its own, which a
 * second call has to copy over once parsing is done.
 */
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "import/scene_import.h"

namespace stripconv {

// The import options, shared by stripconv and stripconv-export. `up` takes
// the axis letter; apply it with ApplyUpAxis after parsing.
inline void AddImportOptions(CLI::App& app, ImportOptions& options, std::string& up) {
  // The app keeps references to options and up, so both must outlive the parse.
  app.add_option("--scale", options.scale,
                 "scene units to model units (default: the largest coordinate fills most of "
                 "the 16-bit range)")
      ->check(CLI::Range(1e-6, 1e6));
  app.add_option("--up", up, "the scene's up axis (default: as the scene declares)")
      ->check(CLI::IsMember({"y", "z"}));
  app.add_option("--texture-depth", options.textureDepth, "bits per texel of the TIM images")
      ->check(CLI::IsMember({4, 8, 16}));
  app.add_option("--import-memory", options.memoryLimitMib,
                 "address space of the import process, in MiB (default 2048)")
      ->type_name("MIB")
      ->check(CLI::Range(uint64_t{64}, uint64_t{1} << 24));
  app.add_option("--import-timeout", options.timeoutSeconds,
                 "seconds the import may take before it is given up (default 120)")
      ->type_name("S")
      ->check(CLI::Range(1, 7 * 24 * 3600));
}

inline void ApplyUpAxis(const std::string& up, ImportOptions& options) {
  // Empty means --up was not given and leaves options.up alone; "z" stores 'z'.
  if (!up.empty()) options.up = up[0];
}

}  // namespace stripconv
