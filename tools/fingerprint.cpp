#include "fingerprint.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/cpu_level.h"
#include "pipeline/settings_table.h"
#include "segment_runner.h"

namespace noctavel::tools {
namespace {

// Small enough to run in a few milliseconds, large enough that the kernels'
// main loops and tails and every wavelet level see noisy detail. The clip is
// made with integer arithmetic only, so it is the same on every machine.
constexpr int kWidth = 88;
constexpr int kHeight = 72;
constexpr int kFrames = 12;

class GeneratedReader final : public VideoReader {
 public:
  GeneratedReader() {
    info_.width = kWidth;
    info_.height = kHeight;
    info_.interlace = 't';
  }
  const VideoInfo& info() const override { return info_; }
  bool ReadFrame(YcPixel* dst, FrameTime& time) override {
    if (next_ == kFrames) return false;
    time = FrameTime{next_, 1};
    // Gradients that move with the frame number, a square that moves, and
    // uniform noise of about a tenth of the range: every temporal and spatial
    // band carries signal and noise.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int inSquare = x >= 20 + 3 * next_ && x < 44 + 3 * next_ && y >= 16 && y < 40;
        const int luma = 300 + 40 * x + 12 * y + 25 * next_ + (inSquare ? 1200 : 0);
        YcPixel& p = dst[y * kWidth + x];
        p.y = static_cast<int16_t>(std::clamp(luma + Noise(400), -200, 4300));
        p.cb = static_cast<int16_t>(std::clamp(20 * x - 900 + (inSquare ? -600 : 0) + Noise(300), -2100, 2100));
        p.cr = static_cast<int16_t>(std::clamp(700 - 25 * y + 9 * next_ + Noise(300), -2100, 2100));
      }
    }
    ++next_;
    return true;
  }

 private:
  // Uniform in -range .. range - 1 (xorshift32).
  int Noise(int range) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<int>(state_ % static_cast<uint32_t>(2 * range)) - range;
  }

  VideoInfo info_;
  int next_ = 0;
  uint32_t state_ = 0x2545F491u;
};

// FNV-1a, 64 bits, over the output pixels in order.
class HashingWriter final : public VideoWriter {
 public:
  void WriteFrame(const YcPixel* src, const FrameTime&) override {
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    for (size_t i = 0; i < sizeof(YcPixel) * kWidth * kHeight; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
  }
  void Finish() override {}

  uint64_t hash = 0xCBF29CE484222325ull;
};

}  // namespace

int PrintFingerprint(int cpuLevel) {
  RunSettings defaults;
  defaults.settings = DefaultSettings();
  defaults.settings.cpuLevel = cpuLevel;
  defaults.threads = 1;
  defaults.progress = false;

  // Every check box on and every colour control away from its neutral value:
  // the pre-filters, the anime shrinkage, the gains, hue and gamma table.
  RunSettings everything = defaults;
  const int32_t tracks[kTrackCount] = {4, 14, 11, 13, -9, 21, -17, 23, 17, 3, -4, 15};
  std::copy(tracks, tracks + kTrackCount, everything.settings.tracks);
  std::fill(everything.settings.checks, everything.settings.checks + kCheckCount, 1);

  HashingWriter writer;
  int level = 0;
  for (const RunSettings& settings : {defaults, everything}) {
    GeneratedReader reader;
    level = RunClip(reader, writer, settings).cpuLevel;
  }
  std::printf("fingerprint level=%d max-level=%d hash=%016llx\n", level, static_cast<int>(DetectCpuLevel()),
              static_cast<unsigned long long>(writer.hash));
  return 0;
}

}  // namespace noctavel::tools
