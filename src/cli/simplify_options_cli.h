/*
 * Binds the simplification flags to a SimplifyOptions that must outlive the parse; CLI11 rejects
 * values out of range, and flags not given leave their fields as they were.
 */
#pragma once

// The simplification options, shared by stripconv and stripconv-export.

#include <CLI/CLI.hpp>

#include "cli/cli_style.h"
#include "simplify/mesh_simplify.h"

namespace stripconv {

inline void AddSimplifyOptions(CLI::App& app, SimplifyOptions& options) {
  // The bound is built in 64 bits because 1 << 40 would overflow an int.
  app.add_option("--max-triangles", options.maxTriangles, "simplify to at most N triangles")
      ->type_name("N")
      ->check(cli::WholeNumber(0, int64_t{1} << 40));
  app.add_option("--simplify", options.ratio, "simplify to at most this fraction of the triangles, 0 to 1")
      ->type_name("R")
      ->check(cli::Number(0.0, 1.0));
  app.add_option("--max-error", options.maxError,
                 "simplify no further than this error, as a fraction of the model's bounding-box "
                 "diagonal (with a count: whichever comes first)")
      ->type_name("E")
      ->check(cli::Number(0.0, 1.0));
}

}  // namespace stripconv
