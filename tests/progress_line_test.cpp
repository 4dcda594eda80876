// The progress line on a terminal of a set size: a pseudo-terminal, first
// driven in-process, then as the built stripconv's stderr.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "app/progress_bar.h"
#include "fixtures/run_command.h"
#include "fixtures/strip_meshes.h"
#include "sample_model/fixture_writer.h"

extern char** environ;

namespace stripconv {
namespace {

struct Terminal {
  int master = -1;
  int slave = -1;
  explicit Terminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) master = slave = -1;
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Resize(unsigned short columns) const {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ioctl(master, TIOCSWINSZ, &size);
  }
  // Whatever arrived within the wait; "" on timeout.
  std::string Read(int waitMs) const {
    std::string text;
    pollfd p{master, POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, text.empty() ? waitMs : 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  // Appends what arrives within the wait; false once the other side has
  // closed the terminal and everything it wrote has been read.
  bool ReadInto(std::string& text, int waitMs) const {
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, waitMs);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;  // EIO: no slave left
    text.append(buffer, static_cast<size_t>(n));
    return true;
  }
};

// The lines drawn, each without its carriage return and erase-to-end.
std::vector<std::string> Drawn(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = screen.find('\r');
  while (start != std::string::npos) {
    const size_t next = screen.find('\r', start + 1);
    std::string line = screen.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
    const size_t erase = line.find("\x1b[K");
    if (erase != std::string::npos) line.erase(erase);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

TEST(ProgressLine, EveryLayoutLeavesTheLastColumnFree) {
  const ProgressState state{11, 12, 200, 200, 1.23456f, 0.99};
  for (int columns = 0; columns <= 240; ++columns) {
    const std::string line = ProgressBar::Line(state, columns, 3725);
    EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 0)) << columns;
    if (columns >= 20) {
      EXPECT_NE(line.find("12"), std::string::npos) << line;
    }
  }
}

// The share of the whole work, the time taken and left, and where the
// search stands, in ever shorter words as the terminal narrows.
TEST(ProgressLine, SaysTheShareDoneTheTimeAndTheBestWithItsUnit) {
  const ProgressState state{1, 3, 50, 200, 1.5f, 0.375};
  const struct {
    int columns;
    double elapsed;
    const char* line;
  } kCases[] = {
      {160, 12.4,
       "stripconv: 38% [#########...............] 0:12 elapsed, about 0:20 left; group 2 of 3, generation 50 of 200, "
       "best 1.5000 entries per triangle"},
      {120, 12.4,
       "stripconv: 38% [#########...............] 0:12, 0:20 left; group 2/3, generation 50/200, best 1.500 "
       "entries/triangle"},
      {80, 12.4, "stripconv: 38% 0:12, 0:20 left; group 2/3, best 1.500 entries/triangle"},
      {60, 12.4, "38% 0:12 ~0:20 group 2/3 gen 50/200 best 1.500"},
      {40, 12.4, "38% 0:12 ~0:20 2/3"},
      {16, 12.4, "38% 0:12 2/3"},
      {12, 12.4, "38% 2/3"},
      {80, 3725, "stripconv: 38% 1:02:05, 1:43:28 left; group 2/3, best 1.500 entries/triangle"},
      // Under a second in, or under a hundredth done, nothing to estimate from.
      {80, 0.5, "stripconv: 38% [######...........] 0:00; group 2/3, best 1.500 entries/triangle"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ProgressBar::Line(state, c.columns, c.elapsed), c.line) << c.columns;
  EXPECT_EQ(ProgressBar::Line({0, 3, 1, 200, 1.5f, 0.009}, 60, 30),
            "stripconv: 1% 0:30; group 1/3, best 1.500 entries/triangle");
  EXPECT_EQ(ProgressBar::Line({2, 3, 200, 200, 1.5f, 1.0}, 40, 30), "100% 0:30 3/3");
}

TEST(ProgressLine, FollowsTheTerminalWidthAndClearsItself) {
  Terminal terminal(40);
  ASSERT_GE(terminal.master, 0);
  std::FILE* out = fdopen(dup(terminal.slave), "w");
  ASSERT_NE(out, nullptr);
  {
    ProgressBar bar(out, true, std::chrono::milliseconds(0));
    bar.Update({0, 2, 10, 200, 1.5f});
    const std::vector<std::string> before = Drawn(terminal.Read(1000));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_LE(before[0].size(), 39u);
    EXPECT_NE(before[0].find("1/2"), std::string::npos) << before[0];

    terminal.Resize(100);
    std::raise(SIGWINCH);                // the kernel sends it only to the terminal's own session
    bar.Update({1, 2, 20, 200, 1.25f});  // a resize redraws at once
    const std::vector<std::string> after = Drawn(terminal.Read(1000));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("stripconv: 0% ["), std::string::npos) << after[0];
    EXPECT_NE(after[0].find("group 2/2"), std::string::npos) << after[0];
    EXPECT_LE(after[0].size(), 99u);
    bar.Finish();
    EXPECT_EQ(terminal.Read(1000), "\r\x1b[K");
  }
  std::fclose(out);
}

TEST(ProgressLine, StripconvDrawsWithinAPseudoTerminalAndLeavesItClean) {
  fixtures::TempDir dir;
  fixtures::ModelFixture model;
  constexpr int kWidth = 48, kHeight = 56;  // a search well over the line's one-second delay
  for (int y = 0; y <= kHeight; ++y) {
    for (int x = 0; x <= kWidth; ++x)
      model.vertices.push_back({static_cast<int16_t>(x * 16), static_cast<int16_t>(y * 16), 0});
  }
  for (const fixtures::Tri& t : fixtures::Grid(kWidth, kHeight)) {
    model.AddFace(static_cast<uint32_t>(t[0]), static_cast<uint32_t>(t[1]), static_cast<uint32_t>(t[2]));
  }
  ASSERT_TRUE(fixtures::WriteFile(dir / "grid.bin", model.Build()));

  Terminal terminal(60);
  ASSERT_GE(terminal.master, 0);
  // A session of its own with the terminal as its controlling one, so that
  // a resize reaches it as SIGWINCH.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, ptsname(terminal.master), O_RDWR, 0);
  const std::string binary = STRIPCONV_BINARY, model_path = dir / "grid.bin", out = dir / "grid";
  std::vector<char*> argv = {
      const_cast<char*>(binary.c_str()),     const_cast<char*>("-j"),        const_cast<char*>("2"),
      const_cast<char*>(model_path.c_str()), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(terminal.slave);
  terminal.slave = -1;

  // Waits on what the child writes, never on a clock: read until the first
  // drawing, resize, then read until the child has closed the terminal. The
  // bound only keeps a broken run from hanging the suite.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string screen;
  bool resized = false, closed = false;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    closed = !terminal.ReadInto(screen, 1000);
    if (!resized && screen.find('\r') != std::string::npos) {
      terminal.Resize(30);
      resized = true;
    }
  }
  if (!closed) kill(pid, SIGKILL);
  EXPECT_TRUE(closed) << "the child still ran after two minutes";
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(screen.find('\n'), std::string::npos) << "nothing but the progress line";
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\x1b[K") << "cleared at the end";
  const std::vector<std::string> lines = Drawn(screen);
  ASSERT_GE(lines.size(), 3u) << screen;  // drawn, redrawn after the resize, cleared
  for (const std::string& line : lines) EXPECT_LE(line.size(), 59u) << line;
  EXPECT_LE(lines[lines.size() - 2].size(), 29u) << "the last drawing fits the new width";
  EXPECT_EQ(lines.back(), "");
}

}  // namespace
}  // namespace stripconv
