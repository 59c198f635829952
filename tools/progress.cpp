/*
 * Draws a throttled progress line on standard error and prints the one-line summary at the end of
 * a run. The line shows only when enabled and standard error is a terminal. Update redraws at most
 * every 250 ms, except for its first draw and the draw after SetTotal changes the total. Finish
 * erases the line only if one was drawn, then returns the elapsed seconds.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace noctavel::tools {

Progress::Progress(int64_t total, bool enabled)
    : total_(total), enabled_(enabled && isatty(STDERR_FILENO)), start_(Clock::now()), lastDraw_(start_) {}

void Progress::Update(int64_t done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // The first draw and a draw forced by SetTotal skip the 250 ms throttle.
  if (drawn_ && !redraw_ && now - lastDraw_ < std::chrono::milliseconds(250)) return;
  lastDraw_ = now;
  redraw_ = false;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double fps = seconds > 0 ? done / seconds : 0;
  if (total_ > 0) {
    // Frames still to do, divided by the rate and rounded to whole seconds. For example, 600
    // frames left at 20 fps gives 30, shown as "0:30". It is zero while the rate is zero or once
    // done passes the total.
    const int64_t left = fps > 0 && total_ > done ? static_cast<int64_t>((total_ - done) / fps + 0.5) : 0;
    std::fprintf(stderr, "\rframe %lld of %lld  %.1f fps  %lld:%02lld left   ", static_cast<long long>(done),
                 static_cast<long long>(total_), fps, static_cast<long long>(left / 60), static_cast<long long>(left % 60));
  } else {
    // An unknown total (-1) shows only the count and the rate.
    std::fprintf(stderr, "\rframe %lld  %.1f fps   ", static_cast<long long>(done), fps);
  }
  std::fflush(stderr);
}

void Progress::SetTotal(int64_t total) {
  if (total == total_) return;
  total_ = total;
  redraw_ = true;
}

double Progress::Finish() {
  // A carriage return followed by ESC [K erases what the line showed.
  if (enabled_ && drawn_) std::fprintf(stderr, "\r\033[K");
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void PrintSummary(int64_t frames, double seconds, int threads, int cpuLevel, int64_t damaged,
                  const NoiseSummary& noise) {
  char damage[96] = "";
  if (damaged > 0) {
    std::snprintf(damage, sizeof damage, ", %lld damaged packet%s or frame%s in the input", static_cast<long long>(damaged),
                  damaged == 1 ? "" : "s", damaged == 1 ? "" : "s");
  }
  char noiseText[96] = "";
  // Only adaptive runs with at least one frame report noise.
  if (noise.adaptive && frames > 0) {
    std::snprintf(noiseText, sizeof noiseText, ", noise: luma %.2f, chroma %.2f (8-bit codes, %s)", noise.luma,
                  noise.chroma, noise.given ? "given" : "estimated");
  }
  std::fprintf(stderr, "noctavel: %lld frames in %.2f s, %.1f frames/s (%d thread%s, CPU level %d)%s%s\n",
               static_cast<long long>(frames), seconds, seconds > 0 ? frames / seconds : 0.0, threads,
               threads == 1 ? "" : "s", cpuLevel, noiseText, damage);
}

}  // namespace noctavel::tools
