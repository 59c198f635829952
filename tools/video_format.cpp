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
  plane[0].resize(static_cast<size_t>(v.width) * v.height);
  const size_t c = static_cast<size_t>(ChromaWidth(v)) * ChromaHeight(v);
  plane[1].resize(c);
  plane[2].resize(c);
}

}  // namespace noctavel::tools
