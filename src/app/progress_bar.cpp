// The terminal's progress line for the strip search.

#include "app/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace stripconv {

namespace {

// Draws and clears one status line that overwrites itself, from the ProgressState passed to
// Update. The first Update starts the clock; once the delay has passed, redraws are rate-limited,
// and Line, which only builds text, gets the state, the cached width and the elapsed time. The
// first draw also installs the signal handlers, and the destructor clears the line and puts the
// old handlers back. A handler cannot reach the object, so it shares the file-level variables here
// with the class, which means that only one bar at a time can own them.
volatile std::sig_atomic_t resized = 0;

void OnResize(int) { resized = 1; }

// A signal that ends the run would leave the line on the screen: it is
// cleared first, and the signal then takes its course as before.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Stays -1 while no bar has its handlers in place, and OnEndingSignal then writes nothing.
volatile std::sig_atomic_t lineFd = -1;
// Filled in the order of kEndingSignals, so one index serves both arrays.
struct sigaction beforeEnding[3];

void OnEndingSignal(int signal) {
  if (lineFd >= 0) {
    const char clear[] = "\r\x1b[K";
    // A signal handler may call write but not stdio, whose buffers the interrupted code could be
    // using.
    [[maybe_unused]] const ssize_t written = ::write(lineFd, clear, sizeof clear - 1);
  }
  // The old action must be back before raise, or the signal would come to this handler again.
  for (size_t k = 0; k < 3; ++k) {
    if (kEndingSignals[k] == signal) sigaction(signal, &beforeEnding[k], nullptr);
  }
  raise(signal);  // blocked until this returns, then delivered as before
}

void CatchEndingSignals(int fd) {
  lineFd = fd;
  for (size_t k = 0; k < 3; ++k) {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kEndingSignals[k], &action, &beforeEnding[k]);
  }
}

void ReleaseEndingSignals() {
  for (size_t k = 0; k < 3; ++k) sigaction(kEndingSignals[k], &beforeEnding[k], nullptr);
  lineFd = -1;
}

constexpr int kDefaultColumns = 80;
constexpr int kWidestBar = 24;
constexpr int kNarrowestBar = 8;

