// YUV4MPEG2 stream reader: 8-bit and 10-bit, 4:2:0, 4:2:2 and 4:4:4.
//
// Header and frame-header lines are bounded (kMaxY4mLine bytes), and the
// header's frame size is checked against the caller's limit before anything
// is allocated, so no stream can make the reader allocate without bound.
#pragma once

#include <cstdint>
#include <cstdio>

#include "video_format.h"

namespace noctavel::tools {

inline constexpr int kMaxY4mLine = 4096;

class Y4mReader {
 public:
  // Reads and checks the stream header from `file` (not owned). Throws
  // ToolError for a malformed or unsupported header, and for a frame larger
  // than maxWidth x maxHeight.
  explicit Y4mReader(std::FILE* file, int maxWidth = kMaxWidth, int maxHeight = kMaxHeight);

  const VideoInfo& info() const { return info_; }
  // Bytes of one frame's samples (frame header excluded).
  int64_t FrameBytes() const { return frameBytes_; }
  // Bytes of the stream header, newline included.
  int64_t HeaderBytes() const { return headerBytes_; }

  // Reads the next frame into `frame` (allocated here for info()). Returns
  // false at the end of the stream; throws ToolError for a bad frame header
  // or a truncated frame.
  bool ReadFrame(YuvFrame& frame);
  // Reads the next frame's samples as the stream holds them (FrameBytes()
  // bytes: the three planes, 8-bit samples or 16-bit little-endian ones)
  // into `bytes`. Returns false and throws like ReadFrame.
  bool ReadFrameBytes(uint8_t* bytes);
  // Passes over the next frame (its header is still checked): a seek in a
  // regular file. Returns false at the end of the stream; throws ToolError
  // like ReadFrame.
  bool SkipFrame();

 private:
  std::FILE* file_;
  VideoInfo info_;
  int64_t frameBytes_ = 0;
  int64_t headerBytes_ = 0;
  int64_t framesRead_ = 0;
  std::vector<uint8_t> buffer_;

  // Reads and checks a frame header; false at the end of the stream.
  bool FrameHeader();
  [[noreturn]] void Truncated(int64_t got) const;
};

}  // namespace noctavel::tools
