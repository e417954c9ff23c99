// SPDX-License-Identifier: GPL-2.0-or-later
// The progress bar redrawn on a terminal, or the one summary line written elsewhere.
#include "Progress.h"

#include <cstdio>
#include <string>

namespace qz::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

double SecondsSince(std::chrono::steady_clock::time_point start,
                    std::chrono::steady_clock::time_point now) {
  return std::chrono::duration<double>(now - start).count();
}

}  // namespace

Progress::Progress(int total, bool terminal) : total_(total), terminal_(terminal) {}

void Progress::FrameDone() {
  // The lock covers the count, the time of the last drawing and the drawing itself, so Draw must
  // be called with it held.
  const std::lock_guard lock(mutex_);
  ++done_;
  const auto now = std::chrono::steady_clock::now();
  // The last frame is drawn however recent the previous drawing, so that the bar ends full.
  if (terminal_ && (now - drawn_ >= kRedrawEvery || done_ == total_)) Draw(now);
}

void Progress::Draw(std::chrono::steady_clock::time_point now) {
  drawn_ = now;
  const double seconds = SecondsSince(start_, now);
  const double rate = seconds > 0 ? done_ / seconds : 0;
  // Rounded down: 7 of 20 frames fill 210 / 20 = 10 cells. This needs a total above zero and no
  // more frames done than that.
  const int filled = done_ * kBarWidth / total_;
  const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
  // To the nearest second at the average rate since the start: 90 frames left at 24 fps are 3.75
  // s, shown as 0:04.
  const int left = rate > 0 ? static_cast<int>((total_ - done_) / rate + 0.5) : 0;
  std::fprintf(stderr, "\r[%s] %d/%d frames, %.1f fps, %d:%02d left ", bar.c_str(), done_, total_,
               rate, left / 60, left % 60);
  std::fflush(stderr);
}

void Progress::Finish() {
  const std::lock_guard lock(mutex_);
  const double seconds = SecondsSince(start_, std::chrono::steady_clock::now());
  // Leaves the bar's line, as the summary follows on a terminal too.
  if (terminal_) std::fputc('\n', stderr);
  std::fprintf(stderr, "qz-threshold: %d of %d frames in %.2f s (%.1f fps)\n", done_, total_,
               seconds, seconds > 0 ? done_ / seconds : 0.0);
}

}  // namespace qz::cli