// A result longer than 199 characters is cut there.
std::string Format(const char* format, auto... values) {
  char text[200];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// "M:SS", or "H:MM:SS" from an hour on; printed from doubles, since the
// line needs no integer of them.
std::string ClockText(double seconds) {
  const double whole = std::floor(std::max(seconds, 0.0));
  // 3725 s gives 1 hour, floor(125 / 60) = 2 minutes and 5 seconds, printed as "1:02:05".
  const double hours = std::floor(whole / 3600), minutes = std::floor(std::fmod(whole, 3600) / 60);
  const double rest = std::fmod(whole, 60);
  if (hours > 0) return Format("%.0f:%02.0f:%02.0f", hours, minutes, rest);
  return Format("%.0f:%02.0f", minutes, rest);
}

// The estimate needs some work done to go by.
bool CanEstimate(double share, double elapsed) { return share >= 0.01 && share < 1 && elapsed >= 1; }

std::string Bar(double share, int width) {
  std::string bar(static_cast<size_t>(width), '.');
  // A cell is marked only when its whole part is done: a share of 0.5 at width 9 makes 4.5, so
  // four cells are marked.
  for (int k = 0; k < width && k + 1 <= share * width; ++k) bar[static_cast<size_t>(k)] = '#';
  return bar;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::chrono::milliseconds delay)
    : out_(out), enabled_(enabled), delay_(delay) {}

ProgressBar::~ProgressBar() {
  Finish();
  if (handlerInstalled_) {
    sigaction(SIGWINCH, &previous_, nullptr);
    ReleaseEndingSignals();
  }
}

int ProgressBar::Columns() const {
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

// The first layout that fits, longest first: with a bar of the whole work as
// wide as the room allows (up to 24), then in ever shorter words without it.
std::string ProgressBar::Line(const ProgressState& s, int columns, double elapsed) {
  const int room = std::max(columns - 1, 0);
  const int group = s.group + 1;
  const double best = static_cast<double>(s.bestCost);
  const double share = std::clamp(s.share, 0.0, 1.0);
  const bool estimate = CanEstimate(share, elapsed);
  // Takes the average pace so far for the rest: 30 s at a share of 0.25 leaves 30 * 0.75 / 0.25 =
  // 90 s.
  const double left = estimate ? elapsed * (1 - share) / share : 0;
  const std::string percent = Format("%.0f%%", 100 * share);
  const std::string head = "stripconv: " + percent;
  const std::string clock = ClockText(elapsed), remaining = ClockText(left);
  const std::string tails[] = {
      " " + clock + " elapsed" + (estimate ? ", about " + remaining + " left" : "") +
          Format("; group %d of %d, generation %d of %d, best %.4f entries per triangle", group, s.groupCount,
                 s.generation, s.generationCount, best),
      " " + clock + (estimate ? ", " + remaining + " left" : "") +
          Format("; group %d/%d, generation %d/%d, best %.3f entries/triangle", group, s.groupCount, s.generation,
                 s.generationCount, best),
      " " + clock + (estimate ? ", " + remaining + " left" : "") +
          Format("; group %d/%d, best %.3f entries/triangle", group, s.groupCount, best),
  };
  for (const std::string& tail : tails) {
    // With 80 columns room is 79; a head of 14 characters and a tail of 50 leave 79 - 64 - 3 = 12
    // cells for the bar.
    const int barRoom = room - static_cast<int>(head.size() + tail.size()) - 3;  // " [" and "]"
    if (barRoom < kNarrowestBar) continue;
    const int width = std::min(barRoom, kWidestBar);
    return head + " [" + Bar(share, width) + "]" + tail;
  }
  const std::string shortTime = clock + (estimate ? " ~" + remaining : "");
  const std::string layouts[] = {
      head + tails[2],
      Format("%s %s group %d/%d gen %d/%d best %.3f", percent.c_str(), shortTime.c_str(), group, s.groupCount,
             s.generation, s.generationCount, best),
      Format("%s %s %d/%d", percent.c_str(), shortTime.c_str(), group, s.groupCount),
      Format("%s %s %d/%d", percent.c_str(), clock.c_str(), group, s.groupCount),
      Format("%s %d/%d", percent.c_str(), group, s.groupCount),
  };
  for (const std::string& line : layouts) {
    if (static_cast<int>(line.size()) <= room) return line;
  }
  // Even the shortest layout was too wide, so the percentage itself is cut, down to nothing when
  // room is 0.
  return percent.substr(0, static_cast<size_t>(room));
}

void ProgressBar::Update(const ProgressState& state) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  if (now - start_ < delay_) return;
  // A resize gets past the 100 ms limit, so the next update already uses the new width.
  const bool resize = resized != 0;
  if (drawn_ && !resize && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  // Waiting for the first draw leaves the signals alone in a run that shows nothing. The ending
  // signals are caught only if SIGWINCH was, so this one flag tells the destructor about both.
  if (!handlerInstalled_) {
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    handlerInstalled_ = sigaction(SIGWINCH, &action, &previous_) == 0;
    if (handlerInstalled_) CatchEndingSignals(fileno(out_));
  }
  if (columns_ == 0 || resize) {
    // Reset before the width is read: a resize that comes in between sets it again and is seen by
    // the next update.
    resized = 0;
    columns_ = Columns();
  }
  lastDraw_ = now;
  drawn_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // The erase after the text removes what is left of a longer line drawn before.
  std::fprintf(out_, "\r%s\x1b[K", Line(state, columns_, elapsed).c_str());
  std::fflush(out_);
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  // Makes a second call, such as the destructor's, do nothing, and lets a later Update draw
  // without waiting out the limit.
  drawn_ = false;
}

}  // namespace stripconv
