// The terminal's progress line for the strip search, redrawn in place.

#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace stripconv {

struct ProgressState {
  int32_t group = 0;  // from 0
  int32_t groupCount = 0;
  int32_t generation = 0;
  int32_t generationCount = 0;
  float bestCost = 0;
  double share = 0;  // of the whole work done, 0 to 1
};

// A one-line progress display for the strip search on a terminal. It stays
// silent for the first second, so quick conversions print nothing, redraws
// at most ten times a second, and always fits the terminal's width, which it
// reads again when the terminal is resized.
class ProgressBar {
 public:
  // enabled: out is a terminal and nothing else asked for quiet.
  ProgressBar(std::FILE* out, bool enabled, std::chrono::milliseconds delay = std::chrono::seconds(1));
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(const ProgressState& state);
  // Clears the line if anything was drawn.
  void Finish();

  // The line for a terminal of `columns` columns, `elapsed` seconds after
  // the first update: at most columns - 1 characters, so the cursor never
  // reaches the last column and wraps.
  static std::string Line(const ProgressState& state, int columns, double elapsed = 0);

 private:
  using Clock = std::chrono::steady_clock;
  int Columns() const;

  std::FILE* out_;
  bool enabled_;
  std::chrono::milliseconds delay_;
  bool started_ = false;
  bool drawn_ = false;
  bool handlerInstalled_ = false;
  int columns_ = 0;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  struct sigaction previous_ {};
};

}  // namespace stripconv
