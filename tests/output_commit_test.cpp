// Outputs put on disk as one set: through symbolic links, with staging names
// that fit, stale files of an earlier run taken away, concurrent runs to the
// same OUT never mixing their files, and a kill at any moment leaving the
// old set or one that the next run completes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <thread>

#include "fixtures/run_command.h"
#include "fixtures/small_inputs.h"
#include "io/binary_file.h"
#include "io/file_set_commit.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::FileExists;
using fixtures::RunCommand;
using fixtures::TempDir;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', '!'};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Status WriteNew(const std::string& path, const std::vector<std::string>& stale = {},
                std::vector<std::string>* removed = nullptr) {
  BinaryFileWriter writer(path);
  writer.Write(kNew.data(), kNew.size());
  return CommitFileSet({&writer}, stale, removed);
}

std::string LinkOf(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

TEST(CommitFileSet, WritesThroughSymbolicLinksAtomicallyBesideTheTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir / "game");
  std::filesystem::create_directory(dir / "out");
  for (const char* name : {"abs.dsm", "rel.dsm", "chain.dsm"}) {
    ASSERT_TRUE(fixtures::WriteFile(dir / "game/" + name, kOld));
  }
  struct Case {
    std::string link, to, target;
  };
  const std::vector<Case> cases = {
      {"abs.dsm", dir / "game/abs.dsm", "abs.dsm"},
      // Relative links are read against the link's folder, not the working one.
      {"rel.dsm", "../game/rel.dsm", "rel.dsm"},
      {"chain.dsm", "hop.dsm", "chain.dsm"},
      // A link to a file not yet there creates it, as an editor would.
      {"dangling.dsm", "../game/dangling.dsm", "dangling.dsm"},
  };
  std::filesystem::create_symlink("../game/chain.dsm", dir / "out/hop.dsm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::filesystem::create_symlink(c.to, dir / "out/" + c.link);
    ASSERT_TRUE(CheckWritableOutput(dir / "out/" + c.link).ok());
    ASSERT_TRUE(WriteNew(dir / "out/" + c.link).ok());
    EXPECT_EQ(LinkOf(dir / "out/" + c.link), c.to);
    EXPECT_EQ(fixtures::ReadFile(dir / "game/" + c.target), kNew);
  }
  // No staging file is left in either folder.
  EXPECT_EQ(Names(dir / "game"), (std::vector<std::string>{"abs.dsm", "chain.dsm", "dangling.dsm", "rel.dsm"}));
  EXPECT_EQ(Names(dir / "out").size(), 5u);

  std::filesystem::create_symlink("loop2.dsm", dir / "out/loop1.dsm");
  std::filesystem::create_symlink("loop1.dsm", dir / "out/loop2.dsm");
  const std::string loop = dir / "out/loop1.dsm: cannot be written: Too many levels of symbolic links";
  EXPECT_EQ(CheckWritableOutput(dir / "out/loop1.dsm").ToString(), loop);
  EXPECT_EQ(WriteNew(dir / "out/loop1.dsm").ToString(), loop);
  std::filesystem::create_symlink(dir / "game", dir / "out/folder.dsm");
  EXPECT_EQ(CheckWritableOutput(dir / "out/folder.dsm").ToString(),
            dir / "out/folder.dsm: cannot be written: is a directory");
  // A link to a device or a FIFO is not replaced by a regular file.
  ASSERT_EQ(::mkfifo((dir / "game/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("../game/fifo", dir / "out/fifo.dsm");
  std::filesystem::create_symlink("/dev/null", dir / "out/null.dsm");
  for (const char* name : {"fifo.dsm", "null.dsm"}) {
    const std::string refused = dir / "out/" + name + ": cannot be written: is not a regular file";
    EXPECT_EQ(CheckWritableOutput(dir / "out/" + name).ToString(), refused);
    EXPECT_EQ(WriteNew(dir / "out/" + name).ToString(), refused);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "game/fifo"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(CommitFileSet, StagingNamesFitWheneverTheFinalNameDoes) {
  TempDir dir;
  for (const size_t length : {1, 200, 247, 248, 251, 254, 255}) {
    SCOPED_TRACE(length);
    const std::string path = dir / std::string(length, 'n');
    ASSERT_TRUE(fixtures::WriteFile(path, kOld));
    ASSERT_TRUE(CheckWritableOutput(path).ok());
    ASSERT_TRUE(WriteNew(path).ok());
    EXPECT_EQ(fixtures::ReadFile(path), kNew);
    std::filesystem::remove(path);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  const std::string tooLong = dir / std::string(256, 'n');
  EXPECT_EQ(CheckWritableOutput(tooLong).ToString(), tooLong + ": cannot be written: File name too long");
  EXPECT_EQ(WriteNew(tooLong).ToString(), tooLong + ": cannot be written: File name too long");
}

TEST(CommitFileSet, RemovesStaleNamesOnlyOnceEverythingIsStaged) {
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "plain.dbp", kOld));
  ASSERT_TRUE(fixtures::WriteFile(dir / "kept-target", kOld));
  std::filesystem::create_symlink("kept-target", dir / "link.dbp");
  std::filesystem::create_directory(dir / "folder.dbp");
  std::vector<std::string> removed;
  ASSERT_TRUE(WriteNew(dir / "out.dsm",
                       {dir / "plain.dbp", dir / "link.dbp", dir / "folder.dbp", dir / "missing.dbp",
                        dir / std::string(300, 'x')},
                       &removed)
                  .ok());
  // Only the names themselves go: a link's target and a folder are not ours.
  EXPECT_EQ(removed, (std::vector<std::string>{dir / "plain.dbp", dir / "link.dbp"}));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder.dbp", "kept-target", "out.dsm"}));
  EXPECT_EQ(fixtures::ReadFile(dir / "kept-target"), kOld);

  // A set that cannot be staged in full replaces and removes nothing.
  ASSERT_TRUE(fixtures::WriteFile(dir / "out.dsm", kOld));
  ASSERT_TRUE(fixtures::WriteFile(dir / "plain.dbp", kOld));
  BinaryFileWriter mesh(dir / "out.dsm"), lost(dir / "missing/out.dbp");
  mesh.Write(kNew.data(), kNew.size());
  removed.clear();
  EXPECT_EQ(CommitFileSet({&mesh, &lost}, {dir / "plain.dbp"}, &removed).ToString(),
            dir / "missing/out.dbp: cannot be written: No such file or directory");
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(fixtures::ReadFile(dir / "out.dsm"), kOld);
  EXPECT_EQ(fixtures::ReadFile(dir / "plain.dbp"), kOld);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder.dbp", "kept-target", "out.dsm", "plain.dbp"}));
}

// Each file's bytes, or "-" for a file that is not there.
std::vector<Bytes> SetOnDisk(const std::vector<std::string>& paths) {
  std::vector<Bytes> set;
  for (const std::string& path : paths) set.push_back(FileExists(path) ? fixtures::ReadFile(path) : Bytes{'-'});
  return set;
}

std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : Names(folder)) {
    if (name.starts_with(".")) hidden.push_back(name);
  }
  return hidden;
}

// In a child process, commits kNew to paths (but for paths[1] when
// unskinned, which is then stale) and raises signal after step stop of the
// commit. Returns the wait status; a child that finished before step stop
// exits with 3.
int CommitStoppedAfterStep(const std::vector<std::string>& paths, bool unskinned, int stop, int signal) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::deque<BinaryFileWriter> writers;
    std::vector<BinaryFileWriter*> files;
    for (const std::string& path : paths) {
      if (unskinned && path == paths[1]) continue;
      writers.emplace_back(path);
      writers.back().Write(kNew.data(), kNew.size());
      files.push_back(&writers.back());
    }
    int steps = 0;
    const std::vector<std::string> stale = unskinned ? std::vector<std::string>{paths[1]} : std::vector<std::string>{};
    const Status status = CommitFileSet(files, stale, nullptr, [&] {
      if (++steps == stop) ::raise(signal);
    });
    ::_exit(status.ok() && steps < stop ? 3 : 4);
  }
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return status;
}

