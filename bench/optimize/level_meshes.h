#pragma once

// Real game levels for the strip benchmark: IBSP levels turned into the
// converter's own input, a model export, and welded by its mesh builder.

#include <string>
#include <vector>

#include "bench_meshes.h"
#include "bsp_level.h"

namespace stripconv::bench {

// The archive of the Debian package openarena-081-maps, and the levels of it
// the benchmark runs on, of 3 000 to 20 000 triangles.
inline constexpr char kLevelArchive[] = "/usr/share/games/openarena/baseoa/pak1-maps.pk3";
std::vector<std::string> DefaultLevelNames();

// One group per texture; texture words for a nominal 256 x 256 image.
Status LevelMesh(const BspLevel& level, const std::string& name, BenchMesh& mesh);

// maps/NAME.bsp of the archive, as LevelMesh gives it.
Status LoadArchiveLevel(const std::vector<uint8_t>& archive, const std::string& archivePath, const std::string& name,
                        BenchMesh& mesh);

// A .bsp file on its own.
Status LoadLevelFile(const std::string& path, BenchMesh& mesh);

}  // namespace stripconv::bench
