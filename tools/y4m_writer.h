// YUV4MPEG2 stream writer; the header carries the reader's geometry, frame
// rate, aspect, interlace and colour tags.
#pragma once

#include <cstdio>

#include "video_format.h"

namespace noctavel::tools {

class Y4mWriter {
 public:
  // Writes the stream header to `file` (not owned).
  Y4mWriter(std::FILE* file, const VideoInfo& info);
  void WriteFrame(const YuvFrame& frame);

 private:
  std::FILE* file_;
  VideoInfo info_;
  std::vector<uint8_t> buffer_;
};

// The C tag for `info`, e.g. "420jpeg" or "422p10".
std::string Y4mColourTag(const VideoInfo& info);

}  // namespace noctavel::tools
