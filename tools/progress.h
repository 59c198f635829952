// The progress line on standard error (only on a terminal) and the summary.
#pragma once

#include <chrono>
#include <cstdint>

namespace noctavel::tools {

class Progress {
 public:
  // `total` may be -1 when the clip's length is not known in advance.
  Progress(int64_t total, bool enabled);
  // Redraws the line at most a few times a second.
  void Update(int64_t done);
  // The real total, once known; the next Update redraws at once.
  void SetTotal(int64_t total);
  // Clears the line; returns the seconds since construction.
  double Finish();

 private:
  using Clock = std::chrono::steady_clock;
  int64_t total_;
  bool enabled_;
  bool drawn_ = false;
  bool redraw_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

// "N frames in S s, F frames/s" with the thread count, and the count of
// damaged places in the input when there are any.
void PrintSummary(int64_t frames, double seconds, int threads, int cpuLevel, int64_t damaged = 0);

}  // namespace noctavel::tools
