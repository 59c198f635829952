/*
 * Checks frame sizes against the tool's limit, and sizes and converts the three-plane YuvFrame of
 * a clip's layout by handing its plane pointers to the layout-based converters of yc_convert.h.
 */
#include "video_format.h"

#include <cstddef>

namespace noctavel::tools {

void CheckFrameSize(int64_t w, int64_t h) {
  if (w > kMaxWidth || h > kMaxHeight) {
    throw ToolError("frame size " + std::to_string(w) + "x" + std::to_string(h) + " is larger than the limit of " +
                    std::to_string(kMaxWidth) + "x" + std::to_string(kMaxHeight));
  }
}

void YuvFrame::Allocate(const VideoInfo& v) {
  // Luma takes width x height samples; the two chroma planes share one size, from the layout's
  // chroma width and height.
  plane[0].resize(static_cast<size_t>(v.width) * v.height);
  const size_t c = static_cast<size_t>(ChromaWidth(v)) * ChromaHeight(v);
  plane[1].resize(c);
  plane[2].resize(c);
}

size_t YuvFrameBytes(const VideoInfo& v) {
  // Two bytes a sample whatever the bit depth, since YuvFrame holds uint16_t: the luma plane plus
  // two chroma planes.
  return sizeof(uint16_t) * (static_cast<size_t>(v.width) * v.height + 2 * static_cast<size_t>(ChromaWidth(v)) * ChromaHeight(v));
}

void YuvToYc(const VideoInfo& v, const YuvFrame& src, YcPixel* dst, int stride, int x0, int x1) {
  const uint16_t* const planes[3] = {src.plane[0].data(), src.plane[1].data(), src.plane[2].data()};
  YuvToYc(LayoutOf(v), planes, dst, stride, x0, x1);
}

void YcToYuv(const VideoInfo& v, const YcPixel* src, YuvFrame& dst, int stride, int x0, int x1) {
  uint16_t* const planes[3] = {dst.plane[0].data(), dst.plane[1].data(), dst.plane[2].data()};
  YcToYuv(LayoutOf(v), src, planes, stride, x0, x1);
}

}  // namespace noctavel::tools