// A child process commits a new set over an old one and is stopped by a
// signal after step k of the commit, for every k. A caught signal waits for
// the commit to end (or discards what was staged); after SIGKILL, recovery
// (what the next run and the inspector do first) completes the set once its
// journal is written. Either way no staging file or journal is left.
TEST(CommitFileSet, AStopAfterAnyStepLeavesTheOldSetOrOneThatRecoveryCompletes) {
  for (const int signal : {SIGKILL, SIGINT}) {
    for (const bool unskinned : {false, true}) {
      std::vector<bool> newSets;
      for (int stop = 1; stop < 20; ++stop) {
        TempDir dir;
        const std::vector<std::string> paths = {dir / "out.dsm", dir / "out.dbp", dir / "out.d"};
        for (const std::string& path : paths) ASSERT_TRUE(fixtures::WriteFile(path, kOld));
        const std::vector<Bytes> oldSet = SetOnDisk(paths);
        const std::vector<Bytes> newSet = {kNew, unskinned ? Bytes{'-'} : kNew, kNew};
        const int status = CommitStoppedAfterStep(paths, unskinned, stop, signal);
        if (WIFEXITED(status)) {
          ASSERT_EQ(WEXITSTATUS(status), 3) << "stopped after step " << stop;
          EXPECT_EQ(SetOnDisk(paths), newSet);
          break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        if (signal == SIGKILL) {
          ASSERT_TRUE(RecoverFileSet(paths).ok());
        }
        const std::vector<Bytes> set = SetOnDisk(paths);
        EXPECT_TRUE(set == oldSet || set == newSet) << "a mixed set after a stop after step " << stop;
        EXPECT_EQ(HiddenNames(dir.path()), std::vector<std::string>{}) << "stop after step " << stop;
        newSets.push_back(set == newSet);
      }
      // The old set up to the journal, the new one from there on.
      ASSERT_GE(newSets.size(), 5u);
      EXPECT_FALSE(newSets.front());
      EXPECT_TRUE(newSets.back());
      EXPECT_TRUE(std::is_sorted(newSets.begin(), newSets.end()));
    }
  }
}

// A commit killed between its renames is finished by the next run on that
// OUT before anything else, even a run that fails, and by the inspector
// before it reads the mesh file.
TEST(CommitFileSet, TheNextRunAndTheInspectorFinishAKilledCommit) {
  const std::string inspector =
      (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / "inspect" / "stripconv-inspect").string();
  for (const bool byInspector : {false, true}) {
    TempDir dir;
    const std::vector<std::string> paths = {dir / "out.dsm", dir / "out.dbp"};
    for (const std::string& path : paths) ASSERT_TRUE(fixtures::WriteFile(path, kOld));
    ASSERT_TRUE(fixtures::WriteFile(dir / "bad.bin", Bytes{'x'}));
    // Steps: two staged files, the journal, then the first rename.
    const int status = CommitStoppedAfterStep(paths, false, 4, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(SetOnDisk(paths), (std::vector<Bytes>{kNew, kOld})) << "the kill came between the renames";
    const auto next = byInspector ? RunCommand(inspector, {paths[0], paths[1]})
                                  : RunCommand(STRIPCONV_BINARY, {dir / "bad.bin", dir / "bones.bin", dir / "out"});
    EXPECT_EQ(next.exitStatus, 1) << next.err;
    EXPECT_EQ(SetOnDisk(paths), (std::vector<Bytes>{kNew, kNew}));
    EXPECT_EQ(HiddenNames(dir.path()), std::vector<std::string>{});
  }
}

// A journal that is not whole is refused, never half carried out.
TEST(CommitFileSet, ADamagedJournalStopsTheCommitAndNamesItself) {
  const std::string header = std::string("stripconv commit journal 1") + '\0';
  const std::string pair = std::string("/staged") + '\0' + "/target" + '\0';
  const std::string end = std::string("end") + '\0';
  for (const std::string& text :
       {std::string("x") + '\0', header + pair, header + "/staged" + '\0' + end, header + pair + "end",
        header + pair + "/more" + '\0', header + "" + '\0' + "relative" + '\0' + end}) {
    TempDir dir;
    ASSERT_TRUE(fixtures::WriteFile(dir / "out.dsm", kOld));
    ASSERT_TRUE(fixtures::WriteFile(dir / ".out.dsm.journal", Bytes(text.begin(), text.end())));
    const Status status = WriteNew(dir / "out.dsm");
    EXPECT_EQ(status.ToString(), dir / ".out.dsm.journal" +
                                     ": is damaged: it is not a whole journal of an earlier run; remove it to go on");
    EXPECT_EQ(fixtures::ReadFile(dir / "out.dsm"), kOld);
  }
}

class OutputSet : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto inputs = fixtures::SmallInputs();
    ASSERT_TRUE(fixtures::WriteFile(dir / "flat.bin", inputs[0].model.Build()));
    fixtures::SmallInput ladder = inputs[3];
    ASSERT_TRUE(ladder.skinned);
    ASSERT_TRUE(fixtures::WriteFile(dir / "ladder.bin", ladder.model.Build()));
    ASSERT_TRUE(fixtures::WriteFile(dir / "ladder.skl", ladder.skeleton.Build()));
    // A second rig whose mesh and pose files both differ from the first's.
    ladder.model.vertices[0].x += 16;
    ladder.skeleton.bones[0].translation[0] += 32;
    ASSERT_TRUE(fixtures::WriteFile(dir / "other.bin", ladder.model.Build()));
    ASSERT_TRUE(fixtures::WriteFile(dir / "other.skl", ladder.skeleton.Build()));
  }

  fixtures::CommandResult Run(const std::vector<std::string>& args) { return RunCommand(STRIPCONV_BINARY, args); }

  struct Outcome {
    std::vector<std::string> args;
    Bytes mesh, pose;  // pose empty: no pose file
  };

  // Two rigs and an unskinned mesh, each with the pair it writes alone.
  std::vector<Outcome> ThreeRuns() {
    std::vector<Outcome> runs = {{{dir / "ladder.bin", dir / "ladder.skl"}, {}, {}},
                                 {{dir / "other.bin", dir / "other.skl"}, {}, {}},
                                 {{dir / "flat.bin"}, {}, {}}};
    for (Outcome& run : runs) {
      std::vector<std::string> args = run.args;
      args.push_back(dir / "alone");
      EXPECT_EQ(RunCommand(STRIPCONV_BINARY, args).exitStatus, 0);
      run.mesh = fixtures::ReadFile(dir / "alone.dsm");
      run.pose = FileExists(dir / "alone.dbp") ? fixtures::ReadFile(dir / "alone.dbp") : Bytes{};
      std::filesystem::remove(dir / "alone.dsm");
      std::filesystem::remove(dir / "alone.dbp");
    }
    EXPECT_NE(runs[0].mesh, runs[1].mesh);
    EXPECT_NE(runs[0].pose, runs[1].pose);
    return runs;
  }

  // Whether out.dsm and out.dbp are the pair of one of the runs.
  bool OnePairOf(const std::vector<Outcome>& runs) {
    const Bytes mesh = fixtures::ReadFile(dir / "out.dsm");
    const Bytes pose = FileExists(dir / "out.dbp") ? fixtures::ReadFile(dir / "out.dbp") : Bytes{};
    bool matched = false;
    for (const Outcome& run : runs) matched |= mesh == run.mesh && pose == run.pose;
    return matched;
  }

  TempDir dir;
};

