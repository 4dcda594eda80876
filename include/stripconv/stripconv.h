// stripconv: in-process conversion of 3D models into the mesh (.dsm) and pose
// (.dbp) files of the fixed-point renderer's 62-slot triangle strips.
//
// Every function here gives exactly the bytes that the stripconv command line
// writes for the same input and options, and never touches the disk except to
// read the inputs it is asked to read. Nothing is shared between calls: any
// number of conversions may run at once on different threads (ConvertScene
// has one caveat, below). No function throws; every failure comes back in
// Result.
//
// Link with stripconv::stripconv from the CMake package:
//
//   find_package(stripconv REQUIRED)
//   target_link_libraries(my_tool PRIVATE stripconv::stripconv)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stripconv {

// How a conversion runs. The defaults are the command line's defaults.
struct Options {
  // Threads for the strip search, as --jobs: 0 uses every core the process
  // may use, 1 runs in the calling thread. At most 256. The bytes are the
  // same for any value.
  int jobs = 0;

  // As --optimize: strips for the fewest entries and cache loads instead of
  // the genetic search's. Same file format, different strips.
  bool optimize = false;

  // Simplification before the strips, as --max-triangles, --simplify and
  // --max-error; a negative value asks for nothing. With a count and an
  // error it stops at whichever comes first.
  std::int64_t maxTriangles = -1;  // at most this many triangles
  double simplify = -1;            // at most this fraction of them, 0 to 1
  double maxError = -1;            // largest error, a fraction of the bounding-box diagonal, 0 to 1

  // The scene import (ConvertScene only; Convert ignores these), as --scale,
  // --up, --texture-depth, --crease, --flat, --import-memory and
  // --import-timeout:
  float scale = 0;                       // scene units to model units, 1e-6 to 1e6; 0 chooses it
  char up = 0;                           // the scene's up axis, 'x', 'y' or 'z'; 0 takes the scene's own
  bool upNegative = false;               // up points along -up ("--up -z") rather than +up
  int textureDepth = 16;                 // bits per texel of the TIM images: 4, 8 or 16
  int textureSize = 256;                 // --texture-size: the longest side of an image, a power of two from 8 to 256
  double creaseDegrees = 60;             // meshes without normals: smooth across edges up to this angle, 0 to 180
  bool flat = false;                     // meshes without normals stay flat-shaded instead
  std::uint64_t importMemoryMib = 2048;  // address space of the import process, 64 to 16777216
  int importTimeoutSeconds = 120;        // the import is given up after this, 1 to 604800

  // What error messages call the inputs of Convert, which have no file name.
  std::string modelName = "model";
  std::string skeletonName = "skeleton";
};

// What a conversion made, counted as `stripconv -v` and `--report` count it
// (the report's schema defines each count). All zero when ok is false.
struct Figures {
  std::int64_t trianglesRead = 0;      // faces of the model export, or of the imported scene
  std::int64_t trianglesDrawn = 0;     // what the renderer draws: stripTriangles - swaps
  std::int64_t droppedRepeated = 0;    // on the corners of an earlier triangle of their group
  std::int64_t droppedCollapsed = 0;   // two corners on one vertex (in a scene, also on one position)
  std::int64_t droppedSkipped = 0;     // marked skip in the model export
  std::int64_t droppedSimplified = 0;  // taken away by simplification
  std::int32_t vertices = 0;           // output vertices
  std::int32_t groups = 0;             // material groups
  std::int64_t strips = 0;
  std::int64_t stripTriangles = 0;  // every strip triangle, swaps included
  std::int64_t swaps = 0;           // strip triangles that turn a strip and draw nothing
  std::int64_t entries = 0;
  std::int64_t loads = 0;
  // When simplification was asked for (maxTriangles, simplify, maxError):
  // the triangles it was given and those it kept, and the largest error it
  // reached, as a fraction of the model's bounding-box diagonal. All 0 otherwise.
  bool simplified = false;
  std::int64_t trianglesBeforeSimplify = 0;
  std::int64_t trianglesAfterSimplify = 0;
  double simplifyError = 0;

