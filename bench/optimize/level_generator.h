#pragma once

// Generated level geometry for the strip benchmark: rooms built of boxes and
// prisms in which every face is its own uv island, spread over dozens of
// textures, so a group is many small pieces as in a real game level.

#include "bench_meshes.h"

namespace stripconv::bench {

// `rooms` rooms of floor tiles, walls, a ceiling, pillars and steps, laid
// out side by side; the same mesh for the same count.
BenchMesh GeneratedRooms(int rooms);

}  // namespace stripconv::bench