TEST_F(OutputSet, AnUnskinnedRunRemovesTheStalePoseFileAndVerboseSaysSo) {
  ASSERT_EQ(Run({dir / "ladder.bin", dir / "ladder.skl", dir / "out"}).exitStatus, 0);
  ASSERT_TRUE(FileExists(dir / "out.dbp"));
  const auto verbose = Run({"-v", dir / "flat.bin", dir / "out"});
  EXPECT_EQ(verbose.exitStatus, 0) << verbose.err;
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
  EXPECT_NE(verbose.err.find("\nstripconv: removed the stale " + dir / "out.dbp" + " (this model has no skeleton)\n"),
            std::string::npos)
      << verbose.err;

  ASSERT_EQ(Run({dir / "ladder.bin", dir / "ladder.skl", dir / "out"}).exitStatus, 0);
  const auto quiet = Run({dir / "flat.bin", dir / "out"});
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_FALSE(FileExists(dir / "out.dbp"));
  EXPECT_EQ(Names(dir.path()).size(), 6u) << "only the inputs and out.dsm";
}

// OUT.dsm links into a writable folder, but the stale OUT.dbp sits in a
// read-only one: the run fails before anything is replaced.
TEST_F(OutputSet, AStalePoseFileThatCannotBeRemovedStopsTheRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from removing files";
  std::filesystem::create_directory(dir / "game");
  std::filesystem::create_directory(dir / "locked");
  ASSERT_TRUE(fixtures::WriteFile(dir / "game/asset.dsm", kOld));
  ASSERT_TRUE(fixtures::WriteFile(dir / "locked/out.dbp", kOld));
  std::filesystem::create_symlink("../game/asset.dsm", dir / "locked/out.dsm");
  ::chmod((dir / "locked").c_str(), 0500);
  const auto result = Run({dir / "flat.bin", dir / "locked/out"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "stripconv: " + dir / "locked/out.dbp" +
                            ": is left from an earlier run and cannot be removed: Permission denied\n");
  EXPECT_EQ(fixtures::ReadFile(dir / "game/asset.dsm"), kOld);
  EXPECT_EQ(fixtures::ReadFile(dir / "locked/out.dbp"), kOld);
  EXPECT_EQ(Names(dir / "game"), std::vector<std::string>{"asset.dsm"});
}

TEST_F(OutputSet, ExportOfASceneWithoutBonesRemovesTheStaleSkeletonFile) {
  const std::string skinned = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
  if (!FileExists(skinned)) GTEST_SKIP() << skinned << " is missing; install assimp-testmodels";
  const std::string exporter =
      (std::filesystem::path(STRIPCONV_BINARY).parent_path() / "tools" / "stripconv-export").string();
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
  ASSERT_TRUE(fixtures::WriteFile(dir / "tri.obj", Bytes(obj.begin(), obj.end())));
  const auto rigged = RunCommand(exporter, {skinned, dir / "scene"});
  ASSERT_EQ(rigged.exitStatus, 0) << rigged.err;
  ASSERT_TRUE(FileExists(dir / "scene.skeleton"));
  const auto plain = RunCommand(exporter, {"--verbose", dir / "tri.obj", dir / "scene"});
  EXPECT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_FALSE(FileExists(dir / "scene.skeleton"));
  EXPECT_NE(
      plain.err.find("stripconv-export: removed the stale " + dir / "scene.skeleton" + " (this scene has no bones)\n"),
      std::string::npos)
      << plain.err;
}

TEST_F(OutputSet, LinkedOutputsAndLongBaseNamesAreWrittenWhereTheyLead) {
  ASSERT_EQ(Run({dir / "ladder.bin", dir / "ladder.skl", dir / "plain"}).exitStatus, 0);
  std::filesystem::create_directory(dir / "game");
  ASSERT_TRUE(fixtures::WriteFile(dir / "game/asset.dsm", kOld));
  std::filesystem::create_symlink("game/asset.dsm", dir / "linked.dsm");
  std::filesystem::create_symlink("game/asset.dbp", dir / "linked.dbp");
  const auto linked = Run({dir / "ladder.bin", dir / "ladder.skl", dir / "linked"});
  EXPECT_EQ(linked.exitStatus, 0) << linked.err;
  EXPECT_EQ(LinkOf(dir / "linked.dsm"), "game/asset.dsm");
  EXPECT_EQ(fixtures::ReadFile(dir / "game/asset.dsm"), fixtures::ReadFile(dir / "plain.dsm"));
  EXPECT_EQ(fixtures::ReadFile(dir / "game/asset.dbp"), fixtures::ReadFile(dir / "plain.dbp"));

  // Every base name whose OUT.dsm fits a file name converts; one character
  // more is refused before any work.
  std::filesystem::create_directory(dir / "long");
  for (const size_t length : {244, 248, 251}) {
    const std::string base = dir / "long/" + std::string(length, 'b');
    const auto result = Run({dir / "ladder.bin", dir / "ladder.skl", base});
    EXPECT_EQ(result.exitStatus, 0) << length << ": " << result.err;
    EXPECT_EQ(fixtures::ReadFile(base + ".dsm"), fixtures::ReadFile(dir / "plain.dsm"));
  }
  const std::string base = dir / "long/" + std::string(252, 'b');
  const auto refused = Run({dir / "ladder.bin", base});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "stripconv: " + base + ".dsm: cannot be written: File name too long\n");
  EXPECT_EQ(Names(dir / "long").size(), 6u);
}

