/*
 * Exercises reading and writing of whole binary files on real files in a temporary folder. The
 * reader reports failures through its return values, while ReadWholeFile returns a status whose
 * text starts with the path. The writer collects everything in memory, where Seek and Write may go
 * back over earlier bytes; Stage puts the content on disk without touching the target, and Close
 * replaces the target. A staged writer that is destroyed uncommitted must leave the folder as it
 * was.
 */
#include "io/binary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures/run_command.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::FileExists;
using fixtures::TempDir;

TEST(BinaryFileReader, MissingFileIsNotOpenedNorCreated) {
  TempDir dir;
  BinaryFileReader reader(dir / "missing");
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.Size(), -1);
  EXPECT_FALSE(FileExists(dir / "missing"));
  Bytes bytes;
  EXPECT_EQ(ReadWholeFile(dir / "missing", bytes).ToString(), dir / "missing" + ": No such file or directory");
}

TEST(BinaryFileReader, SizeLeavesTheReadPositionWhereItWas) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "f", Bytes{1, 2, 3, 4, 5, 6}));
  BinaryFileReader reader(dir / "f");
  uint8_t two[2];
  ASSERT_TRUE(reader.Read(two, 2));
  EXPECT_EQ(reader.Size(), 6);
  ASSERT_TRUE(reader.Read(two, 2));
  EXPECT_EQ(two[0], 3);
  // Four of the six bytes are used up, so only two remain for a request of three.
  EXPECT_FALSE(reader.Read(two, 3));  // a short read is reported
}

TEST(BinaryFileReader, WholeFileLimitsAndFolders) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "f", Bytes(100, 7)));
  Bytes bytes;
  EXPECT_EQ(ReadWholeFile(dir / "f", bytes, 99).ToString(), dir / "f" + ": is 100 bytes, over the limit of 99 bytes");
  EXPECT_TRUE(ReadWholeFile(dir / "f", bytes, 100).ok());
  EXPECT_EQ(bytes, Bytes(100, 7));
  EXPECT_EQ(ReadWholeFile(dir.path(), bytes).ToString(), dir.path() + ": is a directory, not a file");
}

// Seeking back must overwrite without cutting off what follows. In the first case the body fills
// bytes 0 to 99 and the header replaces 0 to 31, so the size stays 100; in the second the body
// starts at 32 and the file ends at 32 + 10 = 42.
TEST(BinaryFileWriter, HeaderWrittenLastOverTheBody) {
  struct Case {
    size_t bodyAt, bodySize, fileSize;
  };
  for (const Case c : {Case{0, 100, 100}, Case{32, 10, 42}}) {
    TempDir dir;
    BinaryFileWriter writer(dir / "out");
    writer.Seek(c.bodyAt);
    writer.Write(Bytes(c.bodySize, 0xAA).data(), c.bodySize);
    writer.Seek(0);
    writer.Write(Bytes(32, 0x11).data(), 32);
    EXPECT_EQ(writer.Tell(), 32u);
    EXPECT_FALSE(FileExists(dir / "out"));  // nothing reaches the disk before Close
    ASSERT_TRUE(writer.Close().ok());
    const Bytes written = fixtures::ReadFile(dir / "out");
    ASSERT_EQ(written.size(), c.fileSize);
    EXPECT_EQ(written[31], 0x11);
    EXPECT_EQ(written.back(), 0xAA);
  }
}

TEST(BinaryFileWriter, GrowsPastAnyInitialSize) {
  BinaryFileWriter writer;
  const Bytes big(300000, 5);
  writer.Write(big.data(), big.size());
  writer.Seek(400000);
  writer.WriteI32(-2);
  EXPECT_EQ(writer.Size(), 400004u);
  // Nothing was written between 300000 and 400000, so the gap must read as zeros. -2 is stored low
  // byte first, FE FF FF FF, which puts FF last.
  EXPECT_EQ(writer.Bytes()[350000], 0);
  EXPECT_EQ(writer.Bytes()[400003], 0xFF);
}

TEST(BinaryFileWriter, ReplacesAtomicallyAndKeepsTheOldFileUntilCommit) {
  TempDir dir;
  const std::string path = dir / "out.dsm";
  ASSERT_TRUE(fixtures::WriteFile(path, Bytes{'o', 'l', 'd'}));
  {
    BinaryFileWriter writer(path);
    writer.Write("new!", 4);
    ASSERT_TRUE(writer.Stage().ok());
    EXPECT_EQ(fixtures::ReadFile(path), (Bytes{'o', 'l', 'd'}));
    // Destroyed without Commit: the staged file goes, the old one stays.
  }
  EXPECT_EQ(fixtures::ReadFile(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  BinaryFileWriter writer(path);
  writer.Write("new!", 4);
  ASSERT_TRUE(writer.Close().ok());
  EXPECT_EQ(fixtures::ReadFile(path), (Bytes{'n', 'e', 'w', '!'}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the file must have mode 0644, as if created directly.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(BinaryFileWriter, FailuresAreReportedWithTheSystemsReason) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  BinaryFileWriter intoMissingFolder(dir / "missing/out");
  EXPECT_EQ(intoMissingFolder.Close().ToString(),
            dir / "missing/out" + ": cannot be written: No such file or directory");
  BinaryFileWriter overFolder(dir / "folder");
  // The capital in "Is a directory" marks the system's text; CheckWritableOutput below words the
  // same fault itself.
  EXPECT_EQ(overFolder.Close().ToString(), dir / "folder" + ": cannot be written: Is a directory");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
  EXPECT_EQ(CheckWritableOutput(dir / "folder").ToString(), dir / "folder" + ": cannot be written: is a directory");
  EXPECT_TRUE(CheckWritableOutput(dir / "new").ok());
}

}  // namespace
}  // namespace stripconv
