// Small generated clips for the pipeline tests.
#pragma once

#include <vector>

#include "base/yc_pixel.h"
#include "support/test_random.h"

inline bool operator==(const YcPixel& a, const YcPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

namespace noctavel::test {

using Frame = std::vector<YcPixel>;

// Noise around a slowly moving structure (gradients, a bright bar, fine
// texture) with chroma, so every stage has something to do.
inline std::vector<Frame> StructuredClip(int w, int h, int frames, Rng& rng, int noise = 120) {
  std::vector<Frame> clip;
  for (int f = 0; f < frames; ++f) {
    Frame frame(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int luma = 600 + (x * 2400) / (w > 1 ? w : 1) + ((y & 1) ? 150 : 0);
        if (((x + 3 * f) / 5) % 4 == 0) luma += 1200;
        if (((x ^ y) & 3) == 0) luma -= 300;
        YcPixel& p = frame[size_t(y) * w + x];
        p.y = static_cast<int16_t>(luma + rng.Int(-noise, noise));
        p.cb = static_cast<int16_t>((x * 1500) / (w > 1 ? w : 1) - 700 + rng.Int(-noise, noise));
        p.cr = static_cast<int16_t>((y * 1500) / (h > 1 ? h : 1) - 700 + rng.Int(-noise, noise));
      }
    }
    clip.push_back(std::move(frame));
  }
  return clip;
}

// Uniform random samples over a wide range, edges and saturation included.
inline std::vector<Frame> RandomClip(int w, int h, int frames, Rng& rng, int lo = -6000, int hi = 9000) {
  std::vector<Frame> clip;
  for (int f = 0; f < frames; ++f) {
    Frame frame(size_t(w) * h);
    for (YcPixel& p : frame) {
      p.y = static_cast<int16_t>(rng.Int(lo, hi));
      p.cb = static_cast<int16_t>(rng.Int(lo, hi));
      p.cr = static_cast<int16_t>(rng.Int(lo, hi));
    }
    clip.push_back(std::move(frame));
  }
  return clip;
}

}  // namespace noctavel::test
