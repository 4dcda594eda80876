#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace stripconv {

// A one-line progress display for the strip search on a terminal. It stays
// silent for the first second, so quick conversions print nothing, and
// redraws at most ten times a second.
class ProgressBar {
 public:
  // enabled: stderr is a terminal and nothing else asked for quiet.
  ProgressBar(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  ~ProgressBar() { Finish(); }

  void Update(int32_t group, int32_t groupCount, int32_t generation, int32_t generationCount,
              float bestCost);
  // Clears the line if anything was drawn.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* out_;
  bool enabled_;
  bool started_ = false;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace stripconv
