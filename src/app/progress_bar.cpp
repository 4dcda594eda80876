// The terminal's progress line for the strip search.

#include "app/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace stripconv {

namespace {

volatile std::sig_atomic_t resized = 0;

void OnResize(int) { resized = 1; }

constexpr int kDefaultColumns = 80;
constexpr int kWidestBar = 24;
constexpr int kNarrowestBar = 8;

std::string Format(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::chrono::milliseconds delay)
    : out_(out), enabled_(enabled), delay_(delay) {}

ProgressBar::~ProgressBar() {
  Finish();
  if (handlerInstalled_) sigaction(SIGWINCH, &previous_, nullptr);
}

int ProgressBar::Columns() const {
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

// The first layout that fits, longest first: with a bar as wide as the room
// allows (up to 24), then in ever shorter words without it.
std::string ProgressBar::Line(const ProgressState& s, int columns) {
  const int room = std::max(columns - 1, 0);
  const int group = s.group + 1;
  const double best = static_cast<double>(s.bestCost);
  const std::string head = Format("stripconv: group %d of %d", group, s.groupCount);
  const std::string generation = Format(" generation %d of %d, best %.4f", s.generation, s.generationCount, best);
  const std::string unit = " entries/triangle";
  for (const std::string& tail : {generation + unit, generation}) {
    const int barRoom = room - static_cast<int>(head.size() + tail.size()) - 3;  // " [" and "]"
    if (barRoom < kNarrowestBar) continue;
    const int width = std::min(barRoom, kWidestBar);
    const int filled = s.generationCount > 0 ? s.generation * width / s.generationCount : width;
    std::string bar(static_cast<size_t>(width), '.');
    std::fill_n(bar.begin(), std::clamp(filled, 0, width), '#');
    return head + " [" + bar + "]" + tail;
  }
  const std::string layouts[] = {
      head + generation,
      Format("group %d/%d gen %d/%d best %.3f", group, s.groupCount, s.generation, s.generationCount, best),
      Format("%d/%d %d/%d", group, s.groupCount, s.generation, s.generationCount),
  };
  for (const std::string& line : layouts) {
    if (static_cast<int>(line.size()) <= room) return line;
  }
  return layouts[2].substr(0, static_cast<size_t>(room));
}

void ProgressBar::Update(const ProgressState& state) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  if (now - start_ < delay_) return;
  const bool resize = resized != 0;
  if (drawn_ && !resize && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  if (!handlerInstalled_) {
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    handlerInstalled_ = sigaction(SIGWINCH, &action, &previous_) == 0;
  }
  if (columns_ == 0 || resize) {
    resized = 0;
    columns_ = Columns();
  }
  lastDraw_ = now;
  drawn_ = true;
  std::fprintf(out_, "\r%s\x1b[K", Line(state, columns_).c_str());
  std::fflush(out_);
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace stripconv
