// YUV4MPEG2 stream writer; the header carries the reader's geometry, frame
// rate, aspect, interlace, colour range and the input's own X tags.
#pragma once

#include <cstdio>
#include <string>

#include "video_format.h"

namespace noctavel::tools {

class Y4mWriter {
 public:
  // Writes the stream header to `file` (not owned). Errors name the output
  // as "cannot write NAME: cause".
  Y4mWriter(std::FILE* file, const VideoInfo& info, const std::string& name = "the output");
  void WriteFrame(const YuvFrame& frame);
  // Writes a frame whose samples are packed as the stream holds them (the
  // three planes, 8-bit samples or 16-bit little-endian ones).
  void WriteFrameBytes(const uint8_t* bytes, size_t count);

 private:
  void Put(const void* data, size_t bytes);

  std::FILE* file_;
  VideoInfo info_;
  std::string name_;
  std::vector<uint8_t> buffer_;
};

// The C tag for `info`, e.g. "420jpeg" or "422p10".
std::string Y4mColourTag(const VideoInfo& info);

}  // namespace noctavel::tools
