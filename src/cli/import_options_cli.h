/*
 * Binds the scene import's flags to an ImportOptions, so CLI11 checks each value's range or choice
 * while parsing and writes it straight into the struct. The up axis takes two steps: parsing fills
 * a string the caller owns, and ApplyUpAxis then splits it into letter and sign. Both the struct
 * and the string must outlive the parse, since the app keeps references to them.
 */
#pragma once

// The scene import's command-line options, shared by stripconv and stripconv-export.

#include <CLI/CLI.hpp>
#include <string>

#include "cli/cli_style.h"
#include "import/scene_import.h"

namespace stripconv {

// The import options, shared by stripconv and stripconv-export. `up` takes
// the axis letter; apply it with ApplyUpAxis after parsing.
inline void AddImportOptions(CLI::App& app, ImportOptions& options, std::string& up) {
  // An option left off the command line leaves its field untouched, so the values already in
  // `options` act as the defaults.
  app.add_option("--scale", options.scale,
                 "scene units to model units (default: the largest coordinate fills most of "
                 "the 16-bit range)")
      ->type_name("S")
      ->check(cli::Number(1e-6, 1e6));
  app.add_option("--up", up, "the scene's up axis (default: as the scene declares)")
      ->type_name("+y|-y|+z|-z|+x|-x")
      ->check(cli::OneOf({"+y", "-y", "+z", "-z", "+x", "-x", "y", "z", "x"}));
  app.add_option("--texture-depth", options.textureDepth, "bits per texel of the TIM images (default: 16)")
      ->type_name("4|8|16")
      ->check(cli::OneOf({"4", "8", "16"}));
  app.add_option("--texture-size", options.textureSize,
                 "the longest side of an image after scaling down, aspect kept (default: 256)")
      ->type_name("8|16|32|64|128|256")
      ->check(cli::OneOf({"8", "16", "32", "64", "128", "256"}));
  app.add_option("--crease", options.creaseDegrees,
                 "for meshes without normals: the largest angle in degrees between faces that are "
                 "shaded smoothly across their edge (default: 60)")
      ->type_name("DEG")
      ->check(cli::Number(0.0, 180.0));
  app.add_flag("--flat", options.flat, "meshes without normals stay flat-shaded");
  // The upper bound, 1 << 24 MiB, is 16 TiB.
  app.add_option("--import-memory", options.memoryLimitMib,
                 "address space of the import process, in MiB (default: 2048)")
      ->type_name("MIB")
      ->check(cli::WholeNumber(64, 1 << 24));
  app.add_option("--import-timeout", options.timeoutSeconds,
                 "seconds the import may take before it is given up (default: 120)")
      ->type_name("S")
      ->check(cli::WholeNumber(1, 7 * 24 * 3600));
}

// "+z", "-x", or a bare letter for its positive direction.
inline void ApplyUpAxis(const std::string& up, ImportOptions& options) {
  // Empty means --up was not given, and the fields keep their values.
  if (up.empty()) return;
  // The letter is last with or without a sign: "-z" gives 'z' and -1, "y" gives 'y' and 1.
  options.up = up.back();
  options.upSign = up[0] == '-' ? -1 : 1;
}

}  // namespace stripconv
