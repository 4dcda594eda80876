#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "import/cli_style.h"
#include "import/scene_import.h"

namespace stripconv {

// The import options, shared by stripconv and stripconv-export. `up` takes
// the axis letter; apply it with ApplyUpAxis after parsing.
inline void AddImportOptions(CLI::App& app, ImportOptions& options, std::string& up) {
  app.add_option("--scale", options.scale,
                 "scene units to model units (default: the largest coordinate fills most of "
                 "the 16-bit range)")
      ->type_name("S")
      ->check(cli::Number(1e-6, 1e6));
  app.add_option("--up", up, "the scene's up axis (default: as the scene declares)")
      ->type_name("y|z")
      ->check(cli::OneOf({"y", "z"}));
  app.add_option("--texture-depth", options.textureDepth, "bits per texel of the TIM images (default: 16)")
      ->type_name("4|8|16")
      ->check(cli::OneOf({"4", "8", "16"}));
}

inline void ApplyUpAxis(const std::string& up, ImportOptions& options) {
  if (!up.empty()) options.up = up[0];
}

}  // namespace stripconv
