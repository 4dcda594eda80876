// convert_in_process [--optimize] INPUT [SKELETON] OUTBASE: what an engine's
// asset tool does with the stripconv library. INPUT is a scene (glTF, OBJ,
// ...) or a model export; the files written are the command line's bytes.

#include <stripconv/stripconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Replaces whatever bytes held before. An empty file that opens gives true and an empty vector, so
// false is kept for trouble with the file itself.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// Only error is set; ok keeps its default of false, so main reports an unreadable file on the same
// path as a failure from the library.
stripconv::Result Unreadable(const std::string& path) {
  stripconv::Result result;
  result.error = path + ": cannot be read";
  return result;
}

stripconv::Result ConvertInput(const std::vector<std::string>& files, const stripconv::Options& options) {
  // Two names mean INPUT and OUTBASE. With three, the caller brings its own skeleton, so the input
  // goes to Convert even if its extension is a scene's.
  if (files.size() == 2 && stripconv::IsScene(files[0])) return stripconv::ConvertScene(files[0], options);
  std::vector<std::uint8_t> model, skeleton;
  stripconv::Options named = options;
  // Convert sees only bytes; without these names its errors would say "model" and "skeleton"
  // instead of the paths.
  named.modelName = files[0];
  if (!ReadFile(files[0], model)) return Unreadable(files[0]);
  if (files.size() == 3) {
    named.skeletonName = files[1];
    if (!ReadFile(files[1], skeleton)) return Unreadable(files[1]);
  }
  // With two names skeleton is still empty here, which Convert takes as no skeleton, and no pose
  // comes back.
  return stripconv::Convert(model, skeleton, named);
}

}  // namespace

int main(int argc, char** argv) {
  stripconv::Options options;
  options.jobs = 2;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--optimize") {
      options.optimize = true;
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 2 && files.size() != 3) {
    std::fprintf(stderr, "usage: convert_in_process [--optimize] INPUT [SKELETON] OUTBASE\n");
    return 2;
  }

  const stripconv::Result result = ConvertInput(files, options);
  // Printed before the test of ok, because a scene that imports but then fails to convert still
  // carries the import's warnings.
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "convert_in_process: %s: warning: %s\n", files[0].c_str(), warning.c_str());
  }
  if (!result.ok) {
    std::fprintf(stderr, "convert_in_process: %s\n", result.error.c_str());
    return 1;
  }
  const std::string& base = files.back();
  // The mesh goes first, and a failure there skips the pose. An empty pose means an input without
  // a skeleton, so no .dbp is written.
  if (!WriteFile(base + ".dsm", result.mesh) || (!result.pose.empty() && !WriteFile(base + ".dbp", result.pose))) {
    std::fprintf(stderr, "convert_in_process: %s: cannot be written\n", base.c_str());
    return 1;
  }
  // Only ConvertScene fills filesRead, so a model export shows 0 files here.
  std::printf("%s: %zu bytes of mesh, %zu of pose, from %zu files (stripconv %s)\n", base.c_str(), result.mesh.size(),
              result.pose.size(), result.filesRead.size(), stripconv::Version());
  return 0;
}
