// Replays every input that ever made a fuzz target fail through the same
// entry point, under whatever sanitizers this build has.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "../fuzz/fuzz_entry_points.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressionRoot = fs::path(__FILE__).parent_path().parent_path() / "fuzz" / "regression";

std::vector<fs::path> RegressionInputs(const std::string& target) {
  std::vector<fs::path> files;
  const fs::path folder = kRegressionRoot / target;
  if (!fs::is_directory(folder)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const bool hidden = entry.path().filename().string().starts_with(".");
    if (entry.is_regular_file() && !hidden) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzRegression, EveryKeptInputRunsCleanThroughItsTarget) {
  if (!fs::is_directory(kRegressionRoot)) GTEST_SKIP() << "no regression inputs";
  for (const fuzz::FuzzTarget& target : fuzz::kFuzzTargets) {
    for (const fs::path& file : RegressionInputs(target.name)) {
      const fixtures::Bytes bytes = fixtures::ReadFile(file.string());
      // An exact-size copy, so that a read past the end is caught.
      std::unique_ptr<uint8_t[]> input(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
      std::copy(bytes.begin(), bytes.end(), input.get());
      EXPECT_TRUE(target.run(input.get(), bytes.size())) << target.name << ": " << file;
    }
  }
}

// The committed inputs stay tiny and belong to a target that exists.
TEST(FuzzRegression, KeptInputsAreSmallAndFiledUnderATarget) {
  if (!fs::is_directory(kRegressionRoot)) GTEST_SKIP() << "no regression inputs";
  for (const fs::directory_entry& folder : fs::directory_iterator(kRegressionRoot)) {
    const std::string name = folder.path().filename().string();
    const bool known = std::any_of(std::begin(fuzz::kFuzzTargets), std::end(fuzz::kFuzzTargets),
                                   [&](const fuzz::FuzzTarget& t) { return name == t.name; });
    EXPECT_TRUE(folder.is_directory() && known) << folder.path();
    if (!folder.is_directory()) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      EXPECT_LE(file.file_size(), fuzz::kMaxConversionInput) << file.path();
    }
  }
}

}  // namespace
}  // namespace stripconv