  // ConvertScene: scene units to model units, given or chosen to fill the
  // 16-bit positions (what `stripconv -v` prints as the scene scale); 0 for Convert.
  float sceneScale = 0;
};

// What a conversion gives back.
struct Result {
  // True when the files were made; then error is empty and mesh is not.
  bool ok = false;

  // When ok is false: one line, "FILE: MESSAGE", that names the input at
  // fault and what is wrong with it (the command line prints the same line
  // after "stripconv: "). Without a newline.
  std::string error;

  // The mesh file (.dsm) and, when the input had a skeleton, the pose file
  // (.dbp); pose is empty otherwise. Both empty when ok is false.
  std::vector<std::uint8_t> mesh;
  std::vector<std::uint8_t> pose;

  // Warnings that did not stop the conversion (an image scaled down, a
  // missing texture, triangles dropped...), one line each, as the command
  // line prints them after "stripconv: FILE: warning: ".
  std::vector<std::string> warnings;

  // The figures of the files made.
  Figures figures;

  // ConvertScene only: every file the import read, once each in the order
  // first read: the scene, the files it refers to (.mtl, .bin, ...) and its
  // images, with paths as they were opened. A build that reconverts when one
  // of these changes is up to date.
  std::vector<std::string> filesRead;
};

// Converts a model export, given as the whole file's bytes, into a mesh
// file, and with a skeleton file's bytes also into a pose file.
//
// model: the model export; its textures are the TIM images in its chunks.
// skeleton: the skeleton file, or empty ({}) for none; then no pose is made.
// options: jobs, optimize, the simplification and the two names are used;
// the import options are not.
//
// Inputs are checked as strictly as the command line checks files: a
// truncated or malformed input, an index out of range, an input over
// 256 MiB or a value outside the options' ranges gives ok = false and a
// one-line error. The spans are only read during the call.
Result Convert(std::span<const std::uint8_t> model, std::span<const std::uint8_t> skeleton,
               const Options& options = {}) noexcept;

// Imports a scene (glTF, FBX, OBJ, Collada, 3DS, ... as IsScene tells) from
// a file and converts it, as `stripconv SCENE OUT` does. A scene with bones
// brings its own skeleton and gives a pose file too.
//
// path: the scene file; the files it refers to are read relative to it.
// options: all are used; error messages name path rather than modelName.
//
// An unreadable scene, one without triangles or with more positions than a
// mesh file holds gives ok = false and a one-line error that names the
// file; a missing or undecodable image is a warning, and its faces stay
// untextured. With a simplification asked for, a scene without bones may
// have more positions: the mesh file's limit then applies to what is kept.
//
// The import runs in a forked child process under importMemoryMib of address
// space and importTimeoutSeconds, as on the command line, so a crash, a hang
// or a runaway allocation in the import library becomes ok = false with a
// one-line error instead of ending the caller. The child is a fork of the
// calling process: if, at that moment, another thread of the caller holds a
// lock that the import then needs (inside the C library or a library of the
// caller's own), the child waits on it until importTimeoutSeconds, and the
// call fails with the time-out error rather than hanging. Calls from many
// threads at once are safe otherwise, and each gets its own child.
Result ConvertScene(const std::string& path, const Options& options = {}) noexcept;

// Whether path names a scene for ConvertScene, by its extension (as the
// command line decides, without --model-export). False for the converter's
// own files (.model, .skeleton, .dsm, .dbp, .bin, .tim) and for names
// without an extension; those are read as files and given to Convert.
bool IsScene(const std::string& path) noexcept;

// The library's version, such as "0.1.0": the same as `stripconv --version`.
const char* Version() noexcept;

}  // namespace stripconv
