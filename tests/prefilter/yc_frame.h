// A host-style YC image for the pre-filter tests.
#pragma once

#include <cstdint>
#include <vector>

#include "base/image_view.h"
#include "base/yc_pixel.h"

namespace noctavel::test {

// maxW x maxH pixels, row stride maxW; the filters see w x h of it, so the
// pixels outside show whether a filter kept to its area.
struct YcFrame {
  YcFrame(int width, int height, int maxWidth, int maxHeight)
      : w(width), h(height), maxW(maxWidth), maxH(maxHeight), pixels(static_cast<size_t>(maxWidth) * maxHeight) {}
  YcPixel& at(int x, int y) { return pixels[static_cast<size_t>(y) * maxW + x]; }
  const YcPixel& at(int x, int y) const { return pixels[static_cast<size_t>(y) * maxW + x]; }
  YcView View() { return YcView{pixels.data(), w, h, maxW}; }
  ConstYcView View() const { return ConstYcView{pixels.data(), w, h, maxW}; }

  int w, h, maxW, maxH;
  std::vector<YcPixel> pixels;
};

inline bool SamePixel(const YcPixel& a, const YcPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

}  // namespace noctavel::test
