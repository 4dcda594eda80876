#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "import/scene_import.h"

namespace stripconv {

// The import options, shared by stripconv and stripconv-export. `up` takes
// the axis letter; apply it with ApplyUpAxis after parsing.
inline void AddImportOptions(CLI::App& app, ImportOptions& options, std::string& up) {
  app.add_option("--scale", options.scale,
                 "scene units to model units (default: the largest coordinate fills most of "
                 "the 16-bit range)")
      ->check(CLI::Range(1e-6, 1e6));
  app.add_option("--up", up, "the scene's up axis (default: as the scene declares)")
      ->check(CLI::IsMember({"+y", "-y", "+z", "-z", "+x", "-x", "y", "z", "x"}));
  app.add_option("--texture-depth", options.textureDepth, "bits per texel of the TIM images")
      ->check(CLI::IsMember({4, 8, 16}));
  app.add_option("--crease", options.creaseDegrees,
                 "for meshes without normals: the largest angle in degrees between faces that are "
                 "shaded smoothly across their edge (default 60)")
      ->check(CLI::Range(0.0, 180.0));
  app.add_flag("--flat", options.flat, "meshes without normals stay flat-shaded");
}

// "+z", "-x", or a bare letter for its positive direction.
inline void ApplyUpAxis(const std::string& up, ImportOptions& options) {
  if (up.empty()) return;
  options.up = up.back();
  options.upSign = up[0] == '-' ? -1 : 1;
}

}  // namespace stripconv
