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

// The noise an adaptive run filtered for, mean over its frames (8-bit codes).
struct NoiseSummary {
  bool adaptive = false;
  double luma = 0;
  double chroma = 0;
  bool given = false;  // --noise, not an estimate
};

// "N frames in S s, F frames/s" with the thread count, the count of damaged
// places in the input when there are any, and for an adaptive run
// "noise: luma L, chroma C (8-bit codes, estimated)".
void PrintSummary(int64_t frames, double seconds, int threads, int cpuLevel, int64_t damaged = 0,
                  const NoiseSummary& noise = {});

}  // namespace noctavel::tools