// Rounds of three runs at once into one OUT: two rigs and an unskinned mesh.
// Whichever commits last, the pair on disk is always that one run's.
TEST_F(OutputSet, ConcurrentRunsToOneBaseNeverMixTheirFiles) {
  const std::vector<Outcome> runs = ThreeRuns();
  int mixed = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<int> pids;
    for (int k = 0; k < 6; ++k) {
      std::vector<std::string> args = runs[static_cast<size_t>(k + round) % runs.size()].args;
      args.push_back(dir / "out");
      pids.push_back(fixtures::StartQuietly(STRIPCONV_BINARY, args));
      ASSERT_GT(pids.back(), 0);
    }
    for (int pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    mixed += !OnePairOf(runs);
  }
  EXPECT_EQ(mixed, 0) << "rounds that left one run's mesh file beside another's pose file";
  EXPECT_EQ(Names(dir.path()).size(), 6u + FileExists(dir / "out.dbp")) << "no staging file is left";
}

// Runs of the three killed at random moments by SIGKILL or SIGINT, each
// followed by what the next run does first. The pair is always one run's,
// and no staging file or journal outlives the recovery.
TEST_F(OutputSet, RunsKilledAtRandomNeverLeaveAMixedPairOrAStagingFile) {
  const std::vector<Outcome> runs = ThreeRuns();
  std::vector<std::string> args = runs[0].args;
  args.push_back(dir / "out");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCommand(STRIPCONV_BINARY, args).exitStatus, 0);
  const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::mt19937 random(29);
  std::uniform_real_distribution<double> moment(0.0, 1.2);
  int mixed = 0, leftOver = 0, killed = 0;
  for (int run = 0; run < 200; ++run) {
    args = runs[static_cast<size_t>(run) % runs.size()].args;
    args.push_back(dir / "out");
    const pid_t pid = fixtures::StartQuietly(STRIPCONV_BINARY, args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random) * runSeconds));
    ::kill(pid, run % 2 == 0 ? SIGKILL : SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    killed += WIFSIGNALED(status);
    ASSERT_TRUE(RecoverFileSet({dir / "out.dsm", dir / "out.dbp"}).ok());
    mixed += !OnePairOf(runs);
    for (const std::string& name : HiddenNames(dir.path())) {
      ADD_FAILURE() << "left after run " << run << ": " << name;
      ++leftOver;
      std::filesystem::remove(dir / name);
    }
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(leftOver, 0);
  EXPECT_GT(killed, 0) << "every run finished before its kill";
}

}  // namespace
}  // namespace stripconv
