// Runs that end badly while writing: a full disk, and a kill at any moment.
// Either way the output name holds the earlier bytes or the complete new
// ones, never a part.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "fixtures/run_command.h"
#include "fixtures/small_inputs.h"
#include "io/file_set_commit.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::RunCommand;
using fixtures::TempDir;

const Bytes kOldMesh = {'o', 'l', 'd', 'm'};
const Bytes kOldPose = {'o', 'l', 'd', 'p'};

std::vector<std::string> StagedFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

// A small tmpfs, mounted for one test and detached afterwards.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0) {
      mounted_ = true;
    } else {
      reason_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

  // Fills the disk, leaving free exactly the pages a file of spare bytes holds.
  void Fill(size_t spare) {
    if (spare > 0) {
      ASSERT_TRUE(fixtures::WriteFile(path_ + "/spare", Bytes(spare, 1)));
    }
    const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const Bytes block(4096, 0);
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const Bytes byte(1, 0);
    while (::write(fd, byte.data(), 1) > 0) {
    }
    ::close(fd);
    if (spare > 0) std::filesystem::remove(path_ + "/spare");
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const fixtures::SmallInput ladder = fixtures::SmallInputs()[4];
    ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", ladder.model.Build()));
    ASSERT_TRUE(fixtures::WriteFile(dir / "bones.bin", ladder.skeleton.Build()));
    disk = std::make_unique<SmallDisk>(dir / "disk");
    if (!disk->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << disk->reason();
    ASSERT_TRUE(fixtures::WriteFile(dir / "disk/out.dsm", kOldMesh));
    ASSERT_TRUE(fixtures::WriteFile(dir / "disk/out.dbp", kOldPose));
  }

  void ExpectRefusedAndOldFilesKept(const std::string& failedFile) {
    const auto result = RunCommand(STRIPCONV_BINARY, {dir / "model.bin", dir / "bones.bin", dir / "disk/out"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "stripconv: " + dir / "disk/" + failedFile + ": cannot be written: No space left on device\n");
    EXPECT_EQ(fixtures::ReadFile(dir / "disk/out.dsm"), kOldMesh);
    EXPECT_EQ(fixtures::ReadFile(dir / "disk/out.dbp"), kOldPose);
    EXPECT_EQ(StagedFiles(dir / "disk"), std::vector<std::string>{});
  }

  TempDir dir;
  std::unique_ptr<SmallDisk> disk;
};

TEST_F(FullDisk, NoRoomForTheMeshFile) {
  disk->Fill(0);
  ExpectRefusedAndOldFilesKept("out.dsm");
}

// The mesh file fits the one free page and is staged; the pose file does not,
// so the staged mesh file is removed and neither earlier file is replaced.
TEST_F(FullDisk, RoomForTheMeshFileButNotThePoseFile) {
  disk->Fill(1);
  ExpectRefusedAndOldFilesKept("out.dbp");
}

// The report and the depfile are part of the set: with no room for either,
// the mesh and pose files beside them stay as they were.
TEST_F(FullDisk, NoRoomForTheReportOrTheDepfile) {
  disk->Fill(0);
  for (const char* option : {"--report", "--depfile"}) {
    ASSERT_TRUE(fixtures::WriteFile(dir / "out.dsm", kOldMesh));
    ASSERT_TRUE(fixtures::WriteFile(dir / "out.dbp", kOldPose));
    const auto result =
        RunCommand(STRIPCONV_BINARY, {option, dir / "disk/extra", dir / "model.bin", dir / "bones.bin", dir / "out"});
    EXPECT_EQ(result.exitStatus, 1) << option;
    EXPECT_EQ(result.err, "stripconv: " + dir / "disk/extra" + ": cannot be written: No space left on device\n");
    EXPECT_EQ(fixtures::ReadFile(dir / "out.dsm"), kOldMesh) << option;
    EXPECT_EQ(fixtures::ReadFile(dir / "out.dbp"), kOldPose) << option;
    EXPECT_EQ(StagedFiles(dir.path()), std::vector<std::string>{}) << option;
    EXPECT_EQ(StagedFiles(dir / "disk"), std::vector<std::string>{}) << option;
  }
}

// Kills skinned runs at spread-out moments. The model is a quad carrying 100
// images of 128 KiB, which the mesh file copies, so that writing takes a good
// part of each run. The pair is always the old one or the complete new one.
TEST(InterruptedRun, KillAtAnyMomentLeavesOldOrCompleteFiles) {
  TempDir dir;
  fixtures::ModelFixture model = fixtures::SmallInputs()[3].model;
  fixtures::TimImage image;
  image.storedWidth = 256;
  image.height = 256;
  model.textures.assign(100, fixtures::BuildTim(image));
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", model.Build()));
  ASSERT_TRUE(fixtures::WriteFile(dir / "bones.bin", fixtures::SmallInputs()[3].skeleton.Build()));
  const std::vector<std::string> args = {dir / "model.bin", dir / "bones.bin", dir / "out"};

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCommand(STRIPCONV_BINARY, {dir / "model.bin", dir / "bones.bin", dir / "new"}).exitStatus, 0);
  const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Bytes newMesh = fixtures::ReadFile(dir / "new.dsm");
  const Bytes newPose = fixtures::ReadFile(dir / "new.dbp");

  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> moment(0.0, 1.1);
  int killed = 0, finished = 0;
  for (int run = 0; run < 12; ++run) {
    ASSERT_TRUE(fixtures::WriteFile(dir / "out.dsm", kOldMesh));
    ASSERT_TRUE(fixtures::WriteFile(dir / "out.dbp", kOldPose));
    const double at = moment(random);
    const pid_t pid = fixtures::StartQuietly(STRIPCONV_BINARY, args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(at * runSeconds));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    (WIFSIGNALED(status) ? killed : finished) += 1;

    // What the next run does first: finish a killed commit, clear staging files.
    ASSERT_TRUE(RecoverFileSet({dir / "out.dsm", dir / "out.dbp"}).ok());
    const Bytes mesh = fixtures::ReadFile(dir / "out.dsm");
    const Bytes pose = fixtures::ReadFile(dir / "out.dbp");
    EXPECT_TRUE((mesh == kOldMesh && pose == kOldPose) || (mesh == newMesh && pose == newPose))
        << "run " << run << " at " << at;
    EXPECT_EQ(StagedFiles(dir.path()), std::vector<std::string>{}) << "run " << run << " at " << at;
  }
  EXPECT_GT(killed, 0) << finished << " runs finished before their kill";
}

}  // namespace
}  // namespace stripconv
