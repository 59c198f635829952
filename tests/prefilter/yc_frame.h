// A host-style YC image with its FrameProcessInfo, for the pre-filter tests.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_records.h"

namespace noctavel::test {

// maxW x maxH pixels, row stride maxW; the filters see w x h of it, so the
// pixels outside show whether a filter kept to its area.
struct YcFrame {
  YcFrame(int w, int h, int maxW, int maxH) : pixels(static_cast<size_t>(maxW) * maxH) {
    info.w = w;
    info.h = h;
    info.max_w = maxW;
    info.max_h = maxH;
  }
  YcPixel& at(int x, int y) { return pixels[static_cast<size_t>(y) * info.max_w + x]; }
  const YcPixel& at(int x, int y) const { return pixels[static_cast<size_t>(y) * info.max_w + x]; }
  YcPixel* data() { return pixels.data(); }

  std::vector<YcPixel> pixels;
  FrameProcessInfo info{};
};

inline bool SamePixel(const YcPixel& a, const YcPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

}  // namespace noctavel::test
