#include "app/progress_bar.h"

namespace stripconv {

void ProgressBar::Update(int32_t group, int32_t groupCount, int32_t generation,
                         int32_t generationCount, float bestCost) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  if (now - start_ < std::chrono::seconds(1)) return;
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  drawn_ = true;

  constexpr int kWidth = 24;
  const int filled = generationCount > 0 ? generation * kWidth / generationCount : kWidth;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(out_, "\rstripconv: group %d of %d [%s] generation %d of %d, best %.4f entries/triangle\x1b[K",
               group + 1, groupCount, bar, generation, generationCount, static_cast<double>(bestCost));
  std::fflush(out_);
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace stripconv
