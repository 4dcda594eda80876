// Where an output really goes: links followed hop by hop, the limit on hops,
// and staging names cut to fit the folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "fixtures/run_command.h"
#include "io/output_path.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::TempDir;

TEST(OutputPath, EachRelativeLinkIsReadAgainstItsOwnFolder) {
  TempDir dir;
  for (const char* folder : {"out", "mid", "mid/deep", "game"}) std::filesystem::create_directory(dir / folder);
  // out/a.dsm -> mid/deep/b.dsm -> mid/c.dsm -> game/d.dsm, each link relative.
  std::filesystem::create_symlink("../mid/deep/b.dsm", dir / "out/a.dsm");
  std::filesystem::create_symlink("../c.dsm", dir / "mid/deep/b.dsm");
  std::filesystem::create_symlink("../game/d.dsm", dir / "mid/c.dsm");
  std::filesystem::create_symlink(dir / "game/e.dsm", dir / "out/abs.dsm");
  const struct {
    std::string path, target;
  } kCases[] = {
      {dir / "out/a.dsm", dir / "game/d.dsm"},        {dir / "mid/deep/b.dsm", dir / "game/d.dsm"},
      {dir / "mid/c.dsm", dir / "game/d.dsm"},        {dir / "out/abs.dsm", dir / "game/e.dsm"},
      {dir / "out/plain.dsm", dir / "out/plain.dsm"}, {"bare.dsm", "bare.dsm"},
  };
  for (const auto& c : kCases) {
    std::string target;
    ASSERT_TRUE(ResolveOutputTarget(c.path, target).ok()) << c.path;
    // Every folder on the way is a real one, so ".." can be taken by name.
    EXPECT_EQ(std::filesystem::path(target).lexically_normal(), c.target) << c.path << " -> " << target;
  }
  EXPECT_EQ(FolderOf("bare.dsm"), ".");
  EXPECT_EQ(FolderOf("/x.dsm"), "/");
}

// As many hops as the kernel follows are followed; one more is a loop.
TEST(OutputPath, LinksAreFollowedUpToTheKernelsLimit) {
  TempDir dir;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::filesystem::create_symlink("l" + std::to_string(hop + 1), dir / ("l" + std::to_string(hop)));
  }
  // From l1 the chain takes kMaxLinkHops links to the new name l41; from l0 one more.
  std::string target;
  ASSERT_TRUE(ResolveOutputTarget(dir / "l1", target).ok());
  EXPECT_EQ(target, dir / "l" + std::to_string(kMaxLinkHops + 1));
  const Status refused = ResolveOutputTarget(dir / "l0", target);
  EXPECT_EQ(refused.ToString(), dir / "l0: cannot be written: Too many levels of symbolic links");
}

TEST(OutputPath, StagingNamesAreCutOnlyWhereTheWholeWouldNotFit) {
  TempDir dir;
  const long longest = LongestNameIn(dir.path());
  ASSERT_GT(longest, 20);
  // "." + NAME + ".XXXXXX" takes 8 characters beside the name.
  for (const long length : {1L, longest - 9, longest - 8, longest - 7, longest}) {
    SCOPED_TRACE(length);
    const std::string name(static_cast<size_t>(length), 'n');
    const std::string pattern = StagingPattern(dir / name);
    const std::string kept(static_cast<size_t>(std::min(length, longest - 8)), 'n');
    EXPECT_EQ(pattern, dir / "." + kept + ".XXXXXX");
  }
  EXPECT_EQ(StagingPattern("bare"), "./.bare.XXXXXX");
}

TEST(OutputPath, OnlyRegularFilesFoldersAndNewNamesAreTargets) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  ASSERT_TRUE(fixtures::WriteFile(dir / "file", {1}));
  for (const std::string& target : {dir / "file", dir / "folder", dir / "new"}) {
    EXPECT_TRUE(CheckTargetKind("out", target).ok()) << target;
  }
  EXPECT_EQ(CheckTargetKind("out", "/dev/null").ToString(), "out: cannot be written: is not a regular file");
}

}  // namespace
}  // namespace stripconv
